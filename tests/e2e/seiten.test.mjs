// The activity-log screen and the setup page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite, ANDROID, VERSION } from './harness.mjs';
import { einstellung, einstellungWird, setzen, bekannt, oeffne, navigiere, bis, antwortAuf, ruhig, druecken } from './seite.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const zeilen = (seite) => seite.locator('.akt-liste .akt-text').allInnerTexts();

test('Log-Daten: Sätze aus den Einträgen, Text bleibt Text, Aufräumen mit Rückfrage', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    // A value from outside with markup in it.
    await setzen(kern, { theme: '<img src=x onerror="window.__boese=1">' });
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'controlpanel');
    await seite.waitForSelector('.akt-liste');
    const texte = await zeilen(seite);
    assert.equal(texte.at(-1), `App gestartet (Version ${VERSION})`);
    assert.ok(texte.includes('Einstellung geändert: Darstellung → <img src=x onerror="window.__boese=1">'), texte.join('\n'));
    assert.equal(await seite.locator('.akt-liste img').count(), 0);
    assert.deepEqual(await seite.locator('.akt-kat').allInnerTexts(), ['Setup', 'System']);
    assert.match(await seite.locator('.akt-zeit').first().innerText(), /^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d$/);
    assert.equal(await seite.locator('.akt-grenze').count(), 0);

    // Cancel changes nothing.
    await seite.click('.akt-leeren');
    await seite.waitForSelector('.modal-confirm');
    assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /^Alle Einträge des Aktivitätslogs löschen\?/);
    // The button names what it does.
    assert.equal(await seite.locator('.modal-confirm [data-action="ok"]').innerText(), 'Log aufräumen');
    await seite.click('.modal-confirm [data-action="cancel"]');
    assert.equal(await seite.locator('.modal-confirm').count(), 0);
    assert.equal((await zeilen(seite)).length, 2);
    assert.equal(await seite.locator('.akt-leeren').isDisabled(), false);

    await seite.click('.akt-leeren');
    await seite.click('.modal-confirm [data-action="ok"]');
    await seite.waitForSelector('#toast-host .toast-ok:text("2 Einträge entfernt.")');
    await seite.waitForSelector('.akt-leer:text("Noch keine Einträge.")');
    assert.deepEqual((await kern.rufe('get_recent_activity', {})).ok, []);
    assert.equal(await seite.evaluate(() => window.__boese ?? null), null);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    await kern.beenden();
  }
});

test('Log-Daten: ein Klick auf „Log aufräumen“ geht nicht verloren, wenn ein neuer Eintrag zwischen Drücken und Loslassen ankommt', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'controlpanel');
    await seite.waitForSelector('.akt-liste');
    const box = await seite.locator('.akt-leeren').boundingBox();
    await druecken(seite, box);
    // A bot writes to the log: the next refresh brings a changed list.
    const neuer = seite.waitForResponse(async (r) => r.url().endsWith('/ipc/get_recent_activity') && (await r.text()).includes('theme'));
    await setzen(kern, { theme: 'dark' });
    await neuer;
    await ruhig(seite);
    await seite.mouse.up();
    await seite.waitForSelector('.modal-confirm');
    await seite.click('.modal-confirm [data-action="cancel"]');
    await seite.waitForSelector('.akt-text:text("Einstellung geändert: Darstellung → Dunkel")');
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    await kern.beenden();
  }
});

test('Log-Daten: unveränderte Liste bleibt stehen, neue Einträge kommen von selbst, Hinweis bei 200', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'controlpanel');
    await seite.waitForSelector('.akt-liste');
    // Mark the list; an unchanged log must not redraw it. By the second
    // refresh's answer the first has long been handled.
    await seite.evaluate(() => { document.querySelector('.akt-liste').dataset.probe = '1'; });
    for (let i = 0; i < 2; i += 1) await antwortAuf(seite, 'get_recent_activity');
    assert.equal(await seite.locator('.akt-liste[data-probe="1"]').count(), 1);

    // A new entry arrives by itself with the next refresh.
    await setzen(kern, { theme: 'dark' });
    await seite.waitForSelector('.akt-text:text("Einstellung geändert: Darstellung → Dunkel")');

    // 2 + 197 changes = 199 entries: no hint yet; the 200th shows it.
    for (let i = 0; i < 197; i += 1) await setzen(kern, { theme: i % 2 ? 'dark' : 'light' });
    const neuOeffnen = async () => { await navigiere(seite, 'uebersicht'); await navigiere(seite, 'controlpanel'); };
    await neuOeffnen();
    await seite.waitForFunction(() => document.querySelectorAll('.akt-zeile').length === 199);
    assert.equal(await seite.locator('.akt-grenze').count(), 0);
    await setzen(kern, { theme: 'system' });
    await neuOeffnen();
    await seite.waitForSelector('.akt-grenze:text("Angezeigt: die neuesten 200 Einträge.")');
    assert.equal(await seite.locator('.akt-zeile').count(), 200);
  } finally {
    await kern.beenden();
  }
});

test('Setup: Sprachkarte erneuert auch Seitenleiste und Statusleiste', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector('#karte-sprache');
    await seite.click('#karte-sprache [data-lang="fr"]');
    await seite.waitForSelector('#main h2:text("Langue")');
    assert.equal(await seite.getAttribute('#karte-sprache [data-lang="fr"]', 'aria-pressed'), 'true');
    assert.equal(await seite.getAttribute('#lang-switch [data-lang="fr"]', 'aria-pressed'), 'true');
    assert.equal(await seite.locator('#sidebar [data-view="controlpanel"] .nav-label').innerText(), 'Journal');
    assert.match(await seite.getAttribute('#item-db', 'title'), /^La base de données/);
    assert.equal(await seite.locator('#item-claude .status-text').innerText(), 'Claude: Déconnecté');
    assert.equal(await seite.getAttribute('html', 'lang'), 'fr');
    await einstellungWird(kern, 'language', 'fr');
  } finally {
    await kern.beenden();
  }
});

test('Setup: Farbkarte zeigt Farbfelder nur für „Frei gewählt“ und speichert', async () => {
  const kern = await starteKern();
  try {
    // A colour stored without "#" is still valid.
    await bekannt(kern, { direction_colors: 'custom', direction_color_up: '00FF00', direction_color_down: '#12345' });
    const seite = await oeffne(browser, kern);
    assert.equal(await seite.getAttribute('html', 'data-direction'), 'custom');
    const prop = (name) => seite.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
    assert.equal(await prop('--up'), '#00ff00');
    assert.equal(await prop('--up-rgb'), '0, 255, 0');
    // Five digits are not a colour: the default stays.
    assert.equal(await prop('--down'), '#b2b5be');

    await navigiere(seite, 'setup');
    await seite.waitForSelector('#direction-up');
    await seite.selectOption('#direction-schema', 'neutral');
    await seite.waitForSelector('#toast-host .toast-ok:text("Farben gespeichert")');
    await seite.waitForSelector('#direction-up', { state: 'detached' });
    assert.equal(await seite.getAttribute('html', 'data-direction'), 'neutral');
    assert.equal(await prop('--up'), '');
    await einstellungWird(kern, 'direction_colors', 'neutral');
    // Saving writes the normalised colours.
    assert.equal(await einstellung(kern, 'direction_color_up'), '#00ff00');
    assert.equal(await einstellung(kern, 'direction_color_down'), '#b2b5be');

    await seite.selectOption('#direction-schema', 'custom');
    await seite.waitForSelector('#direction-up');
    // Dragging previews without saving; committing saves.
    await seite.evaluate(() => {
      const f = document.getElementById('direction-up');
      f.value = '#ff0000';
      f.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await prop('--up'), '#ff0000');
    assert.equal(await einstellung(kern, 'direction_color_up'), '#00ff00');
    await seite.evaluate(() => document.getElementById('direction-up').dispatchEvent(new Event('change', { bubbles: true })));
    await einstellungWird(kern, 'direction_color_up', '#ff0000');

    await seite.selectOption('#direction-schema', 'standard');
    await seite.waitForSelector('#direction-up', { state: 'detached' });
    assert.equal(await seite.getAttribute('html', 'data-direction'), null);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    await kern.beenden();
  }
});

test('Setup: Rechtskarte mit Datum der Zustimmung und Leseansicht', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern, { legal_accepted_at: '2025-03-04T10:11:12.123Z' });
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector('#karte-recht .hinweis:has-text("zugestimmt am 04.03.2025")');
    await seite.click('#karte-recht [data-recht="privacy"]');
    await seite.waitForSelector('#legal-viewer');
    assert.match(await seite.locator('#legal-viewer .legal-text').innerText(), /^Datenschutzerklärung von Zelkor·Core/);
    assert.equal(await seite.locator('#legal-viewer .legal-consent-box').count(), 0);
    // The viewer closes on the backdrop.
    await seite.mouse.click(5, 400);
    await seite.waitForSelector('#legal-viewer', { state: 'detached' });
    // The update host is out of reach (the harness's closed port).
    await seite.waitForSelector('#karte-update .update-zeile:text("Update-Server nicht erreichbar.")');
    assert.match(await seite.locator('#karte-update').innerText(), /Installiert: v0\.4\.19/);
    assert.equal(await seite.locator('#karte-update [data-action="install-update"]').count(), 0);
  } finally {
    await kern.beenden();
  }
});

test('auf dem Handy: Gerät statt Rechner, keine Sprachkarte im Setup', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    const seite = await neueSeite(browser, {
      breite: 390, hoehe: 800,
      userAgent: ANDROID,
    });
    await seite.goto(kern.url);
    await seite.waitForSelector('html.android[data-bereit="ja"]');
    await navigiere(seite, 'controlpanel');
    assert.match(await seite.locator('.screen-beschreibung').innerText(), /in der Uhrzeit deines Geräts\.$/);
    await navigiere(seite, 'setup');
    await seite.waitForSelector('#karte-farben', { state: 'attached' });
    assert.equal(await seite.locator('#karte-sprache').count(), 0);
    // Cards sit in sections that open and close.
    const farben = seite.locator('details[data-setup-klappe="farben"]');
    assert.equal(await farben.getAttribute('open'), null);
    await farben.locator('summary').click();
    assert.equal(await farben.getAttribute('open'), '');
    await farben.locator('.setup-zuklappen').click();
    assert.equal(await farben.getAttribute('open'), null);
    await seite.context().close();
  } finally {
    await kern.beenden();
  }
});
