// How the panels are turned for the screen. kelvora stores every panel with z down, so for
// the usual RAS image superior is at the bottom. Viewers show superior up on a sagittal
// or coronal slice, anterior up on an axial one, anterior to the left on a sagittal one,
// and left and right by a convention: neurological (the subject's right on the right of
// the screen) or radiological (on the left). From the letters the header gives each voxel
// axis (toward, "RAS"), each panel gets a turn (a transposition, then flips across and
// down) that the drawing applies; as stored, or where the header gives no orientation, no
// panel is turned. Also where the turned panels go, and the zoom the detail view opens at.
// Pure: no document, no storage.
(function (kg) {
  'use strict';
  var OPPOSITE = { R: 'L', L: 'R', A: 'P', P: 'A', S: 'I', I: 'S' };
  var AXIS = { R: 'LR', L: 'LR', A: 'AP', P: 'AP', S: 'SI', I: 'SI' };
  var NONE = { transpose: false, flipH: false, flipV: false };
  // The largest zoom the detail view opens at: more hides what is around the feature.
  var OPEN_ZOOM_MAX = 4;
  kg.CONVENTIONS = ['neurological', 'radiological'];

  // What the pictures show: as stored, or turned by the convention. Set by the page.
  kg.display = { stored: false, convention: 'neurological' };

  // Whether `toward` names one direction on each of the three anatomical axes.
  kg.orientable = function (toward) {
    if (typeof toward !== 'string' || toward.length !== 3) return false;
    var axes = toward.split('').map(function (c) { return AXIS[c]; });
    return axes.every(Boolean) && axes[0] !== axes[1] && axes[0] !== axes[2] && axes[1] !== axes[2];
  };

  // The turn of panel p (kg.panels) under `convention`, or none for '' (as stored) or a
  // header without orientation.
  kg.panelTurn = function (toward, p, convention) {
    if (!convention || !kg.orientable(toward)) return NONE;
    var right = toward.charAt(p.h);
    var down = p.vUp ? OPPOSITE[toward.charAt(p.v)] : toward.charAt(p.v);
    var vertical = AXIS[right] === 'SI' || AXIS[down] === 'SI' ? 'SI' : 'AP';
    var transpose = AXIS[down] !== vertical;
    if (transpose) {
      var was = right;
      right = down;
      down = was;
    }
    var wantDown = vertical === 'SI' ? 'I' : 'P';
    var wantRight = AXIS[right] === 'AP' ? 'P' : convention === 'radiological' ? 'L' : 'R';
    return { transpose: transpose, flipH: right !== wantRight, flipV: down !== wantDown };
  };

  // The turns of the panels of geometry g as the page shows them now.
  kg.turnsOf = function (g) {
    var convention = kg.display.stored ? '' : kg.display.convention;
    return kg.panels(g).map(function (p) { return kg.panelTurn(g.toward, p, convention); });
  };
  kg.isTurned = function (turns) {
    return turns.some(function (t) { return t.transpose || t.flipH || t.flipV; });
  };

  // Edge letters {left, right, top, bottom} of a panel after its turn.
  kg.turnLetters = function (letters, turn) {
    if (!letters) return null;
    var l = turn.transpose ? { left: letters.top, right: letters.bottom, top: letters.left, bottom: letters.right } :
      { left: letters.left, right: letters.right, top: letters.top, bottom: letters.bottom };
    if (turn.flipH) l = { left: l.right, right: l.left, top: l.top, bottom: l.bottom };
    if (turn.flipV) l = { left: l.left, right: l.right, top: l.bottom, bottom: l.top };
    return l;
  };

  // Where the turned panels go: `sizes` gives each panel's [width, height] before its turn.
  // ZY stays at the top left and ZX at the top right; XY goes under whichever of them
  // runs the same voxel axis across (the axial slice under the coronal one, for the usual
  // image), under ZY as stored. Columns are as wide and rows as high as their widest and
  // highest panel. Gives each panel's {x, y, width, height}, the whole size and where the
  // columns and rows meet (cut).
  kg.turnedLayout = function (panels, turns, sizes) {
    var shown = sizes.map(function (s, k) { return turns[k].transpose ? [s[1], s[0]] : [s[0], s[1]]; });
    var across = panels.map(function (p, k) { return turns[k].transpose ? p.v : p.h; });
    var xyColumn = across[2] === across[1] && across[2] !== across[0] ? 1 : 0;
    var cells = [[0, 0], [1, 0], [xyColumn, 1]];
    var widths = [0, 0];
    var heights = [0, 0];
    cells.forEach(function (c, k) {
      widths[c[0]] = Math.max(widths[c[0]], shown[k][0]);
      heights[c[1]] = Math.max(heights[c[1]], shown[k][1]);
    });
    return {
      panels: cells.map(function (c, k) {
        return { x: c[0] ? widths[0] : 0, y: c[1] ? heights[0] : 0, width: shown[k][0], height: shown[k][1] };
      }),
      width: widths[0] + widths[1], height: heights[0] + heights[1], cut: [widths[0], heights[0]],
    };
  };

  // The zoom the detail view opens at: the largest whole factor, at most OPEN_ZOOM_MAX, at
  // which every panel (each [width, height] at zoom 1) fits the box; at least 1.
  kg.fitZoom = function (sizes, boxWidth, boxHeight) {
    var z = Infinity;
    sizes.forEach(function (s) { z = Math.min(z, boxWidth / s[0], boxHeight / s[1]); });
    return Math.max(1, Math.min(OPEN_ZOOM_MAX, Math.floor(z)));
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
