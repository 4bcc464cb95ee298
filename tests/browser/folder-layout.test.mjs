// The folder layout against the single file, both written by the program from
// the same documents: the same document but for the image addresses, every
// image resolves, and the lightbox, flicker and tour work from the folder.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { viewerTest } from './harness.mjs';
import { writeReports } from './program.mjs';

const BEFORE_PAGES = ['200x200:pattern=1', '200x200:pattern=2', '200x200:pattern=3'];
const AFTER_PAGES = ['200x200:pattern=1;rect=10,10,40,40,ff0000', '200x200:pattern=3', '200x200:pattern=6'];

// The page's DOM with every image address, the lazy loading and the
// generation time taken out.
function bareDom(page) {
  return page.evaluate(() => {
    const body = document.body.cloneNode(true);
    for (const img of body.querySelectorAll('img')) {
      img.setAttribute('src', '');
      img.setAttribute('data-lb-src', '');
      img.removeAttribute('loading');
    }
    return body.innerHTML.replace(/生成日時: [0-9-]+ [0-9:]+/, '');
  });
}

viewerTest('the folder layout is the single report with its images beside it', async ({ load }) => {
  const { dir, reports } = writeReports(BEFORE_PAGES, AFTER_PAGES, [
    { name: 'single.html', options: ['--dpi', '36'] },
    { name: 'in folder.html', options: ['--dpi', '36', '--report-layout', 'folder'] },
  ]);
  try {
    const single = await load('', { file: reports[0] });
    const singleDom = await bareDom(single.page);
    const v = await load('', { file: reports[1] });
    const page = v.page;
    assert.equal(await bareDom(page), singleDom);

    // Every address is a relative path into the folder beside the report, and
    // every one of them decodes.
    const sources = await page.evaluate(() =>
      [...document.querySelectorAll('figure.zoomable img')].flatMap((img) => [
        img.getAttribute('src'),
        img.getAttribute('data-lb-src'),
        img.getAttribute('loading'),
      ]),
    );
    assert.equal(sources.length, 3 * 10);  // two matched rows of four, a removed and an added page
    for (let i = 0; i < sources.length; i += 3) {
      assert.match(sources[i], /^in%20folder_files\/[a-z0-9-]+_[a-z]+_thumb\.jpg$/);
      assert.match(sources[i + 1], /^in%20folder_files\/[a-z0-9-]+_[a-z]+\.jpg$/);
      assert.equal(sources[i + 2], 'lazy');
    }
    const decoded = await page.evaluate(async (urls) => {
      const sizes = [];
      for (const url of urls) {
        const img = new Image();
        img.src = url;
        await img.decode();
        sizes.push(img.naturalWidth);
      }
      return sizes;
    }, sources.filter((_, i) => i % 3 !== 2));
    assert.deepEqual(decoded, Array.from({ length: 20 }, (_, i) => (i % 2 === 0 ? 300 : 100)));

    // The lightbox loads the full-size image when shown; flicker swaps it for After's.
    await v.clickThumb(0);
    const first = await v.image(0);
    let s = await v.state();
    assert.deepEqual([s.open, s.src, s.caption], [true, first.lb, 'P.1 — Before']);
    await page.waitForFunction(() => document.getElementById('lb-img').complete);
    assert.equal(await page.evaluate(() => document.getElementById('lb-img').naturalWidth), 100);
    await v.key('Control');
    await page.waitForFunction((src) => document.getElementById('lb-img').getAttribute('src') !== src, first.lb);
    s = await v.state();
    assert.deepEqual([s.src, s.caption], [(await v.image(1)).lb, 'P.1 — After']);
    await v.key('Control');
    await v.key('Escape');
    await v.key('Escape');

    // The tour finds the change as in the single file.
    await v.key('n');
    s = await v.state();
    assert.equal(s.open, true);
    assert.equal(s.src, first.lb);
    assert.ok(fs.existsSync(path.join(dir, 'in folder_files')));
    assert.ok(pathToFileURL(reports[1]).href.endsWith('in%20folder.html'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
