// A report written by the program itself from generated PDFs: one differing
// match, two unchanged matches (pages shifted by a removed page), one removed
// and one added page.

import assert from 'node:assert/strict';
import { HINT_WITHIN, viewerTest } from './harness.mjs';
import { writeReport } from './program.mjs';

const BEFORE_PAGES = ['200x200:pattern=1', '200x200:pattern=2', '200x200:pattern=3', '200x200:pattern=4'];
const AFTER_PAGES = ['200x200:pattern=1;rect=10,10,40,40,ff0000', '200x200:pattern=3', '200x200:pattern=4', '200x200:pattern=5'];

viewerTest('a report written by the program works in the browser', async ({ load }) => {
  const html = writeReport(BEFORE_PAGES, AFTER_PAGES, ['--dpi', '36']);
  const v = await load(html, { clock: true });
  const page = v.page;

  const summary = await page.evaluate(() => ({
    pages: [...document.querySelectorAll('.stat-num:not([id])')].map((e) => e.textContent),
    counts: ['s-diff', 's-ok', 's-added', 's-removed'].map((id) => document.getElementById(id).textContent),
    rows: [...document.querySelectorAll('.page-row')].map((r) => r.querySelector('.page-num').textContent),
    hint: document.getElementById('lb-hint').textContent,
  }));
  assert.deepEqual(summary, {
    pages: ['4', '4'],
    counts: ['1', '2', '1', '1'],
    rows: ['P.1', 'Before P.2', 'Before P.3 → After P.2', 'Before P.4 → After P.3', 'After P.4'],
    hint: HINT_WITHIN,
  });

  // Every thumbnail decodes at the thumbnail width.
  await page.waitForFunction(() => [...document.querySelectorAll('figure.zoomable img')].every((img) => img.complete));
  const widths = await page.evaluate(() => [...document.querySelectorAll('figure.zoomable img')].map((img) => img.naturalWidth));
  assert.deepEqual(widths, Array(14).fill(300));

  // The lightbox shows the full-size image: 200 pt at 36 dpi.
  await v.clickThumb(0);
  const first = await v.image(0);
  assert.notEqual(first.lb, first.src);
  assert.match(first.lb, /^data:image\/jpeg;base64,/);
  let s = await v.state();
  assert.deepEqual([s.open, s.src, s.caption, s.index], [true, first.lb, 'P.1 — Before', '1 / 14']);
  await page.waitForFunction(() => document.getElementById('lb-img').complete);
  assert.equal(await page.evaluate(() => document.getElementById('lb-img').naturalWidth), 100);

  // The program's own flicker interval (200 ms on the command line).
  await v.key('Control');
  await page.clock.runFor(199);
  assert.equal((await v.state()).src, first.lb);
  await page.clock.runFor(1);
  s = await v.state();
  assert.deepEqual([s.src, s.caption], [(await v.image(1)).lb, 'P.1 — After']);
  await v.key('Escape');
  await v.key('Escape');
  assert.equal((await v.state()).open, false);

  // An unchanged row, shifted by the removed page, opens from its folded row.
  await v.clickThumb(5);
  s = await v.state();
  assert.deepEqual([s.src, s.caption, s.index], [(await v.image(5)).lb, 'Before P.3 → After P.2 — Before', '6 / 14']);
});
