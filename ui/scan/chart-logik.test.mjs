// The chart screen's pure rules: sources, names, the error text, price
// decimals and the view's arithmetic.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  zeitrahmenNormal, symbolAnzeige, quelleLesen, fehlerText, preisStellen, gitterSchritt, ersterAb, kerzeZu, sprung,
  zumEnde, zoomen, tradeZahlen, auffrischenFaellig, utcVersatz,
} from './chart-logik.js';
import { PARAMETER_NAMEN } from './scan-logik.js';
import { KernFehler } from '../shell/kernfehler.js';

const ZWOELF = Object.fromEntries(PARAMETER_NAMEN.map((n, i) => [n, i + 1]));

test('timeframes and symbol display', () => {
  for (const [ein, aus] of [['60', '1h'], [' 1H ', '1h'], ['60m', '1h'], ['30', '30m'], ['30M', '30m'], ['4h', '4h']]) {
    assert.equal(zeitrahmenNormal(ein), aus, ein);
  }
  assert.equal(symbolAnzeige('BINANCE:XAUUSDT.P'), 'XAU');
  assert.equal(symbolAnzeige('solusdt.p'), 'sol');
  assert.equal(symbolAnzeige('xyz:GOLD'), 'GOLD');
});

test('sources from stored reports and packages', () => {
  const q = quelleLesen({ bericht: { symbol: 'XAUUSDT', timeframe: '60', parameter: ZWOELF } });
  assert.deepEqual(q, { symbol: 'XAUUSDT', timeframe: '1h', parameter: ZWOELF });
  const { stc_slow: _, ...elf } = ZWOELF;
  assert.equal(quelleLesen({ bericht: { symbol: 'X', timeframe: '1h', parameter: elf } }), null, 'eleven values are not usable');
  const fein = { ...ZWOELF, ut_key: 9 };
  assert.equal(quelleLesen({ refineResult: { best: { params: fein } }, bericht: { symbol: 'X', timeframe: '1h', parameter: ZWOELF } })
    .parameter.ut_key, 9, 'refined parameters first');
  assert.equal(quelleLesen({ results: { summary: { asset: 'ETHUSDT', timeframe: '30m', parameters: ZWOELF } } }).symbol, 'ETHUSDT');
  assert.equal(quelleLesen({ results: { summary: { timeframe: '30m', parameters: ZWOELF } } }), null, 'no symbol');
  assert.equal(quelleLesen({ bericht: { symbol: 'X', timeframe: '1h', parameter: { ...ZWOELF, ut_key: 'viel' } } }), null);
  assert.equal(quelleLesen('text'), null);
});

test('the error text blames the connection by the kind of the failure, never by its words', () => {
  const netz = 'Keine Verbindung zu Binance.';
  const faelle = [
    [new KernFehler('Binance nicht erreichbar: Could not connect to server', 'keine_antwort'), netz],
    [new KernFehler('Binance nicht erreichbar: Timeout was reached', 'zeitueberschreitung'), netz],
    [new KernFehler('Ganz andere Worte', 'keine_antwort'), netz],
    // Words that sound like the network, without the kind: shown as they are.
    [new KernFehler('Zelkor·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.'), 'Zelkor·Scan ist gerade nicht erreichbar. Bitte gleich noch einmal.'],
    [new KernFehler('error sending request for url (https://fapi.binance.com/fapi/v1/klines)'), 'error sending request for url'],
    [new KernFehler('Binance nicht erreichbar: Zertifikat abgelehnt', 'zertifikat'), 'Binance nicht erreichbar: Zertifikat abgelehnt'],
    [new KernFehler('Binance verweigert den Zugang von diesem Standort aus.', 'fehlerstatus'), 'Binance verweigert den Zugang von diesem Standort aus.'],
    [new KernFehler('Fehler bei (https://example.com/x?y=1) Abruf'), 'Fehler bei Abruf'],
    [new KernFehler('https://example.com/nur'), netz],
    // The page's own texts.
    ['Keine Werte im Bericht.', 'Keine Werte im Bericht.'],
    [new Error('kaputt'), 'kaputt'],
  ];
  for (const [ein, aus] of faelle) assert.equal(fehlerText(ein, netz), aus, String(ein));
});

test('price decimals and grid step', () => {
  for (const [p, n, schmal] of [[2500, 1], [25, 2], [2.5, 3], [0.05, 5], [0.0005, 7], [250, 0, true], [25, 1, true],
    [2.5, 2, true], [0.05, 4, true], [0.005, 6, true]]) {
    assert.equal(preisStellen(p, schmal), n, `${p} ${schmal}`);
  }
  assert.equal(gitterSchritt(100), 20);
  assert.equal(gitterSchritt(8), 1);
  assert.equal(gitterSchritt(0.37), 0.05);
  assert.equal(gitterSchritt(0), 1);
});

test('view arithmetic: jump, end, zoom limits', () => {
  const kerzen = Array.from({ length: 1000 }, (_, i) => [1_700_000_000 + i * 3600, 1, 1, 1, 1]);
  assert.equal(ersterAb(kerzen, 0), 0);
  assert.equal(ersterAb(kerzen, 1_700_000_000 + 3600 * 10.5), 11);
  assert.equal(ersterAb(kerzen, 2e9), 1000);
  assert.equal(kerzeZu(kerzen, 1_700_000_000 + 3600 * 10.5), 10);
  assert.equal(kerzeZu(kerzen, 0), 0);

  assert.equal(sprung(kerzen, '2000-01-01', 160), 0, 'before the first candle');
  assert.equal(sprung(kerzen, '2030-01-01', 160), 999 - 80, 'after the last: the last in the middle');
  assert.equal(sprung(kerzen, 'kein Datum', 160), null);
  assert.equal(zumEnde(1000, 160), 845);
  assert.equal(zumEnde(50, 160), 0);

  let a = { erstes: 100, sichtbar: 160 };
  for (let i = 0; i < 60; i += 1) a = zoomen(a, 1 / 1.15, 0.5, 1000);
  assert.equal(a.sichtbar, 20);
  for (let i = 0; i < 60; i += 1) a = zoomen(a, 1.15, 0.5, 20000);
  assert.equal(a.sichtbar, 1500);
  const mitte = zoomen({ erstes: 100, sichtbar: 100 }, 2, 0.5, 1000);
  assert.equal(mitte.erstes + 0.5 * mitte.sichtbar, 150, 'the candle under the pointer stays');
});

test('trade counts, refresh time, UTC offset', () => {
  assert.deepEqual(tradeZahlen([{ rendite: 0.1 }, { rendite: 0 }, { rendite: -0.2 }, {}]), { anzahl: 4, gewinner: 1 });
  assert.deepEqual(tradeZahlen(null), { anzahl: 0, gewinner: 0 });
  assert.equal(auffrischenFaellig(1000, 1800, 1000 + 3600 + 19), false);
  assert.equal(auffrischenFaellig(1000, 1800, 1000 + 3600 + 20), true);
  assert.equal(utcVersatz(120), 'UTC+2');
  assert.equal(utcVersatz(-330), 'UTC\u22125:30');
  assert.equal(utcVersatz(0), 'UTC');
});
