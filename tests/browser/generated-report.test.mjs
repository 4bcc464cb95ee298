// A report written by the program itself from generated PDFs: one differing
// match, two unchanged matches (pages shifted by a removed page), one removed
// and one added page.
//
// Needs the built program and fixture generator; their paths come from
// DUVO2_BIN and DUVO2_FIXTURE_BIN, by default the ones in build/.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HINT_WITHIN, REPO, viewerTest } from './harness.mjs';

const DUVO2 = process.env.DUVO2_BIN || path.join(REPO, 'build', 'app', 'duvo2');
const FIXTURE = process.env.DUVO2_FIXTURE_BIN || path.join(REPO, 'build', 'tests', 'fixtures', 'duvo2-fixture');

const BEFORE_PAGES = ['200x200:pattern=1', '200x200:pattern=2', '200x200:pattern=3', '200x200:pattern=4'];
const AFTER_PAGES = ['200x200:pattern=1;rect=10,10,40,40,ff0000', '200x200:pattern=3', '200x200:pattern=4', '200x200:pattern=5'];

function writeReport() {
  for (const [what, bin] of [
    ['the program (DUVO2_BIN)', DUVO2],
    ['the fixture PDF generator (DUVO2_FIXTURE_BIN)', FIXTURE],
  ]) {
    assert.ok(fs.existsSync(bin), `${what} not found at ${bin}: build the project first (scripts/build) or set the variable`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'duvo2-generated-'));
  const home = path.join(dir, 'home');
  fs.mkdirSync(path.join(home, '.config', 'duvo2'), { recursive: true });
  // A private home whose settings keep the program from starting a browser.
  fs.writeFileSync(path.join(home, '.config', 'duvo2', 'settings.json'), '{"auto_open_browser": false}');
  const before = path.join(dir, 'before.pdf');
  const after = path.join(dir, 'after.pdf');
  const report = path.join(dir, 'report.html');
  const run = (bin, args) =>
    execFileSync(bin, args, { cwd: dir, env: { ...process.env, HOME: home }, stdio: 'pipe', timeout: 120000 });
  run(FIXTURE, [before, ...BEFORE_PAGES]);
  run(FIXTURE, [after, ...AFTER_PAGES]);
  run(DUVO2, [before, after, '--out', report, '--dpi', '36']);
  const html = fs.readFileSync(report, 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return html;
}

viewerTest('a report written by the program works in the browser', async ({ load }) => {
  const html = writeReport();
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
