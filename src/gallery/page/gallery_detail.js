// The detail view: one picture at a whole-number zoom without smoothing, opened centred
// on the feature at a zoom where its circle is easy to see, with the panel edges, markers
// and letters drawn over it; optionally each panel at its true aspect from the voxel sizes.
(function (kg) {
  'use strict';
  var $ = function (id) { return document.getElementById(id); };
  var MAX_ZOOM = 64;
  // Screen pixels the circle's radius should span when the view opens.
  var EASY_RADIUS = 40;
  // entry: the slot shown (an entry, or its second showing in blind review).
  var state = { open: false, entry: -1, zoom: 0, trueAspect: false, panel: 0 };
  kg.detail = state;

  function fitZoom(e) {
    var box = $('stage-scroll');
    var z = Math.floor(Math.min((box.clientWidth - 8) / e.w, (box.clientHeight - 8) / e.h));
    return Math.max(1, Math.min(z, MAX_ZOOM));
  }
  // The zoom the view opens at: the whole picture where that shows the circle large
  // enough, else enough zoom for the circle, up to 16.
  kg.openingZoom = function (e) {
    var fit = fitZoom(e);
    if (!e.geometry) return fit;
    var wanted = Math.min(16, Math.ceil(EASY_RADIUS / Math.max(1, e.radius)));
    return Math.max(fit, wanted);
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

  function placeLabels(g, map) {
    var spots = g ? [[0, 0], [map.x(g.size[1]), 0], [0, map.y(g.size[2])]] : null;
    ['tl', 'tr', 'bl'].forEach(function (corner, k) {
      var label = document.querySelector('#stage .label.' + corner);
      label.style.left = spots ? spots[k][0] + 'px' : '';
      label.style.top = spots ? spots[k][1] + 'px' : '';
      label.style.right = spots ? 'auto' : '';
      label.style.bottom = spots ? 'auto' : '';
    });
  }

  // Each panel in a box of its own, the picture inside scaled by that panel's two scales.
  function panelBoxes(e, g, map) {
    return kg.panels(g).map(function (p) {
      var sh = map.scale[p.h];
      var sv = map.scale[p.v];
      return '<div class="panel-box" style="left:' + map.x(p.left) + 'px;top:' + map.y(p.top) + 'px;width:' +
        p.width * sh + 'px;height:' + p.height * sv + 'px"><img src="' + kg.escapeHtml(e.png) + '" alt="" style="left:' +
        -p.left * sh + 'px;top:' + -p.top * sv + 'px;width:' + e.w * sh + 'px;height:' + e.h * sv + 'px"></div>';
    }).join('');
  }

  // Scrolls the stage so that the feature's voxel in panel state.panel is in the middle.
  function centreOnFeature(e, g, map) {
    var box = $('stage-scroll');
    var stage = $('stage');
    if (!g) return;
    var p = kg.panels(g)[state.panel];
    var point = kg.panelPoint(p, e.voxel);
    box.scrollLeft = stage.offsetLeft + map.x(point.px + 0.5) - box.clientWidth / 2;
    box.scrollTop = stage.offsetTop + map.y(point.py + 0.5) - box.clientHeight / 2;
  }

  // Which way the centred panel's edges face, since at high zoom its letters are off screen.
  function showOrientation(g) {
    var buttons = document.querySelectorAll('#centre-on button');
    for (var b = 0; b < buttons.length; ++b) buttons[b].setAttribute('aria-pressed', b === state.panel ? 'true' : 'false');
    var p = kg.panels(g)[state.panel];
    var l = kg.edgeLetters(g, p);
    $('orientation').textContent = l ? p.name + ': left ' + l.left + ', right ' + l.right + ', up ' + l.top + ', down ' +
      l.bottom : '';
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
    var map = g ? kg.panelMap(g, scalesOf(e, z)) : kg.uniformMap(z);
    var width = g ? map.x(g.size[0] + g.size[1]) : e.w * z;
    var height = g ? map.y(g.size[0] + g.size[2]) : e.h * z;
    var stage = $('stage');
    stage.style.width = width + 'px';
    stage.style.height = height + 'px';
    // Room around the picture, so that a feature near its edge can still be centred.
    var box = $('stage-scroll');
    stage.style.margin = g ? Math.floor(box.clientHeight / 2) + 'px ' + Math.floor(box.clientWidth / 2) + 'px' : '';
    var img = $('detail-img');
    img.hidden = aspect;
    img.src = e.png;
    img.alt = kg.view.blind ? '' : e.picture;
    img.width = e.w * z;
    img.height = e.h * z;
    $('stage-panels').innerHTML = aspect ? panelBoxes(e, g, map) : '';
    var overlay = g ? kg.pictureOverlay(g, e, map, true) : { svg: '', html: '' };
    var svg = $('stage-overlay');
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
    svg.innerHTML = overlay.svg;
    $('stage-letters').innerHTML = overlay.html;
    placeLabels(g, map);
    $('zoom-level').textContent = '\u00d7' + z + (aspect ? ' true aspect' : '');
    $('true-aspect').setAttribute('aria-pressed', aspect ? 'true' : 'false');
    $('true-aspect').disabled = !g;
    $('centre-on').hidden = !g;
    if (g) showOrientation(g);
    if (recentre) centreOnFeature(e, g, map);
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
