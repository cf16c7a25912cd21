// The update card and banner on the real core, with the update host as a
// local stand-in whose feed each test sets; screenshots of the card in three
// languages at desk and phone size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { starteKern, starteBrowser } from './harness.mjs';
import { bekannt, oeffne, navigiere, antwortAuf, ruhig } from './seite.mjs';

const BILDER = process.env.ZELKOR_BILDER;  // a folder for screenshots, when asked for
let host;
let basis;
let feed = { status: 204 };
let browser;

const angebot = (version, notes) => ({
  status: 200,
  body: { version, notes, pub_date: '2026-12-16T15:50:00Z',
    platforms: { 'linux-x86_64': { url: `${basis}/updates/paket.tar.gz`, signature: 'kein minisign' } } },
});

before(async () => {
  host = createServer((req, res) => {
    if (req.url !== '/updates/app-b/latest.json') { res.writeHead(404).end(); return; }
    if (feed.status !== 200) { res.writeHead(feed.status).end(); return; }
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(feed.body));
  });
  await new Promise((ok) => host.listen(0, '127.0.0.1', ok));
  basis = `http://127.0.0.1:${host.address().port}`;
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  await new Promise((ok) => host.close(ok));
});

async function mitKern(f, umgebung = { ZELKOR_TEST_UPDATE_URL: basis }) {
  const kern = await starteKern({ umgebung });
  try {
    await bekannt(kern);
    await f(kern);
  } finally {
    await kern.beenden();
  }
}

const karte = '#karte-update';

// The settings page draws anew as its loads arrive: a picture is taken once
// it has settled, of the card scrolled into view.
async function bild(seite, name, nurKarte = false) {
  if (!BILDER) return;
  mkdirSync(BILDER, { recursive: true });
  await seite.waitForTimeout(800);
  await ruhig(seite);
  await seite.evaluate((sel) => document.querySelector(sel)?.scrollIntoView({ block: 'center' }), karte);
  await ruhig(seite);
  const kasten = nurKarte ? await seite.locator(karte).boundingBox() : null;
  await seite.screenshot({ path: join(BILDER, name), ...(kasten ? { clip: kasten } : {}) });
}

test('Karte: neue Fassung mit Hinweisen als Text, Installation meldet den Fehler des Kerns', async () => {
  feed = angebot('0.9.0', 'Neu: <b>fett</b> & <script>x</script>');
  await mitKern(async (kern) => {
    const seite = await oeffne(browser, kern);
    // The banner offers it at start.
    await seite.waitForSelector('#update-banner:not([hidden]) .update-text:text("Version 0.9.0 verfügbar")');
    await navigiere(seite, 'setup');
    await seite.waitForSelector(`${karte} .update-zeile:text("Version 0.9.0 verfügbar")`);
    assert.equal(await seite.locator(`${karte} .update-installiert`).innerText(), 'Installiert: v0.4.19');
    assert.equal(await seite.locator(`${karte} .update-notizen`).innerText(), 'Neu: <b>fett</b> & <script>x</script>');
    assert.equal(await seite.locator(`${karte} .update-notizen b, ${karte} script`).count(), 0);
    const knoepfe = await seite.locator(`${karte} button`).evaluateAll((b) => b.map((k) => [k.dataset.action, k.textContent]));
    assert.deepEqual(knoepfe, [['check-update', 'Nach Updates suchen'], ['show-news', 'Was ist neu'],
      ['install-update', 'Jetzt aktualisieren']]);
    await bild(seite, 'update-karte-de.png', true);
    await bild(seite, 'update-banner-de.png');

    // This build runs from its build tree, not from an installed bundle: the
    // core refuses, and the card says so in a warning, never "done".
    // The call is held until the busy button was seen, however slow the machine.
    let freigeben;
    const gehalten = new Promise((ok) => { freigeben = ok; });
    await seite.route('**/ipc/install_update', async (r) => { await gehalten; await r.continue(); });
    const antwort = antwortAuf(seite, 'install_update');
    await seite.click(`${karte} [data-action="install-update"]`);
    await seite.waitForSelector(`${karte} [data-action="install-update"][data-loading]:disabled`);
    // The settings page draws anew as its loads arrive: the running install
    // stays busy, so it cannot be started a second time.
    await seite.evaluate(() => import('/kern/setup.js').then((m) => m.neuZeichnen()));
    assert.equal(await seite.locator(`${karte} [data-action="install-update"][data-loading]:disabled`).count(), 1);
    freigeben();
    await antwort;
    await seite.waitForSelector('.toast:has-text("Aktualisierung fehlgeschlagen: Diese Installation stammt nicht aus dem Zelkor·Core-Paket")');
    assert.equal(await seite.locator('.toast:has-text("neu starten")').count(), 0);
    await seite.waitForSelector(`${karte} [data-action="install-update"]:enabled:not([data-loading])`);
    assert.deepEqual(seite.konsolenFehler, []);
  });
});

test('Karte: aktuell, nicht erreichbar, und ein fehlgeschlagener Aufruf behält den Stand', async () => {
  feed = { status: 204 };
  await mitKern(async (kern) => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector(`${karte} .update-zeile:text("Diese Fassung ist aktuell.")`);
    assert.equal(await seite.locator(`${karte} [data-action="install-update"]`).count(), 0);
    assert.ok(await seite.locator('#update-banner').isHidden());

    // Nothing newer: an install answers false, which is no restart.
    feed = angebot('0.4.19', null);
    await seite.evaluate(() => import('/update/karte.js').then((m) => m.default.aktionen['install-update']()));
    await seite.waitForSelector('.toast:has-text("Diese Fassung ist aktuell.")');
    assert.equal(await seite.locator('.toast:has-text("neu starten")').count(), 0);

    // A second click while the check runs does nothing: the button waits.
    feed = { status: 500 };
    let checks = 0;
    seite.on('request', (r) => { if (r.url().endsWith('/ipc/check_for_update')) checks += 1; });
    // The check is held until the second click was made, however slow the machine.
    let pruefungFrei;
    const pruefungGehalten = new Promise((ok) => { pruefungFrei = ok; });
    await seite.route('**/ipc/check_for_update', async (r) => { await pruefungGehalten; await r.continue(); });
    await seite.click(`${karte} [data-action="check-update"]`);
    await seite.waitForSelector(`${karte} [data-action="check-update"][data-loading]:disabled`);
    await seite.click(`${karte} [data-action="check-update"]`, { force: true, timeout: 300 }).catch(() => {});
    pruefungFrei();
    await seite.waitForSelector(`${karte} [data-action="check-update"]:enabled`);
    await ruhig(seite);
    assert.equal(checks, 1);
    // 500 counts as "nothing offered", not as unreachable.
    await seite.waitForSelector(`${karte} .update-zeile:text("Diese Fassung ist aktuell.")`);

    // The bridge fails: the card keeps what it showed.
    await seite.unroute('**/ipc/check_for_update');
    await seite.route('**/ipc/check_for_update', (r) => r.abort());
    await seite.click(`${karte} [data-action="check-update"]`);
    await seite.waitForSelector(`${karte} [data-action="check-update"]:enabled`);
    await ruhig(seite);
    assert.equal(await seite.locator(`${karte} .update-zeile`).innerText(), 'Diese Fassung ist aktuell.');

    // Installed, the restart still to come: the card asks for it and offers
    // no install (the core's answer as after an install).
    await seite.unroute('**/ipc/check_for_update');
    await seite.route('**/ipc/check_for_update', (r) => r.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ ok: { available: false, version: null, notes: null, current_version: '0.4.19',
        offline: false, error: null, pending_version: '0.9.0' } }),
    }));
    await seite.click(`${karte} [data-action="check-update"]`);
    await seite.waitForSelector(`${karte} .update-zeile:text("Version 0.9.0 ist installiert — bitte Zelkor·Core neu starten.")`);
    assert.equal(await seite.locator(`${karte} [data-action="install-update"]`).count(), 0);
  });
  await mitKern(async (kern) => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector(`${karte} .update-zeile:text("Update-Server nicht erreichbar.")`);
    assert.equal(await seite.locator(`${karte} [data-action="install-update"]`).count(), 0);
    // The core's error text stays out of the card.
    assert.doesNotMatch(await seite.locator(karte).innerText(), /127\.0\.0\.1|Couldn|connect/i);
  }, { ZELKOR_TEST_UPDATE_URL: 'http://127.0.0.1:9' });
});

test('Karte in drei Sprachen, am Schreibtisch und auf dem Handy', async () => {
  feed = angebot('0.9.0', 'Schnellere Bot-Übersicht und ein neuer Dunkelmodus.');
  await mitKern(async (kern) => {
    for (const [sprache, titel] of [['de', 'Aktualisierung'], ['ru', 'Обновления'], ['zh', '更新']]) {
      await kern.rufe('set_setting', { key: 'language', value: sprache });
      for (const [breite, hoehe] of [[1280, 800], [390, 844]]) {
        const seite = await oeffne(browser, kern, { breite, hoehe });
        await navigiere(seite, 'setup');
        await seite.waitForSelector(`${karte} [data-action="install-update"]`);
        assert.equal(await seite.locator(`${karte} h2`).innerText(), titel);
        // Nothing sticks out of the card.
        const zuBreit = await seite.locator(`${karte} *`).evaluateAll((els) => {
          const k = document.querySelector('#karte-update').getBoundingClientRect();
          return els.filter((e) => e.getBoundingClientRect().right > k.right + 1).map((e) => e.outerHTML.slice(0, 80));
        });
        assert.deepEqual(zuBreit, [], `${sprache} ${breite}`);
        await bild(seite, `update-${sprache}-${breite}.png`);
        await seite.context().close();
      }
    }
  });
});
