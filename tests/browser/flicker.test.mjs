// Flicker between a Before image and its After partner, driven by the page's
// clock under test control, and Escape's order of undoing things.

import assert from 'node:assert/strict';
import { buildReport, labelsOf, transformOf, viewerTest } from './harness.mjs';

const ROWS = [{ diff: [1, 1] }, { ok: [2, 3] }, { added: 4 }, { removed: 3 }];
const LABELS = labelsOf(ROWS);
// 0..3: P.1 — Before/After/変化箇所を抽出/変化箇所ハイライト
// 4..7: Before P.2 → After P.3 — …, 8: After P.4 — 追加ページ, 9: Before P.3 — 削除ページ
const ORANGE = 'rgb(243, 156, 18)';

async function openAt(load, i, options = {}) {
  const v = await load(buildReport(ROWS, { flickerMs: 600, ...options }), { clock: true });
  await v.clickThumb(i);
  return v;
}

function shows(v, i) {
  return v.image(i).then((img) => img.lb);
}

viewerTest('Control flickers to the partner after 600 ms, then every 600 ms, in the same view', async ({ load }) => {
  for (const [a, b] of [
    [0, 1],
    [1, 0],
    [4, 5],
    [5, 4],
  ]) {
    const v = await openAt(load, a);
    // A turned, zoomed, panned view that flicker must keep.
    await v.key('r');
    const vp = await v.viewportBox();
    await v.wheel(Math.round(vp.left + 100), Math.round(vp.top + 80), -100);
    const before = await v.state();
    const writes = await v.transformWrites();

    await v.key('Control');
    let s = await v.state();
    assert.deepEqual([s.badge, s.badgeShown, s.hintColour, s.src], ['inline', true, ORANGE, await shows(v, a)]);
    assert.equal(await v.page.evaluate(() => getComputedStyle(document.getElementById('lb-hint')).color), ORANGE);

    const timeline = [];
    for (const ms of [599, 1, 599, 1, 599, 1, 600]) {
      await v.page.clock.runFor(ms);
      s = await v.state();
      timeline.push([s.src === (await shows(v, a)) ? 'A' : s.src === (await shows(v, b)) ? 'B' : '?', s.caption]);
    }
    assert.deepEqual(timeline, [
      ['A', LABELS[a]],
      ['B', LABELS[b]],
      ['B', LABELS[b]],
      ['A', LABELS[a]],
      ['A', LABELS[a]],
      ['B', LABELS[b]],
      ['A', LABELS[a]],
    ]);
    // Neither the view nor the index moves while flickering.
    s = await v.state();
    assert.deepEqual([s.transform, s.index], [before.transform, before.index]);
    assert.equal(await v.transformWrites(), writes);

    // Control again stops on the image that was opened.
    await v.page.clock.runFor(600);
    await v.key('Control');
    s = await v.state();
    assert.deepEqual(
      [s.src, s.caption, s.badge, s.badgeShown, s.hintColour, s.transform],
      [await shows(v, a), LABELS[a], 'none', false, '', before.transform],
    );
    await v.page.clock.runFor(3000);
    assert.equal((await v.state()).src, await shows(v, a));
  }
});

viewerTest('a held Control key toggles flicker once, not with every repeat', async ({ load }) => {
  const v = await openAt(load, 0);
  for (let i = 0; i < 4; i++) await v.page.keyboard.down('Control'); // later ones arrive as repeats
  await v.page.keyboard.up('Control');
  assert.equal((await v.state()).badgeShown, true);
  await v.page.clock.runFor(600);
  assert.equal((await v.state()).src, await shows(v, 1));
  await v.key('Control');
  assert.equal((await v.state()).badgeShown, false);
});

viewerTest('images without a Before/After partner do not flicker', async ({ load }) => {
  for (const i of [2, 3, 6, 7, 8, 9]) {
    const v = await openAt(load, i);
    await v.key('Control');
    await v.page.clock.runFor(2500);
    const s = await v.state();
    assert.deepEqual(
      [s.src, s.caption, s.badgeShown, s.hintColour],
      [await shows(v, i), LABELS[i], false, ''],
      LABELS[i],
    );
  }
});

viewerTest('the partner is the last image of the same page with the opposite ending', async ({ load }) => {
  const cases = [
    // P.10's After must not pass for P.1's.
    { html: buildReport([{ diff: [1, 1] }, { diff: [10, 10] }], { flickerMs: 600 }), from: 0, partner: 1 },
    { html: buildReport([{ diff: [10, 10] }, { diff: [1, 1] }], { flickerMs: 600 }), from: 4, partner: 5 },
    {
      html: buildReport([{ diff: [1, 1] }], { flickerMs: 600 }).replace(
        'data-label="P.1 — 変化箇所ハイライト"',
        'data-label="P.1 — After"',
      ),
      from: 0,
      partner: 3,
    },
  ];
  for (const c of cases) {
    const v = await load(c.html, { clock: true });
    await v.clickThumb(c.from);
    await v.key('Control');
    await v.page.clock.runFor(600);
    assert.equal((await v.state()).src, await shows(v, c.partner));
  }
});

viewerTest('while flickering R and the wheel work, the arrows do not, and moving on stops it', async ({ load }) => {
  const v = await openAt(load, 0, { arrowAcross: true });
  await v.key('Control');
  await v.key('r');
  const vp = await v.viewportBox();
  const x = Math.round(vp.left + vp.width / 2);
  const y = Math.round(vp.top + vp.height / 2);
  await v.wheel(x, y, -100);
  let s = await v.state();
  assert.match(s.transform, / scale\(1\.2\) rotate\(90deg\)$/);
  assert.equal(s.index, '1 / 10  |  90°');
  for (const key of ['ArrowRight', 'ArrowLeft']) {
    await v.key(key);
    s = await v.state();
    assert.deepEqual([s.index, s.badgeShown], ['1 / 10  |  90°', true], key);
  }
  await v.page.clock.runFor(600);
  assert.equal((await v.state()).src, await shows(v, 1));

  await v.page.click('#lb-next');
  s = await v.state();
  assert.deepEqual([s.index, s.src, s.badgeShown, s.hintColour], ['2 / 10  |  90°', await shows(v, 1), false, '']);
  await v.page.clock.runFor(1800);
  assert.equal((await v.state()).src, await shows(v, 1));

  // Closing stops it too.
  await v.key('Control');
  await v.page.click('#lb-close');
  await v.page.clock.runFor(1800);
  s = await v.state();
  assert.deepEqual([s.open, s.src, s.badgeShown, s.hintColour], [false, await shows(v, 1), false, '']);
});

viewerTest('Escape stops flicker, then resets zoom and pan, then closes', async ({ load }) => {
  const v = await openAt(load, 1);
  const vp = await v.viewportBox();
  await v.wheel(Math.round(vp.left + 50), Math.round(vp.top + 60), -100);
  await v.key('r');
  await v.wheel(Math.round(vp.left + 50), Math.round(vp.top + 60), -100);
  const zoomed = (await v.state()).transform;
  await v.key('Control');
  await v.page.clock.runFor(600);

  const steps = [];
  for (let i = 0; i < 3; i++) {
    await v.key('Escape');
    const s = await v.state();
    steps.push([s.open, s.badgeShown, s.src === (await shows(v, 1)), s.transform]);
  }
  assert.deepEqual(steps, [
    [true, false, true, zoomed],
    [true, false, true, transformOf(0, 0, 1, 90)],
    [false, false, true, transformOf(0, 0, 1, 90)],
  ]);

  // Pan alone (zoom 1) also takes an Escape of its own.
  await v.clickThumb(1);
  const [x, y] = [Math.round(vp.left + vp.width / 2), Math.round(vp.top + vp.height / 2)];
  await v.page.mouse.move(x, y);
  await v.page.mouse.down();
  await v.page.mouse.move(x + 20, y);
  await v.page.mouse.up();
  await v.key('Escape');
  assert.deepEqual([(await v.state()).open, (await v.state()).transform], [true, transformOf(0, 0, 1, 90)]);
  await v.key('Escape');
  assert.equal((await v.state()).open, false);
});
