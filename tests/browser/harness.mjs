// The browser-test session: one Chromium per test file, a fresh browser
// context per test, and a test fails on any console error or uncaught page
// exception.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { launchBrowser } from './report-doc.mjs';

export * from './report-doc.mjs';

// Records every transform string the viewer writes to the lightbox image,
// exactly as written: reading it back from the element would give the
// browser's shortened serialisation (0.833333 for 0.8333333333333334).
// Chromium serves style properties through an interceptor, so the lightbox
// image's `style` object is wrapped instead.
function recordTransforms() {
  const log = [];
  Object.defineProperty(window, '__lbTransforms', { value: log });
  const desc = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'style');
  const wrapped = new WeakMap();
  Object.defineProperty(HTMLElement.prototype, 'style', {
    configurable: true,
    enumerable: desc.enumerable,
    set: desc.set,
    get() {
      const real = desc.get.call(this);
      if (this.id !== 'lb-img') return real;
      if (!wrapped.has(this)) {
        wrapped.set(
          this,
          new Proxy(real, {
            get(target, key) {
              const value = target[key];
              return typeof value === 'function' ? value.bind(target) : value;
            },
            set(target, key, value) {
              if (key === 'transform') log.push(String(value));
              target[key] = value;
              return true;
            },
          }),
        );
      }
      return wrapped.get(this);
    },
  });
}

let browserPromise = null;
function sharedBrowser() {
  if (!browserPromise) browserPromise = launchBrowser();
  return browserPromise;
}
after(async () => {
  if (browserPromise) await (await browserPromise).close();
});

const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'duvo2-browser-'));
process.on('exit', () => fs.rmSync(tmpDir, { recursive: true, force: true }));
let fileCount = 0;

export class Viewer {
  constructor(page, errors) {
    this.page = page;
    this.errors = errors;
  }

  // Everything a user sees of the lightbox, plus the last transform string.
  state() {
    return this.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const log = window.__lbTransforms;
      return {
        open: $('lightbox').classList.contains('open'),
        display: getComputedStyle($('lightbox')).display,
        src: $('lb-img').getAttribute('src'),
        caption: $('lb-caption').textContent,
        index: $('lb-index').textContent,
        transform: log.length ? log[log.length - 1] : '',
        cursor: $('lb-viewport').style.cursor,
        badge: $('lb-flicker-badge').style.display,
        badgeShown: getComputedStyle($('lb-flicker-badge')).display !== 'none',
        hintColour: $('lb-hint').style.color,
        bodyOverflow: document.body.style.overflow,
      };
    });
  }

  // Full-size source and label of image i (document order).
  image(i) {
    return this.page.evaluate((n) => {
      const img = document.querySelectorAll('figure.zoomable img')[n];
      return { lb: img.getAttribute('data-lb-src'), src: img.getAttribute('src'), label: img.getAttribute('data-label') };
    }, i);
  }

  async clickThumb(i) {
    const img = this.page.locator('figure.zoomable img').nth(i);
    // Folded rows hide their images; unfold first, as a user would.
    await img.evaluate((el) => {
      const details = el.closest('details');
      if (details) details.open = true;
    });
    await img.click();
  }

  key(name) {
    return this.page.keyboard.press(name);
  }

  transformWrites() {
    return this.page.evaluate(() => window.__lbTransforms.length);
  }

  // Bounding box of the lightbox image after its transform.
  imgBox() {
    return this.page.evaluate(() => {
      const r = document.getElementById('lb-img').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
  }

  viewportBox() {
    return this.page.evaluate(() => {
      const r = document.getElementById('lb-viewport').getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    });
  }

  // One wheel notch at (x, y); waits until the viewer has handled it.
  async wheel(x, y, deltaY) {
    const before = await this.transformWrites();
    await this.page.mouse.move(x, y);
    await this.page.mouse.wheel(0, deltaY);
    await this.page.waitForFunction((n) => window.__lbTransforms.length > n, before);
  }
}

// node:test `test` with a fresh browser context per test. The callback
// receives `load(html, options)`, which opens the document and returns a
// Viewer; later loads in the same test reuse the page (much faster than a new
// one). With `clock: true` the page's timers only run when the test advances
// them (page.clock.runFor). Any console error or page exception fails the test.
export function viewerTest(name, fn) {
  test(name, async () => {
    const browser = await sharedBrowser();
    let session = null;
    const errors = [];
    // With `file`, that report is opened where it lies (its image folder beside
    // it) and `html` is not used.
    const load = async (html, { width = 1280, height = 800, clock = false, file = null } = {}) => {
      if (session && session.clock !== clock) throw new Error('one test uses either the real or the test clock');
      const start = new Date('2025-03-07T09:05:00').getTime();
      if (!session) {
        const context = await browser.newContext({ viewport: { width, height } });
        const page = await context.newPage();
        page.on('console', (msg) => {
          if (msg.type() === 'error') errors.push(`console: ${msg.text()}`);
        });
        page.on('pageerror', (err) => errors.push(`page error: ${err.message}`));
        await page.addInitScript(recordTransforms);
        if (clock) await page.clock.install({ time: start });
        session = { context, page, clock, paused: false };
      } else {
        await session.page.setViewportSize({ width, height });
      }
      let target = file;
      if (!target) {
        target = path.join(tmpDir, `report-${++fileCount}.html`);
        fs.writeFileSync(target, html);
      }
      await session.page.goto(pathToFileURL(target).href);
      if (clock && !session.paused) {
        // From here on the page's time moves only when a test says so; it
        // stays paused across later loads.
        await session.page.clock.pauseAt(start + 60000);
        session.paused = true;
      }
      return new Viewer(session.page, errors);
    };
    try {
      await fn({ load });
      assert.deepEqual(errors, [], 'console errors or page exceptions');
    } finally {
      if (session) await session.context.close();
    }
  });
}

// The transform string the viewer writes, for expected values.
export function transformOf(tx, ty, scale, rot) {
  return `translate(${tx}px, ${ty}px) scale(${scale}) rotate(${rot}deg)`;
}
