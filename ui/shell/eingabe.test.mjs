// The page's own checks of typed values, held against the core's rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  hostFehler, hostAusEingabe, benutzerFehler, httpsFehler, codeFehler, privateKeyFehler, adresseFehler, schluesselFehler,
} from './eingabe.js';

const key = (f) => f?.key ?? null;

test('server addresses as ssh reaches them', () => {
  const faelle = [
    ['', 'feld.fehlt'], ['   ', 'feld.fehlt'],
    ['203.0.113.10', null], [' server.example.com ', null], ['Server-1.Example.COM', null], ['2001:db8::1', null],
    ['"><img src=x onerror=alert(1)>', 'feld.server_adresse'], ['1.2.3', 'feld.server_adresse'],
    ['0x7f.1', 'feld.server_adresse'], ['-server.example.com', 'feld.server_adresse'], ['a..b', 'feld.server_adresse'],
    ['bad_host', 'feld.server_adresse'], ['mein server', 'feld.server_adresse'], ['2001:db8::zz', 'feld.server_adresse'],
    [`${'a'.repeat(64)}.com`, 'feld.server_adresse'], ['https://203.0.113.10', 'feld.server_adresse'],
  ];
  for (const [text, erwartet] of faelle) assert.equal(key(hostFehler(text)), erwartet, text);
});

test('the host of an address as typed for pairing', () => {
  const faelle = [
    ['203.0.113.10', '203.0.113.10'], ['https://203.0.113.10:8443/x', '203.0.113.10'], ['[2001:db8::1]:8443', '2001:db8::1'],
    ['2001:db8::1', '2001:db8::1'], ['server.example.com:22', 'server.example.com'], ['  a.b/c ', 'a.b'],
  ];
  for (const [text, host] of faelle) assert.equal(hostAusEingabe(text), host, text);
});

test('user names, bot addresses and pairing codes', () => {
  for (const [text, erwartet] of [['', null], ['root', null], ['_deploy-1', null], ['Root!', 'feld.benutzer'], ['1root', 'feld.benutzer'],
    ['a'.repeat(33), 'feld.benutzer']]) {
    assert.equal(key(benutzerFehler(text)), erwartet, text);
  }
  for (const [text, erwartet] of [['', 'feld.fehlt'], ['https://bot.example.com/trend', null], ['http://127.0.0.1:8080/b', null],
    ['http://localhost:1/b', null], ['http://bot.example.com/trend', 'feld.https'], ['bot.example.com', 'feld.https'],
    ['ftp://bot.example.com', 'feld.https']]) {
    assert.equal(key(httpsFehler(text)), erwartet, text);
  }
  for (const [text, erwartet] of [['', 'feld.fehlt'], ['HT3W-6PZB-N8KC', null], ['ht3w 6pzb n8kc', null],
    ['HT3W-6PZB-N8K0', 'feld.code'], ['HT3W-6PZB-N8K', 'feld.code'], ['HT3W-6PZB-N8KCX', 'feld.code']]) {
    assert.equal(key(codeFehler(text)), erwartet, text);
  }
});

test('private keys and addresses, told apart as the core does', () => {
  const k = 'ab'.repeat(32);
  const a = 'cd'.repeat(20);
  const faelle = [
    [privateKeyFehler, `0x${k}`, null], [privateKeyFehler, ` ${k.toUpperCase()} `, null], [privateKeyFehler, `0x${a}`, 'feld.ist_adresse'],
    [privateKeyFehler, `hl:0x${a}`, 'feld.ist_adresse'], [privateKeyFehler, '0x12', 'feld.private_key'], [privateKeyFehler, ' ', 'feld.fehlt'],
    [adresseFehler, `0x${a}`, null], [adresseFehler, `hl: 0x${a}`, null], [adresseFehler, `HL:0x${a}`, null],
    [adresseFehler, `0x${k}`, 'feld.ist_private_key'], [adresseFehler, '0xzz', 'feld.adresse_0x'],
  ];
  for (const [f, text, erwartet] of faelle) assert.equal(key(f(text)), erwartet, `${f.name} ${text}`);
  assert.equal(key(schluesselFehler('hl_private_key__main', `0x${a}`)), 'feld.ist_adresse');
  assert.equal(key(schluesselFehler('hl_account_address', `0x${k}`)), 'feld.ist_private_key');
  assert.equal(key(schluesselFehler('bx_api_secret__x', 'irgendwas')), null);
  assert.equal(key(schluesselFehler('bx_api_key__x', ' ')), 'feld.fehlt');
});
