'use strict';
// The user's own stocks: the watch buttons of the stocks page and the list
// the program keeps (command 116, played by the stub), and in the bar the
// fifth view "自选股行情", the stocks between posts and the move alert, all
// against the reference portal's quote service (quotes at the day's close).
const { run, newPage, commands, calls, waitFor, assert, eq } = require('./support/env');
const { T0, post } = require('./support/line');
const { idle, query, compare } = require('./support/stockspage');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

const UP = 'rgb(255, 107, 107)';
const DOWN = 'rgb(79, 224, 138)';

const watched = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vxoWatch') || '{"codes":[]}').codes);
const buttons = (page) => page.evaluate(() => [...document.querySelectorAll('.watchbtn')]
  .map((b) => [b.getAttribute('vxocode'), b.value, b.getAttribute('aria-pressed'), getComputedStyle(b).display !== 'none']));

async function stocksPage(env, host, before) {
  const page = await newPage(env, host || {}, { width: 740, height: 490 });
  await page.goto(env.bundle + 'stocks.html');
  if (before) await before(page);
  return page;
}

test('stocks page: a button beside the quote and every compared row adds and removes, in the order added', async (env) => {
  const page = await stocksPage(env);
  eq((await commands(page)).filter((c) => /^VXO:\/\/116/.test(c)), ['VXO://116|GET'], 'the page asks for the list at load');
  await query(page, '600519');
  eq(await buttons(page), [['600519.sh', '☆ 加自选', 'false', true]], 'not watched yet');
  await page.click('#WatchBtn');
  await waitFor(async () => (await buttons(page))[0][2] === 'true', 'the program\'s answer');
  eq(await buttons(page), [['600519.sh', '★ 删自选', 'true', true]], 'watched');
  eq(await page.evaluate(() => document.getElementById('WatchBtn').getAttribute('aria-label')), '移出自选股', 'named for the keys and readers');

  await compare(page, '000858,300750,600519');
  const rows = await buttons(page);
  eq(rows.slice(1), [['000858.sz', '☆', 'false', true], ['300750.sz', '☆', 'false', true], ['600519.sh', '★', 'true', true]], 'one per row, marked');
  // added from the rows, by keyboard too; the list keeps the order added
  await page.click('#BalanceTable tbody tr:nth-child(2) .watchbtn');
  await page.focus('#BalanceTable tbody tr:nth-child(1) .watchbtn');
  await page.keyboard.press('Enter');
  await waitFor(async () => (await watched(page)).length === 3, 'three stocks');
  eq(await watched(page), ['600519.sh', '300750.sz', '000858.sz'], 'in the order added');
  eq((await buttons(page)).map((b) => b[1]), ['★ 删自选', '★', '★', '★'], 'all marked');
  // the recommendation of a row still names the stock only
  const name = await page.evaluate(() => document.querySelector('#BalanceTable tbody tr').cells[0].textContent);
  eq(name, '五粮液', 'the button is no text of the name cell');
  // removed from the single quote: the row of the same stock follows
  await page.click('#StockTab0');
  await page.click('#WatchBtn');
  await waitFor(async () => (await watched(page)).length === 2, 'removed');
  eq(await watched(page), ['300750.sz', '000858.sz'], 'the others keep their order');
  eq((await buttons(page)).map((b) => b[1]), ['☆ 加自选', '★', '★', '☆'], 'both buttons of 600519 unmarked');
  eq(page.errors, [], 'no script errors');
  await page.closeAll();
});

test('stocks page: thirty at most (the 31st is refused with a message); no buttons without an account; hostile codes are not sent', async (env) => {
  const thirty = Array.from({ length: 30 }, (_, i) => String(600100 + i) + '.sh');
  const page = await stocksPage(env, {}, async (p) => {
    await p.evaluate((codes) => localStorage.setItem('vxoWatch', JSON.stringify({ codes, interleave: '0', alert: '0' })), thirty);
    await p.reload();
  });
  await query(page, '600519');
  await page.click('#WatchBtn');
  eq(page.dialogs.map((d) => d.message), ['自选股最多30只，请先移出一些再添加。'], 'the limit said');
  eq((await commands(page)).filter((c) => /ADD/.test(c)), [], 'nothing asked of the program');
  eq((await watched(page)).length, 30, 'still thirty');
  // a service answer whose code is no code gets no button that would send it
  await page.evaluate(() => { ToggleWatch('60|0519'); ToggleWatch('<b>'); });
  eq((await commands(page)).filter((c) => /ADD|DEL/.test(c)), [], 'no hostile field sent');
  await page.closeAll();

  const nobody = await stocksPage(env, { watchAccount: false });
  await query(nobody, '600519');
  eq(await buttons(nobody), [['600519.sh', '☆ 加自选', 'false', false]], 'hidden without an account');
  await nobody.closeAll();
});

// The bar signed in with `posts`, its quote requests counted; the program's
// answers to 116 are given with App_SetWatchList by the test.
async function bar(env, posts, opts) {
  opts = opts || {};
  const page = await newPage(env, { emulate: false }, { width: 800, height: 300 }, opts.options);
  page.quoteCalls = [];
  page.on('request', (r) => { if (r.method() === 'POST' && /StockService\/Service/.test(r.url())) page.quoteCalls.push(r.postData()); });
  if (opts.quoteAnswer) await page.route('**/quotes/StockService/Service?*', opts.quoteAnswer);
  await page.route('**/api/statuses/friends_timeline.json**', (route) =>
    route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(posts) }));
  await page.route('**/api/statuses/replies.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  await page.route('**/api/direct_messages.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.clock.install({ time: T0 });
  await page.clock.pauseAt(new Date(T0.getTime() + 1000));
  await page.goto(env.bundle + 'mainindex.html');
  await page.clock.runFor(100);
  if (opts.view) await page.evaluate((v) => SetDictCookies('Velmora', 'ShowType', String(v)), opts.view);
  await page.evaluate(() => App_SetUserInfo(JSON.stringify({ id: '101', name: 'demo', location: '上海' }), 'demo', 'pw', '0', '0', '0'));
  await page.evaluate((w) => App_SetWatchList(w.codes, w.interleave || '0', w.alert || '0'), opts.watch || { codes: '' });
  return page;
}

const line = (page) => page.evaluate(() => [...document.querySelectorAll('#ScrollList .scrollitem')].map((e) => {
  const fig = e.querySelector('.stockup, .stockdown, .stockflat');
  return e.classList.contains('stockitem') ? [e.getAttribute('vxocode'), e.textContent, fig.className, getComputedStyle(fig).color] : [e.getAttribute('vxoindex'), e.className];
}));
const shownNow = (page) => page.evaluate(() => { const f = FirstItem(); return f ? (f.getAttribute('vxocode') || f.getAttribute('vxoindex')) : null; });
const loaded = (page, n) => waitFor(() => page.evaluate((k) => !m_bIsGetingdata && document.querySelectorAll('#ScrollList .stockitem').length === k, n), 'the stocks in the line');

test('view 5: one request for the whole list, the list\'s order, red ▲ up and green ▼ down, the reader\'s text; a click opens the stocks page with the query', async (env) => {
  const page = await bar(env, [post(1, 'a')], { watch: { codes: '000858.sz,600519.sh,600000.sh' } });
  // (a view chosen while a fetch runs is ignored)
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'the home timeline');
  await page.evaluate(() => MenuCommand(16));
  await loaded(page, 3);
  eq(page.quoteCalls.length, 1, 'one request');
  assert(/<keyword>000858\.sz,600519\.sh,600000\.sh<\/keyword>/.test(page.quoteCalls[0]) && /getStockMulPrice/.test(page.quoteCalls[0]), 'the whole list in one getStockMulPrice: ' + page.quoteCalls[0]);
  const l = await line(page);
  eq(l.map((x) => x[0]), ['000858.sz', '600519.sh', '600000.sh'], 'in the order of the list');
  assert(/^五粮液 000858 \d+\.\d\d ▼-\d+\.\d\d -3\.20%$/.test(l[0][1]), 'falling: ' + l[0][1]);
  assert(/^贵州茅台 600519 \d+\.\d\d ▲\+\d+\.\d\d \+2\.10%$/.test(l[1][1]), 'rising: ' + l[1][1]);
  eq(l[2][1], '浦发银行 600000 7.05 0.00 0.00%', 'flat: no arrow, no sign');
  eq(l.map((x) => [x[2], x[3]]), [['stockdown', DOWN], ['stockup', UP], ['stockflat', 'rgb(255, 255, 255)']], 'colours');
  const said = await page.evaluate(() => [document.getElementById('PostShown').textContent, document.getElementById('ScrollArea').getAttribute('aria-label')]);
  assert(/^五粮液 000858 现价 \d+\.\d\d 跌 \d+\.\d\d 幅度 3\.20%$/.test(said[0]) && said[1] === said[0], 'the live region says it in words: ' + said);
  eq(await page.evaluate(() => GetDictCookies('Velmora', 'ShowType')), '5', 'the view is kept like the others');

  // it rolls like the posts: held 3 s, then the next
  await page.clock.runFor(100 + 3000 + 600);
  eq(await shownNow(page), '600519.sh', 'the next stock after the hold and roll');
  assert((await page.evaluate(() => document.getElementById('PostShown').textContent)).startsWith('贵州茅台'), 'said when it shows');

  // a click opens the stocks page on that stock; a double click writes nothing
  const before = (await commands(page)).length;
  await page.dblclick('#ScrollList .scrollitem');
  const sent = (await commands(page)).slice(before);
  eq(sent.filter((c) => /WBDialgos/.test(c)), [], 'no dialog');
  eq(sent[0], 'VXO://108|stocks.html|1|-1|-1', 'the stocks page');
  assert(/^VXO:\/\/111\|1\|App_SetCommand\|.*QueryStock\("600519\.sh"\);$/.test(sent[1]), 'with its query: ' + sent[1]);

  // every 60 s one more request, none while one runs
  await page.clock.runFor(60000);
  await waitFor(() => page.quoteCalls.length === 2, 'the refresh');
  await page.clock.runFor(1000);
  eq(page.quoteCalls.length, 2, 'one request a minute');
  eq(page.errors, [], 'no script errors');
  await page.closeAll();
});

test('view 5 with an empty list says how to add stocks and asks nothing; a stock added later shows at once', async (env) => {
  const page = await bar(env, [post(1, 'a')], { view: 5 });
  await waitFor(() => page.evaluate(() => !!document.querySelector('#ScrollList .stockempty')), 'the empty line');
  const text = await page.evaluate(() => document.querySelector('#ScrollList').textContent);
  assert(text.includes('还没有自选股') && text.includes('查询个股信息') && text.includes('☆'), 'how to add: ' + text);
  await page.clock.runFor(61000);
  eq(page.quoteCalls.length, 0, 'no quote request for nothing');
  const before = (await commands(page)).length;
  await page.click('#ScrollList .stockempty');
  eq((await commands(page)).slice(before, before + 1), ['VXO://108|stocks.html|1|-1|-1'], 'a click opens the stocks page');
  await page.evaluate(() => App_SetWatchList('300750.sz', '0', '0'));
  await loaded(page, 1);
  eq(page.quoteCalls.length, 1, 'asked once the list has a stock');
  assert((await line(page))[0][1].startsWith('宁德时代 300750'), 'shown');
  await page.closeAll();
});

test('a failing service: the line keeps the last stocks and the refresh backs off like the timelines\'', async (env) => {
  let fail = false;
  const page = await bar(env, [post(1, 'a')], { watch: { codes: '600519.sh,000858.sz' }, view: 5,
    quoteAnswer: (route) => (fail ? route.fulfill({ status: 503, body: 'busy' }) : route.continue()) });
  await loaded(page, 2);
  fail = true;
  const at = [];
  for (let t = 0; t < 60000 * 7 + 1000; t += 1000) {
    const n = page.quoteCalls.length;
    await page.clock.runFor(1000);
    if (await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'idle').then(() => page.quoteCalls.length > n)) at.push(Math.round((t + 1000) / 60000));
  }
  eq(at, [1, 2, 4], 'after one, two and four minutes');
  eq((await line(page)).length, 2, 'the stocks stay on show');
  eq(await page.evaluate(() => document.getElementById('ScrollArea').className), 'stale', 'marked as not fresh');
  await page.closeAll();
});

test('between posts: after every fifth post the next stock of the last answer, no request of its own; off by default', async (env) => {
  const posts = Array.from({ length: 7 }, (_, i) => post(i + 1, '第' + (i + 1) + '条'));
  const page = await bar(env, posts, { watch: { codes: '600519.sh,000858.sz', interleave: '1' } });
  await waitFor(() => page.quoteCalls.length === 1, 'the quotes follow the refresh');
  await waitFor(() => page.evaluate(() => m_WatchQuotes.length === 2), 'the answer');
  const seen = [];
  for (let i = 0; i < 13; i++) {
    seen.push(await shownNow(page));
    const was = seen[seen.length - 1];
    for (let t = 0; t < 8000 && (await shownNow(page)) === was; t += 100) await page.clock.runFor(100);
  }
  eq(seen, ['0', '1', '2', '3', '4', '600519.sh', '5', '6', '0', '1', '2', '000858.sz', '3'], 'a stock after every fifth post, the next one each time');
  eq(await page.evaluate(() => document.querySelectorAll('#ScrollList .interleaved').length), 0, 'a shown stock leaves the line');
  eq(page.quoteCalls.length, 1, 'no request for the stocks shown');
  eq(await page.evaluate(() => document.getElementById('StockInterleaveItem').getAttribute('aria-checked')), 'true', 'checked in the menu');
  await page.evaluate(() => MenuCommand(17));
  eq((await commands(page)).slice(-1), ['VXO://116|SET|INTERLEAVE|0'], 'the menu entry switches it through the program');
  await page.closeAll();

  const off = await bar(env, posts, { watch: { codes: '600519.sh' } });
  await off.clock.runFor(100 + 6 * 3700);
  eq(await off.evaluate(() => document.querySelectorAll('#ScrollList .stockitem').length), 0, 'none while off');
  eq(off.quoteCalls.length, 0, 'and no quotes asked');
  await off.closeAll();
});

test('move alert: one notice for the stocks beyond 3 % either way, once a stock a day, plain text; hostile quote texts stay text', async (env) => {
  let hostile = false;
  const page = await bar(env, [post(1, 'a')], { view: 5, watch: { codes: '600519.sh,300750.sz,600276.sh', alert: '1' },
    quoteAnswer: async (route) => {
      if (!hostile) return route.continue();
      const r = await route.fetch();
      const body = (await r.text()).replace('<name>贵州茅台</name>', '<name>&lt;img src=x onerror=&quot;window.__owned=1&quot;&gt;|茅</name>')
        .replace(/<updownscale>2\.10<\/updownscale>/, '<updownscale>4.00</updownscale>').replace(/<price>([\d.]+)<\/price>/, '<price>1&lt;b&gt;</price>');
      return route.fulfill({ status: 200, contentType: 'text/xml; charset=utf-8', body });
    } });
  await loaded(page, 3);
  const notices = async () => (await commands(page)).filter((c) => /^VXO:\/\/107\|/.test(c));
  eq(await notices(), ['VXO://107|2 只自选股涨跌超过 3%|宁德时代(300750) 涨 7.30%，现价 213.16；恒瑞医药(600276) 跌 5.10%，现价 40.03'], 'one notice for both');
  await page.clock.runFor(61000);
  await waitFor(() => page.quoteCalls.length === 2 && page.evaluate(() => !m_bIsGetingdata), 'the refresh');
  eq((await notices()).length, 1, 'not again the same day');

  // a service text with markup, a "|" and a figure that is no number
  hostile = true;
  await page.clock.runFor(61000);
  await waitFor(async () => (await notices()).length === 2, 'the notice of the moved stock');
  const n = (await notices())[1];
  eq(n, 'VXO://107|自选股涨跌超过 3%|<img src=x onerror="window.__owned=1">｜茅(600519) 涨 4.00%，现价 --', 'the text as written, its bar full-width');
  const item = await page.evaluate(() => { const e = document.querySelector('#ScrollList [vxocode="600519.sh"]'); return [e.textContent, e.querySelectorAll('img, b').length]; });
  eq(item[1], 0, 'no markup in the line');
  assert(item[0].startsWith('<img src=x'), 'the name as text: ' + item[0]);
  eq(await page.evaluate(() => window.__owned), undefined, 'nothing ran');
  const hint = await page.evaluate(() => document.getElementById('HintContext').querySelectorAll('*').length);
  eq(hint, 0, 'the notice popup holds text');
  await page.closeAll();
});

test('reduced motion: each stock held whole, then the next in place', async (env) => {
  const page = await bar(env, [post(1, 'a')], { view: 5, watch: { codes: '600519.sh,000858.sz' }, options: { reducedMotion: 'reduce' } });
  await loaded(page, 2);
  await page.clock.runFor(100);
  const t = [];
  for (let ms = 0; ms <= 6200; ms += 100) {
    const s = await page.evaluate(() => [FirstItem().getAttribute('vxocode'), document.getElementById('ScrollList').style.transform, FirstItem().scrollWidth <= FirstItem().clientWidth]);
    assert(s[1] === '' && s[2], 'never moved nor cut: ' + JSON.stringify(s));
    if (!t.length || t[t.length - 1][1] !== s[0]) t.push([ms, s[0]]);
    await page.clock.runFor(100);
  }
  eq(t.map((x) => x[1]), ['600519.sh', '000858.sz', '600519.sh'], 'one after the other in place');
  await page.closeAll();
});

run('watchlist', cases);
