// The "Bots" screen against the real core and the stand-in bot server: the
// cards in every state, each control action with its notice, the long/short
// guard, the parameter editor and signal profile, the account row, the
// update button and the "VPS-Verbindung" card.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteBrowser } from './harness.mjs';
import { bis, ansicht, feldFehlerVon } from './seite.mjs';
import { PASSWORT } from './botserver.mjs';
import { mitBots, aufSeite, ok, toast, toastsWeg, banner, frage, gesteuert, standIn, herzschlag } from './bots-hilfe.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const karte = (seite, name) => seite.locator(`.bot-karte:has(.bot-karte-name:text-is("${name}"))`);
const knopf = (seite, name, was) => karte(seite, name).locator(`[data-aktion="steuern"][data-was="${was}"]`);
const kachel = async (k, label) => (await k.locator(`.kachel-feld:has(.kachel-label:text-is("${label}"))`).innerText()).split('\n').slice(1);
const geladen = (seite, n) => bis(async () => (await seite.locator('.bot-karte .bot-kacheln, .bot-karte .bot-fehler').count()) === n, 8000);
const aktionen = async (srv, slug) => (await gesteuert(srv, slug)).map((b) => b.action);

// LONG, entry 100, liquidation 80, size 1, result −12: the price is 88, 60 % of the way.
const IM_MINUS = {
  running: true, position: 'LONG', entry: '100', liq_price: '80', size: 1, pnl_usdt: -12, pnl_pct: -3.2, sl_pct: 2,
  leverage: 5, reserve_pct: 10, margin_mode: 'isolated', symbol: 'ETH', waehrung: 'usdc',
};

test('Bots: Karten in jedem Zustand, jede Steueraktion mit ihrer Meldung, Positionsschutz', async () => {
  await mitBots(async ({ kern, srv, eintragen, neuerServer }) => {
    const zweiter = await neuerServer();
    await eintragen(zweiter, { slug: 'tausch', name: 'Getauscht' });
    await zweiter.zertifikatTauschen();
    await srv.stoeren('aus', 'status', 'trennen');
    await srv.stoeren('falsch', 'status', { status: 401, koerper: { status: 'unauthorized' } });
    const seite = await aufSeite(browser, kern, 'bots');
    await geladen(seite, 5);

    const trend = karte(seite, 'Trend');
    assert.equal(await trend.locator('.bot-info').innerText(), '▶ ETHUSDT · 1h · 5x Hebel · Isolated · SL 2% · 10% Reserve');
    assert.deepEqual(await kachel(trend, 'STATUS'), ['ONLINE', 'Aktiv – wartet auf Signal', '5x Hebel · SL 2%']);
    assert.deepEqual(await kachel(trend, 'POSITION'), ['▲ LONG', 'Einstieg: 100,00 $']);
    assert.deepEqual(await kachel(trend, 'GUTHABEN'), ['1.000,00 USDC', 'SL 2% · 10% Reserve']);
    const herz = await kachel(trend, 'HERZSCHLAG');
    assert.match(herz[0], /^vor \d+s$/);
    assert.equal(herz[1], 'Alles in Ordnung');
    assert.deepEqual((await trend.locator('.trade-zellen').innerText()).split('\n'),
      ['EINSTIEG', '100,00 $', 'LIQUIDATION', '80,0000 $', 'STOP LOSS', '2%', 'GRÖSSE', '1,0000 ETH', 'PNL', '−12,00 USDC', 'PNL %', '−3,20 %']);
    assert.equal(await trend.locator('.trade-zelle:has(dt:text-is("PNL")) dd').getAttribute('class'), 'zahl text-down');
    assert.equal(await trend.locator('.schutz-kopf').innerText(), 'ACHTUNG: 60 % des Wegs zur Liquidation sind zurückgelegt.');
    assert.match(await trend.locator('.schutz-block').innerText(), /erreicht 80,000, wird die Position liquidiert: Der Einsatz im Trade ist verloren/);
    // Running with a position: no second trade by hand.
    assert.deepEqual(await Promise.all(['start', 'long', 'short', 'stop', 'reverse'].map((w) => knopf(seite, 'Trend', w).isEnabled())),
      [true, false, false, true, true]);

    // Paused: reverse is off; a heartbeat of 150 s is no signal.
    const ruhe = karte(seite, 'Ruhe');
    assert.deepEqual(await kachel(ruhe, 'STATUS'), ['PAUSIERT', 'pausiert', '5x Hebel']);
    // 150 s when the bot was set up; a slow machine may have moved it on a minute.
    const [alter, signal] = await kachel(ruhe, 'HERZSCHLAG');
    assert.match(alter, /^vor [23]min$/);
    assert.equal(signal, 'Kein Signal');
    assert.equal(await knopf(seite, 'Ruhe', 'reverse').isEnabled(), false);
    // The failures, each with its text and every button off.
    const fehler = async (name) => {
      const k = karte(seite, name);
      assert.equal(await k.locator('.bot-fehler').innerText(), 'Nicht erreichbar');
      assert.equal(await k.locator('[data-aktion="steuern"]:enabled').count(), 0);
      return k.locator('.bot-fehlertext').innerText();
    };
    assert.equal(await fehler('Falsch'), 'Bot antwortet mit 401 Unauthorized');
    assert.match(await fehler('Aus'), new RegExp(`^Bot nicht erreichbar \\(${srv.adresse('aus')}/status\\): `));
    assert.match(await fehler('Getauscht'), /Das Zertifikat des Bot-Servers hat sich geändert – aus Sicherheit keine Verbindung\./);

    // Protection: asks first; Cancel sends nothing.
    await trend.locator('[data-was="haelfte_schliessen"]').click();
    await frage(seite, 'Trend: Die Hälfte der Position zum Marktpreis schließen?\nDer Verlust dieser Hälfte steht dann fest.', false);
    await trend.locator('[data-was="marge_nachlegen"]').click();
    await frage(seite, 'Trend: Die freie Reserve als Marge in den Trade legen?\nWird trotzdem liquidiert, ist auch die Reserve verloren.');
    await toast(seite, 'ok', 'Trend: No open position');
    assert.deepEqual(await gesteuert(srv, 'eth'), [{ secret: PASSWORT, action: 'marge_nachlegen' }]);
    // Steering: each action its notice, then the card read anew.
    await knopf(seite, 'Trend', 'reverse').click();
    await toast(seite, 'ok', 'Trend: No open position');
    await knopf(seite, 'Trend', 'stop').click();
    await toast(seite, 'ok', 'Trend: Bot stopped');
    await bis(async () => (await kachel(trend, 'STATUS'))[0] === 'GESTOPPT');
    assert.equal(await knopf(seite, 'Trend', 'stop').isEnabled(), false);
    assert.equal(await knopf(seite, 'Trend', 'reverse').isEnabled(), false);
    await knopf(seite, 'Trend', 'start').click();
    await toast(seite, 'ok', 'Trend: Bot started');
    await bis(async () => (await kachel(trend, 'STATUS'))[0] === 'ONLINE');
    assert.deepEqual(await aktionen(srv, 'eth'), ['marge_nachlegen', 'reverse', 'stop', 'start']);
    // A refusal goes to the banner.
    await srv.stoeren('eth', 'control', { status: 502, koerper: 'Bad Gateway' });
    await knopf(seite, 'Trend', 'reverse').click();
    await banner(seite, 'Der Bot antwortet mit 502 Bad Gateway.');

    // Cross margin: only the half can go, and the whole sub-account is at stake.
    await srv.setzen('eth', { margin_mode: 'cross', pnl_usdt: -16 });
    await seite.click('.screen-bots [data-aktion="aktualisieren"]');
    await bis(async () => (await trend.locator('.schutz-kopf').innerText().catch(() => '')).startsWith('KRITISCH'));
    assert.equal(await trend.locator('.schutz-kopf').innerText(), 'KRITISCH: 80 % des Wegs zur Liquidation sind erreicht.');
    assert.equal(await trend.locator('[data-was="marge_nachlegen"]').count(), 0);
    assert.match(await trend.locator('.schutz-block').innerText(), /Bei Cross haftet das ganze Unterkonto/);
    await srv.stoeren('eth', 'control', null);
    await trend.locator('[data-was="haelfte_schliessen"]').click();
    await frage(seite, 'Trend: Die Hälfte der Position zum Marktpreis schließen?\nDer Verlust dieser Hälfte steht dann fest.');
    await bis(async () => (await aktionen(srv, 'eth')).at(-1) === 'haelfte_schliessen');
    await toast(seite, 'ok', 'Trend: No open position');
    assert.deepEqual(seite.konsolenFehler, []);
  }, {
    bots: [
      { slug: 'eth', name: 'Trend', werte: IM_MINUS, profil: ['ETHUSDT', '60'] },
      { slug: 'ruhe', name: 'Ruhe', werte: { running: true, paused: true, heartbeat: herzschlag(150), reserve_pct: 0 } },
      { slug: 'aus', name: 'Aus' },
      { slug: 'falsch', name: 'Falsch' },
    ],
  });
});

test('Bots: Long und Short nur nach frischem Status ohne offene Position; Signal-Profil', async () => {
  await mitBots(async ({ kern, srv, ids }) => {
    const seite = await aufSeite(browser, kern, 'bots');
    await geladen(seite, 2);
    const ohne = karte(seite, 'Ohne');
    // Without a profile, long and short wait for one.
    assert.equal(await knopf(seite, 'Ohne', 'long').isEnabled(), false);
    assert.equal(await knopf(seite, 'Ohne', 'long').getAttribute('title'), 'Erst Signal-Symbol und Zeitrahmen eintragen (Parameter).');
    assert.equal(await ohne.locator('.steuer-hinweis').innerText(), 'Erst Signal-Symbol und Zeitrahmen eintragen (Parameter).');
    await ohne.locator('[data-aktion="editor"]').click();
    // What the page can check is said at the fields, in the chosen language;
    // nothing is stored.
    const faelle = [
      ['de', ' btc/usdt ', '60', { signalSymbol: 'So schickt Zelkor·Signal kein Symbol: Buchstaben, Ziffern und ! - . _, z. B. BTCUSDT.' }],
      ['de', 'BTCUSDT', '', { signalTimeframe: 'Bitte ausfüllen.' }],
      ['ru', 'BTCUSDT', '7x', { signalTimeframe: 'Такой таймфрейм Zelkor·Signal не присылает: минуты числом (60 — один час) или, напр., 1D, 1W.' }],
      ['zh', 'BTC USDT', '60', { signalSymbol: 'Zelkor·Signal 不会发送这样的代码：只能用字母、数字和 ! - . _，例如 BTCUSDT。' }],
    ];
    for (const [code, sym, tf, erwartet] of faelle) {
      await seite.evaluate((c) => import('/shell/i18n.js').then((m) => m.spracheSetzen(c)), code);
      await ohne.locator('[data-editor="signalSymbol"]').fill(sym);
      await ohne.locator('[data-editor="signalTimeframe"]').fill(tf);
      await ohne.locator('[data-aktion="merken"]').click();
      await ohne.locator('.bot-editor [aria-invalid="true"]').first().waitFor();
      const { fehler, fokus } = await feldFehlerVon(seite, `.bot-karte[data-bot="${ids.ohne}"] .bot-editor`);
      assert.deepEqual(fehler, Object.fromEntries(Object.entries(erwartet).map(([k, v]) => [`editor-${k}-${ids.ohne}`, v])), code + sym + tf);
      assert.equal(fokus, `editor-${Object.keys(erwartet)[0]}-${ids.ohne}`);
      assert.equal(await seite.locator('#error-host .error-banner').count(), 0);
    }
    await seite.evaluate(() => import('/shell/i18n.js').then((m) => m.spracheSetzen('de')));
    assert.equal((await ok(kern, 'get_bot_configs')).find((c) => c.id === ids.ohne).signal_symbol ?? null, null);
    await ohne.locator('[data-editor="signalSymbol"]').fill(' btcusdt ');
    await ohne.locator('[data-editor="signalTimeframe"]').fill('60');
    await ohne.locator('[data-aktion="merken"]').click();
    await toast(seite, 'ok', 'Signal-Angaben gespeichert.');
    assert.equal(await ohne.locator('[data-editor="signalSymbol"]').inputValue(), 'BTCUSDT');
    assert.equal(await knopf(seite, 'Ohne', 'long').isEnabled(), true);
    assert.equal(await ohne.locator('.steuer-hinweis').count(), 0);
    assert.equal(await ohne.locator('.bot-info').innerText(), '▶ BTCUSDT · 1h · 5x Hebel · Isolated · 10% Reserve');
    const gespeichert = (await ok(kern, 'get_bot_configs')).find((c) => c.name === 'Ohne');
    assert.deepEqual([gespeichert.signal_symbol, gespeichert.signal_timeframe], ['BTCUSDT', '60']);

    // Cancel at the question: nothing sent.
    await knopf(seite, 'Ohne', 'long').click();
    await frage(seite, 'LONG für Ohne wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)', false);
    // Meanwhile a trade opened on the bot: the fresh read shows it, nothing is sent.
    await srv.setzen('ohne', { running: true, position: 'SHORT' });
    await knopf(seite, 'Ohne', 'long').click();
    await banner(seite, 'Es läuft bereits ein Trade (SHORT). Für einen Richtungswechsel „Reverse“, zum Schließen „Stopp“.');
    // The read fails: nothing is sent.
    await srv.setzen('ohne', { running: false, position: 'KEIN TRADE' });
    await srv.stoeren('ohne', 'status', 'trennen');
    await knopf(seite, 'Ohne', 'short').click();
    await banner(seite, 'Status nicht lesbar — bitte aktualisieren. Es wurde nichts ausgelöst.');
    assert.deepEqual(await gesteuert(srv, 'ohne'), []);

    // A clean read and OK: start, then the signal; the notice names the answer.
    await srv.stoeren('ohne', 'status', null);
    await knopf(seite, 'Ohne', 'short').click();
    await frage(seite, 'SHORT für Ohne wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)');
    await toast(seite, 'ok', 'Ohne: SHORT — ok');
    assert.deepEqual(await gesteuert(srv, 'ohne'), [{ secret: PASSWORT, action: 'start' }, { secret: PASSWORT, action: 'short' }]);
    await bis(async () => (await kachel(ohne, 'POSITION'))[0] === '▼ SHORT');
    assert.equal(await knopf(seite, 'Ohne', 'long').isEnabled(), false);
    assert.deepEqual(seite.konsolenFehler, []);
  }, {
    bots: [
      { slug: 'ohne', name: 'Ohne', werte: { leverage: 5, reserve_pct: 10, margin_mode: 'isolated', timeframe: null, symbol: 'BTC' } },
      { slug: 'eth', name: 'Trend', werte: { running: true }, profil: ['ETHUSDT', '60'] },
    ],
  });
});

test('Bots: Parameter-Editor prüft vor dem Senden und überträgt; Kontozeile mit Ablauf; Bot aktualisieren', async () => {
  await mitBots(async ({ kern, srv, ids }) => {
    const konto = await ok(kern, 'hl_account_add', { name: 'Haupt' });
    const d = new Date();
    const bisDatum = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 40);
    const iso = `${bisDatum.getFullYear()}-${String(bisDatum.getMonth() + 1).padStart(2, '0')}-${String(bisDatum.getDate()).padStart(2, '0')}`;
    await ok(kern, 'hl_account_set_valid_until', { id: konto, date: iso });
    await ok(kern, 'save_server_zugang', { host: '203.0.113.7', user: 'root' });
    const seite = await aufSeite(browser, kern, 'bots');
    await geladen(seite, 1);
    const trend = karte(seite, 'Trend');

    await trend.locator('[data-aktion="editor"]').click();
    assert.equal(await trend.locator('[data-aktion="editor"]').innerText(), 'Parameter schließen');
    // Prefilled from the bot's status.
    assert.equal(await trend.locator('[data-editor="leverage"]').inputValue(), '5');
    assert.equal(await trend.locator('[data-editor="reserve"]').inputValue(), '10');
    assert.equal(await trend.locator('[data-editor="max"]').getAttribute('placeholder'), 'keine Grenze');
    assert.equal(await trend.locator('.editor-aktion .hinweis').innerText(),
      'Der Bot legt die Werte in seiner config.json ab: Sie gelten ab seinem nächsten Trade und bleiben auch nach einem Neustart.');
    const senden = async (hebel, reserve, max) => {
      await trend.locator('[data-editor="leverage"]').fill(hebel);
      await trend.locator('[data-editor="reserve"]').fill(reserve);
      await trend.locator('[data-editor="max"]').fill(max);
      await trend.locator('[data-aktion="uebertragen"]').click();
    };
    const ZAHL = 'Bitte Hebel und Reserve als Zahl eintragen. Höchster Einsatz je Trade leer lassen heißt keine Grenze.';
    const HEBEL = 'Den Hebel als ganze Zahl von 1 bis 20 eintragen.';
    for (const [hebel, max, warnung] of [['abc', '', ZAHL], ['5', '0', ZAHL], ['5,5', '', HEBEL], ['0', '', HEBEL], ['21', '', HEBEL]]) {
      await toastsWeg(seite);
      await senden(hebel, '10', max);
      await toast(seite, 'warn', warnung);
    }
    assert.deepEqual(await gesteuert(srv, 'eth', 'config'), []);
    // The last one also stands at the field, which has the focus.
    const hebelFeld = trend.locator('[data-editor="leverage"]');
    assert.equal(await hebelFeld.getAttribute('aria-invalid'), 'true');
    assert.equal(await hebelFeld.evaluate((e) => e === document.activeElement), true);
    assert.equal(await trend.locator('.bot-editor .feld-fehler').innerText(), HEBEL);

    await senden(' 7 ', '12,5', '');
    await toast(seite, 'ok', 'Trend: ✓ Parameter übertragen');
    assert.equal(await trend.locator('.bot-editor .feld-fehler, .bot-editor [aria-invalid]').count(), 0);
    assert.deepEqual(await gesteuert(srv, 'eth', 'config'), [{ secret: PASSWORT, leverage: 7, reserve_pct: 12.5, max_usdt: null }]);
    assert.deepEqual(await Promise.all(['leverage', 'reserve', 'max'].map((f) => trend.locator(`[data-editor="${f}"]`).inputValue())),
      ['7', '12.5', '']);
    await bis(async () => (await trend.locator('.bot-info').innerText()).includes('7x Hebel'));
    await senden('7', '12.5', '300');
    await bis(async () => (await gesteuert(srv, 'eth', 'config')).length === 2);
    assert.equal((await gesteuert(srv, 'eth', 'config')).at(-1).max_usdt, 300);
    await toast(seite, 'ok', 'Trend: ✓ Parameter übertragen');
    assert.equal(await trend.locator('[data-editor="max"]').inputValue(), '300');
    await srv.stoeren('eth', 'config', { status: 403, koerper: { detail: 'Forbidden' } });
    await senden('8', '12.5', '300');
    await banner(seite, 'Der Bot weist das Steuer-Passwort zurück (Forbidden). Stimmt der Eintrag unter Bots → VPS-Verbindung mit dem CONTROL_SECRET des Bots überein?');

    // The account row: binding shows the key's expiry; a refusal puts the choice back.
    const wahl = trend.locator('.bot-konto-wahl');
    assert.equal(await trend.locator('.bot-ablauf').count(), 0);
    await wahl.selectOption(konto);
    await toast(seite, 'ok', 'Zuordnung gespeichert.');
    await bis(async () => (await trend.locator('.bot-ablauf').count()) === 1);
    assert.equal(await trend.locator('.bot-ablauf').innerText(),
      `API-SCHLÜSSEL · ABLAUF\nnoch 40 Tage · ${bisDatum.toLocaleDateString('de-DE', { day: '2-digit', month: '2-digit', year: 'numeric' })}`);
    assert.equal((await ok(kern, 'get_bot_configs'))[0].account_id, konto);
    await seite.route('**/ipc/set_bot_account', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"fehler":"Datenbank gesperrt"}' }));
    await wahl.selectOption('');
    await banner(seite, 'Konto konnte nicht zugeordnet werden. Datenbank gesperrt');
    assert.equal(await wahl.inputValue(), konto);

    // The bot update: asks first; a bot on another server than the one of
    // "Server-Zugang" is refused by the core before anything is sent.
    const FRAGE = '„Trend“ auf den Stand dieser App bringen?\nDer Bot startet dafür einmal kurz neu. Einstellungen und offene Position bleiben, wie sie sind.';
    await trend.locator('[data-aktion="bot-update"]').click();
    await frage(seite, FRAGE, false);
    await trend.locator('[data-aktion="bot-update"]').click();
    await frage(seite, FRAGE);
    await banner(seite, '„Trend“ liegt nicht auf dem Server dieser App — er lässt sich hier nicht aktualisieren.');
    // The run on a server (the setup suite's, against the test server) answered at the page's edge.
    const gerufen = [];
    await standIn(seite, 'bot_aktualisieren', async (args) => { gerufen.push(args); return { ok: null }; });
    await trend.locator('[data-aktion="bot-update"]').click();
    await frage(seite, FRAGE);
    await toast(seite, 'ok', '„Trend“ ist auf dem neuesten Stand.');
    assert.deepEqual(gerufen, [{ id: ids.eth }]);
    // What the server left undone beside the bot is shown, not swallowed.
    const WARNUNG = 'Die Anfragebremse für „Trend“ ließ sich nicht einbauen (Nginx nahm sie nicht an). Der Bot läuft ohne sie weiter wie bisher.';
    await standIn(seite, 'bot_aktualisieren', async () => ({ ok: [WARNUNG] }));
    await trend.locator('[data-aktion="bot-update"]').click();
    await frage(seite, FRAGE);
    await toast(seite, 'warn', WARNUNG);
    assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
  }, { bots: [{ slug: 'eth', name: 'Trend', werte: { running: true, leverage: 5, reserve_pct: 10 }, profil: ['ETHUSDT', '60'] }] });
});

test('Bots: Karte auf Russisch und Chinesisch ganz in der gewählten Sprache', async () => {
  await mitBots(async ({ kern, srv, eintragen }) => {
    await eintragen(srv, { slug: 'trend', name: 'Trend', werte: IM_MINUS });
    const faelle = [
      ['ru', ['▶ Старт', '▲ Лонг', '▼ Шорт', '⏹ Стоп', '🔄 Разворот'], '▲ ЛОНГ', 'Изолированная'],
      ['zh', ['▶ 启动', '▲ 做多', '▼ 做空', '⏹ 停止', '🔄 反转'], '▲ 做多', '逐仓'],
    ];
    for (const [sprache, knoepfe, seiteText, marge] of faelle) {
      await kern.rufe('set_setting', { key: 'language', value: sprache });
      const seite = await aufSeite(browser, kern, 'bots');
      await geladen(seite, 1);
      const k = karte(seite, 'Trend');
      assert.deepEqual(await k.locator('[data-aktion="steuern"]').allInnerTexts(), knoepfe);
      assert.equal(await k.locator('.seiten-marke').first().innerText(), seiteText);
      assert.match(await k.locator('.bot-info').innerText(), new RegExp(` · ${marge} · `));
      await seite.context().close();
    }
  });
});

test('Bots: ohne Bots der Weg zum Monitor', async () => {
  await mitBots(async ({ kern }) => {
    const seite = await aufSeite(browser, kern, 'bots');
    await seite.waitForSelector('.screen-bots .leer-karte');
    assert.equal(await seite.locator('.screen-bots .leer-karte p').innerText(),
      'Noch keine Bots in deiner Liste. Jede Karte hier ist ein Bot aus dem Bot Monitor — dort trägst du ihn mit seiner Adresse ein.');
    assert.equal(await seite.locator('#karte-vps .pill-ok').innerText(), '✓ VPS verbunden');
    await seite.click('.screen-bots .leer-karte [data-gehe="bot"]');
    await bis(async () => (await ansicht(seite)) === 'bot');
  });
});

test('VPS-Verbindung: Vorschlag aus den Bots, speichern ohne das Passwort je zu zeigen, ändern, erzeugen', async () => {
  await mitBots(async ({ kern, srv }) => {
    const seite = await aufSeite(browser, kern, 'bots');
    const antworten = [];
    seite.on('response', async (r) => { if (r.url().includes('/ipc/')) antworten.push(await r.text().catch(() => '')); });
    await seite.waitForSelector('#karte-vps #vps-adresse');
    // Not configured: no cards, the form with the bots' address.
    assert.equal(await seite.locator('.bot-karte').count(), 0);
    assert.equal(await seite.locator('.screen-bots [data-aktion="aktualisieren"]').count(), 0);
    assert.equal(await seite.inputValue('#vps-adresse'), srv.basis);
    assert.equal(await seite.locator('.vps-vorschlag').innerText(), 'Adresse aus den eingetragenen Bots übernommen — bitte prüfen.');
    assert.equal(await seite.getAttribute('#vps-passwort', 'placeholder'), 'gespeichert — leer lassen, um es zu behalten');
    await seite.fill('#vps-adresse', ' ');
    await seite.click('[data-aktion="vps-speichern"]');
    await toast(seite, 'warn', 'Bitte Adresse und Steuer-Passwort eintragen.');
    // Only the empty address is marked: the stored password may stay.
    await seite.waitForSelector('#vps-adresse[aria-invalid="true"]');
    assert.equal(await seite.getAttribute('#vps-passwort', 'aria-invalid'), null);
    await seite.fill('#vps-adresse', 'http://203.0.113.5');
    await seite.click('[data-aktion="vps-speichern"]');
    await seite.waitForSelector('#vps-adresse[aria-invalid="true"]');
    assert.equal(await seite.locator('#error-host .error-banner').count(), 0);
    await seite.fill('#vps-adresse', `${srv.basis}//`);
    await seite.click('[data-aktion="vps-speichern"]');
    await toast(seite, 'ok', 'VPS-Zugang gespeichert.');
    await seite.waitForSelector('#karte-vps .pill-ok');
    await geladen(seite, 1);
    assert.equal(await ok(kern, 'get_vps_credentials'), true);

    // Change: the stored address comes back; a new password is made only on request.
    await seite.click('[data-aktion="vps-aendern"]');
    await bis(async () => (await seite.inputValue('#vps-adresse').catch(() => '')) === srv.basis);
    await seite.click('[data-aktion="vps-erzeugen"]');
    await frage(seite, 'Es ist schon ein Passwort gespeichert. Bestehende Bots und Alarme benutzen das bisherige — ein neues passt nicht zu ihnen.\n\nTrotzdem ein neues erzeugen? Übernommen wird es erst mit „Speichern“.', false);
    assert.equal(await seite.inputValue('#vps-passwort'), '');
    await seite.click('[data-aktion="vps-erzeugen"]');
    await frage(seite, 'Es ist schon ein Passwort gespeichert. Bestehende Bots und Alarme benutzen das bisherige — ein neues passt nicht zu ihnen.\n\nTrotzdem ein neues erzeugen? Übernommen wird es erst mit „Speichern“.');
    await toast(seite, 'info', 'Neues Passwort im Feld — mit „Speichern“ übernehmen.');
    const neu = await seite.inputValue('#vps-passwort');
    assert.match(neu, /^[0-9a-f]{40}$/);
    assert.equal(await seite.getAttribute('#vps-passwort', 'type'), 'password');
    await seite.fill('#vps-passwort', 'kurz');
    await seite.click('[data-aktion="vps-speichern"]');
    await banner(seite, 'Das Steuer-Passwort ist zu kurz: mindestens 12 Zeichen (am einfachsten über „Erzeugen“).');
    await seite.click('[data-aktion="vps-abbrechen"]');
    await seite.waitForSelector('#vps-passwort', { state: 'detached' });
    // The old password still works; none ever came back to the page.
    await seite.click('.screen-bots [data-aktion="aktualisieren"]');
    await geladen(seite, 1);
    assert.equal(await seite.locator('.bot-karte .bot-fehler').count(), 0);
    assert.ok(antworten.length > 5);
    assert.ok(antworten.every((a) => !a.includes(PASSWORT) && !a.includes(neu)));
  }, { vps: false, bots: [{ slug: 'eth', name: 'Trend', werte: { running: true } }] });
});

test('VPS-Verbindung: Vorschlag aus dem Server-Zugang, ohne Passwort kein Speichern', async () => {
  await mitBots(async ({ kern }) => {
    await ok(kern, 'remove_credential', { key: 'vps_control_secret' });
    await ok(kern, 'save_server_zugang', { host: '203.0.113.7', user: 'root' });
    const seite = await aufSeite(browser, kern, 'bots');
    await seite.waitForSelector('#karte-vps #vps-adresse');
    assert.equal(await seite.inputValue('#vps-adresse'), 'https://203.0.113.7');
    assert.equal(await seite.locator('.vps-vorschlag').innerText(), 'Adresse aus dem „Server-Zugang“ übernommen — bitte prüfen.');
    assert.equal(await seite.getAttribute('#vps-passwort', 'placeholder'), null);
    await seite.click('[data-aktion="vps-speichern"]');
    await toast(seite, 'warn', 'Bitte Adresse und Steuer-Passwort eintragen.');
    // An address without https is said at the field, in the chosen language.
    for (const [code, text] of [['de', 'Die Adresse muss mit https:// beginnen.'], ['ru', 'Адрес должен начинаться с https://.']]) {
      await seite.evaluate((c) => import('/shell/i18n.js').then((m) => m.spracheSetzen(c)), code);
      await seite.fill('#vps-adresse', 'http://203.0.113.7');
      await seite.fill('#vps-passwort', 'x'.repeat(16));
      await seite.click('[data-aktion="vps-speichern"]');
      await seite.waitForSelector('#vps-adresse[aria-invalid="true"]');
      assert.equal(await seite.locator('#vps-adresse').evaluate((e) => document.getElementById(e.getAttribute('aria-describedby'))?.textContent), text);
      assert.equal(await seite.evaluate(() => document.activeElement?.id), 'vps-adresse');
    }
    await seite.evaluate(() => import('/shell/i18n.js').then((m) => m.spracheSetzen('de')));
    assert.equal(await ok(kern, 'get_vps_credentials'), false);
    await seite.fill('#vps-adresse', 'https://203.0.113.7');
    await seite.fill('#vps-passwort', '');
    // Generating needs no question while none is stored.
    await seite.click('[data-aktion="vps-erzeugen"]');
    await toast(seite, 'info', 'Neues Passwort im Feld — mit „Speichern“ übernehmen.');
    await seite.click('[data-aktion="vps-speichern"]');
    await toast(seite, 'ok', 'VPS-Zugang gespeichert.');
    assert.equal(await ok(kern, 'get_vps_credentials'), true);
  }, { vps: false });
});
