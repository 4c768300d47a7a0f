'use strict';
// The dialog's drafts (WBDialgos.html): what the user typed and did not send
// is the draft of its kind (new post, reply to that post, private message to
// that user); a dialog closed or replaced keeps it and the next dialog of
// that kind opens with it; sending or emptying clears it; an opener's own
// text (a recommendation) is not the user's draft; a multi-piece send keeps
// every piece not confirmed sent. The stand-in host keeps drafts as the
// program does (support/external-stub.js).
const { run, newPage, waitFor, assert, eq, startPortal, argValue } = require('./support/env');
const { startHarness } = require('./support/harness');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// The main page signed in through the stand-in host, which shows the
// dialogs it opens as in-page windows.
async function signedInMain(env) {
  const page = await newPage(env, { emulate: true, saved: ['demo', 'demo', '1', '1', '0'] }, { width: 900, height: 500 });
  await page.goto(env.bundle + 'mainindex.html');
  await waitFor(() => page.evaluate(() => m_StrCurrentUserName === 'demo' && m_MsgJSON.length >= 2), 'sign-in and posts', 30000);
  return page;
}

const dialogFrame = (page) => page.frames().find((f) => f.url().includes('WBDialgos.html'));
const inputOf = (frame) => frame.evaluate(() => document.getElementById('SendMsgInput').value);

// Waits for the dialog a call of the main page (or another opener) opened,
// filled by its opener.
async function dialogOpenedBy(page, open) {
  const old = dialogFrame(page);
  if (old) await old.evaluate(() => { window.__replaced = true; }).catch(() => {});
  await open();
  return waitFor(async () => {
    const f = dialogFrame(page);
    const ready = f && await f.evaluate(() => !window.__replaced && document.readyState === 'complete'
      && m_StrCurrentUserName === 'demo').catch(() => false);
    return ready && f;
  }, 'the dialog');
}

// ShowTalkDlg(index, kind): -1, 5 the new post (post button, hot key); i, 1 a reply to post i.
const talk = (page, index, kind) => dialogOpenedBy(page, () => page.evaluate(([i, k]) => ShowTalkDlg(i, k), [index, kind]));

async function type(page, frame, text) {
  await frame.focus('#SendMsgInput');
  await page.keyboard.type(text);
}

const closeDialog = (page) => page.evaluate(() => window.__vxo.closeWindow('2'));
const kept = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vxoDrafts') || '{}'));

test('each kind has its own draft: closed or replaced, the next dialog of that kind opens with it; emptied, it is gone', async (env) => {
  const page = await signedInMain(env);
  let d = await talk(page, -1, 5);
  eq(await inputOf(d), '', 'a first new post is empty');
  await type(page, d, '新帖还没写完');
  d = await talk(page, 0, 1);
  eq(await inputOf(d), '', 'a reply does not get the new post\'s text');
  await type(page, d, '回复一半 <b>x</b> & y');
  await closeDialog(page);

  d = await talk(page, -1, 5);
  eq(await inputOf(d), '新帖还没写完', 'the replaced new post\'s text is back');
  eq(await d.evaluate(() => document.getElementById('CharCount').textContent), String(140 - 6), 'counted');
  d = await talk(page, 1, 1);
  eq(await inputOf(d), '', 'a reply to another post: none');
  d = await talk(page, 0, 1);
  eq(await inputOf(d), '回复一半 <b>x</b> & y', 'the closed reply\'s text is back, as typed');
  eq(await d.evaluate(() => document.querySelectorAll('#SendMsgArea b').length), 0, 'only ever a value');

  // a private message to the post's author: the input empty, the author's draft
  await d.focus('#SendMsgInput');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await d.click('#sendprivatemsgbtn');
  eq(await inputOf(d), '', 'no private-message draft yet');
  await type(page, d, '私信草稿');
  const author = await d.evaluate(() => m_InfoJSON.name);
  await closeDialog(page);
  eq(await kept(page), { post: '新帖还没写完', ['pm/' + author]: '私信草稿' }, 'kept: the emptied reply is gone');

  d = await talk(page, 0, 1);
  eq(await inputOf(d), '', 'emptied reply: no draft');
  await d.click('#sendprivatemsgbtn');
  eq(await inputOf(d), '私信草稿', 'the private message to that user opens with its draft');
  await page.closeAll();
});

test('a recommendation\'s text wins and the kept draft stays kept; once edited it is the user\'s', async (env) => {
  const page = await signedInMain(env);
  let d = await talk(page, -1, 5);
  await type(page, d, '我自己的草稿');
  await closeDialog(page);

  await page.evaluate(() => ShowInNewForm('stocks.html', '1', -1, -1));
  const stocks = await waitFor(() => page.frames().find((f) => f.url().includes('stocks.html')), 'the stocks page');
  await waitFor(() => stocks.evaluate(() => typeof ShowRecommendDialog === 'function' && document.readyState === 'complete'), 'the stocks page loaded');
  const recommend = () => dialogOpenedBy(page, () => stocks.evaluate(() => {
    m_StrCurrentUserName = 'demo';
    ShowRecommendDialog('我向大家推荐“浦发银行[600000]”:');
  }));
  d = await recommend();
  eq(await inputOf(d), '我向大家推荐“浦发银行[600000]”:', 'the opener\'s text');
  await new Promise((r) => setTimeout(r, 2000)); // past the page's keep delay
  await closeDialog(page);
  d = await talk(page, -1, 5);
  eq(await inputOf(d), '我自己的草稿', 'the older draft stayed kept');

  d = await recommend();
  await d.focus('#SendMsgInput');
  await page.keyboard.press('End');
  await page.keyboard.type('值得一看');
  await closeDialog(page);
  d = await talk(page, -1, 5);
  eq(await inputOf(d), '我向大家推荐“浦发银行[600000]”:值得一看', 'an edited recommendation is the user\'s draft');
  await page.closeAll();
});

test('a pause in the typing keeps the draft without waiting for the window to close', async (env) => {
  const page = await signedInMain(env);
  const d = await talk(page, -1, 5);
  await type(page, d, '停一下');
  eq(await kept(page), {}, 'not while typing');
  await waitFor(async () => (await kept(page)).post === '停一下', 'the draft kept after a pause', 5000);
  await page.closeAll();
});

// A dialog page on its own, as its openers fill it, against a portal of its
// own (failures or slow answers injected).
async function withPortal(env, args, fn) {
  const portal = await startPortal(argValue('--portal'), args);
  const harness = await startHarness({ portalUrl: portal.url });
  try {
    await fn({ bundle: harness.url + 'bundle/', browser: env.browser, portal });
  } finally {
    await harness.close();
    await portal.stop();
  }
}

// `page`: the same page again (its stand-in host's store), as after a close.
async function newPostDialog(local, page) {
  page = page || await newPage(local, { emulate: false }, { width: 403, height: 145 });
  await page.goto(local.bundle + 'WBDialgos.html?t=#&pageindex=5');
  await page.evaluate(() => {
    SetInfoJSON('{}');
    SetDlgContext('5');
    App_SetCommand('m_StrCurrentUserName = "demo";m_StrCurrentPassword = "demo";');
    // what the input and the kept state hold at each message
    window.__seen = [];
    const alertOf = window.alert;
    window.alert = function (m) {
      const state = JSON.parse(JSON.parse(localStorage.getItem('vxoSession') || '{}')['2/session'] || '{}');
      window.__seen.push([m, document.getElementById('SendMsgInput').value, state.draft, state.key]);
      return alertOf.call(window, m);
    };
  });
  return page;
}

function letters(n) {
  let s = '';
  for (let i = 0; i < n; i++) s += 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'[i % 26];
  return s;
}

test('a multi-piece send with a failing piece: a piece leaves the input and the draft only once sent, the failed ones stay', async (env) => {
  // with this seed the first piece goes through and a later one fails
  await withPortal(env, ['--fail-rate', '0.5', '--fail-kinds', '500', '--fail-path-prefix', '/api/statuses/update.json', '--fail-seed', '4'], async (local) => {
    const page = await newPostDialog(local);
    const text = 'd' + Date.now() + ' ' + letters(600);
    const answers = [];
    page.on('response', (r) => { if (r.url().includes('/api/statuses/update.json')) answers.push(r.status()); });
    await page.focus('#SendMsgInput');
    await page.evaluate((t) => { document.getElementById('SendMsgInput').value = t; }, text);
    await page.keyboard.type('.');
    await page.keyboard.press('Control+Enter');
    await waitFor(() => page.evaluate(() => window.__seen.length === 5 && !document.getElementById('SendMsgInput').disabled), 'the send to finish', 30000);
    const pieces = await page.evaluate((t) => CutRawText(t), text + '.');
    assert(answers.includes(200) && answers.some((s) => s !== 200), 'some pieces sent, some failed: ' + answers);
    const seen = await page.evaluate(() => window.__seen);
    seen.forEach(([, input, draft, key], k) => {
      const unsent = pieces.filter((p, i) => !(i <= k && answers[i] === 200)).join('');
      eq([input, draft, key], [unsent, unsent, 'post'], `after answer ${k + 1} (${answers[k]})`);
    });
    const failed = pieces.filter((p, i) => answers[i] !== 200).join('');
    eq(await page.evaluate(() => document.getElementById('SendMsgInput').value), failed, 'the failed pieces stay, without prefixes');
    await waitFor(async () => (await kept(page)).post === failed, 'the failed pieces kept as the draft', 5000);
    await page.closeAll();
  });
});

test('closing the window while pieces are pending keeps the unconfirmed ones; a full send clears the draft', async (env) => {
  await withPortal(env, ['--latency', '1500'], async (local) => {
    const page = await newPostDialog(local);
    const text = 'p' + Date.now() + ' ' + letters(300);
    await page.focus('#SendMsgInput');
    await page.keyboard.type(text);
    const pieces = await page.evaluate((t) => CutRawText(t), text);
    eq(pieces.length, 3, 'three pieces');
    await page.keyboard.press('Control+Enter');
    await waitFor(() => page.evaluate(() => window.__seen.length === 1), 'the first answer', 10000);
    // the user closes the window while the second piece is on its way; the
    // next new post opens in its place
    await page.evaluate(() => window.__vxo.closeWindow('2'));
    await page.goto('about:blank');
    const back = await newPostDialog(local, page);
    eq(await back.evaluate(() => document.getElementById('SendMsgInput').value), pieces.slice(1).join(''), 'the unconfirmed pieces are the draft');
    await back.keyboard.press('Control+Enter');
    await waitFor(() => back.evaluate(() => window.__seen.length === 2 && !document.getElementById('SendMsgInput').disabled), 'the send to finish', 30000);
    eq(await kept(back), {}, 'sent: no draft left');
    await page.closeAll();
  });
});

run('drafts', cases);
