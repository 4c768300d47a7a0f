'use strict';
// The scrolling line asks for a frame only when its text has moved by a
// whole pixel: a roll-up of 22 px in 3-px steps needs a handful of frames,
// a sideways move held by the mouse needs none, and the line still moves at
// its speeds (the timings themselves are main.test.js's).
const { run, assert, eq } = require('./support/env');
const { post, signedInLine } = require('./support/line');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// The main page signed in with `posts`, the clock paused, every frame the
// page asks for counted in window.__frames.
const linePage = (env, posts) => signedInLine(env, posts, {
  beforeSignIn: (page) => page.evaluate(() => {
    window.__frames = 0;
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = function (fn) { window.__frames++; return raf.call(window, fn); };
  }),
});

const frames = (page) => page.evaluate(() => { const n = window.__frames; window.__frames = 0; return n; });
const roll = (page) => page.evaluate(() => { const m = /(\d+)px/.exec(document.getElementById('ScrollList').style.transform); return m ? Number(m[1]) : 0; });
const side = (page) => page.evaluate(() => Number((/(\d+)px/.exec(document.querySelector('#ScrollList .scrollitem').style.transform) || [0, 0])[1]));

test('a roll-up draws about one frame per 3-px step; the hold draws none', async (env) => {
  const page = await linePage(env, [post(2, '一'), post(1, '二')]);
  await frames(page);
  await page.clock.runFor(100 + 2990);
  eq(await frames(page), 0, 'no frames while the item is held');
  await page.clock.runFor(10 + 500);    // the whole roll-up and a little after
  const n = await frames(page);
  assert(n >= 7 && n <= 12, 'frames for one roll-up of 8 steps: ' + n);
  eq(await roll(page), 0, 'the roll-up finished');
  await page.closeAll();
});

test('a sideways move held by the mouse draws no frames and goes on where it stopped', async (env) => {
  const page = await linePage(env, [post(2, '短'), post(1, '长'.repeat(120))]);
  // the long item comes second: hold, roll-up, 2 s wait, then sideways
  await page.clock.runFor(100 + 3000 + 500 + 2000 + 100);
  const before = await side(page);
  assert(before > 5, 'moving sideways: ' + before);
  await page.mouse.move(120, 12);
  eq(await page.evaluate(() => bPauseScroll), true, 'hover sets the pause');
  await page.clock.runFor(50);
  const held = await side(page);
  await frames(page);
  await page.clock.runFor(1000);
  eq(await frames(page), 0, 'no frames while held');
  eq(await side(page), held, 'no movement while held');
  await page.mouse.move(300, 200);
  await page.clock.runFor(100);
  const after = await side(page);
  assert(after - held >= 15 && after - held <= 30, 'about 20 px in 100 ms after the mouse left: ' + (after - held));
  await page.closeAll();
});

run('scroller frames', cases);
