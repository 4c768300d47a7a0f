'use strict';
// A loopback server that shows the page bundle to a plain browser as the
// program would: the bundle under /bundle/ with the deployment block of
// fun.js pointing at this server, the stand-in for the program's `external`
// object loaded first in every page, and every other path passed on to the
// reference portal (so the pages' requests stay same-origin and the
// portal's HTTP authentication works as it does in the program).
const http = require('http');
const fs = require('fs');
const path = require('path');

const PAGES_DIR = path.resolve(__dirname, '..', '..', '..', '..', 'pages');
const STUB_FILE = path.join(__dirname, 'external-stub.js');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'application/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.gif': 'image/gif',
};

// The deployment values, relative to a portal root, as the program writes them.
const DEPLOYMENT = [
  ['G_APIPATH', 'api/'],
  ['G_WEBPATH', 'web/'],
  ['G_QUOTESPATH', 'quotes/'],
  ['G_QUOTESAPIKEY', null],
  ['G_FACEPICPATH', 'qanonline/fp/'],
  ['G_UPDATEPATH', ''],
  ['G_PASSPORTPATH', ''],
  ['G_CHARTPATH', 'charts/'],
  ['G_MAKERPATH', 'maker/'],
];

function deploymentBlock(root, apiKey) {
  const lines = DEPLOYMENT.map(([name, rel]) =>
    `var ${name} = ${JSON.stringify(rel === null ? (apiKey || '') : root + rel)};`);
  return '/*VXO-DEPLOYMENT-BEGIN*/\r\n' + lines.join('\r\n') + '\r\n/*VXO-DEPLOYMENT-END*/';
}

function rewriteDeployment(funJs, root, apiKey) {
  const re = /\/\*VXO-DEPLOYMENT-BEGIN\*\/[\s\S]*?\/\*VXO-DEPLOYMENT-END\*\//;
  if (!re.test(funJs)) throw new Error('fun.js has no deployment block');
  return funJs.replace(re, deploymentBlock(root, apiKey));
}

function injectStub(html) {
  const tag = '<script type="text/javascript" src="/__vxo/external-stub.js"></script>';
  return html.replace(/<head>/i, (m) => m + '\r\n' + tag);
}

function startHarness(opts) {
  const portal = new URL(opts.portalUrl);
  const withStub = opts.stub !== false;
  const pagesDir = opts.pagesDir || PAGES_DIR;
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x/');
    const root = `http://${req.headers.host}/`;
    if (u.pathname === '/__vxo/external-stub.js') {
      res.writeHead(200, { 'Content-Type': TYPES['.js'], 'Cache-Control': 'no-store' });
      res.end(fs.readFileSync(STUB_FILE));
      return;
    }
    if (u.pathname === '/' || u.pathname === '/bundle' ) {
      res.writeHead(302, { Location: '/bundle/mainindex.html' });
      res.end();
      return;
    }
    if (u.pathname.startsWith('/bundle/')) {
      const rel = decodeURIComponent(u.pathname.slice('/bundle/'.length));
      const file = path.resolve(pagesDir, rel);
      if (!file.startsWith(pagesDir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found');
        return;
      }
      let body = fs.readFileSync(file);
      const ext = path.extname(file).toLowerCase();
      if (path.basename(file) === 'fun.js')
        body = Buffer.from(rewriteDeployment(body.toString('utf8'), root, opts.apiKey));
      else if (ext === '.html' && withStub)
        body = Buffer.from(injectStub(body.toString('utf8')));
      res.writeHead(200, { 'Content-Type': TYPES[ext] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(body);
      return;
    }
    // everything else goes to the portal
    const headers = Object.assign({}, req.headers); // the portal builds its addresses from Host: keep ours
    const fwd = http.request({
      hostname: portal.hostname, port: portal.port, method: req.method,
      path: portal.pathname.replace(/\/$/, '') + req.url, headers,
    }, (pres) => {
      res.writeHead(pres.statusCode, pres.headers);
      pres.pipe(res);
      // an answer cut short reaches the browser cut short too
      pres.on('aborted', () => res.destroy());
      pres.on('error', () => res.destroy());
    });
    fwd.on('error', () => {
      // a connection the portal dropped is dropped here as well
      if (res.headersSent) { res.destroy(); return; }
      res.writeHead(502, { 'Content-Type': 'text/plain' });
      res.end('portal unreachable');
    });
    req.pipe(fwd);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(opts.port || 0, '127.0.0.1', () => {
      const url = `http://127.0.0.1:${server.address().port}/`;
      resolve({ url, server, close: () => new Promise((r) => { server.closeAllConnections && server.closeAllConnections(); server.close(() => r()); }) });
    });
  });
}

module.exports = { startHarness, rewriteDeployment, deploymentBlock, PAGES_DIR };
