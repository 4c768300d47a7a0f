'use strict';
// The login window's proxy page: its form, the checks before anything goes
// to the host, command 115 with percent-encoded fields, and the way back to
// the login page (which links to it).
const { run, newPage, commands, waitFor, assert, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

async function proxyPage(env, proxy) {
  const page = await newPage(env, { emulate: true, proxy: proxy || null }, { width: 245, height: 298 });
  await page.goto(env.bundle + 'proxy.html');
  return page;
}

const form = (page) => page.evaluate(() => ['ProxyHost', 'ProxyPort', 'ProxyUser', 'ProxyPassword']
  .map((id) => document.getElementById(id).value));

test('layout: the login page links to it; same size and style; saved values filled at load', async (env) => {
  const login = await newPage(env, { emulate: true }, { width: 245, height: 298 });
  await login.goto(env.bundle + 'login.html');
  const link = await login.evaluate(() => {
    const a = document.getElementById('ProxyLink');
    const b = a.getBoundingClientRect();
    return { text: a.textContent, target: a.target, inside: b.right <= 245 && b.bottom <= 271 && b.width > 0 };
  });
  eq([link.text, link.target, link.inside], ['代理设置', '', true], 'login page link (same window, inside the form)');
  await login.click('#ProxyLink');
  await waitFor(async () => login.url().endsWith('/proxy.html'), 'the proxy page in the same window');
  await login.closeAll();

  const page = await proxyPage(env, ['proxy.example.com', '3128', 'alice', 'p|w']);
  const r = await page.evaluate(() => ({
    title: document.title, body: [document.body.className, document.body.offsetWidth, document.body.offsetHeight],
    labels: [...document.querySelectorAll('label')].map((l) => l.textContent),
    tabs: ['ProxyHost', 'ProxyPort', 'ProxyUser', 'ProxyPassword', 'SaveBtn', 'BackLink'].map((id) => document.getElementById(id).tabIndex),
    password: document.getElementById('ProxyPassword').type, save: document.getElementById('SaveBtn').value,
    button: (() => { const b = document.getElementById('SaveBtn').getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; })(),
    focus: document.activeElement.id, text: document.body.innerText,
  }));
  eq(r.title, '代理设置', 'title');
  eq(r.body, ['loginface', 245, 298], 'the login window size');
  eq(r.labels, ['地址：', '端口：', '用户：', '密码：'], 'labels');
  eq(r.tabs, [1, 2, 3, 4, 5, 6], 'tab order');
  eq([r.password, r.save, r.button], ['password', '保存', [85, 240, 80, 30]], 'password input and save button');
  assert(r.text.includes('地址留空即使用系统的代理设置。') && r.text.includes('返回登录'), 'hint and way back: ' + r.text);
  eq(r.focus, 'ProxyHost', 'focus');
  eq(await commands(page), ['VXO://115|GET'], 'asks the host at load');
  eq(await form(page), ['proxy.example.com', '3128', 'alice', 'p|w'], 'filled by App_SetProxy');
  await page.closeAll();
});

test('save: fields percent-encoded, then back to the login page; Enter moves on and saves', async (env) => {
  const page = await proxyPage(env);
  const logged = [];
  page.on('console', (m) => logged.push(m.text()));
  await page.fill('#ProxyHost', ' 127.0.0.1 ');
  await page.fill('#ProxyPort', '8080');
  await page.fill('#ProxyUser', '张 三');
  await page.fill('#ProxyPassword', 'a|b%c');
  await page.focus('#ProxyPassword');
  await page.keyboard.press('Enter');
  await waitFor(async () => page.url().endsWith('/login.html'), 'back on the login page');
  eq(page.dialogs, [], 'no message');
  assert(logged.some((t) => t.includes('VXO://115|SET|127.0.0.1|8080|%E5%BC%A0%20%E4%B8%89|a%7Cb%25c')),
    'the command sent before leaving: ' + logged.join(' / '));
  await page.closeAll();

  const again = await proxyPage(env);
  await again.evaluate(() => { window.__sent = []; const u = URLNavigateFun; URLNavigateFun = (c) => { window.__sent.push(c); u(c); }; BackToLogin = () => {}; });
  await again.fill('#ProxyHost', 'proxy-1.corp.example');
  await again.focus('#ProxyHost');
  await again.keyboard.press('Enter');
  eq(await again.evaluate(() => document.activeElement.id), 'ProxyPort', 'Enter moves to the port');
  await again.keyboard.type('3128');
  await again.click('#SaveBtn');
  eq(await again.evaluate(() => window.__sent), ['VXO://115|SET|proxy-1.corp.example|3128||'], 'no credentials');
  await again.fill('#ProxyHost', '[::1]');
  await again.fill('#ProxyUser', 'u');
  await again.fill('#ProxyPassword', 'a|b%c');
  await again.click('#SaveBtn');
  eq((await again.evaluate(() => window.__sent))[1], 'VXO://115|SET|%5B%3A%3A1%5D|3128|u|a%7Cb%25c', 'IPv6 and an encoded password');
  // An empty address clears everything: the desktop's settings again.
  await again.fill('#ProxyHost', '');
  await again.click('#SaveBtn');
  eq((await again.evaluate(() => window.__sent))[2], 'VXO://115|SET||||', 'cleared');
  await again.closeAll();
});

test('refusals: bad addresses, ports and credentials stay on the page and send nothing', async (env) => {
  const rows = [
    // host, port, user, password, message, focus
    ['proxy.example.com/evil', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['http://proxy', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['user@proxy', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['pro xy', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['-proxy', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['a'.repeat(64) + '.example', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['[::1];rm', '80', '', '', '请输入正确的代理服务器地址！', 'ProxyHost'],
    ['proxy', '', '', '', '请输入正确的端口（1-65535）！', 'ProxyPort'],
    ['proxy', '0', '', '', '请输入正确的端口（1-65535）！', 'ProxyPort'],
    ['proxy', '65536', '', '', '请输入正确的端口（1-65535）！', 'ProxyPort'],
    ['proxy', '8o', '', '', '请输入正确的端口（1-65535）！', 'ProxyPort'],
    ['proxy', '80', '', 'secret', '请输入正确的代理用户名！', 'ProxyUser'],
    ['proxy', '80', 'a\u0007b', '', '请输入正确的代理用户名！', 'ProxyUser'],
  ];
  for (const [host, port, user, password, message, focus] of rows) {
    const page = await proxyPage(env);
    await page.evaluate((v) => {
      ['ProxyHost', 'ProxyPort', 'ProxyUser', 'ProxyPassword'].forEach((id, i) => { document.getElementById(id).value = v[i]; });
    }, [host, port, user, password]);
    await page.click('#SaveBtn');
    const what = JSON.stringify([host, port, user]);
    eq(page.dialogs.map((d) => d.message), [message], what + ': message');
    eq(await page.evaluate(() => document.activeElement.id), focus, what + ': focus');
    eq(await commands(page), ['VXO://115|GET'], what + ': nothing sent');
    assert(page.url().endsWith('/proxy.html'), what + ': stays');
    await page.closeAll();
  }
});

test('the way back keeps the proxy untouched', async (env) => {
  const page = await proxyPage(env, ['proxy', '3128', '', '']);
  await page.click('#BackLink');
  await waitFor(async () => page.url().endsWith('/login.html'), 'the login page');
  const sent = await commands(page);
  assert(!sent.some((c) => c.startsWith('VXO://115|SET')), 'nothing saved: ' + sent);
  await page.closeAll();
});

run('proxy', cases);
