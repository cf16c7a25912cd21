// Zelkor·Scan in the page against the real core and the stand-ins of the
// scan service (tests/peers/scan_dienste.py): a scan from the form to the
// archived report, leaving the screen during a run, a restart during a run,
// and the bot values block. The closing report belongs to another part of
// the core; until it exists there, the page's calls of it are answered at
// its edge, as are the bot commands that need a real server and bot.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { starteKern, starteBrowser, neueSeite } from './harness.mjs';
import { bekannt, bis, einstellung, einstellungWird, navigiere, setzen, feldFehlerVon, sprache, ruhig, druecken } from './seite.mjs';
import { starteScanDienste, STAND, ZWOELF, ergebnis, bericht } from './scan-dienste.mjs';

let dienste;
let browser;
before(async () => {
  dienste = await starteScanDienste();
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  await dienste?.beenden();
});
// Runs of earlier tests stay on the service: "/letzter" reports none unless a test wants one.
// A test that holds its runs lets them go again.
beforeEach(async () => {
  await dienste.befehl('letzter', { antwort: { ok: true } });
  await dienste.befehl('halten', { an: false });
});

const json = (route, wert) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });

// A page whose calls of commands the core does not have yet are answered here.
async function seiteMit(kern, antworten = {}, groesse = {}, vorher = async () => {}) {
  const seite = await neueSeite(browser, groesse);
  await vorher(seite);
  for (const [befehl, antwort] of Object.entries(antworten)) {
    await seite.route(`**/ipc/${befehl}`, async (route) => {
      const args = route.request().postDataJSON();
      const a = typeof antwort === 'function' ? await antwort(args) : antwort;
      return json(route, a);
    });
  }
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  return seite;
}

async function neuerKern(daten) {
  const k = await starteKern({ umgebung: dienste.umgebung, daten });
  await bekannt(k);
  return k;
}

const KERZEN = {
  ok: true,
  kerzen: [
    { timeframe: '30m', first_time: 1_700_000_000, last_time: 1_731_536_000, candles: 17_520, end_of_history: false },
    { timeframe: '1h', first_time: 1_700_000_000, last_time: 1_731_536_000, candles: 8_760, end_of_history: false },
  ],
};

// On the scan screen: ETH's candles loaded, the scan started.
async function ethScanStarten(seite) {
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('.scan-engine .pill-gut');
  await seite.fill('[data-feld="symbol"]', 'eth');
  await seite.press('[data-feld="symbol"]', 'Tab');
  await seite.click('[data-action="kerzen-laden"]');
  await seite.waitForSelector('.scan-geladen table');
  await seite.click('[data-action="scan-starten"]');
}

// The stage lines the progress card showed, in order.
async function stufenMitschreiben(seite) {
  await seite.evaluate(() => {
    window.__stufen = [];
    const merken = () => {
      const el = document.querySelector('.scan-fortschritt-zeile');
      if (el && window.__stufen.at(-1) !== el.textContent) window.__stufen.push(el.textContent);
    };
    new MutationObserver(merken).observe(document.getElementById('main'), { subtree: true, childList: true, characterData: true });
  });
}

test('ein Scan vom Formular bis zum abgelegten Bericht', async () => {
  const kern = await neuerKern();
  await dienste.befehl('kerzen', { antwort: KERZEN });
  await dienste.befehl('naechster_lauf', {
    staende: [STAND.wartet(2), STAND.wartet(0), STAND.laeuft('kerzen', 0, 0, 0), STAND.laeuft('Startwert 1 von 20 (Seed 42)', 200, 0, 10),
      STAND.laeuft('SOL mit ADX', 900, 2000, 45, 1.71), STAND.fertig],
    ergebnis: ergebnis(), platz: 3,
  });
  const berichte = [];
  const seite = await seiteMit(kern, { build_report: (args) => { berichte.push(args); return { ok: bericht() }; } });
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('.scan-engine .pill-gut');
  assert.equal(await seite.isDisabled('[data-action="scan-starten"]'), true, 'no candles yet');

  // No timeframe ticked: nothing is asked.
  for (const tf of ['30m', '1h']) await seite.uncheck(`[data-feld="tf"][value="${tf}"]`);
  await seite.click('[data-action="kerzen-laden"]');
  await seite.waitForSelector('.error-text:text("Mindestens ein Zeitrahmen muss angehakt sein.")');
  assert.deepEqual(await dienste.befehl('koerper', { endpunkt: '/kerzen' }), []);
  for (const tf of ['30m', '1h']) await seite.check(`[data-feld="tf"][value="${tf}"]`);

  await seite.fill('[data-feld="symbol"]', ' sol ');
  await seite.press('[data-feld="symbol"]', 'Tab');
  assert.equal(await seite.inputValue('[data-feld="symbol"]'), 'SOL');
  await seite.fill('[data-feld="trials"]', '2500');
  await seite.press('[data-feld="trials"]', 'Tab');
  assert.equal(await seite.inputValue('[data-feld="trials"]'), '2000');
  await seite.fill('[data-feld="trials"]', '50');
  await seite.press('[data-feld="trials"]', 'Tab');
  await seite.click('[data-action="kerzen-laden"]');
  await seite.waitForSelector('.toast:text("2 Zeitrahmen geladen.")');
  assert.deepEqual(JSON.parse((await dienste.befehl('koerper', { endpunkt: '/kerzen' }))[0]), {
    symbol: 'SOLUSDT', timeframes: ['30m', '1h'], days: 365 });

  await stufenMitschreiben(seite);
  await seite.click('[data-action="scan-starten"]');
  await seite.waitForSelector('#scan-ergebnis .pill-gut', { timeout: 20000 });
  const stufen = await seite.evaluate(() => window.__stufen);
  const gesehen = ['In der Warteschlange: 2 Scans vor dir', 'Gleich geht es los', 'Kerzen werden geladen',
    'Startwert 1 von 20 (Seed 42)', 'SOL mit ADX'].map((s) => stufen.findIndex((z) => z.includes(s)));
  assert.ok(gesehen.every((i, n) => i >= 0 && (n === 0 || i > gesehen[n - 1])), JSON.stringify(stufen));
  assert.ok(stufen.some((z) => z.includes('bester Holdout: PF 1,71')), JSON.stringify(stufen));
  const auftrag = JSON.parse((await dienste.befehl('koerper', { endpunkt: '/start' })).at(-1)).auftrag;
  assert.deepEqual({ ...auftrag, date_from: undefined, days: undefined }, {
    symbol: 'SOL', timeframes: ['30m', '1h'], days: undefined, train_pct: 0.65, trials: 50, min_trades: 60, min_win_rate: 50,
    seed: 42, date_from: undefined, date_to: null });
  // The last year: its first day a year back, so the service loads 365 days and the two of the days rule.
  assert.ok([366, 367, 368].includes(auftrag.days), String(auftrag.days));
  assert.match(auftrag.date_from, /^\d{4}-\d{2}-\d{2}$/);

  // The report builds itself for the accepted result.
  await seite.waitForSelector('#bericht');
  assert.equal(berichte.length, 1);
  const b = berichte[0];
  assert.deepEqual({ ...b, vonMs: 0 }, { symbol: 'SOLUSDT', timeframe: '1h', vonMs: 0, bisMs: null, puffer: 0.15,
    startkapital: 1000, kerzenDatei: null, parameter: ZWOELF });
  assert.ok(Math.abs(b.vonMs - (Date.now() - 365 * 86_400_000)) < 60_000);
  // Outside texts stand as text: the firm name's markup is not markup.
  assert.equal(await seite.locator('#bericht .bericht-firma .chip').innerText(), 'FTMO <i>Test</i>');
  assert.equal(await seite.locator('#bericht i').count(), 0);
  const gespeichert = JSON.parse(await einstellung(kern, 'optuna_last_report'));
  assert.equal(gespeichert.bericht.versuche, 50 * 2 * 20);
  assert.equal(gespeichert.bericht_fassung, 5);

  // Into the archive; saving over a name asks first.
  await seite.fill('[data-archiv="name"]', 'SOL Sommer');
  await seite.click('[data-action="archiv-speichern"]');
  await seite.waitForSelector('.toast:text("„SOL Sommer“ abgelegt.")');
  await seite.waitForSelector('#scan-archiv h2:text("Gespeicherte Analysen (1)")');
  await seite.fill('[data-archiv="name"]', 'SOL Sommer');
  await seite.click('[data-action="archiv-speichern"]');
  await seite.click('.modal-confirm [data-action="cancel"]');
  let liste = (await kern.rufe('scan_archiv_liste')).ok;
  assert.equal(liste.length, 1);
  const ersteId = liste[0].id;
  await seite.click('[data-action="archiv-speichern"]');
  assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /„SOL Sommer“ liegt schon eine Analyse/);
  await seite.click('.modal-confirm [data-action="ok"]');
  await bis(async () => (await kern.rufe('scan_archiv_liste')).ok[0]?.id > ersteId);
  liste = (await kern.rufe('scan_archiv_liste')).ok;
  assert.equal(liste.length, 1);
  // The archive keeps the report's own period.
  assert.equal(liste[0].von, new Date(Date.UTC(2024, 5, 3)).toISOString());
  assert.equal(liste[0].bis, new Date(Date.UTC(2025, 5, 10)).toISOString());
  assert.equal(liste[0].profit_factor, 1.84);

  // Closing the result, loading it back, deleting after a question.
  await seite.click('[data-action="ergebnis-schliessen"]');
  await seite.waitForSelector('#scan-ergebnis', { state: 'detached' });
  await einstellungWird(kern, 'optuna_last_report', '');
  await seite.click('[data-action="archiv-klappen"]');
  await seite.locator('.archiv-tabelle [data-action="archiv-laden"]').click();
  await seite.waitForSelector('.toast:text("„SOL Sommer“ zurückgeholt.")');
  await seite.waitForSelector('#bericht');
  assert.equal(await seite.locator('[data-action="archiv-speichern"]').innerText(), 'Gespeichert');
  await seite.click('[data-action="archiv-klappen"]');
  await seite.locator('.archiv-tabelle [data-action="archiv-loeschen"]').click();
  assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /„SOL Sommer“ aus der Ablage löschen/);
  await seite.click('.modal-confirm [data-action="ok"]');
  await seite.waitForSelector('#scan-archiv h2:text("Gespeicherte Analysen (0)")');
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

// Market and period as the page can check them: said at their fields in the
// chosen language, the focus on the first, nothing asked of the core.
const FORMULAR_FAELLE = [
  { sprache: 'de', symbol: '', fehler: { 'scan-symbol': 'Bitte ausfüllen.' } },
  { sprache: 'de', symbol: 'SOL/USDT', fehler: { 'scan-symbol': 'Kein gültiges Symbol — nur Buchstaben und Ziffern, z. B. SOLUSDT oder ETH.' } },
  { sprache: 'de', symbol: 'sol', von: '2025-03-01', bis: '2025-01-01',
    fehler: { 'scan-dateTo': 'Das Enddatum liegt vor dem Anfangsdatum.' } },
  { sprache: 'de', symbol: 'sol', von: '2025-02-30', bis: '2025-04-01',
    fehler: { 'scan-dateFrom': 'Bitte ein Datum in der Form JJJJ-MM-TT eingeben, z. B. 2025-01-31.' } },
  { sprache: 'ru', symbol: 'SOL USDT', fehler: { 'scan-symbol': 'Недействительный символ: только буквы и цифры, напр. SOLUSDT или ETH.' } },
  { sprache: 'zh', symbol: '', von: '2025-03-01', bis: '2025-01-01',
    fehler: { 'scan-symbol': '请填写此项。', 'scan-dateTo': '结束日期早于开始日期。' } },
];

// The screen has drawn what it asked for on opening (the engine, the
// archive, the last result), so no late redraw swallows a click.
async function geoeffnet(seite) {
  if (!seite.offen) {
    seite.offen = new Set();
    seite.on('request', (r) => { if (r.url().includes('/ipc/')) seite.offen.add(r); });
    for (const e of ['requestfinished', 'requestfailed']) seite.on(e, (r) => seite.offen.delete(r));
  }
  await seite.waitForSelector('[data-feld="symbol"]');
  await bis(async () => { await ruhig(seite); return seite.offen.size === 0; });
  await ruhig(seite);
}

test('Symbol und Zeitraum: ein Beispiel statt eines Werts, Fehler am Feld in der gewählten Sprache', async () => {
  const kern = await neuerKern();
  const geladen = [];
  const seite = await seiteMit(kern, { load_candles_from_binance: (a) => { geladen.push(a); return { ok: [] }; } });
  await navigiere(seite, 'optuna');
  await geoeffnet(seite);
  // The hint reads as an example, as other fields have it, and is drawn as
  // written; only what is typed shows in capitals.
  assert.equal(await seite.getAttribute('[data-feld="symbol"]', 'placeholder'), 'z. B. SOLUSDT');
  assert.deepEqual(await seite.evaluate(() => {
    const el = document.querySelector('[data-feld="symbol"]');
    return [getComputedStyle(el).textTransform, getComputedStyle(el, '::placeholder').textTransform];
  }), ['uppercase', 'none']);
  for (const fall of FORMULAR_FAELLE) {
    const wie = JSON.stringify(fall);
    await sprache(seite, fall.sprache, 'optuna');
    await geoeffnet(seite);
    await seite.fill('[data-feld="symbol"]', fall.symbol);
    await seite.press('[data-feld="symbol"]', 'Tab');
    await seite.click(`[data-action="zeitraum"][data-wert="${fall.von ? 'eigen' : 'jahr'}"]`);
    if (fall.von) {
      for (const [feld, wert] of [['dateFrom', fall.von], ['dateTo', fall.bis]]) {
        await seite.fill(`[data-feld="${feld}"]`, wert);
        await seite.press(`[data-feld="${feld}"]`, 'Tab');
      }
    }
    await seite.click('[data-action="kerzen-laden"]');
    const gezeigt = async () => (await feldFehlerVon(seite, '#scan-asset')).fehler;
    await bis(async () => Object.keys(await gezeigt()).length === Object.keys(fall.fehler).length);
    const { fehler, fokus } = await feldFehlerVon(seite, '#scan-asset');
    assert.deepEqual(fehler, fall.fehler, wie);
    // The fields still show what was typed.
    if (fall.von) assert.deepEqual([await seite.inputValue('#scan-dateFrom'), await seite.inputValue('#scan-dateTo')], [fall.von, fall.bis], wie);
    assert.equal(fokus, Object.keys(fall.fehler)[0], wie);
    assert.equal(await seite.locator('#error-host .error-banner').count(), 0, wie);
    assert.deepEqual(geladen, [], wie);
  }
  // Corrected, the marks go and the candles are asked for.
  await sprache(seite, 'de', 'optuna');
  await geoeffnet(seite);
  await seite.fill('[data-feld="symbol"]', 'sol');
  await seite.press('[data-feld="symbol"]', 'Tab');
  await seite.fill('[data-feld="dateTo"]', '2025-03-31');
  await seite.press('[data-feld="dateTo"]', 'Tab');
  assert.deepEqual((await feldFehlerVon(seite, '#scan-asset')).fehler, {});
  await seite.click('[data-action="kerzen-laden"]');
  await bis(async () => geladen.length === 1);
  assert.equal(geladen[0].symbol, 'SOL');
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

test('eine nicht abrufbare Marktliste: die Konsole nennt den Grund, nicht die Art des Fehlers', async () => {
  const kern = await starteKern({ umgebung: { ...dienste.umgebung, ZELKOR_TEST_UPDATE_URL: 'http://127.0.0.1:9' } });
  await bekannt(kern);
  const seite = await seiteMit(kern);
  const warnungen = [];
  seite.on('console', (m) => { if (m.type() === 'warning') warnungen.push(m.text()); });
  await navigiere(seite, 'optuna');
  await geoeffnet(seite);
  await seite.fill('[data-feld="symbol"]', 'sol');
  await seite.press('[data-feld="symbol"]', 'Tab');
  const angebot = () => warnungen.filter((w) => w.startsWith('[zelkor-core] markt_angebot:'));
  await bis(async () => angebot().length > 0);
  const grund = (await kern.rufe('markt_angebot', { symbol: 'SOL' })).fehler;
  assert.ok(grund);
  assert.ok(angebot()[0].startsWith(`[zelkor-core] markt_angebot: KernFehler: ${grund}`), angebot()[0]);
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

// Counts the core's events of each name as the page receives them, before
// any screen acts on them.
const ereignisseZaehlen = (seite) => seite.addInitScript(() => {
  window.__ereignisse = {};
  const hinzu = EventSource.prototype.addEventListener;
  EventSource.prototype.addEventListener = function (name, f, ...rest) {
    return hinzu.call(this, name, (e) => {
      window.__ereignisse[name] = (window.__ereignisse[name] ?? 0) + 1;
      return f(e);
    }, ...rest);
  };
});

test('„Abbrechen“ geht nicht verloren, wenn ein Fortschritt zwischen Drücken und Loslassen ankommt', async () => {
  const kern = await neuerKern();
  await dienste.befehl('kerzen', { antwort: KERZEN });
  // The last stand repeats: the run goes on until it is stopped.
  await dienste.befehl('naechster_lauf', { staende: [STAND.laeuft('Startwert 1 von 20 (Seed 42)', 1, 20, 5)], ergebnis: ergebnis() });
  const seite = await seiteMit(kern, {}, {}, ereignisseZaehlen);
  await ethScanStarten(seite);
  const wahl = '#scan-fortschritt [data-action="abbrechen"]';
  await seite.waitForSelector(wahl);
  // Read in one go: the card is drawn anew with every stand.
  const box = await seite.evaluate((w) => {
    const el = document.querySelector(w);
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }, wahl);
  await druecken(seite, box);
  const gezaehlt = () => seite.evaluate(() => window.__ereignisse['optuna-progress'] ?? 0);
  const vorher = await gezaehlt();
  await bis(async () => (await gezaehlt()) >= vorher + 2);
  await seite.mouse.up();
  await seite.waitForSelector('#toast-host .toast-info:text-is("Lauf abgebrochen.")');
  assert.equal(await seite.locator('#scan-fortschritt:visible').count(), 0);
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

test('ein Lauf, der endet, bevor die Seite die Startantwort hat, bleibt nicht als laufend stehen', async () => {
  const kern = await neuerKern();
  await dienste.befehl('kerzen', { antwort: KERZEN });
  await dienste.befehl('naechster_lauf', { staende: [STAND.laeuft('Startwert 1 von 20 (Seed 42)', 10, 0, 5), STAND.fertig],
    ergebnis: ergebnis({ accepted: false, asset: 'ETHUSDT' }) });
  const seite = await seiteMit(kern, { build_report: { fehler: 'nicht gebraucht' } });
  // The core's events of the run come while the start answer is still on its way.
  await seite.route('**/ipc/optuna_start_optimization', async (route) => {
    const antwort = await route.fetch();
    const lauf = (await antwort.json()).ok;
    await bis(async () => (await kern.rufe('optuna_optimization_status', { jobId: lauf })).ok?.status === 'done');
    await route.fulfill({ response: antwort });
  });
  await ethScanStarten(seite);
  await seite.waitForSelector('#scan-ergebnis .pill-schlecht');
  assert.equal(await seite.locator('#scan-fortschritt').count(), 0);
  await einstellungWird(kern, 'optuna_laufender_scan', '');
  assert.equal(await kern.beenden(), 0);
});

test('ein wieder aufgenommener Lauf, der endet, bevor die Seite die Antwort hat, bleibt nicht als laufend stehen', async () => {
  const kern = await neuerKern();
  const lauf = await dienste.befehl('lauf_anlegen', { staende: [STAND.laeuft('kerzen', 0, 0, 5), STAND.fertig],
    ergebnis: ergebnis({ accepted: false, asset: 'XRPUSDT' }) });
  await setzen(kern, { optuna_laufender_scan: JSON.stringify({ jobId: lauf, symbol: 'XRPUSDT' }) });
  const seite = await seiteMit(kern, { build_report: { fehler: 'nicht gebraucht' } });
  // The core follows the run from its answer on; its events, the end among
  // them, come while that answer is still on its way.
  await seite.route('**/ipc/optuna_wiederaufnehmen', async (route) => {
    const antwort = await route.fetch();
    await bis(async () => (await kern.rufe('optuna_optimization_status', { jobId: lauf })).ok?.status === 'done');
    await route.fulfill({ response: antwort });
  });
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('#scan-ergebnis .pill-schlecht');
  assert.equal(await seite.locator('#scan-fortschritt').count(), 0);
  await einstellungWird(kern, 'optuna_laufender_scan', '');
  assert.equal(await kern.beenden(), 0);
});

test('wer den Bildschirm während eines Laufs verlässt, sieht bei der Rückkehr sein Ende', async () => {
  const kern = await neuerKern();
  await dienste.befehl('kerzen', { antwort: KERZEN });
  const staende = Array.from({ length: 6 }, (_, i) => STAND.laeuft(`Startwert ${i + 1} von 20 (Seed ${42 + i})`, i * 10, 0, i * 10));
  await dienste.befehl('naechster_lauf', { staende: [...staende, STAND.fertig], ergebnis: ergebnis({ accepted: false, asset: 'ETHUSDT' }) });
  const seite = await seiteMit(kern, { build_report: { fehler: 'nicht gebraucht' } });
  // The run stands still until the screen is left: on a slow machine it
  // could otherwise end before its progress was ever drawn.
  await dienste.befehl('halten', { an: true });
  await ethScanStarten(seite);
  await seite.waitForSelector('#scan-fortschritt');
  // The page stores the run it has seen, then the running scan, after it drew
  // the progress: awaited, not read at once.
  await bis(async () => (await einstellung(kern, 'scan_gesehener_lauf')) !== '');
  const lauf = await einstellung(kern, 'scan_gesehener_lauf');
  assert.match(lauf, /^s[0-9a-f]{24}$/);
  await bis(async () => (await einstellung(kern, 'optuna_laufender_scan')) !== '');
  assert.equal(JSON.parse(await einstellung(kern, 'optuna_laufender_scan')).jobId, lauf);

  await navigiere(seite, 'chart');
  await dienste.befehl('halten', { an: false });
  await bis(async () => (await kern.rufe('optuna_optimization_status', { jobId: lauf })).ok?.status === 'done');
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('#scan-ergebnis .pill-schlecht');
  assert.equal(await seite.locator('#scan-fortschritt').count(), 0);
  await einstellungWird(kern, 'optuna_laufender_scan', '');
  // A rejected result: warnings and gates as text, no report of its own, no bot values.
  assert.equal(await seite.locator('#scan-ergebnis .scan-haken-liste li').first().textContent(), '✗Holdout-PF unter 1,2 <b>fett</b>');
  assert.equal(await seite.locator('#scan-ergebnis b').count(), 0);
  assert.equal(await seite.locator('#bericht').count(), 0);
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

test('nach einem Neustart läuft der Scan weiter und das Ergebnis kommt zurück', async () => {
  const daten = mkdtempSync(join(tmpdir(), 'zelkor-e2e-scan-'));
  try {
    let kern = await neuerKern(daten);
    await dienste.befehl('kerzen', { antwort: KERZEN });
    const staende = Array.from({ length: 25 }, (_, i) => STAND.laeuft('kerzen', i, 0, i * 4));
    await dienste.befehl('naechster_lauf', { staende: [...staende, STAND.fertig], ergebnis: ergebnis({ accepted: false, asset: 'BTCUSDT' }) });
    let seite = await seiteMit(kern);
    // The run stands still until the second core shows it: on a slow machine
    // the first one could otherwise follow it to its end.
    await dienste.befehl('halten', { an: true });
    await navigiere(seite, 'optuna');
    await seite.waitForSelector('.scan-engine .pill-gut');
    await seite.fill('[data-feld="symbol"]', 'BTC');
    await seite.press('[data-feld="symbol"]', 'Tab');
    await seite.click('[data-action="zeitraum"][data-wert="eigen"]');
    await seite.fill('[data-feld="dateFrom"]', '2024-01-01');
    await seite.press('[data-feld="dateFrom"]', 'Tab');
    await seite.fill('[data-feld="dateTo"]', '2024-06-30');
    await seite.press('[data-feld="dateTo"]', 'Tab');
    await seite.click('[data-action="kerzen-laden"]');
    await seite.waitForSelector('.scan-geladen table');
    // A period in the past loads from its start to today.
    const tage = JSON.parse((await dienste.befehl('koerper', { endpunkt: '/kerzen' })).at(-1)).days;
    assert.equal(tage, Math.ceil((Date.now() - Date.UTC(2024, 0, 1)) / 86_400_000));
    await seite.click('[data-action="scan-starten"]');
    await seite.waitForSelector('#scan-fortschritt');
    const auftrag = JSON.parse((await dienste.befehl('koerper', { endpunkt: '/start' })).at(-1)).auftrag;
    assert.deepEqual([auftrag.date_from, auftrag.date_to], ['2024-01-01', '2024-06-30'], 'the dates as chosen');
    // The page remembers the run after it drew the progress: what the next
    // start takes up.
    await bis(async () => (await einstellung(kern, 'optuna_laufender_scan')) !== '');
    await seite.close();
    assert.equal(await kern.beenden(), 0);

    kern = await neuerKern(daten);
    seite = await seiteMit(kern);
    await navigiere(seite, 'optuna');
    await seite.waitForSelector('#scan-fortschritt');
    assert.equal(await seite.locator('[data-action="scan-starten"]').count(), 0, 'the settings hide during the run');
    await dienste.befehl('halten', { an: false });
    await seite.waitForSelector('#scan-ergebnis');
    assert.match(await seite.locator('.scan-fertig-satz').innerText(), /BTCUSDT · 1h/);
    await seite.close();
    assert.equal(await kern.beenden(), 0);

    // The last result comes back from the settings.
    kern = await neuerKern(daten);
    seite = await seiteMit(kern);
    await navigiere(seite, 'optuna');
    await seite.waitForSelector('#scan-ergebnis');
    assert.match(await seite.locator('#scan-ergebnis').innerText(), /Wiederhergestellter Bericht vom/);
    assert.deepEqual(seite.konsolenFehler, []);
    assert.equal(await kern.beenden(), 0);
  } finally {
    rmSync(daten, { recursive: true, force: true });
  }
});

test('ein erinnerter Lauf, den der Kern nicht kennt, wird nach der Art des Fehlers vergessen, nicht nach seinem Satz', async () => {
  const kern = await neuerKern();
  const erinnert = JSON.stringify({ jobId: 's0000000000000000000000xyz', symbol: 'ETHUSDT' });
  const faelle = [
    // The core's own answer.
    ['Antwort des Kerns', null, true],
    // The same kind in other words: still forgotten.
    ['anders formuliert', { fehler: 'Diesen Lauf gibt es nicht.', art: 'unbekannter_lauf' }, true],
    // No answer from the core's side: kept for the next visit, and said.
    ['keine Antwort', { fehler: 'Unbekannter Lauf, vielleicht.', art: 'keine_antwort' }, false],
  ];
  for (const [wie, antwort, vergessen] of faelle) {
    await setzen(kern, { optuna_laufender_scan: erinnert });
    const seite = await seiteMit(kern, antwort ? { optuna_wiederaufnehmen: antwort } : {});
    await navigiere(seite, 'optuna');
    if (vergessen) {
      await einstellungWird(kern, 'optuna_laufender_scan', '');
      await seite.waitForSelector('.scan-engine .pill-gut');
      assert.equal(await seite.locator('#error-host .error-banner').count(), 0, wie);
    } else {
      await seite.waitForSelector('#error-host .error-banner');
      assert.equal(await einstellung(kern, 'optuna_laufender_scan'), erinnert, wie);
    }
    await seite.context().close();
  }
  assert.equal(await kern.beenden(), 0);
});

test('ein Lauf, den der Dienst kennt, wird übernommen — und nur einmal', async () => {
  const kern = await neuerKern();
  await dienste.befehl('letzter', {});
  await dienste.befehl('lauf_anlegen', { staende: [STAND.laeuft('kerzen', 0, 0, 5), STAND.fertig], ergebnis: ergebnis({ accepted: false, asset: 'XRPUSDT' }) });
  const seite = await seiteMit(kern);
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('#scan-ergebnis', { timeout: 20000 });
  assert.match(await seite.locator('.scan-fertig-satz').innerText(), /XRPUSDT/);
  const gesehen = await einstellung(kern, 'scan_gesehener_lauf');
  await seite.click('[data-action="ergebnis-schliessen"]');
  await navigiere(seite, 'chart');
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('.scan-engine .pill-gut');
  await new Promise((ok) => setTimeout(ok, 800));
  assert.equal(await seite.locator('#scan-ergebnis').count(), 0, 'not adopted twice');
  assert.equal(await einstellung(kern, 'scan_gesehener_lauf'), gesehen);
  assert.equal(await kern.beenden(), 0);
});

test('Werte für den Bot: Vorbelegung, Übertragung mit einem scheiternden Schritt, neuer Bot', async () => {
  const kern = await neuerKern();
  const rec = { saved_at: new Date().toISOString(), results: ergebnis(), bericht: bericht({ hebel: 37 }), bericht_fassung: 5 };
  await setzen(kern, { optuna_last_report: JSON.stringify(rec) });
  const gerufen = [];
  const merke = (name, antwort) => (args) => { gerufen.push([name, args]); return antwort; };
  const seite = await seiteMit(kern, {
    get_bot_configs: { ok: [{ id: 7, name: 'Nordwind', account_id: 'main', signal_symbol: 'ETHUSDT', signal_timeframe: '60' }] },
    hl_account_list: { ok: [{ id: 'main', name: 'Haupt', testnet: false }, { id: 'sub', name: 'Spielgeld', testnet: true }] },
    vps_bot_status: merke('vps_bot_status', { ok: { running: false, paused: false, position: 'LONG' } }),
    bot_strategie_uebertragen: merke('bot_strategie_uebertragen', { ok: null }),
    push_bot_config: merke('push_bot_config', { ok: { leverage: 2, reserve_pct: 15, max_usdt: null } }),
    send_bot_control: merke('send_bot_control', { ok: 'Bot gestartet' }),
  });
  await navigiere(seite, 'optuna', 'bot-werte');
  await seite.waitForSelector('#bot-werte');
  const wert = (n) => seite.inputValue(`[data-bot="${n}"]`);
  assert.deepEqual([await wert('leverage'), await wert('reserve'), await wert('max'), await wert('symbol'), await wert('timeframe')],
    ['20', '15', '', 'SOLUSDT', '60']);
  assert.equal(await seite.isDisabled('[data-action="bot-uebertragen"]'), true, 'no bot chosen');

  await seite.selectOption('[data-bot="wahl"]', '7');
  await seite.fill('[data-bot="leverage"]', '2.5');
  // The chosen bot's status redraws the block when it arrives; a click that
  // met the redraw on a slow machine is made again (a refused check sends nothing).
  const pruefung = '.toast:text("Bitte Hebel, Reserve, Symbol und Zeitrahmen ausfüllen — den Hebel als ganze Zahl. Höchster Einsatz je Trade darf leer bleiben: keine Grenze.")';
  await bis(async () => {
    await seite.click('[data-action="bot-uebertragen"]');
    return (await seite.locator(pruefung).count()) > 0;
  });
  assert.deepEqual(gerufen, []);

  await seite.fill('[data-bot="leverage"]', '2,0');
  await seite.click('[data-action="bot-uebertragen"]');
  const frage = await seite.locator('.modal-confirm .modal-text').innerText();
  assert.match(frage, /^Diese Werte auf „Nordwind“ übertragen\?\n\nHebel 2 · Reserve 15,0 % · Höchster Einsatz je Trade keine Grenze\nSignal: SOLUSDT · 60/);
  assert.match(frage, /Achtung: Nordwind hat gerade eine offene Position \(LONG\)/);
  assert.match(frage, /Achtung: Nordwind war bisher auf ETHUSDT eingestellt, dieser Bericht gilt für SOLUSDT\./);
  await seite.click('.modal-confirm [data-action="ok"]');
  // The signal profile is the core's own command, and it knows no bot 7: the last step fails.
  await seite.waitForSelector('.error-text:has-text("Den Bot mit der Nummer 7 gibt es nicht.")');
  assert.match(await seite.locator('.error-text').innerText(), /Schon übertragen: Strategie, Hebel, Reserve und Einsatz\. Der Rest wurde nicht übertragen\./);
  assert.deepEqual(gerufen.map(([n]) => n), ['vps_bot_status', 'bot_strategie_uebertragen', 'push_bot_config']);
  assert.deepEqual(gerufen[1][1], { botId: 7, eingaben: Object.values(ZWOELF), zeitrahmen: '60' });
  assert.deepEqual(gerufen[2][1], { botId: 7, leverage: 2, reservePct: 15, maxUsdt: null });
  assert.equal(await seite.isDisabled('[data-action="bot-starten"]'), true);
  await seite.click('.error-close');

  // A new bot: coin, name and identifier from the symbol, the free account.
  gerufen.length = 0;
  await seite.selectOption('[data-bot="wahl"]', 'neu');
  await seite.waitForSelector('.bot-neu');
  assert.deepEqual([await seite.inputValue('[data-neu="name"]'), await seite.inputValue('[data-neu="slug"]'),
    await seite.inputValue('[data-neu="coin"]'), await seite.inputValue('[data-neu="accountId"]')], ['SOL Bot', 'sol', 'SOL', 'sub']);
  assert.notEqual(await seite.locator('[data-neu="accountId"] option[value="main"]').getAttribute('disabled'), null);
  assert.match(await seite.locator('.bot-neu').innerText(), /Testnetz-Konto: Der Bot handelt mit Spielgeld/);
  await seite.click('[data-action="bot-einrichten"]');
  assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /^⚠ Telegram ist noch nicht eingerichtet/);
  await seite.click('.modal-confirm [data-action="ok"]');
  // The core's own bot setup: this test has no server and no such account, so it refuses.
  await seite.waitForSelector('.error-banner');
  assert.ok((await seite.locator('.error-text').innerText()).length > 3);
  assert.equal(await seite.isDisabled('[data-action="bot-starten"]'), true);
  await seite.click('.error-close');
  // A server that sets the bot up, answered at the page's edge.
  await seite.route('**/ipc/bot_einrichten', async (route) => {
    gerufen.push(['bot_einrichten', route.request().postDataJSON()]);
    await json(route, { ok: { bot_id: 9, name: 'SOL Bot', base_url: 'https://srv/sol', port: 8101 } });
  });
  await seite.click('[data-action="bot-einrichten"]');
  await seite.click('.modal-confirm [data-action="ok"]');
  await seite.waitForSelector('.toast:text("„SOL Bot“ ist eingerichtet und steht in der Liste. Wenn alles stimmt: Bot starten.")');
  assert.deepEqual(gerufen.find(([n]) => n === 'bot_einrichten')[1], { eingabe: {
    name: 'SOL Bot', slug: 'sol', symbol: 'SOL', signalSymbol: 'SOLUSDT', timeframe: '60', leverage: 2, reservePct: 15,
    maxUsdt: null, slPct: null, accountId: 'sub', cross: false, dryRun: false, testnet: false, eingaben: Object.values(ZWOELF) } });
  await seite.waitForSelector('.bot-gemeldet');
  await seite.click('[data-action="bot-starten"]');
  await seite.click('.modal-confirm [data-action="ok"]');
  await seite.waitForSelector('.toast:text("SOL Bot: Bot gestartet")');
  assert.deepEqual(gerufen.at(-1), ['send_bot_control', { botId: 9, action: 'start' }]);
  assert.deepEqual(seite.konsolenFehler, []);
  assert.equal(await kern.beenden(), 0);
});

test('Tippen in den Werten für den Bot übersteht ein Neuzeichnen: Fokus und Einfügemarke bleiben', async () => {
  const kern = await neuerKern();
  const rec = { saved_at: new Date().toISOString(), results: ergebnis(), bericht: bericht(), bericht_fassung: 5 };
  await setzen(kern, { optuna_last_report: JSON.stringify(rec) });
  const seite = await seiteMit(kern, { get_bot_configs: { ok: [] }, hl_account_list: { ok: [] } });
  await navigiere(seite, 'optuna', 'bot-werte');
  await seite.waitForSelector('.scan-engine .pill-gut');
  await seite.click('[data-bot="reserve"]');
  await seite.keyboard.press('Control+A');
  await seite.keyboard.type('1');
  // Anything that redraws the screen while the user types (here the bot selector's change).
  const neuZeichnen = () => seite.evaluate(() => document.querySelector('[data-bot="wahl"]')
    .dispatchEvent(new Event('change', { bubbles: true })));
  await neuZeichnen();
  await seite.keyboard.type('2,5');
  await seite.keyboard.press('Home');
  await neuZeichnen();
  await seite.keyboard.type('3');
  assert.equal(await seite.inputValue('[data-bot="reserve"]'), '312,5');
  assert.equal(await seite.evaluate(() => document.activeElement?.dataset.bot), 'reserve');
  assert.equal(await kern.beenden(), 0);
});

test('ein nicht verwendbares Ergebnis lässt sich auf keinen Bot bringen', async () => {
  const kern = await neuerKern();
  const rec = { saved_at: new Date().toISOString(), results: ergebnis({ accepted: false }), bericht: bericht(), bericht_fassung: 5 };
  await setzen(kern, { optuna_last_report: JSON.stringify(rec) });
  const seite = await seiteMit(kern, { get_bot_configs: { ok: [{ id: 7, name: 'Nordwind' }] } });
  await navigiere(seite, 'optuna');
  await seite.waitForSelector('#bot-werte');
  assert.match(await seite.locator('#bot-werte').innerText(), /Dieses Ergebnis hat die Qualitätstore nicht bestanden/);
  await seite.selectOption('[data-bot="wahl"]', '7');
  assert.equal(await seite.isDisabled('[data-action="bot-uebertragen"]'), true);
  await seite.selectOption('[data-bot="wahl"]', 'neu');
  assert.equal(await seite.isDisabled('[data-action="bot-einrichten"]'), true);
  assert.equal(await kern.beenden(), 0);
});

test('Zeitraum und Kalender mit der Tastatur: der Fokus bleibt, wo er hingehört', async () => {
  const kern = await neuerKern();
  try {
    const seite = await seiteMit(kern);
    await navigiere(seite, 'optuna');
    // The focused control, named by its action and kind.
    const fokus = () => seite.evaluate(() => {
      const a = document.activeElement;
      return [a?.dataset.action ?? a?.tagName, a?.dataset.wert ?? a?.dataset.kal ?? a?.dataset.schritt]
        .filter(Boolean).join(':');
    });
    const imKalender = () => seite.evaluate(() => !!document.activeElement?.closest('.scan-kalender'));
    await seite.focus('[data-action="zeitraum"][data-wert="eigen"]');
    await seite.keyboard.press('Enter');
    await seite.waitForSelector('[data-feld="dateFrom"]');
    assert.equal(await fokus(), 'zeitraum:eigen');

    // [opener, how it closes, where the focus goes]
    const faelle = [
      ['von', 'Escape', 'kalender:von'],
      ['bis', 'Escape', 'kalender:bis'],
      ['von', 'Tag', 'kalender:von'],
      ['bis', 'Knopf', 'kalender:bis'],
    ];
    for (const [feld, wie, danach] of faelle) {
      await seite.focus(`[data-action="kalender"][data-kal="${feld}"]`);
      await seite.keyboard.press('Enter');
      await seite.waitForSelector('.scan-kalender');
      assert.equal(await imKalender(), true, `${feld}: Fokus nicht im Kalender`);
      assert.equal(await fokus(), 'kal-tag');
      // A month back: the focus stays on that button.
      await seite.focus('.scan-kalender [data-action="kal-monat"][data-schritt="-1"]');
      await seite.keyboard.press('Enter');
      assert.equal(await fokus(), 'kal-monat:-1');
      if (wie === 'Escape') await seite.keyboard.press('Escape');
      else if (wie === 'Tag') await seite.locator('.scan-kalender button.kal-tag').first().press('Enter');
      else await seite.locator(`[data-action="kalender"][data-kal="${feld}"]`).press('Enter');
      await seite.waitForSelector('.scan-kalender', { state: 'detached' });
      assert.equal(await fokus(), danach, `${feld}, ${wie}`);
    }
    // Escape closed only the calendar: the screen is still the scan.
    assert.equal(await seite.getAttribute('#main', 'data-ansicht'), 'optuna');
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});
