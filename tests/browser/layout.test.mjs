// The stylesheet as the browser applies it: rule order, grid columns on
// narrow windows, folded rows, header rules and the lightbox frame.

import assert from 'node:assert/strict';
import { buildReport, viewerTest } from './harness.mjs';

const ROWS = [{ diff: [1, 1] }, { ok: [2, 2] }, { added: 3 }, { removed: 3 }];

const SELECTORS = [
  '*, ::before, ::after',
  ':root',
  'body',
  'h1',
  '.meta',
  '.summary',
  '.stat',
  '.stat-num',
  '.stat-num.red',
  '.stat-num.green',
  '.stat-label',
  '.divider',
  '.page-row',
  '.row-diff',
  '.row-ok',
  '.row-added',
  '.row-removed',
  'details.page-row',
  'details.page-row > summary',
  'details.page-row > summary::-webkit-details-marker',
  'details.page-row > summary::marker',
  'details.page-row > summary.page-header',
  'details.page-row[open] > summary.page-header',
  '.toggle-hint',
  'details[open] .toggle-hint',
  '.badge-diff',
  '.badge-ok',
  '.badge-added',
  '.badge-removed',
  '.page-header',
  '.row-added .page-header, .row-removed .page-header',
  '.page-num',
  '.badge',
  '.px-count',
  '.img-grid',
  '.img-grid-1',
  '.img-grid-1 figure',
  'figure',
  'figure:last-child',
  'figcaption',
  'figure img',
  'figure img:hover',
  'figure.zoomable img',
  'figure.zoomable img:hover',
  '.zoom-hint',
  '#lightbox',
  '#lightbox.open',
  '#lb-viewport',
  '#lb-img',
  '#lb-caption-row',
  '#lb-caption',
  '#lb-flicker-badge',
  '#lb-hint',
  '#lb-nav',
  '#lb-nav button',
  '#lb-nav button:hover',
  '#lb-close',
  '#lb-close:hover',
  '@media (max-width: 800px) .img-grid',
  '@media (max-width: 800px) figure',
  '@media (max-width: 480px) .img-grid',
  '.files',
  '.files span',
];

viewerTest('the stylesheet holds its 63 rules in order and the eight colours', async ({ load }) => {
  const v = await load(buildReport([]));
  const seen = await v.page.evaluate(() => {
    const out = [];
    for (const rule of document.styleSheets[0].cssRules) {
      if (rule instanceof CSSMediaRule) {
        for (const inner of rule.cssRules) out.push(`@media ${rule.conditionText} ${inner.selectorText}`);
      } else {
        out.push(rule.selectorText);
      }
    }
    return out;
  });
  assert.equal(SELECTORS.length, 63);
  assert.deepEqual(seen, SELECTORS);

  const props = await v.page.evaluate(() => {
    const cs = getComputedStyle(document.documentElement);
    return ['--bg', '--surface', '--border', '--accent', '--ok', '--text', '--dim', '--mono'].map((p) =>
      cs.getPropertyValue(p).trim(),
    );
  });
  assert.deepEqual(props, ['#f5f4f0', '#ffffff', '#dddbd4', '#c0392b', '#27ae60', '#2c2c2c', '#888', "'Courier New', monospace"]);
});

viewerTest('the image grid has 4 columns above 800 px, 2 up to 800 px and 1 up to 480 px', async ({ load }) => {
  const cases = [
    // [window width, match-row columns, figure right rule, figure bottom rule]
    [1280, 4, '1px', '0px'],
    [801, 4, '1px', '0px'],
    [800, 2, '0px', '1px'],
    [481, 2, '0px', '1px'],
    [480, 1, '0px', '1px'],
    [360, 1, '0px', '1px'],
  ];
  for (const [width, columns, right, bottom] of cases) {
    const v = await load(buildReport(ROWS), { width, height: 700 });
    const got = await v.page.evaluate(() => {
      const grids = document.querySelectorAll('.img-grid');
      const fig = (sel) => {
        const cs = getComputedStyle(document.querySelector(sel));
        return [cs.borderRightWidth, cs.borderBottomWidth];
      };
      return {
        columns: getComputedStyle(grids[0]).gridTemplateColumns.split(' ').length,
        single: getComputedStyle(grids[2]).display,
        first: fig('.row-diff figure:first-child'),
        last: fig('.row-diff figure:last-child'),
        added: fig('.row-added figure'),
      };
    });
    assert.deepEqual(
      got,
      {
        columns,
        single: 'flex',
        first: [right, bottom],
        last: ['0px', bottom],
        added: ['0px', bottom],
      },
      `${width} px`,
    );
  }
});

viewerTest('opening a folded row shows the rule under its header and hides the fold hint', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  const look = () =>
    v.page.evaluate(() => {
      const row = document.querySelector('details.row-ok');
      const header = getComputedStyle(row.querySelector('summary'));
      const hint = row.querySelector('.toggle-hint');
      return {
        open: row.open,
        rule: `${header.borderBottomWidth} ${header.borderBottomStyle} ${header.borderBottomColor}`,
        hint: getComputedStyle(hint).display,
        hintText: hint.textContent,
        opacity: getComputedStyle(row).opacity,
        grid: row.querySelector('.img-grid').checkVisibility(),
      };
    });
  assert.deepEqual(await look(), {
    open: false,
    rule: '0px none rgb(44, 44, 44)',
    hint: 'block',
    hintText: '▶ クリックで展開',
    opacity: '0.7',
    grid: false,
  });
  await v.page.click('details.row-ok > summary');
  assert.deepEqual(await look(), {
    open: true,
    rule: '1px solid rgb(221, 219, 212)',
    hint: 'none',
    hintText: '▶ クリックで展開',
    opacity: '0.7',
    grid: true,
  });
  assert.equal(await v.page.locator('details.row-ok .toggle-hint').isVisible(), false);
});

viewerTest('rows are told apart by their left border; only match rows have a header rule', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  const rows = await v.page.evaluate(() =>
    [...document.querySelectorAll('.page-row')].map((row) => {
      const cs = getComputedStyle(row);
      const header = getComputedStyle(row.querySelector('.page-header'));
      return [cs.borderLeftWidth, cs.borderLeftColor, header.borderBottomWidth, cs.opacity];
    }),
  );
  assert.deepEqual(rows, [
    ['4px', 'rgb(192, 57, 43)', '1px', '1'],
    ['4px', 'rgb(39, 174, 96)', '0px', '0.7'],
    ['4px', 'rgb(39, 174, 96)', '0px', '1'],
    ['4px', 'rgb(230, 126, 34)', '0px', '1'],
  ]);
});

viewerTest('the open lightbox fills the window and its close button stays clickable', async ({ load }) => {
  for (const [width, height] of [
    [1280, 800],
    [800, 600],
    [360, 640],
  ]) {
    const v = await load(buildReport(ROWS), { width, height });
    await v.clickThumb(0);
    const frame = await v.page.evaluate(() => {
      const box = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round);
      };
      const lb = getComputedStyle(document.getElementById('lightbox'));
      const close = document.getElementById('lb-close').getBoundingClientRect();
      // Every point of the close button must reach it, also where it
      // overlaps the image frame on narrow windows.
      const hits = new Set();
      for (let x = close.left + 1; x < close.right; x += 2) {
        for (let y = close.top + 1; y < close.bottom; y += 2) hits.add(document.elementFromPoint(x, y).id);
      }
      return {
        lightbox: box('lightbox'),
        position: lb.position,
        zIndex: lb.zIndex,
        background: lb.backgroundColor,
        viewportWidth: box('lb-viewport')[2],
        objectFit: getComputedStyle(document.getElementById('lb-img')).objectFit,
        closeRight: Math.round(window.innerWidth - close.right),
        closeTop: Math.round(close.top),
        closeHits: [...hits],
      };
    });
    assert.deepEqual(
      frame,
      {
        lightbox: [0, 0, width, height],
        position: 'fixed',
        zIndex: '9999',
        background: 'rgba(0, 0, 0, 0.85)',
        viewportWidth: Math.round(width * 0.92),
        objectFit: 'contain',
        closeRight: 20,
        closeTop: 16,
        closeHits: ['lb-close'],
      },
      `${width} px`,
    );
    await v.page.click('#lb-close');
    assert.equal((await v.state()).open, false);
  }
});
