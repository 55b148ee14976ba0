(function () {
  'use strict';
  var items = JSON.parse(document.getElementById('gallery-data').textContent);
  var RATINGS = ['keep', 'reject', 'unsure'];
  var figures = Array.prototype.slice.call(document.querySelectorAll('#grid figure.entry'));
  var storageKey = 'kelvora-gallery:' + location.pathname;
  var ratings = {};
  var current = 0;
  var detailOpen = false;
  var zoom = 0;  // 0: the largest whole factor that fits
  var $ = function (id) { return document.getElementById(id); };

  function keyOf(it) { return [it.image, it.x, it.y, it.z, it.scale, it.code].join('\t'); }
  function ratingOf(i) { return ratings[keyOf(items[i])] || ''; }
  try {
    var stored = JSON.parse(localStorage.getItem(storageKey) || '{}');
    if (stored && typeof stored === 'object') ratings = stored;
  } catch (e) { $('storage-note').hidden = false; }
  function save() {
    try { localStorage.setItem(storageKey, JSON.stringify(ratings)); }
    catch (e) { $('storage-note').hidden = false; }
  }

  function showRating(group, rating) {
    var buttons = group.querySelectorAll('button[data-rate]');
    for (var b = 0; b < buttons.length; ++b) {
      buttons[b].setAttribute('aria-pressed', buttons[b].getAttribute('data-rate') === rating ? 'true' : 'false');
    }
  }
  function render(i) {
    var r = ratingOf(i);
    var f = figures[i];
    RATINGS.forEach(function (name) { f.classList.toggle('rated-' + name, r === name); });
    showRating(f.querySelector('.rate'), r);
    if (detailOpen && i === current) showRating(document.querySelector('#detail .rate'), r);
  }
  function renderCounts() {
    var n = { keep: 0, reject: 0, unsure: 0, '': 0 };
    for (var i = 0; i < items.length; ++i) n[ratingOf(i)] += 1;
    $('counts').textContent = 'keep ' + n.keep + ' \u00b7 reject ' + n.reject + ' \u00b7 unsure ' + n.unsure +
      ' \u00b7 unrated ' + n[''];
  }
  function setRating(i, rating, toggle) {
    var k = keyOf(items[i]);
    if (!rating || (toggle && ratings[k] === rating)) delete ratings[k]; else ratings[k] = rating;
    save();
    render(i);
    renderCounts();
    // In a filtered view a rated entry may drop out: go on to the next one shown.
    applyFilter(true);
  }

  function visible(i) {
    var f = $('filter').value;
    var r = ratingOf(i);
    if (f === 'all') return true;
    if (f === 'unrated') return r === '';
    if (f === 'problem') return items[i].state !== 'shown';
    return r === f;
  }
  function applyFilter(moveCurrent) {
    for (var i = 0; i < figures.length; ++i) figures[i].hidden = !visible(i);
    if (moveCurrent && figures[current] && figures[current].hidden && !step(1)) step(-1);
  }

  function setCurrent(i) {
    if (i < 0 || i >= items.length) return;
    if (figures[current]) figures[current].classList.remove('current');
    current = i;
    figures[current].classList.add('current');
    figures[current].scrollIntoView({ block: 'nearest' });
    if (detailOpen) showDetail();
  }
  function step(delta) {
    for (var i = current + delta; i >= 0 && i < items.length; i += delta) {
      if (!figures[i].hidden) { setCurrent(i); return true; }
    }
    return false;
  }
  function edge(last) {
    for (var k = 0; k < items.length; ++k) {
      var i = last ? items.length - 1 - k : k;
      if (!figures[i].hidden) { setCurrent(i); return; }
    }
  }

  function fitZoom(it) {
    var box = $('stage-scroll');
    var z = Math.floor(Math.min((box.clientWidth - 8) / it.w, (box.clientHeight - 8) / it.h));
    return Math.max(1, Math.min(z, 64));
  }
  function showDetail() {
    var it = items[current];
    var img = $('detail-img');
    $('detail-title').textContent = (current + 1) + ' / ' + items.length + ': ' + it.image + ' \u00b7 x ' + it.x +
      ' \u00b7 y ' + it.y + ' \u00b7 z ' + it.z + ' \u00b7 scale ' + it.scale + ' \u00b7 code ' + it.code;
    showRating(document.querySelector('#detail .rate'), ratingOf(current));
    if (it.state === 'shown') {
      var z = zoom || fitZoom(it);
      img.src = it.png;
      img.width = it.w * z;
      img.height = it.h * z;
      img.alt = it.picture;
      $('stage').hidden = false;
      $('detail-missing').hidden = true;
      $('zoom-level').textContent = '\u00d7' + z;
    } else {
      img.removeAttribute('src');
      $('stage').hidden = true;
      var m = $('detail-missing');
      m.hidden = false;
      m.textContent = '';
      var strong = document.createElement('strong');
      strong.textContent = it.state === 'missing' ? 'missing' : 'broken: ' + it.problem;
      var code = document.createElement('code');
      code.textContent = it.picture;
      m.appendChild(strong);
      m.appendChild(code);
      $('zoom-level').textContent = '';
    }
  }
  function openDetail() {
    if (!figures[current] || figures[current].hidden) return;
    detailOpen = true;
    $('detail').hidden = false;
    showDetail();
  }
  function closeDetail() {
    detailOpen = false;
    $('detail').hidden = true;
    $('detail-img').removeAttribute('src');
    figures[current].scrollIntoView({ block: 'nearest' });
  }
  function zoomBy(delta) {
    if (!detailOpen || items[current].state !== 'shown') return;
    var z = (zoom || fitZoom(items[current])) + delta;
    zoom = Math.max(1, Math.min(z, 64));
    showDetail();
  }

  function exportBase() {
    var name = decodeURIComponent(location.pathname.split('/').pop() || 'gallery.html');
    return name.replace(/\.html?$/i, '');
  }
  function csvField(s) { return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s; }
  function exportText(kind) {
    var lines = [];
    if (kind === 'csv') {
      lines.push('image,x,y,z,scale,output_code,rating');
      items.forEach(function (it, i) {
        lines.push([it.image, it.x, it.y, it.z, it.scale, it.code, ratingOf(i)].map(csvField).join(','));
      });
    } else {
      lines.push('# kelvora command file from ' + exportBase() + '.html: image, x, y, z, scale, output code, rating;');
      lines.push('# kelvora reads the first six tab-separated fields and ignores the rating.');
      items.forEach(function (it, i) {
        var fields = [it.image, it.x, it.y, it.z, it.scale, it.code, ratingOf(i)];
        var unsafe = fields.some(function (s) { return /[\t\r\n]/.test(s); });
        lines.push((unsafe ? '# cannot be a command line (tab or line break in a field): ' : '') + fields.join('\t'));
      });
    }
    return lines.join('\n') + '\n';
  }
  function exportRatings(kind) {
    var text = exportText(kind);
    var name = exportBase() + (kind === 'csv' ? '.ratings.csv' : '.ratings.tsv');
    $('export-panel').hidden = false;
    $('export-label').textContent = name + ' (also downloaded):';
    $('export-text').value = text;
    var a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([text], { type: kind === 'csv' ? 'text/csv' : 'text/tab-separated-values' }));
    a.download = name;
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(a.href); a.remove(); }, 10000);
  }

  figures.forEach(function (f, i) {
    f.querySelector('.thumb').addEventListener('click', function () { setCurrent(i); openDetail(); });
    f.querySelector('.rate').addEventListener('click', function (ev) {
      var r = ev.target.getAttribute('data-rate');
      if (r) { setCurrent(i); setRating(i, r, true); }
    });
    render(i);
  });
  document.querySelector('#detail .rate').addEventListener('click', function (ev) {
    var r = ev.target.getAttribute('data-rate');
    if (r) setRating(current, r, true);
  });
  $('zoom-in').addEventListener('click', function () { zoomBy(1); });
  $('zoom-out').addEventListener('click', function () { zoomBy(-1); });
  $('detail-prev').addEventListener('click', function () { step(-1); });
  $('detail-next').addEventListener('click', function () { step(1); });
  $('detail-close').addEventListener('click', closeDetail);
  $('export-csv').addEventListener('click', function () { exportRatings('csv'); });
  $('export-tsv').addEventListener('click', function () { exportRatings('tsv'); });
  $('filter').addEventListener('change', function () { applyFilter(true); });
  window.addEventListener('resize', function () { if (detailOpen) showDetail(); });

  document.addEventListener('keydown', function (ev) {
    if (ev.ctrlKey || ev.metaKey || ev.altKey || !items.length) return;
    var tag = ev.target && ev.target.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT' || tag === 'INPUT') return;
    if ((ev.key === 'Enter' || ev.key === ' ') && tag === 'BUTTON') return;
    switch (ev.key) {
      case 'ArrowRight': case 'n': step(1); break;
      case 'ArrowLeft': case 'p': step(-1); break;
      case 'Home': edge(false); break;
      case 'End': edge(true); break;
      case 'Enter': openDetail(); break;
      case 'Escape': if (detailOpen) closeDetail(); else return; break;
      case '+': case '=': zoomBy(1); break;
      case '-': case '_': zoomBy(-1); break;
      case 'k': case '1': setRating(current, 'keep', false); break;
      case 'r': case '2': setRating(current, 'reject', false); break;
      case 'u': case '3': setRating(current, 'unsure', false); break;
      case '0': case 'Delete': setRating(current, '', false); break;
      default: return;
    }
    ev.preventDefault();
  });

  renderCounts();
  if (items.length) setCurrent(0);
  document.documentElement.setAttribute('data-ready', 'true');
})();
