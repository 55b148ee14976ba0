// Agreement between the raters of a page: who said what on each feature, percent
// agreement, Cohen's kappa for two raters and Fleiss' kappa for more (over the three
// ratings keep, reject, unsure), each rater's consistency with themselves on the features
// blind review showed twice, and which features the raters disagree on. Only ratings of
// the pictures as they are now count (a rating of a re-rendered picture does not).
(function (kg) {
  'use strict';
  var count = kg.count;
  var CODE = { keep: 1, reject: 2, unsure: 3 };
  var state = null;  // {raters, codes: one Uint8Array per rater, disagreement: Int8Array}

  // Recomputes who rated what; the page calls it after every change of ratings.
  kg.refreshAgreement = function () {
    var raters = kg.raters();
    var codes = raters.map(function (name) {
      var c = new Uint8Array(count);
      for (var i = 0; i < count; ++i) c[i] = CODE[kg.ratingBy(name, i)] || 0;
      return c;
    });
    var disagreement = new Int8Array(count);
    if (raters.length > 1) {
      for (var i = 0; i < count; ++i) disagreement[i] = disagreementOf(codes, i);
    }
    state = { raters: raters, codes: codes, disagreement: disagreement };
  };
  // 0 when fewer than two raters rated entry i or all said the same, 1 when they disagree
  // and nobody settled it, 2 when they disagree and it was settled.
  function disagreementOf(codes, i) {
    var seen = 0;
    for (var r = 0; r < codes.length; ++r) {
      var c = codes[r][i];
      if (!c) continue;
      if (seen && seen !== c) return kg.settled(i) ? 2 : 1;
      seen = c;
    }
    return 0;
  }
  // After one entry's ratings changed: only its row is recomputed.
  kg.refreshAgreementOf = function (i) {
    if (!state) return kg.refreshAgreement();
    var raters = kg.raters();
    if (raters.join('\n') !== state.raters.join('\n')) return kg.refreshAgreement();
    raters.forEach(function (name, r) { state.codes[r][i] = CODE[kg.ratingBy(name, i)] || 0; });
    state.disagreement[i] = raters.length > 1 ? disagreementOf(state.codes, i) : 0;
  };
  kg.disagreement = function (i) { return state ? state.disagreement[i] : 0; };
  kg.panelRaters = function () { return state ? state.raters : []; };
  // What each rater said about entry i: [{rater, rating, changed}] for raters with a record.
  kg.featureRatings = function (i) {
    return kg.panelRaters().map(function (name) {
      var p = kg.givenOf(name, i);
      return { rater: name, rating: kg.currentRating(p, i), changed: !!(p && p.r && p.h !== kg.hashOf(i)),
        was: p && p.r ? kg.NAME[p.r] : '' };
    }).filter(function (r) { return r.rating || r.changed; });
  };

  // Cohen's kappa and percent agreement of two lists of codes (1 to 3, same length).
  function cohen(a, b) {
    var n = a.length;
    var agree = 0;
    var ma = [0, 0, 0, 0];
    var mb = [0, 0, 0, 0];
    for (var k = 0; k < n; ++k) {
      if (a[k] === b[k]) agree += 1;
      ma[a[k]] += 1;
      mb[b[k]] += 1;
    }
    var po = n ? agree / n : NaN;
    var pe = 0;
    for (var c = 1; c <= 3; ++c) pe += (ma[c] / n) * (mb[c] / n);
    return { n: n, agree: agree, percent: 100 * po, kappa: n && pe < 1 ? (po - pe) / (1 - pe) : NaN };
  }
  kg.cohenKappa = cohen;
  // Fleiss' kappa of `rows` (each the codes of every rater for one feature, all of one length m).
  function fleiss(rows) {
    var n = rows.length;
    var m = n ? rows[0].length : 0;
    var totals = [0, 0, 0, 0];
    var sumP = 0;
    var allAgree = 0;
    rows.forEach(function (row) {
      var counts = [0, 0, 0, 0];
      row.forEach(function (c) { counts[c] += 1; totals[c] += 1; });
      var squares = counts[1] * counts[1] + counts[2] * counts[2] + counts[3] * counts[3];
      sumP += (squares - m) / (m * (m - 1));
      if (Math.max(counts[1], counts[2], counts[3]) === m) allAgree += 1;
    });
    var meanP = n ? sumP / n : NaN;
    var pe = 0;
    for (var c = 1; c <= 3; ++c) pe += Math.pow(totals[c] / (n * m), 2);
    return { n: n, agree: allAgree, percent: n ? (100 * allAgree) / n : NaN, pairwise: 100 * meanP,
      kappa: n && pe < 1 ? (meanP - pe) / (1 - pe) : NaN };
  }
  kg.fleissKappa = fleiss;

  // Consistency of `name` with themselves: their first and second rating of each feature
  // blind review showed twice, where both are of the picture as it is now.
  function selfConsistency(name) {
    var first = [];
    var second = [];
    for (var i = 0; i < count; ++i) {
      var a = CODE[kg.currentRating(kg.givenOf(name, i), i)];
      var b = CODE[kg.currentRating(kg.givenOf(name, i + count), i)];
      if (a && b) {
        first.push(a);
        second.push(b);
      }
    }
    var result = cohen(first, second);
    result.rater = name;
    return result;
  }

  // The figures: over the features every rater rated, percent agreement (all raters the
  // same) and Cohen's (two raters) or Fleiss' (more) kappa; each pair's figures; each
  // rater's consistency with themselves; disagreements and how many were settled.
  kg.agreement = function () {
    if (!state) kg.refreshAgreement();
    var raters = state.raters;
    var report = { raters: raters, rated: raters.map(function (_, r) {
      return state.codes[r].reduce(function (sum, c) { return sum + (c ? 1 : 0); }, 0);
    }) };
    var rows = [];
    for (var i = 0; i < count && raters.length > 1; ++i) {
      var row = state.codes.map(function (c) { return c[i]; });
      if (row.every(Boolean)) rows.push(row);
    }
    if (raters.length === 2) {
      report.overall = cohen(rows.map(function (r) { return r[0]; }), rows.map(function (r) { return r[1]; }));
      report.overall.method = 'Cohen';
    } else if (raters.length > 2) {
      report.overall = fleiss(rows);
      report.overall.method = 'Fleiss';
      report.pairs = [];
      for (var a = 0; a < raters.length; ++a) {
        for (var b = a + 1; b < raters.length; ++b) {
          var xs = [];
          var ys = [];
          for (var k = 0; k < count; ++k) {
            if (state.codes[a][k] && state.codes[b][k]) {
              xs.push(state.codes[a][k]);
              ys.push(state.codes[b][k]);
            }
          }
          var pair = cohen(xs, ys);
          pair.a = raters[a];
          pair.b = raters[b];
          report.pairs.push(pair);
        }
      }
    }
    report.self = raters.map(selfConsistency).filter(function (s) { return s.n > 0; });
    report.disagreements = 0;
    report.settled = 0;
    for (var j = 0; j < count; ++j) {
      if (state.disagreement[j]) report.disagreements += 1;
      if (state.disagreement[j] === 2) report.settled += 1;
    }
    return report;
  };

  // The consensus of entry i: the settled rating, else the one rating every rater gave.
  // {rating, basis}: basis settled, agreed, disagree (not settled), partial (not every
  // rater rated it), unrated or replaced.
  kg.consensusOf = function (i) {
    if (!kg.ratable(i)) return { rating: '', basis: 'replaced' };
    var s = kg.settled(i);
    if (s) return { rating: s, basis: 'settled' };
    if (!state) kg.refreshAgreement();
    var codes = state.codes.map(function (c) { return c[i]; });
    var given = codes.filter(Boolean);
    if (!given.length) return { rating: '', basis: 'unrated' };
    if (state.disagreement[i]) return { rating: '', basis: 'disagree' };
    if (given.length < codes.length) return { rating: '', basis: 'partial' };
    return { rating: kg.RATINGS[given[0] - 1], basis: 'agreed' };
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
