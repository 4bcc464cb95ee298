// The arrow keys in both variants the report can be written with.

import assert from 'node:assert/strict';
import { buildReport, labelsOf, transformOf, viewerTest } from './harness.mjs';

const ROWS = [{ diff: [1, 1] }, { ok: [2, 2] }, { added: 3 }, { removed: 3 }];
const LABELS = labelsOf(ROWS); // 0-3 P.1, 4-7 P.2, 8 added, 9 removed
const N = LABELS.length;

// [start index, key, index shown afterwards]
const ACROSS = [
  [0, 'ArrowRight', 1],
  [3, 'ArrowRight', 4],
  [4, 'ArrowLeft', 3],
  [7, 'ArrowRight', 8],
  [8, 'ArrowRight', 9],
  [9, 'ArrowRight', 0],
  [0, 'ArrowLeft', 9],
];
const WITHIN = [
  [0, 'ArrowRight', 1],
  [1, 'ArrowLeft', 0],
  [2, 'ArrowRight', 3],
  [3, 'ArrowRight', 3], // end of the row
  [0, 'ArrowLeft', 0], // start of the row (and of the list)
  [4, 'ArrowLeft', 4],
  [7, 'ArrowRight', 7],
  [8, 'ArrowRight', 8], // added and removed rows hold one image
  [8, 'ArrowLeft', 8],
  [9, 'ArrowRight', 9],
  [9, 'ArrowLeft', 9],
];

viewerTest('arrow keys across pages wrap around the whole list; within a page they stop at its ends', async ({ load }) => {
  for (const [arrowAcross, cases] of [
    [true, ACROSS],
    [false, WITHIN],
  ]) {
    const v = await load(buildReport(ROWS, { arrowAcross }));
    for (const [from, key, to] of cases) {
      await v.clickThumb(from);
      await v.key(key);
      const s = await v.state();
      assert.deepEqual(
        [s.index, s.caption, s.src],
        [`${to + 1} / ${N}`, LABELS[to], (await v.image(to)).lb],
        `${arrowAcross ? 'across' : 'within'}: ${key} from ${LABELS[from]}`,
      );
      await v.page.click('#lb-close');
    }
  }
});

viewerTest('in a one-row report the arrows wrap within the row in both variants', async ({ load }) => {
  for (const arrowAcross of [false, true]) {
    const v = await load(buildReport([{ diff: [7, 7] }], { arrowAcross }));
    await v.clickThumb(0);
    const seen = [];
    for (const key of ['ArrowLeft', 'ArrowLeft', 'ArrowRight', 'ArrowRight', 'ArrowRight']) {
      await v.key(key);
      seen.push((await v.state()).caption);
    }
    assert.deepEqual(seen, ['P.7 — 変化箇所ハイライト', 'P.7 — 変化箇所を抽出', 'P.7 — 変化箇所ハイライト', 'P.7 — Before', 'P.7 — After']);
  }
});

viewerTest('arrows keep the zoom, recentre on another page, and wait while a drag is under way', async ({ load }) => {
  const v = await load(buildReport(ROWS, { arrowAcross: true }));
  await v.clickThumb(3);
  const vp = await v.viewportBox();
  const [x, y] = [Math.round(vp.left + vp.width / 2), Math.round(vp.top + vp.height / 2)];
  await v.wheel(x + 40, y + 40, -100);
  await v.page.mouse.move(x, y);
  await v.page.mouse.down();
  await v.page.mouse.move(x + 15, y + 15);
  // Held button: the arrows do nothing.
  await v.key('ArrowRight');
  await v.key('ArrowLeft');
  let s = await v.state();
  assert.equal(s.index, `4 / ${N}`);
  await v.page.mouse.up();
  const panned = s.transform;
  assert.doesNotMatch(panned, /^translate\(0px, 0px\)/);

  await v.key('ArrowLeft'); // same page: everything stays
  s = await v.state();
  assert.deepEqual([s.index, s.transform], [`3 / ${N}`, panned]);
  await v.key('ArrowRight');
  await v.key('ArrowRight'); // next page: zoom kept, pan reset
  s = await v.state();
  assert.deepEqual([s.index, s.transform], [`5 / ${N}`, transformOf(0, 0, 1.2, 0)]);
});
