// The script a developer would write instead of Kestrova: Playwright driving Debian's Chromium
// (never a downloaded browser) through the same sequential loop: load, wait until the page has
// settled, take the body's markup, search, next. The same protocol as the other runners (bench/RunProtocol.h):
//
//   node peer.mjs <sites file> <terms file> <rows file> [pages in flight] [settle|load] [new|one]
// "load" reads each page at its load event, as a script that does not wait would.
// "new" (the default) visits each site in a browser context of its own (a new visitor: no
// cookie, storage or cache of another site); "one" keeps one context for the whole run and each
// tab's page for all its sites, as a script written for speed does. Pages are in a window of
// Playwright's default 1280 x 720. With several pages in flight, each of the tabs takes the next
// site as it is free, and the rows are written in list order.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import readline from 'node:readline';

const [sitesFile, termsFile, rowsFile, inFlightArgument, readWhen, contexts] =
  process.argv.slice(2);
const oneContext = contexts === 'one';
const readAtLoad = readWhen === 'load';
const inFlight = Math.max(1, Number(inFlightArgument || 1));
const entries = (file) => {
  const text = fs.readFileSync(file, 'utf8');
  const lines = text.split(/\r\n|\r|\n/);
  if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
};
const sites = entries(sitesFile);
const terms = entries(termsFile);

const browser = await chromium.launch({
  executablePath: process.env.KESTROVA_CHROMIUM || '/usr/lib/chromium/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// The page is read as Kestrova reads it: once it has settled after its load, that is once
// neither its document nor its network has changed for QUIET_MS, at the latest CAP_MS after the
// load; a navigation the page starts itself before that is followed and its target read.
const QUIET_MS = 500;
const CAP_MS = 5000;
const MAX_REDIRECTS = 20;
const quietFor = () => {
  if (globalThis.kestrovaLastChange === undefined) {
    globalThis.kestrovaLastChange = performance.now();
    new MutationObserver(() => { globalThis.kestrovaLastChange = performance.now(); })
      .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  return performance.now() - globalThis.kestrovaLastChange;
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The requests in flight are each kept until they end, not counted: a kept tab's request that
// never reports its end (one cancelled as the tab moved on) would otherwise hold every later
// site of the tab at the cap. A new site forgets the last one's requests, as a new tab would.
const network = (page) => {
  const pending = new Set();
  const state = {
    last: Date.now(), navigations: 0,
    get inFlight() { return pending.size; },
    forget() { pending.clear(); },
    // Once the page has loaded, so have the documents it was loading (Chromium sometimes never
    // reports a document's request as finished, and the page would wait for it until the cap).
    loaded() {
      for (const request of pending) if (request.isNavigationRequest()) pending.delete(request);
    },
  };
  const started = (request) => { pending.add(request); state.last = Date.now(); };
  const ended = (request) => { pending.delete(request); state.last = Date.now(); };
  page.on('request', started);
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) state.navigations++; });
  return state;
};
const bodyOf = async (page, site, net) => {
  net.forget();
  try {
    await page.goto(site, { waitUntil: 'load' });
  } catch (error) {
    // The page sent itself on before its load: read where it lands.
    if (!/interrupted|ERR_ABORTED/.test(String(error))) return '';
  }
  if (readAtLoad) {
    return page.evaluate(() => (document.body ? document.body.innerHTML : '')).catch(() => '');
  }
  for (let hops = 0; ; hops++) {
    await page.waitForLoadState('load').catch(() => {});
    net.loaded();
    const navigations = net.navigations;
    const loadedAt = Date.now();
    let settled = false;
    while (!settled && net.navigations === navigations) {
      const dom = await page.evaluate(quietFor).catch(() => null);
      if (dom === null) break;  // the document went: the page moved on
      const now = Date.now();
      const quiet = Math.min(dom, net.inFlight > 0 ? 0 : now - net.last);
      if (quiet >= QUIET_MS || now - loadedAt >= CAP_MS) {
        settled = true;
      } else {
        await sleep(Math.min(QUIET_MS - quiet, CAP_MS - (now - loadedAt)));
      }
    }
    if ((!settled || net.navigations !== navigations) && hops < MAX_REDIRECTS) continue;
    const html = await page.evaluate(() => (document.body ? document.body.innerHTML : ''))
      .catch(() => null);
    if (html !== null) return html;
  }
};

// One page first (the browser's processes start), in a context of its own: the timed loop
// starts with nothing cached, as each of Kestrova's runs does.
const warmUp = await browser.newContext();
const warmUpPage = await warmUp.newPage();
await bodyOf(warmUpPage, sites[0], network(warmUpPage));
await warmUp.close();
const tabs = Array.from({ length: inFlight }, () => ({}));
const input = readline.createInterface({ input: process.stdin });
const lines = input[Symbol.asyncIterator]();
console.log(`idle ${process.pid}`);
await lines.next();  // the driver measures the idle memory meanwhile

const rowsOfSite = new Array(sites.length);
let next = 0;
const start = process.hrtime.bigint();
const shared = oneContext ? await browser.newContext() : null;
await Promise.all(tabs.map(async () => {
  const kept = shared ? await shared.newPage() : null;
  const keptNetwork = kept ? network(kept) : null;
  while (next < sites.length) {
    const index = next++;
    let html;
    if (kept) {
      html = await bodyOf(kept, sites[index], keptNetwork);
    } else {
      const context = await browser.newContext();
      const page = await context.newPage();
      html = await bodyOf(page, sites[index], network(page));
      await context.close();
    }
    rowsOfSite[index] = terms.map((term) => {
      const found = term.length > 0 && html.includes(term);
      return `${sites[index]}--${term}--${found ? 'Found' : 'Not Found'}`;
    });
  }
}));
if (shared) await shared.close();
const rows = rowsOfSite.flat();
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
fs.writeFileSync(rowsFile, rows.map((row) => row + '\r\n').join(''), 'utf8');
console.log(`seconds ${seconds.toFixed(3)}`);
console.log(`pages_per_second ${(sites.length / seconds).toFixed(2)}`);
console.log(`measure ${process.pid}`);
while (!(await lines.next()).done) { /* until the driver closes our input */ }
await browser.close();
