// The gallery at study scale: entries whose picture a later entry replaced, sorting,
// filtering and "next unrated" over two images, and a page of 10,000 features, whose time
// to first input is measured and printed (the speed target lives in bench/, not here),
// whose ratings survive a reload wherever they were made and whose exports hold them all.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { check, readFeatures, readPgm, run, writeNifti } from './browser_support.mjs';
import { exported, shownRatings } from './checks_rating.mjs';

// The entries shown, in the order of their places on the grid.
function gridOrder(page) {
  return page.$$eval('#grid figure.entry', (list) => list.map((f) => ({ i: Number(f.dataset.index),
    top: f.offsetTop, left: f.offsetLeft }))
    .sort((a, b) => a.top - b.top || a.left - b.left).map((f) => f.i));
}
const currentEntry = (page) => page.$eval('#grid figure.entry.current', (f) => Number(f.dataset.index));
// Keys go to the page, not to the menu or button last used.
const focusPage = (page) => page.evaluate(() => document.activeElement && document.activeElement.blur());

// A small random generator with a fixed seed, so every run makes the same 10,000 features.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let r = Math.imul(a ^ (a >>> 15), 1 | a);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

export async function replacedChecks(t) {
  const { page, work, options } = t;
  fs.mkdirSync(path.join(work, 'sub01'), { recursive: true });
  fs.mkdirSync(path.join(work, 'sub02'), { recursive: true });
  writeNifti(path.join(work, 'sub01/brain.nii'), [12, 10, 8], [1, 1, 1], [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]],
    (x, y, z) => x * 10 + y + z);
  writeNifti(path.join(work, 'sub02/brain.nii'), [12, 10, 8], [1, 1, 1], [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]],
    (x, y, z) => 1000 - x * 10 - y * 3 - z);
  fs.writeFileSync(path.join(work, 'replaced.txt'),
    'phantom.nii\t14\t18\t16\t1.5\trep\nphantom.nii\t14.5\t18.9\t16.2\t3\trep\n' +
    'sub01/brain.nii\t5\t4\t3\t1\trep\nsub02/brain.nii\t5\t4\t3\t1\trep\nphantom.nii\t30\t15\t12\t1.125\trep\n');
  run(options.kelvora, ['replaced.txt'], 0, work);
  const out = run(options.gallery, ['replaced.txt'], 1, work);
  assert.match(out, /Wrote replaced\.gallery\.html: 5 features, 3 shown, 0 missing, 0 broken, 2 replaced\./);
  const fresh = () => t.fresh('replaced.gallery.html');

  await check('an entry whose picture a later entry replaced shows "replaced by entry N", never the other picture', async () => {
    await fresh();
    for (const [i, by, caption] of [[0, 2, /phantom\.nii .* scale 3 .* code rep/], [2, 4, /sub02\/brain\.nii .* code rep/]]) {
      const card = `#entry-${i}`;
      assert.match(await page.getAttribute(card, 'class'), /\breplaced\b/);
      assert.equal(await page.$(`${card} img`), null, `${card} shows no picture`);
      assert.equal(await page.$(`${card} .rate`), null, `${card} cannot be rated`);
      const text = await page.innerText(`${card} .placeholder`);
      assert.match(text, new RegExp(`replaced by entry ${by}\\b`));
      assert.match(text, caption);
    }
    assert.equal(await page.getAttribute('#entry-1 img', 'src'), 'rep.phantom.nii_x014_y018_z016.png');
    assert.equal(await page.getAttribute('#entry-3 img', 'src'), 'rep.brain.nii_x005_y004_z003.png');
    const sub02 = readPgm(path.join(work, 'rep.brain.nii_x005_y004_z003.pgm'));
    run(options.kelvora, ['sub02/brain.nii', '5', '4', '3', '1', 'alone'], 0, work);
    assert.deepEqual(sub02.pixels, readPgm(path.join(work, 'alone.brain.nii_x005_y004_z003.pgm')).pixels,
      'the picture on disk is sub02\'s');
  });

  await check('a replaced entry takes no rating, is counted apart, and exports without one', async () => {
    await fresh();
    await page.keyboard.press('Home');
    await page.keyboard.press('k');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('k');
    assert.deepEqual(await shownRatings(page), ['', 'keep', '', '', '']);
    assert.match(await page.textContent('#counts'), /keep 1 . reject 0 . unsure 0 . unrated 2 . replaced 2 . showing 5 of 5/);
    const { text } = await exported(page, '#export-csv');
    await focusPage(page);
    assert.deepEqual(text.trim().split('\n').slice(1).map((row) => row.split(',')[6]), ['', 'keep', '', '', '']);
  });

  await check('the detail view of a replaced entry shows no picture and leads to the entry that replaced it', async () => {
    await fresh();
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    assert.equal(await page.isHidden('#stage'), true);
    assert.match(await page.textContent('#detail-missing'), /replaced by entry 2/);
    await page.click('#detail-goto');
    assert.equal(await page.isVisible('#stage'), true);
    assert.equal(await page.getAttribute('#detail-img', 'src'), 'rep.phantom.nii_x014_y018_z016.png');
    assert.match(await page.textContent('#detail-title'), /^entry 2 of 5/);
  });
}

export async function orderChecks(t) {
  const { page, work, options } = t;
  // Two images, scales out of order, one position repeated at another z.
  const lines = [['phantom.nii', 20, 10, 5, 3], ['oblique.nii', 5, 5, 5, 1], ['phantom.nii', 2, 30, 9, 0.5],
    ['oblique.nii', 20, 2, 1, 2.5], ['phantom.nii', 20, 10, 2, 4], ['phantom.nii', 7, 7, 7, 1.25]];
  fs.writeFileSync(path.join(work, 'mixed.txt'), lines.map((l) => [...l, 'mix'].join('\t')).join('\n') + '\n');
  run(options.kelvora, ['mixed.txt'], 0, work);
  run(options.gallery, ['mixed.txt'], 0, work);
  const fresh = () => t.fresh('mixed.gallery.html');
  const byOrder = (compare) => lines.map((l, i) => i).sort((a, b) => compare(lines[a], lines[b]) || a - b);

  await check('sorting by image, position or scale orders the grid and the keys', async () => {
    await fresh();
    const sorts = {
      image: byOrder((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0)),
      position: byOrder((a, b) => a[1] - b[1] || a[2] - b[2] || a[3] - b[3]),
      scale: byOrder((a, b) => a[4] - b[4]),
      entry: lines.map((l, i) => i),
    };
    for (const [sort, want] of Object.entries(sorts)) {
      await page.selectOption('#sort', sort);
      assert.deepEqual(await gridOrder(page), want, `sort by ${sort}`);
      await focusPage(page);
      await page.keyboard.press('Home');
      const walked = [await currentEntry(page)];
      for (let k = 1; k < lines.length; ++k) {
        await page.keyboard.press('ArrowRight');
        walked.push(await currentEntry(page));
      }
      assert.deepEqual(walked, want, `keys in the order of ${sort}`);
    }
  });

  await check('the image filter shows one image\'s entries and the counts stay exact', async () => {
    await fresh();
    await page.selectOption('#image-filter', { label: 'oblique.nii' });
    assert.deepEqual(await gridOrder(page), [1, 3]);
    assert.match(await page.textContent('#counts'), /unrated 6 . showing 2 of 6/);
    await focusPage(page);
    await page.keyboard.press('Home');
    await page.keyboard.press('r');
    assert.match(await page.textContent('#counts'), /keep 0 . reject 1 . unsure 0 . unrated 5 . showing 2 of 6/);
    await page.selectOption('#image-filter', 'all');
    assert.equal((await gridOrder(page)).length, 6);
  });

  await check('"next unrated" jumps to the next unrated entry in view order, going round', async () => {
    await fresh();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('r');              // entry 1
    await page.selectOption('#sort', 'scale');  // 2, 1, 5, 3, 0, 4
    await focusPage(page);
    await page.keyboard.press('Home');
    await page.keyboard.press('u');              // entry 2
    const visits = [];
    for (let k = 0; k < 5; ++k) {
      await page.keyboard.press('.');
      visits.push(await currentEntry(page));
    }
    assert.deepEqual(visits, [5, 3, 0, 4, 5]);
    await page.click('#next-unrated');
    assert.equal(await currentEntry(page), 3);
  });
}

// On a 10,000-feature page: reject on the last feature, keep on the first and, by a click,
// unsure on one half way down the grid, which it returns (the page is then there).
async function rateFarApart(page) {
  await page.keyboard.press('End');
  await page.waitForSelector('#entry-9999.current');
  await page.keyboard.press('r');
  await page.keyboard.press('Home');
  await page.keyboard.press('k');
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight / 2));
  await page.waitForFunction(() => document.querySelector('#grid figure.entry[data-index="5000"]') !== null ||
    [...document.querySelectorAll('#grid figure.entry')].some((f) => Number(f.dataset.index) > 4000));
  const middle = await page.$$eval('#grid figure.entry', (list) => Math.max(...list.map((f) => Number(f.dataset.index))));
  await page.click(`#entry-${middle} .rate button[data-rate="unsure"]`);
  return middle;
}

export async function tenThousandChecks(t) {
  const { page, work, options } = t;
  const random = seeded(20240611);
  const used = new Set();
  const rows = [];
  while (rows.length < 10000) {
    const voxel = [Math.floor(random() * 48), Math.floor(random() * 56), Math.floor(random() * 40)];
    const key = voxel.join(' ');
    if (used.has(key)) continue;
    used.add(key);
    rows.push(`${voxel[0] + 0.25} ${voxel[1] + 0.5} ${voxel[2]} ${(0.5 + random() * 3.5).toFixed(3)}`);
  }
  fs.writeFileSync(path.join(work, 'f10k.txt'), rows.join('\n') + '\n');
  run(options.kelvora, ['phantom.nii', 'f10k.txt', 'big'], 0, work);
  run(options.gallery, ['phantom.nii', 'f10k.txt', 'big'], 0, work);
  const features = readFeatures(path.join(work, 'f10k.txt'));

  await check('a page of 10,000 features is ready for input, with only a screenful in the document', async () => {
    await t.forget('big.gallery.html');
    const start = Date.now();
    await t.open('big.gallery.html');
    const ready = Date.now() - start;
    await page.keyboard.press('End');
    await page.waitForSelector('#entry-9999.current');
    const answered = Date.now() - start;
    console.log(`# 10,000-entry page: ready for input after ${ready} ms, the End key answered after ${answered} ms`);
    const inDocument = await page.$$eval('#grid figure.entry', (list) => list.length);
    assert.ok(inDocument > 0 && inDocument < 200, `${inDocument} cards in the document`);
  });

  await check('ratings made far apart on a 10,000-feature page survive a reload, which resumes at the last feature', async () => {
    await t.fresh('big.gallery.html');
    const middle = await rateFarApart(page);
    await page.reload();
    await page.waitForSelector('html[data-ready="true"]');
    assert.match(await page.textContent('#counts'), /keep 1 . reject 1 . unsure 1 . unrated 9997 . showing 10000 of 10000/);
    assert.equal(await currentEntry(page), middle, 'the page resumes at the feature rated last');
    assert.match(await page.getAttribute(`#entry-${middle}`, 'class'), /rated-unsure/);
    await page.keyboard.press('Home');
    assert.match(await page.getAttribute('#entry-0', 'class'), /rated-keep/);
    await page.keyboard.press('End');
    assert.match(await page.getAttribute('#entry-9999', 'class'), /rated-reject/);
    await page.selectOption('#filter', 'unsure');
    assert.deepEqual(await gridOrder(page), [middle]);
    assert.match(await page.textContent('#counts'), /showing 1 of 10000/);
  });

  await check('both exports of the 10,000-feature page hold every entry and every rating', async () => {
    await t.fresh('big.gallery.html');
    const middle = await rateFarApart(page);
    const want = new Map([[0, 'keep'], [middle, 'unsure'], [9999, 'reject']]);
    const csv = (await exported(page, '#export-csv')).text.trim().split('\n').slice(1);
    assert.equal(csv.length, 10000);
    csv.forEach((row, i) => {
      const fields = row.split(',');
      assert.equal(fields[6], want.get(i) || '', `CSV row ${i + 1}`);
      if (i % 997 === 0) assert.deepEqual(fields.slice(1, 5).map((s) => Math.fround(Number(s))), features[i]);
    });
    const tsv = (await exported(page, '#export-commands')).text.trim().split('\n').filter((l) => !l.startsWith('#'));
    assert.equal(tsv.length, 10000);
    tsv.forEach((line, i) => assert.equal(line.split('\t')[6], want.get(i) || '', `command line ${i + 1}`));
  });
  fs.readdirSync(work).filter((name) => name.startsWith('big.')).forEach((name) => fs.rmSync(path.join(work, name)));
}

// The README's picture: the real ch2better gallery in crop mode, three features rated, one
// with a reason.
export async function screenshot(t, ch2better, file) {
  const { page, work, options } = t;
  fs.copyFileSync(path.join(t.here, 'ch2better_features.txt'), path.join(work, 'ch2better_features.txt'));
  run(options.kelvora, [ch2better, 'ch2better_features.txt', 'ch2'], 0, work);
  run(options.gallery, [ch2better, 'ch2better_features.txt', 'ch2'], 0, work);
  await t.fresh('ch2.gallery.html');
  await page.keyboard.press('c');
  for (const key of ['k', 'ArrowRight', 'r', 'Shift+Digit2', 'ArrowRight', 'u', 'Home']) await page.keyboard.press(key);
  await page.evaluate(() => Promise.all([...document.images].map((img) => img.decode().catch(() => null))));
  await page.screenshot({ path: file });
  console.log(`screenshot: ${file}`);
}
