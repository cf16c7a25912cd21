// The scan screen's pure rules: stage texts, the clipboard text, the period,
// the settings fields, packages and the bot form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  stufenText, kopierText, tageZwischen, ladeTage, zeitraumFest, auftragsDaten, geordnet, monatsRaster, feldWert,
  utcMitternacht, alterBericht, paketLesen, paketText, archivEingang, berichtErgaenzen, aktuelleParameter,
  botZeitrahmen, botFormPruefen, botFormVorbelegen, muenzeAus, muenzeNormal, neueBotWerte, freiesKonto, eingabenAus,
  dateiOrt, PARAMETER_NAMEN, TAG_MS, formularFehler,
} from './scan-logik.js';

const t = (key, werte = {}) => `${key}${Object.keys(werte).length ? JSON.stringify(werte) : ''}`;

test('stage texts', () => {
  const faelle = [
    ['Startwert 3 von 20 (Seed 44)', 'optuna.stage_seed{"n":"3","von":"20","seed":"44"}'],
    ['BTC mit ADX', 'optuna.stage_adx_with{"name":"BTC"}'],
    ['Gold 1h ohne ADX', 'optuna.stage_adx_without{"name":"Gold 1h"}'],
    ['start', 'optuna.stage_start'],
    ['fertig', 'optuna.stage_done'],
    ['kerzen', 'optuna.stage_kerzen'],
    ['wartet:3', 'optuna.stage_wartet{"n":"3"}'],
    ['wartet:0', 'optuna.stage_wartet_gleich'],
    ['Startwert 3 von 20  (Seed 44)', 'Startwert 3 von 20  (Seed 44)'],
    [' mit ADX', ' mit ADX'],
    ['wartet:x', 'wartet:x'],
    ['<b>Phase 2</b>', '<b>Phase 2</b>'],
    [null, ''],
  ];
  for (const [ein, aus] of faelle) assert.equal(stufenText(ein, t), aus, String(ein));
});

test('clipboard text', () => {
  const results = {
    accepted: true,
    summary: {
      asset: 'SOLUSDT', timeframe: '1h', parameters: { ut_key: 2, adx_length: 14 }, adx_length: 14, adx_threshold: 22,
      exhaust_lookback: 5, exhaust_max_fall: 0.3, adx_suitable: true, adx_reason: 'klar', trades_total: 140, win_rate: 55.5,
      pf_train: 1.8, pf_holdout: 1.6, holdout_ratio_pct: 88.9, mae_worst_pct: 4.2, equity_drawdown_pct: 12,
      theoretical_max_leverage: 23.8, recommended_leverage: 11, sl_recommendation: null, sl_case: 'B', sl_reason: 'weit',
      reserve_pct: 15, reproducible: true, date_from: '2024-01-01',
    },
    warnings: [],
  };
  const zeilen = kopierText(results, 'entfällt').split('\n');
  assert.equal(zeilen.length, 24);
  assert.equal(zeilen[0], 'Asset:                  SOLUSDT');
  assert.equal(zeilen[2], 'Parameter:              ut_key=2, adx_length=14');
  assert.equal(zeilen[7], 'ADX-Filter geeignet:    Ja — klar');
  assert.equal(zeilen[9], 'Win-Rate:               55.5 %');
  assert.equal(zeilen[15], 'Theoretisches MaxLev:   23.8×');
  assert.equal(zeilen[17], 'SL Empfehlung:          Kein SL (Case B) — weit');
  assert.equal(zeilen[19], 'Reproduzierbarkeit:     Bestätigt');
  assert.equal(zeilen[20], 'Datumsbereich:          2024-01-01 … —');
  assert.deepEqual(zeilen.slice(21), ['', 'WARNUNGEN:', '  keine']);
  for (const z of zeilen.slice(0, 21)) assert.equal(z.indexOf(' ', 23), 23, z);

  const abgelehnt = kopierText({ ...results, accepted: false, warnings: ['PF < 1', 'zu wenige'],
    summary: { ...results.summary, sl_recommendation: 2.5, reproducible: false } }, 'entfällt').split('\n');
  assert.equal(abgelehnt[15], 'Theoretisches MaxLev:   entfällt');
  assert.equal(abgelehnt[16], 'Empfohlenes Leverage:   entfällt');
  assert.equal(abgelehnt[17], 'SL Empfehlung:          2.5 % (Case B) — weit');
  assert.equal(abgelehnt[19], 'Reproduzierbarkeit:     Nicht bestätigt');
  assert.deepEqual(abgelehnt.slice(22), ['WARNUNGEN:', '  [x] PF < 1', '  [x] zu wenige']);
});

test('period: days, frozen period and the dates of the order', () => {
  assert.equal(tageZwischen('2024-01-01', '2024-06-30'), 181);
  assert.equal(tageZwischen('2024-06-30', '2024-01-01'), 365, 'end before start');
  assert.equal(tageZwischen('2024-01-01', '2024-01-01'), 365);
  assert.equal(tageZwischen('2024-02-30', '2024-06-30'), 365, 'no such day');
  assert.equal(tageZwischen('2024/01/01', '2024-06-30'), 365);
  assert.equal(utcMitternacht(' 2024-03-01 '), Date.UTC(2024, 2, 1));

  const eigen = { zeitraum: 'eigen', dateFrom: '2024-01-01', dateTo: '2024-06-30' };
  assert.deepEqual(zeitraumFest(eigen, Date.UTC(2025, 0, 1)), { von: Date.UTC(2024, 0, 1), bis: Date.UTC(2024, 6, 1) });
  const jetzt = Date.UTC(2025, 5, 15, 12);
  assert.deepEqual(zeitraumFest({ zeitraum: 'jahr' }, jetzt), { von: jetzt - 365 * TAG_MS, bis: null });
  assert.deepEqual(zeitraumFest({ zeitraum: 'eigen', dateFrom: 'x', dateTo: '' }, jetzt), { von: jetzt - 365 * TAG_MS, bis: null });

  // The order carries the chosen dates themselves, whatever the time zone.
  assert.deepEqual(auftragsDaten(eigen, zeitraumFest(eigen, jetzt)), { date_from: '2024-01-01', date_to: '2024-06-30' });
  const jahr = auftragsDaten({ zeitraum: 'jahr' }, { von: jetzt - 365 * TAG_MS, bis: null });
  assert.equal(jahr.date_to, null);
  assert.match(jahr.date_from, /^2024-06-1[56]$/);

  // A period in the past loads the days from its start to today.
  assert.equal(ladeTage(eigen, Date.UTC(2025, 0, 1)), 366);
  assert.equal(ladeTage({ zeitraum: 'jahr' }, jetzt), 365);
  assert.equal(ladeTage({ zeitraum: 'eigen', dateFrom: '2025-06-01', dateTo: '2025-06-10' }, Date.UTC(2025, 5, 10)), 9);

  assert.deepEqual(geordnet('2024-06-30', '2024-01-01'), ['2024-01-01', '2024-06-30']);
  assert.deepEqual(geordnet('2024-01-01', '2024-06-30'), ['2024-01-01', '2024-06-30']);
  const raster = monatsRaster(2024, 1);
  assert.equal(raster.length, 42);
  assert.equal(raster[0].datum, '2024-01-29', 'the grid starts on a Monday');
  assert.equal(raster.filter((d) => d.imMonat).length, 29);
});

test('settings fields: comma, clamps, ignored text', () => {
  const faelle = [
    ['trials', '2500', 500, 2000], ['trials', '9', 500, 10], ['trials', '120,6', 500, 121],
    ['trainPct', '72', 65, 70], ['trainPct', '62,5', 65, 62.5], ['minWinRate', '30', 50, 40],
    ['minWinRate', 'abc', 50, 50], ['minTrades', '', 100, 60], ['minTrades', '20000', 60, 10000],
  ];
  for (const [name, text, alt, neu] of faelle) assert.equal(feldWert(name, text, alt), neu, `${name} ${text}`);
});

test('packages, older reports and the report members the screen adds', () => {
  const results = { summary: { asset: 'ETHUSDT', timeframe: '1h', parameters: { a: 1 } }, duration_seconds: 30, gates: [] };
  assert.deepEqual(alterBericht({ dauer_s: 100 }, results), {
    dauer_s: 130, dauer_teile: { kerzen_s: null, suche_s: 30, kette_s: 100 } });
  assert.deepEqual(alterBericht({ dauer_s: 100, dauer_teile: {} }, results), { dauer_s: 100, dauer_teile: {} });

  const z = { results, bericht: { parameter: { b: 2 }, kennzahlen: { max_hebel: Infinity } }, refineResult: null, refinePasses: 2 };
  const text = paketText(z);
  assert.equal(text, '{"fassung":5,"results":{"summary":{"asset":"ETHUSDT","timeframe":"1h","parameters":{"a":1}},'
    + '"duration_seconds":30,"gates":[]},"bericht":{"parameter":{"b":2},"kennzahlen":{"max_hebel":null}},'
    + '"refineResult":null,"refinePasses":2}');
  assert.equal(paketLesen(text).bericht.kennzahlen.max_hebel, null);
  assert.equal(paketLesen('{"fassung":4,"results":{},"bericht":{"x":1}}').bericht, null, 'only version 5 brings its report');
  assert.throws(() => paketLesen('kein JSON'));

  assert.deepEqual(aktuelleParameter(z), { b: 2 });
  assert.deepEqual(aktuelleParameter({ ...z, refineResult: { best: { params: { c: 3 } } } }), { c: 3 });
  assert.deepEqual(aktuelleParameter({ results }), { a: 1 });

  const zustand = { ...z, trials: 500, timeframes: ['30m', '1h'], trainPct: 65, zeitraum: 'jahr', symbol: 'ETHUSDT',
    loaded: [{ timeframe: '30m', candles: 100 }, { timeframe: '1h', candles: 50 }], kerzenDauer: { symbol: 'ETHUSDT', sekunden: 4.4 } };
  const b = berichtErgaenzen({ symbol: 'ETHUSDT' }, zustand, { version: '0.4.19', zeitraumText: 'x bis y', inEinemJahr: 'in einem Jahr' });
  assert.equal(b.versuche, 20000);
  assert.equal(b.kerzen, 50);
  assert.equal(b.zeitraum_satz, 'in einem Jahr');
  assert.deepEqual(b.dauer_teile, { kerzen_s: 4.4, suche_s: 30, kette_s: 0 });
  assert.equal(b.dauer_s, 34);
  assert.equal(b.holdout_pct, 35);
  assert.equal(berichtErgaenzen({}, { ...zustand, zeitraum: 'eigen' }, {}).zeitraum_satz, null);
});

test('archive entry: the report\'s own period, non-finite figures as null', () => {
  const z = {
    results: { summary: { asset: 'XAUUSDT', timeframe: '30m' } },
    bericht: {
      kennzahlen: { von_ms: Date.UTC(2024, 0, 2), bis_ms: Date.UTC(2024, 11, 30), profit_factor: 1.7, trades: 88,
        schlechteste_exkursion: 3.2, max_hebel: null },
      ohne_hebel: { rendite: 41.2, endkapital: 1412 },
    },
  };
  const e = archivEingang('Gold', z, { von: Date.UTC(2025, 0, 1), bis: null });
  assert.equal(e.von, '2024-01-02T00:00:00.000Z');
  assert.equal(e.bis, '2024-12-30T00:00:00.000Z');
  assert.equal(e.max_hebel, null);
  assert.equal(e.trades, 88);
  const ohne = archivEingang('Gold', { ...z, bericht: { kennzahlen: {} } }, { von: Date.UTC(2025, 0, 1), bis: null });
  assert.equal(ohne.von, '2025-01-01T00:00:00.000Z');
  assert.equal(ohne.bis, '2026-01-01T00:00:00.000Z');
});

test('report file place', () => {
  assert.deepEqual(dateiOrt('/home/a/Documents/Zelkor/Berichte/BTC.html'), { ordner: 'Documents › Zelkor › Berichte', name: 'BTC.html' });
  assert.deepEqual(dateiOrt('/home/a/Downloads/BTC.html'), { ordner: 'Downloads', name: 'BTC.html' });
});

test('bot form: pre-fill, timeframe conversion and checks', () => {
  const faelle = [['1h', '60'], ['30m', '30'], ['1d', '1D'], [' 2 W ', '2W'], ['15', '15'], ['4H', '240'], ['x', 'x']];
  for (const [ein, aus] of faelle) assert.equal(botZeitrahmen(ein), aus, ein);

  assert.deepEqual(botFormVorbelegen({ empfohlener_hebel: 37, symbol: 'BINANCE:SOLUSDT.P', timeframe: '1h' }, null, ''),
    { leverage: '20', reserve: '15', max: '', symbol: 'SOLUSDT', timeframe: '60' });
  assert.equal(botFormVorbelegen({ empfohlener_hebel: 2.4 }, { summary: { asset: 'eth', timeframe: '30m' } }, '').leverage, '2');
  assert.equal(botFormVorbelegen({ empfohlener_hebel: null }, null, 'BTC').leverage, '');

  const gut = { leverage: '2,0', reserve: '15', max: '', symbol: 'SOLUSDT', timeframe: '60' };
  assert.deepEqual(botFormPruefen(gut), { leverage: 2, reservePct: 15, maxUsdt: null, symbol: 'SOLUSDT', timeframe: '60' });
  for (const schlecht of [{ leverage: '2.5' }, { leverage: '0' }, { leverage: '21' }, { reserve: '' }, { reserve: '95' },
    { max: '0' }, { max: 'viel' }, { symbol: ' ' }, { timeframe: '' }]) {
    assert.equal(botFormPruefen({ ...gut, ...schlecht }), null, JSON.stringify(schlecht));
  }
  assert.equal(botFormPruefen({ ...gut, max: '250,5' }).maxUsdt, 250.5);
});

test('a new bot: coin table, name, identifier and the free account', () => {
  const faelle = [['SOLUSDT', 'SOL'], ['XAUUSD', 'xyz:GOLD'], ['XAUUSDT', 'xyz:GOLD'], ['GC1!', 'xyz:GOLD'], ['NVDA', 'xyz:NVDA'],
    ['NVDAUSDT', 'xyz:NVDA'], ['US500', 'xyz:SP500'], ['ethusdc', 'ETH'], ['btc.p', 'BTC'], ['EURUSD', 'xyz:EUR'], ['', '']];
  for (const [ein, aus] of faelle) assert.equal(muenzeAus(ein), aus, ein);
  assert.deepEqual(neueBotWerte('SOLUSDT', [], []), { name: 'SOL Bot', slug: 'sol', coin: 'SOL', accountId: '', cross: false, dryRun: false });
  assert.deepEqual(neueBotWerte('XAUUSD', [], []).slug, 'gold');
  assert.equal(neueBotWerte('XAUUSD', [], []).name, 'GOLD Bot');
  assert.equal(muenzeNormal('XYZ:gold'), 'xyz:GOLD');
  assert.equal(muenzeNormal('sol'), 'SOL');

  const konten = [{ id: 'a' }, { id: 'b' }];
  assert.equal(freiesKonto(konten, [{ account_id: 'a' }]), 'b');
  assert.equal(freiesKonto(konten, []), '', 'two free ones: none chosen');
  assert.equal(freiesKonto([], []), '');

  const params = Object.fromEntries(PARAMETER_NAMEN.map((n, i) => [n, i + 0.5]));
  assert.deepEqual(eingabenAus(params), PARAMETER_NAMEN.map((_, i) => i + 0.5));
  assert.equal(eingabenAus({ ...params, ut_key: '2' }), null);
  assert.equal(eingabenAus({ ...params, ut_key: Number.NaN }), null);
  const { ut_atr: _, ...elf } = params;
  assert.equal(eingabenAus(elf), null);
});

test('market and period before candles are loaded: the wrong fields with their sentences', () => {
  const z = (w) => ({ symbol: 'SOL', zeitraum: 'jahr', dateFrom: '', dateTo: '', ...w });
  const faelle = [
    [{}, []],
    [{ symbol: ' ' }, ['symbol:feld.fehlt']],
    [{ symbol: 'SOL/USDT' }, ['symbol:feld.symbol']],
    [{ symbol: 'SOL USDT' }, ['symbol:feld.symbol']],
    [{ symbol: 'binance:solusdt.p' }, []],
    [{ symbol: 'GC1!' }, []],
    [{ symbol: 'straße' }, []],
    // The year ignores dates; own dates may stay empty, typed ones must read.
    [{ dateFrom: 'x', dateTo: 'y' }, []],
    [{ zeitraum: 'eigen' }, []],
    [{ zeitraum: 'eigen', dateFrom: '2025-01-01', dateTo: '2025-01-01' }, []],
    [{ zeitraum: 'eigen', dateFrom: '2025-03-01', dateTo: '2025-01-01' }, ['dateTo:feld.datum_folge']],
    [{ zeitraum: 'eigen', dateFrom: '2025-02-30', dateTo: '01.03.2025' }, ['dateFrom:feld.datum', 'dateTo:feld.datum']],
    [{ symbol: '', zeitraum: 'eigen', dateFrom: '2025-03-01', dateTo: '2025-01-01' }, ['symbol:feld.fehlt', 'dateTo:feld.datum_folge']],
  ];
  for (const [w, aus] of faelle) assert.deepEqual(formularFehler(z(w)).map((f) => `${f.feld}:${f.key}`), aus, JSON.stringify(w));
});
