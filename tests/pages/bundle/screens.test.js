'use strict';
// Every page at its window size, with its pictures in place: no request of
// the bundle fails, every picture has loaded, and a screenshot of each page
// is written (to --out DIR) to be looked at. Each state shown is also checked
// through the page (what is displayed, the sizes asked of the host) and, for
// hover pictures, menus and notices, through the pixels of its region against
// the same region before (a known state): at least CHANGED of them differ by
// more than TOLERANCE in a channel.
const fs = require('fs');
const path = require('path');
const { run, newPage, waitFor, assert, eq, argValue, tempDir } = require('./support/env');
const { differingShare, regionPicture } = require('./support/pixels');
const { everyPage } = require('./support/pages');

const TOLERANCE = 24;   // of 255: antialiasing and colour rounding stay below
const CHANGED = 0.05;   // share of the region's pixels

const OUT = argValue('--out') || tempDir('velmora-screens-');
fs.mkdirSync(OUT, { recursive: true });

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// the body size each page asks its window for
const SIZES = {
  'login.html': [245, 298],
  'proxy.html': [245, 298],
  'friends.html': [250, 400],
  'stocks.html': [740, 490],
  'WBDialgos.html': [400, 230],
  'mainindex.html': null,  // the bar: the next test, with a post, its menus and the notice
};
const PAGES = everyPage(SIZES, 'the window size of each page').map(([file, [w, h]]) => [file, w, h]);

async function checkPictures(page, what) {
  const r = await page.evaluate(async () => {
    const urls = new Set();
    for (const el of document.querySelectorAll('*')) {
      const bg = getComputedStyle(el).backgroundImage;
      const m = /url\("?([^")]+)"?\)/.exec(bg || '');
      if (m) urls.add(m[1]);
    }
    const bad = [];
    for (const u of urls) {
      const ok = await new Promise((res) => { const i = new Image(); i.onload = () => res(i.naturalWidth > 0); i.onerror = () => res(false); i.src = u; });
      if (!ok) bad.push(u);
    }
    for (const img of document.images) if (img.getAttribute('src') && !(img.complete && img.naturalWidth > 0) && getComputedStyle(img).display !== 'none') bad.push(img.src);
    return { n: urls.size, bad };
  });
  eq(r.bad, [], what + ': pictures that did not load');
  return r.n;
}

function watchFailures(page) {
  const failed = [];
  page.on('response', (r) => { if (r.url().includes('/bundle/') && r.status() >= 400) failed.push(r.status() + ' ' + r.url()); });
  page.on('requestfailed', (r) => { if (r.url().includes('/bundle/')) failed.push('failed ' + r.url()); });
  return failed;
}

test('pages at their window sizes, pictures in place', async (env) => {
  for (const [file, w, h] of PAGES) {
    const page = await newPage(env, { emulate: false }, { width: w, height: h });
    const failed = watchFailures(page);
    await page.goto(env.bundle + file);
    await page.waitForLoadState('networkidle');
    const size = await page.evaluate(() => [document.body.offsetWidth, document.body.offsetHeight, document.body.className]);
    const n = await checkPictures(page, file);
    if (file === 'login.html') assert(n >= 5, 'login page pictures: ' + n);
    eq(failed, [], file + ': failed requests');
    await page.screenshot({ path: path.join(OUT, file.replace('.html', '.png')) });
    assert(size[0] > 0 && size[1] > 0, file + ' body size ' + size);
    await page.closeAll();
  }
});

// The region of `selector` changes from `before` (its picture in a known
// state) by at least CHANGED of its pixels, within a few seconds (a frame
// paints its document a moment after it is shown).
async function changed(env, page, selector, before, what) {
  let share = 0;
  try {
    await waitFor(async () => (share = await differingShare(env, before, await regionPicture(page, selector), TOLERANCE)) >= CHANGED,
      what, 5000);
  } catch (e) {
    throw new Error(what + ': ' + (100 * share).toFixed(1) + ' % of the pixels changed');
  }
}

// The in-page popups on show: their box and text.
function popupsShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('iframe.vxooverlaypopup')]
    .filter((f) => getComputedStyle(f).display !== 'none')
    .map((f) => ({ box: [f.offsetLeft, f.offsetTop, f.offsetWidth, f.offsetHeight], text: f.contentDocument.body.innerText })));
}

// A sprite button under the pointer: its hover picture (`position` of the
// sprite) and its region's pixels changed from before; then a screenshot.
async function hovered(env, page, selector, position, what, shot) {
  const normal = await regionPicture(page, selector);
  await page.hover(selector);
  eq(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundPosition, selector), position,
    `the ${what} button shows its hover picture`);
  await changed(env, page, selector, normal, `the ${what} button under the pointer`);
  await page.screenshot({ path: path.join(OUT, shot) });
}

test('login states and the bar: normal, hover, checking; the bar with a post, its menus and the notice', async (env) => {
  let page = await newPage(env, { emulate: false }, { width: 245, height: 298 });
  await page.goto(env.bundle + 'login.html');
  await page.waitForLoadState('networkidle');
  await hovered(env, page, '#LonginBtn', '0px -30px', 'login', 'login-hover.png');
  await page.evaluate(() => ShowProgress(true));
  eq(await page.evaluate(() => ['Loginprogressing', 'LonginBtn'].map((id) => getComputedStyle(document.getElementById(id)).display)),
    ['block', 'none'], 'checking: the progress instead of the button');
  await checkPictures(page, 'login checking');
  await page.screenshot({ path: path.join(OUT, 'login-checking.png') });
  await page.closeAll();

  page = await newPage(env, { emulate: false }, { width: 600, height: 25 });
  const failed = watchFailures(page);
  await page.route('**/api/statuses/friends_timeline.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify([
    { id: '2', text: '今天大盘高开低走，[b]银行板块[/b]领涨 [fp]1[/fp] http://127.0.0.1/news', user: { name: 'lina', screen_name: '李娜' } },
    { id: '1', text: '第二条', user: { name: 'demo', screen_name: '演示' } }]) }));
  await page.goto(env.bundle + 'mainindex.html');
  await page.evaluate(() => App_SetUserInfo('{"id":"101","name":"demo"}', 'demo', 'demo', '0', '0', '0'));
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#ScrollList .scrollitem').length === 2), 'the list');
  await page.waitForLoadState('networkidle');
  await checkPictures(page, 'main page');
  eq(failed, [], 'main page: failed requests');
  eq(await page.evaluate(() => [document.body.offsetHeight, document.documentElement.scrollHeight]), [25, 25], 'bar height, no scrolling');
  const shown = await page.evaluate(() => document.getElementById('ScrollArea').getAttribute('aria-label') || '');
  assert(/^李娜：今天大盘高开低走/.test(shown), 'the bar shows the newest post: ' + shown);
  await page.screenshot({ path: path.join(OUT, 'mainindex.png') });
  await hovered(env, page, '#NextBtn', '-21px 0px', 'next', 'mainindex-hover.png');
  await page.setViewportSize({ width: 600, height: 200 });
  // the menus open over what the page showed there
  const under = 'body';
  let before = await regionPicture(page, under);
  await page.click('#SetupBtn');
  let popups = await waitFor(async () => { const p = await popupsShown(page); return p.length === 1 && p; }, 'the settings menu');
  assert(popups[0].text.includes('修改个人资料'), 'the settings menu: ' + JSON.stringify(popups));
  await changed(env, page, under, before, 'the page with the settings menu');
  await page.screenshot({ path: path.join(OUT, 'mainindex-optionmenu.png') });
  await page.click('#ViewTypeBtn');
  popups = await waitFor(async () => { const p = await popupsShown(page); return p.length === 1 && p[0].text.includes('好友列表') && p; },
    'the view menu instead of the settings menu');
  await page.screenshot({ path: path.join(OUT, 'mainindex-viewmenu.png') });
  await page.mouse.click(300, 150);
  await waitFor(async () => (await popupsShown(page)).length === 0, 'the menu closed by a click elsewhere');
  before = await regionPicture(page, under);
  await page.evaluate(() => App_ShowSlitherHint('新消息', '李娜回复了您的微博：今天大盘高开低走'));
  popups = await waitFor(async () => { const p = await popupsShown(page); return p.length === 1 && p; }, 'the notice');
  assert(popups[0].text.includes('新消息') && popups[0].text.includes('李娜回复了您的微博'), 'the notice\'s text: ' + JSON.stringify(popups));
  await changed(env, page, under, before, 'the page with the notice');
  await page.screenshot({ path: path.join(OUT, 'mainindex-notice.png') });
  await page.closeAll();
  console.log('     screenshots in ' + OUT);
});

test('friends page with its entries, one unfolded; the dialog grown for a long post, scrolled, and back for a message', async (env) => {
  let page = await newPage(env, { emulate: false }, { width: 250, height: 400 });
  await page.goto(env.bundle + 'friends.html');
  await page.evaluate(() => App_SetCommand('m_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo"; m_Mylocation = "上海"; GetMsgs(true);'));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && !document.getElementById('WaitingDiv')
    && document.querySelectorAll('#FollowersListUL > li').length > 0), 'the friends lists');
  await page.click('#FriendsListULTitle');
  await page.waitForLoadState('networkidle');
  await checkPictures(page, 'friends entries');
  await page.screenshot({ path: path.join(OUT, 'friends-entries.png') });
  // a description with list markup, unfolded by a click
  await page.evaluate(() => {
    const li = document.querySelector('#FriendsListUL > li');
    li.querySelector('span[vxodesctarea]').innerHTML = UBB2HTML('[list][li]价值投资[/li][li]长期持有[/li][/list] 关注消费和医药板块，偶尔聊聊宏观经济和港股通的资金流向。');
  });
  const folded = await page.evaluate(() => document.querySelector('#FriendsListUL > li').offsetHeight);
  await page.click('#FriendsListUL > li .usernick');
  await page.hover('#FriendsListUL > li');
  const unfolded = await page.evaluate(() => document.querySelector('#FriendsListUL > li').offsetHeight);
  assert(folded === 65 && unfolded > folded, 'the entry unfolds: ' + [folded, unfolded]);
  await page.screenshot({ path: path.join(OUT, 'friends-unfolded.png') });
  await page.closeAll();

  const post = { id: '1', created_at: '2026-03-26 01:58:30', source: '蓝桥阅栏', favorited: 'false',
    text: Array.from({ length: 14 }, (_, i) => '第' + (i + 1) + '行：今天大盘高开低走，[b]银行板块[/b]领涨').join('<br />'),
    user: { id: '9', name: 'lina', screen_name: '李娜', description: '一句话的简介', profile_image_url: '' } };
  page = await newPage(env, { emulate: false }, { width: 403, height: 323 });
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=1');
  await page.evaluate((r) => { SetInfoJSON(JSON2Str(r)); SetDlgContext('1'); }, post);
  const state = () => page.evaluate(() => {
    const t = document.getElementById('twtext');
    return { text: t.offsetHeight, top: t.scrollTop, body: document.body.offsetHeight, title: document.title,
      resize: window.__vxo.calls.filter((c) => c[0] === 4 && c[1].startsWith('VXO://109|')).map((c) => c[1]) };
  });
  let s = await state();
  eq([s.text, s.body, s.top, s.resize], [150, 320, 0, ['VXO://109|2|403|325']], 'the dialog grown to ten lines for the long post');
  await page.screenshot({ path: path.join(OUT, 'dialog-long.png') });
  const top = await regionPicture(page, '#twtext');
  const box = await page.locator('#twtext').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.wheel(0, 400);
  await waitFor(async () => (await state()).top > 0, 'the text scrolled by the wheel');
  await changed(env, page, '#twtext', top, 'the scrolled text');
  await page.screenshot({ path: path.join(OUT, 'dialog-long-scrolled.png') });
  await page.click('#sendprivatemsgbtn');
  await page.setViewportSize({ width: 403, height: 200 });
  s = await state();
  eq([s.text, s.body, s.top, s.title, s.resize.slice(1)], [30, 200, 0, '给 李娜 的私信：', ['VXO://109|2|403|205']],
    'back to two lines and 403 x 200 for the message');
  await page.screenshot({ path: path.join(OUT, 'dialog-message.png') });
  await page.closeAll();
});

run('screens', cases);
