'use strict';
// The bundle's pages as its folder holds them, for the tests that go
// through every page: a table of what each page needs must name every one,
// so a new page is checked (or said to be covered elsewhere) rather than
// passed over.
const fs = require('fs');
const { PAGES_DIR } = require('./harness');

// The bundle's pages (the .html files of its folder), sorted.
function bundlePages() {
  return fs.readdirSync(PAGES_DIR).filter((f) => /\.html$/i.test(f)).sort();
}

// [page, table[page]] for every page of the bundle; throws for a page the
// table does not name. An entry of null stands for a page another test
// covers: it is left out.
function everyPage(table, what) {
  const pages = bundlePages();
  const missing = pages.filter((p) => !Object.prototype.hasOwnProperty.call(table, p));
  if (missing.length) throw new Error(`${what}: no entry for ${missing.join(', ')}`);
  return pages.filter((p) => table[p] !== null).map((p) => [p, table[p]]);
}

module.exports = { PAGES_DIR, bundlePages, everyPage };
