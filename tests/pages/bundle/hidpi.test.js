'use strict';
// The bar and the secondary windows on a screen scaled by 2: they take the
// pictures with twice the pixels (image-set() in the style sheet, srcset in
// the pages), keep their logical layout, and at scale 1 keep the plain ones.
// The screenshots are written (to --out DIR) to be looked at.
const fs = require('fs');
const path = require('path');
const { run, newPage, waitFor, assert, eq, argValue, tempDir } = require('./support/env');
const { everyPage } = require('./support/pages');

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

// The secondary windows: what each page is brought to, and the pictures it
// then shows, every one of which must come with twice the pixels at scale 2.
const FACES = Array.from({ length: 36 }, (_, i) => `${i + 1}@2x.gif`);
const POST = { id: '1', created_at: '2026-03-26 01:58:30', source: '蓝桥阅栏', favorited: 'false',
  text: '今天大盘高开低走，[b]银行板块[/b]领涨', user: { id: '9', name: 'lina', screen_name: '李娜', description: '一句话的简介', profile_image_url: '' } };
const SECONDARY = everyPage({
  'mainindex.html': null,  // the bar: the tests above
  'login.html': ['login', 'login.html', { width: 245, height: 298 }, async (page) => {
    // the checking box, then the fields again for the screenshot
    await page.evaluate(() => ShowProgress(true));
    await waitFor(() => page.evaluate(() => document.querySelector('#Loginprogressing img').complete), 'the progress picture');
    await page.evaluate(() => ShowProgress(false));
  }, ['loginBG@2x.png', 'LoginBtn@2x.png', 'username@2x.png', 'password@2x.png', 'MiniBtns@2x.png', 'progress@2x.gif']],
  'proxy.html': ['proxy', 'proxy.html', { width: 245, height: 298 }, async () => {}, ['loginBG@2x.png']],
  'WBDialgos.html': ['dialog', 'WBDialgos.html?t=#&pageindex=1', { width: 403, height: 200 }, async (page) => {
    await page.evaluate((r) => { SetInfoJSON(JSON2Str(r)); SetDlgContext('1'); ShowBlock('sendprivatemsgbtn', true); }, POST);
    // the waiting overlay, then the faces over the input
    await page.evaluate(() => ShowWaiting());
    await waitFor(() => page.evaluate(() => document.querySelector('#WaitingDiv img').complete), 'the waiting picture');
    await page.evaluate(() => { DeleteWaiting(); ShowFaces(); });
  }, ['UserPhotoFrame@2x.png', 'head@2x.png', 'TextFrame@2x.png', 'twbtns@2x.png', 'UserOper@2x.png', 'SendBtn@2x.png',
    'bg@2x.png', 'MiniBtns@2x.png', 'busy@2x.gif'].concat(FACES)],
  'friends.html': ['friends', 'friends.html', { width: 250, height: 400 }, async (page) => {
    await page.evaluate(() => App_SetCommand('m_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo"; m_Mylocation = "上海"; GetMsgs(true);'));
    await waitFor(() => page.evaluate(() => !m_bIsGetingdata && !document.getElementById('WaitingDiv')
      && document.querySelectorAll('#FollowersListUL > li').length > 0), 'the friends lists');
    await page.click('#FriendsListULTitle');
    await page.hover('#FriendsListUL > li');
  }, ['ListGroupBG@2x.png', 'ListGroupEC@2x.png', 'UserPhotoFrame@2x.png', 'TextFrame@2x.png', 'UserOper@2x.png', 'busy@2x.gif']],
  'stocks.html': ['stocks', 'stocks.html', { width: 740, height: 490 }, async () => {}, ['ComboxBtn@2x.png', 'loading@2x.gif']],
}, 'the secondary windows at scale 2').map(([, c]) => c);

// the bundle's pictures the page asked for (the portal's photos and charts
// aside), from the requests: the resource timing list misses some of them
function watchPictures(page, bundle) {
  const names = new Set();
  page.on('request', (r) => {
    if (r.url().startsWith(bundle) && /\.(png|gif)$/.test(r.url())) names.add(decodeURIComponent(r.url().replace(/^.*\//, '')));
  });
  page.pictures = () => [...names].sort();
}

// where every picture of the page sits and which part of it shows, in CSS pixels
const pictureLayout = (page) => page.evaluate(() => [...document.querySelectorAll('*')]
  .filter((el) => el.tagName === 'IMG' || getComputedStyle(el).backgroundImage !== 'none')
  .map((el) => {
    const r = el.getBoundingClientRect(), cs = getComputedStyle(el);
    return [el.id || el.className || el.tagName, ...[r.x, r.y, r.width, r.height].map(Math.round), cs.backgroundPosition, cs.backgroundSize];
  }));

// image-set()s whose background-size is not their plain picture's own size
// (a sprite's offsets count in its plain pixels)
const wrongSizes = (page) => page.evaluate(async () => {
  const wrong = [];
  for (const el of document.querySelectorAll('*')) {
    const cs = getComputedStyle(el);
    const m = /^image-set\(url\("([^"]+)"\)/.exec(cs.backgroundImage);
    if (!m) continue;
    const i = new Image();
    i.src = m[1];
    await i.decode();
    if (cs.backgroundSize !== `${i.naturalWidth}px ${i.naturalHeight}px`) wrong.push(`${el.className}: ${cs.backgroundSize} for ${m[1].replace(/^.*\//, '')}`);
  }
  return [...new Set(wrong)];
});

async function secondaryPage(env, [name, file, viewport, bring, want], scale) {
  const page = await newPage(env, { emulate: false }, viewport, { deviceScaleFactor: scale });
  watchPictures(page, env.bundle);
  await page.goto(env.bundle + file);
  await bring(page);
  // a hover fetches its pictures after the page was idle: wait for as many as it shows
  await waitFor(() => page.pictures().filter((n) => n !== 'blank.gif').length >= want.length,
    name + ': its pictures fetched');
  await waitFor(() => page.evaluate(() => [...document.images].every((i) => i.complete)), name + ': its pictures');
  await page.screenshot({ path: path.join(OUT, `${name}-scale${scale}.png`) });
  return page;
}

test('at scale 2 the secondary windows show every picture with twice the pixels, nothing moved or resized', async (env) => {
  for (const c of SECONDARY) {
    const [name, , , , want] = c;
    const plain = await secondaryPage(env, c, 1);
    const plainNames = plain.pictures();
    eq(plainNames.filter((n) => n.includes('@2x')), [], name + ' at scale 1: no @2x picture');
    const plainLayout = await pictureLayout(plain);
    await plain.closeAll();

    const page = await secondaryPage(env, c, 2);
    const names = page.pictures();
    eq(want.filter((n) => !names.includes(n)), [], `${name}: @2x pictures not taken (took ${names.join(' ')})`);
    eq(names.filter((n) => !n.includes('@2x') && n !== 'blank.gif'), [], name + ': plain pictures taken at scale 2');
    eq(await pictureLayout(page), plainLayout, name + ': the pictures\' places and parts as at scale 1');
    eq(await wrongSizes(page), [], name + ': background sizes');
    eq(page.errors, [], name + ': no script error');
    await page.closeAll();
  }
});

test('a user\'s own photo is not hidden by the default head\'s picture for scale 2', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 403, height: 200 }, { deviceScaleFactor: 2 });
  await page.route('**/photos/lina.png', (r) => r.fulfill({ status: 200, contentType: 'image/png',
    body: fs.readFileSync(path.join(__dirname, '..', '..', '..', 'pages', 'style', 'default', 'ComboxBtn.png')) }));
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=1');
  const photo = env.bundle + 'photos/lina.png';
  await page.evaluate(([r, u]) => { r.user.profile_image_url = u; SetInfoJSON(JSON2Str(r)); SetDlgContext('1'); }, [POST, photo]);
  await waitFor(() => page.evaluate(() => document.getElementById('userphoto').complete), 'the photo');
  eq(await page.evaluate(() => document.getElementById('userphoto').currentSrc), photo, 'the user\'s photo shown');
  await page.closeAll();
});

run('hidpi', cases);
