// Times kelvora-gallery pages in headless chromium: from the start of loading to "ready
// for input" (the page's data-ready mark), to the first key answered (End makes the last
// entry current), and how long a rating takes to be stored and counted (k, until the
// counts show it), for each page named on the command line, RUNS times each (default 3),
// each run in a fresh browser profile whose rater's name is set beforehand, so the page
// does not ask for it. Prints one line per run and the medians;
// exits 1 when a page of at most 10,000 entries takes more than 3 s to be ready, or a
// larger page does not open within 60 s.
//
//   node bench/gallery_page_bench.mjs PAGE.html...
//
// playwright-core comes from tests/gallery/browser/node_modules (see its run_browser_test.sh).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../tests/gallery/browser/package.json'));
const { chromium } = require('playwright-core');
const runs = Number(process.env.RUNS || 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

let status = 0;
for (const file of process.argv.slice(2)) {
  const ready = [];
  const answered = [];
  const rated = [];
  let entries = 0;
  let cards = 0;
  for (let run = 1; run <= runs; ++run) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvora-bench-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1280, height: 800 },
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
    });
    try {
      await context.addInitScript(() => localStorage.setItem('kelvora-gallery:rater', 'bench'));
      const page = context.pages()[0] || (await context.newPage());
      const start = Date.now();
      await page.goto(pathToFileURL(path.resolve(file)).href, { timeout: 60000 });
      await page.waitForSelector('html[data-ready="true"]', { timeout: 60000 });
      ready.push(Date.now() - start);
      entries = await page.evaluate(() => window.kelvoraGallery.count);
      await page.keyboard.press('End');
      await page.waitForSelector(`#entry-${entries - 1}.current`, { timeout: 60000 });
      answered.push(Date.now() - start);
      const before = Date.now();
      await page.keyboard.press('k');
      await page.waitForFunction(() => /^keep 1 /.test(document.getElementById('counts').textContent), null, { timeout: 60000 });
      rated.push(Date.now() - before);
      cards = await page.$$eval('#grid figure.entry', (list) => list.length);
      console.log(`${path.basename(file)} run ${run}: ready ${ready.at(-1)} ms, End answered ${answered.at(-1)} ms, ` +
        `k stored and counted ${rated.at(-1)} ms`);
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
  const bytes = fs.statSync(file).size;
  const limit = entries <= 10000 ? 3000 : 60000;
  console.log(`${path.basename(file)}: ${entries} entries, ${(bytes / 1e6).toFixed(1)} MB, ${cards} cards in the document; ` +
    `median ready ${median(ready)} ms, End answered ${median(answered)} ms, a rating ${median(rated)} ms (limit ${limit} ms)`);
  if (median(ready) > limit) status = 1;
}
process.exit(status);
