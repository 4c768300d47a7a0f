'use strict';
// What every page test needs: the reference portal on a free loopback port,
// the bundle harness in front of it, headless Chromium, and a small runner
// that runs the cases of one file in order and fails loudly.
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { chromium } = require('playwright-core');
const { startHarness } = require('./harness');

const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run'];

function argValue(name) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : undefined;
}

// The portal's sample configuration (it holds the demo quote key).
const PORTAL_CONF = path.resolve(__dirname, '..', '..', '..', '..', 'portal', 'data', 'portal.conf');

// config: a configuration file read first (the options after it override it).
function startPortal(exe, extraArgs, config) {
  if (!exe) throw new Error('no portal program given (--portal PATH)');
  if (!fs.existsSync(exe)) throw new Error(`portal program not found: ${exe}`);
  return new Promise((resolve, reject) => {
    const args = (config ? ['--config', config] : []).concat(['--port', '0'], extraArgs || []);
    const proc = spawn(exe, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    // never leave the portal behind, whatever ends this process
    process.on('exit', () => { if (proc.exitCode === null) proc.kill('SIGKILL'); });
    let stderr = '';
    proc.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error('portal did not start in 30 s: ' + stderr)); }, 30000);
    const rl = readline.createInterface({ input: proc.stdout });
    rl.once('line', (line) => {
      clearTimeout(timer);
      const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line.trim());
      if (!m) { proc.kill('SIGKILL'); reject(new Error('unexpected first line from the portal: ' + line)); return; }
      resolve({
        url: m[1], proc,
        stop: () => new Promise((r) => { if (proc.exitCode !== null) return r(); proc.once('exit', () => r()); proc.kill('SIGTERM'); }),
      });
    });
    proc.once('exit', (code) => { clearTimeout(timer); reject(new Error(`portal exited (${code}): ${stderr}`)); });
  });
}

async function launchBrowser() {
  if (!fs.existsSync(CHROMIUM)) throw new Error(`Chromium not found at ${CHROMIUM} (Debian package chromium)`);
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, timeout: 60000 });
}

// The quote key of the deployment settings the portal wrote for its clients.
async function clientQuoteKey(file) {
  const text = await waitFor(() => fs.existsSync(file) && fs.readFileSync(file, 'utf8'), 'the portal\'s client settings');
  const m = /^G_QUOTESAPIKEY=(.*)$/m.exec(text);
  if (!m) throw new Error('no G_QUOTESAPIKEY in the portal\'s client settings');
  return m[1].trim().replace(/^"(.*)"$/, '$1');
}

// Starts portal (with its sample configuration), harness and browser; gives
// them to the suite. The pages get the portal's quote key, as the program
// hands its deployment settings to the unpacked bundle.
async function setup(opts) {
  opts = opts || {};
  const env = {};
  const clientConf = path.join(tempDir('velmora-pages-'), 'velmora.conf');
  env.portal = await startPortal(argValue('--portal'), ['--client-config', clientConf].concat(opts.portalArgs || []), PORTAL_CONF);
  env.quoteKey = await clientQuoteKey(clientConf);
  fs.rmSync(path.dirname(clientConf), { recursive: true, force: true });
  env.harness = await startHarness({ portalUrl: env.portal.url, apiKey: env.quoteKey });
  env.base = env.harness.url;              // http://127.0.0.1:PORT/
  env.bundle = env.harness.url + 'bundle/';
  env.browser = await launchBrowser();
  env.close = async () => {
    try { await env.browser.close(); } catch (e) { }
    try { await env.harness.close(); } catch (e) { }
    try { await env.portal.stop(); } catch (e) { }
  };
  return env;
}

// A fresh page; host: the stub's configuration (window.__vxoHost).
// options: further browser context options (reducedMotion, deviceScaleFactor...).
async function newPage(env, host, viewport, options) {
  const context = await env.browser.newContext(Object.assign({ viewport: viewport || { width: 800, height: 400 },
    timezoneId: 'Asia/Shanghai', locale: 'zh-CN' }, options || {}));
  const page = await context.newPage();
  page.dialogs = [];
  page.on('dialog', async (d) => {
    page.dialogs.push({ type: d.type(), message: d.message() });
    if (page.dialogAnswer !== undefined && d.type() === 'confirm') await (page.dialogAnswer ? d.accept() : d.dismiss());
    else await d.accept();
  });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e)));
  await context.addInitScript((h) => { window.__vxoHost = h; }, host || { emulate: false });
  page.closeAll = () => context.close();
  return page;
}

// Calls recorded by the stub in a frame (or the page).
function calls(frame) {
  return frame.evaluate(() => (window.__vxo ? window.__vxo.calls : []));
}

function commands(frame) {
  return calls(frame).then((c) => c.filter((a) => a[0] === 4).map((a) => a[1]));
}

async function waitFor(fn, what, timeout) {
  const end = Date.now() + (timeout || 20000);
  let last;
  for (;;) {
    try { last = await fn(); if (last) return last; } catch (e) { last = e; }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}` + (last instanceof Error ? `: ${last.message}` : ''));
    await new Promise((r) => setTimeout(r, 50));
  }
}

function assert(cond, msg) {
  if (!cond) throw new Error('assertion failed: ' + msg);
}

function eq(actual, expected, msg) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${msg}\n   expected: ${e}\n   actual:   ${a}`);
}

// Runs the cases in order; every case is reported; exits 1 when one failed.
async function run(suite, cases, opts) {
  let env;
  let failed = 0;
  try {
    env = await setup(opts);
  } catch (e) {
    console.error(`${suite}: cannot set up: ${e.stack || e}`);
    process.exit(1);
  }
  for (const [name, fn] of cases) {
    const t0 = Date.now();
    try {
      await fn(env);
      console.log(`ok   ${suite}: ${name} (${Date.now() - t0} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${suite}: ${name}\n     ${String(e.stack || e).split('\n').join('\n     ')}`);
    }
  }
  await env.close();
  console.log(`${suite}: ${cases.length - failed} of ${cases.length} passed`);
  process.exit(failed ? 1 : 0);
}

function tempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

module.exports = { setup, newPage, calls, commands, waitFor, assert, eq, run, startPortal, launchBrowser, tempDir, argValue };
