// The change tour: outlines of the change regions in the lightbox, B to hide
// them, N / Shift+N to step from one change to the next.

import assert from 'node:assert/strict';
import { buildReport, escapeHtml, picture, viewerTest } from './harness.mjs';

// Full-size pictures are 600 × 800; region boxes are in those pixels.
const ROWS = [
  { diff: [1, 1], regions: '60,80,120,40,c 300,500,60,60,m 400,600,100,50,c' },
  { ok: [2, 2] },
  { diff: [3, 3], regions: '100,100,40,40,m' }, // moved only: no tour step
  { removed: 4 },
  { diff: [5, 4], regions: '0,0,600,800,c 200,300,2,2,c' },
];
const P5 = 'Before P.5 → After P.4';

// Everything the tour shows, in page terms. `expected` are the region boxes of
// the row on screen, worked out from the browser's own transform matrix of the
// lightbox image (about its centre) and its object-fit; `drawn` the outlines'
// inner edges. Both are relative to the viewport's padding box.
function tourState(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const img = $('lb-img');
    const vp = $('lb-viewport');
    const cs = getComputedStyle(img);
    const w = parseFloat(cs.width);
    const h = parseFloat(cs.height);
    const shown = [...document.querySelectorAll('figure.zoomable img')].find((i) => i.getAttribute('data-lb-src') === img.getAttribute('src'));
    const row = shown ? shown.closest('.page-row') : null;
    const regions = ((row && row.getAttribute('data-regions')) || '').split(' ').filter(Boolean).map((g) => g.split(',').map(Number));
    const m = new DOMMatrix(cs.transform);
    const fit = Math.min(w / img.naturalWidth, h / img.naturalHeight);
    const expected = regions.map(([x, y, rw, rh]) => {
      const pts = [[x, y], [x + rw, y], [x, y + rh], [x + rw, y + rh]].map(([px, py]) =>
        m.transformPoint(new DOMPoint((px - img.naturalWidth / 2) * fit, (py - img.naturalHeight / 2) * fit)),
      );
      const xs = pts.map((p) => p.x + w / 2);
      const ys = pts.map((p) => p.y + h / 2);
      return [Math.min(...xs), Math.min(...ys), Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys)];
    });
    const layer = $('lb-outlines');
    const drawn = [...layer.children].map((el) => {
      const b = parseFloat(getComputedStyle(el).borderLeftWidth);
      return [parseFloat(el.style.left) + b, parseFloat(el.style.top) + b, parseFloat(el.style.width) - 2 * b, parseFloat(el.style.height) - 2 * b];
    });
    return {
      open: $('lightbox').classList.contains('open'),
      caption: $('lb-caption').textContent,
      tour: $('lb-tour').textContent,
      tourShown: getComputedStyle($('lb-tour')).display !== 'none',
      outlinesShown: getComputedStyle(layer).display !== 'none',
      classes: [...layer.children].map((el) => el.className),
      colours: [...layer.children].map((el) => getComputedStyle(el).borderTopColor),
      area: { w: vp.clientWidth, h: vp.clientHeight },
      expected,
      drawn,
      ready: img.complete && img.naturalWidth > 0 && img.currentSrc === img.src,
      transform: window.__lbTransforms[window.__lbTransforms.length - 1] || '',
    };
  });
}

function close(a, b) {
  return a.length === b.length && a.every((box, i) => box.every((v, j) => Math.abs(v - b[i][j]) < 0.5));
}

// Waits until the outlines sit on the regions as the browser transforms them.
async function settled(v) {
  await v.page.waitForFunction(() => {
    const img = document.getElementById('lb-img');
    return img.complete && img.naturalWidth > 0 && img.currentSrc === img.src;
  });
  let s;
  for (let tries = 0; tries < 50; tries++) {
    s = await tourState(v.page);
    if (s.ready && close(s.expected, s.drawn)) return s;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.deepEqual(s.drawn, s.expected, 'outlines on the transformed regions');
  return s;
}

// Presses a tour key and waits for the step's zoom (written after its image loads).
async function tourKey(v, key) {
  const before = await v.transformWrites();
  await v.key(key);
  await v.page.waitForFunction((n) => window.__lbTransforms.length >= n + 2, before);
  return settled(v);
}

// The step's region box on screen: centred, and filling half the viewport
// (its larger share) unless the zoom limits stop it.
function assertCentred(s, box) {
  assert.ok(Math.abs(box[0] + box[2] / 2 - s.area.w / 2) < 1, `centred horizontally: ${box}`);
  assert.ok(Math.abs(box[1] + box[3] / 2 - s.area.h / 2) < 1, `centred vertically: ${box}`);
}
function fillOf(s, box) {
  return Math.max(box[2] / s.area.w, box[3] / s.area.h);
}

viewerTest('N and Shift+N step through every change of the report in order and wrap', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  let s = await tourState(v.page);
  assert.deepEqual([s.open, s.tourShown], [false, false]);

  const steps = [
    // [caption, tour line, index of the step's region in its row]
    ['P.1 — Before', '変更 1 / 4', 0],
    ['P.1 — Before', '変更 2 / 4', 2],
    [`${P5} — Before`, '変更 3 / 4', 0],
    [`${P5} — Before`, '変更 4 / 4', 1],
    ['P.1 — Before', '変更 1 / 4', 0],
  ];
  for (const [caption, line, region] of steps) {
    s = await tourKey(v, 'n');
    assert.deepEqual([s.open, s.caption, s.tour, s.tourShown], [true, caption, line, true]);
    assertCentred(s, s.drawn[region]);
  }
  for (const [line, caption] of [['変更 4 / 4', `${P5} — Before`], ['変更 3 / 4', `${P5} — Before`], ['変更 2 / 4', 'P.1 — Before']]) {
    s = await tourKey(v, 'Shift+N');
    assert.deepEqual([s.caption, s.tour], [caption, line]);
  }

  // From the report page itself N opens the first change, Shift+N the last.
  await v.key('Escape');
  await v.key('Escape');
  s = await tourState(v.page);
  assert.deepEqual([s.open, s.tourShown, s.drawn], [false, false, []]);
  s = await tourKey(v, 'Shift+N');
  assert.deepEqual([s.caption, s.tour], [`${P5} — Before`, '変更 4 / 4']);
  await v.key('Escape');
  await v.key('Escape');
  s = await tourKey(v, 'N');
  assert.deepEqual([s.caption, s.tour], ['P.1 — Before', '変更 1 / 4']);
});

viewerTest('a tour step zooms the region to half the viewport within the zoom limits', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  let s = await tourKey(v, 'n');
  // 120 × 40 of 600 × 800: its width decides.
  assert.ok(Math.abs(fillOf(s, s.drawn[0]) - 0.5) < 0.002, `fills half: ${fillOf(s, s.drawn[0])}`);
  assert.match(s.transform, /scale\(/);

  await tourKey(v, 'n');
  s = await tourKey(v, 'n');
  // The whole page: never below the fit-to-window scale.
  assert.equal(s.transform, 'translate(0px, 0px) scale(1) rotate(0deg)');
  s = await tourKey(v, 'n');
  // 2 × 2 pixels: never beyond the zoom limit.
  assert.match(s.transform, / scale\(12\) rotate\(0deg\)$/);
  assertCentred(s, s.drawn[1]);
});

viewerTest('outlines mark every region of the row and follow zoom, pan and rotation; B hides them', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(0);
  let s = await settled(v);
  assert.deepEqual(s.classes, ['lb-outline lb-outline-c', 'lb-outline lb-outline-m', 'lb-outline lb-outline-c']);
  assert.deepEqual(s.colours, ['rgb(0, 230, 230)', 'rgb(154, 154, 154)', 'rgb(0, 230, 230)']);

  const vp = await v.viewportBox();
  await v.wheel(vp.left + vp.width * 0.3, vp.top + vp.height * 0.6, -100);
  await v.wheel(vp.left + vp.width * 0.3, vp.top + vp.height * 0.6, -100);
  await settled(v);
  await v.key('r');
  s = await settled(v);
  assert.match(s.transform, /rotate\(90deg\)$/);
  await v.page.mouse.move(vp.left + 200, vp.top + 200);
  await v.page.mouse.down();
  await v.page.mouse.move(vp.left + 260, vp.top + 170, { steps: 4 });
  await v.page.mouse.up();
  await settled(v);
  await v.key('r');
  await settled(v);

  // The other images of the row carry the same outlines.
  for (const caption of ['P.1 — After', 'P.1 — 変化箇所を抽出', 'P.1 — 変化箇所ハイライト']) {
    await v.key('ArrowRight');
    s = await settled(v);
    assert.deepEqual([s.caption, s.drawn.length], [caption, 3]);
  }

  await v.key('b');
  s = await tourState(v.page);
  assert.equal(s.outlinesShown, false);
  await v.key('B');
  s = await tourState(v.page);
  assert.equal(s.outlinesShown, true);

  // Rows without regions show none; a row of moves only shows grey ones.
  await v.key('Escape');
  await v.key('Escape');
  assert.equal((await tourState(v.page)).open, false);
  await v.clickThumb(4);
  s = await settled(v);
  assert.deepEqual([s.caption, s.drawn], ['P.2 — Before', []]);
  await v.page.locator('#lb-next').click();
  await v.page.locator('#lb-next').click();
  await v.page.locator('#lb-next').click();
  await v.page.locator('#lb-next').click();
  s = await settled(v);
  assert.deepEqual([s.caption, s.classes], ['P.3 — Before', ['lb-outline lb-outline-m']]);
});

viewerTest('the tour keeps the kind of image in view, its rotation, and stops flicker', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  // Opened by a click on P.1's After image: N goes to the first change of that row.
  await v.clickThumb(1);
  await v.key('Control');
  assert.equal((await v.state()).badge, 'inline');
  let s = await tourKey(v, 'n');
  assert.deepEqual([s.caption, s.tour], ['P.1 — After', '変更 1 / 4']);
  assert.equal((await v.state()).badge, 'none');

  // Moving within the row keeps the step; N goes on from it.
  await v.key('ArrowRight');
  s = await settled(v);
  assert.deepEqual([s.caption, s.tour], ['P.1 — 変化箇所を抽出', '変更 1 / 4']);
  s = await tourKey(v, 'n');
  assert.deepEqual([s.caption, s.tour], ['P.1 — 変化箇所を抽出', '変更 2 / 4']);
  s = await tourKey(v, 'n');
  assert.deepEqual([s.caption, s.tour], [`${P5} — 変化箇所を抽出`, '変更 3 / 4']);

  // Leaving the row ends the step: N then starts from the row in view. A
  // removed page has none of the four kinds: the tour shows Before.
  for (let i = 0; i < 3; i++) await v.page.locator('#lb-prev').click();
  s = await tourState(v.page);
  assert.deepEqual([s.caption, s.tourShown], ['Before P.4 — 削除ページ', false]);
  s = await tourKey(v, 'n');
  assert.deepEqual([s.caption, s.tour], [`${P5} — Before`, '変更 3 / 4']);

  // Shift+N from an unchanged row: the last change before it.
  await v.key('Escape');
  await v.key('Escape');
  await v.clickThumb(4);
  s = await tourKey(v, 'Shift+N');
  assert.deepEqual([s.caption, s.tour], ['P.1 — Before', '変更 2 / 4']);

  // A page's remembered rotation stays on a tour step, the region centred.
  await v.key('Escape');
  await v.key('Escape');
  await v.clickThumb(0);
  await v.key('r');
  await v.key('Escape');
  s = await tourKey(v, 'n');
  assert.match(s.transform, /rotate\(90deg\)$/);
  assertCentred(s, s.drawn[0]);
  assert.ok(Math.abs(fillOf(s, s.drawn[0]) - 0.5) < 0.002);
});

viewerTest('on an After page of another size the outlines are stretched as the difference was', async ({ load }) => {
  // A pair compared unaligned: its After page (600 × 900 here) was stretched to
  // the Before size (600 × 800) for the difference, and so are its regions.
  const tall =
    'data:image/svg+xml;charset=utf-8,' +
    encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" width="600" height="900"><rect width="600" height="900" fill="#eee"/></svg>');
  const html = buildReport([{ diff: [1, 1], regions: '60,80,120,40,c' }]).replace(
    escapeHtml(picture('P.1 — After', { full: true })),
    escapeHtml(tall),
  );
  const v = await load(html);
  await v.clickThumb(1);
  const want = await v.page.evaluate(() => {
    const cs = getComputedStyle(document.getElementById('lb-img'));
    const w = parseFloat(cs.width);
    const h = parseFloat(cs.height);
    const fit = Math.min(w / 600, h / 900);
    return [w / 2 + (60 - 300) * fit, h / 2 + (90 - 450) * fit, 120 * fit, 45 * fit];
  });
  let drawn = [];
  for (let tries = 0; tries < 50 && !close([want], drawn); tries++) {
    await new Promise((r) => setTimeout(r, 20));
    drawn = (await tourState(v.page)).drawn;
  }
  assert.deepEqual(drawn.map((b) => b.map(Math.round)), [want.map(Math.round)]);
  assert.ok(close([want], drawn), `${drawn} against ${want}`);
});
