'use strict';
// The main page's new-message checks: at each refresh, replies and private
// messages newer than the last-seen identifiers, announced once to the host
// (command 107) with the identifiers saved (event 202).
const { run, calls, commands, waitFor, assert, eq } = require('./support/env');
const mainpage = require('./support/mainpage');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

const post = (id, name, screen, text) =>
  mainpage.post(id, text, { name, screen_name: screen, location: undefined }, { source: 'web' });
function pm(id, name, screen, text) {
  return { id: String(id), text, created_at: 'Fri Mar 26 02:03:20 +0000 2026', sender: { id: '8' + id, name, screen_name: screen } };
}

// A main page with the clock paused; the timeline answers [], the checks
// answer from page.replies / page.pms and are recorded in page.checks.
function mainPage(env) {
  const answer = (route, body) => route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(body) });
  return mainpage.mainPage(env, { route: (page) => {
    page.checks = [];
    page.replies = [];
    page.pms = [];
    page.views = 0;
    return page.route('**/api/**', (route) => {
      const url = route.request().url();
      const since = /[?&]since_id=(\d+)/.exec(url);
      if (!since) {
        page.views++;
        return answer(route, []);
      }
      const kind = /replies\.json/.test(url) ? 'replies' : 'pms';
      page.checks.push([kind, Number(since[1])]);
      const list = (kind === 'replies' ? page.replies : page.pms).filter((r) => Number(r.id) > Number(since[1]));
      return answer(route, list);
    });
  } });
}

async function signIn(page, replyId, pmId) {
  await mainpage.signIn(page, { ids: [replyId, '0', pmId] });
  await waitFor(() => page.checks.length === 2, 'one check of each kind');
}

const announced = (page) => commands(page).then((c) => c.filter((t) => /^VXO:\/\/107\|/.test(t)));
const saved = (page) => calls(page).then((c) => c.filter((a) => a[0] === 202).map((a) => [a[1], a[2]]));

async function refresh(page) {
  const n = page.checks.length;
  await page.clock.runFor(60500);
  await waitFor(() => page.checks.length === n + 2, 'the checks of the next refresh');
  await page.clock.runFor(100);
}

test('new replies and messages since the last seen are announced once per refresh, and the identifiers move on', async (env) => {
  const page = await mainPage(env);
  page.replies = [post(12, 'lina', '丽娜', '@demo [b]晚上|好[/b] <i>x</i>'), post(11, 'alice', 'Alice', '@demo 早'), post(5, 'old', 'Old', 'seen')];
  await signIn(page, '5', '7');
  eq(page.checks, [['replies', 5], ['pms', 7]], 'asked since the identifiers handed over at sign-in');
  await waitFor(async () => (await announced(page)).length === 1, 'the announcement');
  eq(await announced(page), ['VXO://107|2 条新回复|丽娜：@demo [b]晚上｜好[/b] <i>x</i>'], 'one announcement with the newest reply; a "|" cannot end a field');
  eq(await saved(page), [['ReplyMsgID', '12']], 'the newest reply is saved as seen');
  // the page's own notice shows the texts as text
  eq(await page.evaluate(() => [document.getElementById('HintContext').querySelectorAll('i').length, document.getElementById('HintContext').textContent]),
    [0, '丽娜：@demo [b]晚上|好[/b] <i>x</i>'], 'notice text is inert');

  // nothing new: no announcement; asked since the new identifiers
  await refresh(page);
  eq(page.checks.slice(2), [['replies', 12], ['pms', 7]], 'the next checks start after what was seen');
  eq((await announced(page)).length, 1, 'nothing new, nothing announced');

  // a private message and a reply together: one announcement, the message shown
  page.replies.unshift(post(13, 'bob', 'Bob', '@demo hi'));
  page.pms = [pm(9, 'zhang', '张三', '私下说'), pm(8, 'demo', 'Me', 'mine')];
  await refresh(page);
  eq((await announced(page)).slice(1), ['VXO://107|2 条新回复和私信|张三：私下说'], 'one announcement for both kinds');
  // the two checks answer in either order, and each saves its own
  eq((await saved(page)).slice(1).sort(), [['NewestPMID', '9'], ['ReplyMsgID', '13']], 'both identifiers saved');
  await page.closeAll();
});

test('at most one check of each kind per interval, also when the view changes; none signed out', async (env) => {
  const page = await mainPage(env);
  await page.clock.runFor(120000);
  eq(page.checks, [], 'no checks before sign-in');
  await signIn(page, '5', '7');
  // the fetches answer in real time, and a view switch is ignored while one
  // is under way: wait until the page has taken each answer
  const settled = () => page.evaluate(() => !m_bIsGetingdata);
  await waitFor(settled, 'the first view taken');
  await page.evaluate(() => GetWB(2));
  await page.clock.runFor(1000);
  await waitFor(() => page.views >= 2, 'the second view fetched');
  await waitFor(settled, 'the second view taken');
  await page.evaluate(() => GetWB(4));
  await page.clock.runFor(1000);
  await waitFor(() => page.views >= 3, 'the third view fetched');
  assert(page.views >= 3, 'the views were fetched: ' + page.views);
  eq(page.checks.length, 2, 'still one check of each kind');
  await waitFor(settled, 'the third view taken');
  await refresh(page);
  eq(page.checks.length, 4, 'the next interval checks again');
  await page.closeAll();
});

test('an account that has seen nothing yet learns the newest items without announcing old ones', async (env) => {
  const page = await mainPage(env);
  page.replies = [post(30, 'lina', '丽娜', 'old reply')];
  await signIn(page, '0', '0');
  await page.clock.runFor(100);
  eq(await announced(page), [], 'old replies are no news');
  eq(await saved(page), [['ReplyMsgID', '30']], 'the newest reply is now the last seen');
  // no private message at all yet: the first one that comes is news
  page.pms = [pm(1, 'zhang', '张三', '第一条')];
  await refresh(page);
  eq(page.checks.slice(2), [['replies', 30], ['pms', 0]], 'checks since the learnt identifiers');
  eq(await announced(page), ['VXO://107|您有新私信|张三：第一条'], 'the first message of the account');
  // the user's own reply is no news
  page.replies.unshift(post(31, 'demo', 'Me', '@demo note to self'));
  await refresh(page);
  eq((await announced(page)).length, 1, 'own items are not announced');
  await page.closeAll();
});

run('newmsg', cases);
