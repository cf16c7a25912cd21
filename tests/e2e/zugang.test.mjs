// Every screen and dialog with the keyboard alone and by its contrast, in
// both themes: skip links, focus order, dialogs that hold the focus, close
// on Escape (the legal gate excepted) and give it back, WCAG AA contrast of
// all rendered text, and feedback that covers nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite, ANDROID, VERSION } from './harness.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { bekannt, navigiere, bis } from './seite.mjs';
import { kontrastMaengel, fokus, tabFolge, hatFokus, vonVorn } from './zugang.mjs';

let sb;
let kern;
let browser;
const konto = {};

const ok = async (befehl, args = {}) => {
  const a = await kern.rufe(befehl, args);
  assert.ok('ok' in a, `${befehl}: ${JSON.stringify(a)}`);
  return a.ok;
};
const inTagen = (tage) => new Date(Date.now() + tage * 864e5).toISOString().slice(0, 10);

before(async () => {
  sb = await starteSchluesselbund();
  kern = await starteKern({ umgebung: sb.umgebung });
  await bekannt(kern);
  // Accounts in every state the card colours: expiry ok, soon, critical and
  // past, a test-network account of another exchange, an old plain key.
  for (const [name, tage] of [['Grün', 100], ['Gelb', 20], ['Rot', 5], ['Abgelaufen', -3]]) {
    konto[name] = await ok('hl_account_add', { name });
    await ok('hl_account_set_valid_until', { id: konto[name], date: inTagen(tage) });
  }
  await ok('store_credential', { key: `hl_private_key__${konto['Grün']}`, value: `0x${'ab'.repeat(32)}` });
  konto.okx = await ok('hl_account_add', { name: 'Spielgeld OKX' });
  await ok('store_credential', { key: `bx_boerse__${konto.okx}`, value: 'okx' });
  await ok('hl_account_set_testnet', { id: konto.okx, testnet: true });
  await ok('store_credential', { key: 'hl_private_key', value: `0x${'cd'.repeat(32)}` });
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  assert.equal(await kern?.beenden(), 0);
  await sb?.beenden();
});

const json = (route, wert) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: wert }) });

const EINTRAEGE = ['strategy', 'optimization', 'analysis', 'connection', 'bot', 'scan', 'setup', 'briefing', 'system']
  .map((category, i) => ({ id: 50 - i, created_at: `2026-03-0${1 + (i % 9)} 1${i}:04:05`, category, message: `t:{"k":"bot_added","p":{"name":"Bot ${i}"}}` }));

// A page past the gate; answers of later subsystems stood in at its edge.
async function seite({ breite = 1280, hoehe = 800, handy = false, antworten = {} } = {}) {
  const s = await neueSeite(browser, { breite, hoehe, ...(handy ? { userAgent: ANDROID } : {}) });
  const alle = {
    get_recent_activity: EINTRAEGE,
    check_for_update: { available: true, version: '0.5.0', current_version: VERSION },
    boersen_status: [{ boerse: 'hyperliquid', erreichbar: true }, { boerse: 'okx', erreichbar: false }],
    ...antworten,
  };
  for (const [befehl, wert] of Object.entries(alle)) await s.route(`**/ipc/${befehl}`, (r) => json(r, wert));
  await s.goto(kern.url);
  await s.waitForSelector('html[data-bereit="ja"]');
  return s;
}

const modul = (s, pfad, aufruf, ...args) => s.evaluate(([p, a, w]) => import(p).then((m) => m[a](...w)), [pfad, aufruf, args]);
const thema = (s, name) => modul(s, '/shell/rahmen.js', 'themaSetzen', name);
const geoeffnet = (s, id) => s.waitForSelector(`.konto[data-konto="${id}"].is-offen`);
async function kontoOeffnen(s, id) {
  if (await s.locator(`.konto[data-konto="${id}"].is-offen`).count() === 0) await s.click(`.konto[data-konto="${id}"] .konto-klappe`);
  await geoeffnet(s, id);
}

// --- Contrast ---------------------------------------------------------------

// Each state: a name and how to get there; the text below `wurzel` is measured
// in the dark and in the light theme.
const ZUSTAENDE = [
  ['Übersicht', async (s) => { await navigiere(s, 'uebersicht'); }],
  ['KI-Claude', async (s) => { await navigiere(s, 'strategy'); }],
  ['Einrichtung', async (s) => { await navigiere(s, 'einrichtung'); }],
  ['Setup: Sprache, Konten, Altschlüssel, Farben Standard', async (s) => {
    await navigiere(s, 'setup');
    await kontoOeffnen(s, konto['Grün']);
    await s.waitForSelector('.konto-alt');
  }],
  ['Setup: Konto bald ablaufend, neues Konto, Schlüssel eintragen', async (s) => {
    await kontoOeffnen(s, konto.Gelb);
    await s.click('[data-action="konto-neu"]');
    await s.click(`[data-action="konto-schluessel-aendern"][data-key="hl_master_address__${konto.Gelb}"]`);
    await s.waitForSelector('#konto-neu-name');
    await s.waitForSelector(`#konto-wert-hl_master_address__${konto.Gelb}`);
  }],
  ['Setup: Konto kritisch, Datum ändern', async (s) => {
    await kontoOeffnen(s, konto.Rot);
    await s.click(`[data-action="konto-datum-aendern"][data-id="${konto.Rot}"]`);
    await s.waitForSelector(`#konto-datum-${konto.Rot}`);
  }],
  ['Setup: abgelaufen', async (s) => { await kontoOeffnen(s, konto.Abgelaufen); }],
  ['Setup: Testnetz einer anderen Börse, Farben Gelb und Grau', async (s) => {
    await kontoOeffnen(s, konto.okx);
    await s.selectOption('#direction-schema', 'neutral');
    await s.waitForSelector('#toast-host .toast-ok');
  }],
  ['Log-Daten mit allen Kategorien', async (s) => {
    await s.selectOption('#direction-schema', 'standard').catch(() => {});
    await navigiere(s, 'controlpanel');
    await s.waitForSelector('.akt-kat[data-kat="bot"]');
  }],
  ['Rückmeldungen: Meldungen, Fehlerbanner, Update-Banner, Arbeitsanzeige', async (s) => {
    await s.waitForSelector('#update-banner:not([hidden])');
    await s.evaluate(() => Promise.all([import('/shell/rueckmeldung.js'), import('/shell/rufe.js')]).then(([r, c]) => {
      r.meldung('Hinweis', 'info');
      r.meldung('Gespeichert.', 'ok');
      r.meldung('Bitte zuerst einen Wert eingeben.', 'warn');
      r.fehlerBanner('Der Server antwortet nicht.');
      c.arbeitet.beginn();
    }));
    await s.waitForSelector('#zc-busy:visible');
  }],
  ['Statusleiste in allen Zuständen', async (s) => {
    await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => m.fehlerBannerWeg()));
    await modul(s, '/shell/rahmen.js', 'statusEreignis', { claude: true, wecker: 'error', vps: 'warn', vps_detail: '1/2', db: 'ok' });
  }],
  ['Rückfrage', async (s) => {
    await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => { m.bestaetige('Wirklich löschen?'); }));
    await s.waitForSelector('.modal-confirm');
  }, '.modal-frage'],
  ['Formulardialog', async (s) => {
    await s.keyboard.press('Escape');
    await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => {
      m.formularDialog('<h2>Name</h2><label class="feld"><span>Kontoname</span><input type="text" placeholder="z. B. Hauptkonto"></label><p class="hinweis">Ein Hinweis.</p>');
    }));
  }, '.modal-form'],
  ['Rechtstexte', async (s) => {
    await s.keyboard.press('Escape');
    await navigiere(s, 'setup');
    await s.click('#karte-recht [data-recht="privacy"]');
    await s.waitForSelector('#legal-viewer .legal-text h2');
  }, '#legal-viewer'],
  ['Was ist neu', async (s) => {
    await s.keyboard.press('Escape');
    // A version whose release notes stay in the tables.
    await modul(s, '/shell/neuigkeiten.js', 'neuigkeitenZeigen', '0.4.19');
    await s.waitForSelector('#neuigkeiten .neu-bots');
  }, '#neuigkeiten'],
];

test('Kontrast: jeder Text auf jedem Bildschirm und in jedem Dialog erfüllt WCAG AA, hell und dunkel', async (t) => {
  const s = await seite({ antworten: { get_bot_configs: [{ id: 1, name: 'Nordwind', account_id: 'x' }] } });
  await modul(s, '/shell/rahmen.js', 'chipAktualisieren');
  for (const [name, hin, wurzel = 'body'] of ZUSTAENDE) {
    await t.test(name, async () => {
      await hin(s);
      for (const th of ['dark', 'light']) {
        await thema(s, th);
        assert.deepEqual(await kontrastMaengel(s, wurzel), [], `${name}, ${th}`);
      }
    });
  }
  assert.deepEqual(s.konsolenFehler, []);
});

test('Kontrast auf dem Handy: Abschnitte des Setups, „Mehr“, Tab-Leiste, Sprunglink', async () => {
  const s = await seite({ breite: 390, hoehe: 844, handy: true });
  await navigiere(s, 'setup', 'karte-konten');
  await s.waitForSelector('details[data-setup-klappe="serverbots"] .weg-zeile', { state: 'attached' });
  await s.click('details[data-setup-klappe="serverbots"] summary');
  await s.waitForSelector('details[data-setup-klappe="serverbots"][open] .weg-zeile');
  for (const th of ['dark', 'light']) {
    await thema(s, th);
    assert.deepEqual(await kontrastMaengel(s), [], `Setup, ${th}`);
  }
  await navigiere(s, 'mehr');
  await vonVorn(s);
  await s.keyboard.press('Tab');
  await s.waitForSelector('.sprunglink:focus');
  for (const th of ['dark', 'light']) {
    await thema(s, th);
    assert.deepEqual(await kontrastMaengel(s), [], `Mehr, ${th}`);
  }
});

// --- Keyboard ---------------------------------------------------------------

test('Sprunglinks führen an der Titelleiste vorbei zur Navigation und zur Seite', async () => {
  const s = await seite();
  await navigiere(s, 'setup');
  await s.keyboard.press('Tab');
  let f = await fokus(s);
  assert.ok(await hatFokus(s, '.sprunglink[data-sprung="sidebar"]'), f.wo);
  assert.ok(f.markiert && f.sichtbar, 'der Sprunglink ist zu sehen');
  await s.keyboard.press('Enter');
  assert.ok(await hatFokus(s, '#sidebar .nav-item[data-view="setup"]'), (await fokus(s)).wo);

  await s.reload();
  await s.waitForSelector('html[data-bereit="ja"]');
  await s.keyboard.press('Tab');
  await s.keyboard.press('Tab');
  assert.ok(await hatFokus(s, '.sprunglink[data-sprung="main"]'), (await fokus(s)).wo);
  await s.keyboard.press('Enter');
  assert.ok(await hatFokus(s, '#main'), (await fokus(s)).wo);
  await s.keyboard.press('Tab');
  f = await fokus(s, '#main');
  assert.ok(f.drinnen, `${f.wo} liegt in der Seite`);
});

// The texts of the elements Tab should reach, in the page's own order.
const stationen = (s) => s.evaluate(() => {
  const sel = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';
  return [...document.querySelectorAll(sel)].filter((el) => el.checkVisibility({ visibilityProperty: true })
    && el.getClientRects().length > 0).map((el) => el.textContent.trim().slice(0, 30));
});

// The Tab order equals the page's order, every stop is marked and in sight,
// and the exchange chip, which does nothing, is no stop.
async function tabRunde(s, name) {
  // Screens draw again as their loads answer: wait until the stops hold still.
  let erwartet = await stationen(s);
  let gleich = 0;
  await bis(async () => {
    const vorher = JSON.stringify(erwartet);
    erwartet = await stationen(s);
    gleich = JSON.stringify(erwartet) === vorher ? gleich + 1 : 0;
    return gleich >= 10;
  });
  await vonVorn(s);
  const folge = await tabFolge(s, erwartet.length);
  const orte = folge.map((f) => f.wo);
  assert.equal(new Set(orte).size, orte.length, `${name}: keine Station doppelt: ${orte.join(' → ')}`);
  assert.ok(!orte.includes('#hl-status'), `${name}: der Börsen-Chip ist keine Station`);
  for (const [i, f] of folge.entries()) {
    assert.ok(f.markiert && f.sichtbar, `${name}: ${f.wo} (Station ${i + 1}: ${orte.join(' → ')}) ist markiert und zu sehen`);
  }
  assert.deepEqual(folge.map((f) => f.text), erwartet, `${name}: Reihenfolge`);
}

test('Tab-Reihenfolge über jeden Bildschirm, am Schreibtisch und auf dem Handy', async () => {
  const s = await seite();
  for (const id of ['uebersicht', 'strategy', 'einrichtung', 'setup', 'controlpanel']) {
    await navigiere(s, id);
    if (id === 'uebersicht') {
      await s.waitForSelector('[data-aktion="sb-klapp"]');
      // The status bar's first values come with the core's first status event.
      await s.waitForFunction(() => !document.querySelector('#item-db')?.textContent.includes('—'));
    }
    if (id === 'einrichtung') await s.waitForSelector('.einr-inhalt [data-aktion="liste"]');
    if (id === 'setup') {
      // Every load of the page has drawn: the accounts and the update check.
      await s.waitForSelector('#karte-konten .konten-liste');
      await s.waitForSelector('[data-action="install-update"]');
    }
    await tabRunde(s, id);
  }
  const h = await seite({ breite: 390, hoehe: 844, handy: true });
  for (const id of ['uebersicht', 'einrichtung', 'mehr', 'setup']) {
    await navigiere(h, id);
    if (id === 'einrichtung') await h.waitForSelector('.einr-inhalt [data-aktion="liste"]');
    if (id === 'setup') await h.waitForSelector('details[data-setup-klappe="serverbots"]');
    await tabRunde(h, `Handy ${id}`);
  }
});

// Opens a dialog from `opener` with Enter; Tab and Shift+Tab stay inside;
// Escape closes it and the focus is back on (the redrawn) opener.
async function dialogPruefen(s, opener, dialog, { escape = true } = {}) {
  await s.focus(opener);
  await s.keyboard.press('Enter');
  await s.waitForSelector(dialog);
  const drin = await s.locator(`${dialog} button, ${dialog} input, ${dialog} [tabindex="0"]`).count();
  assert.ok((await fokus(s, dialog)).drinnen, `${dialog}: der Fokus ist im Dialog`);
  for (const f of [...await tabFolge(s, drin + 2, { drinnen: dialog }), ...await tabFolge(s, drin + 2, { zurueck: true, drinnen: dialog })]) {
    assert.ok(f.drinnen, `${dialog}: Tab blieb im Dialog, war auf ${f.wo}`);
  }
  await s.keyboard.press('Escape');
  if (!escape) {
    assert.equal(await s.locator(dialog).count(), 1, `${dialog} bleibt bei Escape`);
    assert.ok((await fokus(s, dialog)).drinnen);
    return;
  }
  await s.waitForSelector(dialog, { state: 'detached' });
  await s.waitForFunction((sel) => document.activeElement?.matches(sel), opener);
  assert.ok((await fokus(s)).markiert, `${opener} zeigt den Fokus wieder`);
}

test('Dialoge halten den Fokus, schließen mit Escape und geben ihn zurück', async () => {
  const s = await seite({ antworten: { get_bot_configs: [{ id: 1, name: 'Nordwind', account_id: 'x' }] } });

  await navigiere(s, 'controlpanel');
  await s.waitForSelector('.akt-liste');
  await dialogPruefen(s, '.akt-leeren', '.modal-frage');
  assert.equal(await s.locator('.akt-zeile').count(), EINTRAEGE.length);

  // Removing an account asks first; Escape keeps the account.
  await navigiere(s, 'setup');
  const loeschen = `[data-action="konto-loeschen"][data-id="${konto.Gelb}"]`;
  await s.waitForSelector(loeschen);
  await dialogPruefen(s, loeschen, '.modal-frage');
  assert.ok((await kern.rufe('hl_account_list')).ok.some((k) => k.id === konto.Gelb));

  // The legal viewer of the setup page, and What's new with the bot offer,
  // whose confirmation on top closes alone.
  await dialogPruefen(s, '#karte-recht [data-recht="terms"]', '#legal-viewer');
  await s.focus('[data-action="show-news"]');
  await s.keyboard.press('Enter');
  await s.waitForSelector('#neuigkeiten .neu-bots');
  await dialogPruefen(s, '#neuigkeiten .neu-bots', '.modal-frage');
  assert.equal(await s.locator('#neuigkeiten').count(), 1);
  await s.keyboard.press('Escape');
  await s.waitForSelector('#neuigkeiten', { state: 'detached' });
  await s.waitForFunction(() => document.activeElement?.matches('[data-action="show-news"]'));

  // A form dialog starts on its first field.
  await s.evaluate(() => {
    const b = document.createElement('button');
    b.id = 'probe-oeffner';
    b.textContent = 'Formular';
    b.addEventListener('click', () => import('/shell/rueckmeldung.js').then((m) => m.formularDialog('<input type="text" id="probe-feld"><button type="button">Speichern</button>')));
    document.body.append(b);
  });
  await dialogPruefen(s, '#probe-oeffner', '.modal-form');

  // Escape with a dialog open leaves the banner; the frame behind ignores it.
  await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => m.fehlerBanner('bleibt')));
  await s.focus('#probe-oeffner');
  await s.keyboard.press('Enter');
  await s.waitForSelector('.modal-form');
  await s.keyboard.press('Escape');
  assert.equal(await s.locator('#error-host .error-banner').count(), 1);
  assert.deepEqual(s.konsolenFehler, []);
});

test('das Rechtstor hält den Fokus und lässt sich mit Escape nicht schließen', async () => {
  const s = await neueSeite(browser);
  await s.route('**/ipc/get_setting', (r) => (r.request().postDataJSON()?.key === 'legal_accepted_version' ? json(r, '') : r.continue()));
  await s.goto(kern.url);
  await s.waitForSelector('#legal-gate');
  assert.ok((await fokus(s, '#legal-gate')).drinnen);
  for (const f of await tabFolge(s, 16, { drinnen: '#legal-gate' })) assert.ok(f.drinnen, `Tab blieb im Tor, war auf ${f.wo}`);
  await s.keyboard.press('Escape');
  assert.equal(await s.locator('#legal-gate').count(), 1);
  // A tab keeps the focus across the dialog's redraw.
  await s.focus('#legal-gate [data-doc="privacy"]');
  await s.keyboard.press('Enter');
  await s.waitForSelector('#legal-gate [data-doc="privacy"][aria-selected="true"]');
  assert.ok(await hatFokus(s, '#legal-gate [data-doc="privacy"]'), (await fokus(s)).wo);
});

// --- Feedback and layout ------------------------------------------------------

// Found and measured in one step: a screen that redraws between the two
// would leave a detached element without a box.
const rechteck = async (s, sel) => {
  await s.waitForSelector(sel);
  return s.evaluate((w) => {
    const r = document.querySelector(w)?.getBoundingClientRect();
    return r ? { x: r.x, y: r.y, width: r.width, height: r.height } : null;
  }, sel);
};
const ueberlappt = (a, b) => a && b && a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

test('Meldungen und Banner verdecken nichts; eine alte Warnung weicht der neuen Meldung', async () => {
  for (const [breite, hoehe] of [[1280, 800], [390, 844]]) {
    const s = await seite({ breite, hoehe, handy: breite < 700 });
    await navigiere(s, 'setup', 'karte-konten');
    await kontoOeffnen(s, konto['Grün']);
    const titel = await rechteck(s, '#main h1');
    await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => {
      m.fehlerBanner('Der Server antwortet nicht.');
      m.meldung('Bitte zuerst einen Wert eingeben.', 'warn');
    }));
    await s.waitForSelector('#toast-host .toast-warn');
    // The banner pushes the screen down; the toast has a row of its own.
    const banner = await rechteck(s, '#error-host .error-banner');
    assert.ok(!ueberlappt(banner, await rechteck(s, '#main h1')), `${breite}: der Banner liegt nicht über dem Titel`);
    assert.ok((await rechteck(s, '#main h1')).y >= titel.y, `${breite}: der Titel rückt nach unten`);
    const toast = await rechteck(s, '#toast-host .toast');
    const main = await rechteck(s, '#main');
    assert.ok(toast.y >= main.y + main.height, `${breite}: die Meldung liegt unter der Seite, nicht auf ihr`);
    // A newer notice replaces the stale warning instead of standing beside it.
    await s.evaluate(() => import('/shell/rueckmeldung.js').then((m) => m.meldung('Gespeichert.', 'ok')));
    assert.deepEqual(await s.locator('#toast-host .toast').allInnerTexts(), ['Gespeichert.']);
    await s.context().close();
  }
});

test('Log-Daten: eine Bildlaufleiste; die 12-Stunden-Zeit berührt die Kategorie nicht', async () => {
  const viele = Array.from({ length: 120 }, (_, i) => ({
    id: 500 - i, created_at: `2026-03-04 ${String(i % 24).padStart(2, '0')}:04:05`, category: i % 2 ? 'optimization' : 'bot',
    message: `t:{"k":"bot_added","p":{"name":"Bot ${i}"}}`,
  }));
  const s = await seite({ antworten: { get_recent_activity: viele } });
  await s.evaluate(() => import('/shell/i18n.js').then((m) => m.spracheSetzen('en')));
  await navigiere(s, 'controlpanel');
  await s.waitForSelector('.akt-zeile');
  assert.match(await s.locator('.akt-zeit').first().innerText(), /^\d\d\/\d\d\/2026 \d\d:\d\d:\d\d\s[AP]M$/);
  const scroller = await s.evaluate(() => [...document.querySelectorAll('#main, #main *')]
    .filter((el) => el.scrollHeight > el.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(el).overflowY)).map((el) => el.id || el.className));
  assert.deepEqual(scroller, ['main']);
  const abstaende = await s.evaluate(() => [...document.querySelectorAll('.akt-zeile')].map((z) =>
    z.querySelector('.akt-kat').getBoundingClientRect().left - z.querySelector('.akt-zeit').getBoundingClientRect().right));
  assert.ok(Math.min(...abstaende) >= 8, `Abstand Zeit–Kategorie: ${Math.min(...abstaende)} px`);
  // Scrolled down, a refresh keeps the reading position.
  await s.evaluate(() => { document.getElementById('main').scrollTop = 1500; });
  const oben = await s.evaluate(() => document.elementFromPoint(700, 300)?.closest('.akt-zeile')?.dataset.key);
  await s.route('**/ipc/get_recent_activity', (r) => json(r, [{ ...viele[0], id: 999 }, ...viele]));
  await s.waitForSelector('.akt-zeile[data-key="999"]');
  assert.equal(await s.evaluate(() => document.elementFromPoint(700, 300)?.closest('.akt-zeile')?.dataset.key), oben);
});
