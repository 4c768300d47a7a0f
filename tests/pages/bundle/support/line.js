'use strict';
// The bar's scrolling line in a test: posts as the service sends them, and
// the main page signed in with them on a paused clock.
const { newPage, waitFor } = require('./env');

const T0 = new Date('2026-03-26T10:00:00+08:00');

function post(id, text) {
  return { id: String(id), text, created_at: '2026-03-26 01:58:30', source: '蓝桥阅栏', favorited: 'false',
    user: { id: '9' + id, name: 'u' + id, screen_name: 'U' + id, location: '上海' } };
}

// The main page signed in with `posts` (every home timeline answer), the
// clock paused; `beforeSignIn(page)` runs once the page has loaded.
async function signedInLine(env, posts, { options, beforeSignIn } = {}) {
  const page = await newPage(env, { emulate: false }, { width: 800, height: 300 }, options);
  await page.route('**/api/statuses/friends_timeline.json**', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(posts) }));
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(new Date(T0.getTime() + 1000));
  await page.goto(env.bundle + 'mainindex.html');
  await page.clock.runFor(100);
  if (beforeSignIn) await beforeSignIn(page);
  await page.evaluate(() => App_SetUserInfo(JSON.stringify({ id: '101', name: 'demo', location: '上海' }), 'demo', 'pw', '0', '0', '0'));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && document.querySelectorAll('#ScrollList .scrollitem').length > 0), 'the list');
  return page;
}

module.exports = { T0, post, signedInLine };
