// The page's manifest against its scripts: every file it names exists, every script of the
// folder is in it, and each script's "provides" and "uses" are what the script really sets
// on and takes from window.kelvoraGallery (kg), and no script uses a name none provides.
// Run with Node's own runner: node --test tests/gallery/page/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageDir = path.resolve(here, '../../../src/gallery/page');

// The manifest's entries: {kind, file, provides, uses}, in its order.
function readManifest() {
  const entries = [];
  let field = null;
  for (const line of fs.readFileSync(path.join(pageDir, 'manifest.txt'), 'utf8').split('\n')) {
    if (line.startsWith('#') || line.trim() === '') continue;
    const entry = /^(style|markup|script) +(\S+)\s*$/.exec(line);
    if (entry) {
      entries.push({ kind: entry[1], file: entry[2], provides: [], uses: [] });
      field = null;
      continue;
    }
    const list = /^ +(provides|uses): (.*)$/.exec(line);
    if (list) field = list[1];
    const names = list ? list[2] : line;
    assert.ok(field && entries.length > 0, `a line of the manifest out of place: "${line}"`);
    entries[entries.length - 1][field].push(...names.trim().split(/\s+/));
  }
  return entries;
}

const sorted = (names) => [...new Set(names)].sort();

function scriptNames(text) {
  const provides = sorted([...text.matchAll(/^\s*kg\.([A-Za-z_]+)\s*=[^=]/gm)].map((m) => m[1]));
  const used = sorted([...text.matchAll(/kg\.([A-Za-z_]+)/g)].map((m) => m[1]));
  return { provides, uses: used.filter((name) => !provides.includes(name)) };
}

test('the manifest names every file of the page, once, and only files that exist', () => {
  const entries = readManifest();
  const named = entries.map((e) => e.file);
  assert.deepEqual(sorted(named), named.slice().sort(), 'a file named twice');
  for (const file of named) assert.ok(fs.existsSync(path.join(pageDir, file)), `${file} is missing`);
  const onDisk = fs.readdirSync(pageDir).filter((f) => /\.(js|css|html)$/.test(f)).sort();
  assert.deepEqual(sorted(named), onDisk);
  assert.equal(entries.filter((e) => e.kind === 'style').length, 1);
  assert.equal(entries.filter((e) => e.kind === 'markup').length, 1);
  assert.equal(entries[entries.length - 1].file, 'gallery_page.js', 'the script that starts the page runs last');
});

test('each script provides and uses what the manifest says', () => {
  for (const entry of readManifest().filter((e) => e.kind === 'script')) {
    const real = scriptNames(fs.readFileSync(path.join(pageDir, entry.file), 'utf8'));
    assert.deepEqual(sorted(entry.provides), real.provides, `${entry.file} provides`);
    assert.deepEqual(sorted(entry.uses), real.uses, `${entry.file} uses`);
  }
});

test('every name a script uses is provided by a script', () => {
  const scripts = readManifest().filter((e) => e.kind === 'script');
  const provided = new Set(scripts.flatMap((s) => s.provides));
  for (const s of scripts) {
    for (const name of s.uses) assert.ok(provided.has(name), `${s.file} uses kg.${name}, which no script provides`);
  }
});
