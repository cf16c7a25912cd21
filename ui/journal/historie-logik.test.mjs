// Rules of the History screen: orders from fills, currency, scales, bars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  auftraege, waehrungsLabel, istDollar, stellen, ergebnisFinder, profitFaktor, skala, balken, kurvenPunkte,
  zeitStriche, dezimalKomma, abholungenZusammen, nochMehr,
} from './historie-logik.js';

const fill = (zeit, werte = {}) => ({
  zeit, konto: 'main', coin: 'ETH', seite: 'B', richtung: 'Open Long', preis: '2500', menge: '1', gebuehr: '0.1',
  gebuehr_waehrung: 'USDC', gewinn: '0', hash: '', oid: 7, ...werte,
});

test('three fills of one order are one row with the weighted price', () => {
  const z = auftraege([
    fill(3000, { menge: '0.1', preis: '2500.5' }),
    fill(2000, { menge: '0.25', preis: '2500.25' }),
    fill(1000, { menge: '0.2', preis: '2501' }),
    fill(500, { oid: 0 }),
    fill(400, { oid: 0 }),
    fill(300, { richtung: 'Close Long' }),
  ]);
  assert.equal(z.length, 4);
  assert.equal(z[0].anzahl, 3);
  assert.equal(z[0].menge, '0.55');
  assert.equal(z[0].zeit, 1000, 'the earliest time');
  assert.equal(z[0].preis, ((0.1 * 2500.5 + 0.25 * 2500.25 + 0.2 * 2501) / 0.55).toFixed(2));
  assert.ok(Math.abs(z[0].gebuehr_summe - 0.3) < 1e-12);
  assert.deepEqual(z[0].zeiten, [3000, 2000, 1000]);
  assert.equal(z[1].anzahl, 1, 'order id 0 stands alone');
  assert.equal(z[3].richtung, 'Close Long', 'another direction is another order');
  const null_ = auftraege([fill(2, { menge: '1' }), fill(1, { menge: '-1', preis: '3000' })]);
  assert.equal(null_[0].preis, '2500', 'sizes summing to 0 keep the first price');
});

test('currency label and dollar fees', () => {
  assert.equal(waehrungsLabel(['USDC']), 'USDC');
  assert.equal(waehrungsLabel(['usdt', 'BNB']), 'USDT');
  assert.equal(waehrungsLabel(['USDC', 'USDT']), 'USD');
  assert.equal(waehrungsLabel(['']), 'USDC');
  assert.equal(waehrungsLabel(['BNB']), 'USDC');
  assert.equal(waehrungsLabel([]), 'USDC');
  for (const ja of ['', ' usdc ', 'USDT', 'usd']) assert.ok(istDollar(ja), ja);
  for (const nein of ['BNB', 'usdx', 'BTC']) assert.ok(!istDollar(nein), nein);
  assert.deepEqual(['0.250', '2500', '1e-5', '-0.5'].map(stellen), [3, 0, 0, 1]);
});

test('the result of the closed trade stands at the row that closes it', () => {
  const finde = ergebnisFinder([{ konto: 'main', coin: 'ETH', zeit: 2000, ergebnis: 4.8 }]);
  const [zeile] = auftraege([fill(3000), fill(2000)]);
  assert.equal(finde(zeile), 4.8);
  assert.equal(finde(auftraege([fill(5000)])[0]), null);
});

test('profit factor: infinite without losses, none without either', () => {
  assert.equal(profitFaktor(10, -4), 2.5);
  assert.equal(profitFaktor(10, 0), Infinity);
  assert.equal(profitFaktor(0, 0), null);
});

test('scales: steps of 1, 2, 2.5, 5, 10 and a zero range that still draws', () => {
  const a = skala([0, 12, 37]);
  assert.equal(a.schritt, 10);
  assert.deepEqual([a.lo, a.hi], [0, 40]);
  const b = skala([-3, 4.2]);
  assert.equal(b.schritt, 2);
  assert.deepEqual([b.lo, b.hi], [-4, 6]);
  const c = skala([0.01, 0.02]);
  assert.equal(c.stellen, 2);
  const leer = skala([0, 0, 0]);
  assert.ok(leer.hi > leer.lo, 'all zero still has a range');
  assert.ok(leer.striche.includes(0));
  assert.ok(Number.isFinite(leer.schritt));
});

test('bars per day, week from Monday, month by the span', () => {
  const tage = (n, ab = '2024-01-01') => Array.from({ length: n }, (_, i) => {
    const d = new Date(`${ab}T12:00:00`);
    d.setDate(d.getDate() + i);
    return [`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`, 1];
  });
  assert.equal(balken(tage(31)).art, 'tag');
  const w = balken(tage(32));
  assert.equal(w.art, 'woche');
  assert.equal(w.balken[0].tag, '2024-01-01', '2024-01-01 is a Monday');
  assert.equal(w.balken[0].wert, 7);
  assert.equal(balken(tage(182)).art, 'woche');
  const m = balken(tage(183));
  assert.equal(m.art, 'monat');
  assert.equal(m.balken[0].wert, 31);
  assert.deepEqual(balken([]), { art: 'tag', balken: [] });
});

test('curve: a point at local midnight in front when the span exceeds a day', () => {
  const start = new Date(2024, 5, 1, 14, 0).getTime();
  const p = kurvenPunkte([[start, 0], [start + 2 * 86_400_000, 5]]);
  assert.equal(p.length, 3);
  assert.equal(p[0].t, new Date(2024, 5, 1).getTime());
  assert.equal(kurvenPunkte([[start, 0], [start + 3_600_000, 1]]).length, 2);
  assert.ok(zeitStriche(start, start + 400 * 86_400_000).length <= 6);
  assert.ok(zeitStriche(start, start + 20 * 86_400_000).length <= 7);
  const stunden = zeitStriche(start, start + 10 * 3_600_000);
  assert.ok(stunden.length <= 6 && stunden.every((s) => new Date(s.t).getMinutes() === 0));
});

test('the decimal comma of a language', () => {
  assert.equal(dezimalKomma('de'), true);
  assert.equal(dezimalKomma('fr'), true);
  assert.equal(dezimalKomma('en'), false);
  assert.equal(dezimalKomma('zh'), false);
});

test('fetch rounds: counts add up per account, the last round says whether more waits', () => {
  const r1 = [
    { konto: 'a', name: 'A', neue_trades: 10, neue_finanzierungen: 19961, unlesbar: 1, fehler: null, mehr: true },
    { konto: 'b', name: 'B', neue_trades: 2, neue_finanzierungen: 0, unlesbar: 0, fehler: 'weg', mehr: false },
  ];
  assert.equal(nochMehr(r1), true);
  const r2 = [
    { konto: 'a', name: 'A', neue_trades: 0, neue_finanzierungen: 539, unlesbar: 0, fehler: null, mehr: false },
    { konto: 'b', name: 'B', neue_trades: 1, neue_finanzierungen: 0, unlesbar: 0, fehler: null, mehr: false },
  ];
  const z = abholungenZusammen(abholungenZusammen([], r1), r2);
  assert.deepEqual(z.map((a) => [a.konto, a.neue_trades, a.neue_finanzierungen, a.unlesbar, a.fehler, a.mehr]),
    [['a', 10, 20500, 1, null, false], ['b', 3, 0, 0, null, false]]);
  assert.equal(nochMehr(z), false);
  // An account that failed is not fetched on for more.
  assert.equal(nochMehr([{ konto: 'c', mehr: true, fehler: 'x' }]), false);
  // An older core that does not say: nothing more.
  assert.equal(nochMehr([{ konto: 'c' }]), false);
});
