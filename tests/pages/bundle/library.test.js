'use strict';
// The page script library (fun.js, xmlhttpurl.js, soapclient.js) in a page
// of the bundle, against the reference portal.
const { run, newPage, calls, waitFor, assert, eq } = require('./support/env');

// a bundle page that loads all three scripts and does nothing at load
async function libPage(env, host, opts) {
  const page = await newPage(env, host || { emulate: false });
  if (opts && opts.clock) await page.clock.install({ time: opts.clock });
  await page.goto(env.bundle + 'stocks.html');
  return page;
}

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

test('requests: cache-breaking parameter after "?" or "&", GET and POST form encoding', async (env) => {
  const page = await libPage(env);
  const seen = [];
  await page.route('**/api/echo**', async (route) => {
    const r = route.request();
    seen.push({ url: r.url(), method: r.method(), type: r.headers()['content-type'] || '', body: r.postData() || '' });
    await route.fulfill({ status: 200, contentType: 'text/plain', body: 'answer:' + r.method() });
  });
  const res = await page.evaluate(async () => {
    const x = CreateXMLHttp();
    const go = (url, data) => new Promise((r) => XMLHttpRequestFun(x, url, (t, s) => r([t, s]), data));
    return [
      await go(G_APIPATH + 'echo'),
      await go(G_APIPATH + 'echo?count=20'),
      await go(G_APIPATH + 'echo', BuildFormData([['status', 'a b&c=d 中文'], ['source', "x!'()*"]])),
    ];
  });
  eq(res, [['answer:GET', 200], ['answer:GET', 200], ['answer:POST', 200]], 'callbacks');
  assert(/\/api\/echo\?random_download_url=0\.\d+$/.test(seen[0].url), 'no query: "?" and the parameter: ' + seen[0].url);
  assert(/\/api\/echo\?count=20&random_download_url=0\.\d+$/.test(seen[1].url), 'query: "&" and the parameter: ' + seen[1].url);
  eq([seen[0].method, seen[2].method], ['GET', 'POST'], 'methods');
  eq(seen[2].type, 'application/x-www-form-urlencoded; charset=UTF-8', 'POST content type');
  eq(seen[2].body, 'status=a+b%26c%3Dd+%E4%B8%AD%E6%96%87&source=x%21%27%28%29%2A', 'form body');
  await page.closeAll();
});

test('requests: credentials answer the portal\'s authentication; failures give "connect false" and 400', async (env) => {
  const page = await libPage(env);
  await page.route('**/api/broken**', (route) => route.abort('connectionrefused'));
  const res = await page.evaluate(async () => {
    const one = (url, user, psw) => new Promise((r) => downloadUrl(url, (t, s) => r([t, s]), null, user, psw));
    const ok = await one(G_APIPATH + 'account/verify_credentials.json', 'demo', 'demo');
    const bad = await one(G_APIPATH + 'account/verify_credentials.json', 'demo', 'wrong');
    const down = await one(G_APIPATH + 'broken');
    // a callback that throws is called once more with "connect false", 400
    const twice = await new Promise((r) => {
      const got = [];
      downloadUrl(G_APIPATH + 'account/verify_credentials.json', (t, s) => {
        got.push([String(t).slice(0, 5), s]);
        if (got.length === 1) { setTimeout(() => r(got), 300); throw new Error('boom'); }
      }, null, 'demo', 'demo');
    });
    // synchronous mode answers before the call returns
    let syncAnswer = null;
    XMLHttpRequestFun(CreateXMLHttp(), G_APIPATH + 'account/verify_credentials.json', (t, s) => { syncAnswer = s; }, null, false, 'demo', 'demo');
    return { ok: [JSON.parse(ok[0]).name, ok[1]], bad: [bad[0].includes('"error":'), bad[1]], down, twice, syncAnswer };
  });
  eq(res.ok, ['demo', 200], 'right credentials');
  eq(res.bad, [true, 401], 'wrong credentials');
  eq(res.down, ['connect false', 400], 'unreachable');
  eq(res.twice, [['{"id"', 200], ['conne', 400]], 'throwing callback');
  eq(res.syncAnswer, 200, 'synchronous request');
  await page.closeAll();
});

test('requests: the account goes as a UTF-8 Basic authorization, never in the address', async (env) => {
  const page = await libPage(env);
  const seen = [];
  await page.route('**/api/whoami**', async (route) => {
    const r = route.request();
    seen.push({ url: r.url(), auth: r.headers()['authorization'] || '' });
    await route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' });
  });
  const res = await page.evaluate(async () => {
    const one = (user, psw, data) => new Promise((r) => downloadUrl(G_APIPATH + 'whoami', (t, s) => r(s), data, user, psw));
    return [await one('李娜', 'pä:ss word'), await one('demo', null, 'a=1'), await one('', 'x'), await one()];
  });
  eq(res, [200, 200, 200, 200], 'answers');
  const basic = (text) => 'Basic ' + Buffer.from(text, 'utf8').toString('base64');
  eq(seen.map((s) => s.auth), [basic('李娜:pä:ss word'), basic('demo:'), '', ''], 'authorization headers');
  for (const s of seen) assert(!/\/\/[^/]*@/.test(s.url), 'credentials in the address: ' + s.url);
  await page.closeAll();
});

test('requests: a new request on the same object abandons the running one', async (env) => {
  const page = await libPage(env);
  await page.route('**/api/slow**', async (route) => {
    await new Promise((r) => setTimeout(r, 800));
    await route.fulfill({ status: 200, body: 'slow' }).catch(() => {});
  });
  await page.route('**/api/fast**', (route) => route.fulfill({ status: 200, body: 'fast' }));
  const got = await page.evaluate(async () => {
    const x = CreateXMLHttp();
    const got = [];
    XMLHttpRequestFun(x, G_APIPATH + 'slow', (t, s) => got.push([t, s]));
    await new Promise((r) => XMLHttpRequestFun(x, G_APIPATH + 'fast', (t, s) => { got.push([t, s]); r(); }));
    await new Promise((r) => setTimeout(r, 1200));
    return got;
  });
  eq(got, [['fast', 200]], 'only the second request answers');
  await page.closeAll();
});

test('JSON: repairs, strict parsing, JSON2Str, App_SetCommand with escaped literals', async (env) => {
  const page = await libPage(env);
  const r = await page.evaluate(() => {
    const out = {};
    out.repair = PretreatmentData('{"a":\r\n{},"t":"<font COLOR="red">x</font>","u":"color="Red""}');
    out.parsed = ParseJSON('[{"geo":\r\n{},"text":"<FONT color="RED">hi</FONT>"}]');
    window.__ran = 0;
    const attempts = ['alert(1)', '{"a": function(){ window.__ran = 1 }}', "{'a':1}", '{"a":1}; window.__ran = 1'];
    out.rejected = attempts.map((t) => { try { ParseJSON(t); return false; } catch (e) { return true; } });
    out.ran = window.__ran;
    out.json2str = [JSON2Str(null), JSON2Str(undefined), JSON2Str({ id: 5, ok: true, no: false, nil: null, skip: undefined, f() {}, u: { name: 'a"\\\n' }, list: [1, 'x'] })];
    const hostile = 'x";window.__ran=2;"\\\r\n\u2028</script>\'';
    window.m_Test = null;
    App_SetCommand('m_Test = ' + ScriptLiteral(hostile) + ';');
    out.literal = window.m_Test === hostile;
    out.ran2 = window.__ran;
    return out;
  });
  eq(r.repair, '{"a":{},"t":"<font COLOR=\'red\'>x</font>","u":"COLOR=\'red\'"}', 'PretreatmentData');
  eq(r.parsed, [{ geo: {}, text: "<FONT COLOR='red'>hi</FONT>" }], 'parse after repair');
  eq(r.rejected, [true, true, true, true], 'non-JSON texts are refused');
  eq(r.ran, 0, 'no service text ran as script');
  eq(r.json2str, ['{}', '{}', '{"id":"5","ok":true,"no":false,"nil":null,"u":{"name":"a\\"\\\\\\n"},"list":["1","x"]}'], 'JSON2Str');
  assert(r.literal, 'a value travels intact through App_SetCommand');
  eq(r.ran2, 0, 'a value cannot end the literal');
  const diag = (await calls(page)).filter((c) => c[0] === 7);
  eq(diag, [], 'no diagnostics');
  await page.evaluate(() => App_SetCommand('this is not script'));
  const after = (await calls(page)).filter((c) => c[0] === 7);
  assert(after.length === 1 && /^发生错误：\nNO:App_SetCommand - \n/.test(after[0][1]), 'failure reported as App_SetCommand: ' + JSON.stringify(after));
  await page.closeAll();
});

test('UBB2HTML: markup table', async (env) => {
  const page = await libPage(env);
  const table = [
    ['a<br />b', 'a<br />b'],
    ['[b]B[/b][i]I[/i][u]U[/u][hr]', '<b>B</b><i>I</i><u>U</u><hr />'],
    ['[size=3]s[/size][font=宋体]f[/font]', '<font size="3">s</font><font face="宋体">f</font>'],
    ['[backcolor=#ffcc00]b[/backcolor][backcolor=red;position:fixed;top:0]c[/backcolor]', '<font style="background-color:#ffcc00">b</font><font>c</font>'],
    ['[align=center]c[/align]', '<p align="center">c</p>'],
    ['[list=1][li]x[/li][/list][list]y[/list]', '<ol type="1"><li>x</li></ol><ul>y</ul>'],
    ['see http://a.example/x?q=1&b=2 now', 'see <a href="http://a.example/x?q=1&b=2" target="_blank">http://a.example/x?q=1&b=2</a> now'],
    ['[url]https://a.example/[/url]', '<a href="https://a.example/" target="_blank">https://a.example/</a>'],
    ['[url=http://a.example/p]go http://b.example/ there[/url]', '<a href="http://a.example/p" target="_blank">go http://b.example/ there</a>'],
    ['[img]http://a.example/p.gif[/img]', '<img src="http://a.example/p.gif" width="20" height="20" border="0" title="点击显示原图" style="cursor:pointer" onclick="window.open(this.src)" alt="" />'],
    ['[fp]12[/fp]', '<img src="{FP}12.gif" width="20" height="20" border="0" alt="" />'],
    ['hi @zhang wei', 'hi <a href="{WEB}zhang/nickname" target="_blank">@zhang</a> wei'],
    ['javascript://alert(1) ftp://a.example/x', 'javascript://alert(1) ftp://a.example/x'],
    ['[url=javascript://x]t[/url][img]file:///etc/passwd[/img]', '[url=javascript://x]t[/url][img]file:///etc/passwd[/img]'],
    ['[color=red" onmouseover="alert(1)]x[/color]', '<font color="red&quot; onmouseover=&quot;alert(1)">x</font>'],
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
  ];
  const got = await page.evaluate((t) => t.map(([i]) => UBB2HTML(i)), table);
  const { fp, web } = await page.evaluate(() => ({ fp: G_FACEPICPATH, web: G_WEBPATH }));
  table.forEach(([input, want], i) => eq(got[i], want.replace('{FP}', fp).replace('{WEB}', web), 'UBB2HTML ' + JSON.stringify(input)));
  await page.closeAll();
});

test('UBB2HTML: hostile service texts add no element or attribute of their own', async (env) => {
  const page = await libPage(env);
  const hostile = [
    '<img src=x onerror=alert(1)>', '"><svg onload=alert(1)>', "'><iframe src=javascript:alert(1)>",
    '[img]http://a.example/x.gif" onerror="alert(1)[/img]', '[img=http://a.example/x"onerror="alert(1)]t[/img]',
    '[url=http://a.example/"onclick="alert(1)]t[/url]', '[color=red onmouseover=alert(1)]x[/color]',
    '[font=x" style="background:url(javascript:alert(1))]y[/font]', '[backcolor=red"onclick="x]z[/backcolor]',
    '@x"onmouseover="alert(1)', '@<b>x</b>', '[fp]1" onerror="alert(1)[/fp]', 'javascript:alert(1)',
    'http://a.example/&quot;onmouseover=&quot;alert(1)', '[size=1 onclick=x]s[/size]', '[align=left onclick=x]p[/align]',
    '[url=data://text/html,x]d[/url]', '[backcolor=red;position:fixed;left:0;top:0;width:100%;height:100%]x[/backcolor]', '[img]vbscript://x[/img]', '\u0001 0 \u0002 [b]x[/b]',
  ];
  const report = await page.evaluate((list) => {
    const allowed = {
      A: ['href', 'target'], IMG: ['src', 'width', 'height', 'border', 'title', 'style', 'onclick', 'alt'],
      FONT: ['color', 'size', 'face', 'style'], P: ['align'], OL: ['type'], BR: [], HR: [], B: [], I: [], U: [], UL: [], LI: [],
    };
    return list.map((text) => {
      const d = document.createElement('div');
      d.innerHTML = UBB2HTML(text);
      const bad = [];
      d.querySelectorAll('*').forEach((el) => {
        const ok = allowed[el.tagName];
        if (!ok) { bad.push('element ' + el.tagName); return; }
        for (const a of el.attributes) {
          if (!ok.includes(a.name)) bad.push(el.tagName + '@' + a.name);
          if (a.name === 'onclick' && a.value !== 'window.open(this.src)') bad.push('onclick ' + a.value);
          if (a.name === 'style' && el.tagName === 'IMG' && a.value !== 'cursor:pointer') bad.push('img style ' + a.value);
          if (a.name === 'style' && el.tagName === 'FONT' && !/^background-color:\s*[#\w(), ]+$/i.test(a.value)) bad.push('font style ' + a.value);
          if ((a.name === 'href' || a.name === 'src') && !/^https?:\/\//i.test(a.value)) bad.push(a.name + ' ' + a.value);
        }
      });
      return [text, bad];
    }).filter((r) => r[1].length);
  }, hostile);
  eq(report, [], 'hostile texts');
  await page.closeAll();
});

test('HTML2UBB: what the user typed becomes bracket markup', async (env) => {
  const page = await libPage(env);
  const table = [
    ['a<br>b<BR/>c<p/>d', 'a\nb\nc\nd'],
    ['<b onclick="x()">B</b><strong>S</strong><em>E</em><i>I</i><u>U</u>', '[b]B[/b][b]S[/b][i]E[/i][i]I[/i][u]U[/u]'],
    ['<hr><blockquote>q</blockquote><pre>p</pre><sub>1</sub><sup>2</sup><strike>s</strike>', '[hr][blockquote]q[/blockquote][pre]p[/pre][sub]1[/sub][sup]2[/sup][strike]s[/strike]'],
    ['<img smile="12" src="fp/12.gif"><img src="http://a.example/p.png" onload="x()">', '[s:12][img]http://a.example/p.png[/img]'],
    ['<a href="http://a.example/">t</a><span class="k">x</span>', '[url=http://a.example/]t[/url]x'],
    ['1 &lt; 2 &amp;&amp; 3 &gt; 2', '1 < 2 && 3 > 2'],
    // only a tag is markup: a "<" not followed by a letter is text
    ['x < y and y > z', 'x < y and y > z'],
    ['1<2 and 3>2, a <= b, <- ->, <!-- c -->x', '1<2 and 3>2, a <= b, <- ->, x'],
  ];
  const got = await page.evaluate((t) => t.map(([i]) => HTML2UBB(i)), table);
  table.forEach(([input, want], i) => eq(got[i], want, 'HTML2UBB ' + JSON.stringify(input)));
  await page.closeAll();
});

test('time display: 90 s, 59 min, 61 min, and the private-message form', async (env) => {
  // 2026-03-26 10:00:00 Beijing time
  const page = await libPage(env, null, { clock: new Date('2026-03-26T10:00:00+08:00') });
  const got = await page.evaluate(() => [
    DisplayTime('2026-03-26 01:58:30'), DisplayTime('2026-03-26 01:01:00'), DisplayTime('2026-03-26 00:59:00'),
    DisplayTime('2026-03-26 02:00:00 +0000'),
    ToLocaleDisplayTime('2026-03-26 00:59:00'), ToLocaleDisplayTime('Wed Mar 31 07:32:15 + 0000 1970'),
    ToLocaleDisplayTime('Wed Mar 31 07:32:15 +0800 1970'), DisplayTime('nonsense'),
  ]);
  eq(got, ['刚才', '59分钟前', '03-26 08:59', '刚才', '2026-03-26 08:59', '1970-03-31 15:32', '1970-03-31 15:32', ''], 'times');
  await page.closeAll();
});

test('cookie: three keys, remove one, the others stay readable; strings and format', async (env) => {
  const page = await libPage(env);
  const got = await page.evaluate(() => {
    SetDictCookies('Velmora', 'ShowType', '3');
    SetDictCookies('Velmora', 'SearchStockList', '600000|000001 平安');
    SetDictCookies('Velmora', 'BalanceStockList', '601318');
    const before = [GetDictCookies('Velmora', 'showtype'), GetDictCookies('Velmora', 'SearchStockList'), GetDictCookies('Velmora', 'BALANCESTOCKLIST')];
    DeleteDictCookies('Velmora', 'searchstocklist');
    const after = [GetDictCookies('Velmora', 'ShowType'), GetDictCookies('Velmora', 'SearchStockList'), GetDictCookies('Velmora', 'BalanceStockList')];
    SetDictCookies('Velmora', 'ShowType', '2');
    return {
      before, after, raw: ReadCookie('Velmora'), again: GetDictCookies('Velmora', 'ShowType'),
      format: ''.format('({0}/{1}){2}', 1, 3, '正文'),
      kv: [JSGetStringsValue('a=1\nKey=v=w\nkey=2', 'KEY', ''), JSGetStringsValue('a=1;b=2', 'b', ';'), JSGetStringsValue('a=1', 'c', '')],
      trim: '  x y \t'.trim(),
    };
  });
  eq(got.before, ['3', '600000|000001 平安', '601318'], 'three keys');
  eq(got.after, ['3', '', '601318'], 'after removing one');
  eq(got.again, '2', 'set again');
  eq(got.raw, 'BalanceStockList=601318&ShowType=2', 'set keeps the others and appends');
  eq(got.format, '(1/3)正文', 'format');
  eq(got.kv, ['v', '2', ''], 'JSGetStringsValue');
  eq(got.trim, 'x y', 'trim');
  const cookies = await page.context().cookies();
  const c = cookies.find((k) => k.name === 'Velmora');
  // (Chromium caps a cookie's life at 400 days; the page asks for 2033)
  assert(c && c.path === '/' && c.expires > Date.now() / 1000 + 300 * 86400, 'cookie path and lasting expiry: ' + JSON.stringify(c));
  // an engine that keeps no cookies for local pages
  const nocookie = await page.evaluate(() => {
    localStorage.clear();
    Object.defineProperty(document, 'cookie', { get: () => '', set: () => {}, configurable: true });
    SetDictCookies('Velmora', 'ShowType', '4');
    SetDictCookies('Velmora', 'SearchStockList', 'a|b');
    DeleteDictCookies('Velmora', 'SearchStockList');
    return [GetDictCookies('Velmora', 'ShowType'), GetDictCookies('Velmora', 'SearchStockList')];
  });
  eq(nocookie, ['4', ''], 'values kept without cookies');
  await page.closeAll();
});

test('host bridge: every wrapper sends its event; without the program nothing fails', async (env) => {
  const page = await libPage(env);
  // (what the stocks page asks at load is not the wrappers')
  await page.evaluate(() => { window.__vxo.calls.length = 0; });
  await page.evaluate(() => {
    URLNavigateFun('VXO://102|X'); CloseDialogFun(); OKFun(); TitleBarMouseDownFun(); MiniApp(); dout('d');
    AutoRunApp(true); AutoRunApp(false); SaveNewestMsgID('ReplyMsgID', 77); DragResizeWin(); ShowAppMainForm();
    ShowInNewForm('friends.html', '1', 10, 37); ResizeWin('2'); CallDlgFunction('2', 'SetDlgContext', '5'); SetNewTitle('2', '回复');
    const b = document.createElement('button');
    b.setAttribute('onclick', 'undefinedFunctionForTheTest()');
    document.body.appendChild(b);
    setTimeout(() => b.click(), 0);
  });
  await waitFor(async () => (await calls(page)).some((c) => c[0] === 6), 'the error report');
  const c = await calls(page);
  // the page, not the window: the stocks page's body (730 x 480) and its margins of 5
  const size = [740, 490];
  eq(c.slice(0, 16), [[4, 'VXO://102|X'], [5], [8], [3], [11], [7, 'd'], [201, 1], [201, 0], [202, 'ReplyMsgID', '77'], [203],
    [4, 'VXO://106|SHOWMAINFORM'], [4, 'VXO://108|friends.html|1|10|37'], [4, `VXO://109|2|${size[0]}|${size[1] + 5}`],
    [4, 'VXO://111|2|SetDlgContext|5'], [4, 'VXO://113|2|回复']].concat([c[15]]), 'events in order');
  assert(c[15][0] === 6 && /stocks\.html$/.test(c[15][2]) && /undefinedFunctionForTheTest/.test(c[15][3]) && Number(c[15][1]) > 0,
    'error report: line, page, message: ' + JSON.stringify(c[15]));
  eq(page.errors, [], 'the error handler kept the error from the browser');
  // outside the program: no external object at all
  const bare = await env.browser.newPage();
  await bare.goto(env.bundle.replace('/bundle/', '/bundle/') + 'stocks.html');
  const errs = [];
  bare.on('pageerror', (e) => errs.push(String(e)));
  const ok = await bare.evaluate(() => { window.external.VXO_HTMLCUSTIOMEVENT = undefined; URLNavigateFun('VXO://102|X'); MiniApp(); dout('x'); return true; });
  assert(ok && errs.length === 0, 'wrappers swallow the failing call');
  await bare.close();
  await page.closeAll();
});

test('helpers: waiting overlay, EnterToTab, purge', async (env) => {
  const page = await libPage(env);
  const r = await page.evaluate(() => {
    ShowWaiting(); ShowWaiting();
    const n = document.querySelectorAll('#WaitingDiv').length;
    const w = document.getElementById('WaitingDiv');
    const cs = getComputedStyle(w);
    const style = [w.className, cs.position, cs.opacity, cs.backgroundColor, w.querySelector('img').getAttribute('src')];
    DeleteWaiting();
    const gone = !document.getElementById('WaitingDiv');
    const d = document.createElement('div');
    d.innerHTML = '<a id="p1" onclick="x()"><span onmouseover="y()"></span></a>';
    const a = d.firstChild;
    purge(d);
    return { n, style, gone, purged: [a.onclick, a.firstChild.onmouseover] };
  });
  eq(r.n, 1, 'one overlay');
  eq(r.style, ['waiting', 'absolute', '0.7', 'rgb(200, 200, 200)', 'img/busy.gif'], 'overlay style');
  assert(r.gone, 'overlay removed');
  eq(r.purged, [null, null], 'purge clears handlers');
  await page.closeAll();

  const login = await newPage(env, { emulate: false });
  await login.goto(env.bundle + 'login.html');
  await login.fill('#UserName', 'demo');
  await login.focus('#UserName');
  await login.keyboard.press('Enter');
  eq(await login.evaluate(() => document.activeElement.id), 'UserPassword', 'Enter moves on as Tab');
  await login.closeAll();
});

test('popups: menu overlay shows under the button, runs page functions, hides on a click elsewhere', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 700, height: 300 });
  await page.goto(env.bundle + 'mainindex.html');
  await page.click('#ViewTypeBtn');
  const frame = page.frameLocator('iframe.vxooverlaypopup');
  await frame.locator('text=随便看看').waitFor();
  const geo = await page.evaluate(() => {
    const f = document.querySelector('iframe.vxooverlaypopup');
    const b = document.getElementById('ViewTypeBtn').getBoundingClientRect();
    const r = f.getBoundingClientRect();
    return { open: m_MenuPopup.isOpen, w: r.width, h: r.height, top: r.top, btnBottom: b.bottom };
  });
  assert(geo.open && geo.w === 112 && geo.h > 100 && Math.abs(geo.top - geo.btnBottom) <= 1, 'menu placed under the button: ' + JSON.stringify(geo));
  await page.evaluate(() => { window.__menu = []; window.ShowInNewForm = (f, t, l, tp) => window.__menu.push([f, t, l, tp]); });
  await frame.locator('text=查询个股信息').click();
  eq(await page.evaluate(() => [window.__menu, m_MenuPopup.isOpen]), [[['stocks.html', '1', -1, -1]], false], 'entry ran in the page');
  await page.click('#SetupBtn');
  await frame.locator('text=取消自动登录').waitFor();
  await page.mouse.click(400, 200);
  eq(await page.evaluate(() => m_MenuPopup.isOpen), false, 'a click elsewhere hides it');
  await page.click('#SetupBtn');
  await frame.locator('text=开机自启动').click();
  await frame.locator('text=关于我们').first().isVisible();
  await page.click('#SetupBtn');
  await frame.locator('text=取消自动登录').click();
  const cmds = (await calls(page)).filter((c) => c[0] === 4).map((c) => c[1]);
  assert(cmds.includes('vxo://110|') && cmds.includes('VXO://112|'), 'menu commands: ' + JSON.stringify(cmds));
  await page.closeAll();
});

test('popups: notice shows escaped texts, hides after 5 s, a new one restarts the time, a click sends 106', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 700, height: 300 });
  await page.clock.install({ time: new Date('2026-03-26T10:00:00+08:00') });
  await page.goto(env.bundle + 'mainindex.html');
  const shown = await page.evaluate(() => App_ShowSlitherHint('新消息 <b>', '<img src=x onerror="window.__x=1">正文'));
  assert(shown, 'notice shown');
  const frame = page.frameLocator('iframe.vxooverlaypopup');
  eq(await frame.locator('#HintTitle').innerText(), '新消息 <b>', 'title as text');
  eq(await frame.locator('#HintContext').evaluate((e) => [e.innerText, e.querySelectorAll('*').length]), ['<img src=x onerror="window.__x=1">正文', 0], 'text as text');
  await page.clock.runFor(4000);
  await page.evaluate(() => App_ShowSlitherHint('第二条', '内容'));
  await page.clock.runFor(4000);
  eq(await page.evaluate(() => m_HintPopup.isOpen), true, 'a new notice restarts the 5 s');
  await page.clock.runFor(1100);
  eq(await page.evaluate(() => m_HintPopup.isOpen), false, 'hidden after 5 s');
  await page.evaluate(() => App_ShowSlitherHint('第三条', '点我'));
  await frame.locator('#HintTable').click();
  const c = (await calls(page)).filter((x) => x[0] === 4).map((x) => x[1]);
  assert(c.includes('VXO://106|SHOWMAINFORM'), '106 sent');
  eq(await page.evaluate(() => [m_HintPopup.isOpen, window.__x]), [false, undefined], 'click hides; no script ran');
  // a page without the template has no notice
  const other = await newPage(env, { emulate: false });
  await other.goto(env.bundle + 'stocks.html');
  eq(await other.evaluate(() => App_ShowSlitherHint('a', 'b')), false, 'no template: false');
  await other.closeAll();
  await page.closeAll();
});

test('popups: user card escapes every value; combo box drops down under its input', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 760, height: 500 });
  await page.goto(env.bundle + 'stocks.html');
  await page.evaluate(() => {
    // a bare page: the stocks page's own inputs and combo lists go
    document.body.innerHTML = '';
    document.body.insertAdjacentHTML('beforeend', '<a id="who" style="position:absolute;left:300px;top:120px">who</a><input id="code" style="position:absolute;left:100px;top:200px;width:150px" />');
    document.getElementById('who').onclick = () => ShowUserInfoHintWin(JSON.stringify({
      name: 'x<script>', screen_name: '"><img src=x onerror=alert(1)>', description: '[b]d[/b]', location: '北京',
      friends_count: '12', followers_count: '34', profile_image_url: 'javascript:alert(1)' }));
  });
  await page.click('#who');
  const frame = page.frameLocator('iframe.vxooverlaypopup').first();
  const card = await frame.locator('table.usercard').evaluate((t) => ({
    text: t.innerText, imgs: [...t.querySelectorAll('img')].map((i) => i.getAttribute('src')), els: t.querySelectorAll('script,b').length }));
  assert(card.text.includes('x<script>') && card.text.includes('"><img src=x onerror=alert(1)>') && card.text.includes('[b]d[/b]'), 'values as text: ' + card.text);
  assert(/用户名：/.test(card.text) && /个人描述：/.test(card.text) && /听众数：\s*34/.test(card.text), 'rows');
  eq(card.imgs, ['img/head.png'], 'only a web photo address is used');
  eq(card.els, 0, 'no elements from the values');
  const geo = await page.evaluate(() => ({ l: document.querySelectorAll('iframe.vxooverlaypopup')[0].getBoundingClientRect(), w: document.getElementById('who').getBoundingClientRect() }));
  assert(Math.abs(geo.l.top - geo.w.top) <= 1, 'card top level with the clicked element');
  await page.evaluate(() => {
    window.combo = new VXOComboBox('code', 'vxocombo', 'comboxbtn', () => G_HtmlHear + '</head><body>' + '<div style="height:30px">600000</div>'.repeat(5) + '</body></html>');
  });
  await page.click('a.comboxbtn');
  const g = await page.evaluate(() => {
    const f = window.combo.popup.frame.getBoundingClientRect(), i = document.getElementById('code').getBoundingClientRect();
    return [window.combo.popup.isOpen, Math.round(f.left - i.left), Math.round(f.top - i.bottom), Math.round(f.width - i.width), f.height];
  });
  eq(g, [true, 0, 0, 0, 100], 'combo list under the input, its width, at most 100 high');
  await page.evaluate(() => window.combo.HideDropWin());
  eq(await page.evaluate(() => window.combo.popup.isOpen), false, 'HideDropWin');
  await page.closeAll();
});

test('popups: the program\'s window.createPopup is used when the page has it', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 700, height: 300 });
  // a stand-in of the program's facility: records show and hide
  await page.addInitScript(() => {
    window.__popupCalls = [];
    window.createPopup = function () {
      const f = document.createElement('iframe');
      f.style.display = 'none';
      (document.body || document.documentElement).appendChild(f);
      const p = { document: f.contentWindow.document, isOpen: false };
      p.show = function (x, y, w, h, el) { window.__popupCalls.push(['show', x, y, w, h, el ? el.id : null]); p.isOpen = true; };
      p.hide = function () { window.__popupCalls.push(['hide']); p.isOpen = false; };
      window.__popupCalls.push(['create']);
      return p;
    };
  });
  await page.goto(env.bundle + 'mainindex.html');
  const r = await page.evaluate(() => {
    ShowSetupMenu('ViewTypeMenu', document.getElementById('ViewTypeBtn'));
    ShowSetupMenu('OptionMenu', document.getElementById('SetupBtn'));
    const menuDoc = m_MenuPopup.document.body.innerText;
    App_ShowSlitherHint('标题', '内容');
    return { calls: window.__popupCalls, overlays: document.querySelectorAll('iframe.vxooverlaypopup').length, menuDoc,
      btn: [document.getElementById('ViewTypeBtn').offsetHeight, document.getElementById('SetupBtn').offsetHeight],
      screen: [screen.availLeft || 0, screen.availTop || 0, screen.availWidth, screen.availHeight] };
  });
  eq(r.overlays, 0, 'no in-page overlay');
  eq(r.calls.filter((c) => c[0] === 'create').length, 2, 'one popup for the menus, one for the notice');
  const shows = r.calls.filter((c) => c[0] === 'show');
  eq(shows[0], ['show', 0, r.btn[0], 112, shows[0][4], 'ViewTypeBtn'], 'view menu under its button');
  eq(shows[1].slice(0, 4).concat([shows[1][5]]), ['show', 0, r.btn[1], 112, 'SetupBtn'], 'settings menu under its button');
  assert(/修改个人资料/.test(r.menuDoc), 'menu document written');
  const n = shows[2];
  eq([n[1] + n[3] + 30, n[2] + n[4] + 30, n[5]], [r.screen[0] + r.screen[2], r.screen[1] + r.screen[3], null], 'notice 30 px from the work area\'s right and bottom');
  await page.closeAll();
});

test('follow and unfollow against the portal', async (env) => {
  const page = await libPage(env);
  await page.evaluate(() => { window.m_StrCurrentUserName = 'demo'; window.m_StrCurrentPassword = 'demo'; });
  const follow = await page.evaluate(() => CreateFriendship('carol'));
  page.dialogAnswer = false;
  const declined = await page.evaluate(() => RemoveFriendship('carol'));
  page.dialogAnswer = true;
  const removed = await page.evaluate(() => RemoveFriendship('carol'));
  await page.evaluate(() => { window.m_StrCurrentPassword = 'wrong'; });
  const failed = await page.evaluate(() => CreateFriendship('bob'));
  eq([follow, declined, removed, failed], [true, false, true, false], 'results');
  eq(page.dialogs.map((d) => d.message), ['添加关注成功！', '确认要取消关注该用户吗？', '确认要取消关注该用户吗？', '取消关注成功！', '添加关注失败，请稍候再试！'], 'messages');
  await page.closeAll();
});

test('SOAP client: address discovery and the wire form', async (env) => {
  const page = await libPage(env);
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push({ url: r.url(), h: r.headers(), body: r.postData() }); });
  const r = await page.evaluate(() => {
    SOAPClient.init(G_QUOTESPATH + 'StockService/StockService.wsdl');
    const p = new SOAPClientParameters();
    p.add('apikey', G_QUOTESAPIKEY).add('keyword', 'sh600000&<>');
    let cbArgs = null;
    const doc = SOAPClient.invokesoap('getStockPrice', p, false, (res, xml) => { cbArgs = [!!res, !!xml]; });
    return { url: SOAPClient.url, cbArgs, root: doc && doc.documentElement ? doc.documentElement.localName : null };
  });
  assert(/^http:\/\/127\.0\.0\.1:\d+\//.test(r.url), 'service address learnt: ' + r.url);
  eq(r.cbArgs, [true, true], 'callback got the result and the document');
  eq(r.root, 'Envelope', 'answer document');
  const q = posts[posts.length - 1];
  assert(/\?random_download_url=0\.\d+$/.test(q.url), 'query address: ' + q.url);
  assert(/\/getStockPrice$/.test(q.h.soapaction) && q.h['content-type'].toLowerCase() === 'text/xml; charset=utf-8', 'headers: ' + JSON.stringify(q.h));
  assert(q.body.startsWith('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body><getStockPrice xmlns="'), 'envelope: ' + q.body);
  // the key of the deployment settings (kept out of the message)
  assert(env.quoteKey && q.body.endsWith('<apikey>' + env.quoteKey + '</apikey><keyword>sh600000&amp;&lt;&gt;</keyword></getStockPrice></soap:Body></soap:Envelope>'),
    'parameters in order, escaped: ' + q.body.split(env.quoteKey || '\u0000').join('KEY'));
  await page.closeAll();
});

run('library', cases);
