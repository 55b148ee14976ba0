// Text the other scripts share: HTML escaping for the markup they build as strings, and
// the feature's position in millimetres as the captions and the detail view print it.
(function (kg) {
  'use strict';
  var ENTITY = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

  // Safe inside element text and inside attribute values in either kind of quotes.
  kg.escapeHtml = function (s) {
    return String(s).replace(/[&<>"']/g, function (c) { return ENTITY[c]; });
  };

  // "(x, y, z) mm" to a tenth of a millimetre, with a true minus sign; '' without a position.
  kg.worldText = function (mm) {
    if (!mm) return '';
    return '(' + mm.map(function (v) { return (Math.round(v * 10) / 10).toFixed(1).replace('-', '\u2212'); }).join(', ') +
      ') mm';
  };
})(window.kelvoraGallery = window.kelvoraGallery || {});
