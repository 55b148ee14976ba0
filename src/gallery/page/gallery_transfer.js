// The exports and the import. Every export holds every entry in entry order, rated or not,
// whatever is filtered or on screen:
//   JSON and TSV: one rater's complete records (kg.COLUMNS), the TSV with backslash escapes
//     (\t \n \r \\) in text and reasons joined by ";"; the JSON is what the import reads.
//   CSV and the command file: the current rater's rating of each picture as it is now (empty
//     when it changed since rated), reasons and note; the command file is a kelvora command
//     file, whose reader takes the first six fields of a line and ignores the rest.
//   consensus TSV: each rater's rating and the consensus of a panel.
(function (kg) {
  'use strict';
  var count = kg.count;
  var FORMAT = 'kelvora-gallery ratings';
  var COMMAND_LINE = 1999;  // the longest line kelvora reads whole (kTextPieceLength)
  kg.COLUMNS = ['id', 'image', 'x', 'y', 'z', 'scale', 'output_code', 'state', 'picture_hash',
    'rating', 'tags', 'note', 'rater', 'time', 'seconds', 'blind', 'rated_picture_hash', 'changed',
    'repeat_rating', 'repeat_tags', 'repeat_note', 'repeat_time', 'repeat_seconds', 'repeat_blind',
    'repeat_picture_hash', 'tool_version'];

  kg.exportBase = function () {
    var name = decodeURIComponent(location.pathname.split('/').pop() || 'gallery.html');
    return name.replace(/\.html?$/i, '');
  };
  // A rater's name made fit for a file name.
  kg.fileSafe = function (name) { return String(name).replace(/[^A-Za-z0-9._-]+/g, '_') || 'rater'; };
  // The name an export downloads as: a rater's own records carry the rater's name, so that
  // the files of a panel can sit side by side.
  kg.exportName = function (kind) {
    var rater = kg.fileSafe(kg.rater());
    var names = { json: '.' + rater + '.json', tsv: '.' + rater + '.tsv', csv: '.ratings.csv', command: '.ratings.tsv',
      consensus: '.consensus.tsv' };
    return kg.exportBase() + names[kind];
  };
  function iso(t) { return typeof t === 'number' && isFinite(t) ? new Date(t).toISOString() : ''; }
  // Feature numbers as JSON numbers where finite; "nan" and "inf" stay text.
  function numberValue(text) {
    var v = Number(text);
    return isFinite(v) ? v : text;
  }

  // One row per entry of `name`'s records, with the values JSON gives them.
  kg.exportRows = function (name) {
    var rows = new Array(count);
    for (var i = 0; i < count; ++i) {
      var e = kg.entry(i);
      var record = kg.recordOf(name, i);
      var m = (record && record.m) || {};
      var x = (record && record.x) || {};
      rows[i] = {
        id: e.id, image: e.image, x: numberValue(e.x), y: numberValue(e.y), z: numberValue(e.z),
        scale: numberValue(e.scale), output_code: e.code, state: e.state, picture_hash: e.hash,
        rating: m.r ? kg.NAME[m.r] : '', tags: m.g || [], note: m.n || '', rater: record ? name : '',
        time: iso(m.t), seconds: m.r && typeof m.s === 'number' ? m.s : null, blind: !!m.b,
        rated_picture_hash: m.r ? m.h : '', changed: !!(m.r && m.h !== e.hash),
        repeat_rating: x.r ? kg.NAME[x.r] : '', repeat_tags: x.g || [], repeat_note: x.n || '',
        repeat_time: iso(x.t), repeat_seconds: x.r && typeof x.s === 'number' ? x.s : null, repeat_blind: !!x.b,
        repeat_picture_hash: x.r ? x.h : '', tool_version: kg.tool,
      };
    }
    return rows;
  };

  function tsvField(value) {
    if (value === null || value === undefined) return '';
    if (typeof value === 'boolean') return value ? '1' : '0';
    if (Array.isArray(value)) return value.map(tsvField).join(';');
    return String(value).replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n').replace(/\r/g, '\\r');
  }
  var encoder = new TextEncoder();
  function utf8Length(s) { return encoder.encode(s).length; }
  function csvField(s) { return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s; }

  // The text of an export: 'json', 'tsv' (both of the current rater), 'csv', 'command' or 'consensus'.
  kg.exportText = function (kind) {
    var rater = kg.rater();
    var lines = [];
    var i;
    if (kind === 'json') {
      // One entry a line, so that a file of 100,000 entries stays readable and diffable.
      var top = { format: FORMAT, version: 1, tool_version: kg.tool, page: kg.exportBase() + '.html', rater: rater,
        exported: new Date().toISOString(), tags: kg.tags(), columns: kg.COLUMNS };
      return '{\n' + Object.keys(top).map(function (k) { return JSON.stringify(k) + ': ' + JSON.stringify(top[k]); })
        .join(',\n') + ',\n"entries": [\n' + kg.exportRows(rater).map(function (row) { return JSON.stringify(row); })
        .join(',\n') + '\n]}\n';
    }
    if (kind === 'tsv') {
      lines.push(kg.COLUMNS.join('\t'));
      // Feature numbers as their exact text, "nan" and "inf" included.
      var exact = { x: 1, y: 1, z: 1, scale: 1 };
      kg.exportRows(rater).forEach(function (row, k) {
        var entry = kg.entry(k);
        lines.push(kg.COLUMNS.map(function (c) { return tsvField(exact[c] ? entry[c] : row[c]); }).join('\t'));
      });
    } else if (kind === 'csv') {
      lines.push('image,x,y,z,scale,output_code,rating,tags,note');
      for (i = 0; i < count; ++i) {
        var e = kg.entry(i);
        var own = kg.ownGiven(i) || {};
        lines.push([e.image, e.x, e.y, e.z, e.scale, e.code, kg.slotRating(i), (own.g || []).join(';'), own.n || '']
          .map(csvField).join(','));
      }
    } else if (kind === 'command') {
      lines.push('# kelvora command file from ' + kg.exportBase() + '.html: image, x, y, z, scale, output code, rating,' +
        ' reasons, note' + (rater ? ' (by ' + rater.replace(/[\r\n]/g, ' ') + ')' : '') + ';');
      lines.push('# kelvora reads the first six tab-separated fields and ignores the rest.');
      for (i = 0; i < count; ++i) {
        var t = kg.entry(i);
        var mine = kg.ownGiven(i) || {};
        var fields = [t.image, t.x, t.y, t.z, t.scale, t.code];
        var unsafe = fields.some(function (s) { return /[\t\r\n]/.test(s); });
        var line = fields.concat([kg.slotRating(i), tsvField(mine.g || [])]).join('\t') + '\t';
        // kelvora reads a line in pieces of 1999 bytes: a long note is cut to keep it one piece
        // (by UTF-16 units, each at most 3 bytes of UTF-8, and the 3 bytes of the ellipsis).
        var note = tsvField(mine.n || '');
        var room = COMMAND_LINE - utf8Length(line);
        if (utf8Length(note) > room) note = note.slice(0, Math.max(0, Math.floor((room - 3) / 3))) + '\u2026';
        lines.push((unsafe ? '# cannot be a command line (tab or line break in a field): ' : '') + line + note);
      }
    } else {
      return consensusText();
    }
    return lines.join('\n') + '\n';
  };

  function consensusText() {
    var raters = kg.panelRaters();
    var columns = ['id', 'image', 'x', 'y', 'z', 'scale', 'output_code', 'picture_hash', 'consensus', 'basis']
      .concat(raters.map(function (r) { return 'rating:' + r; }), ['settled_by', 'settled_time', 'tool_version']);
    var lines = [columns.map(tsvField).join('\t')];
    for (var i = 0; i < count; ++i) {
      var e = kg.entry(i);
      var c = kg.consensusOf(i);
      var settled = c.basis === 'settled' ? kg.settledRecord(i) : null;
      var fields = [e.id, e.image, e.x, e.y, e.z, e.scale, e.code, e.hash, c.rating, c.basis]
        .concat(raters.map(function (r) { return kg.ratingBy(r, i); }),
          [settled ? settled.by : '', settled ? iso(settled.t) : '', kg.tool]);
      lines.push(fields.map(tsvField).join('\t'));
    }
    return lines.join('\n') + '\n';
  }

  // --- import ------------------------------------------------------------------------------------
  function sameNumber(text, value) {
    return String(value) === text || (typeof value === 'number' && Math.fround(value) === Math.fround(Number(text)));
  }
  function givenFrom(rating, hash, time, seconds, blind, note, tags) {
    var p = {};
    var letter = kg.LETTER[rating];
    if (letter) {
      p.r = letter;
      p.h = typeof hash === 'string' ? hash : '';
      var t = Date.parse(time);
      if (isFinite(t)) p.t = t;
      if (typeof seconds === 'number' && isFinite(seconds)) p.s = seconds;
      if (blind) p.b = 1;
    }
    if (typeof note === 'string' && note) p.n = note;
    var clean = Array.isArray(tags) ? tags.map(kg.cleanTag).filter(Boolean) : [];
    if (clean.length) p.g = clean;
    return Object.keys(p).length ? p : null;
  }

  // Reads one exported JSON file into the page: each row goes to its rater (the current
  // rater's rows restore their own ratings; other raters' join the panel), matched by id
  // and checked against the entry's image, numbers and output code, so a row never lands
  // on another feature. Returns what was taken and what was not.
  kg.importJson = function (text) {
    var doc;
    try { doc = JSON.parse(text); } catch (e) { return { error: 'not JSON: ' + e.message }; }
    if (!doc || doc.format !== FORMAT || !Array.isArray(doc.entries)) {
      return { error: 'not a kelvora-gallery ratings file (JSON export)' };
    }
    var result = { byRater: {}, unknown: 0, mismatched: 0, noRater: 0, unchanged: 0 };
    if (Array.isArray(doc.tags)) kg.setTags(kg.tags().concat(doc.tags.map(String)));
    kg.batch(function () { doc.entries.forEach(take); });
    return result;
    function take(row) {
      if (!row || typeof row !== 'object') return;
      var m = givenFrom(row.rating, row.rated_picture_hash, row.time, row.seconds, row.blind, row.note, row.tags);
      var x = givenFrom(row.repeat_rating, row.repeat_picture_hash, row.repeat_time, row.repeat_seconds,
        row.repeat_blind, row.repeat_note, row.repeat_tags);
      if (!m && !x) return;
      var i = kg.entryOfId(String(row.id));
      if (i < 0) { result.unknown += 1; return; }
      var e = kg.entry(i);
      if (row.image !== e.image || row.output_code !== e.code || !sameNumber(e.x, row.x) || !sameNumber(e.y, row.y) ||
          !sameNumber(e.z, row.z) || !sameNumber(e.scale, row.scale)) {
        result.mismatched += 1;
        return;
      }
      var name = String(row.rater || doc.rater || '').trim();
      if (!name) { result.noRater += 1; return; }
      var record = {};
      if (m) record.m = m;
      if (x) record.x = x;
      if (kg.mergeRecord(name, i, record)) result.byRater[name] = (result.byRater[name] || 0) + 1;
      else result.unchanged += 1;
    }
  };

  // The import's result in words, for the status line.
  kg.importSummary = function (file, r) {
    if (r.error) return file + ': ' + r.error + '; nothing imported.';
    var parts = Object.keys(r.byRater).map(function (name) {
      return r.byRater[name] + ' of ' + name + (name === kg.rater() ? ' (yours)' : '');
    });
    var text = file + ': imported ' + (parts.length ? parts.join(', ') : 'nothing new');
    if (r.unchanged) text += '; ' + r.unchanged + ' already here';
    if (r.unknown) text += '; ' + r.unknown + ' not on this page';
    if (r.mismatched) text += '; ' + r.mismatched + ' whose feature differs from this page\'s (not taken)';
    if (r.noRater) text += '; ' + r.noRater + ' without a rater (not taken)';
    return text + '.';
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
