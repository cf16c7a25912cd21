// The bot creation form, opened from the Bots screen: its checks, the
// accounts, the confirmation, the setup call with its steps, starting the
// new bot, and a refused setup. A successful bot_einrichten needs a real
// server (the setup suite runs it against the test server), so it is
// answered at the page's edge here; the new bot itself is real: entered
// into the core and served by the stand-in bot server. The refusal is the
// core's own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteBrowser, neueSeite } from './harness.mjs';
import { navigiere, bis, feldFehlerVon, sprache } from './seite.mjs';
import { mitBots, ok, toast, toastsWeg, banner, frage, gesteuert, standIn, herzschlag } from './bots-hilfe.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

// The page with its event stream in the test's hand: every reconnect (every
// 150 ms) delivers the events in `ereignisse`.
async function seiteMitEreignissen(kern, ereignisse) {
  const seite = await neueSeite(browser);
  await seite.route('**/events?*', (route) => route.fulfill({
    status: 200,
    contentType: 'text/event-stream',
    body: `retry: 150\n\nevent: bruecke-bereit\ndata: {}\n\n${ereignisse.map(([e, d]) => `event: ${e}\ndata: ${JSON.stringify(d)}\n\n`).join('')}`,
  }));
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  await navigiere(seite, 'bots');
  return seite;
}

const feld = (seite, name) => seite.locator(`.einrichten [data-form="${name}"]`);
const einrichten = (seite) => seite.locator('.einrichten [data-aktion="einrichten"]');

test('Neuer Bot: Prüfungen, Konten, Rückfrage, Einrichten mit Schritten, Starten; eine Ablehnung bleibt stehen', async () => {
  await mitBots(async ({ kern, srv, ids }) => {
    const [haupt] = await ok(kern, 'hl_account_list');
    await ok(kern, 'set_bot_account', { botId: ids.eth, accountId: haupt.id });
    const spiel = await ok(kern, 'hl_account_add', { name: 'Spiel' });
    await ok(kern, 'hl_account_set_testnet', { id: spiel, testnet: true });

    const ereignisse = [];
    const seite = await seiteMitEreignissen(kern, ereignisse);
    const aufrufe = [];
    let freigeben;
    let antwort;
    await standIn(seite, 'bot_einrichten', async ({ eingabe }) => {
      aufrufe.push(eingabe);
      await new Promise((fertig) => { freigeben = fertig; });
      return antwort();
    });
    await seite.waitForSelector('.bot-karte .bot-kacheln');
    await seite.click('.screen-bots [data-aktion="neu"]');
    await seite.waitForSelector('.einrichten [data-form="accountId"] option:nth-child(3)', { state: 'attached' });

    // Accounts: the one a bot uses is shown with the bot and cannot be taken;
    // the only free one is chosen.
    const optionen = feld(seite, 'accountId').locator('option');
    assert.deepEqual(await optionen.allInnerTexts(), ['Konto wählen …', `${haupt.name} · Trend`, 'Spiel · Testnetz']);
    assert.equal(await optionen.nth(1).evaluate((o) => o.disabled), true);
    assert.equal(await feld(seite, 'accountId').inputValue(), spiel);
    assert.equal(await seite.locator('.einrichten .hinweis-akzent').innerText(), 'Testnetz-Konto: Der Bot handelt mit Spielgeld (Paper Trading).');
    assert.equal(await feld(seite, 'reserve').inputValue(), '15');

    // The checks before anything is sent.
    const WERTE = 'Bitte Hebel, Reserve, Symbol und Zeitrahmen ausfüllen — den Hebel als ganze Zahl. Höchster Einsatz je Trade darf leer bleiben: keine Grenze.';
    // Required fields carry the mark; hints read as examples.
    assert.equal(await feld(seite, 'symbol').getAttribute('aria-required'), 'true');
    assert.equal(await feld(seite, 'symbol').getAttribute('placeholder'), 'z. B. BTCUSDT');
    assert.equal(await feld(seite, 'timeframe').getAttribute('placeholder'), 'z. B. 60');
    await einrichten(seite).click();
    await toast(seite, 'warn', WERTE);
    // Sent empty: each wrong field is marked with its sentence under it, the
    // focus on the first; the caption alone stays the field's name.
    const falsch = await seite.locator('.einrichten [aria-invalid="true"]').evaluateAll((els) => els.map((e) => e.dataset.form));
    assert.deepEqual(falsch, ['leverage', 'symbol', 'timeframe', 'name', 'slug', 'coin']);
    assert.equal(await seite.evaluate(() => document.activeElement?.dataset.form), 'leverage');
    const satz = await feld(seite, 'leverage').evaluate((e) => document.getElementById(e.getAttribute('aria-describedby'))?.textContent);
    assert.equal(satz, 'Bitte ausfüllen.');
    assert.equal(await feld(seite, 'leverage').evaluate((e) => document.getElementById(e.getAttribute('aria-labelledby'))?.textContent), 'Hebel');
    // Typing into a field takes its mark off.
    await feld(seite, 'leverage').fill('5,5');
    assert.equal(await feld(seite, 'leverage').getAttribute('aria-invalid'), null);
    assert.equal(await seite.locator('.einrichten .feld-fehler').count(), 5);
    await feld(seite, 'leverage').fill('5,5');
    await feld(seite, 'reserve').fill('12,5');
    await feld(seite, 'symbol').fill('binance:solusdt.p');
    await feld(seite, 'timeframe').fill('60');
    await toastsWeg(seite);
    await einrichten(seite).click();
    await toast(seite, 'warn', WERTE);
    assert.equal(await seite.locator('#toast-host .toast-warn').count(), 1);
    assert.equal(await seite.locator('.einrichten .feld-fehler').allInnerTexts().then((t) => t.join('|')),
      'Den Hebel als ganze Zahl von 1 bis 20 eintragen.|Bitte ausfüllen.|Bitte ausfüllen.|Bitte ausfüllen.');
    await feld(seite, 'leverage').fill('5,0');
    await einrichten(seite).click();
    // The account is chosen: the notice names just what is still missing.
    await toast(seite, 'warn', 'Bitte noch angeben: Name, Kennung, Münze.');

    await feld(seite, 'name').fill(' SOL Bot ');
    await feld(seite, 'slug').fill(' SOL ');
    await feld(seite, 'coin').fill('sol');
    await feld(seite, 'cross').selectOption('ja');
    await seite.waitForSelector('.einrichten .hinweis:text-matches("^Cross: Das ganze Unterkonto haftet")');
    await feld(seite, 'dryRun').check();
    await seite.waitForSelector('.einrichten .hinweis-akzent:text-matches("^Nur zum Ausprobieren")');
    const text = [
      '⚠ Telegram ist noch nicht eingerichtet (Setup → „Telegram-Benachrichtigungen“). Dieser Bot schickt dann nie eine Nachricht — nachtragen lässt es sich später nicht. Besser zuerst Telegram einrichten: dazu hier „Abbrechen“.',
      '„SOL Bot“ auf dem Server einrichten?',
      'SOL · Hebel 5 · Reserve 12,5 % · Höchster Einsatz je Trade keine Grenze\nSignal: SOLUSDT · 60 · Konto: Spiel',
      'Der Bot wird eingerichtet, aber noch nicht gestartet.',
      'Margin-Art: Cross\nCross: Das ganze Unterkonto haftet, auch die Reserve. Sie wird zum Margin-Puffer und schiebt die Liquidation weiter weg. Wird trotzdem liquidiert, ist das ganze Unterkonto betroffen. Das Hauptkonto haftet nie.',
      'Testnetz-Konto: Der Bot handelt mit Spielgeld (Paper Trading).',
      'Trockenlauf: Der Bot schickt keine Order an die Börse, er schreibt nur auf, was er getan hätte.',
    ].join('\n\n');
    await einrichten(seite).click();
    await frage(seite, text, false);
    assert.deepEqual(aufrufe, []);

    // The setup runs: the worst case, the steps, and the step the core reports.
    await einrichten(seite).click();
    await frage(seite, text);
    await bis(async () => aufrufe.length === 1);
    assert.deepEqual(aufrufe[0], {
      name: 'SOL Bot', slug: 'sol', symbol: 'SOL', signalSymbol: 'SOLUSDT', timeframe: '60', leverage: 5, reservePct: 12.5,
      maxUsdt: null, slPct: null, accountId: spiel, cross: true, dryRun: true, testnet: false, eingaben: null,
    });
    assert.equal(await einrichten(seite).innerText(), 'Richte den Bot ein … (höchstens 5 Minuten)');
    assert.equal(await einrichten(seite).isDisabled(), true);
    const schritte = seite.locator('.lauf-schritte li');
    assert.deepEqual(await schritte.locator('.lauf-text').allInnerTexts(),
      ['Konto an der Börse prüfen', 'Freien Port auf dem Server suchen', 'Bot installieren und starten', 'Bot erreichen und in die Liste eintragen']);
    assert.deepEqual(await schritte.locator('.lauf-grenze').allInnerTexts(), ['bis 60 s', 'bis 30 s', 'bis 180 s', 'bis 19 s']);
    assert.match(await seite.locator('.lauf-zeit').innerText(), /^Läuft seit 0:0\d · höchstens 4:49$/);
    ereignisse.push(['einrichtung-fortschritt', { kennung: 'andere', schritt: 'anmelden' }]);
    ereignisse.push(['einrichtung-fortschritt', { kennung: 'sol', schritt: 'installation' }]);
    await bis(async () => (await schritte.nth(2).getAttribute('data-stand')) === 'laeuft');
    assert.deepEqual(await Promise.all([0, 1, 2, 3].map((i) => schritte.nth(i).getAttribute('data-stand'))),
      ['fertig', 'fertig', 'laeuft', 'wartet']);

    // Done: the new bot is in the list, the form offers to start it.
    antwort = async () => {
      await srv.bot('sol', { symbol: 'SOL', heartbeat: herzschlag() });
      const c = await ok(kern, 'add_bot', { name: 'SOL Bot', baseUrl: srv.adresse('sol') });
      return { ok: { bot_id: c.id, name: 'SOL Bot', base_url: srv.adresse('sol'), port: 8101 } };
    };
    freigeben();
    await toast(seite, 'ok', '„SOL Bot“ ist eingerichtet und steht in der Liste. Wenn alles stimmt: Bot starten.');
    assert.equal(await seite.locator('.einrichten-fertig p').innerText(),
      'SOL Bot meldet: Hebel 5 · Reserve 12,5 % · Höchster Einsatz je Trade keine Grenze. Wenn alles stimmt: Bot starten.');
    await seite.click('.einrichten [data-aktion="starten"]');
    await frage(seite, '„SOL Bot“ jetzt starten? Ab dann handelt er auf jedes Signal.');
    await toast(seite, 'ok', 'SOL Bot: Bot started');
    assert.deepEqual((await gesteuert(srv, 'sol')).map((b) => b.action), ['start']);
    await seite.click('.modal-form .modal-zu');
    await seite.waitForSelector('.bot-karte:has(.bot-karte-name:text-is("SOL Bot")) .bot-kacheln');

    // A refused setup: the text stays until closed, the form keeps its values.
    await seite.click('.screen-bots [data-aktion="neu"]');
    await seite.waitForSelector('.einrichten [data-form="name"]');
    await feld(seite, 'leverage').fill('3');
    await feld(seite, 'symbol').fill('ETHUSDT');
    await feld(seite, 'timeframe').fill('1D');
    await feld(seite, 'name').fill('Zweiter');
    await feld(seite, 'slug').fill('zwei');
    await feld(seite, 'coin').fill('eth');
    await feld(seite, 'dryRun').check();
    // The real command: the last server check found no IPv4 address, so the
    // setup is refused before anything reaches the server.
    await ok(kern, 'set_setting', { key: 'server_ipv4', value: 'nein' });
    await seite.unroute('**/ipc/bot_einrichten');
    await einrichten(seite).click();
    await seite.waitForSelector('.modal-confirm');
    await seite.click('.modal-confirm [data-action="ok"]');
    await banner(seite, 'Der Server hat keine öffentliche IPv4-Adresse (letzte „Verbindung prüfen“). Ohne sie erreicht der Bot die meisten Börsen und den Wecker nicht. Beim Anbieter eine IPv4-Adresse dazubuchen, dann „Verbindung prüfen“. Auf dem Server ist nichts angelegt worden.');
    assert.equal(await einrichten(seite).innerText(), 'Bot einrichten');
    assert.deepEqual(await Promise.all(['leverage', 'symbol', 'timeframe', 'name', 'slug', 'coin'].map((n) => feld(seite, n).inputValue())),
      ['3', 'ETHUSDT', '1D', 'Zweiter', 'zwei', 'eth']);
    assert.equal(await seite.locator('.lauf-schritte').count(), 0);
    await seite.waitForTimeout(8500);
    assert.equal(await seite.locator('#error-host .error-banner').count(), 1);
    assert.deepEqual(seite.konsolenFehler, []);
  }, { bots: [{ slug: 'eth', name: 'Trend', werte: { running: true }, profil: ['ETHUSDT', '60'] }] });
});

test('Neuer Bot: gibt es ihn auf dem Server schon, holt ihn der Hinweis in die Liste oder entfernt ihn vom Server', async () => {
  await mitBots(async ({ kern }) => {
    const seite = await seiteMitEreignissen(kern, []);
    const gerufen = [];
    // The core's own refusal for an identifier that is on the server already.
    await seite.route('**/ipc/bot_einrichten', (route) => route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ fehler: 'Einen Bot „alt“ gibt es auf dem Server schon — vielleicht aus einer Einrichtung, die abbrach.', art: 'schon_vorhanden' }) }));
    await standIn(seite, 'bot_uebernehmen', (a) => { gerufen.push(['bot_uebernehmen', a]); return { ok: 7 }; });
    await standIn(seite, 'bot_vom_server_entfernen', (a) => { gerufen.push(['bot_vom_server_entfernen', a]); return { ok: null }; });
    const versuchen = async () => {
      await seite.click('.screen-bots [data-aktion="neu"]');
      await seite.waitForSelector('.einrichten [data-form="name"]');
      const konto = await feld(seite, 'accountId').locator('option:not([value=""])').first().getAttribute('value');
      await feld(seite, 'accountId').selectOption(konto);
      for (const [n, w] of [['leverage', '3'], ['symbol', 'ETHUSDT'], ['timeframe', '60'], ['name', 'Alter Bot'], ['slug', 'alt'], ['coin', 'eth']]) {
        await feld(seite, n).fill(w);
      }
      await einrichten(seite).click();
      await seite.waitForSelector('.modal-confirm');
      await seite.click('.modal-confirm [data-action="ok"]');
      await seite.waitForSelector('#error-host .error-banner .error-aktion');
    };

    await versuchen();
    assert.deepEqual(await seite.locator('#error-host .error-aktion').allInnerTexts(), ['In die Liste holen', 'Vom Server entfernen']);
    await seite.click('#error-host .error-aktion:text-is("In die Liste holen")');
    await toast(seite, 'ok', 'Bot „alt“ steht jetzt in der Liste.');
    await seite.waitForSelector('#error-host .error-banner', { state: 'detached' });
    await seite.click('.modal-form .modal-zu');

    await versuchen();
    await seite.click('#error-host .error-aktion:text-is("Vom Server entfernen")');
    await frage(seite, 'Bot „alt“ vom Server entfernen? Er wird gestoppt und gelöscht; mit offener Position verweigert der Server das.');
    await toast(seite, 'ok', 'Bot „alt“ ist vom Server entfernt.');
    assert.deepEqual(gerufen, [['bot_uebernehmen', { kennung: 'alt', name: 'Alter Bot' }], ['bot_vom_server_entfernen', { kennung: 'alt' }]]);
    assert.deepEqual(seite.konsolenFehler, []);
  }, { bots: [] });
});

// The form's checks as the core has them, each case in a fresh dialog: the
// values typed (the rest valid), the fields marked with their sentences, and
// the notice, which names only the bot's own fields still missing.
const GUT = { leverage: '5', reserve: '15', max: '', symbol: 'SOLUSDT', timeframe: '60', name: 'SOL Bot', slug: 'sol', coin: 'SOL' };
const PRUEF_FAELLE = [
  { sprache: 'de', werte: { reserve: '-3', timeframe: '7x', slug: 'Groß Buchstaben!' },
    fehler: { reserve: 'Bitte eine Zahl von 0 bis 90 eintragen.',
      timeframe: 'So schickt Zelkor·Signal keinen Zeitrahmen: Minuten als Zahl (60 für eine Stunde) oder z. B. 1D, 1W.',
      slug: '1–24 Zeichen, nur Kleinbuchstaben und Ziffern, z. B. btc.' },
    toast: 'Bitte Hebel, Reserve, Symbol und Zeitrahmen ausfüllen — den Hebel als ganze Zahl. Höchster Einsatz je Trade darf leer bleiben: keine Grenze.' },
  { sprache: 'de', werte: { reserve: '95', timeframe: '1d' }, fehler: { reserve: 'Bitte eine Zahl von 0 bis 90 eintragen.',
    timeframe: 'So schickt Zelkor·Signal keinen Zeitrahmen: Minuten als Zahl (60 für eine Stunde) oder z. B. 1D, 1W.' } },
  { sprache: 'de', konto: '', fehler: { accountId: 'Bitte ein Konto wählen — oder „Trockenlauf (keine echten Orders)“ ankreuzen.' },
    toast: 'Bitte noch angeben: Börsen-Konto.' },
  { sprache: 'de', werte: { slug: 'Json', coin: '' }, fehler: { slug: 'Diese Kennung ist auf dem Server schon vergeben — bitte eine andere wählen, z. B. btc.', coin: 'Bitte ausfüllen.' },
    toast: 'Bitte noch angeben: Kennung, Münze.' },
  { sprache: 'ru', werte: { timeframe: '7x', slug: 'Groß' }, fehler: {
    timeframe: 'Такой таймфрейм Zelkor·Signal не присылает: минуты числом (60 — один час) или, напр., 1D, 1W.',
    slug: '1–24 символа, только строчные буквы и цифры, напр. btc.' } },
  { sprache: 'ru', konto: '', werte: { name: '' }, fehler: { name: 'Заполни это поле.', accountId: null },
    toast: 'Ещё нужно указать: Имя, Биржевой счёт.' },
  { sprache: 'zh', werte: { reserve: '-3', name: '' }, fehler: { reserve: '请输入 0 到 90 之间的数字。', name: '请填写此项。' } },
];

test('Neuer Bot: Fokus im ersten Feld, Prüfungen wie im Kern, nur Fehlendes benannt, Reihen in Linie, in de, ru und zh', async () => {
  await mitBots(async ({ kern }) => {
    const seite = await seiteMitEreignissen(kern, []);
    let gerufen = 0;
    await standIn(seite, 'bot_einrichten', () => { gerufen += 1; return { ok: {} }; });
    for (const fall of PRUEF_FAELLE) {
      const wie = JSON.stringify(fall.werte ?? fall.konto);
      await sprache(seite, fall.sprache, 'bots');
      await seite.click('.screen-bots [data-aktion="neu"]');
      await seite.waitForSelector('.einrichten [data-form="accountId"] option:nth-child(2)', { state: 'attached' });
      // The dialog starts on its first field, not on its close button.
      await bis(async () => (await seite.evaluate(() => document.activeElement?.dataset?.form)) === 'leverage');
      for (const [n, w] of Object.entries({ ...GUT, ...fall.werte })) await feld(seite, n).fill(w);
      if (fall.konto !== undefined) await feld(seite, 'accountId').selectOption(fall.konto);
      await toastsWeg(seite);
      await einrichten(seite).click();
      await bis(async () => Object.keys((await feldFehlerVon(seite, '.einrichten')).fehler).length > 0);
      const { fehler, fokus } = await feldFehlerVon(seite, '.einrichten');
      const erwartet = Object.fromEntries(await Promise.all(Object.entries(fall.fehler).map(async ([n, t]) =>
        [n, t ?? await feld(seite, n).evaluate((e) => document.getElementById(e.getAttribute('aria-describedby'))?.textContent)])));
      assert.deepEqual(fehler, erwartet, wie);
      assert.equal(fokus, Object.keys(fall.fehler)[0], wie);
      if (fall.toast) await toast(seite, 'warn', fall.toast);
      // A sentence under one field leaves its row's boxes in line.
      for (const reihe of await seite.locator('.einrichten .form-reihe').all()) {
        const oben = await reihe.locator('.feld :is(input, select)').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
        assert.equal(new Set(oben).size, 1, `${wie}: ${oben}`);
      }
      await seite.click('.modal-form .modal-zu');
      await seite.waitForSelector('.modal-form', { state: 'detached' });
    }
    assert.equal(gerufen, 0);
    assert.deepEqual(seite.konsolenFehler, []);
  }, { bots: [] });
});
