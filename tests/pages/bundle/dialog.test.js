'use strict';
// The dialog page (WBDialgos.html): the four kinds filled from the portal's
// records, the counter, splitting long texts into numbered pieces, sending,
// forward, favourites, private messages, faces, and the address rule of the
// script library it relies on. Everything that is sent is read back from the
// reference portal through its API.
const { run, newPage, calls, commands, waitFor, assert, eq, startPortal } = require('./support/env');
const { startHarness } = require('./support/harness');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

const PASSWORDS = { demo: 'demo' };
const password = (user) => PASSWORDS[user] || user + '1';

// GET from the portal's API as a user
async function api(env, user, path) {
  const r = await fetch(env.portal.url + 'api/' + path, {
    headers: { Authorization: 'Basic ' + Buffer.from(user + ':' + password(user)).toString('base64') },
  });
  const text = await r.text();
  if (r.status !== 200) throw new Error(`GET ${path} as ${user}: ${r.status} ${text}`);
  // the repairs the pages make before parsing
  return JSON.parse(text.replace(/\r\n(?=\{\})/g, '').replace(/COLOR="red"/gi, "COLOR='red'"));
}

// The dialog of a kind as its openers hand it over: the page, then the
// record, the kind and the credentials.
async function dialogPage(env, kind, opts) {
  opts = opts || {};
  const size = kind === 5 ? { width: 403, height: 145 } : { width: 403, height: 200 };
  const page = await newPage(env, { emulate: false }, opts.viewport || size);
  await page.goto(env.bundle + 'WBDialgos.html' + (kind ? '?t=#&pageindex=' + kind : ''));
  if (opts.record !== undefined || opts.user) {
    await page.evaluate(([rec, kind, user, psw]) => {
      SetInfoJSON(rec === null ? '{}' : JSON2Str(rec));
      SetDlgContext(String(kind));
      App_SetCommand('m_StrCurrentUserName = ' + ScriptLiteral(user) + ';m_StrCurrentPassword = ' + ScriptLiteral(psw)
        + ';m_Mylocation = ' + ScriptLiteral('上海') + ';');
    }, [opts.record === undefined ? null : opts.record, kind, opts.user || 'demo', password(opts.user || 'demo')]);
  }
  return page;
}

const diagnostics = async (page) => (await calls(page)).filter((c) => c[0] === 6 || c[0] === 7);

// types a text into the input and sends it with Ctrl+Enter; waits until
// the send area is usable again
async function send(page, text) {
  await page.evaluate((t) => { const i = document.getElementById('SendMsgInput'); i.value = t; }, text);
  await page.focus('#SendMsgInput');
  await page.keyboard.press('Control+Enter');
  await waitFor(() => page.evaluate(() => !document.getElementById('SendMsgInput').disabled && !document.getElementById('WaitingDiv')), 'the send to finish', 30000);
}

function chars(n, from) {
  const abc = from || '甲乙丙丁戊己庚辛壬癸';
  let s = '';
  for (let i = 0; i < n; i++) s += abc[i % abc.length];
  return s;
}

test('address rule: a port after the host belongs to the address', async (env) => {
  const page = await dialogPage(env);
  const table = [
    ['see http://127.0.0.1:8090/x now', 'see <a href="http://127.0.0.1:8090/x" target="_blank">http://127.0.0.1:8090/x</a> now'],
    ['http://a.example:80', '<a href="http://a.example:80" target="_blank">http://a.example:80</a>'],
    ['[url]https://a.example:8443/p?q=1[/url]', '<a href="https://a.example:8443/p?q=1" target="_blank">https://a.example:8443/p?q=1</a>'],
    ['[url=http://127.0.0.1:8090/web/op/view/5]帖子[/url]', '<a href="http://127.0.0.1:8090/web/op/view/5" target="_blank">帖子</a>'],
    ['[img]http://127.0.0.1:8090/p.gif[/img]', '<img src="http://127.0.0.1:8090/p.gif" width="20" height="20" border="0" title="点击显示原图" style="cursor:pointer" onclick="window.open(this.src)" alt="" />'],
    // a colon without digits, or after the path, ends the address
    ['http://a.example:x', '<a href="http://a.example" target="_blank">http://a.example</a>:x'],
    ['http://a.example/p:80', '<a href="http://a.example/p" target="_blank">http://a.example/p</a>:80'],
    ['ftp://a.example:21/x', 'ftp://a.example:21/x'],
  ];
  const got = await page.evaluate((t) => t.map(([i]) => UBB2HTML(i)), table);
  table.forEach(([input, want], i) => eq(got[i], want, 'UBB2HTML ' + JSON.stringify(input)));
  await page.closeAll();
});

test('CutText: one piece up to 140, numbered pieces of 130, addresses and faces kept whole', async (env) => {
  const page = await dialogPage(env, 5);
  const a = chars(300);
  const addr = 'http://a.example/x/y'; // 20 characters
  const portAddr = 'http://127.0.0.1:8090/web/op/view/10001';
  const face = '[fp]12[/fp]';
  // [name, text, expected pieces]
  const table = [
    ['140 characters: one piece, no prefix', a.slice(0, 140), [a.slice(0, 140)]],
    ['141 characters: 130 and 11', a.slice(0, 141), ['(1/2)' + a.slice(0, 130), '(2/2)' + a.slice(130, 141)]],
    ['260 characters: two of 130', a.slice(0, 260), ['(1/2)' + a.slice(0, 130), '(2/2)' + a.slice(130, 260)]],
    ['261 characters: three pieces', a.slice(0, 261), ['(1/3)' + a.slice(0, 130), '(2/3)' + a.slice(130, 260), '(3/3)' + a.slice(260, 261)]],
    ['an address from character 125 starts the second piece; prefixes with a blank',
      a.slice(0, 124) + addr + a.slice(0, 56), ['(1/2) ' + a.slice(0, 124), '(2/2) ' + addr + a.slice(0, 56)]],
    ['an address ending exactly at 130 stays in the first piece',
      a.slice(0, 110) + addr + a.slice(0, 30), ['(1/2) ' + a.slice(0, 110) + addr, '(2/2) ' + a.slice(0, 30)]],
    ['a face code across the limit starts the next piece',
      a.slice(0, 125) + face + a.slice(0, 20), ['(1/2) ' + a.slice(0, 125), '(2/2) ' + face + a.slice(0, 20)]],
    ['an address with a port across the limit is one address',
      a.slice(0, 112) + portAddr + a.slice(0, 10), ['(1/2) ' + a.slice(0, 112), '(2/2) ' + portAddr + a.slice(0, 10)]],
    ['an address longer than a piece is cut like text',
      'x' + 'http://a.example/' + 'p'.repeat(200), ['(1/2) ' + ('x' + 'http://a.example/' + 'p'.repeat(200)).slice(0, 130), '(2/2) ' + ('x' + 'http://a.example/' + 'p'.repeat(200)).slice(130)]],
    ['no cut between the halves of a character outside the basic plane',
      a.slice(0, 129) + '😀' + a.slice(0, 20), ['(1/2)' + a.slice(0, 129), '(2/2)😀' + a.slice(0, 20)]],
  ];
  const got = await page.evaluate((t) => t.map(([, text]) => CutText(text)), table);
  table.forEach(([name, , want], i) => eq(got[i], want, name));
  // every piece fits the service's 140 characters
  const long = await page.evaluate((t) => CutText(t), chars(1400) + ' http://127.0.0.1:8090/x ');
  assert(long.length === 11 && long.every((p) => p.length <= 140), 'pieces of a long text: ' + long.map((p) => p.length));
  eq(long[10].slice(0, 8), '(11/11) ', 'two-digit numbers');
  await page.closeAll();
});

test('counter: 140 left at load, 0 at 140 characters, a red 1 at 141; Ctrl+Enter sends', async (env) => {
  const page = await dialogPage(env, 5, { record: null });
  const state = () => page.evaluate(() => {
    const c = document.getElementById('CharCount');
    return [c.textContent, getComputedStyle(c).color];
  });
  eq((await state())[0], '140', 'at load');
  const table = [[0, '140', 'rgb(27, 53, 102)'], [1, '139', 'rgb(27, 53, 102)'], [140, '0', 'rgb(27, 53, 102)'], [141, '1', 'rgb(255, 0, 0)'], [150, '10', 'rgb(255, 0, 0)']];
  for (const [n, text, colour] of table) {
    await page.fill('#SendMsgInput', chars(Math.max(0, n - 1)));
    if (n > 0) await page.type('#SendMsgInput', 'a');
    eq(await state(), [text, colour], `counter at ${n} characters`);
  }
  // Ctrl+Enter with only a line break asks for input and sends nothing
  let posted = 0;
  page.on('request', (r) => { if (r.url().includes('/api/')) posted++; });
  for (const t of ['\r\n', '\n', '']) {
    await page.evaluate((v) => { document.getElementById('SendMsgInput').value = v; }, t);
    await page.focus('#SendMsgInput');
    await page.keyboard.press('Control+Enter');
  }
  eq(page.dialogs.map((d) => d.message), ['请先输入您要发出的信息吧。', '请先输入您要发出的信息吧。', '请先输入您要发出的信息吧。'], 'asked for input');
  eq(posted, 0, 'nothing sent');
  // plain Enter is a line break in the input, not a send
  await page.fill('#SendMsgInput', 'ab');
  await page.keyboard.press('Enter');
  eq(await page.evaluate(() => document.getElementById('SendMsgInput').value), 'ab\n', 'Enter');
  eq(posted, 0, 'Enter sends nothing');
  eq(await diagnostics(page), [], 'no diagnostics');
  await page.closeAll();
});

test('the four kinds at load and filled from portal records: blocks, fields, reply fields, titles, buttons', async (env) => {
  const posts = await api(env, 'demo', 'statuses/friends_timeline.json?count=200&id=demo');
  const post = posts.find((p) => p.user.name !== 'demo' && p.favorited === 'false' && /\[/.test(p.text));
  const faved = posts.find((p) => p.favorited === 'true');
  const pms = await api(env, 'demo', 'direct_messages.json?count=20');
  const pm = pms.find((m) => m.sender.name === 'alice');
  const user = await api(env, 'demo', 'users/show.json?id=lina');
  assert(post && faved && pm && user, 'records from the portal');
  const web = env.base + 'web/';
  const kinds = [
    { kind: 1, rec: post, body: 'wbdlgsbody1', size: [403, 200], loadTitle: '回复微博', title: '回复 ' + post.user.screen_name + ' ：',
      who: post.user, text: post.text, postdata: 'in_reply_to_status_id=' + post.id, fav: true, pmBtn: true, retweet: true, href: web + 'op/view/' + post.id },
    { kind: 1, rec: faved, body: 'wbdlgsbody1', size: [403, 200], loadTitle: '回复微博', title: '回复 ' + faved.user.screen_name + ' ：',
      who: faved.user, text: faved.text, postdata: 'in_reply_to_status_id=' + faved.id, fav: false, pmBtn: true, retweet: true, href: web + 'op/view/' + faved.id },
    { kind: 4, rec: pm, body: 'wbdlgsbody4', size: [403, 200], loadTitle: '回复私信', title: '回复给 ' + pm.sender.screen_name + ' 的私信：',
      who: pm.sender, text: pm.text, postdata: 'user=alice&in_reply_to_id=' + pm.id, fav: false, pmBtn: true, retweet: false, href: web + 'op/view/' + pm.id },
    { kind: 6, rec: user, body: 'wbdlgsbody6', size: [403, 200], loadTitle: '发私信', title: '给 ' + user.screen_name + ' 的私信：',
      who: user, text: user.description, postdata: 'user=lina', fav: false, pmBtn: false, retweet: false, href: web + 'op/view/' + user.id },
    { kind: 5, rec: null, body: 'wbdlgsbody5', size: [403, 145], loadTitle: '发表微博', title: '发表微博', postdata: '' },
  ];
  for (const k of kinds) {
    const what = `kind ${k.kind}`;
    const page = await newPage(env, { emulate: false }, { width: 403, height: k.size[1] });
    await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=' + k.kind);
    const atLoad = await page.evaluate(() => [document.body.className, document.title, document.body.offsetWidth, document.body.offsetHeight,
      ['WBDLG1', 'WBDLG4', 'WBDLG5', 'WBDLG6'].filter((id) => document.getElementById(id).style.display !== 'none'), String(m_ContextType)]);
    eq(atLoad, [k.body, k.loadTitle, k.size[0], k.size[1], ['WBDLG' + k.kind], String(k.kind)], what + ' at load');
    await page.evaluate(([rec, kind]) => { SetInfoJSON(rec ? JSON2Str(rec) : '{}'); SetDlgContext(String(kind)); }, [k.rec, k.kind]);
    const got = await page.evaluate(() => {
      const vis = (id) => getComputedStyle(document.getElementById(id)).display !== 'none' && document.getElementById(id).offsetParent !== null;
      const op = document.getElementById('twop');
      return {
        blocks: ['WBDLG1', 'WBDLG4', 'WBDLG5', 'WBDLG6'].filter(vis),
        photo: document.getElementById('userphoto').getAttribute('src'),
        name: document.getElementById('nametxt').textContent, nameTip: document.getElementById('nametxt').title,
        opTip: op.title, op: op.textContent, href: op.href, target: op.target,
        text: document.getElementById('twtext').innerHTML,
        postdata: document.getElementById('SendMsgInput').getAttribute('postdata'),
        title: document.title, focus: document.activeElement && document.activeElement.id,
        fav: vis('addfavbtn'), pm: vis('sendprivatemsgbtn'), retweet: vis('retweetbtn'),
        size: [document.body.offsetWidth, document.body.offsetHeight],
      };
    });
    const caption = (await commands(page)).filter((c) => c.startsWith('VXO://113|'));
    eq(caption, ['VXO://113|2|' + k.title], what + ' caption');
    eq([got.title, got.postdata, got.focus, got.size], [k.title, k.postdata, 'SendMsgInput', k.size], what + ' title, reply fields, focus, size');
    if (k.kind === 5) {
      eq(got.blocks, ['WBDLG5'], what + ' blocks');
    } else {
      const expect = await page.evaluate(([k, rec, who, text]) => ({
        photo: who.profile_image_url,
        opTip: k === 6 ? '点击显示用户微博页面。' : ToLocaleDisplayTime(rec.created_at) + (k === 1 ? '\n来源：' + rec.source : '') + '\n点击显示详细。',
        op: k === 6 ? '微博页面' : DisplayTime(rec.created_at),
        text: (() => { const d = document.createElement('div'); d.innerHTML = UBB2HTML(text); return d.innerHTML; })(),
      }), [k.kind, k.rec, k.who, k.text]);
      eq(got.blocks, ['WBDLG1'], what + ' blocks');
      eq([got.photo, got.name, got.nameTip], [expect.photo, k.who.screen_name, '用户名：' + k.who.name], what + ' photo and name');
      eq([got.opTip, got.op, got.href, got.target], [expect.opTip, expect.op, k.href, '_blank'], what + ' time link');
      eq(got.text, expect.text, what + ' text');
      eq([got.fav, got.pm, got.retweet], [k.fav, k.pmBtn, k.retweet], what + ' buttons (favourite, private message, forward)');
    }
    eq(await diagnostics(page), [], what + ' diagnostics');
    await page.closeAll();
  }
});

test('tooltips, ids and the record frame layout', async (env) => {
  const page = await dialogPage(env, 1, { record: { id: '5', text: 't', created_at: '2010-03-26 02:03:20', source: 's', favorited: 'false', user: { name: 'n', screen_name: 'N' } } });
  const tips = await page.evaluate(() => ['userphoto', 'sendprivatemsgbtn', 'addfavbtn', 'retweetbtn', 'SendBtn', 'ShowEMBtn', 'ShowStockBtn']
    .map((id) => document.getElementById(id).title));
  eq(tips, ['单击显示该用户的详细信息。', '发送私信', '添加到我的收藏', '转发', 'Ctrl + Enter发送', '插入表情', '查询个股信息'], 'tooltips');
  const geo = await page.evaluate(() => {
    const r = (id) => { const b = document.getElementById(id).getBoundingClientRect(); return [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)]; };
    return { photo: r('userphoto'), frame: r('twframe'), input: r('SendMsgInput'), send: r('SendBtn'), text: r('twtext'),
      bg: getComputedStyle(document.body).backgroundColor, send0: document.getElementById('SendBtn').value, count: getComputedStyle(document.getElementById('CharCount')).fontSize };
  });
  eq(geo.photo.slice(2), [36, 36], 'photo size');
  eq([geo.frame[0], geo.frame[1]], [54, 5], 'frame 54 px from the left, 5 px from the top');
  eq(geo.input.slice(2), [300, 70], 'input size');
  eq(geo.send.slice(2), [65, 63], 'send button size');
  eq(geo.text[3], 30, 'two lines of text');
  eq([geo.bg, geo.send0, geo.count], ['rgb(160, 185, 217)', '发送', '16px'], 'background, send button, counter');
  await page.closeAll();
});

test('a text taller than two lines grows the dialog (109) and stays within ten lines', async (env) => {
  const pms = await api(env, 'demo', 'direct_messages.json?count=20');
  const long = pms.find((m) => m.id === '60002');
  const table = [
    ['short', { id: '1', text: '短', sender: { name: 'a', screen_name: 'A' } }, false],
    ['the long private message of the portal', long, true],
    ['hundreds of line breaks', { id: '1', text: '行<br />'.repeat(300), sender: { name: 'a', screen_name: 'A' } }, true],
  ];
  const heights = [];
  for (const [name, rec, grows] of table) {
    const page = await dialogPage(env, 4, { record: rec });
    const r = await page.evaluate(() => ({ text: document.getElementById('twtext').offsetHeight, body: document.body.offsetHeight,
      list: document.getElementById('DlgList').offsetHeight,
      full: document.getElementById('twtext').scrollHeight, rec: document.getElementById('WBDLG1').offsetHeight }));
    const resize = (await commands(page)).filter((c) => c.startsWith('VXO://109|'));
    if (!grows) {
      eq([r.text, r.body, resize], [30, 200, []], name);
    } else {
      assert(r.text > 30 && r.text <= 150, name + ': text height ' + r.text);
      eq(r.body, r.list, name + ': body as tall as the list');
      eq(r.body, 200 + r.text - 30, name + ': body grew by the text');
      eq(resize, [`VXO://109|2|403|${r.body + 5}`], name + ': resize command');
      heights.push(r.text);
    }
    await page.closeAll();
  }
  eq(heights[1], 150, 'at most ten lines');
});

test('a text longer than ten lines scrolls by wheel and keys; the dialog shrinks back for a shorter one', async (env) => {
  const rec = { id: '1', text: Array.from({ length: 40 }, (_, i) => '第' + (i + 1) + '行').join('<br />'), created_at: '2026-03-26 01:58:30',
    source: 's', favorited: 'false', user: { id: '9', name: 'lina', screen_name: '李娜', description: '一句话的简介' } };
  // the window as the host sizes it for the grown page (client 325, the page 2 px less)
  const page = await dialogPage(env, 1, { record: rec, viewport: { width: 403, height: 323 } });
  const state = () => page.evaluate(() => {
    const t = document.getElementById('twtext');
    return { text: t.offsetHeight, full: t.scrollHeight, top: t.scrollTop, body: document.body.offsetHeight,
      resize: window.__vxo.calls.filter((c) => c[0] === 4 && c[1].startsWith('VXO://109|')).map((c) => c[1]) };
  });
  let s = await state();
  eq([s.text, s.body], [150, 320], 'grown to ten lines');
  assert(s.full > 40 * 15 - 15, 'the whole text is there to scroll to: ' + s.full);
  // the wheel over the text scrolls it
  const box = await page.locator('#twtext').boundingBox();
  await page.mouse.move(box.x + 20, box.y + 20);
  await page.mouse.wheel(0, 120);
  await waitFor(async () => (await state()).top > 0, 'the text to scroll by the wheel');
  // keys scroll it once it is clicked, and the end of the text can be reached
  await page.click('#twtext', { position: { x: 200, y: 10 } });
  eq(await page.evaluate(() => document.activeElement.id), 'twtext', 'the text takes the focus when clicked');
  await page.keyboard.press('End');
  await waitFor(async () => { const x = await state(); return x.top >= x.full - x.text - 1; }, 'the end of the text by the End key');
  await page.keyboard.press('Home');
  await waitFor(async () => (await state()).top === 0, 'back to the start by the Home key');
  await page.keyboard.press('PageDown');
  await waitFor(async () => (await state()).top > 0, 'a page down by the PageDown key');
  // switching to a private message to the author: the short description, the kind's size again
  await page.click('#sendprivatemsgbtn');
  s = await state();
  eq([s.text, s.top, s.body, s.resize], [30, 0, 200, ['VXO://109|2|403|325', 'VXO://109|2|403|205']], 'back to two lines and 403 x 200');
  eq(await page.evaluate(() => [document.getElementById('twtext').tabIndex, getComputedStyle(document.getElementById('twtext')).overflowY]), [-1, 'hidden'], 'nothing to scroll');
  // a text of three lines after that grows to three lines only
  await page.evaluate(() => { SetInfoJSON(JSON2Str({ id: '2', text: '一<br />二<br />三', user: { name: 'a', screen_name: 'A' } })); SetDlgContext('1'); });
  s = await state();
  eq([s.text, s.body, s.resize.slice(2)], [45, 215, ['VXO://109|2|403|220']], 'three lines');
  eq(await diagnostics(page), [], 'diagnostics');
  await page.closeAll();
});

test('what the user types is sent as typed: "<", ">", "&" and text that looks like markup reach the portal', async (env) => {
  const page = await dialogPage(env, 5, { record: null });
  const stamp = ' t' + Date.now();
  const table = [
    // [typed, sent]
    ['x < y and y > z', 'x < y and y > z'],
    ['<b>不是粗体</b> a &amp; b &lt;i&gt; <br> [b]', '<b>不是粗体</b> a &amp; b &lt;i&gt; <br> [b]'],
    ['1<2 && 3>2 <a href="http://a.example/">x</a> <img src=x onerror=alert(1)>', '1<2 && 3>2 <a href="http://a.example/">x</a> <img src=x onerror=alert(1)>'],
    // a line break inside stays; the one at the end goes
    ['第一行\n第二行 < 第三行\n', '第一行\n第二行 < 第三行'],
  ];
  for (const [typed, sent] of table) {
    await page.fill('#SendMsgInput', '');
    await page.focus('#SendMsgInput');
    const lines = typed.split('\n');
    for (let i = 0; i < lines.length; i++) {
      if (i > 0) await page.keyboard.press('Enter');
      await page.keyboard.type(lines[i] + (i === 0 ? stamp : ''));
    }
    await page.keyboard.press('Control+Enter');
    await waitFor(() => page.evaluate(() => !document.getElementById('SendMsgInput').disabled && !document.getElementById('WaitingDiv')), 'the send', 30000);
    eq(page.dialogs.pop().message, '发送成功！', JSON.stringify(typed) + ': sent');
    const mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=1');
    const want = sent.split('\n');
    want[0] += stamp;
    eq(mine[0].text.replace(/\r\n/g, '\n'), want.join('\n'), JSON.stringify(typed) + ': on the portal as typed');
  }
  eq(page.errors, [], 'no script error');
  await page.closeAll();
});

test('sending: a new post, a long post in numbered pieces, a reply; read back from the portal', async (env) => {
  // a new post with a line break at the end
  let page = await dialogPage(env, 5, { record: null });
  const stamp = 'np' + Date.now();
  await send(page, '新帖 ' + stamp + ' http://127.0.0.1:8090/x\r\n');
  eq(page.dialogs.map((d) => d.message), ['发送成功！'], 'success message');
  eq(await page.evaluate(() => [document.getElementById('SendMsgInput').value, document.activeElement.id, document.getElementById('CharCount').textContent]), ['', 'SendMsgInput', '140'], 'input emptied and focused');
  let mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=5');
  eq([mine[0].text, mine[0].source], ['新帖 ' + stamp + ' http://127.0.0.1:8090/x', '蓝桥阅栏'], 'the post on the portal');
  // a long text: three pieces, in order
  const long = stamp + chars(300);
  await send(page, long);
  eq(page.dialogs.map((d) => d.message).slice(1), ['发送成功！', '发送成功！', '发送成功！'], 'three pieces');
  mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=5');
  eq(mine.slice(0, 3).map((p) => p.text).reverse(), ['(1/3)' + long.slice(0, 130), '(2/3)' + long.slice(130, 260), '(3/3)' + long.slice(260)], 'pieces on the portal');
  eq(await diagnostics(page), [], 'diagnostics');
  await page.closeAll();

  // a reply carries in_reply_to_status_id
  const post = (await api(env, 'demo', 'statuses/public_timeline.json?count=20')).find((p) => p.user.name === 'lina');
  page = await dialogPage(env, 1, { record: post });
  const seen = [];
  page.on('request', (r) => { if (r.method() === 'POST') seen.push(r.postData()); });
  await send(page, '回复 ' + stamp);
  mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=1');
  eq([mine[0].text, mine[0].in_reply_to_status_id], ['回复 ' + stamp, post.id], 'the reply on the portal');
  eq(seen, ['location=%E4%B8%8A%E6%B5%B7&source=%E8%93%9D%E6%A1%A5%E9%98%85%E6%A0%8F&in_reply_to_status_id=' + post.id + '&status=' + encodeURIComponent('回复 ' + stamp).replace(/%20/g, '+')], 'form fields in order');
  await page.closeAll();
});

test('private messages: a reply to one, a new one, and the switch from a post to its author', async (env) => {
  const stamp = 'pm' + Date.now();
  // reply to alice's message
  const pm = (await api(env, 'demo', 'direct_messages.json?count=20')).find((m) => m.sender.name === 'alice');
  let page = await dialogPage(env, 4, { record: pm });
  await send(page, '回私信 ' + stamp);
  eq(page.dialogs.map((d) => d.message), ['发送成功！'], 'reply sent');
  let got = (await api(env, 'alice', 'direct_messages.json?count=5'))[0];
  eq([got.text, got.sender.name, got.in_reply_to_id], ['回私信 ' + stamp, 'demo', pm.id], 'the reply at alice');
  await page.closeAll();

  // from a post of lina's: the private-message button turns the dialog into a message to lina
  const post = (await api(env, 'demo', 'statuses/public_timeline.json?count=50')).find((p) => p.user.name === 'lina');
  page = await dialogPage(env, 1, { record: post });
  await page.click('#sendprivatemsgbtn');
  const state = await page.evaluate(() => [String(m_ContextType), document.body.className, document.title,
    document.getElementById('SendMsgInput').getAttribute('postdata'), document.getElementById('nametxt').textContent,
    getComputedStyle(document.getElementById('sendprivatemsgbtn')).display, getComputedStyle(document.getElementById('retweetbtn')).display]);
  eq(state, ['6', 'wbdlgsbody6', '给 ' + post.user.screen_name + ' 的私信：', 'user=lina', post.user.screen_name, 'none', 'none'], 'switched to kind 6 in place');
  const long = stamp + chars(150);
  await send(page, long);
  eq(page.dialogs.map((d) => d.message), ['发送成功！', '发送成功！'], 'two pieces');
  got = await api(env, 'lina', 'direct_messages.json?count=5');
  eq([got[1].text, got[0].text], ['(1/2)' + long.slice(0, 130), '(2/2)' + long.slice(130)], 'the pieces at lina');
  eq(await diagnostics(page), [], 'diagnostics');
  await page.closeAll();
});

test('forward and favourites round trips; a post already in the favourites has no button', async (env) => {
  const posts = await api(env, 'demo', 'statuses/public_timeline.json?count=50');
  const post = posts.find((p) => p.user.name === 'wangfang' && p.favorited === 'false');
  assert(post, 'a post of wangfang not in the favourites');
  const page = await dialogPage(env, 1, { record: post });
  await page.click('#retweetbtn');
  await waitFor(() => page.dialogs.length === 1, 'the forward answer');
  eq(page.dialogs[0].message, '转发成功！', 'forward message');
  const mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=1');
  assert(mine[0].text.includes(post.text.slice(0, 10)) && mine[0].source === '转发', 'the forwarding post: ' + JSON.stringify(mine[0]));

  await page.click('#addfavbtn');
  await waitFor(() => page.dialogs.length === 2, 'the favourite answer');
  eq(page.dialogs[1].message, '收藏成功！', 'favourite message');
  eq(await page.evaluate(() => [getComputedStyle(document.getElementById('addfavbtn')).display, !!document.getElementById('WaitingDiv')]), ['none', false], 'button hidden, overlay gone');
  const favs = await api(env, 'demo', 'favorites.json');
  assert(favs.some((p) => p.id === post.id), 'the post in the favourites');
  const again = (await api(env, 'demo', 'statuses/public_timeline.json?count=50')).find((p) => p.id === post.id);
  eq(again.favorited, 'true', 'favorited on the portal');
  const page2 = await dialogPage(env, 1, { record: again });
  eq(await page2.evaluate(() => getComputedStyle(document.getElementById('addfavbtn')).display), 'none', 'no button for a favourite');
  await page2.closeAll();

  // a failed forward says so; a failed favourite says nothing and keeps the button
  await page.evaluate(() => { m_InfoJSON.id = '999999999'; ShowBlock('addfavbtn', true); });
  await page.click('#retweetbtn');
  await waitFor(() => page.dialogs.length === 3, 'the failed forward');
  eq(page.dialogs[2].message, '转发失败，请重试！', 'failed forward');
  await page.click('#addfavbtn');
  await waitFor(() => page.evaluate(() => !document.getElementById('WaitingDiv')), 'the failed favourite');
  await page.waitForTimeout(300);
  eq([page.dialogs.length, await page.evaluate(() => getComputedStyle(document.getElementById('addfavbtn')).display !== 'none')], [3, true], 'failed favourite');
  eq(await diagnostics(page), [], 'diagnostics');
  await page.closeAll();
});

test('favourite while a forward is still waiting: both complete and report', async (env) => {
  const posts = await api(env, 'demo', 'statuses/public_timeline.json?count=50');
  const post = posts.find((p) => p.user.name !== 'demo' && p.favorited === 'false');
  assert(post, 'a post not in the favourites');
  const page = await dialogPage(env, 1, { record: post });
  // the forward's answer is held until the favourite has been answered
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/statuses/retweet/**', async (route) => { await held; await route.continue().catch(() => {}); });
  await page.click('#retweetbtn');
  await page.click('#addfavbtn');
  await waitFor(() => page.dialogs.length === 1, 'the favourite answer');
  eq(page.dialogs[0].message, '收藏成功！', 'the favourite reported');
  release();
  await waitFor(() => page.dialogs.length === 2, 'the forward answer');
  eq(page.dialogs[1].message, '转发成功！', 'the forward reported');
  const mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=1');
  assert(mine[0].source === '转发' && mine[0].text.includes(post.text.slice(0, 10)), 'the forward on the portal: ' + JSON.stringify(mine[0]));
  assert((await api(env, 'demo', 'favorites.json')).some((p) => p.id === post.id), 'the favourite on the portal');
  eq(await page.evaluate(() => !!document.getElementById('WaitingDiv')), false, 'no overlay left');
  await page.closeAll();
});

test('user card: shown next to the window; a protected user is refused', async (env) => {
  const posts = await api(env, 'demo', 'statuses/public_timeline.json?count=20');
  const post = posts[0];
  let page = await dialogPage(env, 1, { record: post, viewport: { width: 800, height: 300 } });
  await page.click('#userphoto');
  const card = await waitFor(() => page.evaluate(() => {
    const f = document.querySelector('iframe.vxooverlaypopup');
    return f && f.style.display === 'block' ? f.contentDocument.body.innerText : null;
  }), 'the user card');
  assert(card.includes(post.user.name) && card.includes(post.user.screen_name), 'card text: ' + card);
  await page.closeAll();

  const zhaomin = await api(env, 'demo', 'users/show.json?id=zhaomin');
  eq(zhaomin.protected, 'true', 'zhaomin is protected');
  page = await dialogPage(env, 6, { record: zhaomin });
  await page.click('#userphoto');
  eq(page.dialogs.map((d) => d.message), ['用户信息被保密，无法查看！'], 'refused');
  eq(await page.evaluate(() => { const f = document.querySelector('iframe.vxooverlaypopup'); return !!f && f.style.display === 'block'; }), false, 'no card');
  await page.closeAll();
});

test('faces: 4 x 9 picker above the face button, inserts at the caret replacing the selection, hides on leave', async (env) => {
  for (const kind of [5, 1]) {
    const page = await dialogPage(env, kind, { record: kind === 1 ? { id: '1', text: 'x', user: { name: 'a', screen_name: 'A' } } : null });
    await page.fill('#SendMsgInput', '前后');
    await page.evaluate(() => document.getElementById('SendMsgInput').setSelectionRange(1, 2));
    await page.click('#ShowEMBtn');
    const geo = await page.evaluate(() => {
      const f = document.getElementById('FaceDiv'), b = document.getElementById('ShowEMBtn');
      const imgs = [...f.querySelectorAll('tr')].map((tr) => [...tr.querySelectorAll('img')].map((i) => i.getAttribute('src').replace(/\D/g, '')));
      const cell = f.querySelector('td').getBoundingClientRect();
      return { shown: getComputedStyle(f).display, left: f.getBoundingClientRect().left, bottom: Math.round(f.getBoundingClientRect().bottom),
        btnTop: Math.round(b.getBoundingClientRect().top), top: f.getBoundingClientRect().top, imgs, face: f.getAttribute('vxoface') !== null,
        cell: [Math.round(cell.width), Math.round(cell.height)] };
    });
    eq([geo.shown, geo.left, geo.bottom, geo.face], ['block', 8, geo.btnTop, true], `kind ${kind}: picker placed over the face button`);
    assert(geo.top >= 0, `kind ${kind}: picker inside the page (${geo.top})`);
    eq(geo.imgs, [1, 2, 3, 4].map((r) => Array.from({ length: 9 }, (_, c) => String((r - 1) * 9 + c + 1))), 'grid of faces');
    await page.click('#FaceDiv tr:nth-child(2) td:nth-child(3) img');
    eq(await page.evaluate(() => [document.getElementById('SendMsgInput').value, getComputedStyle(document.getElementById('FaceDiv')).display,
      document.getElementById('CharCount').textContent]), ['前[fp]12[/fp]', 'none', String(140 - 12)], `kind ${kind}: face 12 inserted, picker hidden`);
    // leaving the picker hides it; moving inside it does not
    await page.click('#ShowEMBtn');
    const box = await page.locator('#FaceDiv').boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.move(box.x + 60, box.y + 40);
    eq(await page.evaluate(() => getComputedStyle(document.getElementById('FaceDiv')).display), 'block', 'still shown inside');
    await page.mouse.move(box.x + box.width + 40, box.y + box.height + 10);
    eq(await page.evaluate(() => getComputedStyle(document.getElementById('FaceDiv')).display), 'none', 'hidden after leaving');
    eq(await diagnostics(page), [], 'diagnostics');
    await page.closeAll();
  }
});

test('stock button opens stocks.html in the general window', async (env) => {
  const page = await dialogPage(env, 5, { record: null });
  await page.click('#ShowStockBtn');
  eq((await commands(page)).filter((c) => c.startsWith('VXO://108|')), ['VXO://108|stocks.html|1|-1|-1'], 'command');
  await page.closeAll();
});

test('a recommendation from the dialog\'s stock button opens a dialog that posts with the account', async (env) => {
  // the stand-in plays the host: 108 opens the pages in windows, 111 calls into them
  const page = await newPage(env, {}, { width: 1200, height: 800 });
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=5');
  await page.evaluate(() => { SetInfoJSON('{}'); SetDlgContext('5');
    App_SetCommand('m_StrCurrentUserName = "demo";m_StrCurrentPassword = "demo";m_Mylocation = "上海";'); });
  await page.click('#ShowStockBtn');
  const stocks = await waitFor(() => page.frames().find((f) => f.url().endsWith('/stocks.html')), 'the stocks page');
  await waitFor(() => stocks.evaluate(() => m_StrCurrentUserName === 'demo' && m_StrCurrentPassword === 'demo'), 'the account on the stocks page');
  await stocks.fill('#StockIDInput', '600519');
  await stocks.press('#StockIDInput', 'Enter');
  await waitFor(() => stocks.evaluate(() => getComputedStyle(document.getElementById('StockInfoTr3')).display !== 'none'), 'the quote');
  await stocks.click('#StockInfoTr3 input[type=button]');
  const dialog = await waitFor(() => page.frames().find((f) => f !== page.mainFrame() && /WBDialgos\.html/.test(f.url())), 'the recommendation dialog');
  await waitFor(() => dialog.evaluate(() => document.getElementById('SendMsgInput').value.startsWith('我向大家推荐')), 'the recommendation text');
  eq(await dialog.evaluate(() => [m_StrCurrentUserName, m_StrCurrentPassword, m_Mylocation]), ['demo', 'demo', '上海'], 'the dialog has the account');
  // whoever opened it, the input has the focus (the opener sets no kind)
  eq(await dialog.evaluate(() => document.activeElement && document.activeElement.id), 'SendMsgInput', 'the focused element');
  const text = await dialog.evaluate(() => document.getElementById('SendMsgInput').value);
  await dialog.click('#SendBtn');
  await waitFor(() => page.dialogs.length > 0, 'the answer');
  eq(page.dialogs.map((d) => d.message), ['发送成功！'], 'posted');
  const mine = await api(env, 'demo', 'statuses/user_timeline.json?id=demo&count=1');
  eq(mine[0].text, text, 'the recommendation on the portal');
  await page.closeAll();
});

test('records and credentials holding "|" travel through the host\'s command fields intact', async (env) => {
  const page = await dialogPage(env, 5);
  const r = await page.evaluate(() => {
    const rec = { id: '1', text: 'a|b', user: { name: 'x|y', screen_name: 'S|T' } };
    const json = JSON2Str(rec);
    const script = 'm_StrCurrentPassword = ' + ScriptLiteral('p|w"\'') + ';';
    App_SetCommand(script);
    return [json.includes('|'), JSON.parse(json).text, JSON.parse(json).user.name, script.includes('|'), m_StrCurrentPassword];
  });
  eq(r, [false, 'a|b', 'x|y', false, 'p|w"\''], 'no "|" in the command texts, values intact');
  await page.closeAll();
});

test('a piece that fails in the middle: the undelivered words stay in the input, the user is told which piece', async (env) => {
  // a portal of its own that fails about half of the posts with an error
  // answer; with this seed the first piece goes through and a later one fails
  const portal = await startPortal(require('./support/env').argValue('--portal'),
    ['--fail-rate', '0.5', '--fail-kinds', '500', '--fail-path-prefix', '/api/statuses/update.json', '--fail-seed', '4']);
  const harness = await startHarness({ portalUrl: portal.url });
  try {
    const local = { bundle: harness.url + 'bundle/', browser: env.browser, portal };
    const page = await dialogPage(local, 5, { record: null });
    const stamp = 'f' + Date.now() + ' ';
    const text = stamp + chars(600, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ');
    const answers = [];
    page.on('response', (r) => { if (r.url().includes('/api/statuses/update.json')) answers.push(r.status()); });
    await send(page, text);
    const pieces = await page.evaluate((t) => CutRawText(t), text);
    eq(pieces.length, 5, 'five pieces');
    const failed = answers.map((s, i) => (s === 200 ? -1 : i)).filter((i) => i >= 0);
    assert(answers.length === 5 && failed.length > 0 && failed[0] > 0, 'a piece in the middle failed: ' + answers);
    // what the user was told, piece by piece
    eq(page.dialogs.map((d) => d.message), answers.map((s, i) => (s === 200 ? '发送成功！' : `发送失败，请重试。(${i + 1}/5)`)), 'messages');
    // the input holds the failed pieces, without prefixes
    const left = await page.evaluate(() => document.getElementById('SendMsgInput').value);
    eq(left, pieces.filter((p, i) => answers[i] !== 200).join(''), 'undelivered words kept');
    // the delivered pieces are on the portal, the failed ones are not
    const mine = await api(local, 'demo', 'statuses/user_timeline.json?id=demo&count=10');
    const onPortal = mine.filter((p) => p.text.includes(stamp.trim()) || pieces.some((q) => p.text.endsWith(q))).map((p) => p.text).reverse();
    eq(onPortal, answers.map((s, i) => (s === 200 ? `(${i + 1}/5)` + pieces[i] : null)).filter(Boolean), 'delivered pieces');
    eq(await diagnostics(page), [], 'diagnostics');
    await page.closeAll();
  } finally {
    await harness.close();
    await portal.stop();
  }
});

run('dialog', cases);
