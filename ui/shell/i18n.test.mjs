import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  spracheStarten, spracheSetzen, uebersetze, uebersetzeHtml, uebersetzeListe, datumsSprache, aktuelleSprache,
  handyFassung, HANDY_ERSETZUNGEN,
} from './i18n.js';

const QUELLE = {
  de: {
    a: { nur_de: 'Nur deutsch', gruss: 'Hallo {{name}}!', liste: ['eins', 'zwei'], rechner: 'Auf deinem Rechner und an diesen Rechner.' },
    setup: { apikey_hint: 'Schlüssel am Rechner', apikey_hint_handy: 'Schlüssel am Handy' },
  },
  en: { a: { gruss: 'Hello {{name}}!', rechner: 'On your computer.' } },
};

test('unknown language starts in German; only the nine codes are accepted', () => {
  assert.equal(spracheStarten('xx', { quelle: QUELLE, telefon: false }), 'de');
  assert.equal(spracheStarten('en', { quelle: QUELLE, telefon: false }), 'en');
  assert.equal(spracheSetzen('klingonisch'), 'en');
  assert.equal(aktuelleSprache(), 'en');
});

test('lookup falls back to German, then to the default or the key', () => {
  spracheStarten('en', { quelle: QUELLE, telefon: false });
  assert.equal(uebersetze('a.gruss', { name: 'Ada' }), 'Hello Ada!');
  assert.equal(uebersetze('a.nur_de'), 'Nur deutsch');
  assert.equal(uebersetze('a.fehlt'), 'a.fehlt');
  assert.equal(uebersetze('a.fehlt', {}, { defaultValue: 'ersatz' }), 'ersatz');
  // A namespace is not a text; a list is not a text either.
  assert.equal(uebersetze('a'), 'a');
  assert.deepEqual(uebersetzeListe('a.liste'), ['eins', 'zwei']);
  assert.deepEqual(uebersetzeListe('a.gruss'), []);
  // Unknown placeholders stay visible rather than vanishing.
  assert.equal(uebersetze('a.gruss'), 'Hello {{name}}!');
});

test('values are filled raw for text and escaped for markup', () => {
  spracheStarten('de', { quelle: QUELLE, telefon: false });
  const boese = '<img src=x onerror=alert(1)>';
  assert.equal(uebersetze('a.gruss', { name: boese }), `Hallo ${boese}!`);
  assert.equal(uebersetzeHtml('a.gruss', { name: boese }), 'Hallo &lt;img src=x onerror=alert(1)&gt;!');
  assert.equal(uebersetzeHtml('a.gruss', { name: `"'&` }), 'Hallo &quot;&#39;&amp;!');
});

test('phones get the _handy wording and device phrases; desktops do not', () => {
  spracheStarten('de', { quelle: QUELLE, telefon: true });
  assert.equal(uebersetze('setup.apikey_hint'), 'Schlüssel am Handy');
  assert.equal(uebersetze('a.rechner'), 'Auf deinem Gerät und an dieses Gerät.');
  spracheStarten('en', { quelle: QUELLE, telefon: true });
  assert.equal(uebersetze('a.rechner'), 'On your device.');
  // The _handy variant is found through the German fallback too.
  assert.equal(uebersetze('setup.apikey_hint'), 'Schlüssel am Handy');
  spracheStarten('de', { quelle: QUELLE, telefon: false });
  assert.equal(uebersetze('setup.apikey_hint'), 'Schlüssel am Rechner');
  assert.equal(uebersetze('a.rechner'), 'Auf deinem Rechner und an diesen Rechner.');
});

test('phone phrases are replaced in order, everywhere, in lists too', () => {
  const de = HANDY_ERSETZUNGEN.de;
  assert.equal(handyFassung('Erst deinen Rechner hochfahren und die App starten.', de), 'Erst die App öffnen.');
  assert.deepEqual(handyFassung({ x: ['diesem Rechner', 'diesem Rechner'] }, de), { x: ['diesem Gerät', 'diesem Gerät'] });
  assert.equal(handyFassung('这台电脑和你的电脑', HANDY_ERSETZUNGEN.zh), '这台设备和你的设备');
});

test('English dates follow the first en-* browser language', () => {
  spracheStarten('en', { quelle: QUELLE, telefon: false });
  assert.equal(datumsSprache(['de-DE', 'en-GB', 'en-US']), 'en-GB');
  assert.equal(datumsSprache(['de-DE']), 'en');
  spracheStarten('fr', { quelle: QUELLE, telefon: false });
  assert.equal(datumsSprache(['en-GB']), 'fr');
});
