// What the page's figures and exports are checked against, worked out here from their
// definitions and from the files on disk, never by calling the page's code: 64-bit FNV-1a
// (the entry ids and picture hashes the README defines), percent agreement, Cohen's kappa
// from a confusion matrix, Fleiss' kappa from a table of category counts, and the rows of
// the exports read back from the downloaded files.
import assert from 'node:assert/strict';

const MASK = (1n << 64n) - 1n;

// 64-bit FNV-1a of a byte sequence, as 16 hex digits.
export function fnv1a64(bytes) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of bytes) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & MASK;
  return hash.toString(16).padStart(16, '0');
}

// The id of an entry, from the image path, the feature numbers as the page prints them
// (the shortest text of the float) and the output code.
export function entryId(image, numbers, code) {
  return fnv1a64(Buffer.from([image, ...numbers, code].join('\t'), 'utf8'));
}

const CATEGORIES = ['keep', 'reject', 'unsure'];

// Cohen's kappa and percent agreement of two raters over the same features: `pairs` holds
// [rating of rater 1, rating of rater 2] per feature.
export function cohen(pairs) {
  const matrix = CATEGORIES.map(() => CATEGORIES.map(() => 0));
  for (const [a, b] of pairs) matrix[CATEGORIES.indexOf(a)][CATEGORIES.indexOf(b)] += 1;
  const n = pairs.length;
  const observed = CATEGORIES.reduce((sum, _, k) => sum + matrix[k][k], 0) / n;
  let expected = 0;
  for (let k = 0; k < CATEGORIES.length; ++k) {
    const row = matrix[k].reduce((s, v) => s + v, 0);
    const column = matrix.reduce((s, r) => s + r[k], 0);
    expected += (row * column) / (n * n);
  }
  return { n, agree: Math.round(observed * n), percent: 100 * observed, kappa: (observed - expected) / (1 - expected) };
}

// Fleiss' kappa of m raters over n features: `ratings` holds, per feature, every rater's
// rating. Also the share of features on which all raters agree, and the mean agreement of
// rater pairs (P-bar).
export function fleiss(ratings) {
  const n = ratings.length;
  const m = ratings[0].length;
  const table = ratings.map((row) => CATEGORIES.map((c) => row.filter((r) => r === c).length));
  const pj = CATEGORIES.map((_, j) => table.reduce((s, row) => s + row[j], 0) / (n * m));
  const Pi = table.map((row) => (row.reduce((s, v) => s + v * (v - 1), 0)) / (m * (m - 1)));
  const Pbar = Pi.reduce((s, v) => s + v, 0) / n;
  const Pe = pj.reduce((s, v) => s + v * v, 0);
  const allAgree = table.filter((row) => row.includes(m)).length;
  return { n, agree: allAgree, percent: (100 * allAgree) / n, pairwise: 100 * Pbar, kappa: (Pbar - Pe) / (1 - Pe) };
}

// The rows of the JSON export, by id, each checked to have exactly the export's columns.
export function jsonRows(text) {
  const doc = JSON.parse(text);
  assert.equal(doc.format, 'kelvora-gallery ratings');
  for (const row of doc.entries) assert.deepEqual(Object.keys(row), doc.columns, `columns of ${row.id}`);
  return doc;
}

// The rows of the complete TSV export: the header's names as keys, with the backslash
// escapes undone.
export function tsvRows(text) {
  assert.ok(text.endsWith('\n'));
  const [header, ...lines] = text.slice(0, -1).split('\n');
  const names = header.split('\t');
  const unescape = (s) => s.replace(/\\(.)/g, (_, c) => ({ t: '\t', n: '\n', r: '\r', '\\': '\\' })[c]);
  return lines.map((line) => {
    const fields = line.split('\t');
    assert.equal(fields.length, names.length, line);
    return Object.fromEntries(names.map((name, k) => [name, unescape(fields[k])]));
  });
}

// The figures the page gives, as data-figure elements with their exact values.
export async function shownFigures(page, scope) {
  return page.$$eval(`${scope} [data-figure]`, (list) => list.map((f) => ({
    name: f.dataset.figure, value: f.dataset.value === '' ? NaN : Number(f.dataset.value),
    row: f.closest('tr') ? f.closest('tr').dataset.pair || f.closest('tr').dataset.self : '',
  })));
}

export function same(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) < 1e-9, `${what}: the page says ${actual}, the test reckons ${expected}`);
}
