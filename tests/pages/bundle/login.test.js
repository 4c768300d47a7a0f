'use strict';
// The login page against the reference portal, with the recording stand-in
// for the program's `external` object playing the host's answer to 102.
const { run, newPage, calls, commands, waitFor, assert, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

async function loginPage(env, saved, viewport) {
  const page = await newPage(env, { emulate: true, saved: saved || null }, viewport || { width: 245, height: 298 });
  return page;
}

const state = (page) => page.evaluate(() => ({
  progress: getComputedStyle(document.getElementById('Loginprogressing')).display,
  button: getComputedStyle(document.getElementById('LonginBtn')).display,
  focus: document.activeElement ? document.activeElement.id : '',
  user: document.getElementById('UserName').value,
  psw: document.getElementById('UserPassword').value,
}));

test('layout: ids, texts, tooltips, tab order, sizes and links', async (env) => {
  const page = await loginPage(env);
  await page.goto(env.bundle + 'login.html');
  const r = await page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const rect = (s) => { const b = q(s).getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
    return {
      title: document.title, body: [document.body.className, document.body.offsetWidth, document.body.offsetHeight],
      tabs: ['UserName', 'UserPassword', 'RememberPSW', 'AutoLogin', 'AutoStart', 'RegisterLink', 'ForgetLink'].map((id) => document.getElementById(id).tabIndex),
      max: q('#UserName').maxLength, classes: [q('#UserName').className, q('#UserPassword').className, q('#UserPassword').type],
      inputs: [rect('#UserName')[2], rect('#UserName')[3]],
      button: rect('#LonginBtn'), progress: (() => { ShowProgress(true); const p = rect('#Loginprogressing'); ShowProgress(false); return p; })(), progressText: q('#Loginprogressing').textContent,
      tips: [q('#RegisterLink').title, q('#ForgetLink').title, q('#MakerLink').title],
      links: [q('#RegisterLink').href, q('#ForgetLink').href, q('#MakerLink').href, q('#WebLink').href, q('#MakerLink').target, q('#WebLink').target, q('#RegisterLink').target],
      texts: document.body.innerText.replace(/\s+/g, ' ').trim(), api: G_WEBPATH, pass: G_PASSPORTPATH, maker: G_MAKERPATH,
      labels: [...document.querySelectorAll('label')].map((l) => l.textContent),
    };
  });
  eq(r.title, '蓝桥阅栏', 'title');
  eq(r.body, ['loginface', 245, 298], 'body class and size');
  eq(r.tabs, [1, 2, 3, 4, 5, 6, 7], 'tab order');
  eq(r.max, 12, 'account at most 12 characters');
  eq(r.classes, ['UserName logininput', 'UserPassword logininput', 'password'], 'input classes');
  eq(r.inputs, [150, 20], 'input size');
  eq(r.button, [85, 240, 80, 30], 'login button place and size');
  eq(r.progress, [10, 80, 230, 155], 'progress box');
  eq(r.progressText, '正在登录中......', 'progress text');
  eq(r.tips, ['没有微博的帐号？现在马上注册一个！', '忘记微博的密码？赶快去找回来！', '访问维克索工作室'], 'tooltips');
  eq(r.links, [r.pass + 'accounts/Register', r.pass + 'accounts/ForgetPassword', r.maker, r.api + 'index', '_blank', '_blank', '_blank'], 'links');
  eq(r.labels, ['记住密码', '自动登录', '开机自启动'], 'check boxes');
  assert(r.texts.includes('帐号：') && r.texts.includes('密码：') && r.texts.includes('维克索工作室') && r.texts.includes('澄川资讯'), 'texts: ' + r.texts);
  await page.fill('#UserName', 'abcdefghijklmnopq');
  await page.focus('#UserName');
  await page.keyboard.type('xyz');
  eq((await state(page)).user.length, 12, 'a longer account name cannot be typed');
  eq(await commands(page), ['VXO://102|LOGIN'], 'only 102 at load without saved values');
  eq((await state(page)).focus, 'UserName', 'focus');
  await page.closeAll();
});

test('saved values and auto-login: 102, App_SetInfo, 103, 101 with the record kept for the host', async (env) => {
  const page = await loginPage(env, ['demo', 'demo', '1', '1', '0']);
  await page.goto(env.bundle + 'login.html');
  await waitFor(async () => (await commands(page)).length >= 3, 'command 101');
  eq(await commands(page), ['VXO://102|LOGIN', 'VXO://103|LOGINSTART', 'VXO://101|demo|demo|1|1|0'], 'commands');
  const info = await page.evaluate(() => App_GetUserInfo());
  const rec = JSON.parse(info);
  eq([rec.id, rec.name, rec.geo === undefined], ['101', 'demo', true], 'account record');
  const s = await state(page);
  eq([s.progress, s.button], ['block', 'none'], 'stays in progress state');
  eq(page.dialogs, [], 'no messages');
  const boxes = await page.evaluate(() => ['RememberPSW', 'AutoLogin', 'AutoStart'].map((i) => document.getElementById(i).checked));
  eq(boxes, [true, true, false], 'boxes from the saved flags');
  await page.closeAll();
});

test('refusals: empty account, blank password, auto-login without a saved password', async (env) => {
  const page = await loginPage(env, ['zhangwei', '', '0', '1', '1']);
  await page.goto(env.bundle + 'login.html');
  await waitFor(() => page.dialogs.length === 1, 'the message');
  eq(page.dialogs.map((d) => d.message), ['请先输入密码！'], 'auto-login without password');
  let s = await state(page);
  eq([s.focus, s.progress, s.button, s.user], ['UserPassword', 'none', 'block', 'zhangwei'], 'form waits');
  await page.fill('#UserName', '   ');
  await page.click('#LonginBtn');
  await waitFor(() => page.dialogs.length === 2, 'second message');
  eq(page.dialogs[1].message, '请先输入帐号！', 'blank account');
  eq((await state(page)).focus, 'UserName', 'focus on the account');
  await page.fill('#UserName', 'zhangwei');
  await page.fill('#UserPassword', '   ');
  await page.click('#LonginBtn');
  await waitFor(() => page.dialogs.length === 3, 'third message');
  eq(page.dialogs[2].message, '请先输入密码！', 'password of blanks');
  eq((await state(page)).focus, 'UserPassword', 'focus on the password');
  eq(await commands(page), ['VXO://102|LOGIN'], 'no check started');
  await page.closeAll();
});

test('check answers: wrong credentials, unreachable, placeholder, error text with 200, unreadable', async (env) => {
  const table = [
    ['wrong password (portal)', null, 'wrong', '帐号或者密码错误，请重新输入！', 'UserName'],
    ['unreachable portal', (r) => r.abort('connectionrefused'), 'demo', '无法登录，请确认您的网络是否正常然后再试。', 'UserPassword'],
    ['server error', (r) => r.fulfill({ status: 500, body: 'oops' }), 'demo', '无法登录，请确认您的网络是否正常然后再试。', 'UserPassword'],
    ['placeholder account', (r) => r.fulfill({ status: 200, body: '{"id":"0","name":"deleted"}' }), 'demo', '无法登录，请确认您的网络是否正常然后再试。', 'UserPassword'],
    ['error text with 200', (r) => r.fulfill({ status: 200, body: '{"request":"x","error":"Could not authenticate you."}' }), 'demo', '帐号或者密码错误，请重新输入！', 'UserName'],
    ['unreadable answer', (r) => r.fulfill({ status: 200, body: '<html>proxy page</html>' }), 'demo', null, null],
    ['answer without id', (r) => r.fulfill({ status: 200, body: '{"name":"demo"}' }), 'demo', null, null],
  ];
  for (const [what, route, psw, message, focus] of table) {
    const page = await loginPage(env);
    let release = () => {};
    const gate = new Promise((r) => { release = r; });
    if (route) await page.route('**/api/account/verify_credentials.json**', async (r) => { await gate; await route(r); });
    await page.goto(env.bundle + 'login.html');
    await page.fill('#UserName', 'demo');
    await page.fill('#UserPassword', psw);
    await page.click('#LonginBtn');
    if (route) {
      // The answer is held back, so the check must show its progress and stay there.
      await waitFor(async () => (await state(page)).progress === 'block', what + ': progress shown');
      const s = await state(page);
      eq([s.progress, s.button], ['block', 'none'], what + ': progress while checking');
    }
    release();
    await waitFor(async () => (await commands(page)).includes('VXO://104|LOGINFAIL'), what + ': 104');
    eq(await commands(page), ['VXO://102|LOGIN', 'VXO://103|LOGINSTART', 'VXO://104|LOGINFAIL'], what + ': commands');
    eq(page.dialogs.map((d) => d.message), message ? [message] : [], what + ': message');
    const s = await state(page);
    eq([s.progress, s.button, s.user, s.psw], ['none', 'block', 'demo', psw], what + ': form usable, filled as typed');
    if (focus) eq(s.focus, focus, what + ': focus');
    await page.closeAll();
  }
});

test('Enter in the password input starts the login; the password goes untrimmed', async (env) => {
  const page = await loginPage(env);
  await page.route('**/api/account/verify_credentials.json**',
    (r) => r.fulfill({ status: 200, body: '{"id":"102","name":"zhangwei","geo":\r\n{}}' }));
  await page.goto(env.bundle + 'login.html');
  await page.fill('#UserName', 'zhangwei');
  await page.fill('#UserPassword', ' pass word ');
  await page.check('#AutoStart');
  await page.focus('#UserPassword');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await commands(page)).length === 3, '101');
  eq((await commands(page))[2], 'VXO://101|zhangwei| pass word |0|0|1', '101 fields');
  eq(await page.evaluate(() => App_GetUserInfo()), '{"id":"102","name":"zhangwei","geo":{}}', 'repaired record');
  await page.closeAll();
});

run('login', cases);
