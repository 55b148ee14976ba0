// The page's model: the entries from the data element, their ratings (kept in
// localStorage), and the view (filter and sort) the grid and the keys walk through. Knows
// nothing of the document beyond the data element and the storage note.
(function (kg) {
  'use strict';
  var data = JSON.parse(document.getElementById('gallery-data').textContent);
  var E = data.entries;
  var count = E.count;
  var RATINGS = ['', 'keep', 'reject', 'unsure'];
  var LETTERS = ['', 'k', 'r', 'u'];

  kg.images = data.images;
  kg.count = count;
  kg.RATINGS = RATINGS.slice(1);

  // Numbers as numbers, once, for sorting and geometry; the exact text stays in E.
  var num = { x: new Float64Array(count), y: new Float64Array(count), z: new Float64Array(count),
    scale: new Float64Array(count) };
  ['x', 'y', 'z', 'scale'].forEach(function (f) {
    for (var i = 0; i < count; ++i) num[f][i] = Number(E[f][i]);
  });

  // One entry's fields, as text where the page shows or exports them.
  kg.entry = function (i) {
    var image = data.images[E.image[i]];
    return {
      index: i, image: image.path, imageName: image.name, imageIndex: E.image[i],
      x: E.x[i], y: E.y[i], z: E.z[i], scale: E.scale[i],
      nx: num.x[i], ny: num.y[i], nz: num.z[i], nscale: num.scale[i],
      code: E.code[i], picture: E.picture[i], state: E.state[i], problem: E.problem[i], png: E.png[i],
      w: E.w[i], h: E.h[i], tw: E.tw[i], th: E.th[i], replacedBy: E.replacedBy[i],
      geometry: E.fits[i] ? image.geometry : null,
    };
  };
  kg.ratable = function (i) { return E.state[i] !== 'replaced'; };

  // --- ratings --------------------------------------------------------------------------
  // Stored per page (by its path) as {"v": 2, "r": {id: "k" | "r" | "u"}}, where an id is
  // a 53-bit hash of the entry's image, numbers and output code: short enough that 100,000
  // ratings fit the browser's quota. Ratings of entries no longer on the page are kept.
  var storageKey = 'kelvora-gallery:' + location.pathname;
  function hash53(text) {
    var h1 = 0xdeadbeef;
    var h2 = 0x41c6ce57;
    for (var k = 0; k < text.length; ++k) {
      var c = text.charCodeAt(k);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
  }
  function entryKey(i) {
    return [data.images[E.image[i]].path, E.x[i], E.y[i], E.z[i], E.scale[i], E.code[i]].join('\t');
  }
  var ids = new Array(count);
  for (var i = 0; i < count; ++i) ids[i] = hash53(entryKey(i));

  var stored = {};
  var storageFailed = false;
  try {
    var saved = JSON.parse(localStorage.getItem(storageKey) || '{}');
    if (saved && saved.v === 2 && saved.r && typeof saved.r === 'object') {
      stored = saved.r;
    } else if (saved && typeof saved === 'object') {
      // Pages before version 2 kept {"image\tx\ty\tz\tscale\tcode": "keep"}.
      Object.keys(saved).forEach(function (key) {
        var letter = LETTERS[RATINGS.indexOf(saved[key])];
        if (letter) stored[hash53(key)] = letter;
      });
    }
  } catch (e) { storageFailed = true; }
  var rating = new Uint8Array(count);
  for (var j = 0; j < count; ++j) {
    var code = LETTERS.indexOf(stored[ids[j]] || '');
    rating[j] = code > 0 && kg.ratable(j) ? code : 0;
  }
  function save() {
    try {
      localStorage.setItem(storageKey, JSON.stringify({ v: 2, r: stored }));
    } catch (e) { storageFailed = true; }
    if (storageFailed) document.getElementById('storage-note').hidden = false;
  }
  if (storageFailed) document.getElementById('storage-note').hidden = false;

  kg.ratingOf = function (i) { return RATINGS[rating[i]]; };
  // Sets (or with '' clears) the rating of entry i; replaced entries take none. True when
  // something changed.
  kg.setRating = function (i, name) {
    if (!kg.ratable(i)) return false;
    var code = Math.max(0, RATINGS.indexOf(name || ''));
    if (rating[i] === code) return false;
    rating[i] = code;
    if (code) stored[ids[i]] = LETTERS[code]; else delete stored[ids[i]];
    save();
    return true;
  };
  kg.counts = function () {
    var n = { keep: 0, reject: 0, unsure: 0, unrated: 0, replaced: 0 };
    for (var k = 0; k < count; ++k) {
      if (!kg.ratable(k)) n.replaced += 1;
      else if (rating[k]) n[RATINGS[rating[k]]] += 1;
      else n.unrated += 1;
    }
    return n;
  };

  // --- the view: which entries, in which order ------------------------------------------
  var view = { filter: 'all', image: 'all', sort: 'entry' };
  var sorted = null;   // every entry, in the order of view.sort
  var order = [];      // the entries shown, in order
  var position = new Int32Array(count).fill(-1);
  kg.view = view;

  function compareBy(sort) {
    var imagePath = function (i) { return data.images[E.image[i]].path; };
    if (sort === 'image') {
      return function (a, b) {
        var pa = imagePath(a);
        var pb = imagePath(b);
        return pa < pb ? -1 : pa > pb ? 1 : a - b;
      };
    }
    if (sort === 'position') {
      return function (a, b) {
        return before(num.x, a, b) || before(num.y, a, b) || before(num.z, a, b) || a - b;
      };
    }
    if (sort === 'scale') return function (a, b) { return before(num.scale, a, b) || a - b; };
    return null;
  }
  // -1, 0 or 1 as values[a] sorts before, with or after values[b]; NaN sorts last.
  function before(values, a, b) {
    var p = values[a] === values[a] ? values[a] : Infinity;
    var q = values[b] === values[b] ? values[b] : Infinity;
    return p < q ? -1 : p > q ? 1 : 0;
  }
  function passes(i) {
    if (view.image !== 'all' && String(E.image[i]) !== view.image) return false;
    var f = view.filter;
    if (f === 'all') return true;
    if (f === 'problem') return E.state[i] !== 'shown';
    if (f === 'unrated') return kg.ratable(i) && rating[i] === 0;
    return RATINGS[rating[i]] === f;
  }
  // Rebuilds the order after a change of filter, image, sort or (under a rating filter) a rating.
  kg.refreshView = function (resort) {
    if (resort || !sorted) {
      sorted = new Array(count);
      for (var k = 0; k < count; ++k) sorted[k] = k;
      var compare = compareBy(view.sort);
      if (compare) sorted.sort(compare);
    }
    position.fill(-1);
    order = [];
    for (var s = 0; s < count; ++s) {
      if (passes(sorted[s])) {
        position[sorted[s]] = order.length;
        order.push(sorted[s]);
      }
    }
  };
  kg.order = function () { return order; };
  kg.positionOf = function (i) { return position[i]; };
  // The next shown entry after (delta 1) or before (delta -1) entry i, or -1.
  kg.stepFrom = function (i, delta) {
    var p = position[i];
    if (p < 0) {
      // i dropped out of the view: the entry shown next after it in the sorted order.
      var s = sorted.indexOf(i);
      for (s += delta; s >= 0 && s < count; s += delta) if (position[sorted[s]] >= 0) return sorted[s];
      return -1;
    }
    p += delta;
    return p >= 0 && p < order.length ? order[p] : -1;
  };
  // The next unrated entry in the view after entry i, going round to the start; -1 when none.
  kg.nextUnrated = function (i) {
    var start = Math.max(position[i], -1);
    for (var k = 1; k <= order.length; ++k) {
      var e = order[(start + k) % order.length];
      if (kg.ratable(e) && rating[e] === 0) return e;
    }
    return -1;
  };

  // --- exports ----------------------------------------------------------------------------
  kg.exportBase = function () {
    var name = decodeURIComponent(location.pathname.split('/').pop() || 'gallery.html');
    return name.replace(/\.html?$/i, '');
  };
  function csvField(s) { return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s; }
  // Every entry in entry order, whatever is filtered or drawn.
  kg.exportText = function (kind) {
    var lines = [];
    var i;
    if (kind === 'csv') {
      lines.push('image,x,y,z,scale,output_code,rating');
      for (i = 0; i < count; ++i) {
        var e = kg.entry(i);
        lines.push([e.image, e.x, e.y, e.z, e.scale, e.code, kg.ratingOf(i)].map(csvField).join(','));
      }
    } else {
      lines.push('# kelvora command file from ' + kg.exportBase() + '.html: image, x, y, z, scale, output code, rating;');
      lines.push('# kelvora reads the first six tab-separated fields and ignores the rating.');
      for (i = 0; i < count; ++i) {
        var t = kg.entry(i);
        var fields = [t.image, t.x, t.y, t.z, t.scale, t.code, kg.ratingOf(i)];
        var unsafe = fields.some(function (s) { return /[\t\r\n]/.test(s); });
        lines.push((unsafe ? '# cannot be a command line (tab or line break in a field): ' : '') + fields.join('\t'));
      }
    }
    return lines.join('\n') + '\n';
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
