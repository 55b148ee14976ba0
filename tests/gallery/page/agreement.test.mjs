// The agreement figures of gallery_agreement.js against values worked out by hand:
// percent agreement and Cohen's kappa of two lists of ratings, Fleiss' kappa of a table of
// ratings, and, over a page's raters, the overall figures, each pair's, each rater's
// consistency with themselves, which features they disagree on and the consensus.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { loadScript, ratingsStandIn } from './page_scripts.mjs';

const K = 1; // keep, reject and unsure as the script codes them
const R = 2;
const U = 3;

function close(actual, expected, what) {
  if (Number.isNaN(expected)) assert.ok(Number.isNaN(actual), `${what}: ${actual} is not NaN`);
  else assert.ok(Math.abs(actual - expected) < 1e-12, `${what}: ${actual}, by hand ${expected}`);
}
function sameFigures(actual, expected, what) {
  for (const key of Object.keys(expected)) close(actual[key], expected[key], `${what} ${key}`);
}

const bare = () => loadScript('gallery_agreement.js', ratingsStandIn({ count: 0, books: {}, hashes: [] }));

describe("Cohen's kappa of two raters", () => {
  // po: the share of agreements; pe: the sum over categories of the product of the two
  // raters' shares of it; kappa = (po - pe) / (1 - pe).
  const cases = [
    {
      what: 'some agreement beyond chance',
      // agree on 4 of 6; shares keep 3/6 and 1/6, reject 2/6 and 3/6, unsure 1/6 and 2/6:
      // pe = (3 + 6 + 2) / 36 = 11/36, kappa = (24/36 - 11/36) / (25/36) = 13/25
      a: [K, K, R, R, U, K], b: [K, R, R, R, U, U],
      want: { n: 6, agree: 4, percent: 200 / 3, kappa: 13 / 25 },
    },
    {
      what: 'no better than chance',
      // po = 1/2, pe = (2 * 2 + 2 * 2) / 16 = 1/2
      a: [K, K, R, R], b: [K, R, K, R], want: { n: 4, agree: 2, percent: 50, kappa: 0 },
    },
    {
      what: 'always the other rating',
      // po = 0, pe = 1/4 + 1/4
      a: [K, R], b: [R, K], want: { n: 2, agree: 0, percent: 0, kappa: -1 },
    },
    { what: 'perfect, over every category', a: [K, R, U], b: [K, R, U], want: { n: 3, agree: 3, percent: 100, kappa: 1 } },
    {
      what: 'one category only: chance explains everything, kappa undefined',
      a: [K, K, K], b: [K, K, K], want: { n: 3, agree: 3, percent: 100, kappa: NaN },
    },
    { what: 'nothing rated by both', a: [], b: [], want: { n: 0, agree: 0, percent: NaN, kappa: NaN } },
  ];
  for (const c of cases) test(c.what, () => sameFigures(bare().cohenKappa(c.a, c.b), c.want, c.what));
});

describe("Fleiss' kappa of three raters or more", () => {
  test('a small table worked out by hand', () => {
    // Rows: one feature each, every rater's rating. Agreement within a row, P = (sum of
    // n_c^2 - m) / (m (m - 1)) with m = 3: 1, (4 + 1 - 3) / 6 = 1/3, 1, 0; mean 7/12.
    // Shares of all 12 ratings: keep 6/12, reject 5/12, unsure 1/12; pe = 62/144 = 31/72.
    // kappa = (7/12 - 31/72) / (1 - 31/72) = (11/72) / (41/72) = 11/41.
    const figures = bare().fleissKappa([[K, K, K], [K, K, R], [R, R, R], [K, R, U]]);
    sameFigures(figures, { n: 4, agree: 2, percent: 50, pairwise: 700 / 12, kappa: 11 / 41 }, 'Fleiss');
  });
  test('perfect agreement over every category gives 1, over one category no kappa', () => {
    sameFigures(bare().fleissKappa([[K, K, K, K], [R, R, R, R], [U, U, U, U]]), { percent: 100, pairwise: 100, kappa: 1 },
      'perfect');
    sameFigures(bare().fleissKappa([[U, U, U], [U, U, U]]), { percent: 100, kappa: NaN }, 'one category');
    sameFigures(bare().fleissKappa([]), { n: 0, percent: NaN, kappa: NaN }, 'no rows');
  });
});

// A page of ten entries rated by Anna and Ben (and in blind review, Ben twice). Entries 0
// to 5 are the Cohen case above; 6 only Anna rated; 7 is replaced; 8 Ben rated on a
// picture since rendered again, so only Anna's rating counts; 9 nobody rated. Entry 1 (a
// disagreement) is settled keep.
const given = (r, h = 'now') => ({ r, h });
function twoRaters() {
  const anna = {};
  const ben = {};
  ['k', 'k', 'r', 'r', 'u', 'k', 'k'].forEach((r, i) => { anna[i] = { m: given(r) }; });
  ['k', 'r', 'r', 'r', 'u', 'u'].forEach((r, i) => { ben[i] = { m: given(r) }; });
  anna[8] = { m: given('k') };
  ben[8] = { m: given('r', 'before') };
  // Second showings: the same on 0, another rating on 2, and one given on an old picture.
  ben[0].x = given('k');
  ben[2].x = given('u');
  ben[4].x = given('u', 'before');
  const books = { Anna: anna, Ben: ben };
  const kg = ratingsStandIn({ count: 10, books, settled: { 1: 'keep' }, hashes: Array(10).fill('now'), replaced: [7] });
  return { kg: loadScript('gallery_agreement.js', kg), books };
}

describe("a page's raters", () => {
  test('the overall figures count only the features both rated as they are now', () => {
    const a = twoRaters().kg.agreement();
    assert.deepEqual(a.raters, ['Anna', 'Ben']);
    assert.deepEqual(a.rated, [8, 6]);
    assert.equal(a.overall.method, 'Cohen');
    sameFigures(a.overall, { n: 6, agree: 4, percent: 200 / 3, kappa: 13 / 25 }, 'overall');
    assert.equal(a.pairs, undefined, 'two raters make one pair, the overall one');
    assert.equal(a.disagreements, 2);
    assert.equal(a.settled, 1);
  });

  test("a rater's consistency compares their two showings of the same picture", () => {
    // Ben: keep then keep, reject then unsure (the third second showing was of an older
    // picture). po = 1/2; shares keep 1/2 and 1/2, reject 1/2 and 0, unsure 0 and 1/2:
    // pe = 1/4, kappa = (1/2 - 1/4) / (3/4) = 1/3.
    const self = twoRaters().kg.agreement().self;
    assert.deepEqual(self.map((s) => s.rater), ['Ben'], 'Anna rated nothing twice');
    sameFigures(self[0], { n: 2, agree: 1, percent: 50, kappa: 1 / 3 }, 'Ben with himself');
  });

  test('each feature: disagreement, consensus and what each rater said', () => {
    const { kg } = twoRaters();
    kg.refreshAgreement();
    const cases = [
      // entry, disagreement (0 none, 1 to settle, 2 settled), consensus
      [0, 0, { rating: 'keep', basis: 'agreed' }],
      [1, 2, { rating: 'keep', basis: 'settled' }],
      [4, 0, { rating: 'unsure', basis: 'agreed' }],
      [5, 1, { rating: '', basis: 'disagree' }],
      [6, 0, { rating: '', basis: 'partial' }],
      [7, 0, { rating: '', basis: 'replaced' }],
      [8, 0, { rating: '', basis: 'partial' }],
      [9, 0, { rating: '', basis: 'unrated' }],
    ];
    for (const [i, disagreement, consensus] of cases) {
      assert.equal(kg.disagreement(i), disagreement, `disagreement of ${i}`);
      assert.deepEqual(kg.consensusOf(i), consensus, `consensus of ${i}`);
    }
    assert.deepEqual(kg.featureRatings(8), [
      { rater: 'Anna', rating: 'keep', changed: false, was: 'keep' },
      { rater: 'Ben', rating: '', changed: true, was: 'reject' },
    ]);
    assert.deepEqual(kg.featureRatings(9), []);
  });

  test('after a change, refreshing one entry updates its disagreement, and a new rater refreshes all', () => {
    const { kg, books } = twoRaters();
    kg.refreshAgreement();
    books.Ben[5].m = given('k');
    assert.equal(kg.disagreement(5), 1, 'held until refreshed');
    kg.refreshAgreementOf(5);
    assert.equal(kg.disagreement(5), 0);
    assert.deepEqual(kg.consensusOf(5), { rating: 'keep', basis: 'agreed' });
    books.Cai = { 0: { m: given('r') } };
    kg.refreshAgreementOf(9);
    assert.deepEqual(kg.panelRaters(), ['Anna', 'Ben', 'Cai']);
    assert.equal(kg.disagreement(0), 1, "Cai's rating of entry 0 counts although entry 9 changed");
  });

  test("three raters: Fleiss' kappa over the features all rated, Cohen's for each pair over what both rated", () => {
    // The Fleiss table above (entries 0 to 3), and entry 4 rated keep by Anna and Ben only.
    const rows = [['k', 'k', 'k'], ['k', 'k', 'r'], ['r', 'r', 'r'], ['k', 'r', 'u'], ['k', 'k', null]];
    const books = { Anna: {}, Ben: {}, Cai: {} };
    rows.forEach((row, i) => Object.values(books).forEach((book, r) => { if (row[r]) book[i] = { m: given(row[r]) }; }));
    const kg = loadScript('gallery_agreement.js', ratingsStandIn({ count: 5, books, hashes: Array(5).fill('now') }));
    const a = kg.agreement();
    assert.equal(a.overall.method, 'Fleiss');
    sameFigures(a.overall, { n: 4, agree: 2, percent: 50, kappa: 11 / 41 }, 'overall');
    // Anna & Ben over 5: agree on 4; shares keep 4/5 and 3/5, reject 1/5 and 2/5;
    //   pe = 14/25, kappa = (20/25 - 14/25) / (11/25) = 6/11.
    // Anna & Cai over 4: agree on 2; keep 3/4 and 1/4, reject 1/4 and 2/4: pe = 5/16, kappa = 3/11.
    // Ben & Cai over 4: agree on 2; keep 2/4 and 1/4, reject 2/4 and 2/4: pe = 6/16, kappa = 1/5.
    const want = [['Anna', 'Ben', 5, 6 / 11], ['Anna', 'Cai', 4, 3 / 11], ['Ben', 'Cai', 4, 1 / 5]];
    assert.deepEqual(a.pairs.map((p) => [p.a, p.b, p.n]), want.map((w) => w.slice(0, 3)));
    a.pairs.forEach((p, k) => close(p.kappa, want[k][3], `${p.a} & ${p.b}`));
  });
});
