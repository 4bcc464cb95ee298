(function () {
  'use strict';

  // Filled in by the report writer: the hint line for the chosen arrow-key
  // behaviour, whether the arrow keys cross page boundaries, and the flicker
  // interval in milliseconds.
  var HINT = "{{HINT}}";
  var ARROW_ACROSS = {{ARROW_ACROSS}};
  var FLICKER_MS = {{FLICKER_MS}};

  var SCALE_MIN = 0.2;
  var SCALE_MAX = 12;
  var ZOOM_STEP = 1.2;
  // A press that moves no further than this (in CSS pixels, squared) is still
  // a click, so it may close the lightbox when released over the backdrop.
  var DRAG_SLOP_SQ = 16;
  // Image labels are "<page label> — <role>"; the page label groups the images
  // of one row.
  var LABEL_SEP = ' \u2014 ';
  var BEFORE_END = '\u2014 Before';
  var AFTER_END = '\u2014 After';

  // The change tour. A differing row may carry its change regions in
  // `data-regions`: "x,y,w,h,k" groups in the pixels of the row's full-size
  // images, k being "c" (a change) or "m" (content that merely moved). The
  // lightbox outlines them on every image of the row, B hides and shows the
  // outlines, and N / Shift+N step through the changes of the whole report.
  var TOUR_FILL = 0.5; // a tour step zooms the region to about half the viewport
  var OUTLINE_PX = 2; // outline width; drawn just outside the region
  var ROLE_BEFORE = 'Before';
  var ROLE_AFTER = 'After';
  // cos and sin of the quarter turns, exact.
  var TURNS = { 0: [1, 0], 90: [0, 1], 180: [-1, 0], 270: [0, -1] };
  // These rules come after the report's own stylesheet.
  var TOUR_CSS =
    '.region-count { font-size: 11px; color: var(--accent); font-family: var(--mono); font-weight: bold; }\n' +
    '#lb-outlines { position: absolute; inset: 0; pointer-events: none; }\n' +
    '.lb-outline { position: absolute; border: ' + OUTLINE_PX + 'px solid #00e6e6; box-shadow: 0 0 0 1px rgba(0,0,0,0.6); }\n' +
    '.lb-outline-m { border-color: #9a9a9a; }\n' +
    '#lb-tour { display: none; color: #aaa; font-size: 12px; margin-top: -6px; }\n';

  var lightbox = document.getElementById('lightbox');
  var viewport = document.getElementById('lb-viewport');
  var lbImg = document.getElementById('lb-img');
  var caption = document.getElementById('lb-caption');
  var badge = document.getElementById('lb-flicker-badge');
  var hint = document.getElementById('lb-hint');
  var indexText = document.getElementById('lb-index');

  var imgs = [];
  var current = 0;
  var scale = 1;
  var tx = 0;
  var ty = 0;
  var rotDeg = 0;
  var pageRotations = new Map();
  var dragging = false;
  var dragMoved = false;
  var dragStartX = 0;
  var dragStartY = 0;
  var dragX = 0;
  var dragY = 0;
  var flickerTimer = null;

  var shownIdx = 0; // the image on screen: `current`, or its partner while flickering
  var imgRow = []; // per image: index of its row among `.page-row` elements, or -1
  var rowRegions = []; // per row: its parsed regions
  var rowFrames = []; // per row: size of the images its regions are measured on, once known
  var tour = []; // every change region of the report, in report order: { row, region }
  var tourPos = -1; // the tour step on screen, or -1
  var pendingFocus = null; // a tour step waiting for its image to load
  var outlinesHidden = false;
  var outlineLayer = null;
  var tourLine = null;

  function countRows() {
    var diff = 0;
    var ok = 0;
    var added = 0;
    var removed = 0;
    var rows = document.querySelectorAll('.page-row');
    for (var i = 0; i < rows.length; i++) {
      var cl = rows[i].classList;
      if (cl.contains('row-diff')) diff++;
      else if (cl.contains('row-ok')) ok++;
      else if (cl.contains('row-added')) added++;
      else if (cl.contains('row-removed')) removed++;
    }
    document.getElementById('s-diff').textContent = String(diff);
    document.getElementById('s-ok').textContent = String(ok);
    document.getElementById('s-added').textContent = String(added);
    document.getElementById('s-removed').textContent = String(removed);
  }

  function labelOf(idx) {
    return imgs[idx].getAttribute('data-label') || '';
  }

  function fullSource(idx) {
    return imgs[idx].getAttribute('data-lb-src') || imgs[idx].getAttribute('src') || '';
  }

  function endsWith(text, tail) {
    return text.length >= tail.length && text.lastIndexOf(tail) === text.length - tail.length;
  }

  function pageKey(idx) {
    var label = labelOf(idx);
    var cut = label.lastIndexOf(LABEL_SEP);
    return cut < 0 ? label : label.slice(0, cut);
  }

  function getRotation(idx) {
    var key = pageKey(idx);
    return pageRotations.has(key) ? pageRotations.get(key) : 0;
  }

  function setRotation(idx, deg) {
    pageRotations.set(pageKey(idx), ((deg % 360) + 360) % 360);
  }

  function applyTransform() {
    lbImg.style.transform =
      'translate(' + tx + 'px, ' + ty + 'px) scale(' + scale + ') rotate(' + rotDeg + 'deg)';
    viewport.style.cursor = dragging ? 'grabbing' : 'grab';
    drawOutlines();
  }

  function resetZoom() {
    scale = 1;
    tx = 0;
    ty = 0;
    applyTransform();
  }

  function updateIndex() {
    var text = (current + 1) + ' / ' + imgs.length;
    if (rotDeg !== 0) text += '  |  ' + rotDeg + '\u00b0';
    indexText.textContent = text;
  }

  // Shows an image's full-size picture and names it, without touching the
  // view (zoom, pan, rotation), so that flicker compares like with like.
  function showImage(idx) {
    shownIdx = idx;
    lbImg.src = fullSource(idx);
    var text = labelOf(idx);
    if (!text) {
      var fig = imgs[idx].closest('figure');
      var cap = fig ? fig.querySelector('figcaption') : null;
      text = cap ? cap.textContent : '';
    }
    caption.textContent = text;
  }

  function rotateImage() {
    rotDeg = (rotDeg + 90) % 360;
    setRotation(current, rotDeg);
    tx = 0;
    ty = 0;
    applyTransform();
    updateIndex();
  }

  function flickerPair(idx) {
    var label = labelOf(idx);
    var prefix;
    var wanted;
    if (endsWith(label, BEFORE_END)) {
      prefix = label.slice(0, label.lastIndexOf(BEFORE_END));
      wanted = AFTER_END;
    } else if (endsWith(label, AFTER_END)) {
      prefix = label.slice(0, label.lastIndexOf(AFTER_END));
      wanted = BEFORE_END;
    } else {
      return -1;
    }
    var found = -1;
    for (var i = 0; i < imgs.length; i++) {
      if (i === idx) continue;
      var other = labelOf(i);
      if (other.indexOf(prefix) === 0 && endsWith(other, wanted)) found = i;
    }
    return found;
  }

  function stopFlicker() {
    if (flickerTimer === null) return;
    clearInterval(flickerTimer);
    flickerTimer = null;
    showImage(current);
    badge.style.display = 'none';
    hint.style.color = '';
  }

  function toggleFlicker() {
    if (flickerTimer !== null) {
      stopFlicker();
      return;
    }
    var partner = flickerPair(current);
    if (partner < 0) return;
    var a = current;
    var b = partner;
    var showingB = false;
    hint.style.color = '#f39c12';
    badge.style.display = 'inline';
    flickerTimer = setInterval(function () {
      showingB = !showingB;
      showImage(showingB ? b : a);
    }, FLICKER_MS);
  }

  function open(idx, keepZoom) {
    stopFlicker();
    pendingFocus = null;
    var sameGroup = !!keepZoom && pageKey(idx) === pageKey(current);
    current = idx;
    // Moving within the row of the tour step keeps the step; leaving it ends it.
    if (tourPos >= 0 && imgRow[idx] !== tour[tourPos].row) tourPos = -1;
    updateTourLine();
    showImage(idx);
    if (!sameGroup) {
      rotDeg = getRotation(idx);
      if (!keepZoom) scale = 1;
      tx = 0;
      ty = 0;
    }
    applyTransform();
    updateIndex();
    lightbox.classList.add('open');
    document.body.style.overflow = 'hidden';
    drawOutlines();
  }

  function close() {
    stopFlicker();
    pendingFocus = null;
    tourPos = -1;
    updateTourLine();
    lightbox.classList.remove('open');
    document.body.style.overflow = '';
    resetZoom();
  }

  function parseRegions(text) {
    var out = [];
    var groups = text.split(' ');
    for (var i = 0; i < groups.length; i++) {
      var f = groups[i].split(',');
      if (f.length !== 5) continue;
      var r = { x: +f[0], y: +f[1], w: +f[2], h: +f[3], k: f[4] };
      if (isFinite(r.x) && isFinite(r.y) && r.w > 0 && r.h > 0) out.push(r);
    }
    return out;
  }

  function collectRegions() {
    var rows = Array.prototype.slice.call(document.querySelectorAll('.page-row'));
    imgs.forEach(function (img, i) {
      imgRow[i] = rows.indexOf(img.closest('.page-row'));
    });
    rows.forEach(function (row, r) {
      rowRegions[r] = parseRegions(row.getAttribute('data-regions') || '');
      rowRegions[r].forEach(function (region) {
        if (region.k === 'c') tour.push({ row: r, region: region });
      });
    });
  }

  function roleOf(idx) {
    var label = labelOf(idx);
    var cut = label.lastIndexOf(LABEL_SEP);
    return cut < 0 ? '' : label.slice(cut + LABEL_SEP.length);
  }

  // The image of a row with the given role, else the row's first image.
  function imageOfRole(row, role) {
    var first = -1;
    for (var i = 0; i < imgs.length; i++) {
      if (imgRow[i] !== row) continue;
      if (roleOf(i) === role) return i;
      if (first < 0) first = i;
    }
    return first;
  }

  // The lightbox image area, in CSS pixels: the viewport inside its border.
  function viewArea() {
    var r = viewport.getBoundingClientRect();
    return { w: r.width - 2 * viewport.clientLeft, h: r.height - 2 * viewport.clientTop };
  }

  // The regions are measured on the row's Before image. Only the After page
  // of a pair compared unaligned may have another size (it was stretched for
  // the difference); its outlines are stretched alike once the Before size is known.
  function learnFrame() {
    var row = imgRow[shownIdx];
    if (row < 0 || rowFrames[row] || !rowRegions[row].length || !lbImg.naturalWidth) return;
    if (roleOf(shownIdx) !== ROLE_AFTER) {
      rowFrames[row] = { w: lbImg.naturalWidth, h: lbImg.naturalHeight };
      return;
    }
    var probe = new Image();
    probe.onload = function () {
      rowFrames[row] = { w: probe.naturalWidth, h: probe.naturalHeight };
      drawOutlines();
    };
    probe.src = fullSource(imageOfRole(row, ROLE_BEFORE));
  }

  // Where a region of the shown image appears in the viewport under the
  // current view: the image fits the viewport whole (scale 1), then turns,
  // scales and moves about its centre as the transform says. Quarter turns
  // keep the box upright. Null while the image is not loaded.
  // A point of the region frame as an offset from the viewport centre at
  // scale 1 and no pan, turned by the current rotation; null while the image
  // is not loaded.
  function pointOffset(x, y, row) {
    var nw = lbImg.naturalWidth;
    var nh = lbImg.naturalHeight;
    var area = viewArea();
    if (!nw || !nh || !area.w || !area.h) return null;
    var frame = rowFrames[row] || { w: nw, h: nh };
    var fit = Math.min(area.w / nw, area.h / nh);
    var px = (x / frame.w - 0.5) * nw * fit;
    var py = (y / frame.h - 0.5) * nh * fit;
    var turn = TURNS[rotDeg] || TURNS[0];
    return { x: px * turn[0] - py * turn[1], y: px * turn[1] + py * turn[0] };
  }

  function regionBox(region, row) {
    var area = viewArea();
    var xs = [];
    var ys = [];
    var corners = [
      [region.x, region.y],
      [region.x + region.w, region.y],
      [region.x, region.y + region.h],
      [region.x + region.w, region.y + region.h],
    ];
    for (var i = 0; i < corners.length; i++) {
      var p = pointOffset(corners[i][0], corners[i][1], row);
      if (!p) return null;
      xs.push(area.w / 2 + tx + scale * p.x);
      ys.push(area.h / 2 + ty + scale * p.y);
    }
    var left = Math.min.apply(null, xs);
    var top = Math.min.apply(null, ys);
    return { left: left, top: top, width: Math.max.apply(null, xs) - left, height: Math.max.apply(null, ys) - top };
  }

  function drawOutlines() {
    if (!outlineLayer) return;
    var row = lightbox.classList.contains('open') ? imgRow[shownIdx] : -1;
    var regions = row >= 0 ? rowRegions[row] : [];
    var boxes = regions.map(function (region) {
      return regionBox(region, row);
    });
    if (boxes.some(function (b) { return b === null; })) boxes = [];
    outlineLayer.style.display = outlinesHidden ? 'none' : '';
    while (outlineLayer.children.length > boxes.length) outlineLayer.removeChild(outlineLayer.lastChild);
    while (outlineLayer.children.length < boxes.length) outlineLayer.appendChild(document.createElement('div'));
    boxes.forEach(function (b, i) {
      var el = outlineLayer.children[i];
      el.className = 'lb-outline ' + (regions[i].k === 'c' ? 'lb-outline-c' : 'lb-outline-m');
      el.style.left = b.left - OUTLINE_PX + 'px';
      el.style.top = b.top - OUTLINE_PX + 'px';
      el.style.width = b.width + 2 * OUTLINE_PX + 'px';
      el.style.height = b.height + 2 * OUTLINE_PX + 'px';
    });
  }

  function toggleOutlines() {
    outlinesHidden = !outlinesHidden;
    drawOutlines();
  }

  function updateTourLine() {
    if (!tourLine) return;
    tourLine.textContent = tourPos >= 0 ? '\u5909\u66f4 ' + (tourPos + 1) + ' / ' + tour.length : '';
    tourLine.style.display = tourPos >= 0 ? 'block' : '';
  }

  // Zooms so that the region fills about half of the viewport (never below
  // the fit-to-window scale 1, never above SCALE_MAX) and centres it.
  function focusRegion(entry) {
    scale = 1;
    tx = 0;
    ty = 0;
    var r = entry.region;
    var box = regionBox(r, entry.row);
    var centre = pointOffset(r.x + r.w / 2, r.y + r.h / 2, entry.row);
    if (!box || !centre) return;
    var area = viewArea();
    var want = TOUR_FILL * Math.min(area.w / box.width, area.h / box.height);
    var next = Math.min(SCALE_MAX, Math.max(1, want));
    scale = next;
    tx = -next * centre.x;
    ty = -next * centre.y;
    applyTransform();
  }

  function imageReady() {
    return lbImg.complete && lbImg.naturalWidth > 0 && lbImg.currentSrc === lbImg.src;
  }

  // Shows tour step k on the kind of image in view (Before when the lightbox
  // was closed, and for added or removed pages).
  function goToStep(k) {
    var entry = tour[k];
    var role = lightbox.classList.contains('open') ? roleOf(current) : ROLE_BEFORE;
    var idx = imageOfRole(entry.row, role);
    if (roleOf(idx) !== role) idx = imageOfRole(entry.row, ROLE_BEFORE);
    open(idx);
    tourPos = k;
    updateTourLine();
    if (imageReady()) focusRegion(entry);
    else
      pendingFocus = function () {
        focusRegion(entry);
      };
  }

  // N (delta 1) and Shift+N (delta -1). Off the tour, they go to the first
  // change at or after the row in view, or the last one before it; from the
  // report page itself, to the first (or the last) change.
  function tourMove(delta) {
    var n = tour.length;
    if (!n) return;
    var k;
    if (!lightbox.classList.contains('open')) {
      k = delta > 0 ? 0 : n - 1;
    } else if (tourPos >= 0) {
      k = (tourPos + delta + n) % n;
    } else {
      var row = imgRow[current];
      k = delta > 0 ? 0 : n - 1;
      for (var i = 0; i < n; i++) {
        var j = delta > 0 ? i : n - 1 - i;
        if (delta > 0 ? tour[j].row >= row : tour[j].row < row) {
          k = j;
          break;
        }
      }
    }
    goToStep(k);
  }

  function onImageLoad() {
    learnFrame();
    if (pendingFocus) {
      var focus = pendingFocus;
      pendingFocus = null;
      focus();
    } else {
      drawOutlines();
    }
  }

  function step(delta) {
    var n = imgs.length;
    return (current + delta + n) % n;
  }

  function onWheel(e) {
    e.preventDefault();
    var box = lbImg.getBoundingClientRect();
    var ox = e.clientX - (box.left + box.width / 2);
    var oy = e.clientY - (box.top + box.height / 2);
    var factor = e.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
    var next = Math.min(SCALE_MAX, Math.max(SCALE_MIN, scale * factor));
    // Move the image so that the point under the pointer stays where it is.
    tx += ox * (1 - next / scale);
    ty += oy * (1 - next / scale);
    scale = next;
    applyTransform();
  }

  function onMouseDown(e) {
    if (e.button !== 0) return;
    dragging = true;
    dragMoved = false;
    dragStartX = e.clientX;
    dragStartY = e.clientY;
    dragX = e.clientX - tx;
    dragY = e.clientY - ty;
    applyTransform();
    // No native image drag and no text selection while panning.
    e.preventDefault();
  }

  function onMouseMove(e) {
    if (!dragging) return;
    var dx = e.clientX - dragStartX;
    var dy = e.clientY - dragStartY;
    if (dx * dx + dy * dy > DRAG_SLOP_SQ) dragMoved = true;
    tx = e.clientX - dragX;
    ty = e.clientY - dragY;
    applyTransform();
  }

  function onMouseUp() {
    if (!dragging) return;
    dragging = false;
    applyTransform();
  }

  function onKeyDown(e) {
    var key = e.key;
    if ((key === 'n' || key === 'N') && !e.ctrlKey && !e.metaKey && !e.altKey) {
      if (!dragging) tourMove(e.shiftKey ? -1 : 1);
      return;
    }
    if (!lightbox.classList.contains('open')) return;
    if (key === 'Control') {
      e.preventDefault();
      // A held Control key repeats its keydown on some systems; only the
      // first press toggles, or flicker would flip on and off while held.
      if (!e.repeat) toggleFlicker();
    } else if (key === 'r' || key === 'R') {
      rotateImage();
    } else if (key === 'Escape') {
      if (flickerTimer !== null) stopFlicker();
      else if (scale !== 1 || tx !== 0 || ty !== 0) resetZoom();
      else close();
    } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
      if (dragging || flickerTimer !== null) return;
      var next = step(key === 'ArrowLeft' ? -1 : 1);
      if (ARROW_ACROSS || pageKey(next) === pageKey(current)) open(next, true);
    } else if (key === 'b' || key === 'B') {
      toggleOutlines();
    }
  }

  countRows();

  imgs = Array.prototype.slice.call(document.querySelectorAll('figure.zoomable img'));

  hint.textContent = HINT;

  collectRegions();
  var tourStyle = document.createElement('style');
  tourStyle.textContent = TOUR_CSS;
  document.head.appendChild(tourStyle);
  outlineLayer = document.createElement('div');
  outlineLayer.id = 'lb-outlines';
  viewport.appendChild(outlineLayer);
  tourLine = document.createElement('div');
  tourLine.id = 'lb-tour';
  lightbox.appendChild(tourLine);
  lbImg.addEventListener('load', onImageLoad);
  window.addEventListener('resize', drawOutlines);

  imgs.forEach(function (img, i) {
    img.addEventListener('click', function () {
      open(i);
    });
  });
  document.getElementById('lb-close').addEventListener('click', close);
  document.getElementById('lb-prev').addEventListener('click', function () {
    open(step(-1), true);
  });
  document.getElementById('lb-next').addEventListener('click', function () {
    open(step(1), true);
  });
  lightbox.addEventListener('click', function (e) {
    // Only the bare backdrop closes, and not the release of a pan.
    if (e.target === lightbox && !dragMoved) close();
  });
  viewport.addEventListener('wheel', onWheel, { passive: false });
  viewport.addEventListener('mousedown', onMouseDown);
  viewport.addEventListener('mousemove', onMouseMove);
  window.addEventListener('mouseup', onMouseUp);
  document.addEventListener('keydown', onKeyDown);
})();
