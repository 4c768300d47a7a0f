'use strict';
// The bar's scrolling line in a test: the main page signed in with posts on
// a paused clock.
const { waitFor } = require('./env');
const { T0, post, mainPage, signIn } = require('./mainpage');

// The main page signed in with `posts` (every home timeline answer), the
// clock paused; `beforeSignIn(page)` runs once the page has loaded.
async function signedInLine(env, posts, { options, beforeSignIn } = {}) {
  const page = await mainPage(env, {
    options,
    route: (p) => p.route('**/api/statuses/friends_timeline.json**', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(posts) })),
  });
  if (beforeSignIn) await beforeSignIn(page);
  await signIn(page, { record: JSON.stringify({ id: '101', name: 'demo', location: '上海' }) });
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && document.querySelectorAll('#ScrollList .scrollitem').length > 0), 'the list');
  return page;
}

module.exports = { T0, post, signedInLine };
