'use strict';
// The main page (the bar) in a test: posts as the service sends them, the
// page loaded on a paused clock, and signed in as the program signs it in.
const { newPage } = require('./env');

const T0 = new Date('2026-03-26T10:00:00+08:00');

// A post as the service sends it; `user` and `fields` replace the defaults
// of the author and of the post (a field given as undefined is left out).
function post(id, text, user, fields) {
  return Object.assign({ id: String(id), text, created_at: '2026-03-26 01:58:30', source: '蓝桥阅栏', favorited: 'false',
    user: Object.assign({ id: '9' + id, name: 'u' + id, screen_name: 'U' + id, location: '上海' }, user) }, fields);
}

// mainindex.html in a new page with the clock paused at T0 + 1 s and its load
// timer run: `route(page)` answers its requests, `version` the version check
// (404 when not given).
async function mainPage(env, { viewport, options, route, version } = {}) {
  const page = await newPage(env, { emulate: false }, viewport || { width: 800, height: 300 }, options);
  if (route) await route(page);
  await page.route('**/qanvelmora/ver.zip**', (r) => (version ? version(r) : r.fulfill({ status: 404, body: '' })));
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(new Date(T0.getTime() + 1000));
  await page.goto(env.bundle + 'mainindex.html');
  await page.clock.runFor(100);     // the load's 50 ms timer
  return page;
}

// Signs the main page in as the program does after a login (App_SetUserInfo
// with the account's record and the last-seen identifiers).
async function signIn(page, { record, user = 'demo', password = 'pw', ids = ['0', '0', '0'] } = {}) {
  const info = record || JSON.stringify({ id: '101', name: user });
  await page.evaluate(([r, u, p, i]) => App_SetUserInfo(r, u, p, i[0], i[1], i[2]), [info, user, password, ids]);
}

module.exports = { T0, post, mainPage, signIn };
