// Saves PNG screenshots of a report so a person can check its looks:
//
//   node screenshots.mjs OUT_DIR [REPORT.html]
//
// Without a report path it uses a small hand-built report made from the real
// stylesheet and viewer script. Written files: page.png (1280 px wide, whole
// page, folded row opened), page-800.png and page-480.png (narrow windows),
// lightbox.png (an open image), zoomed-rotated.png (zoomed toward a point
// and turned a quarter), flicker.png (flicker running, showing the partner)
// and tour.png (N pressed on the report page: the first change, zoomed, its
// outlines drawn).
// Exits with status 1 if the page logged errors.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildReport, launchBrowser } from './report-doc.mjs';

const [outDir, reportArg] = process.argv.slice(2);
if (!outDir) {
  console.error('usage: node screenshots.mjs OUT_DIR [REPORT.html]');
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });

let reportPath = reportArg;
let tmp = null;
if (!reportPath) {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'duvo2-shots-'));
  reportPath = path.join(tmp, 'report.html');
  const rows = [
    { diff: [1, 1], pct: 2.57, changed: 123456, regions: '36,150,250,40,c 36,204,462,28,m 290,500,140,110,c' },
    { ok: [2, 2] },
    { removed: 3 },
    { diff: [4, 3], pct: 0.42, changed: 987, regions: '36,150,350,80,m' },
    { added: 5 },
  ];
  fs.writeFileSync(
    reportPath,
    buildReport(rows, { nA: 4, nB: 5, pathA: '/home/user/原稿_v1.pdf', pathB: '/home/user/原稿_v2.pdf', flickerMs: 600 }),
  );
}
const url = pathToFileURL(path.resolve(reportPath)).href;

const errors = [];
const browser = await launchBrowser();
const saved = [];

async function newPage(width, height) {
  const page = await browser.newPage({ viewport: { width, height } });
  page.on('console', (msg) => {
    if (msg.type() === 'error') errors.push(msg.text());
  });
  page.on('pageerror', (err) => errors.push(err.message));
  await page.goto(url);
  await page.mouse.move(0, 0);
  return page;
}

async function shot(page, name, options = {}) {
  const file = path.join(outDir, name);
  await page.screenshot({ path: file, ...options });
  saved.push(file);
}

try {
  for (const [width, name] of [
    [1280, 'page.png'],
    [800, 'page-800.png'],
    [480, 'page-480.png'],
  ]) {
    const page = await newPage(width, 900);
    await page.evaluate(() => {
      const folded = document.querySelector('details.page-row');
      if (folded) folded.open = true;
    });
    await shot(page, name, { fullPage: true });
    await page.close();
  }

  const page = await newPage(1280, 800);
  // Open the first image that has a flicker partner, else the first image.
  const first = await page.evaluate(() => {
    const imgs = [...document.querySelectorAll('figure.zoomable img')];
    const i = imgs.findIndex((img) => (img.getAttribute('data-label') || '').endsWith('— Before'));
    return imgs.length ? Math.max(i, 0) : -1;
  });
  if (first < 0) {
    console.error('screenshots: the report has no images; only the page was saved');
  } else {
    const img = page.locator('figure.zoomable img').nth(first);
    await img.evaluate((el) => {
      const details = el.closest('details');
      if (details) details.open = true;
    });
    await img.click();
    await page.mouse.move(5, 795);
    await shot(page, 'lightbox.png');

    const vp = await page.locator('#lb-viewport').boundingBox();
    const x = Math.round(vp.x + vp.width * 0.3);
    const y = Math.round(vp.y + vp.height * 0.3);
    await page.mouse.move(x, y);
    for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => /scale\(1\.7/.test(document.getElementById('lb-img').style.transform));
    await page.keyboard.press('r');
    await page.mouse.move(5, 795);
    await shot(page, 'zoomed-rotated.png');

    await page.keyboard.press('Control');
    const flickering = await page.evaluate(() => document.getElementById('lb-flicker-badge').style.display === 'inline');
    if (!flickering) console.error('screenshots: the opened image has no Before/After partner; flicker.png shows no flicker');
    const shown = await page.evaluate(() => document.getElementById('lb-img').getAttribute('src'));
    if (flickering) {
      await page.waitForFunction((src) => document.getElementById('lb-img').getAttribute('src') !== src, shown);
    }
    await shot(page, 'flicker.png');

    await page.close();
  }

  // A fresh page (no remembered rotation), then N: the first change region.
  {
    const page = await newPage(1280, 800);
    const changes = await page.evaluate(() =>
      [...document.querySelectorAll('.page-row[data-regions]')].some((r) => / ?\d+,\d+,\d+,\d+,c/.test(r.getAttribute('data-regions'))),
    );
    if (!changes) {
      console.error('screenshots: the report has no change regions; tour.png shows the report page');
    } else {
      await page.keyboard.press('n');
      await page.waitForFunction(() => {
        const img = document.getElementById('lb-img');
        return (
          document.getElementById('lb-tour').style.display === 'block' &&
          img.complete &&
          img.currentSrc === img.src &&
          document.querySelectorAll('#lb-outlines .lb-outline').length > 0
        );
      });
      await page.waitForTimeout(300);
    }
    await page.mouse.move(5, 795);
    await shot(page, 'tour.png');
  }
} finally {
  await browser.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
}

for (const file of saved) console.log(file);
if (errors.length) {
  console.error('screenshots: the page logged errors:\n' + errors.join('\n'));
  process.exit(1);
}
