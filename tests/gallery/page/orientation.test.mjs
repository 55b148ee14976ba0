// How the panels are turned for the screen (gallery_orientation.js) and drawn turned
// (gallery_geometry.js's views): for every orientation a header can give, superior is up
// (anterior on an axial slice), anterior left on a sagittal slice and the subject's right
// where the convention puts it; the letters, the points and the CSS turn of a view agree;
// the turned panels' places; and the zoom the detail view opens at.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { loadScript } from './page_scripts.mjs';

const kg = loadScript('gallery_geometry.js', loadScript('gallery_orientation.js', loadScript('gallery_text.js')));
const SIZE = [20, 24, 16];  // nx, ny, nz: a different extent on every axis
const geometry = (toward) => ({ size: SIZE, toward });
const OPPOSITE = { R: 'L', L: 'R', A: 'P', P: 'A', S: 'I', I: 'S' };
const AXIS = { R: 'LR', L: 'LR', A: 'AP', P: 'AP', S: 'SI', I: 'SI' };

// Every orientation a header can give: each axis once, either way, in any order.
function allOrientations() {
  const found = [];
  for (const a of 'RLAPSI') {
    for (const b of 'RLAPSI') {
      for (const c of 'RLAPSI') {
        if (new Set([AXIS[a], AXIS[b], AXIS[c]]).size === 3) found.push(a + b + c);
      }
    }
  }
  return found;
}

function shownLetters(toward, convention) {
  const g = geometry(toward);
  return kg.panels(g).map((p) => kg.turnLetters(kg.edgeLetters(g, p), kg.panelTurn(toward, p, convention)));
}

test('there are 48 orientations, and every one shows superior up, anterior up on axial and left on sagittal slices', () => {
  const orientations = allOrientations();
  assert.equal(orientations.length, 48);
  for (const toward of orientations) {
    for (const convention of ['neurological', 'radiological']) {
      shownLetters(toward, convention).forEach((l, k) => {
        const what = `${toward} ${convention} panel ${k}`;
        const axes = new Set([AXIS[l.left], AXIS[l.top]]);
        assert.equal(axes.size, 2, `${what}: two axes`);
        assert.equal(l.right, OPPOSITE[l.left], what);
        assert.equal(l.bottom, OPPOSITE[l.top], what);
        assert.equal(l.top, axes.has('SI') ? 'S' : 'A', `${what}: up`);
        const right = AXIS[l.right] === 'AP' ? 'P' : convention === 'neurological' ? 'R' : 'L';
        assert.equal(l.right, right, `${what}: right`);
      });
    }
  }
});

test('RAS and LPI: the turns and letters of ZY, ZX and XY in both conventions, and none as stored', () => {
  const turn = (transpose, flipH, flipV) => ({ transpose, flipH, flipV });
  const letters = (s) => ({ left: s[0], right: s[1], top: s[2], bottom: s[3] });
  const cases = [
    ['RAS', 'neurological', [turn(false, true, true), turn(false, false, true), turn(true, true, true)], ['APSI', 'LRSI', 'LRAP']],
    ['RAS', 'radiological', [turn(false, true, true), turn(false, true, true), turn(true, false, true)], ['APSI', 'RLSI', 'RLAP']],
    ['LPI', 'neurological', [turn(false, false, false), turn(false, true, false), turn(true, false, false)], ['APSI', 'LRSI', 'LRAP']],
    ['LPI', 'radiological', [turn(false, false, false), turn(false, false, false), turn(true, true, false)], ['APSI', 'RLSI', 'RLAP']],
    // x toward P, y toward S, z toward L: ZY is coronal, ZX axial, XY sagittal.
    ['PSL', 'neurological', [turn(true, true, true), turn(true, true, false), turn(true, true, true)], ['LRSI', 'LRAP', 'APSI']],
  ];
  for (const [toward, convention, turns, shown] of cases) {
    const g = geometry(toward);
    assert.deepEqual(kg.panels(g).map((p) => kg.panelTurn(toward, p, convention)), turns, `${toward} ${convention}`);
    assert.deepEqual(shownLetters(toward, convention), shown.map(letters), `${toward} ${convention} letters`);
  }
  const none = turn(false, false, false);
  for (const [toward, convention] of [['RAS', ''], ['', 'neurological'], ['RRS', 'neurological'], ['R?S', 'radiological']]) {
    for (const p of kg.panels(geometry(toward))) assert.deepEqual(kg.panelTurn(toward, p, convention), none, `"${toward}"`);
  }
});

test('turnsOf follows the page\'s setting: turned by the convention, or as stored', () => {
  const g = geometry('RAS');
  kg.display.stored = false;
  kg.display.convention = 'radiological';
  assert.equal(kg.turnsOf(g)[1].flipH, true);
  assert.equal(kg.isTurned(kg.turnsOf(g)), true);
  kg.display.stored = true;
  assert.equal(kg.isTurned(kg.turnsOf(g)), false);
  assert.equal(kg.isTurned(kg.turnsOf(geometry(''))), false);
  kg.display.stored = false;
  kg.display.convention = 'neurological';
});

// The CSS matrix(a, b, c, d, e, f) of a view's markup applied to a point of its box.
function cssTurn(markup, u, w) {
  const m = /transform:matrix\(([^)]*)\)/.exec(markup);
  if (!m) return [u, w];
  const [a, b, c, d, e, f] = m[1].split(',').map(Number);
  return [a * u + c * w + e, b * u + d * w + f];
}

test('a turned view puts each stored edge where its letter says, and its CSS turn moves the picture there too', () => {
  for (const toward of allOrientations()) {
    for (const convention of ['neurological', 'radiological', '']) {
      const g = geometry(toward);
      const turns = kg.panels(g).map((p) => kg.panelTurn(toward, p, convention));
      const view = kg.pictureView(g, turns, () => [3, 2]);
      for (const v of view.panels) {
        const stored = kg.edgeLetters(g, v.p);
        const shown = kg.viewLetters(g, v);
        // The middle of each stored edge, in panel-local columns and rows.
        const edges = { left: [0, v.rows / 2], right: [v.cols, v.rows / 2], top: [v.cols / 2, 0], bottom: [v.cols / 2, v.rows] };
        const markup = kg.viewImage(v, { png: 'p.png', w: 44, h: 36 }, 'panel-box');
        for (const side of Object.keys(edges)) {
          const [col, row] = edges[side];
          const at = kg.viewPoint(v, col, row);
          const onScreen = { left: at[0] === v.x, right: at[0] === v.x + v.width, top: at[1] === v.y, bottom: at[1] === v.y + v.height };
          const landed = Object.keys(onScreen).filter((s) => onScreen[s] && shown[s] === stored[side]);
          assert.equal(landed.length, 1, `${toward} "${convention}" ${v.p.name}: the ${side} edge (${stored[side]}) at ${at}`);
          const css = cssTurn(markup, col * v.sh, row * v.sv);
          assert.deepEqual([css[0] + v.x, css[1] + v.y], at, `${toward} "${convention}" ${v.p.name}: CSS of the ${side} edge`);
        }
      }
    }
  }
});

test('turned panels: the axial slice goes under the coronal one; as stored, the picture\'s own layout', () => {
  const g = geometry('RAS');
  const [nx, ny, nz] = SIZE;
  const place = (view) => view.panels.map((v) => [v.x, v.y, v.width, v.height]);
  const turned = kg.pictureView(g, kg.panels(g).map((p) => kg.panelTurn('RAS', p, 'neurological')), () => [1, 1]);
  assert.deepEqual(place(turned), [[0, 0, ny, nz], [ny, 0, nx, nz], [ny, nz, nx, ny]]);
  assert.deepEqual([turned.width, turned.height, turned.cut], [ny + nx, nz + ny, [ny, nz]]);
  const stored = kg.pictureView(g, kg.panels(g).map((p) => kg.panelTurn('RAS', p, '')), () => [2, 3]);
  assert.deepEqual(place(stored), [[0, 0, 2 * ny, 3 * nz], [2 * ny, 0, 2 * nx, 3 * nz], [0, 3 * nz, 2 * ny, 3 * nx]]);
  assert.deepEqual([stored.width, stored.height, stored.cut], [2 * (ny + nx), 3 * (nz + nx), [2 * ny, 3 * nz]]);
});

test('the detail view opens at the largest whole zoom, at most 4, that shows every panel whole', () => {
  const cases = [
    [[[24, 16], [20, 16], [20, 24]], 1000, 600, 4],  // a small image: no more than x4
    [[[40, 24], [32, 24], [32, 40]], 300, 170, 4],
    [[[40, 24], [32, 24], [32, 40]], 300, 150, 3],   // the tallest panel decides
    [[[217, 181], [181, 181], [181, 217]], 992, 560, 2],
    [[[256, 256]], 700, 500, 1],
    [[[600, 400]], 500, 300, 1],                     // larger than the window: x1, centred on the feature
  ];
  for (const [sizes, width, height, zoom] of cases) assert.equal(kg.fitZoom(sizes, width, height), zoom, JSON.stringify(sizes));
});
