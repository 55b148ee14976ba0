// Nothing lost: a reload straight after any kind of change (a rating, a second rating in
// blind review, a reason, a note typed a key at a time, an undo, a clearing) keeps it, and
// the page resumes where it was, also with localStorage full; a picture that kelvora
// rendered again from another volume under the same name shows "changed since rated", its
// hash being the FNV-1a of the new file, while the other pictures keep their ratings; and
// the same page in two tabs never writes over the other tab's ratings.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { check, run, writeNifti } from './browser_support.mjs';
import { exported } from './checks_rating.mjs';
import { currentCard, exportedByKeys, startBlind } from './checks_team.mjs';
import { entryId, fnv1a64, jsonRows } from './independent.mjs';

// Everything the page keeps, as its own export gives it (the moment of export aside).
async function state(page) {
  const doc = jsonRows((await exportedByKeys(page, 'j')).text);
  delete doc.exported;
  return { doc, current: (await currentCard(page)).id, counts: await page.textContent('#counts') };
}

export async function persistenceChecks(t) {
  const { page, work, options } = t;
  const shape = [12, 10, 8];
  const flat = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0]];
  const lines = [['first.nii', 3, 4, 2], ['first.nii', 8, 2, 5], ['second.nii', 3, 4, 2], ['second.nii', 6, 6, 6]];
  fs.writeFileSync(path.join(work, 'render.txt'), lines.map((l) => [...l, 1, 'ren'].join('\t')).join('\n') + '\n');
  // The run of two images, first.nii holding `first` (x, y, z) => voxel value.
  const render = (first) => {
    writeNifti(path.join(work, 'first.nii'), shape, [1, 1, 1], flat, first);
    writeNifti(path.join(work, 'second.nii'), shape, [1, 1, 1], flat, (x, y, z) => 500 - x - y - z);
    run(options.kelvora, ['render.txt'], 0, work);
    run(options.gallery, ['render.txt'], 0, work);
  };
  const firstVoxels = (x, y, z) => 10 * x + y + z;
  render(firstVoxels);
  const pictures = lines.map(([image, x, y, z]) => path.join(work,
    `ren.${image}_x${String(x).padStart(3, '0')}_y${String(y).padStart(3, '0')}_z${String(z).padStart(3, '0')}.pgm`));
  const fresh = () => t.fresh('render.gallery.html');

  await check('a reload straight after any change keeps it, and resumes at the same feature', async () => {
    await fresh();
    const actions = [
      ['rate keep', ['Home', 'k'], (d) => d.entries[0].rating === 'keep'],
      ['rate reject by digit', ['ArrowRight', '2'], (d) => d.entries[1].rating === 'reject'],
      ['give a reason', ['Shift+Digit2'], (d) => d.entries[1].tags.join() === 'motion'],
      ['type a note', ['e', 'o', 'k', '!'], (d) => d.entries[1].note === 'ok!'],
      ['leave the note', ['Escape', 'ArrowRight', 'u'], (d) => d.entries[2].rating === 'unsure'],
      ['change a rating', ['k'], (d) => d.entries[2].rating === 'keep'],
      ['undo it', ['z'], (d) => d.entries[2].rating === 'unsure'],
      ['clear a rating', ['0'], (d) => d.entries[2].rating === ''],
      ['rate the last', ['End', '3'], (d) => d.entries[3].rating === 'unsure'],
    ];
    for (const [what, keys, holds] of actions) {
      for (const key of keys) await page.keyboard.press(key);
      const before = await state(page);
      assert.ok(holds(before.doc), `${what}: the change was made`);
      await page.reload();
      await page.waitForSelector('html[data-ready="true"]');
      assert.deepEqual(await state(page), before, `${what}: kept across the reload`);
    }
  });

  await check('with localStorage full (other pages\' data), a rating is still kept, in IndexedDB', async () => {
    await fresh();
    try {
      const filled = await page.evaluate(() => {
        const chunk = 'x'.repeat(50000);
        let n = 0;
        try { for (;; ++n) localStorage.setItem(`filler ${n}`, chunk); } catch (e) { /* full */ }
        return n;
      });
      assert.ok(filled > 10, `${filled} chunks filled localStorage`);
      await page.keyboard.press('Home');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('u');
      // A read of the page's database finishes after every write begun before it.
      await page.evaluate(() => new Promise((resolve, reject) => {
        const open = indexedDB.open('kelvora-gallery');
        open.onsuccess = () => {
          const tx = open.result.transaction(open.result.objectStoreNames[0], 'readonly');
          tx.objectStore(open.result.objectStoreNames[0]).count();
          tx.oncomplete = () => { open.result.close(); resolve(); };
        };
        open.onerror = () => reject(open.error);
      }));
      assert.equal(await page.isHidden('#storage-note'), true, 'IndexedDB took every change, so there is no warning');
      await page.reload();
      await page.waitForSelector('html[data-ready="true"]');
      assert.match(await page.getAttribute('#entry-1', 'class'), /rated-unsure/);
    } finally {
      // The filler would leave every later page without room.
      await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('filler '))
        .forEach((k) => localStorage.removeItem(k)));
    }
  });

  await check('a reload in blind review keeps the second ratings and the place in the shuffled order', async () => {
    await fresh();
    await startBlind(page, 'reload seed', 50);
    await page.keyboard.press('End');
    const last = await currentCard(page);
    assert.match(last.id, /^(entry|repeat)-\d$/);
    await page.keyboard.press('r');
    const before = await state(page);
    const row = before.doc.entries[last.index];
    assert.equal(last.id.startsWith('repeat-') ? row.repeat_rating : row.rating, 'reject');
    await page.reload();
    await page.waitForSelector('html[data-ready="true"]');
    assert.deepEqual(await state(page), before);
    assert.equal(await page.isVisible('#blind-banner'), true);
  });

  await check('a picture rendered again from another volume of the same name shows "changed since rated"', async () => {
    render(firstVoxels);
    await fresh();
    await page.keyboard.press('Home');
    for (const key of ['k', 'ArrowRight', 'k', 'ArrowRight', 'k', 'ArrowRight', 'k']) await page.keyboard.press(key);
    const before = jsonRows((await exportedByKeys(page, 'j')).text).entries;
    before.forEach((row, i) => assert.equal(row.picture_hash, fnv1a64(fs.readFileSync(pictures[i])), `hash of ${i}`));
    // first.nii is written again with other voxels; kelvora and kelvora-gallery run again.
    render((x, y, z) => 7 * ((x * y + z) % 13));
    await page.reload();
    await page.waitForSelector('html[data-ready="true"]');
    const after = jsonRows((await exportedByKeys(page, 'j')).text).entries;
    after.forEach((row, i) => {
      const hash = fnv1a64(fs.readFileSync(pictures[i]));
      assert.equal(row.picture_hash, hash, `hash of ${i} after`);
      const first = lines[i][0] === 'first.nii';
      assert.equal(row.changed, first, `entry ${i} changed`);
      assert.equal(row.rated_picture_hash, before[i].picture_hash, `entry ${i} keeps the hash it was rated on`);
      assert.notEqual(row.picture_hash === before[i].picture_hash, first);
      assert.equal(row.rating, 'keep');
    });
    for (const i of [0, 1]) {
      assert.match(await page.getAttribute(`#entry-${i}`, 'class'), /\bchanged\b/);
      assert.doesNotMatch(await page.getAttribute(`#entry-${i}`, 'class'), /rated-/);
      assert.match(await page.textContent(`#entry-${i} .notes-line`), /changed since rated \(was keep\)/);
    }
    assert.match(await page.getAttribute('#entry-2', 'class'), /rated-keep/);
    assert.match(await page.textContent('#counts'), /keep 2 . reject 0 . unsure 0 . unrated 2 . changed since rated 2/);
    const csv = (await exported(page, '#export-csv')).text.trim().split('\n').slice(1).map((l) => l.split(',')[6]);
    assert.deepEqual(csv, ['', '', 'keep', 'keep'], 'the CSV holds ratings of the pictures as they are');
    await page.selectOption('#filter', 'changed');
    assert.deepEqual(await page.$$eval('#grid figure.entry', (l) => l.map((f) => f.id)), ['entry-0', 'entry-1']);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Home');
    await page.keyboard.press('r');
    assert.deepEqual(await page.$$eval('#grid figure.entry', (l) => l.map((f) => f.id)), ['entry-1'],
      'rated again, entry 0 is no longer changed');
  });

  await check('the same page in two tabs: each keeps the other\'s ratings, also of entries stored together', async () => {
    const lines80 = [];
    for (let x = 1; x <= 40; ++x) for (const y of [10, 20]) lines80.push(['phantom.nii', x, y, 10, 1, 'tabs']);
    fs.writeFileSync(path.join(work, 'tabs.txt'), lines80.map((l) => l.join('\t')).join('\n') + '\n');
    run(options.kelvora, ['tabs.txt'], 0, work);
    run(options.gallery, ['tabs.txt'], 0, work);
    // Two entries whose ids begin alike, which the page keeps in one stored bucket.
    const ids = lines80.map(([image, x, y, z, scale, code]) => entryId(image, [x, y, z, scale], code));
    const second = ids.findIndex((id, k) => ids.slice(0, k).some((other) => other.slice(0, 2) === id.slice(0, 2)));
    const first = ids.findIndex((id) => id.slice(0, 2) === ids[second].slice(0, 2));
    assert.ok(first >= 0 && second > first, 'two ids of 80 share their first byte');
    const go = async (tab, i) => {
      await tab.keyboard.press('Home');
      for (let k = 0; k < i; ++k) await tab.keyboard.press('ArrowRight');
    };
    await t.fresh('tabs.gallery.html');
    const other = await page.context().newPage();
    await t.open('tabs.gallery.html', other);
    await go(page, first);
    await page.keyboard.press('k');
    await other.waitForFunction((i) => /keep 1 /.test(document.getElementById('counts').textContent) &&
      /rated-keep/.test((document.getElementById(`entry-${i}`) || { className: '' }).className), first);
    await go(other, second);
    await other.keyboard.press('r');
    for (const tab of [page, other]) {
      await tab.reload();
      await tab.waitForSelector('html[data-ready="true"]');
      assert.match(await tab.textContent('#counts'), /^keep 1 . reject 1 . unsure 0 . unrated 78/);
    }
    await other.close();
  });
}
