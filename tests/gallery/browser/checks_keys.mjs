// The keys: every button and menu of the page has a key, listed in the help overlay (?);
// dialogs work by keyboard alone and hold their keys; no key with Ctrl, Alt or Cmd, and no
// F-key, is taken from the browser (never defaultPrevented, nothing changes); and, in a
// real X display (Xvfb, started and stopped here) with chromium in a window, a real Ctrl+R
// sent by xdotool reloads the page and a real Ctrl+plus zooms it.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';

import { Skip, check, run } from './browser_support.mjs';
import { exportedByKeys } from './checks_team.mjs';

// Every keydown the page saw from now on, as the window sees it once the page's handlers ran.
function recordKeys(page) {
  return page.evaluate(() => {
    if (!window.seenKeys) {
      window.addEventListener('keydown', (ev) => window.seenKeys.push({ key: ev.key, ctrl: ev.ctrlKey, alt: ev.altKey,
        meta: ev.metaKey, prevented: ev.defaultPrevented }));
    }
    window.seenKeys = [];
  });
}
// What a key could change: the ratings and everything else the JSON export holds, the
// counts, the current card, the modes, open dialogs, the detail view and the note bar.
async function pageState(page) {
  const json = JSON.parse((await exportedByKeys(page, 'j')).text);
  delete json.exported;
  return { json, ui: await page.evaluate(() => ({
    counts: document.getElementById('counts').textContent,
    current: document.querySelector('#grid figure.entry.current').id,
    modes: [...document.querySelectorAll('[aria-pressed]')].filter((b) => !b.closest('figure')).map((b) => b.ariaPressed),
    dialogs: [...document.querySelectorAll('dialog[open]')].map((d) => d.id),
    detail: document.getElementById('detail').hidden, notes: document.getElementById('note-bar').hidden,
    focus: document.activeElement && document.activeElement.id,
    filter: document.getElementById('filter').value,
  })) };
}
// The keys the help overlay lists, each as it is written there ("x j", "Shift+1", ...),
// read from the overlay that ? opens, which stays open.
async function helpKeysOf(page) {
  await page.keyboard.press('?');
  await page.waitForSelector('#help-dialog[open]');
  return (await page.$$eval('#help-keys tr', (rows) => rows.map((r) => r.dataset.keys.split(' | ')))).flat();
}
const xdo = (display, ...args) => spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });

export async function keyChecks(t) {
  const { page, work, options } = t;
  fs.writeFileSync(`${work}/keys.txt`, 'phantom.nii\t14\t18\t16\t1.5\tkeys\nphantom.nii\t30\t15\t12\t1\tkeys\n');
  run(options.kelvora, ['keys.txt'], 0, work);
  run(options.gallery, ['keys.txt'], 0, work);
  const fresh = () => t.fresh('keys.gallery.html');

  await check('the help overlay opens on ? and lists a key for every button and menu of the page', async () => {
    await fresh();
    await page.keyboard.press('e');                  // the note bar's reason buttons have keys too
    await page.keyboard.press('Escape');
    await page.click('#note-button');
    await page.evaluate(() => document.activeElement.blur());
    const helpKeys = await helpKeysOf(page);
    for (const key of helpKeys) assert.doesNotMatch(key, /Ctrl|Alt|Cmd|Meta|^F\d/, key);
    // Buttons of a dialog's own form answer Enter, Tab and Esc there; every other control has a key.
    const controls = await page.$$eval('button, select', (list) => list.filter((c) => !c.closest('dialog form, .close-dialog'))
      .map((c) => ({ what: c.id || c.textContent.trim(), key: c.dataset.key || (c.closest('[data-key]') || {}).dataset?.key })));
    assert.ok(controls.length > 40, `${controls.length} controls`);
    for (const c of controls) {
      assert.ok(c.key, `${c.what} has a key`);
      const key = /^Shift\+[1-9]$/.test(c.key) ? 'Shift+1' : c.key;
      assert.ok(helpKeys.includes(key), `the key ${c.key} of ${c.what} is in the help`);
    }
    await page.keyboard.press('k');
    assert.doesNotMatch(await page.getAttribute('#entry-0', 'class'), /rated-/, 'keys go to the open dialog, not the page');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#help-dialog:not([open])', { state: 'attached' });
    await page.click('#note-close');
  });

  await check('the dialogs open by key, work by keyboard alone and close with Esc', async () => {
    await fresh();
    await page.keyboard.press('w');
    await page.waitForSelector('#rater-dialog[open]');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('second rater');
    await page.keyboard.press('Enter');
    assert.equal(await page.textContent('#rater-name'), 'second rater');
    await page.keyboard.press('k');
    assert.match(await page.getAttribute('#entry-0', 'class'), /rated-keep/);
    await page.keyboard.press('w');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('tester');
    await page.keyboard.press('Enter');
    assert.doesNotMatch(await page.getAttribute('#entry-0', 'class'), /rated-/, 'each rater sees their own ratings');
    for (const [key, dialog] of [['t', 'tags-dialog'], ['b', 'blind-dialog'], ['x', 'export-dialog'], ['g', 'agreement-dialog'],
      ['?', 'help-dialog']]) {
      await page.keyboard.press(key);
      await page.waitForSelector(`#${dialog}[open]`);
      await page.keyboard.press('Escape');
      await page.waitForSelector(`#${dialog}:not([open])`, { state: 'attached' });
    }
    assert.equal(await page.isHidden('#blind-banner'), true, 'Esc started no blind review');
    await page.keyboard.press('l');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'image-filter');
    await page.keyboard.press('Escape');
    await page.keyboard.press('o');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'sort');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true);
  });

  await check('no key with Ctrl, Alt or Cmd, and no F-key, is taken from the browser', async () => {
    await fresh();
    const helpKeys = await helpKeysOf(page);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#help-dialog:not([open])', { state: 'attached' });
    await page.keyboard.press('Home');
    await recordKeys(page);
    await page.keyboard.press('k');
    let seen = await page.evaluate(() => window.seenKeys.splice(0));
    assert.deepEqual(seen, [{ key: 'k', ctrl: false, alt: false, meta: false, prevented: true }], 'the listener sees the page\'s keys');
    const before = await pageState(page);
    const names = { '\u2192': 'ArrowRight', '\u2190': 'ArrowLeft', Esc: 'Escape', '+': 'Shift+Equal', '?': 'Shift+Slash' };
    const keys = [...new Set(helpKeys.map((k) => k.split(' ')[0]).map((k) => names[k] || (/^Shift\+\d$/.test(k) ?
      `Shift+Digit${k.slice(-1)}` : k)))].concat(['Equal', 'Minus', 'Digit0', 'KeyR', 'Shift+KeyR']);
    await recordKeys(page);
    for (const modifier of ['Control', 'Alt', 'Meta']) {
      for (const key of keys) await page.keyboard.press(`${modifier}+${key}`);
    }
    for (let f = 1; f <= 12; ++f) await page.keyboard.press(`F${f}`);
    seen = await page.evaluate(() => window.seenKeys);
    assert.ok(seen.length >= 3 * keys.length + 12, `${seen.length} keydowns seen`);
    for (const ev of seen) assert.equal(ev.prevented, false, `${JSON.stringify(ev)} was taken from the browser`);
    assert.deepEqual(await pageState(page), before, 'and none of them changed anything');
  });

  await check('a real Ctrl+R reloads the page and a real Ctrl+plus zooms it (chromium in Xvfb, keys by xdotool)', async () => {
    for (const tool of ['Xvfb', 'xdotool']) {
      if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
        throw new Skip(`${tool} is not installed (Debian: xvfb, xdotool), so no real key can reach a browser window`);
      }
    }
    // Xvfb picks a free display and writes its number on descriptor 3 once it accepts clients.
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let display = '';
    try {
      display = await new Promise((resolve, reject) => {
        let text = '';
        xvfb.stdio[3].on('data', (chunk) => {
          text += chunk;
          if (text.includes('\n')) resolve(`:${text.trim()}`);
        });
        xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it started`)));
        xvfb.on('error', reject);
      });
      assert.equal(xdo(display, 'getdisplaygeometry').stdout.trim(), '1280 900', 'Xvfb answers');
      const w = await t.launch('window', { headless: false, viewport: null, env: { ...process.env, DISPLAY: display },
        args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--ozone-platform=x11', '--window-size=1200,850',
          '--disable-background-networking', '--disable-component-update', '--disable-sync'] });
      const wp = w.page;
      await t.fresh('keys.gallery.html', wp, 'window rater');
      await wp.keyboard.press('r');
      const counts = await wp.textContent('#counts');
      const windows = xdo(display, 'search', '--sync', '--onlyvisible', '--class', 'chromium').stdout.trim().split('\n');
      assert.ok(windows[0], 'chromium has a window on the display');
      xdo(display, 'windowactivate', '--sync', windows[0]);
      xdo(display, 'windowfocus', '--sync', windows[0]);
      await wp.evaluate(() => { window.notReloaded = true; });
      const loaded = wp.waitForEvent('load');
      assert.equal(xdo(display, 'key', 'ctrl+r').status, 0);
      await loaded;
      await wp.waitForSelector('html[data-ready="true"]');
      assert.equal(await wp.evaluate(() => window.notReloaded), undefined, 'the page was loaded again');
      assert.equal(await wp.textContent('#counts'), counts, 'with its rating');
      assert.equal(await wp.evaluate(() => devicePixelRatio), 1);
      assert.equal(xdo(display, 'key', 'ctrl+plus').status, 0);
      await wp.waitForFunction(() => devicePixelRatio > 1);
      assert.equal(await wp.textContent('#counts'), counts, 'the page took no key');
      assert.equal(await wp.evaluate(() => document.getElementById('detail').hidden), true);
      xdo(display, 'key', 'ctrl+0');
      await wp.waitForFunction(() => devicePixelRatio === 1);
      await w.close();
    } finally {
      xvfb.kill('SIGTERM');
      if (xvfb.exitCode === null) await new Promise((resolve) => xvfb.on('exit', resolve));
    }
  });
}
