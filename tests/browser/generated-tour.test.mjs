// The change tour on a report written by the program itself: a page with
// one edit and a page whose line moved by a pixel.

import assert from 'node:assert/strict';
import { viewerTest } from './harness.mjs';
import { writeReport } from './program.mjs';

const FRAME = '200x200:rect=10,10,60,40,3366aa;rect=110,120,70,60,aa3333';
const BEFORE_PAGES = [FRAME, FRAME + ';rect=20,100,160,1,000000'];
const AFTER_PAGES = [FRAME + ';rect=120,20,30,10,000000', FRAME + ';rect=20,101,160,1,000000'];

viewerTest('N walks the changes of a report written by the program', async ({ load }) => {
  const v = await load(writeReport(BEFORE_PAGES, AFTER_PAGES, ['--dpi', '72', '--no-page-detect']));
  const page = v.page;
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('.page-row')].map((r) => [r.getAttribute('data-regions'), r.querySelector('.region-count').textContent]),
  );
  assert.deepEqual(rows, [
    ['120,20,30,10,c', '変更 1 か所'],
    ['20,100,160,2,m', '変更 0 か所（ずれ 1 か所）'],
  ]);

  // Every N comes back to the one change; the moved line is never visited.
  for (let i = 0; i < 2; i++) {
    const writes = await v.transformWrites();
    await v.key('n');
    await page.waitForFunction((n) => window.__lbTransforms.length >= n + 2, writes);
    const s = await page.evaluate(() => {
      const vp = document.getElementById('lb-viewport');
      const o = document.querySelector('#lb-outlines .lb-outline');
      return {
        caption: document.getElementById('lb-caption').textContent,
        tour: document.getElementById('lb-tour').textContent,
        kind: o.className,
        centre: [parseFloat(o.style.left) + parseFloat(o.style.width) / 2 - vp.clientWidth / 2, parseFloat(o.style.top) + parseFloat(o.style.height) / 2 - vp.clientHeight / 2],
      };
    });
    assert.deepEqual([s.caption, s.tour, s.kind], ['P.1 — Before', '変更 1 / 1', 'lb-outline lb-outline-c']);
    assert.ok(Math.abs(s.centre[0]) < 1 && Math.abs(s.centre[1]) < 1, `centred: ${s.centre}`);
  }
});
