// The keys: one table says which key does what, and both the key handler and the help
// overlay (?) are made from it. No key is taken with Ctrl, Alt or Cmd, and no F-key: those
// events are left alone (never defaultPrevented), so reload, zoom and every other
// shortcut of the browser keep working. Keys typed into a field or a menu stay there; Esc
// leaves it.
(function (kg) {
  'use strict';
  var act = function (name) {
    var args = Array.prototype.slice.call(arguments, 1);
    return function () { kg.act[name].apply(null, args); };
  };
  var detailOpen = function () { return kg.detail.open; };
  var focus = function (id) { return function () { document.getElementById(id).focus(); }; };

  // keys: what the help shows; match: the KeyboardEvent.key values; when: only then.
  var KEYS = [
    { keys: ['\u2192', 'n'], match: ['ArrowRight', 'n'], what: 'next feature, in the current sort and filter', run: act('step', 1) },
    { keys: ['\u2190', 'p'], match: ['ArrowLeft', 'p'], what: 'previous feature', run: act('step', -1) },
    { keys: ['Home', 'End'], match: ['Home'], what: 'first, last feature', run: act('edge', false) },
    { keys: [], match: ['End'], run: act('edge', true) },
    { keys: ['.'], match: ['.'], what: 'next unrated feature, going round', run: act('nextUnrated') },
    { keys: ['k', '1'], match: ['k', '1'], what: 'rate keep (while settling: settle keep)', run: act('rateCurrent', 'keep') },
    { keys: ['r', '2'], match: ['r', '2'], what: 'rate reject', run: act('rateCurrent', 'reject') },
    { keys: ['u', '3'], match: ['u', '3'], what: 'rate unsure', run: act('rateCurrent', 'unsure') },
    { keys: ['0', 'Delete'], match: ['0', 'Delete'], what: 'clear the rating', run: act('rateCurrent', '') },
    { keys: ['z'], match: ['z'], what: 'undo the last rating', run: act('undo') },
    { keys: ['e'], match: ['e'], what: 'note and reasons of the current feature (Esc leaves the note)',
      run: function () { kg.openNotes(); } },
    { keys: ['Shift+1', 'Shift+9'], range: true, match: [], what: 'give or take back reason 1 to 9 of the list' },
    { keys: ['t'], match: ['t'], what: 'edit the list of reasons', run: function () { kg.editTags(); } },
    { keys: ['m'], match: ['m'], what: 'move on to the next feature after each rating, or not', run: act('toggleAdvance') },
    { keys: ['Enter'], match: ['Enter'], what: 'open the detail view (of a replaced entry: show the entry that replaced it)',
      run: act('open') },
    { keys: ['Esc'], match: ['Escape'], what: 'close the note bar, the detail view or a dialog', run: escape },
    { keys: ['+', '-'], match: ['+', '='], what: 'zoom the detail view in, out (whole factors)',
      when: detailOpen, run: function () { kg.zoomDetail(1); } },
    { keys: [], match: ['-', '_'], when: detailOpen, run: function () { kg.zoomDetail(-1); } },
    { keys: ['a'], match: ['a'], what: 'true aspect in the detail view', when: detailOpen, run: function () { kg.toggleTrueAspect(); } },
    { keys: ['v'], match: ['v'], what: 'centre the detail view on the next panel', when: detailOpen,
      run: function () { kg.centreOnPanel(); } },
    { keys: ['y'], match: ['y'], what: 'the pictures as stored (z down), or turned as viewers show them (superior up)',
      run: act('toggleStored') },
    { keys: ['h'], match: ['h'], what: 'left and right: neurological (right on the right) or radiological (right on the left)',
      run: act('toggleConvention') },
    { keys: ['c'], match: ['c'], what: 'whole pictures or crops around the features', when: function () { return !detailOpen(); },
      run: act('toggleMode') },
    { keys: ['f'], match: ['f'], what: 'the Show menu (filter; arrows choose, Esc leaves)', run: focus('filter') },
    { keys: ['l'], match: ['l'], what: 'the Image menu', run: focus('image-filter') },
    { keys: ['o'], match: ['o'], what: 'the Sort menu', run: focus('sort') },
    { keys: ['b'], match: ['b'], what: 'blind review on (asks for a seed) or off', run: act('toggleBlind') },
    { keys: ['w'], match: ['w'], what: 'who is rating: change the rater\'s name', run: function () { kg.askRater(); } },
    { keys: ['i'], match: ['i'], what: 'import JSON exports (yours, or other raters\')', run: act('chooseImport') },
    { keys: ['x'], match: ['x'], what: 'export: then j JSON, t TSV, c CSV, f command file, o consensus, i import',
      run: function () { kg.openExports(); } },
    { keys: ['x j', 'x t', 'x c', 'x f', 'x o', 'x i'], match: [], what: 'export JSON, TSV, CSV, command file, consensus; import' },
    { keys: ['g'], match: ['g'], what: 'agreement between the raters, and each one\'s consistency',
      run: function () { kg.showAgreement(); } },
    { keys: ['d'], match: ['d'], what: 'next feature the raters disagree on, not yet settled', run: act('nextDisagreement') },
    { keys: ['s'], match: ['s'], what: 'settle: the rating keys set the consensus, or rate again', run: act('toggleSettling') },
    { keys: ['?'], match: ['?'], what: 'this help', run: function () { kg.showHelp(); } },
  ];
  kg.KEY_HELP = KEYS.filter(function (k) { return k.keys.length; });
  var byKey = {};
  KEYS.forEach(function (k) { k.match.forEach(function (key) { byKey[key] = k; }); });

  function escape() {
    if (kg.notesOpen()) kg.closeNotes();
    else if (kg.detail.open) kg.act.close();
    else document.getElementById('export-panel').hidden = true;
  }

  document.addEventListener('keydown', function (ev) {
    if (ev.defaultPrevented || ev.ctrlKey || ev.metaKey || ev.altKey || /^F\d+$/.test(ev.key)) return;
    // Before the kept ratings are read, a key could only act on an empty page.
    if (!document.documentElement.hasAttribute('data-ready')) return;
    // An open dialog takes its own keys (Esc closes it).
    if (document.querySelector('dialog[open]')) return;
    var target = ev.target;
    // Just after a dialog closed, the focus can still sit in its field for a moment: keys
    // pressed then are the page's.
    var closed = target && target.closest && target.closest('dialog');
    if (closed && !closed.open) target = document.body;
    var tag = target && target.tagName;
    if (tag === 'TEXTAREA' || tag === 'INPUT' || tag === 'SELECT') {
      if (ev.key === 'Escape') {
        target.blur();
        if (target.id === 'note-text') kg.closeNotes();
        ev.preventDefault();
      }
      return;
    }
    if ((ev.key === 'Enter' || ev.key === ' ') && tag === 'BUTTON') return;
    var binding = byKey[ev.key];
    // Shift with a digit key gives a reason, whatever character the layout puts there,
    // unless that character has a key of its own (a layout where Shift+1 is "+" zooms).
    var digit = /^Digit([1-9])$/.exec(ev.code || '');
    if (ev.shiftKey && digit && !binding && kg.count) {
      kg.toggleTag(Number(digit[1]) - 1);
      ev.preventDefault();
      return;
    }
    if (!binding || !binding.run || (binding.when && !binding.when())) return;
    if (!kg.count && ev.key !== '?') return;
    binding.run();
    ev.preventDefault();
  });
})(window.kelvoraGallery = window.kelvoraGallery || {});
