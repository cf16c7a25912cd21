// The closing report's markup: what its figures say about leverage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten, spracheSetzen, uebersetze as t } from '../shell/i18n.js';
import { berichtHtml, maxHebel } from './bericht-ansicht.js';
import { berichtErgaenzen } from './scan-logik.js';

spracheStarten('de', { telefon: false });

const bericht = {
  symbol: 'BTCUSDT', timeframe: '1h', waehrung: 'USDT', startkapital: 1000, empfohlener_hebel: 5,
  kennzahlen: { trades: 40, schlechtester_tag: 6, equity_drawdown: 8, max_hebel: null },
  ohne_hebel: { rendite: 10, endkapital: 1100 }, mit_hebel: { rendite: 50, endkapital: 1500 },
  prop_firmen: [{ name: 'Firma', irgendein_tarif: false, tarife: [{ name: 'Tarif', bestanden: false,
    regeln: [{ regel: 'taeglicher_verlust', einheit: 'pct', gemessen: 30, grenze: 5, bestanden: false }] }] }],
  prop_stand: '2026-01-01',
};

test('the prop-firm table says at which leverage its figures stand', () => {
  const html = berichtHtml(bericht);
  const hinweis = html.slice(html.indexOf('Prop-Firmen'));
  assert.match(hinweis, /Alle Werte bei 5× Hebel, dem empfohlenen/);
  // An older report without a recommended leverage names none.
  assert.doesNotMatch(berichtHtml({ ...bericht, empfohlener_hebel: undefined }), /Alle Werte bei/);
});

test('an unbounded highest leverage has one sign, in the report as in the archive', () => {
  const tabelle = [
    [{ max_hebel: 12.5, trades: 40 }, '12,50×'],
    [{ max_hebel: null, trades: 40 }, '∞'], // no trade ran against the position
    [{ max_hebel: null, trades: null }, '—'], // an archive row without figures
    [{}, '—'],
  ];
  for (const [k, erwartet] of tabelle) assert.equal(maxHebel(k), erwartet, JSON.stringify(k));
  assert.match(berichtHtml(bericht), /Höchster Hebel<\/span>\s*<span class="bericht-kachel-wert ">∞</);
});

test('the period line is said in the language the report is read in, not the one it was made in', () => {
  const jetzt = new Date(2026, 4, 15, 12).getTime();
  const zustand = { trials: 500, timeframes: ['1h'], trainPct: 65, symbol: 'BTCUSDT' };
  // Made in German, as the screen makes it.
  const machen = (z, zeitraumText) => {
    spracheSetzen('de');
    return berichtErgaenzen(bericht, { ...zustand, ...z }, { version: '0.4.19', zeitraumText, inEinemJahr: t('bericht.in_einem_jahr'), jetzt });
  };
  const jahr = machen({ zeitraum: 'jahr' }, '15.05.2025 bis 15.05.2026');
  const eigen = machen({ zeitraum: 'eigen', dateFrom: '2025-01-01', dateTo: '2025-03-01' }, '2025-01-01 – 2025-03-01');
  const ohne = machen({ zeitraum: 'eigen', dateFrom: '2025-01-01', dateTo: '' }, 'Bitte Datum wählen');
  const zeile = (b) => /<dt>[^<]*<\/dt><dd>([^<]*)<\/dd>/.exec(berichtHtml(b))[1];
  const faelle = [
    ['de', jahr, '15.05.2025 bis 15.05.2026 (in einem Jahr)'],
    ['ru', jahr, 'с 15.05.2025 по 15.05.2026 (за год)'],
    ['ru', eigen, '2025-01-01 – 2025-03-01'],
    ['ru', ohne, 'Выбери дату'],
    ['en', ohne, 'Please pick a date'],
  ];
  try {
    for (const [sprache, b, erwartet] of faelle) {
      spracheSetzen(sprache);
      assert.equal(zeile(b), erwartet, sprache);
    }
    spracheSetzen('en');
    assert.match(zeile(jahr), /^\S+ to \S+ \(in one year\)$/);
    // A report kept from before shows the sentence it was made with.
    const alt = { ...bericht, zeitraum_text: '15.05.2025 bis 15.05.2026', zeitraum_satz: 'in einem Jahr' };
    assert.equal(zeile(alt), '15.05.2025 bis 15.05.2026 (in einem Jahr)');
  } finally {
    spracheSetzen('de');
  }
});
