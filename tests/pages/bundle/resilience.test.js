'use strict';
// The bar under a failing portal: every refresh has a time limit, failures
// back off, Retry-After is honoured, the line keeps its posts and turns
// grey. The portal's failure injection is switched per case through its
// control service; the page's timers run on Playwright's clock.
const { run, newPage, waitFor, assert, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);
const T0 = new Date('2026-03-26T10:00:00+08:00');
const TIMELINE = 'api/statuses/friends_timeline.json';
const VIEWS = /\/api\/(statuses\/(friends_timeline|public_timeline|replies)|direct_messages)\.json/;

async function inject(env, params) {
  const q = new URLSearchParams(Object.assign({ latency_ms: 0, fail_rate: 0, fail_kinds: '500',
    fail_path_prefix: '/' + TIMELINE, retry_after: 5 }, params)).toString();
  const r = await fetch(env.portal.url + 'portal-control/injection?' + q);
  if (r.status !== 200) throw new Error('control service: ' + r.status + ' ' + await r.text());
}

// A post by lina (whom demo follows), so the home timeline has news.
async function newPost(env, text) {
  const r = await fetch(env.portal.url + 'api/statuses/update.json', {
    method: 'POST',
    headers: { Authorization: 'Basic ' + Buffer.from('lina:lina1').toString('base64'),
      'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ status: text, source: 'test', location: '' }).toString(),
  });
  if (r.status !== 200) throw new Error('posting: ' + r.status);
  return (await r.json()).id;
}

const DEMO = JSON.stringify({ id: '1', name: 'demo' });

// The main page signed in as demo with the home timeline built.
async function barPage(env, host) {
  await inject(env, {});
  const page = await newPage(env, host || { emulate: false }, { width: 900, height: 200 });
  page.timeline = [];
  page.on('request', (r) => { if (VIEWS.test(r.url())) page.timeline.push(Date.now()); });
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(new Date(T0.getTime() + 1000));
  await page.goto(env.bundle + 'mainindex.html');
  await page.clock.runFor(100);
  await page.evaluate((r) => App_SetUserInfo(r, 'demo', 'demo', '0', '0', '0'), DEMO);
  await settled(page, 1);
  assert((await shown(page)).ids.length > 0, 'posts on the line');
  return page;
}

// Waits until `n` timeline requests were sent and the last one is over.
async function settled(page, n) {
  await waitFor(() => page.timeline.length >= n, `timeline request ${n}`, 30000);
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), `the answer of request ${n}`, 30000);
}

// Runs the clock to the pending refresh and waits for its outcome.
async function nextRefresh(page) {
  const n = page.timeline.length;
  const wait = await page.evaluate(() => m_NextRefreshWait);
  await page.clock.runFor(wait - 1);
  eq(page.timeline.length, n, 'no refresh before the planned wait is over');
  await page.clock.runFor(1);
  await settled(page, n + 1);
  return wait;
}

const shown = (page) => page.evaluate(() => ({
  ids: m_MsgJSON.map((r) => r.id),
  items: document.querySelectorAll('#ScrollList .scrollitem').length,
  stale: document.getElementById('ScrollArea').className === 'stale',
  title: document.getElementById('ScrollArea').title,
  failures: m_RefreshFailures,
  wait: m_NextRefreshWait,
  grey: getComputedStyle(document.getElementById('ScrollList')).filter,
}));

async function expectKept(page, before, what) {
  const now = await shown(page);
  eq(now.ids, before.ids, what + ': the last good posts stay on the line');
  eq(now.items, before.items, what + ': every item stays');
  assert(now.stale, what + ': the line is marked as not fresh');
  assert(/暂时无法连接服务器，显示的是 03-26 10:\d\d 获取的内容。$/.test(now.title), what + ': tooltip says since when: ' + now.title);
  assert(/grayscale/.test(now.grey), what + ': the line is grey: ' + now.grey);
  eq(page.dialogs, [], what + ': no message box');
  return now;
}

async function expectFresh(page, what) {
  const now = await shown(page);
  assert(!now.stale, what + ': not marked');
  eq(now.title, '双击显示详细信息', what + ': plain tooltip');
  eq([now.failures, now.wait], [0, 60000], what + ': the normal interval again');
  return now;
}

test('a 500, a dropped connection and a truncated answer each count as a failure; the line keeps its posts', async (env) => {
  const page = await barPage(env);
  const good = await shown(page);
  eq([good.stale, good.wait], [false, 60000], 'fresh at first');
  for (const kind of ['500', 'drop', 'truncate']) {
    await inject(env, { fail_rate: 1, fail_kinds: kind });
    eq(await nextRefresh(page), 60000, kind + ': refreshed after the normal interval');
    const now = await expectKept(page, good, kind);
    eq([now.failures, now.wait], [1, 60000], kind + ': one failure, the next refresh after one interval');
    await inject(env, {});
    await nextRefresh(page);
    await expectFresh(page, kind + ' then recovery');
  }
  await page.closeAll();
});

test('a request that never answers ends at the time limit; the next refresh runs on time and none overlaps', async (env) => {
  const page = await barPage(env);
  const good = await shown(page);
  await inject(env, { latency_ms: 6000 });
  const n = page.timeline.length;
  await page.clock.runFor(60000);
  await waitFor(() => page.timeline.length === n + 1, 'the refresh request');
  eq(await page.evaluate(() => m_bIsGetingdata), true, 'outstanding');
  // choosing a view meanwhile is ignored, and no second request starts
  await page.evaluate(() => GetWB(2));
  await page.clock.runFor(29990);
  eq([page.timeline.length, await page.evaluate(() => [m_bIsGetingdata, m_iShowType])], [n + 1, [true, 1]], 'still waiting, no overlap');
  await page.clock.runFor(10);
  eq(await page.evaluate(() => m_bIsGetingdata), false, 'the time limit (30 s) ended it');
  const now = await expectKept(page, good, 'time limit');
  eq([now.failures, now.wait], [1, 60000], 'a timeout counts as one failure');
  await inject(env, {});
  await nextRefresh(page);
  await expectFresh(page, 'after the hung request');
  await page.closeAll();
});

test('consecutive failures double the wait up to ten minutes; the first success brings news and the normal interval back', async (env) => {
  const page = await barPage(env);
  const good = await shown(page);
  await inject(env, { fail_rate: 1, fail_kinds: '500' });
  const waits = [];
  for (let i = 0; i < 7; i++) {
    await nextRefresh(page);
    waits.push((await shown(page)).wait);
  }
  eq(waits, [60000, 120000, 240000, 480000, 600000, 600000, 600000], 'waits after 1..7 failures');
  await expectKept(page, good, 'after seven failures');
  const id = await newPost(env, '恢复之后的新消息 ' + Date.now());
  await inject(env, {});
  eq(await nextRefresh(page), 600000, 'the recovery is found at the next planned refresh');
  const fresh = await expectFresh(page, 'recovered');
  eq(fresh.ids[0], String(id), 'the post that came meanwhile heads the line');
  eq(page.dialogs, [], 'no message box at any time');
  await page.closeAll();
});

test('429 and 503 with Retry-After: the next refresh waits at least that long', async (env) => {
  const page = await barPage(env);
  const good = await shown(page);
  const table = [
    // kind, Retry-After (s), wait that follows
    ['429', 300, 300000],
    ['503', 5, 120000],       // shorter than the backoff after the second failure: the backoff holds
    ['503', 900, 900000],
  ];
  for (const [kind, after, want] of table) {
    await inject(env, { fail_rate: 1, fail_kinds: kind, retry_after: after });
    await nextRefresh(page);
    const now = await expectKept(page, good, `${kind} Retry-After ${after}`);
    eq(now.wait, want, `${kind} Retry-After ${after}: the wait`);
  }
  await inject(env, {});
  eq(await nextRefresh(page), 900000, 'no request before the Retry-After was over');
  await expectFresh(page, 'after Retry-After');
  await page.closeAll();
});

// Reloads the page (its clock and its stand-in host's store stay) and
// lets the load run.
async function reload(page) {
  const n = page.timeline.length;
  await page.reload();
  await page.clock.runFor(100);
  return n;
}

const storeOf = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vxoStore') || '{}'));
const loginOpened = async (page) => (await page.evaluate(() => window.__vxo.calls))
  .some((c) => c[0] === 4 && /^VXO:\/\/108\|login\.html/.test(c[1]));

test('offline start: the last timeline is kept (no password in it) and shown, marked, until the first answer', async (env) => {
  const page = await barPage(env);
  const good = await shown(page);
  const kept = (await storeOf(page)).timeline1;
  assert(kept, 'the home timeline was kept');
  const rec = JSON.parse(kept);
  eq([rec.account, typeof rec.time, await page.evaluate((t) => ParseJSON(t).map((p) => p.id), rec.text)], ['demo', 'number', good.ids], 'account, time and the answer');
  assert(!/"demo"\s*[,}]\s*$/.test(kept) && !kept.includes('password') && !kept.includes('ZGVtbzpkZW1v'), 'no credentials');

  // next start, portal down: before sign-in the kept posts show, marked
  await inject(env, { fail_rate: 1, fail_kinds: 'drop', fail_path_prefix: '/api/' });
  const n = await reload(page);
  let now = await shown(page);
  eq([now.ids, now.stale], [good.ids, true], 'kept posts on show before sign-in');
  assert(now.title.includes('暂时无法连接服务器'), 'tooltip says they are not fresh: ' + now.title);
  assert(await loginOpened(page), 'the login page still opens');
  await page.clock.runFor(3200);
  assert((await page.evaluate(() => document.getElementById('ScrollList').style.transform)) !== '' ||
    (await page.evaluate(() => bExitScroll)) === false, 'the line runs');
  // signed in while the portal fails: still the kept posts, not the waiting text
  await page.evaluate((r) => App_SetUserInfo(r, 'demo', 'demo', '0', '0', '0'), DEMO);
  await settled(page, n + 1);
  now = await shown(page);
  eq([now.ids, now.stale, now.failures], [good.ids, true, 1], 'kept posts while the first refresh fails');
  // another account does not see them
  await inject(env, {});
  const id = await newPost(env, '离线之后的新消息 ' + Date.now());
  await nextRefresh(page);
  now = await expectFresh(page, 'first answer');
  eq(now.ids[0], String(id), 'fresh posts replace the kept ones');
  await page.closeAll();
});

// The item on show: its record id and its text as the line shows it.
const onShow = (page) => page.evaluate(() => {
  const first = FirstItem();
  return first ? [m_MsgJSON[+first.getAttribute('vxoindex')].id, first.textContent] : null;
});

test('a start with a kept timeline: the line rolls on after sign-in, and the first answer puts its own texts on show', async (env) => {
  const page = await barPage(env);
  const fresh = await page.evaluate(() => m_MsgJSON.map((r) => r.id + ' ' + r.text));
  const kept = JSON.parse((await storeOf(page)).timeline1);
  // [what, the kept answer's text]: as the portal sent it, and with the same
  // ids but other texts (the posts were edited on the portal meanwhile)
  const changed = await page.evaluate((t) => JSON.stringify(ParseJSON(t).map((r) => Object.assign(r, { text: '旧的文字 ' + r.id }))), kept.text);
  for (const [what, text] of [['the same posts', kept.text], ['the same ids, other texts', changed]]) {
    await page.evaluate((k) => localStorage.setItem('vxoStore', JSON.stringify({ timeline1: k })), JSON.stringify(Object.assign({}, kept, { text })));
    const n = await reload(page);
    const before = await onShow(page);
    eq(before[0], fresh[0].split(' ')[0], what + ': the kept posts on show before sign-in');
    if (text === changed) assert(before[1].includes('旧的文字'), what + ': with their kept texts: ' + before[1]);
    await page.evaluate((r) => App_SetUserInfo(r, 'demo', 'demo', '0', '0', '0'), DEMO);
    await settled(page, n + 1);
    const now = await shown(page);
    eq([now.stale, now.failures], [false, 0], what + ': the first answer came');
    eq(await page.evaluate(() => m_MsgJSON.map((r) => r.id + ' ' + r.text)), fresh, what + ': the answer\'s records');
    const texts = await page.evaluate(() => [...document.querySelectorAll('#ScrollList .scrollitem')].map((e) => e.textContent));
    assert(!texts.some((t) => t.includes('旧的文字')), what + ': the answer\'s texts on show: ' + texts);
    // the line rolls: hold, roll up (and sideways for a long one), then the next item
    const seen = [(await onShow(page))[0]];
    for (let i = 0; i < 3; i++) {
      let next = seen[seen.length - 1];
      for (let t = 0; t < 20000 && next === seen[seen.length - 1]; t += 250) {
        await page.clock.runFor(250);
        next = (await onShow(page))[0];
      }
      seen.push(next);
    }
    eq(new Set(seen).size, seen.length, what + ': the line rolls from item to item: ' + JSON.stringify(seen));
    eq(page.errors, [], what + ': no script error');
  }
  await page.closeAll();
});

test('kept timelines are service text: escaped like fresh answers; broken or foreign ones are ignored', async (env) => {
  const page = await barPage(env);
  const evil = JSON.stringify([{ id: '66', text: '<img src=x onerror="window.__pwned=1">[url=javascript:alert(1)]x[/url]', created_at: '2026-03-26 01:58:30',
    user: { id: '9', name: 'x', screen_name: '<b onmouseover="window.__pwned=2">坏</b>' } }]);
  const table = [
    ['hostile', JSON.stringify({ account: '', time: 1, text: evil }), ['66']],
    ['not JSON', '{"account":', null],
    ['no text', JSON.stringify({ account: '', time: 1 }), null],
    ['text not a list', JSON.stringify({ account: '', time: 1, text: '{"error":"x"}' }), null],
  ];
  for (const [what, kept, ids] of table) {
    await page.evaluate((k) => localStorage.setItem('vxoStore', JSON.stringify({ timeline1: k })), kept);
    await inject(env, { fail_rate: 1, fail_kinds: '500', fail_path_prefix: '/api/' });
    await reload(page);
    const now = await shown(page);
    if (ids) eq(now.ids, ids, what + ': shown');
    else eq(now.items, 0, what + ': nothing shown');
    const made = await page.evaluate(() => [...document.querySelectorAll('#ScrollList *')].map((e) => e.tagName + [...e.attributes].map((a) => ' ' + a.name).join('')));
    assert(made.every((m) => m === 'DIV class vxoindex' || m === 'SPAN class'), what + ': no markup from the kept text: ' + made);
    await page.hover('#ScrollArea').catch(() => {});
    eq(await page.evaluate(() => window.__pwned), undefined, what + ': nothing ran');
    eq(page.errors, [], what + ': no script error');
  }
  // kept for another account: not shown after that account signs in
  await page.evaluate((k) => localStorage.setItem('vxoStore', JSON.stringify({ timeline1: k })),
    JSON.stringify({ account: 'lina', time: 1, text: evil }));
  const n = await reload(page);
  await page.evaluate((r) => App_SetUserInfo(r, 'demo', 'demo', '0', '0', '0'), DEMO);
  await settled(page, n + 1);
  eq((await shown(page)).items, 0, 'another account\'s posts go at sign-in');
  eq(await page.evaluate(() => document.getElementById('ScrollList').innerText), '正在获取数据......', 'the waiting text instead');
  await page.closeAll();
});

test('the page comes back signed in, on the same view and item, without a login window', async (env) => {
  const page = await barPage(env, { emulate: false, restoreSignIn: [DEMO, 'demo', 'demo'] });
  await page.evaluate(() => GetWB(2));
  await settled(page, 2);
  await page.evaluate(() => ShowNextWB());
  await page.clock.runFor(60);
  await page.evaluate(() => ShowNextWB());
  await page.clock.runFor(60);
  const before = await page.evaluate(() => [m_iShowType, m_MsgJSON[+FirstItem().getAttribute('vxoindex')].id]);
  eq(before[0], 2, 'view 2');
  const n = await reload(page);
  await settled(page, n + 1);
  const after = await page.evaluate(() => [m_StrCurrentUserName, m_iShowType, m_MsgJSON[+FirstItem().getAttribute('vxoindex')].id]);
  eq(after, ['demo', ...before], 'signed in, same view, same item first');
  await page.clock.runFor(100);
  assert(!(await loginOpened(page)), 'no login window after the restart');
  eq((await shown(page)).stale, false, 'fresh');
  await page.closeAll();
});

test('the dialog keeps what the user types and gets it back when its page comes back', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 500, height: 300 });
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=5');
  await page.click('#SendMsgInput');
  await page.keyboard.type('还没写完的一句话');
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('vxoSession') || '{}')['2/session']);
  const state = JSON.parse(kept);
  eq([state.draft, state.key], ['还没写完的一句话', 'post'], 'the draft is kept as it is typed');
  await page.reload();
  await waitFor(() => page.evaluate(() => document.getElementById('SendMsgInput').value === '还没写完的一句话'), 'the draft back in the input');
  eq(await page.evaluate(() => document.getElementById('CharCount').innerText), '132', 'the counter counts it');
  // a draft is service-free text, but still only ever a value
  await page.evaluate(() => localStorage.setItem('vxoSession', JSON.stringify({ '2/session': JSON.stringify({ draft: '</textarea><img src=x onerror="window.__pwned=1">' }) })));
  await page.reload();
  await waitFor(() => page.evaluate(() => document.getElementById('SendMsgInput').value.startsWith('</textarea>')), 'a hostile draft as text');
  eq(await page.evaluate(() => [window.__pwned, document.querySelectorAll('img[src=x]').length]), [undefined, 0], 'nothing ran');
  await page.closeAll();
});

run('resilience', cases, { portalArgs: ['--control', 'on'] });
