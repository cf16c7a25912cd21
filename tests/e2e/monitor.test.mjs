// The "Bot Monitor" screen against the real core and the stand-in bot
// server: layouts by count, the selected bot's details, log and history,
// failures of every kind, and the dialog that manages the list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteBrowser } from './harness.mjs';
import { bis, feldFehlerVon, ragtHeraus, sprache } from './seite.mjs';
import { mitBots, aufSeite, ok, toast, frage, standIn, herzschlag } from './bots-hilfe.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const aktualisieren = async (seite) => {
  await seite.click('.screen-monitor [data-aktion="aktualisieren"]');
  await seite.waitForSelector('.screen-monitor [data-aktion="aktualisieren"]:not([disabled])');
};
const reiterNamen = (seite) => seite.locator('.bot-reiter .reiter-name, .bot-tabelle .zeilen-knopf').allInnerTexts();
const werte = async (seite, karte = 0) => {
  const zeilen = seite.locator('.monitor-details .monitor-karte').nth(karte).locator('.wert-zeile');
  const aus = {};
  for (let i = 0; i < await zeilen.count(); i += 1) {
    aus[await zeilen.nth(i).locator('dt').innerText()] = await zeilen.nth(i).locator('dd').innerText();
  }
  return aus;
};

test('Monitor: große Reiter unter 5 Bots, kleine ab 5, Tabelle ab 9; Leerzustand', async () => {
  await mitBots(async ({ kern, eintragen, srv }) => {
    const seite = await aufSeite(browser, kern, 'bot');
    await seite.waitForSelector('.leer-karte');
    assert.equal(await seite.locator('.leer-karte h2').innerText(), 'Noch kein Bot hinterlegt');
    assert.equal(await seite.locator('.leer-karte .hinweis').innerText(),
      'Über „Bots verwalten“ die Adresse eines Bots eintragen — etwa https://203.0.113.10/btc.');

    const ids = [];
    for (let i = 1; i <= 9; i += 1) ids.push(await eintragen(srv, { slug: `b${i}`, name: `Bot ${i}`, werte: { symbol: `C${i}` } }));
    await aktualisieren(seite);
    await seite.waitForSelector('.bot-tabelle');
    assert.deepEqual(await seite.locator('.bot-tabelle th').allInnerTexts(),
      ['NAME', 'POSITION', 'PNL', 'ZUSTAND', 'HERZSCHLAG']);
    assert.equal(await seite.locator('.bot-tabelle tbody tr').count(), 9);
    assert.match(await seite.locator('.bot-tabelle tbody tr').first().innerText(), /^Bot 1\t– Kein Trade\t0,00 USDC\tGestoppt\tvor \d+ s$/);

    for (const id of ids.slice(5)) await ok(kern, 'toggle_bot', { id, active: false });
    await aktualisieren(seite);
    await seite.waitForSelector('.bot-reiterliste.is-klein');
    assert.deepEqual(await reiterNamen(seite), ['Bot 1', 'Bot 2', 'Bot 3', 'Bot 4', 'Bot 5']);

    await ok(kern, 'toggle_bot', { id: ids[4], active: false });
    await aktualisieren(seite);
    await seite.waitForSelector('.bot-reiterliste.is-gross');
    assert.equal(await seite.locator('.bot-reiter').count(), 4);
    assert.deepEqual(seite.konsolenFehler, []);
  });
});

test('Monitor: große und kleine Reiter halten ihren Inhalt in jeder Sprache, am Rechner wie auf dem Handy', async () => {
  await mitBots(async ({ kern, srv, eintragen }) => {
    const runde = async (art) => {
      for (const groesse of [{ breite: 1280, hoehe: 800 }, { breite: 390, hoehe: 844 }]) {
        const seite = await aufSeite(browser, kern, 'bot', groesse);
        for (const code of ['de', 'ru', 'zh', 'tr', 'fr']) {
          await sprache(seite, code, 'bot');
          await seite.waitForSelector(`.bot-reiterliste.is-${art} .bot-reiter`);
          assert.deepEqual(await ragtHeraus(seite, '.bot-reiter'), [], `${art} ${code} ${groesse.breite}`);
        }
        await seite.context().close();
      }
    };
    await runde('gross');
    await eintragen(srv, { slug: 'vier', name: 'Vier' });
    await eintragen(srv, { slug: 'fuenf', name: 'Fünf', werte: { running: true, paused: true, symbol: 'DOGE' } });
    await runde('klein');
  }, {
    bots: [
      { slug: 'eth', name: 'Trend ETH', werte: { running: true, position: 'SHORT', entry: '100', size: 1, pnl_usdt: -12345.67, waehrung: 'usdt' } },
      { slug: 'pause', name: 'Pause', werte: { running: true, paused: true, symbol: 'BTC' } },
      { slug: 'aus', name: 'Aus' },
    ],
  });
});

test('Monitor: Details, Log und Verlauf des gewählten Bots; laufend, pausiert, offline, 401, Zertifikat getauscht', async () => {
  const log = Array.from({ length: 12 }, (_, i) => ({ time: `08:00:${String(i).padStart(2, '0')}`, msg: `Zeile ${i}`, type: 'info' }));
  log[11] = { time: '08:00:11', msg: '<img src=x onerror="window.boese=1">Kauf', type: 'trade' };
  await mitBots(async ({ kern, srv, ids, eintragen, neuerServer }) => {
    const zweiter = await neuerServer();
    await eintragen(zweiter, { slug: 'tausch', name: 'Getauscht' });
    await zweiter.zertifikatTauschen();
    await srv.stoeren('aus', 'status', 'trennen');
    await srv.stoeren('falsch', 'status', { status: 401, koerper: { status: 'unauthorized' } });

    const seite = await aufSeite(browser, kern, 'bot');
    await seite.waitForSelector('.bot-reiterliste.is-klein');
    assert.deepEqual(await reiterNamen(seite), ['Trend ETH', 'Pause', 'Aus', 'Falsch', 'Getauscht']);
    // The first bot is selected; its values follow the screen's rules.
    assert.equal(await seite.locator('.bot-reiter[aria-pressed="true"] .reiter-name').innerText(), 'Trend ETH');
    assert.equal(await seite.locator('.monitor-details .karte-titel').first().innerText(), 'Trend ETH');
    assert.equal(await seite.locator('.monitor-details .zustand-pill').innerText(), 'Online');
    const w = await werte(seite);
    assert.deepEqual({ ...w, Herzschlag: undefined }, {
      Position: '▲ Long', Einstieg: '100,00', Größe: '1,00 ETH', Guthaben: '1.000,00 USDT',
      PnL: '+12,50 USDT · +3,10 %', Liquidation: '95,0000 · 5,0 % entfernt', Herzschlag: undefined,
    });
    assert.match(w.Herzschlag, /^vor \d+ s$/);
    assert.equal(await seite.locator('.monitor-details .wert-zeile:has(dt:text-is("Liquidation")) dd .zahl').getAttribute('class'), 'zahl text-down');
    assert.deepEqual(await werte(seite, 1), { Hebel: '3x', 'Stop-Loss': 'keiner', Reserve: '—', Zeitrahmen: '4h' });
    // The newest ten log lines, newest first, the bot's text as text.
    assert.equal(await seite.locator('.log-liste[data-liste="log"] .log-zeile').count(), 10);
    assert.equal(await seite.locator('.log-liste[data-liste="log"] .log-text').first().innerText(), '<img src=x onerror="window.boese=1">Kauf');
    assert.equal(await seite.locator('.log-liste[data-liste="log"] .log-art').first().innerText(), 'TRADE');
    assert.equal(await seite.locator('.log-liste img').count(), 0);
    assert.equal(await seite.locator('.log-liste[data-liste="log"] .log-zeit').last().innerText(), '08:00:02');
    assert.deepEqual(await seite.locator('.verlauf-liste .verlauf-art').allInnerTexts(), ['ONLINE']);

    // The unreachable ones: the reason in brackets, no values.
    const grund = async (name) => {
      await seite.click(`.bot-reiter:has(.reiter-name:text-is("${name}"))`);
      await seite.waitForSelector(`.monitor-details .karte-titel:text-is("${name} · ETH")`);
      assert.equal(await seite.locator('.monitor-details .zustand-pill').innerText(), 'Offline');
      return seite.locator('.offline-text').innerText();
    };
    assert.equal(await grund('Aus'), 'Bot nicht erreichbar — zuletzt bekannte Werte werden nicht angezeigt. (Bot nicht erreichbar – keine Antwort vom Server)');
    assert.equal(await grund('Falsch'), 'Bot nicht erreichbar — zuletzt bekannte Werte werden nicht angezeigt. (Bot antwortet mit Fehler 401)');
    assert.match(await grund('Getauscht'), /\(Das Zertifikat des Bot-Servers hat sich geändert – aus Sicherheit keine Verbindung\./);
    await seite.waitForSelector('.verlauf-liste .log-zeile');
    assert.equal(await seite.locator('.verlauf-liste .verlauf-art').first().innerText(), 'OFFLINE');
    assert.match(await seite.locator('.verlauf-liste .log-text').first().innerText(), /^Das Zertifikat des Bot-Servers hat sich geändert/);
    assert.equal(await seite.locator('.log-liste[data-liste="log"]').count(), 0);
    assert.equal(await seite.locator('.monitor-details .monitor-karte:nth-child(3) .leer').innerText(), 'Keine Einträge.');
    // The reasons follow the chosen language, the offline history too.
    await sprache(seite, 'ru', 'bot');
    await seite.click('.bot-reiter:has(.reiter-name:text-is("Getauscht"))');
    await seite.waitForSelector('.monitor-details .karte-titel:text-is("Getauscht · ETH")');
    assert.match(await seite.locator('.offline-text').innerText(), /\(Сертификат сервера ботов изменился/);
    assert.match(await seite.locator('.verlauf-liste .log-text').first().innerText(), /^Сертификат сервера ботов изменился/);
    await seite.click('.bot-reiter:has(.reiter-name:text-is("Falsch"))');
    await seite.waitForSelector('.monitor-details .karte-titel:text-is("Falsch · ETH")');
    assert.match(await seite.locator('.offline-text').innerText(), /\(Бот отвечает ошибкой 401\)$/);
    await sprache(seite, 'de', 'bot');

    // The paused bot, and the choice kept across a poll.
    await seite.click('.bot-reiter:has(.reiter-name:text-is("Pause"))');
    await seite.waitForSelector('.monitor-details .karte-titel:text-is("Pause · BTC")');
    assert.equal(await seite.locator('.monitor-details .zustand-pill').innerText(), 'Pausiert');
    await aktualisieren(seite);
    assert.equal(await seite.locator('.bot-reiter[aria-pressed="true"] .reiter-name').innerText(), 'Pause');
    // Removed from the list: the next poll selects the first bot.
    await ok(kern, 'remove_bot', { id: ids.pause });
    await aktualisieren(seite);
    await bis(async () => (await seite.locator('.bot-reiter[aria-pressed="true"] .reiter-name').innerText()) === 'Trend ETH');
    assert.equal(await seite.evaluate(() => window.boese), undefined);
    assert.deepEqual(seite.konsolenFehler, []);
  }, {
    bots: [
      { slug: 'eth', name: 'Trend ETH', werte: {
        running: true, position: 'LONG', entry: '100', liq_price: '95', size: 1, pnl_usdt: 12.5, pnl_pct: 3.1,
        waehrung: 'usdt', leverage: 3, sl_pct: 0, reserve_pct: 0, timeframe: '240', log,
      } },
      { slug: 'pause', name: 'Pause', werte: { running: true, paused: true, symbol: 'BTC' } },
      { slug: 'aus', name: 'Aus' },
      { slug: 'falsch', name: 'Falsch' },
    ],
  });
});

test('Monitor: Bots verwalten — hinzufügen, umbenennen, ausschalten, entfernen', async () => {
  await mitBots(async ({ kern, srv, ids }) => {
    await srv.bot('neu', { symbol: 'SOL', heartbeat: herzschlag() });
    // The server of "Server-Zugang" is another one than the bots': removing
    // takes a bot off the list only, without any script.
    await ok(kern, 'save_server_zugang', { host: '203.0.113.7', user: 'root' });
    const seite = await aufSeite(browser, kern, 'bot');
    await seite.waitForSelector('.bot-reiter');
    await seite.click('.screen-monitor [data-aktion="verwalten"]');
    const dlg = seite.locator('.verwalten');
    await dlg.waitFor();
    const notiz = dlg.locator('.verwalten-notiz');
    assert.equal(await notiz.innerText(), 'Die Adresse ohne /status angeben.');

    // No address: a warning, nothing called.
    await dlg.locator('[data-aktion="hinzufuegen"]').click();
    assert.equal(await notiz.innerText(), 'Bitte zuerst eine Adresse eintragen.');
    assert.match(await notiz.getAttribute('class'), /hinweis-fehler/);
    // The field itself is marked and has the focus.
    assert.equal(await dlg.locator('#bot-neu-adresse').getAttribute('aria-invalid'), 'true');
    assert.equal(await dlg.locator('#bot-neu-adresse').evaluate((e) => e === document.activeElement), true);
    assert.equal(await dlg.locator('.feld-fehler').innerText(), 'Bitte ausfüllen.');
    // An address the page can tell is wrong, and one the core refuses (no
    // bot answers there): said at the field, in the chosen language, the
    // hint below stays a hint.
    const faelle = [
      ['de', 'http://203.0.113.9/eth', 'Die Adresse muss mit https:// beginnen.'],
      ['ru', 'bot.example.com/eth', 'Адрес должен начинаться с https://.'],
      ['zh', 'http://203.0.113.9/eth', '地址必须以 https:// 开头。'],
      ['de', 'https://127.0.0.1:9/eth', /^Bot konnte nicht hinzugefügt werden: ./],
    ];
    for (const [code, adresse, text] of faelle) {
      await seite.keyboard.press('Escape');
      await dlg.waitFor({ state: 'detached' });
      await sprache(seite, code, 'bot');
      await seite.waitForSelector('.bot-reiter');
      await seite.click('.screen-monitor [data-aktion="verwalten"]');
      await dlg.locator('#bot-neu-adresse').fill(adresse);
      await dlg.locator('[data-aktion="hinzufuegen"]').click();
      await bis(async () => Object.keys((await feldFehlerVon(seite, '.verwalten')).fehler).length > 0);
      const { fehler, fokus } = await feldFehlerVon(seite, '.verwalten');
      assert.deepEqual(Object.keys(fehler), ['bot-neu-adresse'], adresse);
      if (typeof text === 'string') assert.equal(fehler['bot-neu-adresse'], text);
      else assert.match(fehler['bot-neu-adresse'], text);
      assert.equal(fokus, 'bot-neu-adresse', adresse);
      assert.doesNotMatch(await notiz.getAttribute('class'), /hinweis-fehler/, adresse);
    }
    // A bot that answers: its symbol as the name, a notice, the list anew.
    await dlg.locator('#bot-neu-adresse').fill(`  ${srv.adresse('neu')}/ `);
    await dlg.locator('#bot-neu-adresse').press('Enter');
    await toast(seite, 'ok', 'SOL hinzugefügt.');
    assert.equal(await dlg.locator('#bot-neu-adresse').inputValue(), '');
    await seite.waitForSelector('.verwalten-zeile:nth-child(3)');
    assert.deepEqual(await dlg.locator('.verwalten-adresse').allInnerTexts(), [srv.adresse('alt'), srv.adresse('zwei'), srv.adresse('neu')]);
    await seite.waitForSelector('.bot-reiter:has(.reiter-name:text-is("SOL"))');
    const sol = (await ok(kern, 'get_bot_configs')).find((c) => c.name === 'SOL').id;

    // Rename: blank is refused by the core, a name is stored.
    const zeile = (n) => dlg.locator('.verwalten-zeile').nth(n);
    await zeile(1).locator('.verwalten-name').fill('   ');
    await zeile(1).locator('.verwalten-name').press('Tab');
    await toast(seite, 'warn', 'Name fehlt');
    await zeile(1).locator('.verwalten-name').fill('Zweiter <b>Bot</b>');
    await zeile(1).locator('.verwalten-name').press('Tab');
    await seite.waitForSelector('.bot-reiter .reiter-name:text-is("Zweiter <b>Bot</b>")');
    assert.equal((await ok(kern, 'get_bot_configs'))[1].name, 'Zweiter <b>Bot</b>');

    // Switch off: off the live list, still in the dialog.
    await zeile(1).locator('[data-feld="aktiv"]').uncheck();
    await bis(async () => (await zeile(1).locator('.verwalten-aktiv span').innerText()) === 'aus');
    await bis(async () => (await reiterNamen(seite)).length === 2);
    assert.deepEqual(await reiterNamen(seite), ['Alt', 'SOL']);

    // Remove: asks first; the core answers that the bot left the list only.
    const FRAGE = 'Bot endgültig löschen? Hat die App ihn auf deinem Server eingerichtet, wird er dort angehalten und gelöscht — danach reagiert er auf keinen Alarm mehr. Das lässt sich nicht rückgängig machen. Mit offener Position geht es nicht.';
    await zeile(0).locator('[data-aktion="entfernen"]').click();
    await seite.waitForSelector('.modal-confirm [data-action="ok"]:text-is("Bot entfernen")');
    await frage(seite, `${FRAGE}\n\nAlt`, false);
    assert.equal(await dlg.locator('.verwalten-zeile').count(), 3);
    await zeile(0).locator('[data-aktion="entfernen"]').click();
    await frage(seite, `${FRAGE}\n\nAlt`);
    await toast(seite, 'ok', 'Bot entfernt.');
    await bis(async () => (await dlg.locator('.verwalten-zeile').count()) === 2);
    assert.deepEqual((await ok(kern, 'get_bot_configs')).map((c) => c.id), [ids.zwei, sol]);
    // A bot the app set up on the server (that run is the setup suite's,
    // against the test server) is answered here.
    const entfernt = [];
    await standIn(seite, 'bot_entfernen', async ({ id }) => {
      entfernt.push(id);
      const a = await kern.rufe('remove_bot', { id });
      return 'ok' in a ? { ok: true } : a;
    });
    await zeile(1).locator('[data-aktion="entfernen"]').click();
    await frage(seite, `${FRAGE}\n\nSOL`);
    await toast(seite, 'ok', 'Bot entfernt, auch von deinem Server.');
    assert.deepEqual(entfernt, [sol]);
    // A refusal of the removal stays a warning; the bot stays.
    await seite.unroute('**/ipc/bot_entfernen');
    await standIn(seite, 'bot_entfernen', async () => ({ fehler: '„Zweiter“ hat noch eine offene Position.' }));
    await zeile(0).locator('[data-aktion="entfernen"]').click();
    await frage(seite, `${FRAGE}\n\nZweiter <b>Bot</b>`);
    await toast(seite, 'warn', '„Zweiter“ hat noch eine offene Position.');
    assert.equal(await dlg.locator('.verwalten-zeile').count(), 1);

    await dlg.locator('[data-action="close"]').click();
    await seite.waitForSelector('.verwalten', { state: 'detached' });
    await seite.waitForSelector('.leer-karte');
    assert.deepEqual(seite.konsolenFehler, []);
  }, { bots: [{ slug: 'alt', name: 'Alt' }, { slug: 'zwei', name: 'Zwei' }] });
});
