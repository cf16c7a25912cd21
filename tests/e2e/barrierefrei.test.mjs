// axe-core over every screen and every dialog, in both themes and at both
// window sizes: no finding of impact serious or critical may remain.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { starteKern, starteBrowser, neueSeite } from './harness.mjs';
import { bekannt, setzen, navigiere, bis, ruhig } from './seite.mjs';
import { mitBots, ok } from './bots-hilfe.mjs';
import { ergebnis, bericht } from './scan-dienste.mjs';
import { REIHENFOLGE } from '../../ui/shell/ansichten.js';
import { archivEingang } from '../../ui/scan/scan-logik.js';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const GROESSEN = [{ breite: 1280, hoehe: 800 }, { breite: 390, hoehe: 844 }];
const THEMEN = ['light', 'dark'];

let browser;
before(async () => { browser = await starteBrowser(); });
let stilleOrdner;
after(async () => {
  await browser?.close();
  if (stilleOrdner) rmSync(stilleOrdner, { recursive: true, force: true });
});

// Counts the page's open calls to the core, so a check waits until what a
// screen asked for has arrived and been drawn.
function offeneRufe(seite) {
  let offen = 0;
  const ist = (r) => r.url().includes('/ipc/');
  seite.on('request', (r) => { if (ist(r)) offen += 1; });
  const fertig = (r) => { if (ist(r)) offen -= 1; };
  seite.on('requestfinished', fertig);
  seite.on('requestfailed', fertig);
  return () => offen;
}

async function still(seite) {
  await bis(async () => {
    if (seite.offen() > 0) return false;
    await ruhig(seite);
    // Dialogs fade in: colours are judged once they stand still (endless
    // ones such as a spinner aside).
    return seite.offen() === 0 && seite.evaluate(() => document.getAnimations().every((a) =>
      a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
  });
  await ruhig(seite);
}

async function seiteMit(kern, groesse, vorher = async () => {}) {
  // The page's own policy allows no inline script; axe comes in from the test.
  const seite = await neueSeite(browser, { ...groesse, bypassCSP: true });
  seite.offen = offeneRufe(seite);
  await vorher(seite);
  await seite.goto(kern.url);
  return seite;
}

// The findings that count, each with where it was seen and a few targets.
async function pruefe(seite, wo) {
  await still(seite);
  if (!(await seite.evaluate(() => 'axe' in window))) await seite.addScriptTag({ content: AXE });
  const funde = await seite.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join(' | ')}`);
  });
  return funde.map((f) => `${wo}: ${f}`);
}

async function schliessen(seite) {
  for (let i = 0; i < 4 && (await seite.locator('.modal-backdrop').count()) > 0; i += 1) {
    await seite.keyboard.press('Escape');
    await ruhig(seite);
  }
}

// Opens a dialog by a click on the given screen, checks it, closes it.
const DIALOGE = [
  { name: 'Rückfrage', ansicht: 'controlpanel', knopf: '.akt-leeren', dialog: '.modal-confirm' },
  { name: 'Rechtstext', ansicht: 'setup', knopf: '#karte-recht [data-recht="privacy"]', dialog: '#legal-viewer' },
  { name: 'Neuer Bot', ansicht: 'bots', knopf: '[data-aktion="neu"]', dialog: '.modal-form .einrichten-host' },
  { name: 'Bots verwalten', ansicht: 'bot', knopf: '[data-aktion="verwalten"]', dialog: '.modal-form' },
  { name: 'Märkte & Quellen', ansicht: 'briefing', knopf: '[data-action="open-settings"]', dialog: '.modal-form' },
  // The loaded candles' table (the load answered at the page's edge).
  { name: 'Kerzentabelle', ansicht: 'optuna', feld: ['[data-feld="symbol"]', 'SOLUSDT'],
    knopf: '[data-action="kerzen-laden"]', dialog: '.scan-tabelle' },
  { name: 'Kalender', ansicht: 'optuna', vorher: '[data-action="zeitraum"][data-wert="eigen"]',
    knopf: '[data-action="kalender"]', dialog: '.scan-kalender' },
];

// What Binance's candles for the table look like once loaded.
const KERZEN = [
  { timeframe: '30m', candles: 17520, days: 365, first_time: '2025-01-01T00:00:00Z', last_time: '2025-12-31T23:30:00Z', enough: true },
  { timeframe: '1h', candles: 2000, days: 83.3, first_time: '2025-10-09T00:00:00Z', last_time: '2025-12-31T23:00:00Z', enough: false },
];

for (const groesse of GROESSEN) {
  for (const theme of THEMEN) {
    const wie = `${groesse.breite}×${groesse.hoehe}, ${theme}`;

    test(`Barrierefreiheit: jede Ansicht und jeder Dialog ohne schwere Befunde (${wie})`, async () => {
      const kern = await starteKern();
      try {
        // The briefing offers its markets dialog on the first visit: checked
        // with the screen, then closed.
        await bekannt(kern, { theme });
        const seite = await seiteMit(kern, groesse, (s) => s.route('**/ipc/load_candles_from_binance', (r) => r.fulfill({
          status: 200, contentType: 'application/json', body: JSON.stringify({ ok: KERZEN }) })));
        await seite.waitForSelector('html[data-bereit="ja"]');
        assert.equal(await seite.getAttribute('html', 'data-theme'), theme);
        const funde = [];
        for (const { id } of REIHENFOLGE) {
          await navigiere(seite, id);
          await seite.waitForSelector(`#main[data-ansicht="${id}"]`);
          funde.push(...await pruefe(seite, id));
          await schliessen(seite);
        }
        for (const d of DIALOGE) {
          await navigiere(seite, d.ansicht);
          await seite.waitForSelector(`#main[data-ansicht="${d.ansicht}"]`);
          await still(seite);
          if (d.vorher) await seite.locator(d.vorher).first().click();
          if (d.feld) {
            // Leaving the field redraws the form: click once that is done.
            await seite.locator(d.feld[0]).fill(d.feld[1]);
            await seite.locator(d.feld[0]).blur();
            await still(seite);
          }
          await seite.locator(d.knopf).first().click();
          await seite.waitForSelector(d.dialog);
          funde.push(...await pruefe(seite, d.name));
          await schliessen(seite);
        }
        assert.deepEqual(funde, []);
      } finally {
        await kern.beenden();
      }
    });

    test(`Barrierefreiheit: Zustimmung beim ersten Start und Neuigkeiten (${wie})`, async () => {
      const kern = await starteKern();
      try {
        await setzen(kern, { theme });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('.legal-gate .legal-modal');
        const funde = await pruefe(seite, 'Zustimmung');
        // After an update: the news of the new version.
        await bekannt(kern, { theme, neuigkeiten_gesehen: '0.0.1' });
        await seite.reload();
        await seite.waitForSelector('.modal-neu');
        funde.push(...await pruefe(seite, 'Neuigkeiten'));
        assert.deepEqual(funde, []);
      } finally {
        await kern.beenden();
      }
    });
  }
}

// One second of silence as the scripted microphone: 16 kHz mono, 16 bit.
function stille() {
  const daten = Buffer.alloc(32000);
  const kopf = Buffer.alloc(44);
  kopf.write('RIFF', 0); kopf.writeUInt32LE(36 + daten.length, 4); kopf.write('WAVE', 8);
  kopf.write('fmt ', 12); kopf.writeUInt32LE(16, 16); kopf.writeUInt16LE(1, 20); kopf.writeUInt16LE(1, 22);
  kopf.writeUInt32LE(16000, 24); kopf.writeUInt32LE(32000, 28); kopf.writeUInt16LE(2, 32); kopf.writeUInt16LE(16, 34);
  kopf.write('data', 36); kopf.writeUInt32LE(daten.length, 40);
  stilleOrdner ??= mkdtempSync(join(tmpdir(), 'zelkor-e2e-stille-'));
  const pfad = join(stilleOrdner, 'stille.wav');
  writeFileSync(pfad, Buffer.concat([kopf, daten]));
  return pfad;
}

for (const groesse of GROESSEN) {
  test(`Barrierefreiheit: Dialog des Sprachpakets (${groesse.breite}×${groesse.hoehe})`, async () => {
    const kern = await starteKern({ umgebung: { ZELKOR_TEST_MIKROFON: stille() } });
    try {
      await bekannt(kern);
      const seite = await seiteMit(kern, groesse);
      await seite.waitForSelector('html[data-bereit="ja"]');
      await seite.waitForSelector('#mic-toggle:not([hidden])');
      await seite.keyboard.press('Control+m');
      await seite.waitForSelector('.modell-dialog');
      assert.deepEqual(await pruefe(seite, 'Sprachpaket'), []);
    } finally {
      await kern.beenden();
    }
  });
}

// A bot with an open position near its liquidation: the card with all its
// parts, its parameter editor, and the monitor with the bot chosen.
const IM_MINUS = {
  running: true, position: 'LONG', entry: '100', liq_price: '80', size: 1, pnl_usdt: -12, pnl_pct: -3.2, sl_pct: 2,
  leverage: 5, reserve_pct: 10, margin_mode: 'isolated', symbol: 'ETH', waehrung: 'usdc',
};

for (const groesse of GROESSEN) {
  for (const theme of THEMEN) {
    test(`Barrierefreiheit: Bot-Karte, Parameter und Monitor mit einem Bot (${groesse.breite}×${groesse.hoehe}, ${theme})`, async () => {
      await mitBots(async ({ kern, srv, eintragen }) => {
        await eintragen(srv, { slug: 'trend', name: 'Trend', werte: IM_MINUS, profil: ['ETHUSDT', '60'] });
        await setzen(kern, { theme });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('html[data-bereit="ja"]');
        await navigiere(seite, 'bots');
        await seite.waitForSelector('.bot-karte .bot-kacheln');
        const funde = await pruefe(seite, 'Bot-Karte');
        await seite.locator('.bot-karte [data-aktion="editor"]').click();
        await seite.waitForSelector('.bot-karte [data-editor="signalSymbol"]');
        funde.push(...await pruefe(seite, 'Parameter'));
        await navigiere(seite, 'bot');
        await seite.waitForSelector('#main[data-ansicht="bot"]');
        funde.push(...await pruefe(seite, 'Monitor'));
        assert.deepEqual(funde, []);
      });
    });
  }
}

// Screens with content, in three scripts: a closing report with the archive
// holding it, a bot card, an account with its keys. One core and one page
// per size and language; the theme changes in place.
const SPRACHEN = ['de', 'ru', 'zh'];

// axe judges only what is in view: the screen's top, then the filled part
// (`teil`) a window at a time down #main; a finding seen twice counts once.
async function pruefeDurch(seite, wo, teil) {
  const funde = new Set();
  const stellen = await seite.evaluate((sel) => {
    const m = document.getElementById('main');
    m.scrollTop = 0;
    const oben = m.getBoundingClientRect().top;
    const r = [...document.querySelectorAll(sel)].map((e) => e.getBoundingClientRect());
    const von = Math.min(...r.map((x) => x.top)) - oben;
    const bis = Math.max(...r.map((x) => x.bottom)) - oben;
    const schritt = Math.floor(m.clientHeight * 0.9);
    // The top window covers the first step; windows overlap by a tenth.
    const aus = [0];
    for (let y = Math.max(schritt, von - 40); y < bis; y += schritt) aus.push(y);
    return aus;
  }, teil);
  for (const y of stellen) {
    await seite.evaluate((oben) => { document.getElementById('main').scrollTop = oben; }, y);
    for (const f of await pruefe(seite, wo)) funde.add(f);
  }
  return [...funde];
}

const GEFUELLT = [
  ['Abschlussbericht und Archiv', 'optuna', '#bericht, #scan-archiv', async (seite) => {
    await seite.waitForSelector('#bericht .bericht-urteil');
    if (await seite.locator('#scan-archiv [data-action="archiv-klappen"][aria-expanded="false"]').count()) {
      await seite.click('#scan-archiv [data-action="archiv-klappen"]');
    }
    await seite.waitForSelector('#scan-archiv [data-action="archiv-laden"]:visible');
  }],
  ['Bot-Karte', 'bots', '.bot-karte', (seite) => seite.waitForSelector('.bot-karte .bot-kacheln')],
  ['Konto mit Schlüsseln', 'setup', '.konto.is-offen', (seite) => seite.waitForSelector('.konto.is-offen .konto-inhalt')],
];

test('Barrierefreiheit: gefüllte Bildschirme (Abschlussbericht, Archiv, Bot-Karte, Konto) in de, ru und zh, hell und dunkel', async () => {
  await mitBots(async ({ kern, srv, eintragen }) => {
    await eintragen(srv, { slug: 'trend', name: 'Trend', werte: IM_MINUS, profil: ['ETHUSDT', '60'] });
    // The one account opens by itself.
    const [{ id: konto }] = await ok(kern, 'hl_account_list');
    await ok(kern, 'store_credential', { key: `hl_private_key__${konto}`, value: `0x${'ab'.repeat(32)}` });
    await ok(kern, 'store_credential', { key: `hl_master_address__${konto}`, value: `0x${'cd'.repeat(20)}` });
    await ok(kern, 'hl_account_set_valid_until', { id: konto, date: new Date(Date.now() + 100 * 864e5).toISOString().slice(0, 10) });
    // The report as the scan screen restores it (its verdict from the
    // result's gates), and the same analysis archived. Russian gets the
    // refused result, so both verdicts are seen.
    const fertig = (accepted) => {
      const results = ergebnis({ accepted });
      return { results, bericht: { ...bericht(), gates: results.gates } };
    };
    await ok(kern, 'scan_archiv_speichern', { eingang: archivEingang('SOL Sommer', fertig(true), { von: Date.UTC(2024, 5, 1), bis: null }) });
    const funde = [];
    for (const groesse of GROESSEN) {
      for (const sprache of SPRACHEN) {
        await setzen(kern, { language: sprache, optuna_last_report: JSON.stringify({
          saved_at: '2025-06-15T10:00:00Z', ...fertig(sprache !== 'ru'), bericht_fassung: 5 }) });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('html[data-bereit="ja"]');
        assert.equal(await seite.getAttribute('html', 'lang'), sprache);
        for (const [name, ansicht, teil, gefuellt] of GEFUELLT) {
          await navigiere(seite, ansicht);
          await seite.waitForSelector(`#main[data-ansicht="${ansicht}"]`);
          await gefuellt(seite);
          for (const theme of THEMEN) {
            await seite.evaluate((t) => import('/shell/rahmen.js').then((m) => m.themaSetzen(t)), theme);
            funde.push(...await pruefeDurch(seite, `${name} (${groesse.breite}, ${sprache}, ${theme})`, teil));
          }
        }
        await seite.context().close();
      }
    }
    assert.deepEqual(funde, []);
  });
});
