// Rules of the account card: fields per exchange, the expiry text, dates,
// old keys, and the bot card's account row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  felder, gesetzt, angaben, boersenLabel, gewaehlteBoerse, testnetzZeile, ablauf, heutePlus, alteSchluessel,
} from './konten-logik.js';
import { spracheStarten } from '../shell/i18n.js';

// The row's module also calls the core; outside a page its bridge finds no token.
globalThis.location ??= { search: '' };
const { botKontoHtml } = await import('./bot-konto.js');

test('the fields follow the exchange; keys of another exchange do not count', () => {
  const faelle = [
    [{}, ['hl_private_key', 'hl_master_address', 'hl_account_address']],
    [{ boerse: '' }, ['hl_private_key', 'hl_master_address', 'hl_account_address']],
    [{ boerse: 'okx' }, ['bx_api_key', 'bx_api_secret', 'bx_api_passphrase']],
    [{ boerse: 'kucoin' }, ['bx_api_key', 'bx_api_secret', 'bx_api_passphrase']],
    [{ boerse: 'bitget' }, ['bx_api_key', 'bx_api_secret', 'bx_api_passphrase']],
    [{ boerse: 'binance' }, ['bx_api_key', 'bx_api_secret']],
    [{ boerse: 'mexc' }, ['bx_api_key', 'bx_api_secret']],
  ];
  for (const [konto, erwartet] of faelle) assert.deepEqual(felder(konto), erwartet, JSON.stringify(konto));

  const konto = { boerse: 'okx', has_api_key: true, has_api_secret: true, has_private_key: true, has_master_address: true };
  assert.equal(gesetzt(konto, 'bx_api_key'), true);
  assert.equal(gesetzt(konto, 'bx_api_passphrase'), false);
  assert.deepEqual(angaben(konto), { gesetzt: 2, alle: 3 });
  assert.deepEqual(angaben({ ...konto, boerse: 'hyperliquid' }), { gesetzt: 2, alle: 3 });
  assert.deepEqual(angaben({ ...konto, boerse: 'bybit' }), { gesetzt: 2, alle: 2 });
});

test('labels of the selector; an unknown id shows the first entry', () => {
  assert.equal(boersenLabel('cryptocom'), 'Crypto.com');
  assert.equal(boersenLabel('foo'), 'Hyperliquid');
  assert.equal(gewaehlteBoerse({ boerse: 'foo' }), 'hyperliquid');
  assert.equal(gewaehlteBoerse({ boerse: 'bingx' }), 'bingx');
});

test('KuCoin and MEXC show the test-network row only while marked as testnet', () => {
  assert.equal(testnetzZeile({ boerse: 'kucoin', testnet: false }), false);
  assert.equal(testnetzZeile({ boerse: 'mexc', testnet: true }), true);
  assert.equal(testnetzZeile({ boerse: 'bybit', testnet: false }), true);
  assert.equal(testnetzZeile({}), true);
});

test('the expiry text: expired from day 0, otherwise the days left', () => {
  assert.equal(ablauf(null), null);
  assert.deepEqual(ablauf({ days_remaining: 0, color: 'critical' }), { key: 'hl_account.abgelaufen', werte: {}, farbe: 'critical' });
  assert.deepEqual(ablauf({ days_remaining: -3, color: 'critical' }).key, 'hl_account.abgelaufen');
  assert.deepEqual(ablauf({ days_remaining: 20, color: 'warn' }), { key: 'hl_account.noch_tage', werte: { days: 20 }, farbe: 'warn' });
  assert.equal(ablauf({ days_remaining: 200, color: 'seltsam' }).farbe, 'critical');
});

test('today + 180 days is a local calendar date, across month, year and leap day', () => {
  assert.equal(heutePlus(180, new Date(2025, 0, 1, 23, 59)), '2025-06-30');
  assert.equal(heutePlus(180, new Date(2023, 8, 3, 0, 1)), '2024-03-01');
  assert.equal(heutePlus(0, new Date(2024, 1, 29, 12)), '2024-02-29');
  assert.match(heutePlus(180), /^\d{4}-\d{2}-\d{2}$/);
});

test('old plain keys from the overview', () => {
  const ueber = [['hl_private_key', false], ['bx_boerse', true], ['hl_master_address', true], ['hl_account_address', true]];
  assert.deepEqual(alteSchluessel(ueber), ['hl_master_address', 'hl_account_address']);
  assert.deepEqual(alteSchluessel(null), []);
});

test('the bot card row lists the accounts by name, escaped, with the bot\'s account chosen', () => {
  spracheStarten('de', { telefon: false });
  assert.equal(botKontoHtml({ id: 1, account_id: null }, []), '');
  const html = botKontoHtml({ id: 7, account_id: 'b' }, [{ id: 'a', name: '<Haupt>' }, { id: 'b', name: 'Sub "2"' }]);
  assert.match(html, /<option value="">Kein Konto<\/option>/);
  assert.match(html, /<option value="a">&lt;Haupt&gt;<\/option>/);
  assert.match(html, /<option value="b" selected>Sub &quot;2&quot;<\/option>/);
  assert.match(html, /data-bot="7"/);
});
