// Where things are on kelvora's pictures, from the image's header: the three panels (ZY
// top left, ZX top right, XY turned bottom left), where the feature's voxel (the one the
// page's data gives, as kelvora cut it) falls in each, the letters on each panel's edges,
// crops around the feature and the feature's position in millimetres; and the overlay
// markup (panel edges, the feature marker, the letters) for a picture drawn at any size.
// Overlays are built as markup text, numbers and letters only.
(function (kg) {
  'use strict';
  var OPPOSITE = { R: 'L', L: 'R', A: 'P', P: 'A', S: 'I', I: 'S' };
  // Screen pixels: the marker ring's least radius and its ticks' gap and length.
  var RING_MIN = 7;
  var TICK_GAP = 2;
  var TICK_LENGTH = 7;

  // Panels of a picture of geometry g, in picture pixels: where each starts, its size,
  // and the voxel axis (0 x, 1 y, 2 z) running along it to the right (h) and down (v), or
  // up for the turned XY panel (vUp).
  kg.panels = function (g) {
    var nx = g.size[0];
    var ny = g.size[1];
    var nz = g.size[2];
    return [
      { name: 'ZY', left: 0, top: 0, width: ny, height: nz, h: 1, v: 2, vUp: false },
      { name: 'ZX', left: ny, top: 0, width: nx, height: nz, h: 0, v: 2, vUp: false },
      { name: 'XY', left: 0, top: nz, width: ny, height: nx, h: 1, v: 0, vUp: true },
    ];
  };

  // The feature's voxel in panel p: panel-local column and row, and picture pixel.
  kg.panelPoint = function (p, voxel) {
    var col = voxel[p.h];
    var row = p.vUp ? p.height - 1 - voxel[p.v] : voxel[p.v];
    return { col: col, row: row, px: p.left + col, py: p.top + row };
  };

  // Letters on the edges of panel p: the direction each edge faces, from the header's
  // orientation ("RAS": x grows toward R, y toward A, z toward S); null without one.
  kg.edgeLetters = function (g, p) {
    if (!g.toward) return null;
    var h = g.toward.charAt(p.h);
    var v = g.toward.charAt(p.v);
    return { left: OPPOSITE[h], right: h, top: p.vUp ? v : OPPOSITE[v], bottom: p.vUp ? OPPOSITE[v] : v };
  };

  // A window of about `size` x `size` voxels of panel p around its feature point, shifted
  // to stay inside the panel (all of it where the panel is smaller): picture pixels.
  kg.cropWindow = function (p, point, size) {
    function span(at, extent) {
      var length = Math.min(size, extent);
      var start = Math.min(Math.max(at - Math.floor(size / 2), 0), extent - length);
      return [start, length];
    }
    var c = span(point.col, p.width);
    var r = span(point.row, p.height);
    return { left: p.left + c[0], top: p.top + r[0], width: c[1], height: r[1] };
  };

  // Screen mappings of picture pixels: x(px) and y(py) give screen pixels, scale[a] the
  // screen pixels of a voxel along axis a.
  // `sy`, when given, scales rows apart from columns (a thumbnail's sides are truncated
  // separately); voxel scales then take the mean.
  kg.uniformMap = function (s, dx, dy, sy) {
    var sv = sy || s;
    var mean = (s + sv) / 2;
    return { x: function (px) { return (dx || 0) + px * s; }, y: function (py) { return (dy || 0) + py * sv; },
      scale: [mean, mean, mean] };
  };
  // Each panel at its own scale: columns of y voxels at scale[1], of x voxels at scale[0];
  // rows of z voxels at scale[2], of x voxels at scale[0]. Equal scales give uniformMap.
  kg.panelMap = function (g, scale) {
    var ny = g.size[1];
    var nz = g.size[2];
    return {
      x: function (px) { return px < ny ? px * scale[1] : ny * scale[1] + (px - ny) * scale[0]; },
      y: function (py) { return py < nz ? py * scale[2] : nz * scale[2] + (py - nz) * scale[0]; },
      scale: scale.slice(),
    };
  };

  function n(v) { return Math.round(v * 100) / 100; }

  // SVG markup of the marker of panel p: a ring just outside kelvora's circle (at least
  // RING_MIN screen pixels) and four ticks beyond it, at the centre of the feature's voxel.
  kg.markerMarkup = function (index, p, point, radius, map) {
    var cx = map.x(point.px + 0.5);
    var cy = map.y(point.py + 0.5);
    var rx = Math.max(RING_MIN, (radius + 1.5) * map.scale[p.h]);
    var ry = Math.max(RING_MIN, (radius + 1.5) * map.scale[p.v]);
    var ticks = 'M' + n(cx - rx - TICK_GAP) + ' ' + n(cy) + 'h' + -TICK_LENGTH +
      'M' + n(cx + rx + TICK_GAP) + ' ' + n(cy) + 'h' + TICK_LENGTH +
      'M' + n(cx) + ' ' + n(cy - ry - TICK_GAP) + 'v' + -TICK_LENGTH +
      'M' + n(cx) + ' ' + n(cy + ry + TICK_GAP) + 'v' + TICK_LENGTH;
    var ellipse = 'cx="' + n(cx) + '" cy="' + n(cy) + '" rx="' + n(rx) + '" ry="' + n(ry) + '"';
    return '<g class="marker" data-panel="' + index + '"><ellipse class="halo" ' + ellipse + '/><path class="halo" d="' +
      ticks + '"/><ellipse class="ring" ' + ellipse + '/><path class="ring" d="' + ticks + '"/></g>';
  };

  // Dashed lines where the panels of a picture meet, mapped by `map`.
  kg.boundaryMarkup = function (g, map) {
    var ny = g.size[1];
    var nz = g.size[2];
    var width = map.x(g.size[0] + ny);
    var height = map.y(g.size[0] + nz);
    return '<path class="edge" d="M' + n(map.x(ny)) + ' 0V' + n(height) + 'M0 ' + n(map.y(nz)) + 'H' + n(width) + '"/>';
  };

  // HTML of the four letters of panel p inside the screen rectangle [x0, x1] x [y0, y1].
  kg.letterMarkup = function (letters, x0, y0, x1, y1) {
    if (!letters) return '';
    var mx = n((x0 + x1) / 2);
    var my = n((y0 + y1) / 2);
    function at(letter, side, x, y) {
      return '<span class="edge-letter ' + side + '" style="left:' + n(x) + 'px;top:' + n(y) + 'px">' + letter + '</span>';
    }
    return at(letters.left, 'left', x0, my) + at(letters.right, 'right', x1, my) +
      at(letters.top, 'top', mx, y0) + at(letters.bottom, 'bottom', mx, y1);
  };

  // The whole overlay of a picture drawn by `map`: panel edges, a marker in every panel
  // and (with `letters`) the letters; {svg, html} markup, the html for a positioned box.
  kg.pictureOverlay = function (g, e, map, letters) {
    var svg = kg.boundaryMarkup(g, map);
    var html = '';
    kg.panels(g).forEach(function (p, k) {
      svg += kg.markerMarkup(k, p, kg.panelPoint(p, e.voxel), e.radius, map);
      if (letters) {
        html += kg.letterMarkup(kg.edgeLetters(g, p), map.x(p.left), map.y(p.top), map.x(p.left + p.width),
          map.y(p.top + p.height));
      }
    });
    return { svg: svg, html: html };
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
