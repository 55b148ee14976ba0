// A panel of raters on one page, in a third browser: Anna's JSON restores every field of
// her ratings there (she moved to another machine); Ben's joins them; the page's percent
// agreement, Cohen's kappa and Ben's consistency with himself equal the test's own
// reckoning from the two exported files; the disagreements form a queue that is settled
// by key (and undone); the consensus export is checked field by field; a third rater
// brings Fleiss' kappa; rows that name another feature than the page's are refused.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import { check } from './browser_support.mjs';
import { cohen, fleiss, jsonRows, same, shownFigures, tsvRows } from './independent.mjs';
import { currentCard, exportedByKeys } from './checks_team.mjs';

// A rater's rating of each entry as it is now: '' when none or given on another picture.
const current = (row) => (row.rating && row.rated_picture_hash === row.picture_hash ? row.rating : '');
const CAI = [null, 'keep', 'reject', 'unsure', 'unsure', 'keep', 'reject', 'reject', 'keep', 'keep', 'reject',
  'unsure', 'reject', 'keep', 'keep', 'reject', 'reject', null];

// The file chooser the key i opens, answered with `files`. The page's chooser events are
// taken from its start (see panelChecks): a chooser that opened before the test listened
// would be a real one, left open, and no later one would open.
async function importByKey(page, files) {
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  const chosen = new Promise((resolve) => page.choosers.push(resolve));
  await page.keyboard.press('i');
  await (await chosen).setFiles(files);
  await page.waitForFunction(() => /imported|nothing imported/.test(document.getElementById('status').textContent));
  const text = await page.textContent('#status');
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  return text;
}

async function figures(page) {
  await page.keyboard.press('g');
  await page.waitForSelector('#agreement-dialog[open]');
  const shown = await shownFigures(page, '#agreement-report');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#agreement-dialog:not([open])', { state: 'attached' });
  const byName = {};
  for (const f of shown) byName[f.row ? `${f.name} ${f.row}` : f.name] = f.value;
  return byName;
}

// The features both Anna and Ben rated as they are now, as [Anna's, Ben's] pairs, and the
// entries on which they differ.
function pairsOf(anna, ben) {
  const both = [];
  anna.entries.forEach((row, i) => {
    if (current(row) && current(ben.entries[i])) both.push([current(row), current(ben.entries[i])]);
  });
  const disagreements = anna.entries.map((row, i) => i).filter((i) => {
    const a = current(anna.entries[i]);
    const b = current(ben.entries[i]);
    return a && b && a !== b;
  });
  return { both, disagreements };
}

// Settles every feature of the queue on screen by key, the first unsure and the others
// keep, each leaving the queue as it is settled. Returns the settled rating by entry.
async function settleAll(page) {
  await page.keyboard.press('Home');
  const settledWith = {};
  for (let k = 0; await page.$('#grid figure.entry'); ++k) {
    const card = await currentCard(page);
    const rating = k === 0 ? 'unsure' : 'keep';
    settledWith[card.index] = rating;
    await page.keyboard.press(rating[0]);
    assert.equal(await page.$(`#entry-${card.index}`), null, `entry ${card.index} left the queue`);
  }
  return settledWith;
}

export async function panelChecks(t, team) {
  const { work } = t;
  const c = await t.launch('panel');
  const page = c.page;
  page.choosers = [];
  page.on('filechooser', (chooser) => page.choosers.shift()(chooser));
  // The panel's page opened afresh as Anna's, with the exports of `raters` imported.
  async function panelWith(...raters) {
    const files = [];
    for (const rater of raters) files.push((await team[rater]()).file);
    await t.fresh('team.gallery.html', page, 'Anna');
    for (const file of files) await importByKey(page, [file]);
  }

  await check('a JSON round trip through another browser restores every field of every entry', async () => {
    const anna = await team.anna();
    await panelWith();
    assert.match(await importByKey(page, [anna.file]), /imported 17 of Anna \(yours\)\./);
    const again = jsonRows((await exportedByKeys(page, 'j')).text);
    assert.deepEqual(again.entries, anna.doc.entries);
    assert.deepEqual(again.tags, anna.doc.tags);
    assert.equal(again.rater, 'Anna');
    assert.match(await importByKey(page, [anna.file]), /imported nothing new; 17 already here\./);
  });

  await check('with Ben\'s export, the page\'s percent agreement, Cohen\'s kappa and Ben\'s consistency are the test\'s', async () => {
    const anna = (await team.anna()).doc;
    const { doc: ben, file } = await team.ben();
    const { both, disagreements } = pairsOf(anna, ben);
    await panelWith('anna');
    assert.match(await importByKey(page, [file]), /imported 16 of Ben\./);
    const want = cohen(both);
    const shown = await figures(page);
    same(shown.rated, want.n, 'features both rated');
    same(shown.agree, want.agree, 'features they agree on');
    same(shown.percent, want.percent, 'percent agreement');
    same(shown.kappa, want.kappa, 'Cohen\'s kappa');
    same(shown.disagreements, disagreements.length, 'disagreements');
    const twice = ben.entries.filter((r) => current(r) && r.repeat_rating && r.repeat_picture_hash === r.picture_hash);
    const self = cohen(twice.map((r) => [r.rating, r.repeat_rating]));
    assert.equal(self.n, 3);
    same(shown['self-percent Ben'], self.percent, 'Ben\'s consistency with himself');
    assert.ok(Number.isNaN(shown['self-kappa Ben']) || Math.abs(shown['self-kappa Ben'] - self.kappa) < 1e-9,
      `Ben's kappa with himself: ${shown['self-kappa Ben']} against ${self.kappa}`);
    assert.equal(shown['self-percent Anna'], undefined, 'Anna rated nothing twice');
    assert.match(await page.textContent('#agreement-line'),
      new RegExp(`^2 raters: agree on ${want.agree} of ${want.n} \\(${want.percent.toFixed(1)}%\\), Cohen's κ ${want.kappa.toFixed(3)}`));
  });

  await check('each card shows what each rater said; the disagreements make a queue settled by key, with undo', async () => {
    const anna = (await team.anna()).doc;
    const ben = (await team.ben()).doc;
    const { disagreements } = pairsOf(anna, ben);
    await panelWith('anna', 'ben');
    await page.keyboard.press('Home');
    for (let i = 0; i < 3; ++i) {
      const text = (await currentCard(page)).text;
      for (const [name, doc] of [['Anna', anna], ['Ben', ben]]) {
        const r = current(doc.entries[i]);
        if (r) assert.match(text, new RegExp(`${name} ${r}`), `entry ${i}`);
        else assert.doesNotMatch(text, new RegExp(`${name} `), `entry ${i}`);
      }
      await page.keyboard.press('ArrowRight');
    }
    await page.keyboard.press('f');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'filter');
    await page.selectOption('#filter', 'settle');
    await page.keyboard.press('Escape');
    assert.equal(await page.getAttribute('#settle-mode', 'aria-pressed'), 'true');
    assert.equal(await page.isVisible('#settle-banner'), true);
    const queue = await page.$$eval('#grid figure.entry', (l) => l.map((f) => Number(f.dataset.index)).sort((a, b) => a - b));
    assert.deepEqual(queue, disagreements);
    const settledWith = await settleAll(page);
    assert.deepEqual(Object.keys(settledWith).map(Number).sort((a, b) => a - b), disagreements);
    assert.match(await page.textContent('#counts'), /showing 0 of 18$/);
    await page.keyboard.press('z');
    const back = await currentCard(page);
    assert.equal(await page.$$eval('#grid figure.entry', (l) => l.length), 1, 'undo brings the last one back');
    await page.keyboard.press('r');
    settledWith[back.index] = 'reject';
    await page.selectOption('#filter', 'disagree');
    const settledShown = await page.$$eval('#grid figure.entry', (l) => l.map((f) => [Number(f.dataset.index),
      (/settled (\w+)/.exec(f.querySelector('.raters').textContent) || [])[1]]));
    assert.deepEqual(Object.fromEntries(settledShown), settledWith);
  });

  await check('the consensus export holds every entry with each rater\'s rating and the agreed or settled one', async () => {
    const anna = (await team.anna()).doc;
    const ben = (await team.ben()).doc;
    await panelWith('anna', 'ben');
    await page.selectOption('#filter', 'settle');
    await page.keyboard.press('Escape');
    const settledWith = await settleAll(page);
    const { name, text } = await exportedByKeys(page, 'o');
    assert.equal(name, 'team.gallery.consensus.tsv');
    const rows = tsvRows(text);
    assert.deepEqual(Object.keys(rows[0]), ['id', 'image', 'x', 'y', 'z', 'scale', 'output_code', 'picture_hash',
      'consensus', 'basis', 'rating:Anna', 'rating:Ben', 'settled_by', 'settled_time', 'tool_version']);
    assert.equal(rows.length, anna.entries.length);
    rows.forEach((row, i) => {
      const a = current(anna.entries[i]);
      const b = current(ben.entries[i]);
      const settled = settledWith[i];
      const basis = i === 0 ? 'replaced' : settled ? 'settled' : a && b ? 'agreed' : a || b ? 'partial' : 'unrated';
      assert.deepEqual(row, {
        id: anna.entries[i].id, image: 'phantom.nii', x: String(anna.entries[i].x), y: String(anna.entries[i].y),
        z: String(anna.entries[i].z), scale: String(anna.entries[i].scale), output_code: 'team',
        picture_hash: anna.entries[i].picture_hash, consensus: settled || (basis === 'agreed' ? a : ''), basis,
        'rating:Anna': a, 'rating:Ben': b, settled_by: settled ? 'Anna' : '', settled_time: row.settled_time,
        tool_version: anna.tool_version,
      }, `consensus row ${i}`);
      assert.equal(Number.isNaN(Date.parse(row.settled_time)), !settled);
    });
    await page.selectOption('#filter', 'all');
    assert.equal(await page.getAttribute('#settle-mode', 'aria-pressed'), 'false');
  });

  await check('a third rater brings Fleiss\' kappa and the pairs\' figures, equal to the test\'s', async () => {
    const anna = (await team.anna()).doc;
    const ben = (await team.ben()).doc;
    await panelWith('anna', 'ben');
    const cai = JSON.parse(JSON.stringify(ben));
    cai.rater = 'Cai';
    cai.entries.forEach((row, i) => {
      Object.assign(row, { rating: CAI[i] || '', rater: CAI[i] ? 'Cai' : '', blind: false, repeat_rating: '',
        repeat_time: '', repeat_seconds: null, repeat_blind: false, repeat_picture_hash: '',
        rated_picture_hash: CAI[i] ? row.picture_hash : '', time: CAI[i] ? '2026-01-02T03:04:05.000Z' : '' });
    });
    fs.writeFileSync(path.join(work, 'cai.json'), JSON.stringify(cai));
    await page.setInputFiles('#import-file', path.join(work, 'cai.json'));
    await page.waitForFunction(() => /imported/.test(document.getElementById('status').textContent));
    const all = [];
    anna.entries.forEach((row, i) => {
      const r = [current(row), current(ben.entries[i]), CAI[i] || ''];
      if (r.every(Boolean)) all.push(r);
    });
    const want = fleiss(all);
    const shown = await figures(page);
    same(shown.rated, want.n, 'features all three rated');
    same(shown.agree, want.agree, 'features all agree on');
    same(shown.percent, want.percent, 'percent agreement');
    same(shown.pairwise, want.pairwise, 'mean agreement of pairs');
    same(shown.kappa, want.kappa, 'Fleiss\' kappa');
    same(shown['pair-kappa Anna\nBen'], cohen(pairsOf(anna, ben).both).kappa, 'Cohen\'s kappa of Anna and Ben');
    assert.match(await page.textContent('#agreement-line'), /^3 raters: .* Fleiss's κ/);
  });

  await check('an imported row whose feature is not the page\'s is refused, never put on another entry', async () => {
    const bad = JSON.parse(JSON.stringify((await team.ben()).doc));
    await panelWith();
    bad.rater = 'Dan';
    bad.entries = [{ ...bad.entries[1], rater: 'Dan', x: 21 }, { ...bad.entries[2], rater: 'Dan', id: '0123456789abcdef' },
      { ...bad.entries[3], rater: 'Dan', image: 'other.nii' }];
    fs.writeFileSync(path.join(work, 'bad.json'), JSON.stringify(bad));
    fs.writeFileSync(path.join(work, 'not-ratings.json'), '{"entries": []}');
    const status = await importByKey(page, [path.join(work, 'bad.json'), path.join(work, 'not-ratings.json')]);
    assert.match(status, /bad\.json: imported nothing new; 1 not on this page; 2 whose feature differs from this page's \(not taken\)\./);
    assert.match(status, /not-ratings\.json: not a kelvora-gallery ratings file \(JSON export\); nothing imported\./);
    assert.doesNotMatch(await page.innerText('#grid'), /Dan/);
  });
}
