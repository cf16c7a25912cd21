import { test } from 'node:test';
import assert from 'node:assert/strict';
import { neuerZaehler } from './arbeitet.js';

// A hand-driven clock: timers fire when time is advanced past them.
function uhr() {
  let jetzt = 0;
  let naechste = 1;
  const timer = new Map();
  return {
    planen(f, ms) { const id = naechste++; timer.set(id, { f, um: jetzt + ms }); return id; },
    abbrechen(id) { timer.delete(id); },
    bis(ms) {
      jetzt = ms;
      for (const [id, t] of [...timer]) if (t.um <= jetzt) { timer.delete(id); t.f(); }
    },
  };
}

function aufbau() {
  const u = uhr();
  const log = [];
  const z = neuerZaehler({
    zeigen: () => log.push(['an', u]), verbergen: () => log.push(['aus']),
    planen: u.planen, abbrechen: u.abbrechen,
  });
  const sichtbar = () => { let s = false; for (const [e] of log) s = e === 'an'; return s; };
  return { u, z, sichtbar, log };
}

test('a call of 300 ms never shows the indicator', () => {
  const { u, z, sichtbar, log } = aufbau();
  z.beginn();
  u.bis(300);
  z.ende();
  u.bis(1000);
  assert.equal(sichtbar(), false);
  assert.ok(!log.some(([e]) => e === 'an'));
});

test('overlapping calls show it from 350 ms until the last one ends', () => {
  const { u, z, sichtbar } = aufbau();
  z.beginn();
  u.bis(200);
  z.beginn();
  u.bis(300);
  z.ende();
  u.bis(349);
  assert.equal(sichtbar(), false);
  u.bis(350);
  assert.equal(sichtbar(), true);
  u.bis(499);
  assert.equal(sichtbar(), true);
  z.ende();
  assert.equal(sichtbar(), false);
  assert.equal(z.offen, 0);
});

test('the counter never drops below zero and a drawing failure is swallowed', () => {
  const u = uhr();
  const z = neuerZaehler({ zeigen: () => { throw new Error('kaputt'); }, verbergen: () => {}, planen: u.planen, abbrechen: u.abbrechen });
  z.ende();
  assert.equal(z.offen, 0);
  z.beginn();
  assert.doesNotThrow(() => u.bis(400));
  z.ende();
  assert.equal(z.offen, 0);
});
