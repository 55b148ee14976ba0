// Blind review: the features with a picture, in an order shuffled by a seed (the same seed
// gives the same order on any machine, since it depends only on the seed and the entries'
// ids), with a share of them shown a second time later on, at least a few features after
// the first showing, so that a rater's consistency with themselves can be measured. The
// page hides image names and positions while it is on (gallery_grid.js, gallery_detail.js).
(function (kg) {
  'use strict';
  var count = kg.count;
  kg.blind = { seed: '', share: 0.1 };
  var placeOf = new Map();  // slot -> its place in the last blind order

  // 32-bit FNV-1a of a string's UTF-16 code units, as a number in [0, 2^32).
  function hash32(text) {
    var h = 0x811c9dc5;
    for (var k = 0; k < text.length; ++k) {
      h ^= text.charCodeAt(k);
      h = Math.imul(h, 0x01000193);
    }
    return h >>> 0;
  }
  // A well-mixed number in [0, 1) for `text` under the seed.
  function draw(seed, what, id) {
    var h = hash32(seed + '\u0000' + what + '\u0000' + id);
    h = Math.imul(h ^ (h >>> 16), 0x85ebca6b);
    h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
    return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
  }

  // How many of n features blind review shows twice at a share: the share rounded, at
  // least one when the share is above zero and there are two features or more.
  kg.repeatCount = function (n, share) {
    if (!(share > 0) || n < 2) return 0;
    return Math.min(n, Math.max(1, Math.round(share * n)));
  };

  // The slots of blind review: every entry with a picture once, shuffled by the seed, and
  // kg.repeatCount of them again (slot entry + count).
  kg.blindSlots = function () {
    var seed = kg.blind.seed;
    var shown = [];
    for (var i = 0; i < count; ++i) if (kg.entry(i).state === 'shown') shown.push(i);
    var place = new Map();
    shown.forEach(function (i) { place.set(i, draw(seed, 'order', kg.idOf(i))); });
    shown.sort(function (a, b) { return place.get(a) - place.get(b) || (kg.idOf(a) < kg.idOf(b) ? -1 : 1); });
    var n = shown.length;
    var repeatDraw = new Map();
    shown.forEach(function (i) { repeatDraw.set(i, draw(seed, 'repeat', kg.idOf(i))); });
    var byRepeatDraw = shown.slice().sort(function (a, b) { return repeatDraw.get(a) - repeatDraw.get(b) || a - b; });
    var repeated = byRepeatDraw.slice(0, kg.repeatCount(n, kg.blind.share));
    // Each slot's key: a first showing at its place p, its second showing somewhere between
    // p + gap and the end, so that the two are never side by side.
    var gap = Math.max(1.5, Math.min(20, Math.floor(n / 4)));
    var keys = new Map();
    shown.forEach(function (i, p) { keys.set(i, p); });
    repeated.forEach(function (i) {
      var p = keys.get(i);
      keys.set(i + count, p + gap + draw(seed, 'gap', kg.idOf(i)) * Math.max(0, n - p - gap));
    });
    var slots = shown.concat(repeated.map(function (i) { return i + count; }));
    slots.sort(function (a, b) { return keys.get(a) - keys.get(b) || a - b; });
    placeOf = new Map();
    slots.forEach(function (slot, k) { placeOf.set(slot, k); });
    return slots;
  };

  // A seed to offer: different every time, short enough to write down.
  kg.freshSeed = function () {
    var text = '';
    var letters = 'abcdefghjkmnpqrstuvwxyz23456789';
    for (var k = 0; k < 8; ++k) text += letters.charAt(Math.floor(Math.random() * letters.length));
    return text;
  };

  // Turns blind review on (with a seed and a share of features shown twice) or off.
  kg.setBlind = function (on, seed, share) {
    kg.view.blind = !!on;
    if (on) {
      kg.blind.seed = String(seed);
      kg.blind.share = share;
    }
    kg.saveHead({ blind: { on: !!on, seed: kg.blind.seed, share: kg.blind.share } });
  };
  // Blind review as the page was left (once the kept values are read).
  kg.restoreBlind = function () {
    var saved = kg.head.blind;
    if (!saved || typeof saved !== 'object') return;
    kg.blind.seed = String(saved.seed || '');
    kg.blind.share = typeof saved.share === 'number' ? saved.share : 0.1;
    kg.view.blind = !!saved.on;
  };

  // The words a slot is shown with in blind review: its place in the whole blind order,
  // never its name or position.
  kg.blindLabel = function (s) {
    return 'feature ' + (placeOf.get(s) + 1) + ' of ' + placeOf.size;
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
