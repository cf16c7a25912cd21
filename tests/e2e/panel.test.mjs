// Zelkor·Core Control end to end: the card installs the panel through the
// real core, runner and sshd onto the test server, where Debian's nginx
// serves it over HTTPS behind the written password file; the page is then
// opened there in Chromium, logged in, and steers stand-in bots behind that
// nginx while prices come from a stand-in of the exchange's endpoint.
// Needs root and a network namespace of its own (ctest's e2e_panel).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { starteKern, starteBrowser } from './harness.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { bekannt, oeffne, navigiere, bis } from './seite.mjs';
import { dialogeSammeln } from './panel-seite.mjs';
import { imEigenenNetz, starteTestserver, starteGegenstellen, botAnlegen, STEUER_PASSWORT } from './panel-server.mjs';

const ohne = imEigenenNetz() ? false : 'braucht root und ein eigenes Netz (ctest -R e2e_panel)';
const PANEL = 'https://127.0.0.1/panel/';
const BILDER = process.env.ZELKOR_BILDER;

const u = {};  // what the tests share: sb, kern, server, gegen, appBrowser, panelBrowser, passwort
let app;       // the application's page

const toast = (seite, art, text) => seite.waitForSelector(`#toast-host .toast-${art}:text-is("${text}")`, { timeout: 20000 });
const text = (seite, sel) => seite.locator(sel).innerText();

before(async () => {
  if (ohne) return;
  u.sb = await starteSchluesselbund();
  u.kern = await starteKern({ umgebung: u.sb.umgebung });
  await bekannt(u.kern);
  assert.ok('ok' in await u.kern.rufe('save_server_zugang', { host: '127.0.0.1', user: '' }));
  const zugang = await u.kern.rufe('get_server_zugang');
  u.server = await starteTestserver(zugang.ok.public_key);
  const vorbereitet = await u.kern.rufe('server_vorbereiten');
  assert.ok('ok' in vorbereitet, JSON.stringify(vorbereitet));

  u.gegen = await starteGegenstellen();
  const bots = [
    { slug: 'eth1', symbol: 'ETH', timeframe: '60', boerse: 'hyperliquid' },
    { slug: 'gold1', symbol: 'xyz:GOLD', timeframe: '240', boerse: 'hyperliquid' },
    { slug: 'sol1', symbol: 'SOL', timeframe: '30', boerse: 'bybit' },
  ];
  for (const b of bots) {
    botAnlegen(u.server.wurzel, u.gegen.ports.bots, b);
    await u.gegen.bot(b.slug, { symbol: b.symbol, timeframe: b.timeframe, boerse: b.boerse });
  }
  await u.gegen.mitten('', { ETH: '2512.5' });
  await u.gegen.mitten('xyz', { 'xyz:GOLD': '2401.25' });

  u.appBrowser = await starteBrowser();
  u.panelBrowser = await starteBrowser({
    // The exchange's real names lead to its stand-in.
    args: [`--host-resolver-rules=MAP api.hyperliquid.xyz 127.0.0.1:${u.gegen.ports.boerse},`
      + `MAP api.hyperliquid-testnet.xyz 127.0.0.1:${u.gegen.ports.boerse}`],
  });
  if (BILDER) mkdirSync(BILDER, { recursive: true });
});

after(async () => {
  await u.panelBrowser?.close();
  await u.appBrowser?.close();
  if (u.kern) assert.equal(await u.kern.beenden(), 0);
  await u.gegen?.beenden();
  await u.server?.beenden();
  await u.sb?.beenden();
});

// The panel as a phone opens it: logged in, the browser's clock under the
// test's hand (it still runs on its own). nginx lets 10 requests through at
// once and then one in two seconds: a page that met the limit (503 for
// itself or its config.js) is opened again a little later.
async function panelOeffnen({ breite = 390, hoehe = 844 } = {}) {
  for (let versuch = 0; ; versuch += 1) {
    const kontext = await u.panelBrowser.newContext({
      viewport: { width: breite, height: hoehe },
      ignoreHTTPSErrors: true,
      httpCredentials: { username: 'admin', password: u.passwort },
    });
    const seite = await kontext.newPage();
    let gebremst = false;
    seite.on('response', (r) => { if (r.status() === 503 && r.url().startsWith(PANEL)) gebremst = true; });
    seite.konsolenFehler = [];
    seite.on('console', (m) => { if (m.type() === 'error') seite.konsolenFehler.push(m.text()); });
    seite.on('pageerror', (e) => seite.konsolenFehler.push(String(e)));
    seite.dialoge = dialogeSammeln(seite);
    await seite.clock.install();
    seite.antwort = await seite.goto(PANEL);
    if (!gebremst || versuch === 3) return seite;
    await kontext.close();
    await new Promise((ok) => setTimeout(ok, 8000));
  }
}

async function bild(seite, name) {
  if (BILDER) await seite.screenshot({ path: join(BILDER, `${name}.png`), fullPage: true });
}

test('the card installs the panel: checks first, then the server, then the address and login', { skip: ohne }, async () => {
  app = await oeffne(u.appBrowser, u.kern);
  await app.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(u.kern.url).origin });
  await navigiere(app, 'bots');
  const karte = app.locator('#karte-panel');
  await karte.waitFor();
  // The setup path's step "panel": its number, then a check mark once installed.
  assert.match(await karte.locator('h2').innerText(), /^\d+\nZelkor·Core Control — Handy & Tablet$/);
  assert.equal(await karte.locator('#panel-benutzer').inputValue(), 'admin');
  assert.equal(await karte.locator('[data-action="panel-einrichten"]').innerText(), 'Einrichten');

  // No password on a first installation; two that differ.
  await karte.locator('[data-action="panel-einrichten"]').click();
  await toast(app, 'warn', 'Bitte ein Passwort eintragen oder mit „Erzeugen“ geben lassen.');
  await karte.locator('#panel-passwort').fill('Erstes-Passwort-1');
  await karte.locator('#panel-passwort2').fill('Erstes-Passwort-2');
  await karte.locator('[data-action="panel-einrichten"]').click();
  await toast(app, 'warn', 'Die beiden Passwörter sind nicht gleich. Bitte noch einmal tippen.');
  // The repeat is marked, with the sentence under its row.
  await karte.locator('#panel-passwort2[aria-invalid="true"]').waitFor();
  assert.equal(await karte.locator('.panel-passwortfeld > .feld-fehler').innerText(), 'Die beiden Passwörter sind nicht gleich. Bitte noch einmal tippen.');

  // A generated one fills both fields and shows them; the eye hides both.
  await karte.locator('[data-panel="erzeugen"]').click();
  u.passwort = await karte.locator('#panel-passwort').inputValue();
  assert.match(u.passwort, /^[a-km-np-zA-HJ-NP-Z2-9]{14}$/);
  assert.equal(await karte.locator('#panel-passwort2').inputValue(), u.passwort);
  assert.equal(await karte.locator('#panel-passwort').getAttribute('type'), 'text');
  await karte.locator('[data-panel="auge"]').first().click();
  assert.equal(await karte.locator('#panel-passwort').getAttribute('type'), 'password');
  assert.equal(await karte.locator('#panel-passwort2').getAttribute('type'), 'password');

  await karte.locator('[data-action="panel-einrichten"]').click();
  await app.waitForSelector('.modal-confirm');
  assert.equal(await app.locator('.modal-confirm .modal-text').innerText(),
    'Die App legt auf 127.0.0.1 Zelkor·Core Control an:\n\n• die Seite unter /panel/, nur mit Benutzer und Passwort erreichbar\n'
    + '• einen Eintrag in Nginx — vorher geprüft, bei Fehler wieder entfernt\n\nLaufende Bots und Dienste bleiben unberührt.');
  await app.click('.modal-confirm [data-action="ok"]');
  await toast(app, 'ok', 'Zelkor·Core Control ist eingerichtet.');
  await app.waitForSelector('#panel-adresse');
  assert.equal(await text(app, '#panel-adresse'), PANEL);
  assert.match(await karte.innerText(), /Anmelden mit Benutzer „admin“ und deinem Passwort\./);
  assert.equal(await karte.locator('[data-action="panel-einrichten"]').innerText(), 'Aktualisieren');
  await app.waitForSelector('#karte-panel.is-erledigt h2 .schritt-nr:text-is("✓")');
  assert.equal(await karte.locator('#panel-passwort').inputValue(), '', 'the password leaves the field');
  assert.equal(await karte.locator('#panel-passwort').getAttribute('placeholder'), 'leer lassen = bleibt');
  await karte.locator('[data-panel="kopieren"]').click();
  await bis(async () => (await app.evaluate(() => navigator.clipboard.readText())) === PANEL);
  assert.deepEqual((await u.kern.rufe('web_panel_stand')).ok, { eingerichtet: true, benutzer: 'admin', adresse: PANEL });
  await bild(app, 'karte-de-1280');
  assert.deepEqual(app.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
});

test('nginx lets only the login in', { skip: ohne }, async () => {
  const fremd = await u.panelBrowser.newContext({ ignoreHTTPSErrors: true });
  for (const anmeldung of [undefined, `Basic ${Buffer.from(`admin:${u.passwort}x`).toString('base64')}`]) {
    const a = await fremd.request.get(PANEL, { headers: anmeldung ? { Authorization: anmeldung } : {}, maxRedirects: 0 });
    assert.equal(a.status(), 401);
    assert.equal(a.headers()['www-authenticate'], 'Basic realm="Zelkor-Core Control"');
  }
  await fremd.close();

  const seite = await panelOeffnen();
  assert.equal(seite.antwort.status(), 200);
  assert.equal(seite.antwort.headers()['cache-control'], 'no-store');
  await seite.waitForSelector('#status-eth1:text-is("OFFLINE")');
  assert.equal(await text(seite, '#anzahl'), 'Zelkor·Core · 3 BOTS');
  assert.equal(await seite.getAttribute('html', 'lang'), 'de');
  assert.equal(await text(seite, '#fuss'), 'Zelkor·Core Control · 127.0.0.1 · ETH 1h (5x) + XYZ:GOLD 4h (5x) + SOL 30m (5x)');
  // Every status request reached the bot through nginx, with the password.
  const status = await u.gegen.gesehen('eth1', 'status');
  assert.ok(status.length > 0);
  const koepfe = Object.fromEntries(Object.entries(status[0].koepfe).map(([k, w]) => [k.toLowerCase(), w]));
  assert.equal(koepfe['x-control-secret'], STEUER_PASSWORT);
  assert.equal(koepfe['x-real-ip'], '127.0.0.1');
  await seite.context().close();
});

test('status and price refresh, the freshness bar, and the page going stale', { skip: ohne }, async () => {
  const seite = await panelOeffnen();
  await seite.waitForSelector('#stand:not([hidden])');
  assert.match(await text(seite, '#stand'), /^Stand: \d\d:\d\d:\d\d \(vor \d+ s\)$/);

  await u.gegen.setzen('eth1', { running: true, position: 'LONG', entry: '2400', liq_price: '2000', size: 0.5,
    pnl_usdt: 56.25, pnl_pct: 11.7, leverage: 5, sl_pct: 3 });
  await u.gegen.setzen('sol1', { running: true, position: 'SHORT', entry: 150, size: 2, pnl_usdt: -4, kurs: 152.125 });
  await seite.click('#ctl-eth1 [data-laden]');
  await seite.waitForSelector('#status-eth1:text-is("ONLINE")');
  assert.equal(await text(seite, '#t-pnl-eth1'), '+56.25 $');
  assert.equal(await text(seite, '#ov-pos-eth1'), '▲ LONG');
  assert.equal(await text(seite, '#ctl-titel-eth1'), '▸ ETH/USDT · 1h · 5x Hebel · Isolated · SL -3%');
  // Prices: the exchange's mid for the main and the xyz dex, the status for Bybit.
  await seite.waitForSelector('#t-kurs-eth1:text-is("2512.5000 $")');
  await u.gegen.mitten('', { ETH: '2520.75' });
  await seite.clock.runFor(5000);
  await seite.waitForSelector('#t-kurs-eth1:text-is("2520.7500 $")');
  await seite.click('#tab-sol1');
  await seite.waitForSelector('#t-kurs-sol1:text-is("152.1250 $")');
  const gefragt = await u.gegen.mittenGefragt();
  assert.ok(gefragt.some((b) => JSON.stringify(b) === '{"type":"allMids","dex":"xyz"}'), JSON.stringify(gefragt));
  assert.ok(gefragt.some((b) => JSON.stringify(b) === '{"type":"allMids"}'));

  // No bot answers for more than 30 seconds: yellow bar, dimmed page.
  for (const slug of ['eth1', 'gold1', 'sol1']) await u.gegen.stoeren(slug, 'status', { status: 502, koerper: 'kaputt' });
  await seite.clock.fastForward(31000);
  await seite.waitForSelector('#stand.alt');
  assert.match(await text(seite, '#stand'), /^KEINE VERBINDUNG seit \d\d:\d\d:\d\d\. Alle Zahlen sind veraltet!$/);
  assert.equal(await seite.$eval('#inhalt', (el) => el.style.opacity), '0.35');
  assert.equal(await text(seite, '#status-eth1'), 'KEINE VERBINDUNG');
  assert.match(await text(seite, '#log-eth1'), /ETH Bot nicht erreichbar: HTTP 502/);
  await bild(seite, 'panel-veraltet-de-390');
  for (const slug of ['eth1', 'gold1', 'sol1']) await u.gegen.stoeren(slug, 'status', null);
  await seite.click('#ctl-sol1 [data-laden]');
  await seite.waitForSelector('#stand:not(.alt)');
  assert.equal(await seite.$eval('#inhalt', (el) => el.style.opacity), '');
  await seite.context().close();
});

test('actions through nginx: questions, answers, protection, a time-out and a broken connection', { skip: ohne }, async () => {
  await u.gegen.setzen('eth1', { running: true, position: 'LONG', entry: 100, liq_price: 80, size: 2, pnl_usdt: -24, pnl_pct: -30 });
  const seite = await panelOeffnen();
  const d = seite.dialoge;
  await seite.waitForSelector('#schutz-eth1:not([hidden])');
  assert.equal(await text(seite, '#schutz-kopf-eth1'), 'ACHTUNG: 60 % des Wegs zur Liquidation sind zurückgelegt.');
  const gesteuert = async () => (await u.gegen.gesehen('eth1', 'control')).map((g) => JSON.parse(g.koerper));

  // A declined question sends nothing; a confirmed one reaches the bot.
  d.antworten.push(false);
  await seite.click('#ctl-eth1 [data-aktion="stop"]');
  await bis(() => d.length > 0);
  assert.deepEqual(d.splice(0), [{ art: 'confirm', text: 'ETH: Bot stoppen und den offenen Trade zum Marktpreis schließen?' }]);
  assert.deepEqual(await gesteuert(), []);
  for (const [aktion, antwort] of [['haelfte_schliessen', 'Antwort: No open position'], ['reverse', 'Antwort: No open position'],
    ['start', 'Antwort: Bot started']]) {
    await seite.click(`#ctl-eth1 [data-aktion="${aktion}"]`);
    await seite.waitForSelector(`#log-eth1 .log-ok .log-text:text-is("${antwort}")`);
  }
  assert.deepEqual(d.splice(0).map((x) => x.text),
    ['ETH: Die Hälfte der Position zum Marktpreis schließen?\nDer Verlust dieser Hälfte steht dann fest.', 'ETH: Position umkehren (Reverse)?']);
  assert.deepEqual((await gesteuert()).map((b) => b.action), ['haelfte_schliessen', 'reverse', 'start']);
  assert.ok((await gesteuert()).every((b) => b.secret === STEUER_PASSWORT));

  // A bot older than the protection buttons.
  await u.gegen.stoeren('eth1', 'control', { koerper: { status: 'Unbekannte Aktion', message: 'Unbekannte Aktion' } });
  await seite.click('#knopf-nachlegen-eth1');
  await seite.waitForSelector('#log-eth1 .log-warn .log-text:has-text("Dieser Bot kennt die Schutz-Knöpfe noch nicht")');
  d.splice(0);

  // Past ten seconds: maybe arrived, never "arrived".
  await u.gegen.stoeren('eth1', 'control', { koerper: { status: 'Bot gestartet' }, verzoegerung: 12 });
  await seite.click('#ctl-eth1 [data-aktion="start"]');
  await bis(() => d.length > 0, 20000);
  assert.deepEqual(d.splice(0), [{ art: 'alert', text: 'ETH: Der Bot hat nicht rechtzeitig geantwortet – der Befehl ist '
    + 'vielleicht angekommen und noch unterwegs. Stand jetzt: LONG. Bitte prüfe das, bevor du noch einmal drückst.' }]);
  assert.match(await text(seite, '#log-eth1'), /Fehler: keine Antwort nach 10 s – der Befehl ist vielleicht angekommen/);

  // The connection to the bot breaks: nginx answers for it, the command did not arrive.
  await u.gegen.stoeren('eth1', 'control', 'trennen');
  await seite.click('#ctl-eth1 [data-aktion="start"]');
  await bis(() => d.length > 0, 15000);
  assert.deepEqual(d.splice(0), [{ art: 'alert', text: 'ETH: Der Befehl ist NICHT beim Bot angekommen (keine Verbindung). '
    + 'Bitte Verbindung prüfen und erneut senden. (LONG)' }]);
  await u.gegen.stoeren('eth1', 'control', null);
  assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
  await seite.context().close();
});

test('manual entry, the running-trade guard, the live log and the info card', { skip: ohne }, async () => {
  await u.gegen.setzen('eth1', { running: false, position: 'KEIN TRADE', entry: null, liq_price: null, size: null, pnl_usdt: 0,
    log: [{ time: '07:00:01', msg: '<b>Signal</b> empfangen', type: 'info' }, { time: '07:00:01', msg: '<b>Signal</b> empfangen', type: 'info' }] });
  const seite = await panelOeffnen();
  const d = seite.dialoge;
  await seite.waitForSelector('#status-eth1:text-is("OFFLINE")');
  const vorher = (await u.gegen.gesehen('eth1', 'control')).length;

  await seite.click('#knopf-long-eth1');
  await seite.waitForSelector('#log-eth1 .log-ok .log-text:text-is("Entry LONG: ok")');
  assert.deepEqual(d.splice(0), [{ art: 'confirm', text: 'LONG für ETH wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)' }]);
  assert.deepEqual((await u.gegen.gesehen('eth1', 'control')).slice(vorher).map((g) => JSON.parse(g.koerper).action), ['start', 'long']);
  // One second later the page reads the bot again: a running trade locks Long and Short.
  await seite.clock.runFor(1000);
  await seite.waitForSelector('#knopf-long-eth1:disabled');
  assert.ok(await seite.locator('#knopf-short-eth1').isDisabled());
  assert.equal(await text(seite, '#badge-eth1'), 'LONG');

  // The server's lines are text, once each.
  const zeilen = await seite.$$eval('#log-eth1 .log-text', (els) => els.map((e) => e.textContent));
  assert.equal(zeilen.filter((z) => z === '<b>Signal</b> empfangen').length, 1);
  assert.equal(await seite.locator('#log-eth1 b').count(), 0);

  await seite.click('#ctl-eth1 [data-info]');
  const info = await seite.$$eval('#info-liste dt, #info-liste dd', (els) => els.map((e) => e.textContent));
  assert.deepEqual(info.slice(0, 4), ['Zeitrahmen', '1h', 'Börse', 'Hyperliquid']);
  await bild(seite, 'panel-info-de-390');
  await seite.click('#info-zu');
  assert.equal(await seite.locator('#info').isVisible(), false);
  await bild(seite, 'panel-de-390');
  await seite.setViewportSize({ width: 1280, height: 800 });
  await bild(seite, 'panel-de-1280');
  await seite.context().close();
});

test('phone width: two overview cards a row, stacked tabs, one column of cards', { skip: ohne }, async () => {
  const seite = await panelOeffnen();
  await seite.waitForSelector('#status-eth1:text-is("ONLINE")');
  const spalten = (sel) => seite.$eval(sel, (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  assert.equal(await spalten('.uebersicht'), 2);
  assert.equal(await spalten('.tabs'), 1);
  assert.equal(await spalten('#ctl-eth1 .raster'), 1);
  assert.equal(await spalten('#ctl-eth1 .trade-werte'), 2);
  assert.equal(await spalten('#ctl-eth1 .knoepfe'), 3);
  // Nothing sticks out sideways.
  assert.equal(await seite.evaluate(() => document.documentElement.scrollWidth), 390);
  await seite.setViewportSize({ width: 1280, height: 800 });
  assert.equal(await spalten('.uebersicht'), 4);
  await seite.context().close();
});

test('language switch: the app language goes to the panel with the next installation', { skip: ohne }, async () => {
  assert.equal((await u.kern.rufe('set_setting', { key: 'language', value: 'en' })).ok, 'ok');
  // A new name without a new password is refused; the old one renews.
  const karte = app.locator('#karte-panel');
  await karte.locator('#panel-benutzer').fill('chef');
  await karte.locator('[data-action="panel-einrichten"]').click();
  await app.click('.modal-confirm [data-action="ok"]');
  await app.waitForSelector('.error-banner .error-text:has-text("gehört zu einem anderen Benutzernamen")', { timeout: 60000 });
  await app.click('.error-banner .error-close');
  await karte.locator('#panel-benutzer').fill('admin');
  await karte.locator('[data-action="panel-einrichten"]').click();
  await app.click('.modal-confirm [data-action="ok"]');
  await app.waitForSelector('#toast-host .toast-ok', { timeout: 60000 });

  const seite = await panelOeffnen();
  await seite.waitForSelector('#status-eth1:text-is("ONLINE")');
  assert.equal(await seite.getAttribute('html', 'lang'), 'en');
  assert.equal(await text(seite, '#ctl-eth1 [data-laden]'), '↻ REFRESH');
  assert.equal(await text(seite, '#ctl-eth1 .raster .label >> nth=0'), 'STATUS');
  assert.match(await text(seite, '#stand'), /^As of \d\d:\d\d:\d\d \(\d+ s ago\)$/);
  await bild(seite, 'panel-en-390');
  await seite.context().close();
});
