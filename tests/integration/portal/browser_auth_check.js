// A real browser against the portal's Basic authentication, the way the
// pages' request library calls it: XMLHttpRequest.open(method, url, async,
// user, password). The right password must get the record, a wrong one the
// error answer, and the browser must never stop at a password prompt.
// Usage: node browser_auth_check.js PATH/TO/velmora-portal
'use strict';
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const { chromium } = require('playwright-core');

function startPortal(exe) {
  const portal = spawn(exe, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => portal.on('exit', (code, signal) => resolve({ code, signal })));
  const base = new Promise((resolve, reject) => {
    readline.createInterface({ input: portal.stdout }).once('line', (line) => {
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
      if (m) resolve(m[1]);
      else reject(new Error(`first line: ${line}`));
    });
    portal.once('exit', () => reject(new Error('the portal ended before listening')));
  });
  return { portal, exited, base };
}

async function main() {
  const exe = process.argv[2];
  assert.ok(exe && fs.existsSync(exe), 'usage: browser_auth_check.js velmora-portal');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vxo-auth-'));
  const { portal, exited, base } = startPortal(exe);
  let browser;
  try {
    const origin = await base;
    const api = origin + 'api/';
    const page = path.join(dir, 'page.html');
    fs.writeFileSync(page, '<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>');
    // open(method, url, async, user, password), optionally with the Basic
    // header written by the page itself (UTF-8, as the portal expects).
    const send = ([method, url, user, psw, data, header]) => new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open(method, url, true, user, psw);
      if (header) x.setRequestHeader('Authorization', 'Basic ' + btoa(unescape(encodeURIComponent(user + ':' + psw))));
      if (data) x.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded; charset=UTF-8');
      x.onloadend = () => resolve({ status: x.status, text: x.responseText });
      x.send(data || null);
    });
    const flags = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--no-first-run'];

    // 1. The challenge: a page of the portal's own origin hands the account to
    //    open() only; the browser answers the 401 challenge with it. A wrong
    //    password ends in the error answer, not in a password prompt.
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: flags });
    let tab = await (await browser.newContext()).newPage();
    await tab.goto(origin + 'qanvelmora/help/');
    const verify = api + 'account/verify_credentials.json';
    let r = await tab.evaluate(send, ['GET', verify + '?random_download_url=1', 'demo', 'nope', '', false]);
    assert.strictEqual(r.status, 401);
    assert.ok(r.text.includes('"error":'), r.text);
    r = await tab.evaluate(send, ['GET', verify + '?random_download_url=2', 'demo', 'demo', '', false]);
    assert.strictEqual(r.status, 200, r.text);
    assert.strictEqual(JSON.parse(r.text).name, 'demo');
    r = await tab.evaluate(send, ['GET', verify + '?random_download_url=3', 'lina', 'lina1', '', false]);
    assert.strictEqual(JSON.parse(r.text).name, 'lina');
    await browser.close();

    // 2. A local page (file: URL) with and without web security: Chromium
    //    does not answer a cross-origin challenge, so the Basic header goes
    //    along; without web security it takes the CORS preflight.
    for (const extra of [['--disable-web-security', '--allow-file-access-from-files'], []]) {
      browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: flags.concat(extra) });
      tab = await (await browser.newContext()).newPage();
      await tab.goto('file://' + page);
      r = await tab.evaluate(send, ['GET', verify + '?random_download_url=4', 'demo', 'demo', '', true]);
      assert.strictEqual(r.status, 200, `${extra} ${r.text}`);
      r = await tab.evaluate(send, ['GET', verify + '?random_download_url=5', 'demo', 'bad', '', true]);
      assert.strictEqual(r.status, 401);
      assert.ok(r.text.includes('"error":'));
      const status = '浏览器发的微博' + extra.length;
      r = await tab.evaluate(send, ['POST', api + 'statuses/update.json?random_download_url=6', 'demo', 'demo',
                                    'location=&source=' + encodeURIComponent('蓝桥阅栏') + '&status=' +
                                    encodeURIComponent(status), true]);
      assert.strictEqual(r.status, 200, r.text);
      r = await tab.evaluate(send, ['GET', api + 'statuses/friends_timeline.json?count=1&id=demo', 'demo', 'demo', '', true]);
      assert.strictEqual(JSON.parse(r.text.replace(/\r\n\{\}/g, '{}'))[0].text, status);
      await browser.close();
    }
    browser = null;
    console.log('browser auth check passed');
  } finally {
    if (browser) await browser.close();
    portal.kill('SIGTERM');
    const { code } = await exited;
    fs.rmSync(dir, { recursive: true, force: true });
    assert.strictEqual(code, 0, `portal exit code ${code}`);
  }
}

const guard = setTimeout(() => {
  console.error('browser auth check timed out');
  process.exit(1);
}, 110000);
main().then(() => clearTimeout(guard)).catch((e) => {
  console.error(e);
  process.exit(1);
});
