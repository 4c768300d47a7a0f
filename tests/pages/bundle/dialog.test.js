'use strict';
// The dialog page (WBDialgos.html) and the address rule of the script
// library it relies on.
const { run, newPage, eq } = require('./support/env');

const cases = [];
const test = (name, fn) => cases.push([name, fn]);

async function dialogPage(env, kind, opts) {
  const page = await newPage(env, { emulate: false }, (opts && opts.viewport) || { width: 403, height: 200 });
  await page.goto(env.bundle + 'WBDialgos.html' + (kind ? '?t=#&pageindex=' + kind : ''));
  return page;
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

run('dialog', cases);
