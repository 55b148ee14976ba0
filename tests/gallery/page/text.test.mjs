// The text helpers every view shares (gallery_text.js): escaping for markup built as
// strings, and the position in millimetres as the captions and the detail view print it.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { loadScript } from './page_scripts.mjs';

const kg = loadScript('gallery_text.js');

test('escapeHtml leaves no character that could open an element or end an attribute', () => {
  const cases = [
    ['plain text', 'plain text'],
    [`q<b>&"'`, 'q&lt;b&gt;&amp;&quot;&#39;'],
    ['&amp;', '&amp;amp;'],
    ['</script><img src=x onerror=alert(1)>', '&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;'],
    ['tab\tand\nline', 'tab\tand\nline'],
    [42, '42'], [null, 'null'],
  ];
  for (const [text, escaped] of cases) assert.equal(kg.escapeHtml(text), escaped, String(text));
});

test('worldText gives millimetres to a tenth, rounded half up, with a true minus sign', () => {
  const cases = [
    [[27.5, -24, -60.25], '(27.5, \u221224.0, \u221260.2) mm'],
    [[0.04, -0.04, 0.05], '(0.0, 0.0, 0.1) mm'],  // no "minus nothing"
    [[1234.56, 1e-9, -1.25], '(1234.6, 0.0, \u22121.2) mm'],
    [null, ''],
  ];
  for (const [mm, text] of cases) assert.equal(kg.worldText(mm), text, JSON.stringify(mm));
});
