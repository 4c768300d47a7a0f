'use strict';
// The main reader page: load, sign-in, fetching and rebuilding, and the
// scrolling line driven with Playwright's clock control.
const { run, newPage, calls, commands, waitFor, assert, eq } = require('./support/env');
const mainpage = require('./support/mainpage');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);
const T0 = mainpage.T0;

const post = (id, name, screen, text) => mainpage.post(id, text, { name, screen_name: screen });

const VIEW_PATHS = { 1: 'statuses/friends_timeline.json', 2: 'statuses/public_timeline.json', 3: 'statuses/replies.json', 4: 'direct_messages.json' };

// A main page with the clock paused and the four views answered from
// `answers` (view -> [status, body] or a function giving it).
async function mainPage(env, opts) {
  opts = opts || {};
  const answerViews = async (page) => {
    page.requests = [];
    page.answers = opts.answers || {};
    page.hold = {};
    for (const v of [1, 2, 3, 4]) {
      await page.route(`**/api/${VIEW_PATHS[v]}**`, async (route) => {
        // the new-message checks (since_id) are not the view's requests
        if (/[?&]since_id=/.test(route.request().url())) return route.fulfill({ status: 200, contentType: 'application/json', body: '[]' });
        page.requests.push([v, route.request().url()]);
        if (page.hold[v]) await page.hold[v];
        let a = page.answers[v];
        if (typeof a === 'function') a = a();
        if (!a) return route.continue();
        await route.fulfill({ status: a[0], contentType: 'application/json; charset=utf-8', body: typeof a[1] === 'string' ? a[1] : JSON.stringify(a[1]) });
      });
    }
  };
  const page = await mainpage.mainPage(env, { viewport: opts.viewport, route: answerViews, version: opts.version });
  // records every transform the scroll line takes (MutationObserver keeps
  // old values; a value's successor is the next record's old value)
  await page.evaluate(() => {
    window.__raw = [];
    const list = document.getElementById('ScrollList');
    new MutationObserver((ms) => {
      for (const m of ms) window.__raw.push([m.target, m.oldValue]);
    }).observe(list, { attributes: true, subtree: true, attributeFilter: ['style'], attributeOldValue: true });
    window.__take = () => {
      const px = (style) => { const m = /translate[XY]\(-?(\d+(?:\.\d+)?)px\)/.exec(style || ''); return m ? Number(m[1]) : 0; };
      const raw = window.__raw;
      window.__raw = [];
      const out = [];
      raw.forEach(([t, old], i) => {
        let next = null;
        for (let j = i + 1; j < raw.length; j++) if (raw[j][0] === t) { next = raw[j][1]; break; }
        const now = next !== null ? next : t.getAttribute('style');
        if (t === list) out.push(['roll', px(now)]);
        else out.push(['side', t.getAttribute('vxoindex'), px(now)]);
      });
      return out;
    };
  });
  return page;
}

async function signIn(page, user, record) {
  const n = page.requests.length;
  user = user || 'demo';
  await mainpage.signIn(page, { user, password: 'secret"pw', ids: ['5', '6', '7'],
    record: record || JSON.stringify({ id: '101', name: user, location: ' 上海 ' }) });
  await waitFor(() => page.requests.length > n, 'the timeline request');
}

const items = (page) => page.evaluate(() => [...document.querySelectorAll('#ScrollList .scrollitem')].map((e) => e.getAttribute('vxoindex')));
const rec = (page) => page.evaluate(() => window.__take());
const rolls = (r) => r.filter((x) => x[0] === 'roll').map((x) => x[1]);
const sides = (r) => r.filter((x) => x[0] === 'side' && x[2] !== 0).map((x) => [x[1], x[2]]);
const roll = (page) => page.evaluate(() => { const m = /(\d+)px/.exec(document.getElementById('ScrollList').style.transform); return m ? Number(m[1]) : 0; });
// advances the clock in 10 ms steps until cond holds
async function runUntil(page, cond, what, max) {
  for (let t = 0; t <= (max || 20000); t += 10) {
    if (await cond()) return t;
    await page.clock.runFor(10);
  }
  throw new Error('clock ran out waiting for ' + what);
}

async function built(page) {
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && document.querySelectorAll('#ScrollList .scrollitem').length > 0), 'the list');
}

test('load: 102 with the title, scroll area width, login page 50 ms later; version notice forwarded only when it is a 105 command', async (env) => {
  const notice = 'VXO://105|1.0.3.0|http://127.0.0.1:1/velmora-1.0.3.zip|修正了若干问题';
  const table = [
    ['105 notice', (r) => r.fulfill({ status: 200, body: notice }), notice],
    ['lower-case scheme', (r) => r.fulfill({ status: 200, body: 'vxo://105|2.0.0.0|http://a/|x' }), 'vxo://105|2.0.0.0|http://a/|x'],
    ['other command', (r) => r.fulfill({ status: 200, body: 'VXO://108|login.html|1|0|0' }), null],
    ['not a command', (r) => r.fulfill({ status: 200, body: 'PK\u0003\u0004....' }), null],
    ['105 without bar', (r) => r.fulfill({ status: 200, body: 'VXO://1050' }), null],
    ['missing file', (r) => r.fulfill({ status: 404, body: notice }), null],
    ['unreachable site', (r) => r.abort('connectionrefused'), null],
  ];
  for (const [what, version, forwarded] of table) {
    const page = await newPage(env, { emulate: false }, { width: 800, height: 300 });
    await page.route('**/qanvelmora/ver.zip**', version);
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(new Date(T0.getTime() + 1000));
    await page.goto(env.bundle + 'mainindex.html');
    await page.clock.runFor(49);
    eq((await commands(page)).filter((c) => !/^vxo:\/\/105/i.test(c)), ['VXO://102|MAININDEX|澄川资讯蓝桥阅栏'], what + ': no login page before 50 ms');
    await page.clock.runFor(1);
    const want = ['VXO://102|MAININDEX|澄川资讯蓝桥阅栏'];
    const sx = await page.evaluate(() => [ScreenLeft(), ScreenTop()]);
    want.push(`VXO://108|login.html|1|${sx[0]}|${sx[1] + 27}`);
    await waitFor(async () => (await commands(page)).length >= want.length + (forwarded ? 1 : 0), what + ': commands');
    await waitFor(() => page.evaluate(() => m_VersionXmlHttp && m_VersionXmlHttp.readyState === 4), what + ': the version answer');
    const got = await commands(page);
    eq(got.filter((c) => !/^vxo:\/\/105/i.test(c)), want, what + ': load commands');
    eq(got.filter((c) => /^vxo:\/\/105/i.test(c)), forwarded ? [forwarded] : [], what + ': version notice');
    if (what === '105 notice') {
      const area = await page.evaluate(() => [document.getElementById('InfoAreaTD').offsetWidth, document.getElementById('ScrollArea').offsetWidth, document.title, document.body.offsetHeight]);
      eq(area, [625, 618, '澄川资讯蓝桥阅栏', 25], 'scroll area is the middle cell less 7 px; body 25 high');
      await page.setViewportSize({ width: 600, height: 300 });
      await waitFor(() => page.evaluate(() => document.getElementById('ScrollArea').offsetWidth === 418), 'width follows a resize');
    }
    await page.closeAll();
  }
});

test('sign-in: view from the cookie (1 at first start), "正在获取数据......", names, escaping, the 60 s refresh', async (env) => {
  const page = await mainPage(env, {
    answers: { 1: [200, [post(30, 'demo', '演示', '我自己的[b]话[/b]'), post(29, 'x', '<i>坏</i>', 'http://a.example/ 看'), post(28, 'y', '乙', '<script>alert(1)</script>')]] },
  });
  let releaseAnswer;
  page.hold[1] = new Promise((r) => { releaseAnswer = r; });
  await signIn(page);
  eq(await page.evaluate(() => document.getElementById('ScrollArea').innerText), '正在获取数据......', 'waiting text');
  eq(await page.evaluate(() => [m_iReplyMsgID, m_iVoluntarinessMsgID, m_iNewestPMID, m_StrCurrentUserName, m_bIsGetingdata]), [5, 6, 7, 'demo', true], 'state');
  releaseAnswer();
  await built(page);
  const r = await page.evaluate(() => ({
    html: [...document.querySelectorAll('#ScrollList .scrollitem')].map((e) => e.innerText),
    bad: document.querySelectorAll('#ScrollList script, #ScrollList i').length,
    cookie: GetDictCookies('Velmora', 'ShowType'), newest: m_LastNewMsgID, view: m_iShowType,
  }));
  eq(r.html, ['您：我自己的话', '<i>坏</i>：http://a.example/ 看', '乙：<script>alert(1)</script>'], 'items');
  eq([r.bad, r.cookie, r.newest, r.view], [0, '1', '30', 1], 'escaped; view stored; newest kept');
  assert(/statuses\/friends_timeline\.json\?count=20&id=demo&random_download_url=/.test(page.requests[0][1]), 'home timeline request: ' + page.requests[0][1]);
  await page.clock.runFor(59000);
  eq(page.requests.length, 1, 'no refresh before 60 s');
  await page.clock.runFor(1500);
  await waitFor(() => page.requests.length === 2, 'the refresh after 60 s');
  eq(page.requests[1][0], 1, 'same view');
  await page.closeAll();
  // a stored view is used at the next sign-in
  const again = await mainPage(env, { answers: { 3: [200, [post(1, 'a', 'A', 'reply')]] } });
  await again.evaluate(() => SetDictCookies('Velmora', 'ShowType', '3'));
  await signIn(again);
  assert(/statuses\/replies\.json\?count=20&id=demo&/.test(again.requests[0][1]), 'view 3 from the cookie');
  // a record that is not JSON leaves the page signed out
  eq(await again.evaluate(() => { m_StrCurrentUserName = ''; App_SetUserInfo('not json', 'x', 'y', '1', '2', '3'); return m_StrCurrentUserName; }), '', 'no record, no sign-in');
  await again.closeAll();
});

test('animation: 3 s hold, roll-up 3 px every 50 ms to 22, next item on show, hold again', async (env) => {
  const page = await mainPage(env, { answers: { 1: [200, [post(3, 'a', 'A', '一'), post(2, 'b', 'B', '二'), post(1, 'c', 'C', '三')]] } });
  await signIn(page);
  await built(page);
  await rec(page);
  await page.clock.runFor(100 + 2990);
  eq(rolls(await rec(page)), [], 'held for 3 s (after the 100 ms start)');
  eq(await items(page), ['0', '1', '2'], 'order');
  await page.clock.runFor(10);            // the hold ends; rolling starts
  const samples = [];
  for (let k = 0; k <= 8; k++) {
    await page.clock.runFor(k === 0 ? 25 : 50);   // 25, 75, ..., 425 ms into the roll
    samples.push(await roll(page));
  }
  eq(samples, [0, 3, 6, 9, 12, 15, 18, 21, 0], '3 px per 50 ms; done after 22');
  const r = await rec(page);
  eq(rolls(r), [3, 6, 9, 12, 15, 18, 21, 22, 0], 'roll-up distances, never beyond 22');
  eq(await items(page), ['1', '2', '0'], 'first item moved to the end');
  await page.clock.runFor(2950);
  eq(rolls(await rec(page)), [], 'next item held 3 s');
  await page.clock.runFor(500);
  eq(rolls(await rec(page)).slice(-2), [22, 0], 'rolls again');
  eq(await items(page), ['2', '0', '1'], 'order after two rolls');
  await page.closeAll();
});

test('animation: sideways overflow of exactly 0 and 1 pixel; a longer one at 1 px per 5 ms after 2 s', async (env) => {
  const page = await mainPage(env, { answers: { 1: [200, [post(3, 'a', 'A', '短'), post(2, 'b', 'B', '第二条消息'), post(1, 'c', 'C', '第三条消息，这一条要长得多：' + '很长的内容'.repeat(12))]] } });
  await signIn(page);
  await built(page);
  const width = (i) => page.evaluate((k) => Math.ceil(document.querySelector(`#ScrollList .scrollitem[vxoindex="${k}"]`).getBoundingClientRect().width), i);
  const setArea = (w) => page.evaluate((x) => { document.getElementById('ScrollArea').style.width = x + 'px'; }, w);
  // overflow 0: the area exactly as wide as item 1
  await setArea(await width(1));
  await rec(page);
  await runUntil(page, async () => (await items(page))[0] === '1', 'item 1 on show');
  await page.clock.runFor(2000 + 500);
  let r = await rec(page);
  eq(sides(r), [], 'as wide as the area: no sideways move');
  eq(rolls(r), [3, 6, 9, 12, 15, 18, 21, 22, 0], 'one roll');
  // the long item 2 comes next; then item 0, made one pixel wider than the area
  await setArea((await width(0)) - 1);
  const over2 = (await width(2)) - (await page.evaluate(() => document.getElementById('ScrollArea').clientWidth));
  assert(over2 > 300, 'long item overflows: ' + over2);
  await runUntil(page, async () => (await items(page))[0] === '2', 'the long item on show');
  await rec(page);
  await page.clock.runFor(1970);
  eq(sides(await rec(page)), [], 'waits 2 s before moving sideways');
  await page.clock.runFor(130);
  const moved = await page.evaluate(() => Number((/(\d+)px/.exec(document.querySelector('#ScrollList .scrollitem').style.transform) || [0, 0])[1]));
  assert(moved >= 12 && moved <= 20, '1 px per 5 ms: ' + moved + ' px after 100 ms');
  await page.clock.runFor(over2 * 5);
  r = await rec(page);
  eq(sides(r).slice(-1), [['2', over2]], 'moved by the whole overflow');
  assert(sides(r).every((x) => x[1] <= over2), 'never beyond the overflow');
  await page.clock.runFor(2800);
  eq(await page.evaluate(() => document.querySelector('#ScrollList .scrollitem').style.transform), `translateX(-${over2}px)`, 'end visible during the hold');
  await runUntil(page, async () => (await items(page))[0] === '0', 'item 0 on show');
  await rec(page);
  await page.clock.runFor(2000 + 100);
  eq(sides(await rec(page)), [['0', 1]], 'one pixel wider: one pixel sideways');
  await page.closeAll();
});

test('animation: hovering holds only the sideways move; rolling up goes on', async (env) => {
  const page = await mainPage(env, { answers: { 1: [200, [post(2, 'a', 'A', '短'), post(1, 'c', 'C', '长'.repeat(80))]] } });
  await signIn(page);
  await built(page);
  await page.mouse.move(120, 12);       // over the item on show
  eq(await page.evaluate(() => bPauseScroll), true, 'hover sets the pause');
  await rec(page);
  await page.clock.runFor(100 + 3000 + 450);
  eq(rolls(await rec(page)), [3, 6, 9, 12, 15, 18, 21, 22, 0], 'rolls up while hovered');
  await page.mouse.move(121, 14);
  await page.clock.runFor(2000 + 500);
  eq(sides(await rec(page)), [], 'no sideways move while hovered');
  await page.mouse.move(300, 200);      // away
  eq(await page.evaluate(() => bPauseScroll), false, 'leaving clears the pause');
  await page.clock.runFor(100);
  const r = sides(await rec(page));
  // About 20 px in 100 ms; frames land where a loaded machine lets them, so
  // allow a frame or two either way (a reset or a jump is far outside).
  assert(r.length && r[r.length - 1][1] >= 15 && r[r.length - 1][1] <= 30, 'moves on where it stopped: ' + JSON.stringify(r.slice(-1)));
  await page.closeAll();
});

test('refresh: a same-newest answer leaves the animation undisturbed; a new one rebuilds', async (env) => {
  let list = [post(3, 'a', 'A', '一'), post(2, 'b', 'B', '二'), post(1, 'c', 'C', '三')];
  const page = await mainPage(env, { answers: { 1: () => [200, list] } });
  await signIn(page);
  await built(page);
  await page.clock.runFor(100 + 3000 + 200);    // in the middle of the roll
  const mid = await roll(page);
  const gen = await page.evaluate(() => m_ScrollGen);
  list = [post(3, 'a', 'A', '一 (changed)'), post(0, 'z', 'Z', 'old')];
  await page.evaluate(() => ShowWB(1));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'the answer');
  eq(await page.evaluate(() => [m_ScrollGen, document.querySelectorAll('#ScrollList .scrollitem').length]), [gen, 3], 'no rebuild, no restart');
  await page.clock.runFor(100);
  assert((await roll(page)) > mid || (await items(page))[0] === '1', 'the roll went on');
  list = [post(4, 'd', 'D', '新'), post(3, 'a', 'A', '一')];
  await page.evaluate(() => ShowWB(1));
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#ScrollList .scrollitem').length === 2), 'the rebuild');
  eq(await page.evaluate(() => [m_LastNewMsgID, document.querySelector('#ScrollList .scrollitem').innerText, document.getElementById('ScrollList').style.transform]), ['4', 'D：新', ''], 'rebuilt from the top');
  await page.closeAll();
});

test('views: a switch while fetching is ignored; the same newest post in another view still shows that view', async (env) => {
  const same = post(9, 'a', 'A', '同一条');
  const page = await mainPage(env, { answers: { 1: [200, [same, post(8, 'b', 'B', '首页')]], 2: [200, [same, post(7, 'c', 'C', '随便看看')]], 4: [200, [{ id: '70', text: '私信内容', created_at: 'Wed Mar 31 07:32:15 + 0000 1970', sender: { name: 'q', screen_name: '发信人' } }]] } });
  let release;
  page.hold[1] = new Promise((r) => { release = r; });
  await signIn(page);
  await page.evaluate(() => GetWB(2));
  release();
  await built(page);
  eq(page.requests.map((r) => r[0]), [1], 'no request for view 2');
  eq(await page.evaluate(() => [m_iShowType, GetDictCookies('Velmora', 'ShowType')]), [1, '1'], 'view unchanged');
  await page.evaluate(() => GetWB(2));
  await waitFor(() => page.evaluate(() => m_iShowType === 2 && !m_bIsGetingdata), 'view 2');
  await waitFor(async () => (await page.evaluate(() => document.getElementById('ScrollList').innerText)).includes('随便看看'), 'view 2 list');
  eq(await page.evaluate(() => GetDictCookies('Velmora', 'ShowType')), '2', 'cookie');
  await page.evaluate(() => GetWB(4));
  await waitFor(async () => (await page.evaluate(() => document.getElementById('ScrollList').innerText)).includes('发信人：私信内容'), 'private messages named by sender');
  assert(/direct_messages\.json\?count=20&random_download_url=/.test(page.requests[page.requests.length - 1][1]), 'private messages request');
  await page.closeAll();
});

test('failures: other status and unreadable answers change nothing on show; the second failure in a row retries after 120 s', async (env) => {
  let answer = [200, [post(3, 'a', 'A', '一')]];
  const page = await mainPage(env, { answers: { 1: () => answer } });
  await signIn(page);
  await built(page);
  answer = [500, 'oops'];
  await page.evaluate(() => ShowWB(1));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'answer');
  answer = [200, '{"broken":'];
  await page.evaluate(() => ShowWB(1));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'answer');
  const d = (await calls(page)).filter((c) => c[0] === 7).map((c) => c[1]);
  eq(d[0], '无法获取数据，请重试！', 'status diagnostic');
  assert(/^发生错误：\nNO:Main001 - \n./.test(d[1]), 'parse diagnostic: ' + JSON.stringify(d[1]));
  eq(await page.evaluate(() => document.getElementById('ScrollList').innerText), 'A：一', 'list unchanged');
  const n = page.requests.length;
  await page.clock.runFor(60500);
  eq(page.requests.length, n, 'no retry after 60 s when two failed in a row');
  await page.clock.runFor(60000);
  await waitFor(() => page.requests.length === n + 1, 'retry after 120 s');
  await page.closeAll();
});

test('previous and next: 50 ms hand-over, reorder, new cycle; nothing before sign-in', async (env) => {
  const page = await mainPage(env, { answers: { 1: [200, [post(3, 'a', 'A', '一'), post(2, 'b', 'B', '二'), post(1, 'c', 'C', '三')]] } });
  await page.click('#PostBtn');
  await page.click('#NextBtn');
  await page.evaluate(() => { ShowTalkDlg(-1, 5); ShowFriendsForm(); ShowPrevWB(); });
  await page.clock.runFor(200);
  eq((await commands(page)).filter((c) => !/^VXO:\/\/10[28]\|/.test(c)), [], 'signed out: no commands');
  await signIn(page);
  await built(page);
  await page.clock.runFor(100 + 1000);
  await page.click('#NextBtn');
  eq(await items(page), ['0', '1', '2'], 'not before 50 ms');
  await page.clock.runFor(60);
  eq(await items(page), ['1', '2', '0'], 'next');
  await page.click('#PrevBtn');
  await page.clock.runFor(60);
  await page.click('#PrevBtn');
  await page.clock.runFor(60);
  eq(await items(page), ['2', '0', '1'], 'previous twice');
  await rec(page);
  await page.clock.runFor(2900);
  eq(rolls(await rec(page)), [], 'a new hold of 3 s');
  await page.clock.runFor(600);
  eq(await items(page), ['0', '1', '2'], 'then rolls');
  await page.closeAll();
});

test('dialog and friends: commands 108 and 111 with JSON and escaped literals', async (env) => {
  const page = await mainPage(env, { answers: { 1: [200, [post(3, 'a', 'A', '一'), post(2, 'b', 'B', '二')]], 4: [200, [{ id: '70', text: 'pm', sender: { screen_name: 'S' } }]] } });
  await signIn(page, 'demo', JSON.stringify({ id: '101', name: 'demo', location: ' 上"海\n ' }));
  await built(page);
  await page.mouse.move(300, 12);
  await page.dblclick('#ScrollList .scrollitem');
  const after = (await commands(page)).slice(-4);
  eq(after[0], 'VXO://108|WBDialgos.html?t=#&pageindex=1|2|-1|-1', 'dialog opened for a reply');
  assert(after[1].startsWith('VXO://111|2|SetInfoJSON|{"id":"3","text":"一"'), 'the item as JSON: ' + after[1]);
  eq(after[2], 'VXO://111|2|SetDlgContext|1', 'kind');
  const script = after[3].replace('VXO://111|2|App_SetCommand|', '');
  eq(await page.evaluate(() => bPauseScroll), false, 'pause cleared');
  await page.evaluate(() => ShowTalkDlg(-1, 5));
  const post5 = (await commands(page)).slice(-4);
  eq(post5.slice(0, 3), ['VXO://108|WBDialgos.html?t=#&pageindex=5|2|-1|-1', 'VXO://111|2|SetInfoJSON|{}', 'VXO://111|2|SetDlgContext|5'], 'new post');
  await page.evaluate(() => { m_iShowType = 4; m_MsgJSON = [{ id: '70', text: 'pm', sender: { screen_name: 'S' } }]; ShowTalkDlg(0, 4); });
  eq((await commands(page)).slice(-2, -1), ['VXO://111|2|SetDlgContext|4'], 'private message reply');
  await page.evaluate(() => ShowFriendsForm());
  const sx = await page.evaluate(() => [ScreenLeft(), ScreenTop()]);
  const fr = (await commands(page)).slice(-2);
  eq(fr[0], `VXO://108|friends.html|1|${sx[0]}|${sx[1] + 27}`, 'friends page');
  assert(fr[1].startsWith('VXO://111|1|App_SetCommand|') && fr[1].endsWith('GetMsgs(true);'), 'friends script: ' + fr[1]);
  // the scripts assign exactly the values, whatever they hold
  const dlg = await newPage(env, { emulate: false });
  await dlg.goto(env.bundle + 'WBDialgos.html');
  const vals = await dlg.evaluate((s) => { App_SetCommand(s); return [m_StrCurrentUserName, m_StrCurrentPassword, m_Mylocation]; }, script);
  eq(vals, ['demo', 'secret"pw', '上"海'], 'dialog globals');
  eq((await calls(dlg)).filter((c) => c[0] === 7), [], 'no script error');
  await dlg.closeAll();
  await page.closeAll();
});

test('controls: drag areas, close, minimise, sizing strip, tooltips', async (env) => {
  const page = await mainPage(env, {});
  await page.evaluate(() => { window.__vxo.calls = []; });
  const box = async (sel) => page.locator(sel).boundingBox();
  const drag = await box('.dragarea');
  await page.mouse.click(drag.x + 40, drag.y + 12);
  const right = await box('td.mainright');
  await page.mouse.click(right.x + 5, right.y + 20);
  await page.click('#ExitBtn');
  await page.click('#MinBtn');
  await page.click('#ViewTypeBtn');
  await page.mouse.click(10, 200);
  await page.click('#SetupBtn');
  await page.mouse.click(700, 280);  // outside the settings menu, which reaches below 200
  await page.locator('#ResizeStrip').dispatchEvent('mousedown');
  eq((await calls(page)).map((c) => c[0]), [3, 3, 5, 11, 203], 'events');
  const tips = await page.evaluate(() => ['SetupBtn', 'PostBtn', 'PrevBtn', 'NextBtn', 'ViewTypeBtn', 'ExitBtn', 'MinBtn', 'ScrollArea'].map((i) => document.getElementById(i).title));
  eq(tips, ['设置', '发表微博\n热键：Ctrl + Shift + W', '显示上一条微博', '显示下一条微博', '显示类型', '退出', '最小化', '双击显示详细信息'], 'tooltips');
  const menus = await page.evaluate(() => ['ViewTypeMenu', 'OptionMenu'].map((i) => [...document.getElementById(i).children].map((e) => e.textContent)));
  eq(menus, [['显示', '我的首页内容', '随便看看', '回复我的微博', '私信', '自选股行情', '好友列表', '查询个股信息'], ['设置', '修改个人资料', '开机自启动', '取消自动登录', '新消息提醒', '减少动画', '微博间插播自选股', '自选股涨跌提醒', '关于我们', '帮助', '关于我们', '报告Bug！', '退出']], 'menus');
  await page.closeAll();
});

test('plain browser with the stand-in host: the main page opens the login page, auto-login signs it in, the portal\'s timeline scrolls', async (env) => {
  const page = await newPage(env, { emulate: true, saved: ['demo', 'demo', '1', '1', '0'] }, { width: 800, height: 400 });
  await page.goto(env.bundle + 'mainindex.html');
  await waitFor(() => page.evaluate(() => m_StrCurrentUserName === 'demo'), 'sign-in through the login page', 30000);
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#ScrollList .scrollitem').length === 20), 'twenty items from the portal', 30000);
  eq(await page.evaluate(() => document.querySelectorAll('iframe.vxo-host-window').length), 0, 'login window closed');
  const first = await page.evaluate(() => document.querySelector('#ScrollList .scrollitem').innerText);
  assert(/^.+：/.test(first), 'item text: ' + first);
  await page.closeAll();
});

run('main', cases);
