'use strict';
// Keyboard and screen-reader use of the pages: every control has a role and
// a name, the bar and its menus work from the keyboard alone, the line names
// the post on show and tells it once per post, the secondary pages' picture
// buttons press with Enter and Space and Escape closes their windows.
const { run, newPage, commands, calls, waitFor, assert, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);
const mainpage = require('./support/mainpage');

const post = (id, screen, text) => mainpage.post(id, text, { screen_name: screen });

// The third post is wider than the line, so it moves sideways; the second
// is written by an attacker.
const POSTS = [post(3, 'alice', '早上好 http://example.org/a'), post(2, '<b>mal</b>', '<img src=x onerror=alert(1)>'),
  post(1, 'bob', '很长的一条微博'.repeat(20))];

// A signed-in bar with the clock paused, its view answered with POSTS.
async function bar(env) {
  const page = await mainpage.mainPage(env, { route: (p) => p.route('**/api/**', (r) => r.fulfill({ status: 200, contentType: 'application/json; charset=utf-8',
    body: /friends_timeline/.test(r.request().url()) && !/since_id/.test(r.request().url()) ? JSON.stringify(POSTS) : '[]' })) });
  await mainpage.signIn(page, { ids: ['5', '6', '7'] });
  await waitFor(async () => { await page.clock.runFor(50); return page.evaluate(() => document.querySelectorAll('#ScrollList .scrollitem').length === 3); }, 'the posts');
  return page;
}

// A control by its id; a menu item (whose id only serves aria-activedescendant) by its text.
const focused = (frame) => frame.evaluate(() => { const a = document.activeElement;
  return a && (a.getAttribute('role') !== 'menuitem' && a.id || a.textContent); });
const shown = (page) => page.evaluate(() => [document.getElementById('ScrollArea').getAttribute('aria-label'), document.getElementById('PostShown').textContent]);

// Each [role, name] must be exactly one control of the frame.
async function expectControls(frame, list, what) {
  for (const [role, name] of list) {
    const n = await frame.getByRole(role, { name, exact: true }).count();
    eq(n, 1, `${what}: ${role} "${name}"`);
  }
}

test('bar: its controls are buttons named by their tooltips, the line is named by the post on show', async (env) => {
  const page = await bar(env);
  await expectControls(page, [['button', '设置'], ['button', '发表微博'], ['button', '显示上一条微博'], ['button', '显示下一条微博'],
    ['button', '显示类型'], ['button', '退出'], ['button', '最小化'], ['button', 'alice：早上好 http://example.org/a']], 'bar');
  eq(await page.evaluate(() => ['SetupBtn', 'ViewTypeBtn'].map((i) => document.getElementById(i).getAttribute('aria-expanded'))), ['false', 'false'], 'menu buttons');
  eq(await shown(page), ['alice：早上好 http://example.org/a', 'alice：早上好 http://example.org/a'], 'first post');
  // the attacker's post is text: no element comes from it
  await page.evaluate(() => ShowNextWB());
  await page.clock.runFor(100);
  eq(await shown(page), ['<b>mal</b>：<img src=x onerror=alert(1)>', '<b>mal</b>：<img src=x onerror=alert(1)>'], 'hostile post as text');
  eq(await page.evaluate(() => document.querySelectorAll('#PostShown *, #ScrollArea [onerror]').length), 0, 'no markup from the service');
  eq(page.dialogs.length, 0, 'no script of the service ran');
  // the long post: announced once, not at its sideways steps
  await page.evaluate(() => {
    window.__said = [];
    new MutationObserver(() => window.__said.push(document.getElementById('PostShown').textContent))
      .observe(document.getElementById('PostShown'), { childList: true, characterData: true, subtree: true });
  });
  // the hold, the roll up to the long post, its wait, and a second of moving
  for (let t = 0; t < 6500; t += 20) await page.clock.runFor(20);
  const moved = await page.evaluate(() => document.querySelector('#ScrollList .scrollitem').style.transform);
  assert(/translateX\(-\d+px\)/.test(moved), 'the long post moves sideways: ' + moved);
  eq(await page.evaluate(() => window.__said.length), 1, 'one announcement for the long post');
  eq((await shown(page))[0], 'bob：' + '很长的一条微博'.repeat(20), 'long post whole in the name');
  eq(await page.evaluate(() => document.getElementById('PostShown').getAttribute('aria-live')), 'polite', 'polite live region');
  await page.closeAll();
});

test('bar by keyboard: Tab order left to right, arrows change the post, Enter opens menus and the dialog, Escape closes a menu', async (env) => {
  const page = await bar(env);
  const order = [];
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press('Tab');
    order.push(await focused(page));
  }
  eq(order, ['SetupBtn', 'PostBtn', 'PrevBtn', 'NextBtn', 'ScrollArea', 'ViewTypeBtn', 'ExitBtn', 'MinBtn'], 'tab order');
  await page.keyboard.press('Shift+Tab');
  eq(await focused(page), 'ExitBtn', 'Shift+Tab goes back');
  // a visible ring on the focused control
  const ring = await page.evaluate(() => getComputedStyle(document.getElementById('ExitBtn')).outlineStyle);
  eq(ring, 'solid', 'focus ring');

  // arrows: next and previous post
  await page.keyboard.press('ArrowRight');
  await page.clock.runFor(100);
  eq((await shown(page))[0], '<b>mal</b>：<img src=x onerror=alert(1)>', 'ArrowRight');
  await page.keyboard.press('ArrowLeft');
  await page.clock.runFor(100);
  eq((await shown(page))[0], 'alice：早上好 http://example.org/a', 'ArrowLeft');

  // the view menu: opens on Enter with its first item taken
  await page.focus('#ViewTypeBtn');
  await page.keyboard.press('Enter');
  const menuFrame = async () => {
    for (const f of page.frames()) if (f !== page.mainFrame() && await f.evaluate(() => !!document.querySelector('.menubody [role=menu]')).catch(() => false)) return f;
    return null;
  };
  const m = await menuFrame();
  assert(m, 'the menu');
  await expectControls(m, [['menu', '显示'], ['menuitem', '我的首页内容'], ['menuitem', '随便看看'], ['menuitem', '回复我的微博'],
    ['menuitem', '私信'], ['menuitem', '自选股行情'], ['menuitem', '好友列表'], ['menuitem', '查询个股信息']], 'view menu');
  eq(await focused(m), '我的首页内容', 'first item focused');
  eq(await page.evaluate(() => document.getElementById('ViewTypeBtn').getAttribute('aria-expanded')), 'true', 'expanded');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowDown');
  eq(await focused(m), '好友列表', 'ArrowDown to the friends item');
  eq(await m.evaluate(() => document.querySelector('.menuitem.current').textContent), '好友列表', 'marked');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.clock.runFor(100);
  assert((await commands(page)).some((c) => /^VXO:\/\/108\|friends\.html\|1\|/.test(c)), 'friends page opened');
  eq(await page.evaluate(() => m_MenuPopup.isOpen), false, 'menu closed');
  eq(await focused(page), 'ViewTypeBtn', 'focus back on the menu button');
  eq(await page.evaluate(() => document.getElementById('ViewTypeBtn').getAttribute('aria-expanded')), 'false', 'collapsed');

  // Escape closes the menu, in the menu's own document or through the program's CanESC
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  eq(await page.evaluate(() => m_MenuPopup.isOpen), false, 'Escape in the menu');
  eq(await focused(page), 'ViewTypeBtn', 'focus back after Escape');
  await page.keyboard.press('Space');
  eq(await page.evaluate(() => { document.getElementById('ViewTypeBtn').focus(); return CanESC(); }), false, 'the bar never closes on Escape');
  eq(await page.evaluate(() => m_MenuPopup.isOpen), false, 'CanESC');
  // while the bar keeps the focus (a program popup takes none) its keys work the menu
  await page.evaluate(() => { m_KeyActivation = true; document.getElementById('ViewTypeBtn').click(); m_KeyActivation = false; document.getElementById('ViewTypeBtn').focus(); });
  await page.keyboard.press('End');
  eq(await m.evaluate(() => document.querySelector('.menuitem.current').textContent), '查询个股信息', 'End from the bar');
  await page.keyboard.press('Enter');
  assert((await commands(page)).some((c) => /^VXO:\/\/108\|stocks\.html\|1\|/.test(c)), 'stocks page opened from the bar\'s keys');

  // the settings menu
  await page.focus('#SetupBtn');
  await page.keyboard.press('Enter');
  await expectControls(await menuFrame(), [['menu', '设置'], ['menuitem', '修改个人资料'], ['menuitem', '开机自启动'], ['menuitem', '取消自动登录'],
    ['menuitem', '新消息提醒'], ['menuitem', '帮助'], ['menuitem', '关于我们'], ['menuitem', '报告Bug！'], ['menuitem', '退出']], 'settings menu');
  await page.keyboard.press('Escape');
  eq(await focused(page), 'SetupBtn', 'focus back on the settings button');

  // Enter on the post button and on the line open the dialog; Space on the minimise button
  const n = (await commands(page)).length;
  await page.focus('#PostBtn');
  await page.keyboard.press('Enter');
  await page.focus('#ScrollArea');
  await page.keyboard.press('Enter');
  const opened = (await commands(page)).slice(n).filter((c) => /^VXO:\/\/108\|WBDialgos\.html/.test(c));
  eq(opened.map((c) => c.split('|')[1]), ['WBDialgos.html?t=#&pageindex=5', 'WBDialgos.html?t=#&pageindex=1'], 'dialogs');
  await page.focus('#MinBtn');
  await page.keyboard.press('Space');
  assert((await calls(page)).some((c) => c[0] === 11), 'minimised');
  await page.closeAll();
});

test('bar menus: the bar says the menu and each item the keys mark, never what the mouse hovers', async (env) => {
  const page = await bar(env);
  const said = () => page.evaluate(() => document.getElementById('MenuSaid').textContent);
  const menu = async () => (await (await page.evaluateHandle(() => m_MenuPopup.frame || null)).asElement()).contentFrame();
  eq(await page.evaluate(() => document.getElementById('MenuSaid').getAttribute('aria-live')), 'assertive', 'live region of the bar');
  await page.focus('#ViewTypeBtn');
  await page.keyboard.press('Enter');
  eq(await said(), '显示 菜单，我的首页内容', 'opened by keyboard: the menu and its marked item');
  const m = await menu();
  const active = () => m.evaluate(() => {
    const id = document.querySelector('[role=menu]').getAttribute('aria-activedescendant');
    return id && document.getElementById(id).textContent;
  });
  eq(await active(), '我的首页内容', 'active descendant');
  await page.keyboard.press('ArrowDown');
  eq([await said(), await active()], ['随便看看', '随便看看'], 'ArrowDown');
  await page.keyboard.press('End');
  eq([await said(), await active()], ['查询个股信息', '查询个股信息'], 'End');
  await m.hover('text=私信');
  eq(await said(), '查询个股信息', 'hovering says nothing');
  await page.keyboard.press('Escape');
  eq(await said(), '', 'nothing left to say once closed');
  eq(await page.evaluate(() => document.querySelectorAll('#MenuSaid *').length), 0, 'text only');

  // the settings menu: its check box item is reached by the keys, keeps its mark and says its state
  await page.focus('#SetupBtn');
  await page.keyboard.press('Enter');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown');
  eq(await said(), '减少动画', 'the check box item');
  await page.keyboard.press('Enter');
  await page.clock.runFor(100);
  eq(await page.evaluate(() => ReduceMotionChosen()), true, 'chosen by Enter');
  await page.keyboard.press('Enter');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowDown');
  eq(await said(), '减少动画 已选中', 'its state said');
  eq(await (await menu()).evaluate(() => document.getElementById('ReduceMotionItem').className), 'menuitem checked current', 'checked and marked');
  await page.keyboard.press('Escape');

  // opened by the mouse: the menu is named, no item is marked
  await page.click('#ViewTypeBtn');
  eq(await said(), '显示 菜单', 'opened by the mouse');
  eq(await (await menu()).evaluate(() => document.querySelectorAll('.current').length), 0, 'no mark');
  await page.closeAll();
});

test('login page: inputs, check boxes, links and the button are named', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 245, height: 298 });
  await page.goto(env.bundle + 'login.html');
  await expectControls(page, [['textbox', '帐号'], ['checkbox', '记住密码'], ['checkbox', '自动登录'], ['checkbox', '开机自启动'],
    ['button', '登录'], ['link', '代理设置'], ['link', '没有微博的帐号？现在马上注册一个！'], ['link', '忘记微博的密码？赶快去找回来！'],
    ['link', '维克索工作室'], ['link', '澄川资讯']], 'login');
  eq(await page.evaluate(() => document.getElementById('UserPassword').getAttribute('aria-label')), '密码', 'password input');
  // Escape: the window stays, what is typed stays, nothing is sent to the program
  await page.keyboard.type('demo');
  const before = await commands(page);
  eq(await page.evaluate(() => CanESC()), false, 'the login window stays on Escape');
  eq(await page.evaluate(() => [document.getElementById('UserName').value, document.activeElement.id]), ['demo', 'UserName'], 'typing kept');
  eq(await commands(page), before, 'no command');
  assert(!(await calls(page)).some((c) => c[0] === 5), 'never the bar\'s close (it quits)');
  await page.closeAll();
});

test('dialog: named controls, faces by keyboard, Escape closes the faces and then the window', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 403, height: 200 });
  await page.goto(env.bundle + 'WBDialgos.html?t=#&pageindex=1');
  await page.evaluate(() => {
    SetInfoJSON(JSON2Str({ id: '7', text: 'hi', created_at: '2026-03-26 01:58:30', user: { id: '9', name: 'alice', screen_name: 'Alice' } }));
    SetDlgContext('1');
    App_SetCommand('m_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo";');
  });
  await expectControls(page, [['textbox', '回复微博'], ['button', '发送'], ['button', '转发'], ['button', '插入表情'], ['button', '查询个股信息'],
    ['button', '单击显示该用户的详细信息。']], 'reply dialog');
  await page.focus('#ShowEMBtn');
  await page.keyboard.press('Enter');
  eq(await focused(page), '', 'a face has the focus');
  eq(await page.evaluate(() => document.activeElement.alt), '表情1', 'first face');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  eq(await page.evaluate(() => [document.getElementById('SendMsgInput').value, document.activeElement.id, document.getElementById('FaceDiv').style.display]),
    ['[fp]2[/fp]', 'SendMsgInput', 'none'], 'face inserted, focus back in the input');
  await page.focus('#ShowEMBtn');
  await page.keyboard.press('Space');
  eq(await page.evaluate(() => CanESC()), false, 'the window stays while the faces show');
  eq(await page.evaluate(() => [document.getElementById('FaceDiv').style.display, document.activeElement.id]), ['none', 'SendMsgInput'], 'Escape closes the faces');
  eq(await page.evaluate(() => CanESC()), true, 'then Escape lets the window close');
  assert(!(await calls(page)).some((c) => c[0] === 5), 'never the bar\'s close (it quits)');
  await page.closeAll();
});

test('friends page: groups are buttons that say whether they are open, an entry\'s buttons come with the keyboard', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 250, height: 400 });
  await page.goto(env.bundle + 'friends.html');
  await page.evaluate(() => App_SetCommand('m_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo"; m_Mylocation = "上海"; GetMsgs(true);'));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && !document.getElementById('WaitingDiv')
    && document.querySelectorAll('#FriendsListUL li').length > 0), 'the first pass', 30000);
  await expectControls(page, [['button', '我的好友（互相关注）'], ['button', '我关注的人'], ['button', '我的粉丝']], 'groups');
  const expanded = () => page.evaluate(() => ['FriendsListULTitle', 'AttentionsListULTitle', 'FollowersListULTitle'].map((i) => document.getElementById(i).getAttribute('aria-expanded')));
  await page.focus('#AttentionsListULTitle');
  await page.keyboard.press('Enter');
  eq(await expanded(), ['false', 'true', 'false'], 'Enter opens a group');
  await page.keyboard.press('Tab');
  const photo = await page.evaluate(() => [document.activeElement.getAttribute('role'), document.activeElement.alt, document.activeElement.closest('ul').id]);
  eq(photo.slice(0, 1).concat(photo.slice(2)), ['button', 'AttentionsListUL'], 'Tab goes to the first entry\'s photo');
  assert(photo[1].length > 0, 'the photo is named by the nick name');
  await page.keyboard.press('Tab');
  eq(await page.evaluate(() => [document.activeElement.getAttribute('role'), document.activeElement.getAttribute('aria-label')]), ['button', '发送私信'], 'then its private-message button');
  await page.keyboard.press('Tab');
  eq(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '取消关注', 'then unfollow');
  eq(await page.evaluate(() => CanESC()), true, 'Escape lets the window close');
  assert(!(await calls(page)).some((c) => c[0] === 5), 'never the bar\'s close (it quits)');
  await page.closeAll();
});

test('stocks page: tabs, inputs, buttons and charts are named; the tabs switch by keyboard', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 730, height: 480 });
  await page.goto(env.bundle + 'stocks.html');
  await expectControls(page, [['tab', '个股查询'], ['tab', '股票对比'], ['combobox', '个股查询'], ['button', '查询信息']], 'stocks');
  eq(await page.evaluate(() => document.querySelectorAll('a.comboxbtn[aria-label="历史记录"][role=button]').length), 2, 'history buttons');
  eq(await page.evaluate(() => ['rline', 'rvline', 'kline', 'kvline'].map((i) => document.getElementById(i).alt)), ['分时图', '成交量图', 'K线图', '成交量图'], 'chart alternatives');
  await page.focus('#StockTab1');
  await page.keyboard.press('Enter');
  eq(await page.evaluate(() => [document.getElementById('StockPanel1').style.display, document.getElementById('StockTab1').getAttribute('aria-selected')]), ['block', 'true'], 'second tab');
  await expectControls(page, [['combobox', '对比查询'], ['button', '开始对比']], 'comparison');
  eq(await page.evaluate(() => CanESC()), true, 'Escape lets the window close');
  assert(!(await calls(page)).some((c) => c[0] === 5), 'never the bar\'s close (it quits)');
  await page.closeAll();
});

test('stocks page: the history lists work from the keyboard as combo boxes, their entries are text', async (env) => {
  const page = await newPage(env, { emulate: false }, { width: 730, height: 480 });
  await page.goto(env.bundle + 'stocks.html');
  await page.evaluate(() => {
    ['600519', '<img src=x onerror=alert(1)>'].forEach((t) => AddNewStringToSelect(t, 'SearchStockList'));
    window.__queries = 0;
    GetStocks = () => { window.__queries++; };
  });
  const state = () => page.evaluate(() => {
    const f = m_SearchCombo.popup.frame, d = f.contentDocument, list = d.querySelector('[role=listbox]');
    const id = list && list.getAttribute('aria-activedescendant');
    const input = document.getElementById('StockIDInput');
    return { open: m_SearchCombo.popup.isOpen, expanded: [input.getAttribute('aria-expanded'), m_SearchCombo.button.getAttribute('aria-expanded')],
      focus: document.activeElement.id, value: input.value, active: id ? d.getElementById(id).textContent : null,
      said: (document.getElementById('ComboSaid') || {}).textContent, selected: [...d.querySelectorAll('[aria-selected=true]')].map((o) => o.textContent) };
  });
  eq((await state()).expanded, ['false', 'false'], 'closed');

  // Enter on the button opens it; the focus goes to the input, whose keys work the list
  await page.focus('#StockIDInput');
  await page.keyboard.press('Tab');
  eq(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), '历史记录', 'Tab reaches the list button');
  await page.keyboard.press('Enter');
  let s = await state();
  eq([s.open, s.expanded, s.focus, s.active], [true, ['true', 'true'], 'StockIDInput', null], 'opened, nothing marked');
  const frame = await (await page.evaluateHandle(() => m_SearchCombo.popup.frame)).asElement().contentFrame();
  eq(await frame.evaluate(() => [...document.querySelectorAll('[role=listbox] > *')].map((o) => [o.getAttribute('role'), o.textContent])),
    [['option', '清空历史记录'], ['separator', '='.repeat(21)], ['option', '<img src=x onerror=alert(1)>'], ['option', '600519']], 'options');
  eq(await frame.evaluate(() => document.querySelectorAll('img, [onerror]').length), 0, 'past inputs as text');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  s = await state();
  eq([s.active, s.selected, s.said, s.focus], ['600519', ['600519'], '600519', 'StockIDInput'], 'the arrows mark, the page says it');
  await page.keyboard.press('Enter');
  s = await state();
  eq([s.open, s.expanded, s.value, s.focus], [false, ['false', 'false'], '600519', 'StockIDInput'], 'Enter chooses, focus on the input');
  eq(await page.evaluate(() => window.__queries), 0, 'choosing runs no query');

  // Alt+Down on the input opens, Escape closes with the value kept; the program's Escape closes the list before the window
  await page.keyboard.press('Alt+ArrowDown');
  await page.keyboard.press('ArrowUp');
  eq((await state()).active, '600519', 'ArrowUp from nothing goes to the last');
  await page.keyboard.press('Escape');
  s = await state();
  eq([s.open, s.value, s.focus], [false, '600519', 'StockIDInput'], 'Escape closes');
  await page.keyboard.press('Alt+ArrowDown');
  eq(await page.evaluate(() => CanESC()), false, 'CanESC closes an open list and keeps the window');
  s = await state();
  eq([s.open, s.expanded, s.focus], [false, ['false', 'false'], 'StockIDInput'], 'closed by CanESC');
  eq(await page.evaluate(() => CanESC()), true, 'then the window may close');
  // Enter on the closed input still queries
  await page.keyboard.press('Enter');
  eq(await page.evaluate(() => window.__queries), 1, 'Enter queries when the list is closed');

  // the clearing entry by keyboard
  await page.focus('#StockIDInput + a.comboxbtn');
  await page.keyboard.press('Space');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowUp');
  eq((await state()).active, '清空历史记录', 'up to the clearing entry');
  await page.keyboard.press('Enter');
  eq(await page.evaluate(() => [HistoryEntries('SearchStockList').length, document.activeElement.id, m_SearchCombo.popup.isOpen]), [0, 'StockIDInput', false], 'cleared');
  eq(page.dialogs.length, 0, 'no script of a past input ran');
  await page.closeAll();
});

run('a11y', cases);
