// The closing report's markup: what its figures say about leverage.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten } from '../shell/i18n.js';
import { berichtHtml, maxHebel } from './bericht-ansicht.js';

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
