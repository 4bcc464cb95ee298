// Opening and closing the lightbox, what it shows, and the ◀ / ▶ buttons.

import assert from 'node:assert/strict';
import { buildReport, figure, head, foot, labelsOf, viewerTest } from './harness.mjs';

const ROWS = [{ diff: [1, 1] }, { ok: [2, 2] }, { removed: 3 }, { added: 3 }];
const LABELS = labelsOf(ROWS);
const N = LABELS.length; // 10
const AT_REST = 'translate(0px, 0px) scale(1) rotate(0deg)';

// A point on the bare backdrop: the lightbox's 20 px padding at the bottom left.
async function backdropPoint(v) {
  const { height } = v.page.viewportSize();
  return [5, height - 5];
}

viewerTest('a click on a thumbnail opens that image full size', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  for (const i of [0, 3, 5, 8, 9]) {
    await v.clickThumb(i);
    const img = await v.image(i);
    const s = await v.state();
    assert.deepEqual(
      { open: s.open, display: s.display, src: s.src, caption: s.caption, index: s.index, transform: s.transform, cursor: s.cursor, bodyOverflow: s.bodyOverflow },
      { open: true, display: 'flex', src: img.lb, caption: LABELS[i], index: `${i + 1} / ${N}`, transform: AT_REST, cursor: 'grab', bodyOverflow: 'hidden' },
    );
    assert.notEqual(img.lb, img.src);
    await v.page.click('#lb-close');
    const closed = await v.state();
    assert.deepEqual([closed.open, closed.display, closed.bodyOverflow], [false, 'none', '']);
  }
});

viewerTest('the close button, Escape and the bare backdrop close; the rest does not', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  const closers = [
    ['✕ button', () => v.page.click('#lb-close')],
    ['Escape', () => v.key('Escape')],
    ['backdrop', async () => v.page.mouse.click(...(await backdropPoint(v)))],
  ];
  for (const [name, act] of closers) {
    await v.clickThumb(1);
    await act();
    assert.equal((await v.state()).open, false, name);
  }

  await v.clickThumb(1);
  for (const sel of ['#lb-img', '#lb-caption-row', '#lb-hint', '#lb-nav', '#lb-index']) {
    await v.page.click(sel);
    assert.equal((await v.state()).open, true, `a click on ${sel} keeps it open`);
  }
});

viewerTest('a backdrop click closes only when the last press moved at most 4 pixels', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(0);
  const vp = await v.viewportBox();
  await v.page.click('#lb-close');
  const x = Math.round(vp.left + vp.width / 2);
  const y = Math.round(vp.top + vp.height / 2);
  const cases = [
    // [path of the press after its start, closes]
    [[[4, 0]], true],
    [[[0, -4]], true],
    [[[-2, 3]], true],
    [[[3, 3]], false],
    [[[5, 0]], false],
    [[[6, 0], [0, 0]], false], // moved away and back: still a drag
  ];
  for (const [moves, closes] of cases) {
    await v.clickThumb(0);
    await v.page.mouse.move(x, y);
    await v.page.mouse.down();
    for (const [dx, dy] of moves) await v.page.mouse.move(x + dx, y + dy);
    await v.page.mouse.up();
    await v.page.mouse.click(...(await backdropPoint(v)));
    assert.equal(!(await v.state()).open, closes, JSON.stringify(moves));
    if (!closes) await v.page.click('#lb-close');
  }
});

viewerTest('after a drag the backdrop stays inert until the next press in the viewport', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(0);
  const vp = await v.viewportBox();
  const x = Math.round(vp.left + vp.width / 2);
  const y = Math.round(vp.top + vp.height / 2);
  await v.page.mouse.move(x, y);
  await v.page.mouse.down();
  await v.page.mouse.move(x + 40, y + 10);
  // Released over the backdrop: that click must not close.
  await v.page.mouse.move(...(await backdropPoint(v)));
  await v.page.mouse.up();
  assert.equal((await v.state()).open, true);
  await v.page.mouse.click(...(await backdropPoint(v)));
  assert.equal((await v.state()).open, true);
  // A right-button press does not count as a new press.
  await v.page.mouse.click(x, y, { button: 'right' });
  await v.page.mouse.click(...(await backdropPoint(v)));
  assert.equal((await v.state()).open, true);
  // A still click in the viewport re-arms the backdrop.
  await v.page.mouse.click(x, y);
  await v.page.mouse.click(...(await backdropPoint(v)));
  assert.equal((await v.state()).open, false);
});

viewerTest('the buttons step through all images and wrap around', async ({ load }) => {
  for (const arrowAcross of [false, true]) {
    const v = await load(buildReport(ROWS, { arrowAcross }));
    await v.clickThumb(N - 2);
    const seen = [];
    for (const button of ['#lb-next', '#lb-next', '#lb-next', '#lb-prev', '#lb-prev', '#lb-prev', '#lb-prev']) {
      await v.page.click(button);
      seen.push((await v.state()).index);
    }
    assert.deepEqual(seen, [`10 / ${N}`, `1 / ${N}`, `2 / ${N}`, `1 / ${N}`, `10 / ${N}`, `9 / ${N}`, `8 / ${N}`]);
    const s = await v.state();
    assert.equal(s.src, (await v.image(7)).lb);
    assert.equal(s.caption, LABELS[7]);
  }
});

viewerTest('without a full-size source or label the thumbnail and figure caption stand in', async ({ load }) => {
  const body =
    '<div class="page-row row-added"><div class="img-grid img-grid-1">' +
    figure('図キャプション', null, { src: 'data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg" width="3" height="4"/>', lbSrc: null }) +
    figure('空のラベル', '', { lbSrc: '' }) +
    '</div></div>';
  const v = await load(head() + body + foot());
  await v.clickThumb(0);
  let s = await v.state();
  assert.deepEqual([s.src, s.caption, s.index], [(await v.image(0)).src, '図キャプション', '1 / 2']);
  await v.page.click('#lb-next');
  s = await v.state();
  assert.deepEqual([s.src, s.caption, s.index], [(await v.image(1)).src, '空のラベル', '2 / 2']);
});
