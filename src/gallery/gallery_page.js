// Starts the page: the header's controls, the keys, the exports, and the current entry
// that the keys move, rate and open. Runs after the model, geometry, grid and detail
// scripts, whose functions it ties together.
(function (kg) {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var current = kg.count ? 0 : -1;

  function renderCounts() {
    var n = kg.counts();
    $('counts').textContent = 'keep ' + n.keep + ' \u00b7 reject ' + n.reject + ' \u00b7 unsure ' + n.unsure +
      ' \u00b7 unrated ' + n.unrated + (n.replaced ? ' \u00b7 replaced ' + n.replaced : '') +
      ' \u00b7 showing ' + kg.order().length + ' of ' + kg.count;
  }

  function setCurrent(i, scroll) {
    if (i < 0 || i >= kg.count) return;
    current = i;
    kg.setGridCurrent(i);
    if (scroll !== false) kg.scrollToEntry(i);
    if (kg.detail.open) {
      kg.detail.entry = i;
      kg.showDetail(true);
    }
  }
  function step(delta) {
    var next = kg.stepFrom(current, delta);
    if (next >= 0) setCurrent(next);
    return next >= 0;
  }
  function edge(last) {
    var order = kg.order();
    if (order.length) setCurrent(order[last ? order.length - 1 : 0]);
  }
  // After the view changed: the current entry stays when still shown, else the next one.
  function refresh(resort) {
    kg.refreshView(resort);
    renderCounts();
    if (current >= 0 && kg.positionOf(current) < 0) {
      var next = kg.stepFrom(current, 1);
      if (next < 0) next = kg.stepFrom(current, -1);
      if (next >= 0) current = next;
    }
    kg.renderGrid(true);
    kg.setGridCurrent(current);
    if (current >= 0 && kg.positionOf(current) >= 0) kg.scrollToEntry(current);
  }

  function rate(i, name, toggle) {
    if (i < 0) return;
    if (toggle && kg.ratingOf(i) === name) name = '';
    if (!kg.setRating(i, name)) return;
    kg.updateCard(i);
    kg.updateDetailRating();
    // Under a rating filter the entry may drop out: go on to the next one shown.
    if (kg.view.filter !== 'all' && kg.view.filter !== 'problem') {
      refresh(false);
      if (kg.detail.open && kg.detail.entry !== current) setCurrent(current);
    } else {
      renderCounts();
    }
  }
  kg.onRateClick = function (i, name) {
    setCurrent(i, false);
    rate(i, name, true);
  };
  kg.onOpen = function (i) {
    setCurrent(i, false);
    kg.openDetail(i);
  };
  function nextUnrated() {
    var next = kg.nextUnrated(current);
    if (next >= 0) setCurrent(next);
  }
  function setMode(mode) {
    kg.gridMode = mode;
    $('crop-mode').setAttribute('aria-pressed', mode === 'crop' ? 'true' : 'false');
    document.body.classList.toggle('crop-mode', mode === 'crop');
    kg.renderGrid(true);
    if (current >= 0) kg.scrollToEntry(current);
  }

  function exportRatings(kind) {
    var text = kg.exportText(kind);
    var name = kg.exportBase() + (kind === 'csv' ? '.ratings.csv' : '.ratings.tsv');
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

  // Image choices: the file name, or the whole path where two images share a file name.
  var names = {};
  kg.images.forEach(function (image) { names[image.name] = (names[image.name] || 0) + 1; });
  kg.images.forEach(function (image, k) {
    var option = document.createElement('option');
    option.value = String(k);
    option.textContent = names[image.name] > 1 ? image.path : image.name;
    option.title = image.path;
    $('image-filter').appendChild(option);
  });

  document.querySelector('#detail .rate').addEventListener('click', function (ev) {
    var r = ev.target.getAttribute('data-rate');
    if (r) rate(kg.detail.entry, r, true);
  });
  $('detail-missing').addEventListener('click', function (ev) {
    if (ev.target.id === 'detail-goto') setCurrent(Number(ev.target.dataset.entry));
  });
  $('zoom-in').addEventListener('click', function () { kg.zoomDetail(1); });
  $('zoom-out').addEventListener('click', function () { kg.zoomDetail(-1); });
  $('true-aspect').addEventListener('click', kg.toggleTrueAspect);
  $('centre-on').addEventListener('click', function (ev) {
    var panel = ev.target.getAttribute('data-panel');
    if (panel !== null) kg.centreOnPanel(Number(panel));
  });
  $('detail-prev').addEventListener('click', function () { step(-1); });
  $('detail-next').addEventListener('click', function () { step(1); });
  $('detail-close').addEventListener('click', function () {
    kg.closeDetail();
    kg.scrollToEntry(current);
  });
  $('export-csv').addEventListener('click', function () { exportRatings('csv'); });
  $('export-tsv').addEventListener('click', function () { exportRatings('tsv'); });
  $('next-unrated').addEventListener('click', nextUnrated);
  $('crop-mode').addEventListener('click', function () { setMode(kg.gridMode === 'crop' ? 'whole' : 'crop'); });
  $('filter').addEventListener('change', function () { kg.view.filter = $('filter').value; refresh(false); });
  $('image-filter').addEventListener('change', function () { kg.view.image = $('image-filter').value; refresh(false); });
  $('sort').addEventListener('change', function () { kg.view.sort = $('sort').value; refresh(true); });

  document.addEventListener('keydown', function (ev) {
    if (ev.ctrlKey || ev.metaKey || ev.altKey || !kg.count) return;
    var tag = ev.target && ev.target.tagName;
    if (tag === 'TEXTAREA' || tag === 'SELECT' || tag === 'INPUT') return;
    if ((ev.key === 'Enter' || ev.key === ' ') && tag === 'BUTTON') return;
    var open = kg.detail.open;
    switch (ev.key) {
      case 'ArrowRight': case 'n': step(1); break;
      case 'ArrowLeft': case 'p': step(-1); break;
      case 'Home': edge(false); break;
      case 'End': edge(true); break;
      case '.': nextUnrated(); break;
      case 'Enter': if (kg.positionOf(current) >= 0) kg.openDetail(current); break;
      case 'Escape': if (!open) return; kg.closeDetail(); kg.scrollToEntry(current); break;
      case '+': case '=': kg.zoomDetail(1); break;
      case '-': case '_': kg.zoomDetail(-1); break;
      case 'a': kg.toggleTrueAspect(); break;
      case 'v': kg.centreOnPanel(); break;
      case 'c': if (open) return; setMode(kg.gridMode === 'crop' ? 'whole' : 'crop'); break;
      case 'k': case '1': rate(current, 'keep', false); break;
      case 'r': case '2': rate(current, 'reject', false); break;
      case 'u': case '3': rate(current, 'unsure', false); break;
      case '0': case 'Delete': rate(current, '', false); break;
      default: return;
    }
    ev.preventDefault();
  });

  // The page starts at its first entry, and so at the top, not where a reload left it.
  if ('scrollRestoration' in history) history.scrollRestoration = 'manual';
  window.scrollTo(0, 0);
  kg.refreshView(true);
  renderCounts();
  kg.renderGrid(true);
  if (current >= 0) kg.setGridCurrent(current);
  document.documentElement.setAttribute('data-ready', 'true');
})(window.kelvoraGallery = window.kelvoraGallery || {});
