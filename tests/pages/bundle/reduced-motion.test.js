'use strict';
// Reduced motion: when the desktop asks for it (prefers-reduced-motion) or
// the settings menu's "减少动画" is on, the line never rolls or moves
// sideways; each post shows whole for 3 s and the next replaces it at once.
// A post cut at the line's end shows its full text, as text, in its tooltip.
const { run, waitFor, assert, eq } = require('./support/env');
const { post, signedInLine } = require('./support/line');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);
const LONG = '<img src=x onerror="window.__owned=1">' + '长'.repeat(120) + '<b>尾</b>';
const POSTS = [post(3, '短的一条'), post(2, LONG), post(1, '第三条')];

const linePage = (env, posts, options) => signedInLine(env, posts, { options });

// What the line shows now: the first item's index, and whether anything is
// moved off its place (the list rolled, an item shifted sideways).
const lineState = (page) => page.evaluate(() => {
  const first = document.querySelector('#ScrollList .scrollitem');
  const moved = [document.getElementById('ScrollList'), ...document.querySelectorAll('#ScrollList .scrollitem')]
    .some((e) => e.style.transform !== '' || (e.style.marginLeft && e.style.marginLeft !== '0px'));
  const r = first.getBoundingClientRect(), a = document.getElementById('ScrollArea').getBoundingClientRect();
  return { index: first.getAttribute('vxoindex'), moved, left: Math.round(r.left - a.left), top: Math.round(r.top - a.top) };
});

// Samples the line every 50 ms for `ms`; gives the times (from the start) at
// which the post on show changed, and fails at any frame with movement.
async function watchLine(page, ms) {
  const changes = [];
  let last = await lineState(page);
  for (let t = 50; t <= ms; t += 50) {
    await page.clock.runFor(50);
    const now = await lineState(page);
    assert(!now.moved && now.left === 0 && now.top === 0, `the line moved at ${t} ms: ` + JSON.stringify(now));
    if (now.index !== last.index) changes.push([t, now.index]);
    last = now;
  }
  return changes;
}

test('the desktop asks for reduced motion: posts change every 3 s in place, never rolling or sliding', async (env) => {
  const page = await linePage(env, POSTS, { reducedMotion: 'reduce' });
  // the cycle starts 100 ms after the list is built, then holds 3 s per post
  const changes = await watchLine(page, 100 + 3000 * 4 + 20);
  eq(changes, [[3100, '1'], [6100, '2'], [9100, '0'], [12100, '1']], 'one post after the other, 3 s each');
  eq(await page.evaluate(() => window.__owned), undefined, 'the service text stays text');
  await page.closeAll();
});

test('a long post is cut with an ellipsis and keeps its full text (as text) in its tooltip; short ones have none', async (env) => {
  const page = await linePage(env, POSTS, { reducedMotion: 'reduce' });
  await page.clock.runFor(100 + 3000);
  const item = await page.evaluate(() => {
    const e = document.querySelector('#ScrollList .scrollitem');
    const s = getComputedStyle(e);
    return { index: e.getAttribute('vxoindex'), title: e.getAttribute('title'), text: e.textContent,
      overflow: s.textOverflow, cut: e.scrollWidth > e.clientWidth, fits: e.getBoundingClientRect().width <= document.getElementById('ScrollArea').clientWidth,
      images: e.querySelectorAll('img').length };
  });
  eq(item.index, '1', 'the long post on show');
  assert(item.cut && item.fits && item.overflow === 'ellipsis', 'cut with an ellipsis inside the line: ' + JSON.stringify(item));
  eq(item.title, item.text, 'the tooltip is the full text');
  assert(item.title.startsWith('U2：<img src=x onerror=') && item.title.endsWith('<b>尾</b>'), 'the tooltip holds the text as written: ' + item.title);
  eq(item.images, 0, 'no markup from the service');
  const others = await page.evaluate(() => [...document.querySelectorAll('#ScrollList .scrollitem')].filter((e) => e.getAttribute('vxoindex') !== '1').map((e) => e.getAttribute('title')));
  eq(others, [null, null], 'posts that fit keep the line\'s tooltip');
  // the mouse over the post holds it; leaving lets the line go on
  await page.hover('#ScrollList .scrollitem');
  await page.clock.runFor(6000);
  eq((await lineState(page)).index, '1', 'held while the mouse is over it');
  await page.mouse.move(400, 250);
  await page.clock.runFor(200);
  eq((await lineState(page)).index, '2', 'the next post once the mouse left');
  await page.closeAll();
});

test('the settings menu\'s "减少动画" stills the line at once, stays across a reload and switches back', async (env) => {
  const page = await linePage(env, POSTS);
  const chooseInMenu = async () => {
    await page.click('#SetupBtn');
    const menu = page.frameLocator('iframe.vxooverlaypopup');
    await menu.locator('text=减少动画').click();
  };
  // moving: the long post slides sideways after its roll-up and wait
  await page.clock.runFor(100 + 3000 + 500 + 2000 + 200);
  const before = await lineState(page);
  assert(before.index === '1' && before.moved, 'the long post moves sideways: ' + JSON.stringify(before));
  await chooseInMenu();
  eq(await page.evaluate(() => document.getElementById('ReduceMotionItem').className), 'menuitem checked', 'the entry is checked');
  const still = await lineState(page);
  assert(!still.moved && still.left === 0 && still.index === '1', 'the post is back at its start: ' + JSON.stringify(still));
  eq(await watchLine(page, 3000), [[3000, '2']], 'held 3 s, then the next post in place');

  await page.reload();
  await page.clock.runFor(100);
  await page.evaluate(() => App_SetUserInfo(JSON.stringify({ id: '101', name: 'demo', location: '上海' }), 'demo', 'pw', '0', '0', '0'));
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#ScrollList .scrollitem').length === 3), 'the list again');
  // (the clock ran on while the page loaded: the first change comes within 3.1 s)
  const again = await watchLine(page, 100 + 3000 + 20);
  eq(again.map((c) => c[1]), ['1'], 'still after a reload (the page\'s cookie)');

  await chooseInMenu();
  eq(await page.evaluate(() => document.getElementById('ReduceMotionItem').className), 'menuitem', 'the entry is not checked');
  await page.clock.runFor(3000 + 200);
  assert((await lineState(page)).moved, 'the line rolls again');
  await page.closeAll();
});

run('reduced motion', cases);
