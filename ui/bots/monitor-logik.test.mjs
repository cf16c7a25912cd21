// How the Bot Monitor reads a bot's live record: layout by count, side and
// state, figures, liquidation distance, timeframe, failure texts, selection
// and the stale mark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten } from '../shell/i18n.js';
import {
  anordnung, richtung, zustand, ergebnis, guthaben, ergebnisKlasse, preis, groesse, liquidation, zeitrahmen, hebel,
  stopLoss, reserve, fehlerText, kopfName, auswahl, logZeilen, veraltet,
} from './monitor-logik.js';

const MINUS = '\u2212';
spracheStarten('de', { telefon: false });

test('large tabs below 5 bots, small tabs from 5, a table from 9', () => {
  assert.deepEqual([0, 1, 4, 5, 8, 9, 30].map(anordnung),
    ['gross', 'gross', 'gross', 'klein', 'klein', 'tabelle', 'tabelle']);
});

test('side and state', () => {
  assert.deepEqual(['LONG', 'long', 'SHORT', 'KEIN TRADE', '', null, 'flat'].map(richtung),
    ['long', 'long', 'short', 'flat', 'flat', 'flat', 'flat']);
  const faelle = [
    [{ reachable: false, running: true, paused: true }, 'offline'],
    [{ reachable: true, running: true, paused: true }, 'pausiert'],
    [{ reachable: true, running: false, paused: true }, 'pausiert'],
    [{ reachable: true, running: true, paused: false }, 'online'],
    [{ reachable: true, running: false, paused: false }, 'gestoppt'],
  ];
  for (const [s, erwartet] of faelle) assert.equal(zustand(s), erwartet, JSON.stringify(s));
});

test('money, prices and sizes follow the rules of the screen', () => {
  const faelle = [
    [() => ergebnis({ pnl_usdt: 12.345, waehrung: 'USDT' }), '+12,35 USDT'],
    [() => ergebnis({ pnl_usdt: -3, waehrung: null }), `${MINUS}3,00 USDC`],
    [() => ergebnis({ pnl_usdt: null }), '\u2014'],
    [() => guthaben({ balance: 1234.5, waehrung: '' }), '1.234,50 USDC'],
    [() => preis('65000.5'), '65.000,50'],
    [() => preis('-100'), '-100,00'],
    [() => preis('99.5'), '99,5000'],
    [() => preis('0.0123'), '0,0123'],
    [() => preis('n/a'), 'n/a'],
    [() => preis(''), '\u2014'],
    [() => preis(null), '\u2014'],
    [() => groesse(150, 'DOGE'), '150 DOGE'],
    [() => groesse(1.5, 'ETH'), '1,50 ETH'],
    [() => groesse(0.01234, 'BTC'), '0,0123 BTC'],
    [() => groesse(null, 'BTC'), '\u2014'],
    [() => hebel(5), '5x'],
    [() => hebel(null), '\u2014'],
    [() => reserve(12.5), '13 %'],
    [() => reserve(0), '\u2014'],
    [() => reserve(null), '\u2014'],
  ];
  for (const [ruf, erwartet] of faelle) assert.equal(ruf(), erwartet, String(ruf));
  assert.deepEqual(stopLoss(0), { key: 'bot.sl_keiner' });
  assert.deepEqual(stopLoss(2.4), { text: '2 %' });
  assert.deepEqual(stopLoss(null), { text: '\u2014' });
  assert.deepEqual([5, -5, 0, null].map(ergebnisKlasse), ['text-up', 'text-down', '', '']);
});

test('the liquidation distance: marked falling below 10 per cent', () => {
  assert.deepEqual(liquidation('100', '95'), { text: '95,0000', abstand: '5,0 %', warnung: true });
  assert.deepEqual(liquidation('100', '80'), { text: '80,0000', abstand: '20,0 %', warnung: false });
  assert.deepEqual(liquidation('2000', '2200'), { text: '2.200,00', abstand: '10,0 %', warnung: false });
  assert.deepEqual(liquidation(null, '80'), { text: '80,0000', abstand: null, warnung: false });
  assert.deepEqual(liquidation('0', '80'), { text: '80,0000', abstand: null, warnung: false });
  assert.deepEqual(liquidation('100', null), { text: '\u2014', abstand: null, warnung: false });
});

test('timeframes: minutes, hours, one day, week or month', () => {
  const faelle = [['240', '4h'], ['45', '45m'], ['60', '1h'], ['D', '1D'], ['W', '1W'], ['M', '1M'], ['1D', '1D'],
    ['abc', 'abc'], [' 15 ', '15m'], ['', '\u2014'], [null, '\u2014']];
  for (const [ein, aus] of faelle) assert.equal(zeitrahmen(ein), aus, ein);
});

test('failure texts by their kind, whatever the sentence says; a sentence without a known kind as it stands', () => {
  // The sentences are reworded on purpose: only the kind and status decide.
  const faelle = [
    [['Verbindung weg', 'keine_antwort', null], { key: 'bot.err_unreachable', werte: {} }],
    [['Zu langsam', 'zeitueberschreitung', null], { key: 'bot.err_unreachable', werte: {} }],
    [['Server sagt nein', 'fehlerstatus', 401], { key: 'bot.err_status', werte: { status: '401' } }],
    [['Anderes Zertifikat', 'zertifikat', null], { key: 'bot.err_certificate', werte: {} }],
    [['Antwort unlesbar: x', 'unlesbar', null], { text: 'Antwort unlesbar: x' }],
    [['Bot antwortet mit 502 Bad Gateway', null, null], { text: 'Bot antwortet mit 502 Bad Gateway' }],
    [['Bot nicht erreichbar: weg', undefined, undefined], { text: 'Bot nicht erreichbar: weg' }],
    [[null, null, null], null],
    [['', null, null], null],
  ];
  for (const [ein, aus] of faelle) assert.deepEqual(fehlerText(...ein), aus, JSON.stringify(ein));
});

test('name with symbol only when the name lacks it', () => {
  assert.equal(kopfName({ name: 'ETH Trend', symbol: 'eth' }), 'ETH Trend');
  assert.equal(kopfName({ name: 'Trend', symbol: 'ETH' }), 'Trend · ETH');
  assert.equal(kopfName({ name: 'Trend', symbol: null }), 'Trend');
});

test('selection survives a poll while the bot is listed, else the first', () => {
  const liste = [{ id: '3' }, { id: '7' }];
  assert.equal(auswahl(liste, '7'), '7');
  assert.equal(auswahl(liste, '9'), '3');
  assert.equal(auswahl(liste, null), '3');
  assert.equal(auswahl([], '3'), null);
});

test('the newest ten log entries, newest first, "info" without a type', () => {
  const log = Array.from({ length: 12 }, (_, i) => ({ time: `t${i}`, msg: `m${i}`, type: i === 11 ? '' : 'ok' }));
  const zeilen = logZeilen(log);
  assert.equal(zeilen.length, 10);
  assert.deepEqual(zeilen[0], { zeit: 't11', art: 'info', text: 'm11' });
  assert.equal(zeilen.at(-1).zeit, 't2');
  assert.deepEqual(logZeilen(null), []);
});

test('a poll older than the period and the request limit is stale', () => {
  assert.equal(veraltet(0, 15_000), false);
  assert.equal(veraltet(0, 15_001), true);
  assert.equal(veraltet(undefined, 99_999), false);
});
