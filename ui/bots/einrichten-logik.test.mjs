// Rules of the bot creation form: prefill from a scan, accounts, the checks
// before the setup call, its input, and the worst-case duration.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  signalSymbol, zeitrahmenAusScan, muenzeAusSymbol, nameUndKennung, freiesKonto, kontoHalten, vorbelegen, eingabenAus,
  muenzeNormal, eingabePruefen, feldFehlerListe, EINGABEN, schritte, hoechstMinuten, dauer, schrittStand,
} from './einrichten-logik.js';

test('prefill of the signal symbol, timeframe, coin, name and kennung', () => {
  const v = vorbelegen({ symbol: 'BINANCE:XAUUSD.P', timeframe: '4h', leverage: 7.6 });
  assert.deepEqual(v.form, { leverage: '8', reserve: '15', max: '', symbol: 'XAUUSD', timeframe: '240' });
  assert.deepEqual(v.neu, { name: 'GOLD Bot', slug: 'gold', coin: 'xyz:GOLD', accountId: null, cross: false, dryRun: false });
  const faelle = [['BTCUSDT', 'BTC'], ['AAPL', 'xyz:AAPL'], ['ethusdt.p', 'ETH'], ['GC1!', 'xyz:GOLD'], ['NAS100', 'xyz:XYZ100'],
    ['SOLPERP', 'SOL'], ['EURUSD', 'xyz:EUR'], ['XAGUSDT', 'xyz:SILVER'], ['DOGEUSDC', 'DOGE'], ['', '']];
  for (const [sym, muenze] of faelle) assert.equal(muenzeAusSymbol(sym), muenze, sym);
  assert.equal(signalSymbol(' okx:btcusdt.P '), 'BTCUSDT');
  for (const [ein, aus] of [['4h', '240'], ['1d', '1D'], ['30', '30'], ['2 w', '2W'], ['15m', '15'], ['1D', '1D'], ['abc', 'abc']]) {
    assert.equal(zeitrahmenAusScan(ein), aus, ein);
  }
  assert.deepEqual(nameUndKennung('xyz:SP500'), { name: 'SP500 Bot', kennung: 'sp500' });
  assert.deepEqual(nameUndKennung(''), { name: '', kennung: '' });
  // The leverage is clamped; a missing one stays empty.
  assert.equal(vorbelegen({ leverage: 40 }).form.leverage, '20');
  assert.equal(vorbelegen({ leverage: 0.2 }).form.leverage, '1');
  assert.equal(vorbelegen({}).form.leverage, '');
  assert.equal(vorbelegen({ leverage: 'x' }).form.leverage, '');
});

test('the free account: exactly one unused account is chosen; a used one is replaced', () => {
  const konten = [{ id: 'a' }, { id: 'b' }, { id: 'c' }];
  const bots = [{ account_id: 'a', name: 'A' }, { account_id: 'b', name: 'B' }];
  assert.equal(freiesKonto(konten, bots), 'c');
  assert.equal(freiesKonto(konten, []), null);
  assert.equal(kontoHalten('c', konten, bots), 'c');
  assert.equal(kontoHalten('a', konten, bots), 'c');
  assert.equal(kontoHalten('weg', konten, bots), 'c');
  assert.equal(kontoHalten('a', konten, [bots[0]]), null);
});

test('the twelve strategy values from the first source that has them all', () => {
  const voll = Object.fromEntries(EINGABEN.map((k, i) => [k, String(i + 1)]));
  assert.deepEqual(eingabenAus(null, { linreg_smooth: 1 }, voll), EINGABEN.map((_, i) => i + 1));
  assert.equal(eingabenAus({ ...voll, ut_key: 'x' }), null);
  assert.equal(eingabenAus(), null);
});

test('the checks before setting up, and the setup call\'s input', () => {
  const form = { leverage: ' 5,0 ', reserve: '12,5', max: '', symbol: 'binance:btcusdt.p', timeframe: ' 60 ' };
  const neu = { name: ' BTC Bot ', slug: ' BTC ', coin: 'xyz:gold', accountId: 'main', cross: true, dryRun: false };
  assert.deepEqual(eingabePruefen(form, neu, [1, 2]), {
    eingabe: {
      name: 'BTC Bot', slug: 'btc', symbol: 'xyz:GOLD', signalSymbol: 'BTCUSDT', timeframe: '60', leverage: 5,
      reservePct: 12.5, maxUsdt: null, slPct: null, accountId: 'main', cross: true, dryRun: false, testnet: false, eingaben: [1, 2],
    },
  });
  const warnung = (f, n = neu) => eingabePruefen({ ...form, ...f }, { ...neu, ...n }).warnung;
  assert.equal(warnung({ leverage: '5,5' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({ leverage: '' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({ reserve: 'x' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({ max: '0' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({ symbol: ' ' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({ timeframe: '' }), 'optuna.bot_fields_missing');
  assert.equal(warnung({}, { name: ' ' }), 'optuna.bot_new_fields');
  assert.equal(warnung({}, { coin: '' }), 'optuna.bot_new_fields');
  assert.equal(warnung({}, { accountId: null }), 'optuna.bot_new_fields');
  // A dry run needs no account and sends "".
  const trocken = eingabePruefen(form, { ...neu, accountId: null, dryRun: true }).eingabe;
  assert.equal(trocken.accountId, '');
  assert.equal(trocken.eingaben, null);
  assert.equal(eingabePruefen({ ...form, max: '300' }, neu).eingabe.maxUsdt, 300);
  assert.equal(muenzeNormal(' eth '), 'ETH');
  assert.equal(muenzeNormal('XYZ:gold'), 'xyz:GOLD');
});

test('each wrong field of the form with its sentence, in the form\'s order', () => {
  const form = { leverage: '5', reserve: '15', max: '', symbol: 'BTCUSDT', timeframe: '60' };
  const neu = { name: 'BTC Bot', slug: 'btc', coin: 'BTC', accountId: 'main', dryRun: false };
  const fehler = (f, n = {}) => feldFehlerListe({ ...form, ...f }, { ...neu, ...n }).map((x) => `${x.feld}:${x.key}`);
  const faelle = [
    [{}, {}, []],
    [{ leverage: '-5' }, {}, ['leverage:bots.hebel_ganz']],
    [{ leverage: '21' }, {}, ['leverage:bots.hebel_ganz']],
    [{ leverage: '5,5' }, {}, ['leverage:bots.hebel_ganz']],
    [{ reserve: 'x' }, {}, ['reserve:feld.zahl']],
    [{ max: '0' }, {}, ['max:feld.ueber_null_oder_leer']],
    // As the core has it: a reserve of 0 to 90 %, a timeframe the signal
    // service sends, an identifier of lower-case letters and digits.
    [{ reserve: '-3' }, {}, ['reserve:feld.bereich']],
    [{ reserve: '90,5', leverage: '0' }, {}, ['leverage:bots.hebel_ganz', 'reserve:feld.bereich']],
    [{ reserve: '0' }, {}, []],
    [{ reserve: '90' }, {}, []],
    [{ timeframe: '7x' }, {}, ['timeframe:feld.zeitrahmen']],
    [{ timeframe: '1d' }, {}, ['timeframe:feld.zeitrahmen']],
    [{ timeframe: '1234567' }, {}, ['timeframe:feld.zeitrahmen']],
    [{ timeframe: '4h' }, {}, ['timeframe:feld.zeitrahmen']],
    [{ timeframe: ' 240 ' }, {}, []],
    [{ timeframe: '1D' }, {}, []],
    [{ timeframe: 'W' }, {}, []],
    [{}, { slug: 'Groß Buchstaben!' }, ['slug:feld.kennung']],
    [{}, { slug: 'a'.repeat(25) }, ['slug:feld.kennung']],
    [{}, { slug: 'panel' }, ['slug:feld.kennung_vergeben']],
    [{}, { slug: 'Json' }, ['slug:feld.kennung_vergeben']],
    [{}, { slug: ' BTC2 ' }, []],
    [{}, { accountId: null, dryRun: true }, []],
    [{}, { accountId: null }, ['accountId:feld.konto']],
    // Sent empty: every required field, the first one first.
    [{ leverage: '', reserve: ' ', symbol: '', timeframe: '' }, { name: '', slug: '', coin: '', accountId: null },
      ['leverage:feld.fehlt', 'reserve:feld.fehlt', 'symbol:feld.fehlt', 'timeframe:feld.fehlt',
        'name:feld.fehlt', 'slug:feld.fehlt', 'coin:feld.fehlt', 'accountId:feld.konto']],
  ];
  for (const [f, n, aus] of faelle) assert.deepEqual(fehler(f, n), aus, JSON.stringify([f, n]));
});

test('the steps of a setup and its worst case', () => {
  assert.deepEqual(schritte(true).map((s) => s.id), ['konto', 'port', 'installation', 'strategie', 'anmelden']);
  assert.deepEqual(schritte(false).map((s) => s.id), ['konto', 'port', 'installation', 'anmelden']);
  // 60 + 30 + 180 + 60 + 19 seconds; without strategy values 289.
  assert.equal(hoechstMinuten(true), 6);
  assert.equal(hoechstMinuten(false), 5);
  assert.deepEqual([0, 59.9, 61, 349].map(dauer), ['0:00', '0:59', '1:01', '5:49']);
  const stand = (id) => schrittStand(schritte(false), id).map((s) => s.stand);
  assert.deepEqual(stand(null), ['wartet', 'wartet', 'wartet', 'wartet']);
  assert.deepEqual(stand('installation'), ['fertig', 'fertig', 'laeuft', 'wartet']);
  assert.deepEqual(stand('unbekannt'), ['wartet', 'wartet', 'wartet', 'wartet']);
});
