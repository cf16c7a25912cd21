import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten } from './i18n.js';
import { Format, maskiere } from './format.js';

const MINUS = '\u2212';

test('currency, percent and number follow the language and the sign rules', () => {
  const faelle = [
    // language, call, expected
    ['de', () => Format.currency(-1234.5), '-1.234,50 $'],
    ['de', () => Format.currency(-1234.5, '$', 2, true), `${MINUS}1.234,50 $`],
    ['de', () => Format.currency(1234.5, '€', 0, true), '+1.235 €'],
    ['de', () => Format.currency(0, '$', 2, true), '0,00 $'],
    ['de', () => Format.currency(-0.001, '$', 2, true), '0,00 $'],
    ['de', () => Format.currency('12.5', ''), '12,50'],
    ['en', () => Format.currency(-1234.5), '-1,234.50 $'],
    ['fr', () => Format.currency(1234.5), '1.234,50 $'],
    ['de', () => Format.percent(0), '0,00 %'],
    ['de', () => Format.percent(3.456), '+3,46 %'],
    ['de', () => Format.percent(-3.456, 1), `${MINUS}3,5 %`],
    ['de', () => Format.number(1234567.891, 1), '1.234.567,9'],
    ['de', () => Format.currency(undefined), '\u2014'],
    ['de', () => Format.currency(null), '\u2014'],
    ['de', () => Format.currency('abc'), '\u2014'],
    ['de', () => Format.percent(Number.NaN), '\u2014'],
  ];
  for (const [sprache, ruf, erwartet] of faelle) {
    spracheStarten(sprache, { telefon: false });
    assert.equal(ruf(), erwartet, `${sprache}: ${ruf}`);
  }
});

test('colorClass marks zero and above as rising', () => {
  assert.deepEqual([0, 5, -0.1, null, 'x', '3'].map(Format.colorClass), ['text-up', 'text-up', 'text-down', '', '', 'text-up']);
});

test('ago counts whole units from a UTC database time', () => {
  spracheStarten('de', { telefon: false });
  const jetzt = Date.parse('2024-05-01T12:00:00Z');
  const faelle = [
    ['2024-05-01 11:59:01', 'vor 59 s'],
    ['2024-05-01 11:00:00', 'vor 1 h'],
    ['2024-05-01 11:01:00', 'vor 59 min'],
    ['2024-04-29 12:00:00', 'vor 2 d'],
    ['2024-05-01 12:00:10', 'vor 0 s'],
    ['', '\u2014'],
    ['gestern', 'gestern'],
  ];
  for (const [zeit, erwartet] of faelle) assert.equal(Format.ago(zeit, jetzt), erwartet, zeit);
  spracheStarten('en', { telefon: false });
  assert.equal(Format.ago('2024-05-01 11:59:01', jetzt), '59 s ago');
});

test('dates: calendar dates local, stamps read as UTC, unreadable text unchanged', () => {
  spracheStarten('de', { telefon: false });
  assert.equal(Format.datum('2024-03-07'), '07.03.2024');
  assert.equal(Format.datum('März'), 'März');
  assert.equal(Format.datum(null), '\u2014');
  assert.equal(Format.datumKurz('2024-03-07T10:00:00Z'), '07.03.24');
  assert.equal(Format.datumZeit('kaputt'), 'kaputt');
  // The database form is UTC: the same instant as its ISO form with Z.
  assert.equal(Format.datumZeit('2024-03-07 10:00:00'), Format.datumZeit('2024-03-07T10:00:00Z'));
});

test('maskiere makes outside text inert in text and in both kinds of attribute', () => {
  assert.equal(maskiere(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
  assert.equal(maskiere(null), '');
  assert.equal(maskiere(undefined), '');
  assert.equal(maskiere(0), '0');
});
