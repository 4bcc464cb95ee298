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
    var sameGroup = !!keepZoom && pageKey(idx) === pageKey(current);
    current = idx;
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
  }

  function close() {
    stopFlicker();
    lightbox.classList.remove('open');
    document.body.style.overflow = '';
    resetZoom();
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
    if (!lightbox.classList.contains('open')) return;
    var key = e.key;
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
    }
  }

  countRows();

  imgs = Array.prototype.slice.call(document.querySelectorAll('figure.zoomable img'));

  hint.textContent = HINT;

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
