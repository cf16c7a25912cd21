// The card "Server-Zugang" against the real core: the application's key pair
// made on first load, the two ways of placing it, the address checks, a check
// that fails with the runner's message, and the account card's "An die Bots
// geben" row; the card "Zelkor·Core Control" beside it where no server
// answers (the whole road to a real server is in panel.test.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteBrowser, neueSeite, ANDROID } from './harness.mjs';
import { mitKernUndSchluesselbund } from './schluesselbund.mjs';
import { oeffne, navigiere, bis, ruhig, antwortAuf, setzen, feldFehlerVon, sprache } from './seite.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const toast = (seite, art, text) => seite.waitForSelector(`#toast-host .toast-${art}:text-is("${text}")`);

// Each case: language, address, user, the button, and the marked fields.
const KEINE_ADRESSE = 'Das ist keine Server-Adresse — die IPv4-Adresse (vier Zahlen mit Punkten) oder den Namen des Servers eintragen, z. B. 203.0.113.10.';
const FELD_FAELLE = [
  ['de', '', 'root', 'server-save', { 'server-host': 'Bitte ausfüllen.' }],
  ['de', '"><img src=x onerror=alert(1)>', 'root', 'server-save', { 'server-host': KEINE_ADRESSE }],
  ['de', '1.2.3', 'root', 'server-save', { 'server-host': KEINE_ADRESSE }],
  ['de', '-server.example.com', 'root', 'server-save', { 'server-host': KEINE_ADRESSE }],
  ['de', '203.0.113.10', 'Root!', 'server-save', { 'server-user': 'Das ist kein Benutzername für den Server: Kleinbuchstaben, Ziffern, _ und - (meist root).' }],
  // Nothing stored yet: the check has no server to ask.
  ['de', '', 'root', 'server-check', { 'server-host': 'Zuerst die Adresse des Servers eintragen und speichern.' }],
  ['ru', 'mein server', 'root', 'server-save', { 'server-host': 'Это не адрес сервера: введи IPv4-адрес (четыре числа через точки) или имя сервера, напр. 203.0.113.10.' }],
  ['ru', '', 'root', 'server-check', { 'server-host': 'Сначала введи адрес сервера и сохрани его.' }],
  ['zh', '', '', 'server-save', { 'server-host': '请填写此项。' }],
  ['zh', 'bad_host', 'root', 'server-save', { 'server-host': '这不是服务器地址：请填写服务器的 IPv4 地址（用点分隔的四个数字）或服务器名称，例如 203.0.113.10。' }],
];

async function pruefeFelder(seite, faelle) {
  for (const [code, host, user, knopf, erwartet] of faelle) {
    const wie = JSON.stringify([code, host, user, knopf]);
    await sprache(seite, code, 'bots');
    const karte = seite.locator('#karte-server');
    await karte.locator('.server-mono').first().waitFor();
    await karte.locator('#server-host').fill(host);
    await karte.locator('#server-user').fill(user);
    await karte.locator(`[data-action="${knopf}"]`).click();
    await bis(async () => Object.keys((await feldFehlerVon(seite, '#karte-server')).fehler).length > 0);
    const { fehler, fokus } = await feldFehlerVon(seite, '#karte-server');
    assert.deepEqual(fehler, erwartet, wie);
    const feld = Object.keys(erwartet)[0];
    assert.equal(fokus, feld, wie);
    assert.equal(await karte.locator('.server-fehler').count(), 0, wie);
    // The sentence stands right under its field, inside the window. Both
    // are measured at once: the card may redraw in between, marks kept.
    const [f, satz] = await seite.evaluate((id) => {
      const feld = document.getElementById(id);
      const kasten = (e) => { const r = e.getBoundingClientRect(); return { y: r.y, height: r.height }; };
      return [kasten(feld), kasten(document.getElementById(feld.dataset.feldFehler))];
    }, feld);
    assert.ok(satz.y >= f.y + f.height - 1 && satz.y - (f.y + f.height) < 24, `${wie}: ${JSON.stringify([f, satz])}`);
    assert.ok(satz.y + satz.height <= 800, `${wie}: im Fenster`);
  }
}

test('Server-Zugang: Schlüssel, Zeile für den Server, Adresse, Prüfung und An die Bots geben', async () => {
  await mitKernUndSchluesselbund(async (kern) => {
    const seite = await oeffne(browser, kern);
    await seite.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(kern.url).origin });
    await navigiere(seite, 'bots');
    const karte = seite.locator('#karte-server');
    await karte.locator('.server-mono').first().waitFor();

    // First start: the key pair exists, no address, user root, no fingerprint.
    const schluessel = (await karte.locator('.server-mono').first().innerText()).trim();
    assert.match(schluessel, /^ssh-ed25519 [A-Za-z0-9+/]+=* zelkor-core$/);
    assert.equal((await kern.rufe('get_server_zugang')).ok.public_key, schluessel);
    assert.equal(await karte.locator('#server-host').inputValue(), '');
    assert.equal(await karte.locator('#server-user').inputValue(), 'root');
    assert.equal(await karte.locator('.server-abdruck').count(), 0);
    assert.equal(await karte.locator('.server-mono').nth(1).innerText(),
      `mkdir -p ~/.ssh && printf '\\n%s\\n' '${schluessel}' >> ~/.ssh/authorized_keys && chmod 600 ~/.ssh/authorized_keys`);
    assert.equal(await karte.locator('details.server-hilfe').getAttribute('open'), '');

    await karte.locator('[data-action="server-copy-line"]').click();
    await toast(seite, 'ok', 'Kopiert.');
    assert.ok((await seite.evaluate(() => navigator.clipboard.readText())).includes(`'${schluessel}'`));
    await karte.locator('[data-action="server-copy-key"]').click();
    await bis(async () => (await seite.evaluate(() => navigator.clipboard.readText())) === schluessel);

    // Address and user are checked at their fields, in the chosen language:
    // marked, the sentence right under the field and in sight, the focus
    // kept there; nothing is sent. A value that would break out of the
    // attribute stays text.
    const gesendet = [];
    seite.on('request', (r) => { if (/\/ipc\/(save_server_zugang|server_pruefen)$/.test(r.url())) gesendet.push(r.url()); });
    await pruefeFelder(seite, FELD_FAELLE);
    assert.equal(await seite.locator('#karte-server img').count(), 0);
    assert.deepEqual(gesendet, []);
    await sprache(seite, 'de', 'bots');
    await karte.locator('.server-mono').first().waitFor();

    await karte.locator('#server-host').fill(' 127.0.0.1 ');
    await karte.locator('#server-user').fill('');
    await karte.locator('[data-action="server-save"]').click();
    await toast(seite, 'ok', 'Server-Adresse gespeichert.');
    assert.deepEqual((await kern.rufe('get_server_zugang')).ok.host, '127.0.0.1');
    assert.equal(await karte.locator('#server-user').inputValue(), 'root');

    // The check reaches no server that lets the key in: the runner's
    // sentence in the card, the button usable again, no prepare button.
    await karte.locator('[data-action="server-check"]').click();
    await seite.waitForSelector('#karte-server .server-fehler:has-text("127.0.0.1")');
    assert.equal(await karte.locator('[data-action="server-check"]').isDisabled(), false);
    assert.equal(await karte.locator('[data-action="server-prepare"]').count(), 0);

    // "An die Bots geben" on an account without bots.
    const konto = await kern.rufe('hl_account_add', { name: 'Hauptkonto' });
    assert.ok('ok' in konto, JSON.stringify(konto));
    const id = konto.ok.id ?? konto.ok;
    await navigiere(seite, 'mehr');
    await navigiere(seite, 'setup');
    const eintrag = seite.locator(`.konto[data-konto="${id}"]`);
    await eintrag.waitFor();
    if (await eintrag.evaluate((el) => !el.classList.contains('is-offen'))) await eintrag.locator('.konto-klappe').click();
    const knopf = eintrag.locator('.konto-zeile[data-feld="an-bots"] [data-action="an-bots"]');
    await knopf.waitFor();
    await knopf.click();
    await seite.waitForSelector('.modal-confirm');
    assert.equal(await seite.locator('.modal-confirm .modal-text').innerText(),
      'Schlüssel und Ablaufdatum dieses Kontos in alle Bots schreiben, die damit handeln? Die Bots starten dabei kurz neu, offene Positionen bleiben.');
    await seite.click('.modal-confirm [data-action="ok"]');
    await seite.waitForSelector('.error-banner .error-text:has-text("Mit diesem Konto handelt noch kein Bot auf deinem Server.")');
    assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
  });
});

// Holds a command's requests until `los` is called.
async function halte(seite, befehl) {
  let los;
  const frei = new Promise((ok) => { los = ok; });
  let angekommen;
  const da = new Promise((ok) => { angekommen = ok; });
  await seite.route(`**/ipc/${befehl}`, async (route) => { angekommen(); await frei; await route.continue(); });
  return { da, los };
}

test('Server-Zugang: after saving, the fields show what was stored even when the screen redrew in between', async () => {
  await mitKernUndSchluesselbund(async (kern) => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'bots');
    const karte = seite.locator('#karte-server');
    await karte.locator('.server-mono').first().waitFor();
    await navigiere(seite, 'mehr');
    // The screen's load finishes while the save is on its way: its redraw
    // keeps what was typed, the save must still show what was stored.
    const laden = await halte(seite, 'get_vps_credentials');
    await navigiere(seite, 'bots');
    await laden.da;
    await karte.locator('#server-host').fill(' 127.0.0.1 ');
    await karte.locator('#server-user').fill('');
    const speichern = await halte(seite, 'save_server_zugang');
    await karte.locator('[data-action="server-save"]').click();
    await speichern.da;
    await seite.evaluate(() => { document.getElementById('karte-server').dataset.alt = '1'; });
    laden.los();
    await bis(async () => seite.evaluate(() => !document.getElementById('karte-server').dataset.alt));
    assert.equal(await karte.locator('#server-user').inputValue(), '');
    // The control panel's card loads last after a save, then the screen redraws.
    const zuletzt = antwortAuf(seite, 'web_panel_stand');
    speichern.los();
    await toast(seite, 'ok', 'Server-Adresse gespeichert.');
    assert.deepEqual([await karte.locator('#server-host').inputValue(), await karte.locator('#server-user').inputValue()],
      ['127.0.0.1', 'root']);
    await zuletzt;
    await ruhig(seite);
    assert.deepEqual([await karte.locator('#server-host').inputValue(), await karte.locator('#server-user').inputValue()],
      ['127.0.0.1', 'root']);
    assert.deepEqual(seite.konsolenFehler, []);
  });
});

// Answers a command at the page's edge instead of the core.
const standIn = (seite, befehl, wert) => seite.route(`**/ipc/${befehl}`, (route) =>
  route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) }));

test('Server-Zugang: a failed check after preparing or forgetting the key stays in the card', async () => {
  await mitKernUndSchluesselbund(async (kern) => {
    assert.ok('ok' in await kern.rufe('save_server_zugang', { host: '127.0.0.1', user: '' }));
    const seite = await oeffne(browser, kern);
    // A stored fingerprint, so that "forget" is offered.
    const zugang = (await kern.rufe('get_server_zugang')).ok;
    await standIn(seite, 'get_server_zugang', { ok: { ...zugang, abdruck: 'SHA256:altAltAltAltAltAltAltAltAltAltAltAltAltAltAlt' } });
    await standIn(seite, 'server_pruefen', { ok: { hostname: 'vps', system: 'Debian 12', ram_mb: 2048, ram_frei_mb: 1024,
      platte_frei: '20G', python: '3.11', venv: true, nginx: true, systemd: true, root: true, bots: [], vorbereitet: false,
      waechter: false, ipv4: ['203.0.113.10'], adresse_ipv6: false, ipv4_ok: true } });
    await navigiere(seite, 'bots');
    const karte = seite.locator('#karte-server');
    await karte.locator('[data-action="server-check"]').click();
    await karte.locator('[data-action="server-prepare"]').waitFor();

    // From now on the check reaches no server (the core's own answer).
    await seite.unroute('**/ipc/server_pruefen');
    await standIn(seite, 'server_vorbereiten', { ok: ['Python-Umgebung', 'FERTIG'] });
    await karte.locator('[data-action="server-prepare"]').click();
    await seite.click('.modal-confirm [data-action="ok"]');
    await toast(seite, 'ok', 'Server vorbereitet.');
    await seite.waitForSelector('#karte-server .server-fehler:has-text("127.0.0.1")');
    await seite.waitForSelector('#karte-server [data-action="server-check"]:not([disabled])');
    assert.match(await karte.locator('.server-fehler').innerText(), /127\.0\.0\.1/);

    // Forgetting the key: no success notice while the check failed.
    await standIn(seite, 'server_hostschluessel_vergessen', { ok: null });
    await karte.locator('[data-action="server-vergessen"]').click();
    await seite.click('.modal-confirm [data-action="ok"]');
    await seite.waitForSelector('#karte-server [data-action="server-check"]:not([disabled])');
    await seite.waitForSelector('#karte-server .server-fehler:has-text("127.0.0.1")');
    assert.equal(await seite.locator('#toast-host .toast-ok:has-text("Schlüssel vergessen")').count(), 0);
    assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
  });
});

test('Zelkor·Core Control: only with an address, a failed run keeps the passwords, a new address forgets the panel, the phone fold', async () => {
  await mitKernUndSchluesselbund(async (kern) => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'bots');
    await seite.locator('#karte-server .server-mono').first().waitFor();
    await seite.locator('#karte-vps').waitFor();
    assert.equal(await seite.locator('#karte-panel').count(), 0, 'no card without a server address');

    assert.ok('ok' in await kern.rufe('save_server_zugang', { host: '127.0.0.1', user: '' }));
    await navigiere(seite, 'mehr');
    await navigiere(seite, 'bots');
    const karte = seite.locator('#karte-panel');
    await karte.waitFor();
    // Below "VPS-Verbindung"; the step's number, not yet installed.
    assert.ok(await seite.evaluate(() => document.querySelector('#karte-vps')
      .compareDocumentPosition(document.querySelector('#karte-panel')) & Node.DOCUMENT_POSITION_FOLLOWING));
    assert.match(await karte.locator('h2').innerText(), /^6\nZelkor·Core Control — Handy & Tablet$/);
    assert.equal(await karte.locator('#panel-adresse').count(), 0);
    assert.equal(await karte.locator('#panel-benutzer').inputValue(), 'admin');

    // No server lets the key in: the runner's text stays in the banner, the
    // passwords stay typed, nothing is remembered.
    await karte.locator('#panel-passwort').fill('Gutes-Passwort-7');
    await karte.locator('#panel-passwort2').fill('Gutes-Passwort-7');
    await karte.locator('[data-action="panel-einrichten"]').click();
    await seite.click('.modal-confirm [data-action="ok"]');
    await seite.waitForSelector('.error-banner .error-text:has-text("127.0.0.1")');
    assert.equal(await karte.locator('#panel-passwort').inputValue(), 'Gutes-Passwort-7');
    assert.equal(await karte.locator('#panel-passwort2').inputValue(), 'Gutes-Passwort-7');
    assert.equal(await karte.locator('[data-action="panel-einrichten"]').isDisabled(), false);
    assert.deepEqual((await kern.rufe('web_panel_stand')).ok, { eingerichtet: false, benutzer: null, adresse: 'https://127.0.0.1/panel/' });
    await seite.click('.error-banner .error-close');

    // Installed: the address, the login, renewing without a new password.
    await setzen(kern, { web_panel_eingerichtet: 'ja', web_panel_benutzer: 'chef' });
    await navigiere(seite, 'mehr');
    await navigiere(seite, 'bots');
    await seite.waitForSelector('#panel-adresse');
    assert.equal(await seite.locator('#panel-adresse').innerText(), 'https://127.0.0.1/panel/');
    assert.match(await karte.innerText(), /Anmelden mit Benutzer „chef“/);
    assert.equal(await karte.locator('#panel-benutzer').inputValue(), 'chef');
    assert.equal(await karte.locator('[data-action="panel-einrichten"]').innerText(), 'Aktualisieren');
    assert.equal(await karte.locator('#panel-passwort').getAttribute('placeholder'), 'leer lassen = bleibt');
    await seite.waitForSelector('#karte-panel.is-erledigt h2 .schritt-nr:text-is("✓")');

    // Phone: left out once installed, unless the user was sent to it; then
    // a fold that is open.
    const handy = await neueSeite(browser, { breite: 390, hoehe: 844, userAgent: ANDROID, isMobile: true, hasTouch: true });
    await handy.goto(kern.url);
    await handy.waitForSelector('html[data-bereit="ja"]');
    await navigiere(handy, 'bots');
    await handy.locator('#karte-vps').waitFor();
    await handy.locator('#karte-server').waitFor();
    assert.equal(await handy.locator('#karte-panel').count(), 0);
    await navigiere(handy, 'mehr');
    await navigiere(handy, 'bots', 'karte-panel');
    const klappe = handy.locator('details.panel-klappe');
    await klappe.waitFor();
    assert.equal(await klappe.getAttribute('open'), '');
    assert.match(await klappe.locator('summary').innerText(), /Zelkor·Core Control — Handy & Tablet\s+✓/);

    // Another server has no panel yet: the card says so at once.
    await seite.locator('#server-host').fill('127.0.0.2');
    await seite.locator('#karte-server [data-action="server-save"]').click();
    await seite.waitForSelector('#karte-panel [data-action="panel-einrichten"]:text-is("Einrichten")');
    assert.equal(await seite.locator('#panel-adresse').count(), 0);
    assert.deepEqual((await kern.rufe('web_panel_stand')).ok, { eingerichtet: false, benutzer: 'chef', adresse: 'https://127.0.0.2/panel/' });

    // Not installed on the phone: the fold is there, closed, "Freiwillig".
    await navigiere(handy, 'mehr');
    await navigiere(handy, 'bots');
    await klappe.waitFor();
    assert.equal(await klappe.getAttribute('open'), null);
    assert.match(await klappe.locator('summary').innerText(), /^6\s+Zelkor·Core Control — Handy & Tablet\s+Freiwillig$/);
    await klappe.locator('summary').click();
    assert.match(await klappe.innerText(), /Ohne Panel steuerst du die Bots hier in der App/);

    // An IPv6 address is bracketed, and the installation asks for the IPv4 one.
    assert.ok('ok' in await kern.rufe('save_server_zugang', { host: '::1', user: '' }));
    assert.equal((await kern.rufe('web_panel_stand')).ok.adresse, 'https://[::1]/panel/');
    const v6 = await kern.rufe('web_panel_einrichten', { benutzer: 'chef', passwort: 'Gutes-Passwort-7' });
    assert.match(v6.fehler, /ist eine IPv6-Adresse/);
    assert.deepEqual([...seite.konsolenFehler, ...handy.konsolenFehler].filter((f) => !f.includes('Failed to load resource')), []);
    await handy.context().close();
  });
});

test('Server-Zugang: die Schritte sagen am Rechner „klicken“, am Telefon „tippen“', async () => {
  await mitKernUndSchluesselbund(async (kern) => {
    // [device, page options, language, word of the steps, word that must not be there]
    const faelle = [
      ['Rechner', {}, 'de', /klicken/, /tippen/],
      ['Telefon', { breite: 390, hoehe: 844, userAgent: ANDROID }, 'de', /tippen/, /klicken/],
      ['Rechner', {}, 'en', /[Cc]lick/, /[Tt]ap/],
      ['Rechner', {}, 'fr', /[Cc]lique/, /[Tt]ouche/],
      ['Telefon', { breite: 390, hoehe: 844, userAgent: ANDROID }, 'es', /[Tt]oca/, /clic/],
    ];
    for (const [geraet, groesse, sprache, wort, nicht] of faelle) {
      await setzen(kern, { language: sprache });
      const seite = await neueSeite(browser, groesse);
      await seite.goto(kern.url);
      await seite.waitForSelector('html[data-bereit="ja"]');
      await navigiere(seite, 'bots');
      await seite.locator('#karte-server .server-hilfe ol li').first().waitFor({ state: 'attached' });
      const schritte = await seite.locator('#karte-server .server-hilfe ol li').allTextContents();
      assert.equal(schritte.length, 5);
      for (const i of [0, 3, 4]) {
        assert.match(schritte[i], wort, `${geraet}, ${sprache}: ${schritte[i]}`);
        assert.doesNotMatch(schritte[i], nicht, `${geraet}, ${sprache}: ${schritte[i]}`);
      }
      await seite.context().close();
    }
  });
});
