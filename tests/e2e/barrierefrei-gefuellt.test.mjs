// axe-core over screens with content: a bot card with its editor and the
// monitor, and a closing report, the archive, a bot card and an account with
// keys in three scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setzen, navigiere } from './seite.mjs';
import { mitBots, ok } from './bots-hilfe.mjs';
import { ergebnis, bericht } from './scan-dienste.mjs';
import { archivEingang } from '../../ui/scan/scan-logik.js';
import { GROESSEN, THEMEN, IM_MINUS, seiteMit, pruefe } from './barrierefrei.mjs';

for (const groesse of GROESSEN) {
  for (const theme of THEMEN) {
    test(`Barrierefreiheit: Bot-Karte, Parameter und Monitor mit einem Bot (${groesse.breite}×${groesse.hoehe}, ${theme})`, async () => {
      await mitBots(async ({ kern, srv, eintragen }) => {
        await eintragen(srv, { slug: 'trend', name: 'Trend', werte: IM_MINUS, profil: ['ETHUSDT', '60'] });
        await setzen(kern, { theme });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('html[data-bereit="ja"]');
        await navigiere(seite, 'bots');
        await seite.waitForSelector('.bot-karte .bot-kacheln');
        const funde = await pruefe(seite, 'Bot-Karte');
        await seite.locator('.bot-karte [data-aktion="editor"]').click();
        await seite.waitForSelector('.bot-karte [data-editor="signalSymbol"]');
        funde.push(...await pruefe(seite, 'Parameter'));
        await navigiere(seite, 'bot');
        await seite.waitForSelector('#main[data-ansicht="bot"]');
        funde.push(...await pruefe(seite, 'Monitor'));
        assert.deepEqual(funde, []);
      });
    });
  }
}

// Screens with content, in three scripts: a closing report with the archive
// holding it, a bot card, an account with its keys. One core and one page
// per size and language; the theme changes in place.
const SPRACHEN = ['de', 'ru', 'zh'];

// axe judges only what is in view: the screen's top, then the filled part
// (`teil`) a window at a time down #main; a finding seen twice counts once.
async function pruefeDurch(seite, wo, teil) {
  const funde = new Set();
  const stellen = await seite.evaluate((sel) => {
    const m = document.getElementById('main');
    m.scrollTop = 0;
    const oben = m.getBoundingClientRect().top;
    const r = [...document.querySelectorAll(sel)].map((e) => e.getBoundingClientRect());
    const von = Math.min(...r.map((x) => x.top)) - oben;
    const bis = Math.max(...r.map((x) => x.bottom)) - oben;
    const schritt = Math.floor(m.clientHeight * 0.9);
    // The top window covers the first step; windows overlap by a tenth.
    const aus = [0];
    for (let y = Math.max(schritt, von - 40); y < bis; y += schritt) aus.push(y);
    return aus;
  }, teil);
  for (const y of stellen) {
    await seite.evaluate((oben) => { document.getElementById('main').scrollTop = oben; }, y);
    for (const f of await pruefe(seite, wo)) funde.add(f);
  }
  return [...funde];
}

const GEFUELLT = [
  ['Abschlussbericht und Archiv', 'optuna', '#bericht, #scan-archiv', async (seite) => {
    await seite.waitForSelector('#bericht .bericht-urteil');
    if (await seite.locator('#scan-archiv [data-action="archiv-klappen"][aria-expanded="false"]').count()) {
      await seite.click('#scan-archiv [data-action="archiv-klappen"]');
    }
    await seite.waitForSelector('#scan-archiv [data-action="archiv-laden"]:visible');
  }],
  ['Bot-Karte', 'bots', '.bot-karte', (seite) => seite.waitForSelector('.bot-karte .bot-kacheln')],
  ['Konto mit Schlüsseln', 'setup', '.konto.is-offen', (seite) => seite.waitForSelector('.konto.is-offen .konto-inhalt')],
];

for (const groesse of GROESSEN) {
  test(`Barrierefreiheit: gefüllte Bildschirme (Abschlussbericht, Archiv, Bot-Karte, Konto) in de, ru und zh, hell und dunkel (${groesse.breite}×${groesse.hoehe})`, async () => {
    await mitBots(async ({ kern, srv, eintragen }) => {
      await eintragen(srv, { slug: 'trend', name: 'Trend', werte: IM_MINUS, profil: ['ETHUSDT', '60'] });
      // The one account opens by itself.
      const [{ id: konto }] = await ok(kern, 'hl_account_list');
      await ok(kern, 'store_credential', { key: `hl_private_key__${konto}`, value: `0x${'ab'.repeat(32)}` });
      await ok(kern, 'store_credential', { key: `hl_master_address__${konto}`, value: `0x${'cd'.repeat(20)}` });
      await ok(kern, 'hl_account_set_valid_until', { id: konto, date: new Date(Date.now() + 100 * 864e5).toISOString().slice(0, 10) });
      // The report as the scan screen restores it (its verdict from the
      // result's gates), and the same analysis archived. Russian gets the
      // refused result, so both verdicts are seen.
      const fertig = (accepted) => {
        const results = ergebnis({ accepted });
        return { results, bericht: { ...bericht(), gates: results.gates } };
      };
      await ok(kern, 'scan_archiv_speichern', { eingang: archivEingang('SOL Sommer', fertig(true), { von: Date.UTC(2024, 5, 1), bis: null }) });
      const funde = [];
      for (const sprache of SPRACHEN) {
        await setzen(kern, { language: sprache, optuna_last_report: JSON.stringify({
          saved_at: '2025-06-15T10:00:00Z', ...fertig(sprache !== 'ru'), bericht_fassung: 5 }) });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('html[data-bereit="ja"]');
        assert.equal(await seite.getAttribute('html', 'lang'), sprache);
        for (const [name, ansicht, teil, gefuellt] of GEFUELLT) {
          await navigiere(seite, ansicht);
          await seite.waitForSelector(`#main[data-ansicht="${ansicht}"]`);
          await gefuellt(seite);
          for (const theme of THEMEN) {
            await seite.evaluate((t) => import('/shell/rahmen.js').then((m) => m.themaSetzen(t)), theme);
            funde.push(...await pruefeDurch(seite, `${name} (${groesse.breite}, ${sprache}, ${theme})`, teil));
          }
        }
        await seite.context().close();
      }
      assert.deepEqual(funde, []);
    });
  });
}
