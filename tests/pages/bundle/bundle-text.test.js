'use strict';
// Every text file of the bundle is UTF-8 with a byte-order mark and CR LF
// line ends; every page declares XHTML 1.0 Transitional and UTF-8, links
// the style sheet as #stylecss and loads its scripts in the right order;
// fun.js starts with the deployment block; every picture the pages and the
// style sheet name exists.
//   node bundle-text.test.js          check
//   node bundle-text.test.js --fix    rewrite the text files in that form
const fs = require('fs');
const path = require('path');
const { PAGES_DIR: PAGES, everyPage } = require('./support/pages');
const TEXT = new Set(['.html', '.js', '.css']);
const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

function walk(dir, out) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, out);
    else out.push(p);
  }
  return out;
}

const files = walk(PAGES, []).filter((f) => TEXT.has(path.extname(f).toLowerCase()));
const fix = process.argv.includes('--fix');
const problems = [];

for (const f of files) {
  const rel = path.relative(PAGES, f);
  let buf = fs.readFileSync(f);
  if (fix) {
    let s = buf.toString('utf8').replace(/^\uFEFF/, '').replace(/\r\n/g, '\n').replace(/\r/g, '\n').replace(/\n/g, '\r\n');
    buf = Buffer.concat([BOM, Buffer.from(s, 'utf8')]);
    fs.writeFileSync(f, buf);
  }
  if (!buf.subarray(0, 3).equals(BOM)) problems.push(`${rel}: no UTF-8 byte-order mark`);
  const text = buf.toString('utf8');
  if (Buffer.from(text, 'utf8').compare(buf) !== 0) problems.push(`${rel}: not valid UTF-8`);
  const bareLf = text.match(/(^|[^\r])\n/g);
  if (bareLf) problems.push(`${rel}: ${bareLf.length} line end(s) without CR`);
  if (/\r(?!\n)/.test(text)) problems.push(`${rel}: CR without LF`);
  if (!text.endsWith('\r\n')) problems.push(`${rel}: last line has no CR LF`);
}

// pages
const PAGE_SCRIPTS = {
  'mainindex.html': ['soapclient.js', 'xmlhttpurl.js', 'fun.js'],
  'login.html': ['xmlhttpurl.js', 'fun.js'],
  'WBDialgos.html': ['xmlhttpurl.js', 'fun.js'],
  'friends.html': ['xmlhttpurl.js', 'fun.js'],
  'stocks.html': ['soapclient.js', 'xmlhttpurl.js', 'fun.js'],
  'proxy.html': ['fun.js'],
};
const BODY_CLASS = { 'login.html': 'loginface', 'WBDialgos.html': 'wbdlgsbody', 'friends.html': 'frienddlg', 'stocks.html': 'stockpage',
  'proxy.html': 'loginface' };
let PAGE_LIST = [];
try {
  PAGE_LIST = everyPage(PAGE_SCRIPTS, 'the scripts each page loads');
} catch (e) {
  problems.push(e.message);
}
for (const [page, scripts] of PAGE_LIST) {
  const f = path.join(PAGES, page);
  if (!fs.existsSync(f)) { problems.push(`${page}: missing`); continue; }
  const t = fs.readFileSync(f, 'utf8').replace(/^\uFEFF/, '');
  if (!t.startsWith('<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">'))
    problems.push(`${page}: not declared XHTML 1.0 Transitional`);
  if (!t.includes('<meta http-equiv="Content-Type" content="text/html; charset=utf-8" />')) problems.push(`${page}: no UTF-8 content type`);
  if (!/<link id="stylecss" href="style\/default\/style.css"/.test(t)) problems.push(`${page}: style sheet not linked as #stylecss`);
  const found = [...t.matchAll(/<script[^>]*src="([^"]+)"/g)].map((m) => m[1]);
  if (JSON.stringify(found) !== JSON.stringify(scripts)) problems.push(`${page}: scripts ${found.join(',')} instead of ${scripts.join(',')}`);
  if (BODY_CLASS[page] && !t.includes(`<body class="${BODY_CLASS[page]}"`)) problems.push(`${page}: body class ${BODY_CLASS[page]} missing`);
}

// fun.js opens with the deployment block
const fun = fs.readFileSync(path.join(PAGES, 'fun.js'), 'utf8').replace(/^\uFEFF/, '');
const block = /^\/\*VXO-DEPLOYMENT-BEGIN\*\/\r\n((?:var G_[A-Z]+ = "(?:[^"\\]|\\.)*";\r\n)+)\/\*VXO-DEPLOYMENT-END\*\/\r\n/.exec(fun);
if (!block) problems.push('fun.js: does not start with the deployment block');
else {
  const names = [...block[1].matchAll(/var (G_[A-Z]+) =/g)].map((m) => m[1]);
  const want = ['G_APIPATH', 'G_WEBPATH', 'G_QUOTESPATH', 'G_QUOTESAPIKEY', 'G_FACEPICPATH', 'G_UPDATEPATH', 'G_PASSPORTPATH', 'G_CHARTPATH', 'G_MAKERPATH'];
  if (JSON.stringify(names) !== JSON.stringify(want)) problems.push('fun.js: deployment block names ' + names.join(','));
  if (!/var G_QUOTESAPIKEY = "";/.test(block[1])) problems.push('fun.js: a quote service key is built in');
}

// every picture named by the style sheet and the pages exists, with the exact case
const css = fs.readFileSync(path.join(PAGES, 'style', 'default', 'style.css'), 'utf8');
for (const m of css.matchAll(/url\(([^)]+)\)/g)) {
  const p = path.join(PAGES, 'style', 'default', m[1].replace(/["']/g, ''));
  if (!fs.existsSync(p)) problems.push(`style.css: ${m[1]} missing`);
}
for (const [page] of PAGE_LIST) {
  const t = fs.readFileSync(path.join(PAGES, page), 'utf8');
  for (const m of t.matchAll(/src="((?:img|style|fp)\/[^"]+)"/g))
    if (!fs.existsSync(path.join(PAGES, m[1]))) problems.push(`${page}: ${m[1]} missing`);
}
// the pictures at their sizes (sprites hold their states side by side or stacked)
function pictureSize(file) {
  const b = fs.readFileSync(file);
  if (b.subarray(1, 4).toString() === 'PNG') return [b.readUInt32BE(16), b.readUInt32BE(20)];
  if (b.subarray(0, 4).toString() === 'GIF8') return [b.readUInt16LE(6), b.readUInt16LE(8)];
  return null;
}
function gifFrames(file) {
  // counts image descriptors after the graphic control extensions
  const b = fs.readFileSync(file);
  return (b.toString('latin1').match(/\x21\xf9\x04[\s\S]{5}\x2c/g) || []).length;
}
const SIZES = {
  'style/default/MainWindow.png': [400, 25], 'style/default/bg.png': [3, 25], 'style/default/MainIcon.gif': [16, 16],
  'style/default/Pausebutton.png': [69, 25], 'style/default/Ahead.png': [63, 25], 'style/default/Next.png': [63, 25],
  'style/default/ViewType.png': [7, 7], 'style/default/Exitbutton.png': [57, 25], 'style/default/Minbutton.png': [57, 25],
  'style/default/MenuHead.png': [4, 20], 'style/default/loginBG.png': [245, 298], 'style/default/LoginBtn.gif': [80, 90],
  'style/default/username.gif': [16, 16], 'style/default/password.gif': [16, 16], 'style/default/MiniBtns.gif': [16, 224],
  'style/default/progress.gif': [115, 13], 'style/default/loading.gif': [16, 16], 'style/default/SendBtn.gif': [195, 63],
  'style/default/TextFrame.gif': [8, 59], 'style/default/UserPhotoFrame.gif': [42, 42], 'style/default/twbtns.gif': [16, 80],
  'style/default/UserOper.gif': [16, 64], 'style/default/ListGroupBG.gif': [19, 19], 'style/default/ListGroupEC.gif': [13, 26],
  'style/default/ComboxBtn.png': [20, 54], 'img/blank.gif': [1, 1], 'img/busy.gif': [100, 100], 'img/head.png': [48, 48],
};
for (let n = 1; n <= 36; n++) SIZES[`fp/${n}.gif`] = [24, 24];
for (const [rel, want] of Object.entries(SIZES)) {
  const f = path.join(PAGES, rel);
  if (!fs.existsSync(f)) { problems.push(`${rel} missing`); continue; }
  const got = pictureSize(f);
  if (JSON.stringify(got) !== JSON.stringify(want)) problems.push(`${rel}: ${got} instead of ${want}`);
}
// every picture but the blank one has a sibling for screens with twice the
// pixels, exactly twice its size: a PNG for a still one, a GIF as animated
// as its plain sibling for a moving one; every url() of the style sheet's
// image-set()s and every srcset candidate of the pages there
const MOVING = ['img/busy.gif', 'style/default/progress.gif', 'style/default/loading.gif'].concat(Array.from({ length: 36 }, (_, i) => `fp/${i + 1}.gif`));
for (const one of Object.keys(SIZES).filter((r) => r !== 'img/blank.gif')) {
  const rel = one.replace(/\.\w+$/, MOVING.includes(one) ? '@2x.gif' : '@2x.png');
  const f = path.join(PAGES, rel);
  if (!fs.existsSync(f)) { problems.push(`${rel} missing`); continue; }
  const want = SIZES[one].map((v) => v * 2);
  const got = pictureSize(f);
  if (JSON.stringify(got) !== JSON.stringify(want)) problems.push(`${rel}: ${got} instead of ${want}`);
  if (MOVING.includes(one) && gifFrames(f) !== gifFrames(path.join(PAGES, one))) problems.push(`${rel}: not as animated as ${one}`);
}
for (const page of PAGE_LIST.map(([p]) => p).concat(['fun.js'])) {
  const t = fs.readFileSync(path.join(PAGES, page), 'utf8');
  for (const m of t.matchAll(/srcset="((?:img|style|fp)\/[^" ]+) 2x"/g))
    if (!fs.existsSync(path.join(PAGES, m[1]))) problems.push(`${page}: ${m[1]} missing`);
}
{
  const css = fs.readFileSync(path.join(PAGES, 'style', 'default', 'style.css'), 'utf8');
  for (const m of css.matchAll(/url\(([^)]+)\)/g))
    if (!fs.existsSync(path.join(PAGES, 'style', 'default', m[1]))) problems.push(`style.css: ${m[1]} missing`);
}
for (const rel of MOVING)
  if (gifFrames(path.join(PAGES, rel)) < 2) problems.push(`${rel}: not animated`);
const faces = new Set(Array.from({ length: 36 }, (_, i) => fs.readFileSync(path.join(PAGES, 'fp', `${i + 1}.gif`)).toString('base64')));
if (faces.size !== 36) problems.push(`only ${faces.size} different faces`);

if (problems.length) {
  console.log('FAIL bundle text:\n  ' + problems.join('\n  '));
  if (!fix) console.log('(node tests/pages/bundle/bundle-text.test.js --fix rewrites the text files with BOM and CR LF)');
  process.exit(1);
}
console.log(`ok   bundle text: ${files.length} text files with BOM and CR LF; pages, deployment block and pictures in place`);
