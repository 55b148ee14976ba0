// The detail view: one picture at a whole-number zoom without smoothing, opened centred
// on the feature at a zoom that shows every panel whole with the feature's surroundings,
// with the panel edges, markers and letters drawn over it; its panels turned as the grid's
// are (gallery_orientation.js), and optionally each at its true aspect from the voxel sizes.
(function (kg) {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var MAX_ZOOM = 64;
  // entry: the slot shown (an entry, or its second showing in blind review).
  var state = { open: false, entry: -1, zoom: 0, trueAspect: false, panel: 0 };
  kg.detail = state;

  // The picture's view at zoom z: every panel turned as the page shows them, at its scales.
  function viewOf(e, z) {
    var g = e.geometry;
    var scale = scalesOf(e, z);
    return kg.pictureView(g, kg.turnsOf(g), function (k) {
      var p = kg.panels(g)[k];
      return [scale[p.h], scale[p.v]];
    });
  }
  // The zoom the view opens at: every panel (the whole picture, without geometry) fitted
  // to the window, so that the feature shows with what is around it.
  kg.openingZoom = function (e) {
    var box = $('stage-scroll');
    var sizes = e.geometry ? viewOf(e, 1).panels.map(function (v) { return [v.width, v.height]; }) : [[e.w, e.h]];
    return kg.fitZoom(sizes, box.clientWidth - 8, box.clientHeight - 8);
  };
  function zoomOf(e) { return state.zoom || kg.openingZoom(e); }
  // Screen pixels per voxel along x, y and z: equal, or in proportion to the voxel sizes
  // (the smallest voxel edge at the zoom) in true aspect.
  function scalesOf(e, zoom) {
    if (!state.trueAspect || !e.geometry) return [zoom, zoom, zoom];
    var v = e.geometry.voxel;
    var least = Math.min(v[0], v[1], v[2]);
    return v.map(function (d) { return zoom * d / least; });
  }

  function showRating() {
    var r = kg.shownRating(state.entry);
    var i = kg.slotEntry(state.entry);
    var ratable = kg.ratable(i);
    var group = document.querySelector('#detail .rate');
    group.hidden = !ratable;
    var buttons = group.querySelectorAll('button[data-rate]');
    for (var b = 0; b < buttons.length; ++b) {
      buttons[b].setAttribute('aria-pressed', buttons[b].getAttribute('data-rate') === r ? 'true' : 'false');
    }
    var p = kg.ownGiven(state.entry) || {};
    var notes = (kg.isChanged(state.entry) ? 'changed since rated (was ' + kg.NAME[p.r] + ') \u00b7 ' : '') +
      (p.g && p.g.length ? 'reasons: ' + p.g.join(', ') + ' \u00b7 ' : '') + (p.n ? 'note: ' + p.n : '');
    $('detail-notes').textContent = notes.replace(/ \u00b7 $/, '');
    $('detail-raters').innerHTML = kg.view.blind ? '' : kg.ratersMarkup(i);
  }
  kg.updateDetailRating = function () { if (state.open) showRating(); };

  function showPlaceholder(e) {
    $('stage').hidden = true;
    $('detail-img').removeAttribute('src');
    var m = $('detail-missing');
    m.hidden = false;
    m.innerHTML = kg.placeholderMarkup(e) + (e.state === 'replaced' ? '<button type="button" id="detail-goto" data-key="Enter" data-entry="' +
      e.replacedBy + '">show entry ' + (e.replacedBy + 1) + '</button>' : '');
    $('zoom-level').textContent = '';
  }

  function placeLabels(view) {
    ['tl', 'tr', 'bl'].forEach(function (corner, k) {
      var label = document.querySelector('#stage .label.' + corner);
      var v = view ? view.panels[k] : null;
      label.style.left = v ? v.x + 'px' : '';
      label.style.top = v ? v.y + 'px' : '';
      label.style.right = v ? 'auto' : '';
      label.style.bottom = v ? 'auto' : '';
      if (k === 2) label.textContent = v && kg.isTurned([v.turn]) ? 'XY' : 'XY turned';
    });
  }

  // Scrolls the stage so that the feature's voxel in panel state.panel is in the middle.
  function centreOnFeature(e, view) {
    var box = $('stage-scroll');
    var stage = $('stage');
    if (!view) return;
    var v = view.panels[state.panel];
    var point = kg.panelPoint(v.p, e.voxel);
    var at = kg.viewPoint(v, point.col + 0.5, point.row + 0.5);
    box.scrollLeft = stage.offsetLeft + at[0] - box.clientWidth / 2;
    box.scrollTop = stage.offsetTop + at[1] - box.clientHeight / 2;
  }

  // How the panels are shown, and which way the centred panel's edges face, since at high
  // zoom its letters are off screen.
  function showOrientation(g, view) {
    var buttons = document.querySelectorAll('#centre-on button');
    for (var b = 0; b < buttons.length; ++b) buttons[b].setAttribute('aria-pressed', b === state.panel ? 'true' : 'false');
    var v = view.panels[state.panel];
    var l = kg.viewLetters(g, v);
    var how = !kg.orientable(g.toward) ? 'as stored: the header gives no orientation' :
      kg.display.stored ? 'as stored' : kg.display.convention;
    $('orientation').textContent = how + (l ? ' \u00b7 ' + v.p.name + ': left ' + l.left + ', right ' + l.right + ', up ' +
      l.top + ', down ' + l.bottom : '');
  }

  kg.showDetail = function (recentre) {
    var e = kg.entry(kg.slotEntry(state.entry));
    var mm = kg.worldText(e.mm);
    $('detail-title').textContent = kg.view.blind ? kg.blindLabel(state.entry) : 'entry ' + (e.index + 1) + ' of ' +
      kg.count + ': ' + e.image + ' \u00b7 x ' + e.x + ' \u00b7 y ' + e.y + ' \u00b7 z ' + e.z + ' \u00b7 scale ' + e.scale +
      ' \u00b7 code ' + e.code + (mm ? ' \u00b7 ' + mm : '');
    showRating();
    if (e.state !== 'shown') {
      showPlaceholder(e);
      return;
    }
    $('detail-missing').hidden = true;
    $('stage').hidden = false;
    var g = e.geometry;
    var z = zoomOf(e);
    var aspect = state.trueAspect && !!g;
    var view = g ? viewOf(e, z) : null;
    // The picture as one image where nothing is turned or scaled apart, else panel by panel.
    var whole = !view || !aspect && !kg.isTurned(kg.turnsOf(g));
    var width = view ? view.width : e.w * z;
    var height = view ? view.height : e.h * z;
    var stage = $('stage');
    stage.style.width = width + 'px';
    stage.style.height = height + 'px';
    // Room around the picture, so that a feature near its edge can still be centred.
    var box = $('stage-scroll');
    stage.style.margin = g ? Math.floor(box.clientHeight / 2) + 'px ' + Math.floor(box.clientWidth / 2) + 'px' : '';
    var img = $('detail-img');
    img.hidden = !whole;
    img.src = e.png;
    img.alt = kg.view.blind ? '' : e.picture;
    img.width = e.w * z;
    img.height = e.h * z;
    $('stage-panels').innerHTML = whole ? '' : view.panels.map(function (v) { return kg.viewImage(v, e, 'panel-box'); }).join('');
    var overlay = view ? kg.pictureOverlay(g, e, view, true) : { svg: '', html: '' };
    var svg = $('stage-overlay');
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
    svg.innerHTML = overlay.svg;
    $('stage-letters').innerHTML = overlay.html;
    placeLabels(view);
    $('zoom-level').textContent = '\u00d7' + z + (aspect ? ' true aspect' : '');
    $('true-aspect').setAttribute('aria-pressed', aspect ? 'true' : 'false');
    $('true-aspect').disabled = !g;
    $('centre-on').hidden = !g;
    if (g) showOrientation(g, view);
    if (recentre) centreOnFeature(e, view);
  };

  kg.openDetail = function (i) {
    state.entry = i;
    state.open = true;
    $('detail').hidden = false;
    kg.showDetail(true);
  };
  kg.closeDetail = function () {
    state.open = false;
    $('detail').hidden = true;
    $('detail-img').removeAttribute('src');
    $('stage-panels').innerHTML = '';
  };
  kg.zoomDetail = function (delta) {
    var e = kg.entry(kg.slotEntry(state.entry));
    if (!state.open || e.state !== 'shown') return;
    state.zoom = Math.max(1, Math.min(zoomOf(e) + delta, MAX_ZOOM));
    kg.showDetail(true);
  };
  kg.toggleTrueAspect = function () {
    if (!state.open || !kg.entry(kg.slotEntry(state.entry)).geometry) return;
    state.trueAspect = !state.trueAspect;
    kg.showDetail(true);
  };
  kg.centreOnPanel = function (panel) {
    if (!state.open) return;
    state.panel = panel === undefined ? (state.panel + 1) % 3 : panel;
    kg.showDetail(true);
  };
  window.addEventListener('resize', function () { if (state.open) kg.showDetail(true); });
})(window.kelvoraGallery = window.kelvoraGallery || {});
