'use strict';
// Shows the page bundle to a plain browser against a running reference
// portal (see pages/README.md):
//   node tests/pages/bundle/serve-bundle.js --portal http://127.0.0.1:8090/ [--port 8091] [--quote-key KEY]
// (KEY: the portal's quotes_api_key, for the stocks page)
const { startHarness } = require('./support/harness');

function arg(name, def) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : def;
}

(async () => {
  const portalUrl = arg('--portal', 'http://127.0.0.1:8090/');
  const h = await startHarness({ portalUrl, port: Number(arg('--port', '0')), apiKey: arg('--quote-key', '') });
  console.log(`listening on ${h.url}`);
  console.log(`open ${h.url}bundle/mainindex.html (portal: ${portalUrl})`);
})().catch((e) => { console.error(e.message || e); process.exit(1); });
