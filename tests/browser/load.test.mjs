// What the report shows as soon as it is opened: row counts, the hint line,
// the closed lightbox, and a script that keeps to itself.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  HINT_ACROSS,
  HINT_WITHIN,
  STYLE_CSS,
  VIEWER_JS,
  buildReport,
  head,
  rowMatch,
  viewerTest,
} from './harness.mjs';

test('the embedded files are safe to write into the report', () => {
  for (const placeholder of ['{{HINT}}', '{{ARROW_ACROSS}}', '{{FLICKER_MS}}']) {
    assert.equal(VIEWER_JS.split(placeholder).length, 2, `${placeholder} exactly once`);
  }
  assert.match(VIEWER_JS, /var HINT = "\{\{HINT\}\}";/);
  assert.ok(!/<\/script/i.test(VIEWER_JS), 'viewer.js must not close its script element');
  assert.ok(!/<\/style/i.test(STYLE_CSS), 'style.css must not close its style element');
  assert.ok(VIEWER_JS.startsWith('(function () {'));
  assert.ok(VIEWER_JS.trimEnd().endsWith('})();'));
});

const COUNT_CASES = [
  { name: 'empty report', rows: [], counts: ['0', '0', '0', '0'] },
  {
    name: 'every kind of row',
    rows: [{ diff: [1, 1] }, { ok: [2, 2] }, { removed: 3 }, { ok: [4, 3] }, { diff: [5, 4] }, { diff: [6, 5] }, { added: 6 }],
    counts: ['3', '2', '1', '1'],
  },
  { name: 'only added and removed', rows: [{ added: 1 }, { added: 2 }, { removed: 1 }], counts: ['0', '0', '2', '1'] },
];

viewerTest('the summary shows the row counts', async ({ load }) => {
  for (const c of COUNT_CASES) {
    const v = await load(buildReport(c.rows, { nA: 6, nB: 6 }));
    const shown = await v.page.evaluate(() =>
      ['s-diff', 's-ok', 's-added', 's-removed'].map((id) => document.getElementById(id).textContent),
    );
    assert.deepEqual(shown, c.counts, c.name);
  }
});

viewerTest('a row is counted once, by its first row class', async ({ load }) => {
  const odd =
    '<div class="page-row row-removed row-diff"></div><div class="page-row row-added row-ok"></div>' +
    '<div class="page-row"></div><div class="row-diff"></div>';
  const html = buildReport([]).replace('<script>', odd + '<script>');
  const v = await load(html);
  const shown = await v.page.evaluate(() =>
    ['s-diff', 's-ok', 's-added', 's-removed'].map((id) => document.getElementById(id).textContent),
  );
  assert.deepEqual(shown, ['1', '1', '0', '0']);
});

viewerTest('the hint line follows the arrow-key variant', async ({ load }) => {
  for (const [arrowAcross, hint] of [
    [true, HINT_ACROSS],
    [false, HINT_WITHIN],
  ]) {
    const v = await load(buildReport([{ diff: [1, 1] }], { arrowAcross }));
    assert.equal(await v.page.locator('#lb-hint').textContent(), hint);
  }
});

viewerTest('at load the lightbox is closed and the flicker badge hidden', async ({ load }) => {
  const v = await load(buildReport([{ diff: [1, 1] }, { added: 2 }]));
  const s = await v.state();
  assert.equal(s.open, false);
  assert.equal(s.display, 'none');
  assert.equal(s.badgeShown, false);
  assert.equal(await v.page.locator('#lb-flicker-badge').textContent(), '◀▶');
  assert.equal(await v.page.locator('#lb-flicker-badge').isVisible(), false);
  assert.equal(await v.page.locator('#lightbox').isVisible(), false);

  // Keys do nothing while the lightbox is closed.
  for (const key of ['r', 'Control', 'ArrowRight', 'Escape']) await v.key(key);
  const after = await v.state();
  assert.deepEqual(after, s);
  await v.clickThumb(0);
  assert.deepEqual(
    [(await v.state()).index, (await v.state()).transform, (await v.state()).badgeShown],
    ['1 / 5', 'translate(0px, 0px) scale(1) rotate(0deg)', false],
  );
});

viewerTest('the script adds nothing to the global scope', async ({ load }) => {
  const rows = rowMatch(1, 1, { pct: 2 });
  const globalsOf = async (html) => {
    const v = await load(html);
    return v.page.evaluate(() => Object.getOwnPropertyNames(window).sort());
  };
  const without = await globalsOf(head() + rows + '<script></script>\n</body>\n</html>');
  const withViewer = await globalsOf(buildReport([{ diff: [1, 1] }]));
  assert.deepEqual(withViewer, without);
});
