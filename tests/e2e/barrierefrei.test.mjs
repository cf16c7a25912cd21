// axe-core over every screen and every dialog, in both themes and at both
// window sizes: no finding of impact serious or critical may remain.
// The first start, the speech pack and filled screens have suites of their
// own (barrierefrei-*.test.mjs), so that each stays well inside its limit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern } from './harness.mjs';
import { bekannt, navigiere } from './seite.mjs';
import { GROESSEN, THEMEN, seiteMit, pruefe, still, schliessen } from './barrierefrei.mjs';
import { REIHENFOLGE } from '../../ui/shell/ansichten.js';

// Opens a dialog by a click on the given screen, checks it, closes it.
const DIALOGE = [
  { name: 'Rückfrage', ansicht: 'controlpanel', knopf: '.akt-leeren', dialog: '.modal-confirm' },
  { name: 'Rechtstext', ansicht: 'setup', knopf: '#karte-recht [data-recht="privacy"]', dialog: '#legal-viewer' },
  { name: 'Neuer Bot', ansicht: 'bots', knopf: '[data-aktion="neu"]', dialog: '.modal-form .einrichten-host' },
  { name: 'Bots verwalten', ansicht: 'bot', knopf: '[data-aktion="verwalten"]', dialog: '.modal-form' },
  { name: 'Märkte & Quellen', ansicht: 'briefing', knopf: '[data-action="open-settings"]', dialog: '.modal-form' },
  // The loaded candles' table (the load answered at the page's edge).
  { name: 'Kerzentabelle', ansicht: 'optuna', feld: ['[data-feld="symbol"]', 'SOLUSDT'],
    knopf: '[data-action="kerzen-laden"]', dialog: '.scan-tabelle' },
  { name: 'Kalender', ansicht: 'optuna', vorher: '[data-action="zeitraum"][data-wert="eigen"]',
    knopf: '[data-action="kalender"]', dialog: '.scan-kalender' },
];

// What Binance's candles for the table look like once loaded.
const KERZEN = [
  { timeframe: '30m', candles: 17520, days: 365, first_time: '2025-01-01T00:00:00Z', last_time: '2025-12-31T23:30:00Z', enough: true },
  { timeframe: '1h', candles: 2000, days: 83.3, first_time: '2025-10-09T00:00:00Z', last_time: '2025-12-31T23:00:00Z', enough: false },
];

for (const groesse of GROESSEN) {
  for (const theme of THEMEN) {
    const wie = `${groesse.breite}×${groesse.hoehe}, ${theme}`;

    test(`Barrierefreiheit: jede Ansicht und jeder Dialog ohne schwere Befunde (${wie})`, async () => {
      const kern = await starteKern();
      try {
        // The briefing offers its markets dialog on the first visit: checked
        // with the screen, then closed.
        await bekannt(kern, { theme });
        const seite = await seiteMit(kern, groesse, (s) => s.route('**/ipc/load_candles_from_binance', (r) => r.fulfill({
          status: 200, contentType: 'application/json', body: JSON.stringify({ ok: KERZEN }) })));
        await seite.waitForSelector('html[data-bereit="ja"]');
        assert.equal(await seite.getAttribute('html', 'data-theme'), theme);
        const funde = [];
        for (const { id } of REIHENFOLGE) {
          await navigiere(seite, id);
          await seite.waitForSelector(`#main[data-ansicht="${id}"]`);
          funde.push(...await pruefe(seite, id));
          await schliessen(seite);
        }
        for (const d of DIALOGE) {
          await navigiere(seite, d.ansicht);
          await seite.waitForSelector(`#main[data-ansicht="${d.ansicht}"]`);
          await still(seite);
          if (d.vorher) await seite.locator(d.vorher).first().click();
          if (d.feld) {
            // Leaving the field redraws the form: click once that is done.
            await seite.locator(d.feld[0]).fill(d.feld[1]);
            await seite.locator(d.feld[0]).blur();
            await still(seite);
          }
          await seite.locator(d.knopf).first().click();
          await seite.waitForSelector(d.dialog);
          funde.push(...await pruefe(seite, d.name));
          await schliessen(seite);
        }
        assert.deepEqual(funde, []);
      } finally {
        await kern.beenden();
      }
    });
  }
}
