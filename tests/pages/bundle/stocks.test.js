'use strict';
// The stocks page against the reference portal's quote service (SOAP with
// address discovery, the key of the deployment settings) and chart pictures.
const { run, newPage, calls, commands, waitFor, assert, eq } = require('./support/env');
const { idle, query, compare } = require('./support/stockspage');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

const RED = 'rgb(255, 0, 0)';
const GREEN = 'rgb(56, 128, 64)';

async function openStocks(env, beforeGoto) {
  const page = await newPage(env, { emulate: false }, { width: 740, height: 490 });
  if (beforeGoto) await beforeGoto(page);
  await page.goto(env.bundle + 'stocks.html');
  return page;
}

const shown = (page) => page.evaluate(() => {
  const t = (id) => document.getElementById(id).textContent;
  const c = (id) => getComputedStyle(document.getElementById(id)).color;
  const figs = ['price', 'closed', 'open', 'high', 'low', 'updownprice', 'updownscale', 'transhand', 'profrate', 'nvol', 'vol', 'invol', 'outvol'];
  const o = { name: t('name'), code: t('code'), text: {}, color: {} };
  for (const f of figs) { o.text[f] = t(f); o.color[f] = c(f); }
  o.rows = [1, 2, 3].map((r) => getComputedStyle(document.getElementById('StockInfoTr' + r)).display !== 'none');
  o.charts = ['rline', 'rvline', 'kline', 'kvline'].map((id) => {
    const i = document.getElementById(id);
    return [i.getAttribute('src').replace(G_CHARTPATH, ''), i.title, i.complete && i.naturalWidth, i.naturalHeight];
  });
  o.rc = ['dateRC', 'timeRC', 'priceRC', 'transhandRC', 'highRC', 'lowRC', 'updownpriceRC', 'nvolRC'].map((id) => document.getElementById(id).RCValue);
  return o;
});

// the chart pictures have come (or failed)
const charts = (page) => waitFor(() => page.evaluate(() => ['rline', 'rvline', 'kline', 'kvline']
  .every((id) => document.getElementById(id).complete)), 'the chart pictures');

const cookie = (page, key) => page.evaluate((k) => GetDictCookies('Velmora', k), key);

test('layout: title, size, tabs, inputs, hint, boxes, tooltips; rows hidden until an answer', async (env) => {
  const page = await openStocks(env);
  const r = await page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const box = (s) => { const b = q(s).getBoundingClientRect(); return [Math.round(b.width), Math.round(b.height)]; };
    return {
      title: document.title, body: [document.body.className, document.body.offsetWidth, document.body.offsetHeight, getComputedStyle(document.body).marginTop],
      tabs: [...document.querySelectorAll('.stocktab')].map((t) => [t.textContent, box('#' + t.id)[0], t.className]),
      tabbox: box('.stocktabbox')[0],
      panels: [getComputedStyle(q('#StockPanel0')).display, getComputedStyle(q('#StockPanel1')).display],
      buttons: [q('#GetStockInfoBtn').value, q('#BalanceStockInfoBtn').value],
      hint: [q('#BalanceStocksIDInput').value, getComputedStyle(q('#BalanceStocksIDInput')).color],
      combos: [q('#StockIDInput').nextSibling.className, q('#BalanceStocksIDInput').nextSibling.className],
      rows: ['StockInfoTr1', 'StockInfoTr2', 'StockInfoTr3', 'BalanceStockTr', 'SearchingTr'].map((id) => getComputedStyle(q('#' + id)).display),
      boxes: [...document.querySelectorAll('input[type=checkbox]')].map((b) => [b.id, b.checked, q('#' + b.id + 'L').textContent]),
      charts: ['rline', 'rvline', 'kline', 'kvline'].map((id) => [q('#' + id).title, q('#' + id).width, q('#' + id).height]),
      head: [...document.querySelectorAll('#BalanceTable th')].map((th) => [th.textContent, th.width]),
      searching: q('#SearchingTr').textContent,
      focus: document.activeElement.id,
      texts: document.body.innerText,
    };
  });
  eq(r.title, '查询股票信息', 'title');
  eq(r.body, ['stockpage', 730, 480, '5px'], 'body class, size and margin');
  eq(r.tabs, [['个股查询', 72, 'stocktab selected'], ['股票对比', 72, 'stocktab']], 'tabs');
  eq(r.tabbox, 710, 'tab box width');
  eq(r.panels, ['block', 'none'], 'first panel shown');
  eq(r.buttons, ['查询信息', '开始对比'], 'buttons');
  eq(r.hint, ['请输入多个股票代码或者名称并以半角逗号分隔', 'rgb(192, 192, 192)'], 'comparison hint');
  eq(r.combos, ['comboxbtn', 'comboxbtn'], 'drop-down buttons');
  eq(r.rows, ['none', 'none', 'none', 'none', 'none'], 'rows hidden');
  eq(r.boxes, [['dateRC', true, '交易日期'], ['timeRC', true, '交易时间'], ['priceRC', true, '现价'], ['transhandRC', true, '换手率'],
    ['highRC', true, '最高价'], ['lowRC', true, '最低价'], ['updownpriceRC', true, '涨跌幅'], ['nvolRC', true, '现手']], 'recommendation boxes');
  eq(r.charts, [['分时图', 330, 160], ['成交量图', 330, 80], ['K线图', 330, 160], ['成交量图', 330, 80]], 'chart pictures');
  eq(r.head.map((h) => h[0]), ['股票名称', '股票代码', '现价', '涨\u00a0\u00a0跌', '涨跌幅', '换手率', '今开盘', '最\u00a0\u00a0高', '最\u00a0\u00a0低', '现\u00a0\u00a0手', '推\u00a0\u00a0荐'], 'table header');
  eq(r.head.map((h) => h[1]), ['90', '80', '55', '55', '55', '55', '55', '55', '55', '55', '55'], 'column widths');
  eq(r.searching, '正在查询，请稍候......', 'searching text');
  eq(r.focus, 'StockIDInput', 'focus');
  for (const label of ['个股查询：']) assert(r.texts.includes(label), 'label ' + label);
  // tabs switch panels; a press in the hint clears it
  await page.click('#StockTab1');
  eq(await page.evaluate(() => [getComputedStyle(document.getElementById('StockPanel0')).display, getComputedStyle(document.getElementById('StockPanel1')).display, document.getElementById('StockTab1').className]),
    ['none', 'block', 'stocktab selected'], 'second tab');
  assert((await page.evaluate(() => document.body.innerText)).includes('对比查询：'), 'comparison label');
  eq(await page.evaluate(() => document.getElementById('BalanceStocksIDInput').offsetWidth), 340, 'comparison input width');
  await page.click('#BalanceStocksIDInput');
  eq(await page.evaluate(() => [document.getElementById('BalanceStocksIDInput').value, getComputedStyle(document.getElementById('BalanceStocksIDInput')).color]), ['', 'rgb(0, 0, 0)'], 'hint cleared, black');
  await page.closeAll();
});

test('single query: a rising then a falling stock, figures, colours, charts and history', async (env) => {
  const page = await openStocks(env);
  await query(page, '600519');
  await charts(page);
  let s = await shown(page);
  eq(page.dialogs, [], 'no message');
  eq([s.name, s.code], ['贵州茅台', '600519'], 'name and code');
  eq(s.rows, [true, true, true], 'rows shown');
  const closed = parseFloat(s.text.closed);
  assert(parseFloat(s.text.price) > closed, 'rising stock price above the close');
  assert(/%$/.test(s.text.updownscale), 'percent sign: ' + s.text.updownscale);
  for (const f of ['price', 'open', 'high', 'low'])
    eq(s.color[f], parseFloat(s.text[f]) > closed ? RED : GREEN, f + ' colour against the close');
  eq([s.color.price, s.color.updownprice, s.color.updownscale], [RED, RED, RED], 'rising: red');
  for (const f of ['transhand', 'profrate', 'nvol', 'vol', 'invol', 'outvol']) assert(s.text[f] !== '', f + ' shown');
  eq(s.charts, [
    ['stock/r/p3/600519.png', '600519贵州茅台--行情分时图', 330, 160],
    ['stock/rv/p3/600519.png', '600519贵州茅台--行情成交量图', 330, 80],
    ['stock/k/d3/600519.png', '600519贵州茅台--行情K线图', 330, 160],
    ['stock/kv/d3/600519.png', '600519贵州茅台--行情成交量图', 330, 80]], 'four chart pictures');
  eq(s.rc[2], s.text.price, 'price box value');
  eq(s.rc[6], s.text.updownscale, 'the change-in-percent box holds the percentage');
  assert(/^\d{4}-\d{2}-\d{2}$/.test(s.rc[0]) && /^\d{2}:\d{2}(:\d{2})?$/.test(s.rc[1]), 'date and time: ' + s.rc.slice(0, 2));

  await query(page, '五粮液');
  s = await shown(page);
  eq([s.name, s.code], ['五粮液', '000858'], 'second stock');
  eq([s.color.price, s.color.updownprice, s.color.updownscale], [GREEN, GREEN, GREEN], 'falling: green replaces red');
  assert(parseFloat(s.text.price) < parseFloat(s.text.closed), 'falling price');
  eq(s.charts[0][0], 'stock/r/p3/000858.png', 'charts of the second stock');
  eq(await cookie(page, 'SearchStockList'), '五粮液|600519', 'history, newest first');
  await query(page, '600519');
  eq(await cookie(page, 'SearchStockList'), '五粮液|600519', 'a text already in the history stays where it is');
  await page.closeAll();
});

test('messages: empty keyword, unknown stock, wrong key, failed request', async (env) => {
  const page = await openStocks(env);
  await page.fill('#StockIDInput', '   ');
  await page.click('#GetStockInfoBtn');
  eq(page.dialogs.map((d) => d.message), ['请输入个股的代码或者名称！'], 'empty keyword');
  eq(await page.evaluate(() => document.activeElement.id), 'StockIDInput', 'focus back');

  page.dialogs.length = 0;
  await query(page, '999999');
  eq(page.dialogs.map((d) => d.message), ['没有找到股票：999999'], 'unknown stock: the service text');
  eq((await shown(page)).rows, [false, false, false], 'nothing shown');

  page.dialogs.length = 0;
  await page.evaluate(() => { G_QUOTESAPIKEY = '00000000000000000000000000000000'; });
  await query(page, '600519');
  eq(page.dialogs.map((d) => d.message), ['API密钥无效，请检查设置。'], 'wrong key: the service text');
  await page.closeAll();

  // the service cannot be reached: no document, the failure message, a diagnostic
  const p2 = await openStocks(env, (p) => p.route('**/quotes/StockService/Service?random_download_url=**', (r) => r.abort('connectionrefused')));
  await query(p2, '600519');
  eq(p2.dialogs.map((d) => d.message), ['查询失败，请稍候再试！'], 'failed request message');
  const diag = (await calls(p2)).filter((c) => c[0] === 7).map((c) => c[1]);
  assert(diag.length === 1 && diag[0].startsWith('发生错误：\nNO:GetStocks - 001\n'), 'diagnostic: ' + JSON.stringify(diag));
  await compare(p2, '600519,000858');
  eq(p2.dialogs.length, 2, 'comparison failure message');
  assert((await calls(p2)).some((c) => c[0] === 7 && c[1].startsWith('发生错误：\nNO:BalanceStocks - 001\n')), 'comparison diagnostic');
  await p2.closeAll();

  // no WSDL at all: the address stays unknown, same failure
  const p3 = await openStocks(env, (p) => p.route('**/quotes/**', (r) => r.abort('connectionrefused')));
  await query(p3, '600519');
  eq(p3.dialogs.map((d) => d.message), ['查询失败，请稍候再试！'], 'no service address');
  await p3.closeAll();
});

test('comparison: three stocks with one unknown, full-width commas, rows kept, refusals', async (env) => {
  const page = await openStocks(env);
  await page.click('#StockTab1');
  await page.click('#BalanceStockInfoBtn');
  eq(page.dialogs.map((d) => d.message), ['请输入多个股票的的代码或者名称，并且以半角逗号分隔。'], 'the untouched hint is refused');
  page.dialogs.length = 0;
  await compare(page, '600519');
  eq(page.dialogs.map((d) => d.message), ['请输入多个股票的的代码或者名称，并且以半角逗号分隔。'], 'one code alone is refused');
  page.dialogs.length = 0;
  let sent = null;
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().includes('/quotes/StockService/Service')) sent = r.postData(); });
  await compare(page, '600519，000858,999999');
  eq(page.dialogs, [], 'no message');
  assert(sent && sent.includes('<keyword>600519,000858,999999</keyword>'), 'sent with half-width commas: ' + sent);
  const rows = () => page.evaluate(() => [...document.querySelectorAll('#BalanceTable tbody tr')].map((tr) =>
    [...tr.cells].map((td) => [td.textContent || td.querySelector('input').value, td.className, td.align])));
  let r = await rows();
  eq(r.length, 2, 'one row per known stock');
  eq(r.map((x) => [x[0][0], x[1][0]]), [['贵州茅台', '600519'], ['五粮液', '000858']], 'names and codes');
  eq(r[0][2][1], 'more', 'rising price red');
  eq(r[1][2][1], 'less', 'falling price green');
  eq([r[0][3][1], r[0][4][1], r[1][3][1], r[1][4][1]], ['more', 'more', 'less', 'less'], 'change columns');
  assert(/%$/.test(r[0][4][0]) && !/%/.test(r[0][3][0]), 'the 涨跌幅 column holds the percentage');
  eq(r[0][10][0], '推 荐', 'recommend button');
  assert(r.every((x) => x.every((c) => c[2] === 'center')), 'cells centred');
  eq(await page.evaluate(() => getComputedStyle(document.getElementById('BalanceStockTr')).display !== 'none'), true, 'table shown');
  eq(await cookie(page, 'BalanceStockList'), '600519，000858,999999', 'history as typed');
  await compare(page, '601398,000001');
  r = await rows();
  eq(r.map((x) => x[1][0]), ['600519', '000858', '601398', '000001'], 'rows of both comparisons');
  page.dialogs.length = 0;
  await compare(page, '999998,999999');
  eq(page.dialogs.map((d) => d.message), ['没有查询到股票的数据，请确认股票代码是否正确！'], 'no data');
  await page.closeAll();
});

// Runs an App_SetCommand text in a stand-in dialog page with its input.
async function runInDialog(env, script, tag) {
  const page = await newPage(env, { emulate: false }, { width: 403, height: 145 });
  await page.goto(env.bundle + 'stocks.html');
  return page.evaluate(([s, t]) => {
    document.body.innerHTML = t === 'textarea' ? '<textarea id="SendMsgInput"></textarea>' : '<div id="SendMsgInput" contenteditable="true"></div>';
    window.m_StrCurrentUserName = ''; window.m_StrCurrentPassword = ''; window.m_Mylocation = '';
    App_SetCommand(s);
    const e = document.getElementById('SendMsgInput');
    return { text: t === 'textarea' ? e.value : e.textContent, html: e.innerHTML, user: m_StrCurrentUserName, psw: m_StrCurrentPassword };
  }, [script, tag]).finally(() => page.closeAll());
}

test('recommendation: the new-post dialog with the text; unticked boxes left out; compared stocks', async (env) => {
  const page = await openStocks(env);
  // (the page asks for the account's own stocks at load)
  await page.evaluate(() => { window.__vxo.calls.length = 0; });
  await page.evaluate(() => App_SetCommand('m_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo"; m_Mylocation = "上海";'));
  await query(page, '600519');
  const s = await shown(page);
  await page.click('#StockInfoTr3 input[type=button]');
  let cmds = await commands(page);
  eq(cmds[0], 'VXO://108|WBDialgos.html?t=#&pageindex=5|2|-1|-1', 'the new-post dialog opens');
  let f = cmds[1].split('|');
  eq(f.slice(0, 3), ['VXO://111', '2', 'App_SetCommand'], 'the text goes through App_SetCommand');
  const expected = `我向大家推荐“贵州茅台[600519]”:交易日期：${s.rc[0]}，交易时间：${s.rc[1]}，现价：${s.text.price}，换手率：${s.text.transhand}，`
    + `最高价：${s.text.high}，最低价：${s.text.low}，涨跌幅：${s.text.updownscale}，现手：${s.text.nvol}，`;
  for (const tag of ['textarea', 'div']) {
    const d = await runInDialog(env, f.slice(3).join('|'), tag);
    eq(d.text, expected, 'recommendation text in a ' + tag);
    eq([d.user, d.psw], ['demo', 'demo'], 'the dialog gets the credentials');
  }

  // every box unticked: the heading part only
  await page.evaluate(() => { window.__vxo.calls.length = 0; for (const b of document.querySelectorAll('input[type=checkbox]')) b.checked = false; });
  await page.click('#StockInfoTr3 input[type=button]');
  cmds = await commands(page);
  f = cmds[1].split('|');
  eq((await runInDialog(env, f.slice(3).join('|'), 'textarea')).text, '我向大家推荐“贵州茅台[600519]”:', 'heading only');

  // a compared stock: header texts (with their non-breaking spaces) and cells
  await compare(page, '000858,600519');
  await page.evaluate(() => { window.__vxo.calls.length = 0; });
  const row = await page.evaluate(() => [...document.querySelector('#BalanceTable tbody tr').cells].map((c) => c.textContent));
  await page.click('#BalanceTable tbody tr input.recommendbtn');
  cmds = await commands(page);
  eq(cmds[0], 'VXO://108|WBDialgos.html?t=#&pageindex=5|2|-1|-1', 'dialog for the compared stock');
  const heads = ['现价', '涨\u00a0\u00a0跌', '涨跌幅', '换手率', '今开盘', '最\u00a0\u00a0高', '最\u00a0\u00a0低', '现\u00a0\u00a0手'];
  const exp2 = `我向大家推荐“${row[0]}[${row[1]}]”:` + heads.map((h, i) => `${h}：${row[i + 2]}，`).join('');
  eq((await runInDialog(env, cmds[1].split('|').slice(3).join('|'), 'textarea')).text, exp2, 'comparison recommendation');
  await page.closeAll();
});

test('recommendation text with quotes, markup and "|" stays one text', async (env) => {
  const page = await openStocks(env);
  await page.evaluate(() => { window.__vxo.calls.length = 0; });
  await page.evaluate(() => {
    document.getElementById('name').textContent = '坏"名\'</textarea><b>|x\\';
    document.getElementById('code').textContent = '123456';
    for (const b of document.querySelectorAll('input[type=checkbox]')) b.checked = false;
    RecommendtStock();
  });
  const c = (await commands(page))[1];
  eq(c.split('|').length, 4, 'no "|" inside the field');
  const d = await runInDialog(env, c.split('|')[3], 'div');
  eq(d.text, '我向大家推荐“坏"名\'</textarea><b>|x\\[123456]”:', 'text unchanged');
  assert(!d.html.includes('<b>'), 'no markup');
  eq([d.user, d.psw], ['', ''], 'no credentials when the page has none');
  await page.closeAll();
});

test('history drop-down: entries, choosing one, clearing one key keeps the other', async (env) => {
  const page = await openStocks(env);
  await query(page, '600519');
  await query(page, '000858');
  await compare(page, '600519,000858');
  await page.click('#StockTab0');
  await page.click('#StockIDInput + a.comboxbtn');
  const popup = () => page.evaluate(() => {
    const f = [...document.querySelectorAll('iframe.vxooverlaypopup')].find((x) => x.style.display !== 'none');
    if (!f) return null;
    const d = f.contentDocument;
    return { items: [...d.querySelectorAll('.comboxdrawdownlist li')].map((li) => li.textContent), h: f.offsetHeight, w: f.offsetWidth,
      body: d.body.className, input: document.getElementById('StockIDInput').offsetWidth };
  });
  const p = await waitFor(popup, 'the drop-down list');
  eq(p.items, ['清空历史记录', '='.repeat(21), '000858', '600519'], 'entries newest first');
  eq(p.body, 'comboxdrawdownwin', 'list document');
  eq(p.w, p.input, 'as wide as the input');
  assert(p.h > 0 && p.h <= 100, 'at most 100 high: ' + p.h);
  const frame = page.frameLocator('iframe.vxooverlaypopup >> visible=true');
  await frame.locator('li', { hasText: '600519' }).click();
  eq(await page.evaluate(() => [document.getElementById('StockIDInput').value, document.activeElement.id]), ['600519', 'StockIDInput'], 'chosen entry in the input');
  eq(await popup(), null, 'list hidden');
  eq((await shown(page)).code, '000858', 'no query started');
  await page.click('#StockIDInput + a.comboxbtn');
  await waitFor(popup, 'the list again');
  await frame.locator('li', { hasText: '清空历史记录' }).click();
  eq(await cookie(page, 'SearchStockList'), '', 'history cleared');
  eq(await cookie(page, 'BalanceStockList'), '600519,000858', 'the other history kept');
  await page.closeAll();
});

run('stocks page', cases);
