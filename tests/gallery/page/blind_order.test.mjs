// Blind review's order (gallery_review.js): a permutation of the entries with a picture,
// with a share of them shown a second time later on, the same for the same seed wherever
// and whenever it is made (it depends on the seed and the entries' ids only), and the
// labels and kept settings that go with it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { loadScript } from './page_scripts.mjs';

// A page whose entries have these ids and states ('shown' unless given), in blind review
// with `seed` and `share`. A fresh copy of the script each time, as on another machine.
function blindPage(ids, seed, share, states = {}) {
  const saved = [];
  const kg = {
    count: ids.length, head: {}, view: { blind: false },
    entry: (i) => ({ state: states[i] || 'shown' }), idOf: (i) => ids[i],
    saveHead: (changes) => saved.push(changes),
  };
  loadScript('gallery_review.js', kg);
  kg.setBlind(true, seed, share);
  return { kg, saved };
}
// The showings in order, each named by its entry's id, a second showing with a "+".
function showings(ids, seed, share, states) {
  const { kg } = blindPage(ids, seed, share, states);
  return kg.blindSlots().map((s) => (s < ids.length ? ids[s] : `${ids[s - ids.length]}+`));
}
const idsOf = (n) => Array.from({ length: n }, (_, i) => (0x3000 + i * 7919).toString(16).padStart(16, '0'));

describe('the blind order', () => {
  test('is a permutation of the shown entries, with repeatCount of them again and nothing else', () => {
    const ids = idsOf(20);
    const states = { 3: 'missing', 7: 'replaced', 11: 'broken' };
    const order = showings(ids, 'seed', 0.25, states);
    const firsts = order.filter((s) => !s.endsWith('+'));
    const seconds = order.filter((s) => s.endsWith('+')).map((s) => s.slice(0, -1));
    const shown = ids.filter((_, i) => !states[i]);
    assert.deepEqual([...firsts].sort(), [...shown].sort(), 'each entry with a picture once');
    assert.equal(seconds.length, 4, 'a quarter of 17, rounded');
    assert.equal(new Set(seconds).size, seconds.length);
    for (const id of seconds) assert.ok(shown.includes(id), `${id} shown twice has a picture`);
    assert.notDeepEqual(firsts, shown, 'shuffled');
  });

  test('is the same for the same seed, on a fresh page and with the entries listed in another order', () => {
    const ids = idsOf(30);
    const once = showings(ids, 'team-seed', 0.2);
    assert.deepEqual(showings(ids, 'team-seed', 0.2), once);
    // The same features in reverse entry order: the same showings, by id.
    assert.deepEqual(showings([...ids].reverse(), 'team-seed', 0.2), once);
    assert.notDeepEqual(showings(ids, 'team-seed2', 0.2), once, 'another seed, another order');
  });

  test('keeps the order a seed gave in earlier versions of the page', () => {
    // A seed written down in a study must give its order again in a later page: these are
    // the showings this seed gives. Any change to how the order is drawn shows here.
    const ids = ['a1', 'b2', 'c3', 'd4', 'e5', 'f6'];
    assert.deepEqual(showings(ids, 'pinned', 0.34), ['d4', 'a1', 'e5', 'f6', 'a1+', 'c3', 'f6+', 'b2']);
  });

  test('shows an entry the second time later, with another first showing in between where one is left', () => {
    const ids = idsOf(12);
    for (let k = 0; k < 60; ++k) {
      const order = showings(ids, `seed ${k}`, 0.5);
      const lastFirst = order.map((s) => !s.endsWith('+')).lastIndexOf(true);
      order.filter((s) => s.endsWith('+')).forEach((second) => {
        const at = order.indexOf(second);
        const first = order.indexOf(second.slice(0, -1));
        assert.ok(at > first, `seed ${k}: ${second} at ${at}, first showing at ${first}`);
        // Only the last first showing can have its second straight after it.
        if (first !== lastFirst) {
          assert.ok(order.slice(first + 1, at).some((s) => !s.endsWith('+')), `seed ${k}: ${second} right after ${first}`);
        }
      });
    }
  });

  test('labels each showing by its place only', () => {
    const { kg } = blindPage(idsOf(5), 's', 0.2);
    const slots = kg.blindSlots();
    assert.equal(slots.length, 6);
    slots.forEach((s, k) => assert.equal(kg.blindLabel(s), `feature ${k + 1} of 6`));
  });
});

test('repeatCount: the share of n rounded, at least one for any share above zero', () => {
  const cases = [
    // n, share, features shown twice
    [10, 0.1, 1], [16, 0.2, 3], [20, 0.5, 10], [3, 1, 3], [5, 0.1, 1], [4, 0.01, 1], [200, 0.004, 1],
    [10, 0, 0], [10, -0.2, 0], [10, NaN, 0], [1, 0.5, 0], [0, 0.5, 0],
  ];
  const { kg } = blindPage([], '', 0);
  for (const [n, share, want] of cases) assert.equal(kg.repeatCount(n, share), want, `${n} at ${share}`);
});

test('blind review is kept with its seed and share, and restored from what was kept', () => {
  const { kg, saved } = blindPage(idsOf(3), 'kept seed', 0.3);
  assert.deepEqual(saved.pop(), { blind: { on: true, seed: 'kept seed', share: 0.3 } });
  kg.setBlind(false);
  assert.deepEqual(saved.pop(), { blind: { on: false, seed: 'kept seed', share: 0.3 } }, 'the seed stays for next time');
  const later = blindPage(idsOf(3), '', 0.1).kg;
  later.view.blind = false;
  later.head.blind = { on: true, seed: 'kept seed', share: 0.3 };
  later.restoreBlind();
  assert.deepEqual([later.view.blind, later.blind.seed, later.blind.share], [true, 'kept seed', 0.3]);
  later.head.blind = { on: false, seed: 42 };
  later.restoreBlind();
  assert.deepEqual([later.view.blind, later.blind.seed, later.blind.share], [false, '42', 0.1]);
});

test('a fresh seed is eight characters that cannot be misread', () => {
  const { kg } = blindPage([], '', 0);
  const seeds = Array.from({ length: 50 }, () => kg.freshSeed());
  for (const seed of seeds) assert.match(seed, /^[a-hjkmnp-z2-9]{8}$/);
  assert.ok(new Set(seeds).size > 45, 'different every time');
});
