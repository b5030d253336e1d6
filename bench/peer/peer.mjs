// The script a developer would write instead of Kestrova: Playwright driving Debian's Chromium
// (never a downloaded browser) through the same sequential loop: load, take the body's
// markup, search, next. The same protocol as the other runners (bench/RunProtocol.h):
//
//   node peer.mjs <sites file> <terms file> <rows file>
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import readline from 'node:readline';

const [sitesFile, termsFile, rowsFile] = process.argv.slice(2);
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
const bodyOf = async (page, site) => {
  await page.goto(site, { waitUntil: 'load' });
  return page.evaluate(() => (document.body ? document.body.innerHTML : ''));
};

// One page first (the browser's processes start), in a context of its own: the timed loop
// starts with nothing cached, as each of Kestrova's runs does.
const warmUp = await browser.newContext();
await bodyOf(await warmUp.newPage(), sites[0]);
await warmUp.close();
const page = await (await browser.newContext()).newPage();
const input = readline.createInterface({ input: process.stdin });
const lines = input[Symbol.asyncIterator]();
console.log(`idle ${process.pid}`);
await lines.next();  // the driver measures the idle memory meanwhile

const rows = [];
const start = process.hrtime.bigint();
for (const site of sites) {
  const html = await bodyOf(page, site);
  for (const term of terms) {
    const found = term.length > 0 && html.includes(term);
    rows.push(`${site}--${term}--${found ? 'Found' : 'Not Found'}`);
  }
}
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
fs.writeFileSync(rowsFile, rows.map((row) => row + '\r\n').join(''), 'utf8');
console.log(`seconds ${seconds.toFixed(3)}`);
console.log(`pages_per_second ${(sites.length / seconds).toFixed(2)}`);
console.log(`measure ${process.pid}`);
while (!(await lines.next()).done) { /* until the driver closes our input */ }
await browser.close();
