// The start: legal gate on first use, the first screen, What's new after an
// update.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite, VERSION } from './harness.mjs';
import de from '../../ui/shell/texte/de.js';
import { RECHTS_VERSION, einstellung, einstellungWird, setzen, bekannt, oeffne, ansicht, bis, antwortAuf, ruhig, seitwaerts } from './seite.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

test('erster Start: das Tor lässt erst nach Zustimmung durch, dann die Übersicht', async () => {
  const kern = await starteKern();
  try {
    // A stored view does not count on the very first start.
    await setzen(kern, { last_view: 'controlpanel' });
    const seite = await neueSeite(browser);
    await seite.goto(kern.url);
    await seite.waitForSelector('#legal-gate');
    const annehmen = seite.locator('#legal-gate .legal-accept');
    assert.equal(await annehmen.isDisabled(), true);
    assert.equal(await seite.locator('html').getAttribute('data-bereit'), null);

    // German reading copy while German is shown; the box is ticked.
    assert.match(await seite.locator('.legal-text').innerText(), /Deutsche Lesefassung/);
    await seite.click('.legal-deutsch-box');
    assert.match(await seite.locator('.legal-text').innerText(), /^Terms of Use of Zelkor·Core/);

    // Escape does not get past the gate.
    await seite.keyboard.press('Escape');
    assert.equal(await seite.locator('#legal-gate').count(), 1);

    // Switching the language redraws the gate and keeps the button disabled.
    await seite.click('#legal-gate [data-lang="en"]');
    await seite.waitForSelector('#legal-gate h2:text("Terms of use and privacy")');
    assert.equal(await seite.locator('.legal-deutsch-box').count(), 0);
    assert.equal(await seite.locator('#legal-gate .legal-accept').isDisabled(), true);
    await seite.click('#legal-gate [data-doc="privacy"]');
    assert.match(await seite.locator('.legal-text').innerText(), /^Privacy Policy of Zelkor·Core/);
    await seite.click('#legal-gate [data-lang="de"]');

    await seite.click('.legal-consent-box');
    assert.equal(await annehmen.isDisabled(), false);
    await seite.click('#legal-gate .legal-accept');
    await seite.waitForSelector('html[data-bereit="ja"]');
    assert.equal(await seite.locator('#legal-gate').count(), 0);
    assert.equal(await ansicht(seite), 'uebersicht');
    assert.equal(await seite.getAttribute('#sidebar [data-view="uebersicht"]', 'aria-current'), 'page');

    assert.equal(await einstellung(kern, 'legal_accepted_version'), RECHTS_VERSION);
    assert.match(await einstellung(kern, 'legal_accepted_at'), /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(await einstellung(kern, 'first_run'), 'false');
    assert.match(await einstellung(kern, 'disclaimer_accepted_at'), /^\d{4}-\d\d-\d\dT.*\.\d{3}Z$/);
    // A fresh install records the version and shows nothing new.
    await einstellungWird(kern, 'neuigkeiten_gesehen', VERSION);
    assert.equal(await seite.locator('#neuigkeiten').count(), 0);
    assert.deepEqual(seite.konsolenFehler, []);

    // The next start goes straight to the last screen.
    await seite.click('#sidebar [data-view="controlpanel"]');
    await seite.reload();
    await seite.waitForSelector('html[data-bereit="ja"]');
    assert.equal(await seite.locator('#legal-gate').count(), 0);
    assert.equal(await ansicht(seite), 'controlpanel');
  } finally {
    await kern.beenden();
  }
});

test('das Tor auf dem Telefon: nichts scrollt seitwärts, beide Reiter ganz sichtbar', async () => {
  const kern = await starteKern();
  try {
    for (const sprache of ['de', 'ru', 'zh']) {
      await setzen(kern, { language: sprache });
      const seite = await neueSeite(browser, { breite: 390, hoehe: 844 });
      await seite.goto(kern.url);
      await seite.waitForSelector('#legal-gate .legal-text');
      for (const doc of ['terms', 'privacy']) {
        await seite.click(`#legal-gate [data-doc="${doc}"]`);
        assert.deepEqual(await seitwaerts(seite, '#legal-gate'), [], `${sprache}, ${doc}`);
        const [kasten, reiter] = await Promise.all([
          seite.locator('#legal-gate .legal-modal').boundingBox(),
          seite.locator('#legal-gate [role="tab"]').evaluateAll((l) => l.map((r) => r.getBoundingClientRect().right)),
        ]);
        for (const rechts of reiter) assert.ok(rechts <= kasten.x + kasten.width, `${sprache}: Reiter endet bei ${rechts}`);
      }
      await seite.context().close();
    }
  } finally {
    await kern.beenden();
  }
});

test('geänderte Rechtstexte fragen erneut; eine unbekannte letzte Ansicht zeigt die Übersicht', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern, { legal_accepted_version: '00000000', last_view: 'gibtsnicht' });
    const seite = await neueSeite(browser);
    await seite.goto(kern.url);
    await seite.waitForSelector('#legal-gate');
    await seite.click('.legal-consent-box');
    await seite.click('#legal-gate .legal-accept');
    await seite.waitForSelector('html[data-bereit="ja"]');
    assert.equal(await ansicht(seite), 'uebersicht');
    assert.equal(await einstellung(kern, 'legal_accepted_version'), RECHTS_VERSION);
  } finally {
    await kern.beenden();
  }
});

test('nach einem Update zeigt „Was ist neu“ die Hinweise einmal', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern, { neuigkeiten_gesehen: '0.4.18' });
    const seite = await oeffne(browser, kern);
    await seite.waitForSelector('#neuigkeiten');
    assert.equal(await seite.locator('#neuigkeiten h2').innerText(), `Was ist neu in ${VERSION}`);
    // Every release brings its notes.
    const notizen = de.neu[`v${VERSION.replaceAll('.', '_')}`];
    assert.ok(notizen, `keine Hinweise zu ${VERSION} in ui/shell/texte/de.js`);
    assert.equal(await seite.locator('#neuigkeiten .neu-liste').innerText(), notizen.split('\n').map((z) => z.trim()).filter(Boolean).join('\n'));
    // No bot list to offer (the bot commands are not there): no offer.
    assert.equal(await seite.locator('#neuigkeiten .neu-bots').count(), 0);
    assert.equal(await einstellung(kern, 'neuigkeiten_gesehen'), VERSION);
    await seite.click('#neuigkeiten .neu-ok');
    assert.equal(await seite.locator('#neuigkeiten').count(), 0);

    const gelesen = antwortAuf(seite, 'get_setting', (a) => a.key === 'neuigkeiten_gesehen');
    await seite.reload();
    await gelesen;
    await ruhig(seite);
    assert.equal(await seite.locator('#neuigkeiten').count(), 0);
  } finally {
    await kern.beenden();
  }
});

test('ein Startaufruf ohne Antwort lässt das Fenster nicht leer; ein gescheitertes Lesen der Zustimmung öffnet nicht das Tor', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    // The version never comes: the start goes on without it.
    let seite = await neueSeite(browser);
    await seite.route('**/ipc/get_app_version', () => {});
    await seite.goto(kern.url);
    await seite.waitForSelector('html[data-bereit="ja"]');
    assert.equal(await ansicht(seite), 'uebersicht');
    assert.equal(await seite.locator('#legal-gate').count(), 0);
    await seite.context().close();

    // The accepted version cannot be read: no gate for a user who agreed,
    // but the reason.
    seite = await neueSeite(browser);
    await seite.route('**/ipc/get_setting', (route) => (route.request().postDataJSON()?.key === 'legal_accepted_version'
      ? route.abort('connectionreset') : route.continue()));
    await seite.goto(kern.url);
    await seite.waitForSelector('#legal-gate, #error-host .error-banner');
    assert.equal(await seite.locator('#legal-gate').count(), 0);
    assert.match(await seite.locator('#error-host .error-banner').innerText(),
      /konnte die Oberfläche nicht starten: Keine Verbindung zu Zelkor·Core/);
    await seite.context().close();
  } finally {
    await kern.beenden();
  }
});
