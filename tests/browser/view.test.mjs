// The view of the lightbox image: wheel zoom toward the pointer, panning by
// drag, quarter turns remembered per page, and what moving between images
// keeps of it.

import assert from 'node:assert/strict';
import { buildReport, labelsOf, transformOf, viewerTest } from './harness.mjs';

const ROWS = [{ diff: [2, 2] }, { ok: [3, 3] }, { diff: [4, 4] }];
const LABELS = labelsOf(ROWS); // 12 images; "P.3 — Before" is index 4, "P.4 — Before" index 8
const N = LABELS.length;

// The viewer's zoom step, repeated in the same floating point so that the
// expected transform strings match to the last digit.
function zoomStep(view, box, x, y, deltaY) {
  const ox = x - (box.left + box.width / 2);
  const oy = y - (box.top + box.height / 2);
  const factor = deltaY < 0 ? 1.2 : 1 / 1.2;
  const next = Math.min(12, Math.max(0.2, view.scale * factor));
  return {
    scale: next,
    tx: view.tx + ox * (1 - next / view.scale),
    ty: view.ty + oy * (1 - next / view.scale),
    rot: view.rot,
  };
}

async function centre(v) {
  const vp = await v.viewportBox();
  return [Math.round(vp.left + vp.width / 2), Math.round(vp.top + vp.height / 2)];
}

viewerTest('wheel steps zoom by 1.2 between the limits 0.2 and 12', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(0);
  const [x, y] = await centre(v);
  const scales = async (deltaY, steps) => {
    const seen = [];
    for (let i = 0; i < steps; i++) {
      await v.wheel(x, y, deltaY);
      seen.push(/scale\(([^)]*)\)/.exec((await v.state()).transform)[1]);
    }
    return seen;
  };

  const zoomIn = await scales(-100, 15);
  assert.equal(zoomIn[0], '1.2');
  assert.equal(zoomIn[1], '1.44');
  assert.equal(zoomIn[12], '10.699320537907196'); // thirteen steps: about 10.70
  assert.deepEqual(zoomIn.slice(13), ['12', '12']); // the fourteenth stops at the limit

  await v.key('Escape');
  const zoomOut = await scales(100, 10);
  assert.equal(zoomOut[0], '0.8333333333333334');
  assert.equal(zoomOut[7], '0.2325680393613779'); // eight steps: about 0.2326
  assert.deepEqual(zoomOut.slice(8), ['0.2', '0.2']);

  // Only the sign of the delta counts, and zero zooms out.
  await v.key('Escape');
  assert.deepEqual(await scales(-1, 1), ['1.2']);
  assert.deepEqual(await scales(-5000, 1), ['1.44']);
  assert.deepEqual(await scales(0, 1), ['1.2']);
});

viewerTest('zooming keeps the point under the pointer in place', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(4);
  const [cx, cy] = await centre(v);
  let view = { scale: 1, tx: 0, ty: 0, rot: 0 };
  const steps = [
    [cx + 150, cy - 90, -100],
    [cx + 150, cy - 90, -100],
    [cx - 201, cy + 77, -100],
    [cx - 33, cy + 120, 100],
    [cx + 260, cy - 150, 100],
  ];
  for (const [x, y, deltaY] of steps) {
    const box = await v.imgBox();
    const next = zoomStep(view, box, x, y, deltaY);
    await v.wheel(x, y, deltaY);
    assert.equal((await v.state()).transform, transformOf(next.tx, next.ty, next.scale, next.rot));
    // The picture point under the pointer has not moved on the screen.
    const after = await v.imgBox();
    const ratio = next.scale / view.scale;
    const wantX = x - (x - (box.left + box.width / 2)) * ratio;
    const wantY = y - (y - (box.top + box.height / 2)) * ratio;
    assert.ok(Math.abs(after.left + after.width / 2 - wantX) < 0.1, 'x stays under the pointer');
    assert.ok(Math.abs(after.top + after.height / 2 - wantY) < 0.1, 'y stays under the pointer');
    view = next;
  }
  // At a limit nothing moves.
  for (let i = 0; i < 20; i++) await v.wheel(cx + 100, cy + 100, -100);
  const atMax = (await v.state()).transform;
  assert.match(atMax, / scale\(12\) /);
  await v.wheel(cx - 200, cy - 100, -100);
  assert.equal((await v.state()).transform, atMax);
});

viewerTest('dragging pans one to one, only with the main button and only over the viewport', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(1);
  const [x, y] = await centre(v);
  const m = v.page.mouse;
  assert.equal((await v.state()).cursor, 'grab');

  await m.move(x, y);
  await m.down();
  assert.equal((await v.state()).cursor, 'grabbing');
  await m.move(x + 30, y - 20);
  assert.equal((await v.state()).transform, transformOf(30, -20, 1, 0));
  // Outside the viewport (over the navigation row) the image stays put...
  const nav = await v.page.locator('#lb-nav').boundingBox();
  await m.move(Math.round(nav.x + nav.width / 2), Math.round(nav.y + nav.height / 2));
  assert.equal((await v.state()).transform, transformOf(30, -20, 1, 0));
  // ...and follows again when the pointer comes back with the button held.
  await m.move(x - 7, y + 11);
  assert.equal((await v.state()).transform, transformOf(-7, 11, 1, 0));
  // The button is released outside the viewport: the drag ends all the same.
  await m.move(5, 5);
  await m.up();
  assert.equal((await v.state()).cursor, 'grab');
  await m.move(x + 50, y + 50);
  assert.equal((await v.state()).transform, transformOf(-7, 11, 1, 0));

  // A second drag continues from the current pan.
  await m.move(x, y);
  await m.down();
  await m.move(x + 10, y + 10);
  await m.up();
  assert.equal((await v.state()).transform, transformOf(3, 21, 1, 0));

  // Middle and right buttons do not pan.
  for (const button of ['middle', 'right']) {
    await m.move(x, y);
    await m.down({ button });
    await m.move(x + 40, y + 40);
    await m.up({ button });
    const s = await v.state();
    assert.deepEqual([s.transform, s.cursor], [transformOf(3, 21, 1, 0), 'grab'], button);
  }

  // Panning works the same on a zoomed image, and Escape undoes zoom and pan first.
  await v.wheel(x, y, -100);
  const zoomed = (await v.state()).transform;
  const [, zx, zy] = /translate\(([^p]*)px, ([^p]*)px\)/.exec(zoomed).map(Number);
  await m.move(x, y);
  await m.down();
  await m.move(x - 100, y + 5);
  await m.up();
  // tx = pointer − (start − tx), in the viewer's own order of operations.
  assert.equal((await v.state()).transform, transformOf(x - 100 - (x - zx), y + 5 - (y - zy), 1.2, 0));
  await v.key('Escape');
  const s = await v.state();
  assert.deepEqual([s.open, s.transform], [true, transformOf(0, 0, 1, 0)]);
});

viewerTest('R turns a quarter clockwise, shows the angle and resets only the pan', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(2);
  const [x, y] = await centre(v);
  await v.wheel(x, y, -100);
  await v.page.mouse.move(x, y);
  await v.page.mouse.down();
  await v.page.mouse.move(x + 25, y + 5);
  await v.page.mouse.up();
  const seen = [];
  for (const key of ['r', 'R', 'r', 'r']) {
    await v.key(key);
    const s = await v.state();
    seen.push([s.index, s.transform]);
  }
  assert.deepEqual(seen, [
    [`3 / ${N}  |  90°`, transformOf(0, 0, 1.2, 90)],
    [`3 / ${N}  |  180°`, transformOf(0, 0, 1.2, 180)],
    [`3 / ${N}  |  270°`, transformOf(0, 0, 1.2, 270)],
    [`3 / ${N}`, transformOf(0, 0, 1.2, 0)],
  ]);
});

viewerTest('rotations are remembered per page; the zoom follows only the buttons and arrows', async ({ load }) => {
  for (const arrowAcross of [false, true]) {
    const v = await load(buildReport(ROWS, { arrowAcross }));
    const expectShown = async (i, transform) => {
      const s = await v.state();
      const rot = /rotate\((\d+)deg\)/.exec(transform)[1];
      assert.deepEqual(
        [s.index, s.caption, s.src, s.transform],
        [`${i + 1} / ${N}${rot === '0' ? '' : `  |  ${rot}°`}`, LABELS[i], (await v.image(i)).lb, transform],
      );
    };

    // Page 4 turned upside down, then closed.
    await v.clickThumb(8);
    await v.key('r');
    await v.key('r');
    await v.page.click('#lb-close');

    // "P.3 — Before" at 90°, zoomed twice and panned.
    await v.clickThumb(4);
    await expectShown(4, transformOf(0, 0, 1, 0));
    await v.key('r');
    const [x, y] = await centre(v);
    await v.wheel(x, y, -100);
    await v.wheel(x, y, -100);
    await v.page.mouse.move(x, y);
    await v.page.mouse.down();
    await v.page.mouse.move(x + 12, y - 8);
    await v.page.mouse.up();
    const view = (await v.state()).transform;
    assert.match(view, / scale\(1\.44\) rotate\(90deg\)$/);

    // Within the page the whole view stays.
    await v.key('ArrowRight');
    await expectShown(5, view);
    await v.page.click('#lb-next');
    await v.page.click('#lb-next');
    await expectShown(7, view);
    // Onto page 4: its own rotation, the zoom kept, the pan reset.
    await v.page.click('#lb-next');
    await expectShown(8, transformOf(0, 0, 1.44, 180));
    // Back to page 3 with ◀: 90° again.
    await v.page.click('#lb-prev');
    await expectShown(7, transformOf(0, 0, 1.44, 90));
    // A page never turned shows at 0°.
    await v.page.click('#lb-prev');
    await v.page.click('#lb-prev');
    await v.page.click('#lb-prev');
    await v.page.click('#lb-prev');
    await expectShown(3, transformOf(0, 0, 1.44, 0));

    // Closing forgets zoom and pan but not the rotation; a thumbnail opens at zoom 1.
    await v.key('Escape');
    await v.key('Escape');
    assert.equal((await v.state()).open, false);
    await v.clickThumb(6);
    await expectShown(6, transformOf(0, 0, 1, 90));
  }
});

viewerTest('the wheel, a left press and Control do not reach the browser', async ({ load }) => {
  const v = await load(buildReport(ROWS));
  await v.clickThumb(0);
  const [x, y] = await centre(v);
  // Listeners added after the viewer's see whether it cancelled the event.
  await v.page.evaluate(() => {
    window.__cancelled = [];
    const note = (e) => window.__cancelled.push(`${e.type}:${e.type === 'keydown' ? e.key : e.button}:${e.defaultPrevented}`);
    document.getElementById('lb-viewport').addEventListener('wheel', note, { passive: false });
    document.getElementById('lb-viewport').addEventListener('mousedown', note);
    document.addEventListener('keydown', note);
  });
  await v.wheel(x, y, -100);
  await v.page.mouse.down({ button: 'middle' });
  await v.page.mouse.up({ button: 'middle' });
  await v.page.mouse.down();
  await v.page.mouse.up();
  await v.key('Control');
  await v.key('r');
  assert.deepEqual(await v.page.evaluate(() => window.__cancelled), [
    'wheel:0:true',
    'mousedown:1:false',
    'mousedown:0:true',
    'keydown:Control:true',
    'keydown:r:false',
  ]);
});
