// Runs one of the page's scripts in Node against a stand-in for the rest of the page: `kg`
// holds what the script takes from the other scripts (manifest.txt lists it), `globals`
// what it takes from the browser (document, location, ...), and the script adds its own
// names to `kg` as it does on the page. The script is compiled in this realm, so what it
// returns compares with assert's deep equality like any value of the test.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const pageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src/gallery/page');

export function loadScript(file, kg = {}, globals = {}) {
  const names = Object.keys(globals);
  const script = vm.compileFunction(fs.readFileSync(path.join(pageDir, file), 'utf8'), ['window', ...names],
    { filename: path.join(pageDir, file) });
  script({ kelvoraGallery: kg }, ...names.map((name) => globals[name]));
  return kg;
}

export const NAME = { k: 'keep', r: 'reject', u: 'unsure' };
export const LETTER = { keep: 'k', reject: 'r', unsure: 'u' };

// The ratings part of a page's stand-in: `books` maps each rater to their records by
// entry index ({m, x} as gallery_ratings.js keeps them), `settled` entry indices to
// settled ratings, and `hashes` gives each entry's picture hash; a rating counts only
// while it was given on the picture as it is now, as on the page.
export function ratingsStandIn({ count, books, settled = {}, hashes, replaced = [] }) {
  const kg = { count, NAME, LETTER, RATINGS: ['keep', 'reject', 'unsure'] };
  kg.hashOf = (i) => hashes[i];
  kg.raters = () => Object.keys(books);
  kg.recordOf = (name, i) => (books[name] || {})[i];
  kg.givenOf = (name, s) => {
    const record = kg.recordOf(name, s < count ? s : s - count);
    return record && (s < count ? record.m : record.x);
  };
  kg.currentRating = (given, i) => (given && given.r && given.h === kg.hashOf(i) ? NAME[given.r] : '');
  kg.ratingBy = (name, i) => kg.currentRating(kg.givenOf(name, i), i);
  kg.settled = (i) => settled[i] || '';
  kg.ratable = (i) => !replaced.includes(i);
  return kg;
}
