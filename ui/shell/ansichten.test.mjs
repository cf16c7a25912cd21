import { test } from 'node:test';
import assert from 'node:assert/strict';
import { neuerRueckstapel, markierteAnsicht, leererStapelZiel, REIHENFOLGE } from './ansichten.js';

test('the back stack keeps the 40 newest ids', () => {
  const s = neuerRueckstapel(40);
  for (let i = 1; i <= 45; i += 1) s.push(`v${i}`);
  assert.equal(s.eintraege.length, 40);
  assert.equal(s.eintraege[0], 'v6');
  assert.equal(s.eintraege.at(-1), 'v45');
});

test('going back skips entries equal to the current view', () => {
  const s = neuerRueckstapel();
  ['a', 'b', 'c', 'c'].forEach((id) => s.push(id));
  assert.equal(s.pop('c'), 'b');
  assert.equal(s.pop('x'), 'a');
  assert.equal(s.pop('x'), null);
});

test('phones mark the tab that stands for a view', () => {
  const faelle = [
    ['setup', 'mehr'], ['controlpanel', 'mehr'], ['history', 'mehr'], ['briefing', 'mehr'],
    ['bot', 'bots'], ['einrichtung', 'uebersicht'], ['strategy', null], ['optuna', 'optuna'],
  ];
  for (const [id, erwartet] of faelle) assert.equal(markierteAnsicht(id, true), erwartet, id);
  for (const [id] of faelle) assert.equal(markierteAnsicht(id, false), id);
  assert.equal(leererStapelZiel('history'), 'mehr');
  assert.equal(leererStapelZiel('bots'), 'uebersicht');
});

test('the view order is the sidebar order', () => {
  assert.deepEqual(REIHENFOLGE.map((a) => a.id), [
    'strategy', 'uebersicht', 'setup', 'optuna', 'chart', 'bots', 'bot', 'briefing', 'mehr',
    'history', 'controlpanel', 'einrichtung',
  ]);
});
