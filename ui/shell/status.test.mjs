import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten, uebersetze, hatText } from './i18n.js';
import { CODES } from './sprachen.js';
import {
  anfangsStatus, statusUebernehmen, statusZeilen, chipZustand, farbeNormal, farbTripel, farbenUebernehmen,
  naechstesThema, thema, FARBEN_VORGABE,
} from './status.js';
import { versionVergleich, botAngebot, notizen, botTextSchluessel } from './versionen.js';

spracheStarten('de', { telefon: false });
const t = uebersetze;

test('the status bar reads "—" until the first event, then the payload', () => {
  let s = anfangsStatus('0.4.19');
  let z = statusZeilen(s, t);
  assert.equal(z['item-wecker'].text, 'Zelkor·Signal: —');
  assert.equal(z['item-claude'].text, 'Claude: Getrennt');
  assert.equal(z['item-claude'].zustand, 'off');
  assert.equal(z['item-db'].text, 'DB: —');
  assert.equal(z['status-version'].text, 'v0.4.19');

  s = statusUebernehmen(s, { claude: true, vps: 'warn', db: 'ok', wecker: 'ok', vps_detail: '3/4', wecker_detail: '2/2' });
  z = statusZeilen(s, t);
  assert.equal(z['item-vps'].text, 'VPS: 3/4');
  assert.equal(z['item-vps'].zustand, 'warn');
  assert.equal(z['item-db'].text, 'DB: OK');
  assert.equal(z['item-wecker'].text, 'Zelkor·Signal: 2/2');
  assert.equal(z['item-claude'].text, 'Claude: Verbunden');

  // Without wecker_detail the old detail stays; without vps_detail it goes.
  s = statusUebernehmen(s, { vps: 'error', db: 'error' });
  assert.equal(s.weckerDetail, '2/2');
  assert.equal(s.vpsDetail, null);
  assert.equal(s.claude, false);
  z = statusZeilen(s, t);
  assert.equal(z['item-vps'].text, 'VPS: Fehler');
  assert.equal(z['item-db'].text, 'DB: Fehler');

  // "off" shows the dash even with a detail; unknown states are ignored.
  s = statusUebernehmen(s, { vps: 'off', vps_detail: '0/2', db: 'kaputt' });
  assert.equal(statusZeilen(s, t)['item-vps'].text, 'VPS: —');
  assert.equal(s.db, 'error');
});

test('the exchange chip', () => {
  const faelle = [
    [null, 'unknown', 'Börse', 'Börse: Wird geprüft'],
    [[], 'unknown', 'Börse', 'Noch kein Konto mit Börse angelegt (Setup, API-Zugänge).'],
    [[{ boerse: 'bitget', erreichbar: true }], 'connected', 'Bitget', 'Bitget: Verbunden'],
    [[{ boerse: 'foo', erreichbar: false }], 'disconnected', 'foo', 'foo: Getrennt'],
    [[{ boerse: 'hyperliquid', erreichbar: true }, { boerse: 'okx', erreichbar: true }, { boerse: 'cryptocom', erreichbar: false }],
      'partial', 'Börsen 2/3', 'Hyperliquid: Verbunden\nOKX: Verbunden\nCrypto.com: Getrennt'],
  ];
  for (const [antwort, zustand, name, tooltip] of faelle) {
    assert.deepEqual(chipZustand(antwort, t), { zustand, name, tooltip }, JSON.stringify(antwort));
  }
});

test('colours: six hex digits, "#" optional, normalised to #rrggbb', () => {
  const faelle = [
    ['#FFEB3B', '#ffeb3b'], ['ffeb3b', '#ffeb3b'], ['  #a1B2c3 ', '#a1b2c3'],
    ['#ffeb3', null], ['#ffeb3bb', null], ['#gggggg', null], ['', null], [null, null],
  ];
  for (const [ein, aus] of faelle) assert.equal(farbeNormal(ein), aus, String(ein));
  assert.equal(farbTripel('#ffeb3b'), '255, 235, 59');
});

test('direction colours keep the previous value for invalid input', () => {
  const alt = { ...FARBEN_VORGABE, schema: 'custom', hoch: '#112233' };
  assert.deepEqual(farbenUebernehmen(alt, { hoch: '#12345' }), alt);
  assert.deepEqual(farbenUebernehmen(alt, { hoch: 'AABBCC' }).hoch, '#aabbcc');
  assert.equal(farbenUebernehmen(alt, { schema: 'bunt' }).schema, 'standard');
  assert.equal(farbenUebernehmen(alt, { schema: 'bunt' }, { unbekanntBleibt: true }).schema, 'custom');
  assert.equal(farbenUebernehmen(alt, {}).schema, 'custom');
});

test('theme cycle light → system → dark → light; unknown is system', () => {
  assert.deepEqual(['light', 'system', 'dark', 'bunt'].map(naechstesThema), ['system', 'dark', 'light', 'dark']);
  assert.equal(thema('bunt'), 'system');
});

test('versions compare by three numeric parts', () => {
  const faelle = [
    ['0.4.18', '0.4.19', -1], ['0.4.19', '0.4.19', 0], ['0.5', '0.4.99', 1], ['0.4.19.7', '0.4.19', 0],
    ['0.4.x', '0.4.0', 0], ['1.0.0', '0.9.9', 1], ['', '0.0.0', 0], ['0.10.0', '0.9.0', 1],
  ];
  for (const [a, b, r] of faelle) assert.equal(versionVergleich(a, b), r, `${a} vs ${b}`);
  assert.equal(botAngebot(''), true);
  assert.equal(botAngebot('0.4.18'), true);
  assert.equal(botAngebot('0.4.19'), false);
  assert.deepEqual(notizen('0.4.19').length, 1);
  assert.deepEqual(notizen('9.9.9'), []);
});

test('what is new speaks of one bot in the singular, in every language', () => {
  const werte = (anzahl) => ({ anzahl, ok: anzahl - 1 });
  const arten = ['hinweis', 'frage', 'fertig', 'fehler'];
  try {
    for (const code of CODES) {
      spracheStarten(code, { telefon: false });
      for (const art of arten) {
        const eins = botTextSchluessel(art, 1);
        assert.ok(hatText(code, eins), `${code} ${eins}`);
        // The wording for many with "1" put in is not the wording for one.
        assert.notEqual(uebersetze(eins, werte(1)), uebersetze(botTextSchluessel(art, 2), werte(1)), `${code} ${art}`);
      }
    }
    spracheStarten('de', { telefon: false });
    assert.match(t(botTextSchluessel('hinweis', 1), werte(1)), /Dein Bot auf dem Server bekommt die Neuerungen erst, wenn er aktualisiert wird\./);
    assert.match(t(botTextSchluessel('hinweis', 2), werte(2)), /Deine 2 Bots auf dem Server/);
    for (const art of arten) assert.doesNotMatch(t(botTextSchluessel(art, 1), werte(1)), /\b1 Bots\b/, art);
    spracheStarten('en', { telefon: false });
    for (const art of arten) assert.doesNotMatch(t(botTextSchluessel(art, 1), werte(1)), /\b1 bots\b/, art);
  } finally {
    spracheStarten('de', { telefon: false });
  }
});
