'use strict';
// The bar on a screen scaled by 2: it takes the pictures with twice the
// pixels (image-set() in the style sheet, srcset in the page), keeps its
// logical layout, and at scale 1 keeps the plain ones. The screenshot at
// scale 2 is written (to --out DIR) to be looked at.
const path = require('path');
const { run, newPage, waitFor, assert, eq, argValue, tempDir } = require('./support/env');

const OUT = argValue('--out') || tempDir('velmora-hidpi-');
const cases = [];
const test = (name, fn) => cases.push([name, fn]);

const BAR_PICTURES = ['MainWindow', 'bg', 'MainIcon', 'Pausebutton', 'Ahead', 'Next', 'ViewType', 'Exitbutton', 'Minbutton'];

async function barPage(env, scale) {
  const page = await newPage(env, { emulate: false }, { width: 400, height: 25 }, { deviceScaleFactor: scale });
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.goto(env.bundle + 'mainindex.html');
  await page.evaluate(() => { ClearScrollArea('短的一条：清晰的文字 ABC 123'); });
  // hover and press states of the sprites come from the same pictures
  await waitFor(() => page.evaluate((names) => {
    const got = performance.getEntriesByType('resource').map((e) => decodeURIComponent(e.name.replace(/^.*\//, '')));
    return names.every((n) => got.some((g) => g.startsWith(n + '.') || g.startsWith(n + '@2x.')));
  }, BAR_PICTURES), 'the bar\'s pictures');
  return page;
}

const loaded = (page) => page.evaluate(() => performance.getEntriesByType('resource')
  .map((e) => decodeURIComponent(e.name.replace(/^.*\//, ''))).filter((n) => /\.(png|gif)$/.test(n)).sort());

test('at scale 2 the bar takes the pictures with twice the pixels and keeps its logical layout', async (env) => {
  const page = await barPage(env, 2);
  const names = await loaded(page);
  for (const n of BAR_PICTURES)
    assert(names.includes(n + '@2x.png'), `${n}@2x.png taken: ${names.join(' ')}`);
  const layout = await page.evaluate(() => ({
    dpr: devicePixelRatio,
    icons: [...document.querySelectorAll('td img')].map((i) => [i.currentSrc.replace(/^.*\//, ''), i.width, i.height]),
    area: (({ left, top, height }) => [left, top, height])(document.getElementById('ScrollArea').getBoundingClientRect()),
    sizes: ['td.mainleft', '#PostBtn', '#ExitBtn'].map((s) => getComputedStyle(document.querySelector(s)).backgroundSize),
  }));
  eq(layout, {
    dpr: 2, icons: [['MainIcon@2x.png', 16, 16], ['ViewType@2x.png', 8, 8]], area: [115, 1, 22],
    sizes: ['400px 25px', '69px 25px', '57px 25px'],
  }, 'layout in logical pixels');
  await page.screenshot({ path: path.join(OUT, 'bar-scale2.png') });
  await page.hover('#NextBtn');
  await page.screenshot({ path: path.join(OUT, 'bar-scale2-hover.png') });
  eq(page.errors, [], 'no script error');
  await page.closeAll();
});

test('at scale 1 the bar keeps the plain pictures', async (env) => {
  const page = await barPage(env, 1);
  const names = await loaded(page);
  eq(names.filter((n) => n.includes('@2x')), [], 'no @2x picture');
  await page.closeAll();
});

test('at scale 2 the login window takes its pictures with twice the pixels', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 245, height: 298 }, { deviceScaleFactor: 2 });
  await page.goto(env.bundle + 'login.html');
  await waitFor(async () => (await loaded(page)).includes('LoginBtn@2x.png'), 'the login button\'s picture');
  const names = await loaded(page);
  assert(names.includes('loginBG@2x.png') && !names.includes('loginBG.png'), 'background: ' + names.join(' '));
  await page.screenshot({ path: path.join(OUT, 'login-scale2.png') });
  await page.closeAll();
});

run('hidpi', cases);
