// An independent SOAP peer against the reference portal's quote service:
// the npm "soap" package reads the WSDL, builds its own requests and parses
// the answers. Usage: node soap_client_check.js PATH/TO/velmora-portal
'use strict';
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const readline = require('readline');
const { spawn } = require('child_process');
const soap = require('soap');

async function main() {
  const exe = process.argv[2];
  assert.ok(exe && fs.existsSync(exe), 'usage: soap_client_check.js velmora-portal');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vxo-soap-'));
  const key = crypto.randomBytes(16).toString('hex');
  const conf = path.join(dir, 'portal.conf');
  fs.writeFileSync(conf, `quotes_api_key = ${key}\n`);
  const portal = spawn(exe, ['--config', conf, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => portal.on('exit', (code, signal) => resolve({ code, signal })));
  try {
    const line = await new Promise((resolve, reject) => {
      const rl = readline.createInterface({ input: portal.stdout });
      rl.once('line', resolve);
      portal.once('exit', () => reject(new Error('the portal ended before listening')));
    });
    const m = /^listening on (http:\/\/127\.0\.0\.1:\d+\/)$/.exec(line);
    assert.ok(m, `first line: ${line}`);
    const base = m[1];

    const client = await soap.createClientAsync(base + 'quotes/StockService/StockService.wsdl?wsdl');
    const description = client.describe();
    assert.ok(description.StockService.StockServiceSoap.getStockPrice, 'getStockPrice in the WSDL');
    assert.ok(description.StockService.StockServiceSoap.getStockMulPrice, 'getStockMulPrice in the WSDL');

    const [single, , , sentXml] = await client.getStockPriceAsync({ apikey: key, keyword: '600519' });
    const r = single.getStockPriceResult;
    assert.strictEqual(r.flag, '0', JSON.stringify(single));
    assert.strictEqual(r.data.name, '贵州茅台');
    assert.strictEqual(r.data.code.substring(0, 6), '600519');
    assert.ok(Number(r.data.price) > Number(r.data.closed), 'a rising stock');
    assert.ok(/getStockPrice/.test(sentXml), 'the raw request names the method');

    const [wrong] = await client.getStockPriceAsync({ apikey: '0'.repeat(32), keyword: '600519' });
    assert.notStrictEqual(wrong.getStockPriceResult.flag, '0');
    assert.ok(wrong.getStockPriceResult.info.length > 0);
    assert.strictEqual(wrong.getStockPriceResult.data, undefined);

    const [unknown] = await client.getStockPriceAsync({ apikey: key, keyword: '999999' });
    assert.notStrictEqual(unknown.getStockPriceResult.flag, '0');

    const [multi] = await client.getStockMulPriceAsync({ apikey: key, keyword: '600519,000858,nothing' });
    const mr = multi.getStockMulPriceResult;
    assert.strictEqual(mr.flag, '0');
    const infos = Array.isArray(mr.fullInfo) ? mr.fullInfo : [mr.fullInfo];
    assert.deepStrictEqual(infos.map((s) => s.name), ['贵州茅台', '五粮液']);
    assert.ok(Number(infos[1].price) < Number(infos[1].closed), 'a falling stock');

    const [badMulti] = await client.getStockMulPriceAsync({ apikey: 'x', keyword: '600519,000858' });
    assert.notStrictEqual(badMulti.getStockMulPriceResult.flag, '0');
    console.log('soap client check passed');
  } finally {
    portal.kill('SIGTERM');
    const { code, signal } = await exited;
    fs.rmSync(dir, { recursive: true, force: true });
    assert.strictEqual(code, 0, `portal exit code ${code} signal ${signal}`);
  }
}

const guard = setTimeout(() => {
  console.error('soap client check timed out');
  process.exit(1);
}, 90000);
main().then(() => clearTimeout(guard)).catch((e) => {
  console.error(e);
  process.exit(1);
});
