// The History screen against the real core: a few thousand fills come from a
// stand-in of the exchange's Info endpoint (paged as the exchange pages),
// are listed by year, evaluated, saved as CSV; a report file is saved and
// opened through the page's bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, chmodSync, mkdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { starteKern, starteBrowser } from './harness.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { bekannt, oeffne, navigiere, bis } from './seite.mjs';

const ADRESSE = `0x${'ab12'.repeat(10)}`;
const H = 3_600_000;
// Local times, so that the years are the page's years.
const t = (y, m, d, h = 12) => new Date(y, m - 1, d, h).getTime();

// 1500 round trips (open and close) of ETH, each an order of two partial
// fills when opening: 4500 fills over 2024 and 2025; funding every day.
function geschichte() {
  const fills = [];
  let tid = 1;
  const start = t(2024, 3, 1);
  for (let i = 0; i < 1500; i++) {
    const auf = start + i * 10 * H;
    const gewinn = i % 3 === 0 ? '-4.5' : '7.25';
    const f = (zeit, seite, menge, startPos, pnl, oid, dir) => ({
      coin: 'ETH', px: '2500.5', sz: menge, side: seite, time: zeit, startPosition: startPos, dir, closedPnl: pnl,
      hash: `0x${String(tid).padStart(64, '0')}`, oid, crossed: true, fee: '0.25', tid: tid++, feeToken: 'USDC',
    });
    fills.push(f(auf, 'B', '0.25', '0.0', '0.0', 2 * i + 1, 'Open Long'));
    fills.push(f(auf, 'B', '0.25', '0.25', '0.0', 2 * i + 1, 'Open Long'));
    fills.push(f(auf + 2 * H, 'A', '0.5', '0.5', gewinn, 2 * i + 2, 'Close Long'));
  }
  const funding = [];
  for (let d = 0; d < 600; d++) {
    funding.push({ time: start + d * 24 * H + H, hash: '0x0', delta: { type: 'funding', coin: 'ETH', usdc: '-0.05', szi: '0.5', fundingRate: '0.00001' } });
  }
  return { fills, funding };
}

// A test root and a certificate for 127.0.0.1 under it, made with openssl.
function zertifikat(ordner) {
  const o = (...a) => execFileSync('openssl', a, { cwd: ordner, stdio: 'ignore' });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  o('req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Zelkor Test Root',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  writeFileSync(join(ordner, 'blatt.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  o('req', ...ec, '-keyout', 'blatt.key', '-out', 'blatt.csr', '-subj', '/CN=127.0.0.1');
  o('x509', '-req', '-in', 'blatt.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'blatt.pem',
    '-days', '2', '-extfile', 'blatt.ext');
  return { wurzel: join(ordner, 'ca.pem'), key: readFileSync(join(ordner, 'blatt.key')), cert: readFileSync(join(ordner, 'blatt.pem')) };
}

// The exchange's Info endpoint and one bot's /status, on one HTTPS port.
function standIn(daten, z) {
  const anfragen = [];
  const server = createServer({ key: z.key, cert: z.cert }, (req, res) => {
    let koerper = '';
    req.on('data', (c) => { koerper += c; });
    req.on('end', () => {
      const antworte = (status, wert) => {
        res.writeHead(status, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify(wert));
      };
      if (req.method === 'GET' && req.url.endsWith('/status')) return antworte(200, { running: true, symbol: 'ETH' });
      if (req.method !== 'POST' || req.url !== '/info') return antworte(404, {});
      const b = JSON.parse(koerper || '{}');
      anfragen.push(b);
      const seite = (liste, n) => liste.filter((e) => e.time >= b.startTime && e.time <= (b.endTime ?? Infinity)).slice(0, n);
      if (b.type === 'userFillsByTime') return antworte(200, seite(daten.fills, 2000));
      if (b.type === 'userFunding') return antworte(200, seite(daten.funding, 500));
      return antworte(200, {});
    });
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok({ server, anfragen, basis: `https://127.0.0.1:${server.address().port}` })));
}

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const ok = async (kern, befehl, args = {}) => {
  const a = await kern.rufe(befehl, args);
  assert.ok('ok' in a, `${befehl}: ${JSON.stringify(a)}`);
  return a.ok;
};
const toast = (seite, text) => seite.waitForSelector(`#toast-host .toast-ok:text-is("${text}")`);

test('History: abholen, Jahre, Auswertung, Aufträge, CSV und Berichtsdatei', async () => {
  const daten = geschichte();
  const heim = mkdtempSync(join(tmpdir(), 'zelkor-e2e-heim-'));
  const z = zertifikat(heim);
  const dienst = await standIn(daten, z);
  const sb = await starteSchluesselbund();
  // A recording opener, so that opening a report opens nothing for real.
  mkdirSync(join(heim, 'bin'));
  writeFileSync(join(heim, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" > "${join(heim, 'geoeffnet')}"\n`);
  chmodSync(join(heim, 'bin', 'xdg-open'), 0o755);
  const kern = await starteKern({
    umgebung: {
      ...sb.umgebung, ZELKOR_TEST_HL_URL: dienst.basis, ZELKOR_TEST_TLS_WURZEL: z.wurzel,
      HOME: heim, XDG_CONFIG_HOME: join(heim, '.config'),
      PATH: `${join(heim, 'bin')}:${process.env.PATH}`,
    },
  });
  try {
    await bekannt(kern);
    await ok(kern, 'store_credential', { key: 'hl_account_address__main', value: ADRESSE });
    await ok(kern, 'save_vps_credentials', { baseUrl: dienst.basis, controlSecret: 'steuer-passwort-123' });
    const bot = await ok(kern, 'add_bot', { name: 'ETH-Bot', baseUrl: `${dienst.basis}/eth1` });
    await ok(kern, 'set_bot_account', { botId: bot.id, accountId: 'main' });

    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'history');
    // Opening the screen fetches, then lists the newest year.
    await seite.waitForSelector('.hist-abgeholt', { timeout: 30000 });
    assert.match(await seite.locator('.hist-abgeholt').innerText(), /: 4500 neue Ausführungen, 600 neue Finanzierungszahlungen\.$/);
    const jahre = await seite.locator('[data-action="hist-jahr"] option').allInnerTexts();
    assert.deepEqual(jahre, ['2025', '2024', 'Alle Jahre']);
    assert.equal(await seite.locator('[data-action="hist-jahr"]').inputValue(), '2025');
    assert.deepEqual(await seite.locator('[data-action="hist-konto"] option').allInnerTexts(), ['Alle Bots', 'ETH-Bot']);
    assert.ok(dienst.anfragen.some((a) => a.type === 'userFillsByTime' && a.startTime > 0), 'paged');

    // The overview of 2024: trades, rings, curve and bars.
    await seite.selectOption('[data-action="hist-jahr"]', '2024');
    // A busy test machine may take its time: the listing runs in the core.
    await bis(async () => (await seite.locator('.hist-blick-unter').innerText()).includes('2024'), 30000);
    const unter = await seite.locator('.hist-blick-unter').innerText();
    const trades2024 = Number(/(\d+) abgeschlossene Trades/.exec(unter)[1]);
    assert.ok(trades2024 > 500 && trades2024 < 1500, unter);
    assert.equal(await seite.locator('.hist-kurve').count(), 1);
    assert.ok(await seite.locator('.hist-balken rect').count() >= 1);
    assert.equal(await seite.locator('.hist-balken').getAttribute('class'), 'hist-balken');
    assert.match(await seite.locator('.hist-diagramm-titel').nth(1).innerText(), /Ergebnis je Monat/);
    const quote = await seite.locator('.hist-kachel').first().locator('.hist-ring-zahl').textContent();
    assert.match(quote, /^\d+ %$/);
    assert.equal(await seite.locator('.hist-kachel').nth(1).locator('.hist-ring-unter').innerText(), 'Profit-Faktor');
    // Switching the year asked the exchange nothing (the connection watch
    // asks for `meta` every 30 seconds whatever the screen does).
    const abfragen = () => dienst.anfragen.filter((a) => a.type !== 'meta').length;
    const vorher = abfragen();
    await seite.selectOption('[data-action="hist-jahr"]', '0');
    await bis(async () => (await seite.locator('.hist-blick-unter').innerText()).includes('Alle Jahre'), 30000);
    assert.equal(abfragen(), vorher);

    // The orders: two partial fills are one row with "(2)".
    await seite.click('.hist-klappe[data-klappe="liste"] > summary');
    await seite.waitForSelector('.hist-auftraege tbody tr');
    const zeilen = await seite.locator('.hist-auftraege tbody tr').count();
    assert.equal(zeilen, 1000, 'at most a thousand rows');
    assert.match(await seite.locator('.hist-grenze').innerText(), /die neuesten 1000 von 3000/);
    const zweite = seite.locator('.hist-auftraege tbody tr').nth(1);
    assert.match(await zweite.locator('td').first().innerText(), /\(2\)$/);
    assert.equal(await zweite.locator('td').nth(4).innerText(), '0,50');
    assert.equal(await zweite.locator('td').nth(3).innerText(), 'Long eröffnet');
    assert.notEqual(await seite.locator('.hist-auftraege tbody tr').first().locator('td').last().innerText(), '—',
      'the closing row carries the trade result');

    // Sums of all years.
    await seite.click('.hist-klappe[data-klappe="summen"] > summary');
    const kpis = await seite.locator('.hist-kpi-label').allInnerTexts();
    assert.deepEqual(kpis, ['Trades', 'Realisiert', 'Gebühren', 'Finanzierung', 'Ergebnis']);
    assert.equal(await seite.locator('.hist-kpi-wert').first().innerText(), '1500');

    // CSV: written by the core into the download folder.
    await seite.click('[data-action="hist-export"]');
    await seite.waitForSelector('#toast-host .toast-ok', { timeout: 30000 });
    const csv = join(heim, 'Downloads', 'Zelkor-Core-Bot-Trades-Alle-Jahre.csv');
    assert.ok(existsSync(csv), readdirSync(heim).join(','));
    const inhalt = readFileSync(csv, 'utf8');
    const csvZeilen = inhalt.split('\r\n').filter(Boolean);
    assert.equal(csvZeilen.length, 1 + 4500 + 600);
    assert.equal(csvZeilen[0], '\uFEFFDatum;Uhrzeit;Zeit (UTC);Bot;Symbol;Art;Richtung;Größe;Preis;Gebühr;Gebühr-Währung;Realisiert;Finanzierung;Ergebnis;Transaktion');
    assert.match(csvZeilen[1], /;ETH-Bot;ETH;Trade;Long eröffnet;0,25;2500,5;0,25;USDC;0,0;;-0,25;0x0+2$/);

    // English: "," and decimal points.
    await seite.click('#lang-switch [data-lang="en"]');
    await seite.waitForSelector('[data-action="hist-export"]:not([disabled])', { timeout: 30000 });
    await seite.click('[data-action="hist-export"]');
    await seite.waitForSelector('#toast-host .toast-ok:has-text("History saved as CSV.")', { timeout: 30000 });
    const en = readFileSync(join(heim, 'Downloads', 'Zelkor-Core-Bot-Trades-All-years.csv'), 'utf8').split('\r\n');
    assert.match(en[1], /,ETH-Bot,ETH,Trade,Long opened,0\.25,2500\.5,0\.25,USDC,0\.0,,-0\.25,/);

    // A report file through the page's own bridge: saved, then opened.
    const pfad = await seite.evaluate(async () => {
      const { aufrufen } = await import('./bruecke.js');
      return aufrufen('bericht_als_datei', { html: '<div class="bericht">x</div>', css: '.bericht{}', titel: 'BTC 1h 2024/01' });
    });
    assert.equal(pfad, join(heim, 'Downloads', 'Zelkor-Core-Abschlussbericht-BTC-1h-2024-01.html'));
    assert.match(readFileSync(pfad, 'utf8'), /<title>Zelkor·Core — Abschlussbericht BTC 1h 2024\/01<\/title>/);
    await seite.evaluate(async (p) => {
      const { aufrufen } = await import('./bruecke.js');
      return aufrufen('bericht_oeffnen', { pfad: p });
    }, pfad);
    await bis(async () => existsSync(join(heim, 'geoeffnet')));
    assert.equal(readFileSync(join(heim, 'geoeffnet'), 'utf8'), `${pfad}\n`);
    const abgelehnt = await seite.evaluate(async (p) => {
      const { aufrufen } = await import('./bruecke.js');
      try { await aufrufen('bericht_oeffnen', { pfad: p }); return null; } catch (e) { return String(e?.message ?? e); }
    }, csv);
    assert.equal(abgelehnt, 'Nur gespeicherte Berichte lassen sich hier öffnen.');

    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    assert.equal(await kern.beenden(), 0);
    await sb.beenden();
    dienst.server.close();
    rmSync(heim, { recursive: true, force: true });
  }
});

test('History ohne Bots: leere Liste, kein Export', async () => {
  const kern = await starteKern();
  try {
    await bekannt(kern);
    const seite = await oeffne(browser, kern, { breite: 390, hoehe: 844 });
    await navigiere(seite, 'history');
    await seite.waitForSelector('.hist-filter');
    assert.equal(await seite.locator('.leer').innerText(),
      'Noch kein Bot mit Börsen-Konto. Sobald ein Bot aus der App handelt, stehen seine Trades hier.');
    assert.equal(await seite.locator('[data-action="hist-export"]').isDisabled(), true);
    const jahr = String(new Date().getFullYear());
    assert.deepEqual(await seite.locator('[data-action="hist-jahr"] option').allInnerTexts(), [jahr, 'Alle Jahre']);
    assert.equal(await seite.locator('.hist-blick').count(), 0);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});
