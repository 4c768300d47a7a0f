'use strict';
// Service texts written by an attacker, shown as the bar shows them (the main
// page's list built from a timeline answer) and as the notice and the user
// card show them: every element and attribute is checked against what the
// conversion may make, every gesture is fired, and nothing of theirs runs.
const { run, newPage, calls, waitFor, assert, eq } = require('./support/env');
const mainpage = require('./support/mainpage');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// Every payload that runs calls __pwn (or alert); none may.
const HOSTILE = [
  // attributes and event handlers
  ['raw tag', '<img src=x onerror=__pwn(1)>'],
  ['closing quote', '"><svg onload=__pwn(2)>'],
  ['single quote', "'><iframe src=javascript:__pwn(3)>"],
  ['color attribute', '[color=red" onmouseover="__pwn(4)]x[/color]'],
  ['color bare', '[color=red onmouseover=__pwn(5)]x[/color]'],
  ['font attribute', '[font=x" onclick="__pwn(6)]y[/font]'],
  ['size attribute', '[size=1 onclick=__pwn(7)]s[/size]'],
  ['align attribute', '[align=left onclick=__pwn(8)]p[/align]'],
  ['list type', '[list=1 onclick=__pwn(9)][li]x[/li][/list]'],
  ['img attribute', '[img]http://a.example/x.gif" onerror="__pwn(10)[/img]'],
  ['img= attribute', '[img=http://a.example/x"onerror="__pwn(11)]t[/img]'],
  ['url= attribute', '[url=http://a.example/"onclick="__pwn(12)]t[/url]'],
  ['face attribute', '[fp]1" onerror="__pwn(13)[/fp]'],
  ['entity quote', 'http://a.example/&quot;onmouseover=&quot;__pwn(14)'],
  ['address breaking out', 'http://a.example/x"><b onmouseover=__pwn(33)>b</b>'],
  // script addresses
  ['javascript link', '[url=javascript:__pwn(15)]t[/url] [url]javascript://%0a__pwn(16)[/url]'],
  ['javascript picture', '[img]javascript://%0a__pwn(17)[/img] [img=vbscript://x]t[/img]'],
  ['data address', '[url=data://text/html,<script>__pwn(18)</script>]d[/url]'],
  ['bare javascript', 'javascript:__pwn(19) JaVaScRiPt://x'],
  // style
  ['backcolor style', '[backcolor=red;position:fixed;left:0;top:0;width:100%;height:100%]x[/backcolor]'],
  ['backcolor quote', '[backcolor=red"onclick="__pwn(20)]z[/backcolor]'],
  ['font style', '[font=x" style="position:fixed;width:100%;height:100%]y[/font]'],
  ['color style', '[color=red;background:url(javascript:__pwn(21))]c[/color]'],
  // nested markup
  ['markup in a value', '[color=[b]]x[/color] [font=[url]http://a.example/[/url]]y[/font]'],
  ['url in url', '[url=http://a.example/][url]http://b.example/"onclick="__pwn(22)[/url][/url]'],
  ['img in url', '[url=http://a.example/][img]http://b.example/p.gif[/img][/url]'],
  ['list around links', '[list=a]http://a.example/ @n [url=http://b.example/]x[/url][/list]'],
  ['deep nesting', '[b][i][u][color=red][font=x][size=2]@a http://a.example/"[/size][/font][/color][/u][/i][/b]'],
  ['marks', '\u0001 0 \u0002 [b]x[/b] \u00010\u0002'],
  // addresses inside values
  ['address in color', '[color=http://a.example/onmouseover=__pwn(23)//]x[/color]'],
  ['address in font', '[font=https://a.example/"onmouseover=__pwn(24)]x[/font]'],
  ['address in backcolor', '[backcolor=http://a.example/x]x[/backcolor]'],
  ['address with port in color', '[color=http://127.0.0.1:8090/x onmouseover=__pwn(25)]x[/color]'],
  ['address in face', '[fp]http://a.example/x onerror=__pwn(26)[/fp]'],
  // "@" inside values
  ['at in color', '[color=@a/onmouseover=__pwn(27)//]x[/color]'],
  ['at in font', '[font=@a" onmouseover="__pwn(28)]x[/font]'],
  ['at in url', '[url=http://a.example/@a/onclick=__pwn(29)]x[/url]'],
  ['at in picture', '[img]http://a.example/@b/onerror=__pwn(30).gif[/img]'],
  ['at with quote', '@x"onmouseover="__pwn(31) @<b>x</b> @\'y'],
  ['at in face', '[fp]@a onerror=__pwn(32)[/fp]'],
];

// What the conversion may make: elements and their attributes.
// (The bar itself takes the links of its posts out of the tab order.)
const ALLOWED = {
  A: ['href', 'target', 'tabindex'], IMG: ['src', 'width', 'height', 'border', 'title', 'style', 'onclick', 'alt'],
  FONT: ['color', 'size', 'face', 'style'], P: ['align'], OL: ['type'], UL: [], LI: [], BR: [], HR: [],
  B: [], I: [], U: [], SUB: [], SUP: [], STRIKE: [], BLOCKQUOTE: [], H1: [], H2: [], H3: [], H4: [], H5: [], H6: [],
};

// Runs in the page: the offences of every element below `root` (which is
// left out, as are the page's own wrappers named in `own`).
function inspect(root, allowed, own) {
  const bad = [];
  root.querySelectorAll('*').forEach((el) => {
    const key = el.tagName + (el.className ? '.' + el.className : '');
    if (own && own[key]) {
      for (const a of el.attributes) if (!own[key].includes(a.name)) bad.push(key + '@' + a.name);
      return;
    }
    const ok = allowed[el.tagName];
    if (!ok) { bad.push('element ' + el.tagName); return; }
    for (const a of el.attributes) {
      if (!ok.includes(a.name)) bad.push(el.tagName + '@' + a.name);
      else if (a.name === 'onclick' && !(el.tagName === 'IMG' && a.value === 'window.open(this.src)')) bad.push('onclick ' + a.value);
      else if (a.name === 'style' && el.tagName === 'IMG' && a.value !== 'cursor:pointer') bad.push('img style ' + a.value);
      else if (a.name === 'style' && el.tagName === 'FONT' && !/^background-color:\s*(#[0-9a-f]{3,8}|[a-z]{1,30}|rgb\([\d\s,]+\))\s*$/i.test(a.value)) bad.push('font style ' + a.value);
      else if ((a.name === 'href' || a.name === 'src') && !/^https?:\/\/[^\s"'<>]+$/i.test(a.value)) bad.push(a.name + ' ' + a.value);
      else if (a.name === 'target' && a.value !== '_blank') bad.push('target ' + a.value);
      else if (a.name === 'tabindex' && a.value !== '-1') bad.push('tabindex ' + a.value);
    }
  });
  return bad;
}

// Runs in the page: fires every gesture on every element below `root`;
// default actions (following a link) are stopped after the handlers ran.
function gestures(root) {
  const doc = root.ownerDocument;
  const win = doc.defaultView;
  doc.addEventListener('click', (e) => e.preventDefault(), false);
  const mouse = ['mouseover', 'mouseenter', 'mousemove', 'mousedown', 'mouseup', 'click', 'mouseout', 'mouseleave', 'contextmenu'];
  const plain = ['load', 'error', 'focus', 'blur', 'animationstart', 'transitionend', 'toggle', 'scroll'];
  let n = 0;
  root.querySelectorAll('*').forEach((el) => {
    for (const t of mouse) el.dispatchEvent(new win.MouseEvent(t, { bubbles: true, cancelable: true, view: win }));
    for (const t of plain) el.dispatchEvent(new win.Event(t, { bubbles: false, cancelable: true }));
    n++;
  });
  return n;
}

async function armed(page) {
  await page.addInitScript(() => {
    window.__ran = [];
    window.__pwn = (x) => window.__ran.push(x);
    window.__opened = [];
    // recorded, and still shown: a box reaches page.dialogs as well, also
    // one opened through another window's functions
    const record = (kind, real) => function (t) { window.__ran.push(kind + ':' + t); return real.call(window, t); };
    window.alert = record('alert', window.alert); window.confirm = record('confirm', window.confirm);
    window.prompt = record('prompt', window.prompt);
    window.open = function (u) { window.__opened.push(String(u)); return null; };
  });
}

const post = (id, screen, text) => mainpage.post(id, text, { screen_name: screen });

test('the bar: hostile posts and names make only allowed markup, and no gesture runs anything of theirs', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 1200, height: 300 });
  await armed(page);
  const list = HOSTILE.map(([, text], i) => post(1000 - i, i % 3 === 0 ? '<b onmouseover=__pwn("n")>n</b>' : 'n' + i, text));
  await page.route('**/api/statuses/friends_timeline.json**', (r) =>
    r.fulfill({ status: 200, contentType: 'application/json; charset=utf-8', body: JSON.stringify(list) }));
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.goto(env.bundle + 'mainindex.html');
  await mainpage.signIn(page, { record: JSON.stringify({ id: '1', name: 'demo' }) });
  await waitFor(() => page.evaluate((n) => document.querySelectorAll('#ScrollList .scrollitem').length === n, HOSTILE.length), 'the list');
  const before = (await calls(page)).length;

  const report = await page.evaluate(([allowed, inspectSrc, texts]) => {
    const inspectFn = eval('(' + inspectSrc + ')');
    const own = { 'DIV.scrollitem': ['class', 'vxoindex'], 'SPAN.msgname': ['class'] };
    const items = [...document.querySelectorAll('#ScrollList .scrollitem')];
    return items.map((el) => {
      const i = Number(el.getAttribute('vxoindex'));
      return [texts[i], inspectFn(el, allowed, own)];
    }).filter((r) => r[1].length);
  }, [ALLOWED, inspect.toString(), HOSTILE.map((h) => h[0])]);
  eq(report, [], 'every element and attribute of the list is allowed');

  // a person's gestures: the pointer over the whole bar, a click on each item
  const box = await page.evaluate(() => { const r = document.getElementById('ScrollArea').getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  for (let x = box[0] + 1; x < box[0] + box[2]; x += 7) await page.mouse.move(x, box[1] + box[3] / 2);
  const fired = await page.evaluate((src) => eval('(' + src + ')')(document.getElementById('ScrollList')), gestures.toString());
  assert(fired > HOSTILE.length, 'gestures fired on every element: ' + fired);
  await page.waitForTimeout(300);   // images that fail to load fire their error events

  const r = await page.evaluate(() => ({ ran: window.__ran, opened: window.__opened }));
  eq(r.ran, [], 'no hostile script ran');
  const badOpen = r.opened.filter((u) => !/^https?:\/\//i.test(u));
  eq(badOpen, [], 'only web addresses were opened');
  const after = (await calls(page)).slice(before).filter((c) => c[0] === 4);
  eq(after, [], 'no command reached the program');
  eq(page.dialogs, [], 'no dialog');
  await page.closeAll();
});

test('the notice and the user card: hostile texts stay text', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 1200, height: 600 });
  await armed(page);
  await page.route('**/qanvelmora/ver.zip**', (r) => r.fulfill({ status: 404, body: '' }));
  await page.goto(env.bundle + 'mainindex.html');
  const texts = HOSTILE.map((h) => h[1]);
  const report = await page.evaluate(([texts, inspectSrc, gesturesSrc]) => {
    const inspectFn = eval('(' + inspectSrc + ')');
    const fire = eval('(' + gesturesSrc + ')');
    const out = [];
    const popupBody = () => {
      const f = document.querySelector('iframe.vxooverlaypopup');
      return f ? f.contentDocument.body : null;
    };
    // the notice template and the card are the page's own markup; the
    // texts may add no element inside them
    const hintOwn = (body) => body.querySelectorAll('*').length;
    const plain = 'plain';
    App_ShowSlitherHint(plain, plain);
    const noticeOwn = popupBody() && hintOwn(popupBody());
    ShowUserInfoHintWin({ name: plain, screen_name: plain, description: plain, location: plain, friends_count: plain,
      followers_count: plain, profile_image_url: plain });
    const cardOwn = popupBody() && hintOwn(popupBody());
    if (!noticeOwn || !cardOwn) out.push(['no popup for a plain text', noticeOwn, cardOwn]);
    for (const t of texts) {
      App_ShowSlitherHint(t, t);
      let body = popupBody();
      if (!body) { out.push(['no notice popup', t]); continue; }
      const notice = [...body.querySelectorAll('#HintTitle, #HintContext')];
      for (const el of notice) if (el.children.length || el.textContent !== t) out.push(['notice', t, el.innerHTML]);
      if (hintOwn(body) !== noticeOwn) out.push(['notice elements', t, hintOwn(body), noticeOwn]);
      fire(body);
      ShowUserInfoHintWin({ name: t, screen_name: t, description: t, location: t, friends_count: t, followers_count: t, profile_image_url: t });
      body = popupBody();
      const cells = [...body.querySelectorAll('td:not(.usercardlabel)')].slice(1);
      for (const el of cells) if (el.children.length || el.textContent !== t) out.push(['card', t, el.innerHTML]);
      // the photo: the given web address as it is, else the page's own picture
      const img = body.querySelector('img');
      const src = img && img.getAttribute('src');
      if (!img || !(src === 'img/head.png' || (/^https?:\/\//i.test(t) && src === t))) out.push(['card photo', t, src]);
      if (hintOwn(body) !== cardOwn) out.push(['card elements', t, hintOwn(body), cardOwn]);
      fire(body);
    }
    return out;
  }, [texts, inspect.toString(), gestures.toString()]);
  eq(report, [], 'notice and card');
  await page.waitForTimeout(300);
  eq(await page.evaluate(() => window.__ran), [], 'no hostile script ran');
  eq(page.dialogs, [], 'no dialog');
  await page.closeAll();
});

test('UBB2HTML alone: each hostile text, and each attribute value stays inside its attribute', async (env) => {
  const page = await newPage(env, { emulate: false });
  await armed(page);
  await page.goto(env.bundle + 'stocks.html');
  const report = await page.evaluate(([texts, allowed, inspectSrc]) => {
    const inspectFn = eval('(' + inspectSrc + ')');
    return texts.map((t) => {
      const d = document.createElement('div');
      d.innerHTML = UBB2HTML(t);
      return [t, inspectFn(d, allowed)];
    }).filter((r) => r[1].length);
  }, [HOSTILE.map((h) => h[1]), ALLOWED, inspect.toString()]);
  eq(report, [], 'conversion');
  // values land whole in their own attribute, as escaped text
  const values = await page.evaluate(() => {
    const one = (t, sel, attr) => { const d = document.createElement('div'); d.innerHTML = UBB2HTML(t); const el = d.querySelector(sel); return el ? el.getAttribute(attr) : null; };
    return [
      one('[color=@a/onmouseover=x//]x[/color]', 'font', 'color'),
      one('[color=http://a.example/onmouseover=x]x[/color]', 'font', 'color'),
      one('[font=a" b=\'c\']x[/font]', 'font', 'face'),
      one('see http://127.0.0.1:8090/x?a=1 now', 'a', 'href'),
    ];
  });
  eq(values, ['@a/onmouseover=x//', 'http://a.example/onmouseover=x', 'a" b=\'c\'', 'http://127.0.0.1:8090/x?a=1'], 'values');
  await page.closeAll();
});

run('pages_hostile', cases);
