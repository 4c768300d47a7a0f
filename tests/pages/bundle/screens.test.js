'use strict';
// Every page at its window size, with its pictures in place: no request of
// the bundle fails, every picture has loaded, and a screenshot of each page
// is written (to --out DIR) to be looked at.
const fs = require('fs');
const path = require('path');
const { run, newPage, waitFor, assert, eq, argValue, tempDir } = require('./support/env');

const OUT = argValue('--out') || tempDir('velmora-screens-');
fs.mkdirSync(OUT, { recursive: true });

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// the body size each page asks its window for
const PAGES = [
  ['login.html', 245, 298],
  ['friends.html', 250, 400],
  ['stocks.html', 740, 490],
  ['WBDialgos.html', 400, 230],
];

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

test('login states and the bar: normal, hover, checking; the bar with a post, its menus and the notice', async (env) => {
  let page = await newPage(env, { emulate: false }, { width: 245, height: 298 });
  await page.goto(env.bundle + 'login.html');
  await page.waitForLoadState('networkidle');
  await page.hover('#LonginBtn');
  await page.screenshot({ path: path.join(OUT, 'login-hover.png') });
  await page.evaluate(() => ShowProgress(true));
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
  await page.screenshot({ path: path.join(OUT, 'mainindex.png') });
  await page.hover('#NextBtn');
  await page.screenshot({ path: path.join(OUT, 'mainindex-hover.png') });
  await page.setViewportSize({ width: 600, height: 200 });
  await page.click('#SetupBtn');
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(OUT, 'mainindex-optionmenu.png') });
  await page.click('#ViewTypeBtn');
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(OUT, 'mainindex-viewmenu.png') });
  await page.mouse.click(300, 150);
  await page.evaluate(() => App_ShowSlitherHint('新消息', '李娜回复了您的微博：今天大盘高开低走'));
  await page.waitForTimeout(200);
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
  await page.click('#FriendsListUL > li .usernick');
  await page.hover('#FriendsListUL > li');
  await page.screenshot({ path: path.join(OUT, 'friends-unfolded.png') });
  await page.closeAll();

  const post = { id: '1', created_at: '2026-03-26 01:58:30', source: '蓝桥阅栏', favorited: 'false',
    text: Array.from({ length: 14 }, (_, i) => '第' + (i + 1) + '行：今天大盘高开低走，[b]银行板块[/b]领涨').join('<br />'),
    user: { id: '9', name: 'lina', screen_name: '李娜', description: '一句话的简介', profile_image_url: '' } };
  page = await newPage(env, { emulate: false }, { width: 403, height: 323 });
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=1');
  await page.evaluate((r) => { SetInfoJSON(JSON2Str(r)); SetDlgContext('1'); }, post);
  await page.screenshot({ path: path.join(OUT, 'dialog-long.png') });
  const box = await page.locator('#twtext').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.wheel(0, 400);
  await page.waitForTimeout(200);
  await page.screenshot({ path: path.join(OUT, 'dialog-long-scrolled.png') });
  await page.click('#sendprivatemsgbtn');
  await page.setViewportSize({ width: 403, height: 200 });
  await page.screenshot({ path: path.join(OUT, 'dialog-message.png') });
  await page.closeAll();
});

run('screens', cases);
