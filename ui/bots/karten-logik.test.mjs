// Rules of the Bots screen's cards: info line, heartbeat, expiry, dollar
// prices, the protection block's thresholds, the weekly check, which
// buttons work, the parameter editor's check and the address suggestion.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { spracheStarten } from '../shell/i18n.js';
import {
  infoTeile, statusArt, waehrung, dollar, herzschlag, ablaufZeile, signifikant, schutz, pruefung, knoepfe,
  editorLesen, zahlAusFeld, vorschlag, passwortErzeugen, karteVeraltet, offenePosition, slProzent, profilFehler,
} from './karten-logik.js';

// Node 18 has no global Web Crypto; the browser and newer Node do.
globalThis.crypto ??= webcrypto;

spracheStarten('de', { telefon: false });

test('the info line: profile first, timeframe, leverage, margin, stop-loss, reserve', () => {
  const bot = { signal_symbol: 'ETHUSDT', signal_timeframe: '240' };
  const s = { symbol: 'ETH', timeframe: '60', leverage: 5, margin_mode: 'isolated', sl_pct: 2.5, reserve_pct: 10 };
  assert.deepEqual(infoTeile(bot, s), ['ETHUSDT', '1h', ['bots.hebel_x', { n: '5' }], ['bots.isolated', {}],
    ['bots.sl', { s: '2,5' }], ['bots.reserve_pct', { n: '10' }]]);
  // Without a profile the status's symbol; the bot's timeframe when the status has none; zero values left out.
  assert.deepEqual(infoTeile({ signal_timeframe: '45' }, { symbol: 'BTC', leverage: 0, reserve_pct: 0, margin_mode: 'CROSS' }),
    ['BTC', '45m', ['bots.cross', {}]]);
  assert.deepEqual(infoTeile({}, {}), []);
  assert.equal(slProzent(2), '2%');
  assert.equal(slProzent(null), null);
});

test('state, currency and dollar prices', () => {
  assert.deepEqual([{ running: true }, { running: true, paused: true }, { paused: true }, {}].map(statusArt),
    ['online', 'pausiert', 'pausiert', 'gestoppt']);
  assert.equal(waehrung({ waehrung: 'USDT', boerse: 'hyperliquid' }), 'USDT');
  assert.equal(waehrung({ boerse: 'okx' }), 'USDT');
  assert.equal(waehrung({ boerse: 'hyperliquid' }), 'USDC');
  assert.equal(waehrung({}), 'USDC');
  assert.deepEqual([65000.5, 1.23456, 0.001234, null].map(dollar),
    ['65.000,50 $', '1,2346 $', '0,001234 $', '\u2014']);
});

test('heartbeat: seconds under a minute, whole minutes after, fresh below 120 s', () => {
  const jetzt = Date.parse('2026-03-01T08:10:00Z');
  const vor = (s) => new Date(jetzt - s * 1000).toISOString();
  assert.deepEqual(herzschlag(vor(42), jetzt), { alter: ['bots.vor_sek', { sec: 42 }], frisch: true });
  assert.deepEqual(herzschlag(vor(90), jetzt), { alter: ['bots.vor_min', { min: 1 }], frisch: true });
  assert.deepEqual(herzschlag(vor(119), jetzt).frisch, true);
  assert.deepEqual(herzschlag(vor(150), jetzt), { alter: ['bots.vor_min', { min: 2 }], frisch: false });
  assert.deepEqual(herzschlag(vor(-5), jetzt).alter, ['bots.vor_sek', { sec: 0 }]);
  assert.equal(herzschlag(null, jetzt), null);
  assert.equal(herzschlag('gestern', jetzt), null);
});

test('key expiry: days left, expired from 0 days on, colour by the light', () => {
  assert.deepEqual(ablaufZeile({ expires_at: '2026-04-01', days_remaining: 31, color: 'ok' }),
    { text: ['bots.noch_tage', { days: 31 }], datum: '2026-04-01', farbe: 'ok' });
  assert.deepEqual(ablaufZeile({ expires_at: '2026-04-01', days_remaining: 0, color: 'critical' }).text, ['bots.abgelaufen', {}]);
  assert.equal(ablaufZeile({ expires_at: '2026-04-01', days_remaining: 10, color: 'purple' }).farbe, 'critical');
  assert.equal(ablaufZeile(null), null);
});

test('the protection block: shown from half the way, critical from three quarters', () => {
  const basis = { position: 'LONG', entry_px: 100, liq_price: 80, size: 1, pnl: -12, margin_mode: 'isolated' };
  // Price 88 is 60 % of the way from 100 to 80.
  assert.deepEqual(schutz(basis), { anteil: 0.6, prozent: 60, kritisch: false, liq: '80,000', cross: false });
  assert.equal(schutz({ ...basis, pnl: -9 }), null);
  assert.equal(schutz({ ...basis, pnl: -10 }).prozent, 50);
  assert.equal(schutz({ ...basis, pnl: -15, margin_mode: 'cross' }).kritisch, true);
  assert.equal(schutz({ ...basis, pnl: -15, margin_mode: 'cross' }).cross, true);
  // Beyond the liquidation price the share stays at 100 %.
  assert.equal(schutz({ ...basis, pnl: -30 }).prozent, 100);
  // SHORT: the price rises towards the liquidation.
  assert.equal(schutz({ position: 'SHORT', entry_px: 2000, liq_price: 2200, size: -0.5, pnl: -80 }).prozent, 80);
  // A profit moves away from the liquidation.
  assert.equal(schutz({ ...basis, pnl: 5 }), null);
  for (const fehlt of [{ size: 0 }, { liq_price: 100 }, { liq_price: null }, { pnl: null }, { position: null }, { entry_px: 0 }]) {
    assert.equal(schutz({ ...basis, ...fehlt }), null, JSON.stringify(fehlt));
  }
  assert.equal(signifikant(64321.987), '64.322');
  assert.equal(signifikant(0.000123456), '0,00012346');
});

test('the weekly check: grade, critical grades, the bot-alone line or the figures line', () => {
  const p = pruefung({ stufe: 'risiko', geprueft: '2026-12-13T06:00:00Z', seit: '2026-11-01T00:00:00Z', allein: 120.5,
    tatsaechlich: -3, eingriffe: -123.5, allein_pct: 12.1, tatsaechlich_pct: null, eingriffe_pct: -12.4 });
  assert.deepEqual(p, {
    kopf: ['bots.pruefung_kopf', { datum: '13.12.2026' }],
    note: 'bots.note_risiko',
    kritisch: true,
    zeile: ['bots.pruefung_allein', { seit: '01.11.2026', allein: '+120,50 $ (+12,1 %)', real: '-3,00 $', eingriffe: '-123,50 $ (-12,4 %)' }],
  });
  const q = pruefung({ stufe: 'traegt', geprueft: '2026-12-13T06:00:00Z', pf: 1.456, rendite: 8.25, mae: -4.1, mae_hebel: -20.5 });
  assert.equal(q.kritisch, false);
  assert.deepEqual(q.zeile, ['bots.pruefung_zahlen', { tage: 90, trades: 0, pf: '1,46', rendite: '8,3', mae: '-4,1', mae_hebel: '-20,5' }]);
  assert.equal(pruefung({ stufe: 'grau' }).kritisch, true);
  assert.equal(pruefung({ stufe: 'unbekannt' }), null);
  assert.equal(pruefung({ stufe: 'toString' }), null);
  assert.equal(pruefung(null), null);
});

test('which buttons work', () => {
  const profil = { signal_symbol: 'BTCUSDT', signal_timeframe: '60' };
  const faelle = [
    [null, profil, false, { start: false, long: false, short: false, stop: false, reverse: false }],
    [{ running: false }, profil, false, { start: true, long: true, short: true, stop: false, reverse: false }],
    [{ running: true, paused: false }, profil, false, { start: true, long: true, short: true, stop: true, reverse: true }],
    [{ running: true, paused: true }, profil, false, { start: true, long: true, short: true, stop: true, reverse: false }],
    [{ running: true, position: 'LONG' }, profil, false, { start: true, long: false, short: false, stop: true, reverse: true }],
    [{ running: false, position: 'SHORT' }, profil, false, { start: true, long: true, short: true, stop: false, reverse: false }],
    [{ running: true }, {}, false, { start: true, long: false, short: false, stop: true, reverse: true }],
    [{ running: true }, profil, true, { start: false, long: false, short: false, stop: false, reverse: false }],
  ];
  for (const [s, bot, busy, erwartet] of faelle) assert.deepEqual(knoepfe(s, bot, busy), erwartet, JSON.stringify([s, bot, busy]));
  assert.equal(offenePosition({ position: 'long' }), 'LONG');
  assert.equal(offenePosition({ position: 'FLAT' }), null);
});

test('the parameter editor: numbers with a decimal comma, leverage a whole number from 1 to 20', () => {
  const faelle = [
    [{ leverage: ' 7 ', reserve: '12,5', max: '' }, { werte: { leverage: 7, reservePct: 12.5, maxUsdt: null } }],
    [{ leverage: '20', reserve: '0', max: '300' }, { werte: { leverage: 20, reservePct: 0, maxUsdt: 300 } }],
    [{ leverage: '5,0', reserve: '10', max: ' 0,5 ' }, { werte: { leverage: 5, reservePct: 10, maxUsdt: 0.5 } }],
    [{ leverage: 'abc', reserve: '10', max: '' }, { warnung: 'bots.editor_warnung' }],
    [{ leverage: '5', reserve: '', max: '' }, { warnung: 'bots.editor_warnung' }],
    [{ leverage: '5', reserve: '10', max: '0' }, { warnung: 'bots.editor_warnung' }],
    [{ leverage: '5', reserve: '10', max: '-5' }, { warnung: 'bots.editor_warnung' }],
    [{ leverage: '5', reserve: '10', max: 'viel' }, { warnung: 'bots.editor_warnung' }],
    [{ leverage: '5,5', reserve: '10', max: '' }, { warnung: 'bots.hebel_ganz' }],
    [{ leverage: '0', reserve: '10', max: '' }, { warnung: 'bots.hebel_ganz' }],
    [{ leverage: '21', reserve: '10', max: '' }, { warnung: 'bots.hebel_ganz' }],
  ];
  for (const [ein, aus] of faelle) assert.deepEqual(editorLesen(ein), aus, JSON.stringify(ein));
  assert.ok(Number.isNaN(zahlAusFeld('1e3')));
  assert.ok(Number.isNaN(zahlAusFeld('0x10')));
  assert.equal(zahlAusFeld('.5'), 0.5);
});

test('address suggestion: the bots\' one server, else the server access', () => {
  const b = (u) => ({ base_url: u });
  assert.deepEqual(vorschlag([b('https://vps.example:8443/eth'), b('HTTPS://vps.example:8443/btc/')], '1.2.3.4'),
    { adresse: 'https://vps.example:8443', quelle: 'bots' });
  assert.deepEqual(vorschlag([b('https://a.example/eth'), b('https://b.example/btc')], '1.2.3.4'), { adresse: '', quelle: null });
  assert.deepEqual(vorschlag([b('kaputt')], '1.2.3.4'), { adresse: '', quelle: null });
  assert.deepEqual(vorschlag([], ' 203.0.113.7 '), { adresse: 'https://203.0.113.7', quelle: 'server' });
  assert.deepEqual(vorschlag([], '2001:db8::1'), { adresse: '', quelle: null });
  assert.deepEqual(vorschlag(null, ''), { adresse: '', quelle: null });
});

test('a new control password: 40 lower-case hex digits from 20 random bytes', () => {
  assert.match(passwortErzeugen(), /^[0-9a-f]{40}$/);
  assert.equal(passwortErzeugen((a) => a.fill(0xab)), 'ab'.repeat(20));
  assert.notEqual(passwortErzeugen(), passwortErzeugen());
});

test('a card is stale once its reload is overdue', () => {
  const t = '2026-03-01T08:00:00Z';
  assert.equal(karteVeraltet(t, Date.parse(t) + 70_000), false);
  assert.equal(karteVeraltet(t, Date.parse(t) + 70_001), true);
  assert.equal(karteVeraltet('kaputt', 0), false);
});

test('keys the screens build from a state exist', async () => {
  const { hatText } = await import('../shell/i18n.js');
  const { zustand } = await import('./monitor-logik.js');
  const monitor = [{}, { reachable: true, paused: true }, { reachable: true, running: true }, { reachable: true }].map(zustand);
  const karten = [{ running: true }, { paused: true }, {}].map(statusArt);
  for (const key of [...monitor.map((z) => `bot.zustand_${z}`), ...karten.map((z) => `bots.z_${z}`)]) {
    assert.ok(hatText('de', key), key);
  }
});

test('the signal profile as the core takes it: both or neither, a symbol and a timeframe Zelkor·Signal sends', () => {
  const faelle = [
    [['', ''], []],
    [[' btcusdt ', '60'], []],
    [['BINANCE.P', '1D'], []],
    [['GC1!', 'W'], []],
    [['btc/usdt', '60'], ['signalSymbol:feld.signal_symbol']],
    [['BTCUSDT', ''], ['signalTimeframe:feld.fehlt']],
    [['', '60'], ['signalSymbol:feld.fehlt']],
    [['BTCUSDT', '7x'], ['signalTimeframe:feld.zeitrahmen']],
    [['BTC USDT', '1d'], ['signalSymbol:feld.signal_symbol', 'signalTimeframe:feld.zeitrahmen']],
  ];
  for (const [[signalSymbol, signalTimeframe], aus] of faelle) {
    assert.deepEqual(profilFehler({ signalSymbol, signalTimeframe }).map((f) => `${f.feld}:${f.key}`), aus, signalSymbol);
  }
});
