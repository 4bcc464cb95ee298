// Measures how long a report takes from the start of loading until its
// lightbox opens on a click: the moment a reader can start working.
//   node open-time.mjs REPORT.html [REPORT.html ...]
// Prints one line per report: seconds to the first open lightbox.

import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from './report-doc.mjs';

const browser = await launchBrowser();
try {
  for (const report of process.argv.slice(2)) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const start = performance.now();
    await page.goto(pathToFileURL(report).href, { waitUntil: 'commit' });
    // Click the first image until the viewer answers: before its script has
    // run, a click does nothing.
    for (;;) {
      const open = await page.evaluate(() => {
        const img = document.querySelector('figure.zoomable img');
        if (img) img.click();
        const box = document.getElementById('lightbox');
        return Boolean(box && box.classList.contains('open'));
      });
      if (open) break;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    console.log(`${((performance.now() - start) / 1000).toFixed(2)} s  ${report}`);
    await context.close();
  }
} finally {
  await browser.close();
}
