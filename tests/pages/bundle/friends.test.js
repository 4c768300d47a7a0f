'use strict';
// The friends page against the reference portal (account demo): the three
// groups, follow and unfollow read back from the portal, the user card, the
// private message, the reload timer and the failure of a pass.
const { run, newPage, calls, commands, waitFor, assert, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

// who is who in the portal's sample data, seen from demo
const FRIENDS = ['alice', 'laozhou', 'lina', 'zhangwei'];
const FOLLOWED = ['bob', 'sunli', 'wangfang', 'xiaowang'];
const FOLLOWERS = ['carol', 'chenjing', 'liuyang', 'zhaomin'];

const SIGN_IN = 'm_StrCurrentUserName = "demo"; m_StrCurrentPassword = "demo"; m_Mylocation = "上海"; GetMsgs(true);';

async function openFriends(env, host, beforeGoto) {
  const page = await newPage(env, host || { emulate: false }, { width: 250, height: 400 });
  if (beforeGoto) await beforeGoto(page);
  await page.goto(env.bundle + 'friends.html');
  return page;
}

async function signIn(page) {
  await page.evaluate((s) => App_SetCommand(s), SIGN_IN);
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata && !document.getElementById('WaitingDiv')
    && document.querySelectorAll('#FollowersListUL li').length > 0), 'the first pass');
}

// account names per list, in list order
const groups = (page) => page.evaluate(() => {
  const names = (id) => [...document.querySelectorAll('#' + id + ' > li')]
    .filter((li) => li.style.display !== 'none')
    .map((li) => li.querySelector('.usernick').title.replace('用户名：', ''));
  return { friends: names('FriendsListUL'), followed: names('AttentionsListUL'), followers: names('FollowersListUL') };
});

const sorted = (a) => a.slice().sort();

// What the portal itself says demo follows and is followed by (ids).
async function portalIds(env, what) {
  const r = await fetch(env.portal.url + `api/${what}/ids.json?id=demo`, {
    headers: { Authorization: 'Basic ' + Buffer.from('demo:demo').toString('base64') },
  });
  return r.json();
}

async function idOf(page, account) {
  return page.evaluate((a) => {
    for (const li of document.querySelectorAll('li.userli'))
      if (li.querySelector('.usernick').title === '用户名：' + a) return li.id;
    return null;
  }, account);
}

test('layout: title, size, headings, groups hidden, caption and size sent once signed in', async (env) => {
  const page = await openFriends(env);
  const r = await page.evaluate(() => ({
    title: document.title,
    body: [document.body.className, document.body.offsetWidth, document.body.offsetHeight],
    headings: ['FriendsListULTitle', 'AttentionsListULTitle', 'FollowersListULTitle'].map((id) => [document.getElementById(id).textContent, document.getElementById(id).offsetHeight]),
    lists: ['FriendsListUL', 'AttentionsListUL', 'FollowersListUL'].map((id) => [getComputedStyle(document.getElementById(id)).display, document.getElementById(id).hasAttribute('topul'), getComputedStyle(document.getElementById(id)).overflowY]),
    mark: getComputedStyle(document.querySelector('#FriendsListULTitle img')).backgroundPosition,
  }));
  eq(r.title, '好友和关注者列表', 'title');
  eq(r.body, ['frienddlg', 250, 400], 'body class and size');
  eq(r.headings, [['我的好友（互相关注）', 19], ['我关注的人', 19], ['我的粉丝', 19]], 'headings');
  eq(r.lists, [['none', true, 'scroll'], ['none', true, 'scroll'], ['none', true, 'scroll']], 'lists hidden at load, topul, scroll bar');
  eq(r.mark, '0px -13px', 'collapsed mark');
  eq(await commands(page), [], 'nothing sent before the credentials');
  await signIn(page);
  const cmds = await commands(page);
  eq(cmds.filter((c) => /^VXO:\/\/11[13]/.test(c) || /^VXO:\/\/109/.test(c)).map((c) => c.split('|').slice(0, 2).join('|')),
    ['VXO://113|1', 'VXO://109|1'], 'caption and size commands');
  assert(cmds.includes('VXO://113|1|好友和关注者列表'), 'caption: ' + cmds);
  await page.closeAll();
});

test('grouping: a user in both lists is a friend, listed once; buttons and tooltips by relation', async (env) => {
  const page = await openFriends(env);
  await signIn(page);
  const g = await groups(page);
  eq(sorted(g.friends), FRIENDS, 'friends group');
  eq(sorted(g.followed), FOLLOWED, 'followed group');
  eq(sorted(g.followers), FOLLOWERS, 'followers group');
  const r = await page.evaluate(() => [...document.querySelectorAll('li.userli')].map((li) => ({
    list: li.parentNode.id, id: li.id, h: li.offsetHeight,
    buttons: [...li.querySelectorAll('.useropbtns a')].map((a) => [a.id.replace(/_\d+$/, '_'), a.title]),
    photo: [li.querySelector('.userphoto').title, li.querySelector('.userphoto').width],
    desc: !!li.querySelector('span[vxodesctarea]'),
  })));
  assert(r.length === 12, 'twelve entries, each once: ' + r.length);
  eq(new Set(r.map((e) => e.id)).size, 12, 'ids unique');
  for (const e of r) {
    const expect = e.list === 'FollowersListUL' ? [['', '发送私信'], ['add_', '加关注']] : [['', '发送私信'], ['rmv_', '取消关注']];
    eq(e.buttons, expect, 'buttons of ' + e.id + ' in ' + e.list);
    eq(e.photo, ['单击显示该用户的详细信息。', 36], 'photo');
    assert(e.desc, 'description span');
  }
  // relation function
  const rel = await page.evaluate(() => [CheckIsFriend(m_Friends_id_JSON[0]), m_Followers_id_JSON.map(CheckIsFriend).sort().join(''), CheckIsFriend('no-such-id')]);
  assert(rel[0] === 1 || rel[0] === 2, 'followed id relation');
  assert(/^[13]+$/.test(rel[1]), 'follower relations: ' + rel[1]);
  eq(rel[2], 0, 'neither');

  // groups: one open at a time, its height the window's minus 68
  const open = () => page.evaluate(() => ['FriendsListUL', 'AttentionsListUL', 'FollowersListUL'].map((id) => {
    const ul = document.getElementById(id);
    return getComputedStyle(ul).display === 'none' ? 0 : ul.offsetHeight;
  }));
  await page.click('#AttentionsListULTitle');
  eq(await open(), [0, 400 - 68, 0], 'followed group open');
  eq(await page.evaluate(() => document.getElementById('AttentionsListULTitle').className), 'grouptitle expanded', 'expanded mark');
  await page.click('#FriendsListULTitle');
  eq(await open(), [400 - 68, 0, 0], 'opening the friends group closes the other');
  await page.click('#FriendsListULTitle');
  eq(await open(), [0, 0, 0], 'clicking the open heading closes it');

  // hover shows the operation buttons, leaving hides them again
  await page.click('#FollowersListULTitle');
  const first = await page.$('#FollowersListUL > li');
  const btnShown = () => page.evaluate((li) => getComputedStyle(li.querySelector('.useropbtns')).display, first);
  eq(await btnShown(), 'none', 'buttons hidden');
  await first.hover();
  eq(await btnShown(), 'inline', 'buttons on hover');
  await page.mouse.move(200, 5);
  eq(await btnShown(), 'none', 'buttons hidden after the mouse left');
  await page.closeAll();
});

test('service texts stay text; a user in neither list gets only the message button; a long description unfolds', async (env) => {
  const hostile = '<img src=x onerror="window.__pwned=1">';
  const users = [
    { id: '9001', name: 'evil"\'</x>', screen_name: hostile, description: '[b]粗[/b] ' + hostile + ' ' + 'x'.repeat(300), profile_image_url: 'javascript:alert(1)', protected: 'false' },
    { id: '9002', name: 'nobody', screen_name: '无关', description: '', profile_image_url: '', protected: 'false' },
  ];
  const page = await openFriends(env, null, async (p) => {
    await p.route('**/api/friends/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '["9001"]' }));
    await p.route('**/api/followers/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
    await p.route('**/api/users/friends.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(users) }));
    await p.route('**/api/users/followers.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  });
  await page.evaluate((s) => App_SetCommand(s), SIGN_IN);
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#AttentionsListUL li').length === 2), 'the list');
  await page.click('#AttentionsListULTitle');
  const r = await page.evaluate(() => {
    const li = document.getElementById('9001');
    return {
      nick: li.querySelector('.usernick').textContent, tip: li.querySelector('.usernick').title,
      bold: li.querySelector('.userdesc b') ? li.querySelector('.userdesc b').textContent : null,
      imgs: li.querySelectorAll('.userdesc img, .usernick img').length,
      photo: li.querySelector('.userphoto').getAttribute('src'),
      pwned: !!window.__pwned,
      other: [...document.getElementById('9002').querySelectorAll('.useropbtns a')].map((a) => a.title),
    };
  });
  eq(r.nick, users[0].screen_name, 'nick name as text');
  eq(r.tip, '用户名：' + users[0].name, 'name tooltip as text');
  eq(r.bold, '粗', 'the description goes through the markup converter');
  eq(r.imgs, 0, 'no markup from the service');
  eq(r.photo, 'img/head.png', 'a photo address that is no web address is not used');
  eq(r.pwned, false, 'no script ran');
  eq(r.other, ['发送私信'], 'relation 0: only the private-message button');
  // a click unfolds the long description; a click on the other folds it again
  const heights = () => page.evaluate(() => ['9001', '9002'].map((id) => document.getElementById(id).offsetHeight));
  eq(await heights(), [65, 65], 'entries 65 high');
  await page.click('[id="9001"] .usernick');
  const h = await heights();
  assert(h[0] > 65 && h[1] === 65, 'unfolded: ' + h);
  await page.click('[id="9002"] .usernick');
  eq(await heights(), [65, 65], 'folded back');
  await page.closeAll();
});

test('entries: the dialog\'s text frame, a 15-pixel description line; a [li] of a description stays text when its entry unfolds', async (env) => {
  const users = [
    { id: '9101', name: 'listy', screen_name: '列表', description: '[list][li]第一项[/li][li]第二项[/li][/list] ' + '长'.repeat(80), profile_image_url: '', protected: 'false' },
    { id: '9102', name: 'plain', screen_name: '普通', description: '一行', profile_image_url: '', protected: 'false' },
  ];
  const page = await openFriends(env, null, async (p) => {
    await p.route('**/api/friends/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '["9101","9102"]' }));
    await p.route('**/api/followers/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
    await p.route('**/api/users/friends.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(users) }));
    await p.route('**/api/users/followers.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  });
  await page.evaluate((s) => App_SetCommand(s), SIGN_IN);
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#AttentionsListUL > li').length === 2), 'the list');
  await page.click('#AttentionsListULTitle');
  const look = () => page.evaluate(() => {
    const li = document.getElementById('9102');
    const frame = li.querySelector('.usertextframe');
    const cs = (el) => getComputedStyle(el);
    const body = frame.querySelector('.tfbody');
    const corners = [...frame.querySelectorAll('.tftop i, .tfbottom i')].map((i) => [/url\("?[^")]*\/([^/")]+)/.exec(cs(i).backgroundImage)[1], cs(i).backgroundPosition]);
    const desc = li.querySelector('span[vxodesctarea]');
    return {
      radius: cs(frame).borderTopLeftRadius, frameBorder: cs(frame).borderTopWidth,
      sides: [cs(body).borderLeftColor, cs(body).borderRightColor, cs(body).borderLeftWidth, cs(body).backgroundColor],
      edges: [cs(frame.querySelector('.tftop')).backgroundImage.includes('TextFrame.gif'), cs(frame.querySelector('.tfbottom')).backgroundImage.includes('TextFrame.gif')],
      corners,
      desc: [desc.offsetHeight, cs(desc).lineHeight, desc.parentNode.offsetHeight],
      entry: li.offsetHeight,
    };
  });
  const r = await look();
  eq([r.radius, r.frameBorder], ['0px', '0px'], 'no CSS frame of its own');
  eq(r.sides, ['rgb(26, 174, 221)', 'rgb(26, 174, 221)', '1px', 'rgb(255, 255, 255)'], '1-px #1aaedd sides, white inside');
  eq(r.edges, [true, true], 'top and bottom from TextFrame.gif');
  eq(r.corners, [['TextFrame.gif', '0px 0px'], ['TextFrame.gif', '-4px 0px'], ['TextFrame.gif', '0px -4px'], ['TextFrame.gif', '-4px -4px']], 'the four rounded corners');
  eq([r.desc, r.entry], [[15, '15px', 15], 65], 'one 15-pixel description line in a 65-pixel entry');
  const listy = () => page.evaluate(() => {
    const li = document.getElementById('9101');
    const desc = li.querySelector('span[vxodesctarea]');
    return { entry: li.offsetHeight, desc: desc.offsetHeight, cell: desc.parentNode.offsetHeight, full: desc.scrollHeight,
      items: [...desc.querySelectorAll('li')].map((x) => [x.style.height, x.offsetHeight <= 15]) };
  });
  let l = await listy();
  eq([l.entry, l.desc, l.items], [65, 15, [['', true], ['', true]]], 'folded: one line, the markup in it');
  await page.click('[id="9101"] .usernick');
  l = await listy();
  eq(l.items, [['', true], ['', true]], 'unfolded: the [li] of the description keeps its line height');
  assert(l.desc > 15 && l.desc === l.full && l.cell === l.desc && l.entry > 65, 'the description unfolds to its text: ' + JSON.stringify(l));
  await page.click('[id="9102"] .usernick');
  l = await listy();
  eq([l.entry, l.desc, l.cell, l.items], [65, 15, 15, [['', true], ['', true]]], 'folded back by a click on the other entry');
  eq(page.errors, [], 'no script error');
  await page.closeAll();
});

test('private message: the dialog opens in kind 6 with the record and the credentials', async (env) => {
  const page = await openFriends(env);
  await signIn(page);
  await page.click('#FriendsListULTitle');
  const id = await idOf(page, 'lina');
  await page.hover(`[id="${id}"]`);
  await page.click(`[id="${id}"] a[title="发送私信"]`);
  const cmds = (await commands(page)).filter((c) => /^VXO:\/\/1(08|11)/.test(c));
  eq(cmds[0], 'VXO://108|WBDialgos.html?t=#&pageindex=6|2|-1|-1', 'the dialog opens');
  const f = cmds.slice(1).map((c) => c.split('|'));
  eq(f.map((x) => x.slice(0, 3)), [['VXO://111', '2', 'SetInfoJSON'], ['VXO://111', '2', 'SetDlgContext'], ['VXO://111', '2', 'App_SetCommand']], '111 commands');
  const rec = JSON.parse(f[0].slice(3).join('|'));
  eq([rec.id, rec.name, rec.screen_name], [id, 'lina', rec.screen_name], 'the record');
  eq(f[1][3], '6', 'kind 6');
  const globals = await page.evaluate((s) => {
    const w = {};
    new Function('w', s.replace(/m_(\w+) =/g, 'w.$1 =') )(w);
    return w;
  }, f[2].slice(3).join('|'));
  eq(globals, { StrCurrentUserName: 'demo', StrCurrentPassword: 'demo', Mylocation: '上海' }, 'credentials and location');
  await page.closeAll();
});

test('a description with "|" still reaches the dialog as one JSON text', async (env) => {
  const users = [{ id: '9101', name: 'pipe', screen_name: 'A|B', description: 'x|y', profile_image_url: '', protected: 'false' }];
  const page = await openFriends(env, null, async (p) => {
    await p.route('**/api/friends/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '["9101"]' }));
    await p.route('**/api/followers/ids.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '["9101"]' }));
    await p.route('**/api/users/friends.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(users) }));
    await p.route('**/api/users/followers.json**', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '[]' }));
  });
  await page.evaluate((s) => App_SetCommand(s), SIGN_IN);
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#FriendsListUL li').length === 1), 'the friend');
  await page.evaluate(() => SendPrivateMsg(1, '9101'));
  const c = (await commands(page)).find((x) => x.includes('|SetInfoJSON|'));
  const field = c.split('|')[3];
  eq(c.split('|').length, 4, 'no "|" inside the field');
  eq(JSON.parse(field).screen_name, 'A|B', 'the record reads back whole');
  await page.closeAll();
});

test('user card: a protected user is refused, another user is shown', async (env) => {
  const page = await openFriends(env);
  await signIn(page);
  await page.click('#FollowersListULTitle');
  const z = await idOf(page, 'zhaomin');
  await page.click(`[id="${z}"] .userphoto`);
  eq(page.dialogs.map((d) => d.message), ['用户信息被保密，无法查看！'], 'protected card refused');
  const card = () => page.evaluate(() => {
    const f = document.querySelector('iframe.vxooverlaypopup');
    return f && f.style.display !== 'none' ? f.contentDocument.body.innerText : '';
  });
  eq(await card(), '', 'no card for the protected user');
  const c = await idOf(page, 'carol');
  await page.click(`[id="${c}"] .userphoto`);
  const text = await waitFor(card, 'the card');
  assert(text.includes('用户名：') && text.includes('carol') && text.includes('听众数：'), 'card text: ' + text);
  eq(page.dialogs.length, 1, 'no further message');
  // the photo click does not unfold the entry
  eq(await page.evaluate((id) => document.getElementById(id).offsetHeight, c), 65, 'entry height');
  await page.closeAll();
});

test('follow a follower back, then unfollow, read back from the portal; declining changes nothing', async (env) => {
  const page = await openFriends(env);
  await signIn(page);
  const carol = await idOf(page, 'carol');
  assert(!(await portalIds(env, 'friends')).includes(carol), 'demo does not follow carol yet');
  await page.click('#FollowersListULTitle');
  await page.hover(`[id="${carol}"]`);
  await page.click(`#add_${carol}`);
  eq(page.dialogs.map((d) => d.message), ['添加关注成功！'], 'follow message');
  assert((await portalIds(env, 'friends')).includes(carol), 'the portal lists the follow');
  let g = await groups(page);
  eq(g.friends[g.friends.length - 1], 'carol', 'moved to the end of the friends group');
  assert(!g.followers.includes('carol'), 'no longer among the followers');
  eq(await page.evaluate((id) => [!!document.getElementById('add_' + id), !!document.getElementById('rmv_' + id), !!document.getElementById('WaitingDiv')], carol),
    [false, true, false], 'follow button gone, unfollow button there, overlay removed');

  // declining the question changes nothing
  page.dialogs.length = 0;
  page.dialogAnswer = false;
  await page.click('#FriendsListULTitle');
  await page.hover(`[id="${carol}"]`);
  await page.click(`#rmv_${carol}`);
  eq(page.dialogs.map((d) => [d.type, d.message]), [['confirm', '确认要取消关注该用户吗？']], 'the question only');
  assert((await portalIds(env, 'friends')).includes(carol), 'still followed at the portal');
  eq((await groups(page)).friends.includes('carol'), true, 'still a friend');

  // unfollowing a friend moves the entry to the followers
  page.dialogs.length = 0;
  page.dialogAnswer = true;
  await page.hover(`[id="${carol}"]`);
  await page.click(`#rmv_${carol}`);
  eq(page.dialogs.map((d) => d.message), ['确认要取消关注该用户吗？', '取消关注成功！'], 'unfollow messages');
  assert(!(await portalIds(env, 'friends')).includes(carol), 'the portal no longer lists the follow');
  g = await groups(page);
  eq(g.followers[g.followers.length - 1], 'carol', 'moved to the end of the followers');
  assert(!g.friends.includes('carol'), 'no longer a friend');
  assert(await page.evaluate((id) => !!document.getElementById('add_' + id), carol), 'a follow button again');

  // unfollowing a followed-only user hides the entry; follow again to restore the sample data
  page.dialogs.length = 0;
  const bob = await idOf(page, 'bob');
  await page.click('#AttentionsListULTitle');
  await page.hover(`[id="${bob}"]`);
  await page.click(`#rmv_${bob}`);
  eq(page.dialogs.map((d) => d.message), ['确认要取消关注该用户吗？', '取消关注成功！'], 'unfollow messages');
  eq(await page.evaluate((id) => document.getElementById(id).style.display, bob), 'none', 'entry hidden');
  assert(!(await portalIds(env, 'friends')).includes(bob), 'the portal no longer lists bob');
  await page.evaluate(() => CreateFriendship('bob'));
  assert((await portalIds(env, 'friends')).includes(bob), 'bob followed again');
  await page.closeAll();
});

test('reload: the next pass 100 s after the last request, without the overlay; a failed pass retried after 60 s', async (env) => {
  let idsRequests = 0;
  let failIds = false;
  const page = await openFriends(env, null, async (p) => {
    await p.clock.install();
    await p.route('**/api/friends/ids.json**', (r) => {
      idsRequests++;
      if (failIds) return r.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"down"}' });
      return r.continue();
    });
  });
  await page.evaluate((s) => App_SetCommand(s), SIGN_IN);
  await waitFor(async () => { await page.clock.runFor(50); return page.evaluate(() => !m_bIsGetingdata && document.querySelectorAll('#FollowersListUL li').length > 0); }, 'the first pass');
  eq(idsRequests, 1, 'one pass');
  await page.clock.runFor(99000);
  eq(idsRequests, 1, 'no pass before 100 s');
  await page.clock.runFor(1500);
  await waitFor(() => idsRequests === 2, 'the second pass');
  eq(await page.evaluate(() => !!document.getElementById('WaitingDiv')), false, 'no overlay on a reload');
  await waitFor(async () => { await page.clock.runFor(50); return page.evaluate(() => !m_bIsGetingdata); }, 'the second pass to end');
  // a failing pass: the message, the overlay gone, the retry after 60 s
  failIds = true;
  await page.evaluate(() => { clearTimeout(m_GetDataTimer); m_GetDataTimer = null; GetMsgs(true); });
  await waitFor(() => page.dialogs.length === 1, 'the failure message');
  eq(page.dialogs[0].message, '无法获取好友列表数据，请重试！', 'failure message');
  eq(await page.evaluate(() => [m_bIsGetingdata, !!document.getElementById('WaitingDiv')]), [false, false], 'pass ended, overlay removed');
  const before = idsRequests;
  await page.clock.runFor(59000);
  eq(idsRequests, before, 'no retry before 60 s');
  failIds = false;
  await page.clock.runFor(1500);
  await waitFor(() => idsRequests === before + 1, 'the retry');
  // the lists were left as they were
  eq(sorted((await groups(page)).friends), FRIENDS, 'friends kept');
  await page.closeAll();
});

test('a list answer whose first record is unchanged leaves that list alone', async (env) => {
  const page = await openFriends(env);
  await signIn(page);
  const marks = await page.evaluate(() => {
    for (const id of ['AttentionsListUL', 'FollowersListUL']) document.getElementById(id).firstChild.vxoMark = 1;
    return true;
  });
  assert(marks, 'marked');
  await page.evaluate(() => GetMsgs(false));
  await waitFor(() => page.evaluate(() => !m_bIsGetingdata), 'the pass');
  await page.waitForLoadState('networkidle');
  eq(await page.evaluate(() => ['AttentionsListUL', 'FollowersListUL'].map((id) => document.getElementById(id).firstChild.vxoMark === 1)), [true, true], 'entries kept');
  eq(sorted((await groups(page)).followers), FOLLOWERS, 'followers unchanged');
  await page.closeAll();
});

run('friends page', cases);
