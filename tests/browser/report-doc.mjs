// Report documents assembled from the real report/style.css and
// report/viewer.js the way the report writer assembles them, and the
// Chromium launch that every browser test and the screenshot tool share.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const STYLE_CSS = fs.readFileSync(path.join(REPO, 'report', 'style.css'), 'utf8');
export const VIEWER_JS = fs.readFileSync(path.join(REPO, 'report', 'viewer.js'), 'utf8');

export const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const HINT_TAIL =
  ' ／ R キーで90°回転 ／ マウスホイールまたは2本指スクロールでズーム・縮小 ／ ドラッグで移動 ／ Control キーでフリッカー表示（あおり検査） ／ Esc でズームリセット・閉じる';
export const HINT_ACROSS = '← → キーで画像切替（ページをまたぐ）' + HINT_TAIL;
export const HINT_WITHIN = '← → キーで画像切替' + HINT_TAIL;
export const HINT_AT_REST =
  '← → で画像切替 ／ R で90°回転 ／ ホイールでズーム ／ ドラッグで移動 ／ Control でパラパラ比較 ／ Esc でズームリセット・閉じる';

export const SEP = ' — ';
export const ROLES = ['Before', 'After', '変化箇所を抽出', '変化箇所ハイライト'];

export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#x27;');
}

// ---------------------------------------------------------------------------
// Pictures. Every image label gets its own thumbnail and its own, different,
// full-size picture, so a test can tell from a `src` which image is shown.

const ROLE_COLOURS = {
  Before: '#2f6db5',
  After: '#2e9e5b',
  '変化箇所を抽出': '#222222',
  '変化箇所ハイライト': '#c0392b',
  '追加ページ': '#27ae60',
  '削除ページ': '#e67e22',
};

export function picture(label, { full = false } = {}) {
  const role = label.includes(SEP) ? label.slice(label.lastIndexOf(SEP) + SEP.length) : label;
  const colour = ROLE_COLOURS[role] || '#555555';
  const dark = role === '変化箇所を抽出';
  const [w, h] = full ? [600, 800] : [300, 400];
  const k = w / 300;
  const text = `${label}${full ? ` (${k}×)` : ''}`;
  // Long labels ("Before P.4 → After P.3 — 変化箇所ハイライト") get a smaller font.
  const fontSize = Math.min(18, Math.floor(460 / Math.max(1, text.length)));
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 300 400">` +
    `<rect width="300" height="400" fill="${dark ? '#000' : '#fff'}"/>` +
    `<rect x="20" y="20" width="260" height="36" fill="${colour}"/>` +
    `<rect x="20" y="80" width="180" height="12" fill="${dark ? '#444' : '#bbb'}"/>` +
    `<rect x="20" y="104" width="230" height="12" fill="${dark ? '#444' : '#bbb'}"/>` +
    `<rect x="20" y="128" width="140" height="12" fill="${dark ? '#444' : '#bbb'}"/>` +
    `<circle cx="150" cy="260" r="70" fill="none" stroke="${colour}" stroke-width="10"/>` +
    `<text x="150" y="372" font-size="${fontSize}" text-anchor="middle" font-family="sans-serif" ` +
    `fill="${dark ? '#fff' : '#222'}">${escapeHtml(text)}</text>` +
    `</svg>`;
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}

// ---------------------------------------------------------------------------
// Report pieces, in the shape the report writer produces.

export function head({
  pathA = '/data/before.pdf',
  pathB = '/data/after.pdf',
  nA = 0,
  nB = 0,
  dpi = 150,
  rangeNote = '',
  now = '2025-03-07 09:05',
} = {}) {
  const ranged = Boolean(rangeNote);
  const stat = (numAttrs, num, label) =>
    `<div class="stat"><div ${numAttrs}>${num}</div><div class="stat-label">${label}</div></div>`;
  const stats = [
    stat('class="stat-num"', nA, ranged ? 'Before 総ページ' : 'Before ページ数'),
    stat('class="stat-num"', nB, ranged ? 'After 総ページ' : 'After ページ数'),
    stat('class="stat-num red" id="s-diff"', '…', '差分あり'),
    stat('class="stat-num green" id="s-ok"', '…', '変化なし'),
    stat('class="stat-num" style="color:#27ae60" id="s-added"', '…', '追加ページ'),
    stat('class="stat-num" style="color:#e67e22" id="s-removed"', '…', '削除ページ'),
  ];
  return (
    '<!DOCTYPE html>\n<html lang="ja">\n<head>\n<meta charset="UTF-8">\n' +
    '<meta name="viewport" content="width=device-width,initial-scale=1">\n' +
    '<title>PDF差分レポート</title>\n<style>' +
    STYLE_CSS +
    '</style>\n</head>\n<body>\n' +
    '<div id="lightbox" role="dialog" aria-modal="true">\n' +
    '  <button id="lb-close" title="閉じる (Esc)">✕</button>\n' +
    '  <div id="lb-viewport"><img id="lb-img" src="" alt=""></div>\n' +
    '  <div id="lb-caption-row"><span id="lb-caption"></span><span id="lb-flicker-badge">◀▶</span></div>\n' +
    `  <div id="lb-hint">${HINT_AT_REST}</div>\n` +
    '  <div id="lb-nav"><button id="lb-prev">◀ 前</button>' +
    '<span id="lb-index" style="color:#aaa;font-size:12px;"></span>' +
    '<button id="lb-next">次 ▶</button></div>\n' +
    '</div>\n' +
    '<h1>PDF差分レポート</h1>\n' +
    `<p class="meta">生成日時: ${now} ／ 解像度: ${dpi} DPI ／ 差分しきい値: 1</p>\n` +
    (ranged ? `<p class="meta">比較ページ: ${escapeHtml(rangeNote)}</p>\n` : '') +
    `<div class="files">Before: <span>${escapeHtml(pathA)}</span><br>After:  <span>${escapeHtml(pathB)}</span></div>\n` +
    '<div class="summary">\n' +
    stats.join('\n<div class="divider"></div>\n') +
    '\n</div>\n'
  );
}

export function figure(caption, label, { src, lbSrc } = {}) {
  const thumb = src === undefined ? picture(label) : src;
  const full = lbSrc === undefined ? picture(label, { full: true }) : lbSrc;
  const attrs =
    `src="${escapeHtml(thumb)}"` +
    (full === null ? '' : ` data-lb-src="${escapeHtml(full)}"`) +
    (label === null ? '' : ` data-label="${escapeHtml(label)}"`);
  return (
    `<figure class="zoomable"><figcaption>${escapeHtml(caption)}</figcaption>` +
    `<img ${attrs}><p class="zoom-hint">クリックで拡大</p></figure>`
  );
}

export function pageLabel(pgA, pgB) {
  return pgA === pgB ? `P.${pgA}` : `Before P.${pgA} → After P.${pgB}`;
}

// The header text of a row's change regions ("x,y,w,h,k ..."), as the report
// writer counts them.
export function regionCount(regions) {
  const kinds = regions.split(' ').map((g) => g.split(',')[4]);
  const changes = kinds.filter((k) => k === 'c').length;
  const moves = kinds.length - changes;
  return `変更 ${changes} か所` + (moves ? `（ずれ ${moves} か所）` : '');
}

export function rowMatch(pgA, pgB, { pct = 0, changed = 0, regions = null } = {}) {
  const label = pageLabel(pgA, pgB);
  const grid =
    '<div class="img-grid">' +
    ROLES.map((role) => figure(role, label + SEP + role)).join('') +
    '</div>';
  if (pct > 0.01) {
    return (
      `<div class="page-row row-diff"${regions === null ? '' : ` data-regions="${regions}"`}>\n` +
      `<div class="page-header"><span class="page-num">${escapeHtml(label)}</span>` +
      `<span class="badge badge-diff">差分あり (${pct.toFixed(2)}%)</span>` +
      `<span class='px-count'>変化ピクセル数: ${changed.toLocaleString('en-US')}</span>` +
      (regions === null ? '' : `<span class="region-count">${regionCount(regions)}</span>`) +
      '</div>\n' +
      grid +
      '\n</div>\n'
    );
  }
  return (
    '<details class="page-row row-ok">\n' +
    `<summary class="page-header"><span class="page-num">${escapeHtml(label)}</span>` +
    '<span class="badge badge-ok">変化なし</span><span class="toggle-hint">▶ クリックで展開</span></summary>\n' +
    grid +
    '\n</details>\n'
  );
}

export function rowAdded(pgB) {
  return (
    '<div class="page-row row-added">\n' +
    `<div class="page-header"><span class="page-num">After P.${pgB}</span>` +
    '<span class="badge badge-added">追加ページ</span></div>\n' +
    `<div class="img-grid img-grid-1">${figure(`After P.${pgB}（追加）`, `After P.${pgB}${SEP}追加ページ`)}</div>\n` +
    '</div>\n'
  );
}

export function rowRemoved(pgA) {
  return (
    '<div class="page-row row-removed">\n' +
    `<div class="page-header"><span class="page-num">Before P.${pgA}</span>` +
    '<span class="badge badge-removed">削除ページ</span></div>\n' +
    `<div class="img-grid img-grid-1">${figure(`Before P.${pgA}（削除）`, `Before P.${pgA}${SEP}削除ページ`)}</div>\n` +
    '</div>\n'
  );
}

// The viewer script with its three fill-in values, as the report's foot
// carries it.
export function viewerScript({ arrowAcross = false, flickerMs = 200 } = {}) {
  const values = {
    '{{HINT}}': arrowAcross ? HINT_ACROSS : HINT_WITHIN,
    '{{ARROW_ACROSS}}': arrowAcross ? 'true' : 'false',
    '{{FLICKER_MS}}': String(flickerMs),
  };
  let js = VIEWER_JS;
  for (const [placeholder, value] of Object.entries(values)) {
    const parts = js.split(placeholder);
    if (parts.length !== 2) throw new Error(`viewer.js must hold ${placeholder} exactly once`);
    js = parts.join(value);
  }
  return js;
}

export function foot(options = {}) {
  return '<script>' + viewerScript(options) + '</script>\n</body>\n</html>';
}

// A whole report from row descriptions:
//   { diff: [a, b], pct, changed, regions } | { ok: [a, b] } | { added: b } | { removed: a }
export function buildReport(rows = [], options = {}) {
  const body = rows
    .map((r) => {
      if (r.diff) {
        return rowMatch(r.diff[0], r.diff[1], { pct: r.pct ?? 1.23, changed: r.changed ?? 1234, regions: r.regions ?? null });
      }
      if (r.ok) return rowMatch(r.ok[0], r.ok[1], { pct: 0 });
      if (r.added !== undefined) return rowAdded(r.added);
      if (r.removed !== undefined) return rowRemoved(r.removed);
      throw new Error('unknown row ' + JSON.stringify(r));
    })
    .join('');
  return head(options) + body + foot(options);
}

// The image labels of a report built by buildReport, in document order.
export function labelsOf(rows) {
  return rows.flatMap((r) => {
    if (r.diff || r.ok) {
      const [a, b] = r.diff || r.ok;
      return ROLES.map((role) => pageLabel(a, b) + SEP + role);
    }
    if (r.added !== undefined) return [`After P.${r.added}${SEP}追加ページ`];
    return [`Before P.${r.removed}${SEP}削除ページ`];
  });
}

export function launchBrowser() {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
}
