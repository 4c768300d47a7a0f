'use strict';
// The stocks page in a test: waiting for a query to end, a query, and a
// comparison.
const { waitFor } = require('./env');

const idle = (page) => waitFor(() => page.evaluate(() => getComputedStyle(document.getElementById('SearchingTr')).display === 'none'
  && !document.getElementById('GetStockInfoBtn').disabled && !document.getElementById('BalanceStockInfoBtn').disabled), 'the query to end');

async function query(page, text) {
  await page.fill('#StockIDInput', text);
  await page.press('#StockIDInput', 'Enter');
  await idle(page);
}

async function compare(page, text) {
  await page.click('#StockTab1');
  await page.click('#BalanceStocksIDInput');
  await page.fill('#BalanceStocksIDInput', text);
  await page.press('#BalanceStocksIDInput', 'Enter');
  await idle(page);
}

module.exports = { idle, query, compare };
