// The control panel page's own rules in Chromium, with its config.js, the
// bots and the exchange answered through routes: languages, the bot list,
// the status fields, the protection box, the log, the info card and the
// actions with their questions and alerts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteBrowser } from './harness.mjs';
import { bis } from './seite.mjs';
import { panelOeffnen, status, text } from './panel-seite.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const bot = (slug, symbol, werte = {}) => ({ slug, symbol, signal_symbol: null, timeframe: '60', boerse: 'hyperliquid', ...werte });
const vor = (s) => new Date(Date.now() - s * 1000).toISOString();

test('without config.js: German, one card, no request to any bot, no freshness bar', async () => {
  const { seite, gesendet } = await panelOeffnen(browser, { konfig: null });
  await seite.waitForSelector('.leer-karte');
  assert.equal(await text(seite, '.leer-karte'),
    'Noch kein Bot eingerichtet. In Zelkor·Core: Zelkor·Scan → „Werte für den Bot“ → „➕ Neuen Bot einrichten“.');
  assert.equal(await seite.getAttribute('html', 'lang'), 'de');
  assert.equal(await text(seite, '#anzahl'), 'Zelkor·Core · 0 BOTS');
  await seite.waitForTimeout(300);
  assert.equal(await seite.locator('#stand').isVisible(), false);
  assert.deepEqual(gesendet, []);
  await seite.context().close();
});

test('language: a table of its own, English for an unknown code, German for none', async () => {
  for (const [lang, html, knopf] of [['fr', 'fr', '↻ ACTUALISER'], ['nl', 'en', '↻ REFRESH'], ['', 'de', '↻ AKTUALISIEREN'], ['zh', 'zh', '↻ 刷新']]) {
    const { seite } = await panelOeffnen(browser, {
      konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'x', lang },
      bots: { eth1: { status: () => status() } },
    });
    await seite.waitForSelector('[data-laden]');
    assert.equal(await seite.getAttribute('html', 'lang'), html, lang);
    assert.equal(await text(seite, '[data-laden]'), knopf, lang);
    assert.deepEqual(seite.konsolenFehler, []);
    await seite.context().close();
  }
});

test('bot list: unfit slugs left out, colours move up and repeat after six, counts', async () => {
  const slugs = ['b1', 'b2', 'b3', 'b4', 'b5', 'b6', 'b7'];
  const konfig = {
    bots: [bot('Eth-1', 'ETH'), bot('a-b', 'X'), ...slugs.map((s) => bot(s, s)), { slug: 7 }, null],
    controlSecret: 'x', lang: 'de',
  };
  const bots = Object.fromEntries(slugs.map((s) => [s, { status: () => status() }]));
  const { seite } = await panelOeffnen(browser, { konfig, bots });
  await seite.waitForSelector('#tab-b7');
  assert.equal(await seite.locator('.tab').count(), 7);
  assert.equal(await text(seite, '#anzahl'), 'Zelkor·Core · 7 BOTS');
  const farbe = (s) => seite.$eval(`#ov-${s}`, (el) => getComputedStyle(el).borderLeftColor);
  assert.equal(await farbe('b1'), 'rgb(255, 45, 149)');
  assert.equal(await farbe('b6'), 'rgb(140, 158, 255)');
  assert.equal(await farbe('b7'), 'rgb(255, 45, 149)');
  await seite.context().close();

  const eins = await panelOeffnen(browser, { konfig: { bots: [bot('b1', 'btc')], lang: 'de' }, bots: { b1: { status: () => status() } } });
  await eins.seite.waitForSelector('#tab-b1');
  assert.equal(await text(eins.seite, '#anzahl'), 'Zelkor·Core · 1 BOT');
  assert.equal(await text(eins.seite, '#tab-b1'), 'BTC/USDT');
  await eins.seite.context().close();
});

test('status: the fields of a running long trade, the headers with the password, fresh and old heartbeats', async () => {
  let s = status({
    running: true, position: 'LONG', entry: '2500.5', liq_price: '2100', size: 0.4, pnl_usdt: 12.345, pnl_pct: 3.2,
    leverage: 5, sl_pct: 2.5, max_usdt: 250, margin_mode: 'isolated', heartbeat: vor(20), balance: 1234.5,
  });
  const { seite, gesendet } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'eth', { timeframe: '240' })], controlSecret: 'geheim-€ß', lang: 'de' },
    bots: { eth1: { status: () => s } },
  });
  await seite.waitForSelector('#status-eth1:text-is("ONLINE")');
  const felder = {
    '#ctl-titel-eth1': '▸ ETH/USDT · 1h · 5x Hebel · Isolated · SL -2.5%',
    '#ov-titel-eth1': 'ETH/USDT · 1h · 5x',
    '#status-unter-eth1': 'Aktiv — wartet auf Signal',
    '#status-einst-eth1': '5x Leverage · SL -2.5%',
    '#badge-eth1': 'LONG',
    '#einstieg-eth1': 'Einstieg: 2500.5000 USDT',
    '#guthaben-eth1': '1234.50 USDT',
    '#grenzen-eth1': 'Höchster Einsatz: 250 USDT · SL -2.5%',
    // Twenty seconds old when served; a loaded machine may take a few more
    // to show it.
    '#herz-eth1': /^vor [23]\ds$/,
    '#herz-unter-eth1': 'Alles in Ordnung',
    '#t-einstieg-eth1': '2500.5000 $',
    '#t-liq-eth1': '2100.0000 $',
    '#t-groesse-eth1': '0.4 ETH',
    '#t-pnl-eth1': '+12.35 $',
    '#t-pct-eth1': '+3.20%',
    '#t-sl-eth1': '-2.5%',
    '#ov-pos-eth1': '▲ LONG',
    '#ov-unter-eth1': 'Online',
    '#ov-erg-eth1': '+12.35 $',
  };
  for (const [sel, soll] of Object.entries(felder)) {
    if (soll instanceof RegExp) assert.match(await text(seite, sel), soll, sel);
    else assert.equal(await text(seite, sel), soll, sel);
  }
  assert.ok(await seite.locator('#trade-eth1').isVisible());
  assert.ok(await seite.locator('#knopf-long-eth1').isDisabled());
  assert.ok(await seite.locator('#knopf-short-eth1').isDisabled());
  assert.equal(await text(seite, '#fuss'), 'Zelkor·Core Control · panel.test · ETH 4h (5x)');
  // A password beyond Latin-1 cannot be a header value: it rides in Basic
  // alone, as UTF-8.
  const koepfe = gesendet.find((g) => g.weg === 'status').koepfe;
  assert.equal(koepfe['x-control-secret'], undefined);
  assert.equal(koepfe.authorization, `Basic ${Buffer.from('app:geheim-€ß', 'utf8').toString('base64')}`);

  // Exactly 120 seconds: minutes in red and the result withheld.
  s = { ...s, heartbeat: vor(120), pnl_usdt: -5 };
  await seite.click('[data-laden]');
  await seite.waitForSelector('#herz-eth1:text-is("vor 2min")');
  assert.equal(await text(seite, '#herz-unter-eth1'), '⚠️ Kein Lebenszeichen!');
  assert.match(await seite.getAttribute('#herz-eth1', 'class'), /rot-t/);
  for (const sel of ['#ov-erg-eth1', '#t-pnl-eth1', '#t-pct-eth1']) assert.equal(await text(seite, sel), '?', sel);

  // Not answering: the status says so, the rest stays, Long and Short locked.
  s = { http: 401 };
  await seite.click('[data-laden]');
  await seite.waitForSelector('#status-eth1:text-is("KEINE VERBINDUNG")');
  assert.equal(await text(seite, '#badge-eth1'), 'LONG');
  assert.match(await text(seite, '#log-eth1'), /ETH Bot nicht erreichbar: HTTP 401/);
  assert.equal(await seite.getAttribute('#tab-punkt-eth1', 'class'), 'punkt-klein offline');

  // Stopped, no trade: the card goes, Long and Short are free.
  s = status({ heartbeat: vor(3), balance: 0, max_usdt: null });
  await seite.click('[data-laden]');
  await seite.waitForSelector('#status-eth1:text-is("OFFLINE")');
  assert.equal(await text(seite, '#status-unter-eth1'), 'Bot gestoppt');
  assert.equal(await text(seite, '#badge-eth1'), 'KEIN TRADE');
  assert.equal(await text(seite, '#ov-pos-eth1'), '— KEIN TRADE');
  assert.equal(await text(seite, '#ov-erg-eth1'), '---');
  assert.equal(await text(seite, '#guthaben-eth1'), '--- USDT');
  assert.equal(await text(seite, '#grenzen-eth1'), 'Höchster Einsatz: keine Grenze · Kein SL');
  assert.equal(await seite.locator('#trade-eth1').isVisible(), false);
  assert.equal(await seite.locator('#knopf-long-eth1').isDisabled(), false);
  assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('401')), []);
  await seite.context().close();
});

test('protection box: the share of the way to liquidation, critical from three quarters, cross without the reserve', async () => {
  let s = status({ running: true, position: 'LONG', entry: 100, liq_price: 80, size: 2, pnl_usdt: -24 });
  const { seite } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'x', lang: 'de' }, bots: { eth1: { status: () => s } },
  });
  const box = seite.locator('#schutz-eth1');
  await box.waitFor();
  assert.equal(await text(seite, '#schutz-kopf-eth1'), 'ACHTUNG: 60 % des Wegs zur Liquidation sind zurückgelegt.');
  assert.match(await text(seite, '#schutz-nichts-eth1'), /^Tust du nichts und der Kurs erreicht 80, wird .* die Reserve daneben bleibt\.$/);
  assert.equal(await box.evaluate((el) => el.classList.contains('kritisch')), false);
  assert.ok(await seite.locator('#knopf-nachlegen-eth1').isVisible());

  const faelle = [
    [{ pnl_usdt: -32 }, 'KRITISCH: 80 % des Wegs zur Liquidation sind erreicht.', true],
    [{ pnl_usdt: -60 }, 'KRITISCH: 100 % des Wegs zur Liquidation sind erreicht.', true],
    [{ pnl_usdt: -19.8 }, null],
    [{ position: 'SHORT', entry: 100, liq_price: 120, pnl_usdt: 10 }, null],
    [{ position: 'SHORT', entry: 100, liq_price: 120.123456, pnl_usdt: -30, margin_mode: 'cross' }, 'ACHTUNG: 74 % des Wegs zur Liquidation sind zurückgelegt.', false],
    [{ liq_price: 100 }, null],
    [{ size: 0 }, null],
    [{ pnl_usdt: 'nix' }, null],
  ];
  for (const [werte, kopf, kritisch] of faelle) {
    s = status({ running: true, position: 'LONG', entry: 100, liq_price: 80, size: 2, ...werte });
    await seite.click('[data-laden]');
    if (kopf === null) {
      await box.waitFor({ state: 'hidden' });
      continue;
    }
    await seite.waitForSelector(`#schutz-kopf-eth1:text-is("${kopf}")`);
    assert.equal(await box.evaluate((el) => el.classList.contains('kritisch')), kritisch, kopf);
    if (werte.margin_mode === 'cross') {
      assert.equal(await seite.locator('#knopf-nachlegen-eth1').isVisible(), false);
      assert.match(await text(seite, '#schutz-nichts-eth1'), /erreicht 120\.12, .*Bei Cross haftet das ganze Unterkonto/);
      assert.match(await text(seite, '#schutz-wege-eth1'), /^Bei Cross arbeitet die Reserve schon als Puffer/);
    }
  }
  await seite.context().close();
});

test('live log: server lines by time and text together, yesterday before now, newest first, at most 50, text only', async () => {
  const zeile = (time, msg, type = 'info') => ({ time, msg, type });
  let s = status({ log: [zeile('08:00:00', 'Signal empfangen'), zeile('08:00:00', 'Signal empfangen'), zeile('08:05:00', '<img src=x onerror="window.boese=1">', 'warn')] });
  const { seite } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'x', lang: 'de' }, bots: { eth1: { status: () => s } },
  });
  await seite.waitForSelector('#log-eth1 .log-warn');
  const zeilen = () => seite.$$eval('#log-eth1 .log-text', (els) => els.map((e) => e.textContent));
  assert.deepEqual((await zeilen()).filter((z) => z === 'Signal empfangen'), ['Signal empfangen']);
  assert.ok((await zeilen()).includes('<img src=x onerror="window.boese=1">'));
  assert.equal(await seite.evaluate(() => window.boese), undefined);

  // The same text at another time is another event.
  s = status({ log: [zeile('08:10:00', 'Signal empfangen'), zeile('08:00:00', 'Signal empfangen')] });
  await seite.click('[data-laden]');
  await bis(async () => (await zeilen()).filter((z) => z === 'Signal empfangen').length === 2);

  // Times more than an hour ahead are yesterday's.
  const zeiten = await seite.evaluate(() => {
    const jetzt = Date.UTC(2026, 2, 1, 0, 30, 0);
    return [serverZeit('00:10:00', jetzt), serverZeit('01:29:59', jetzt), serverZeit('01:30:01', jetzt), serverZeit('23:50:00', jetzt)]
      .map((t) => new Date(t).toISOString());
  });
  assert.deepEqual(zeiten, ['2026-03-01T00:10:00.000Z', '2026-03-01T01:29:59.000Z', '2026-02-28T01:30:01.000Z', '2026-02-28T23:50:00.000Z']);

  // Never more than 50 entries. The lines are of the last hour, whatever the
  // clock says: a time ahead of now would be yesterday's and sort last.
  const vorMinuten = (n) => new Date(Date.now() - n * 60000).toISOString().slice(11, 19);
  const viele = (von) => Array.from({ length: 30 }, (_, i) => zeile(vorMinuten(61 - von - i), `Zeile ${von + i}`));
  s = status({ log: viele(0) });
  await seite.click('[data-laden]');
  await bis(async () => (await zeilen()).includes('Zeile 29'));
  s = status({ log: viele(30) });
  await seite.click('[data-laden]');
  await bis(async () => (await zeilen()).includes('Zeile 59'));
  assert.equal(await seite.locator('#log-eth1 .log-zeile').count(), 50);
  await seite.context().close();
});

test('info card: the rows the last status has, an unknown exchange capitalised, closing by X and by the veil', async () => {
  const { seite } = await panelOeffnen(browser, {
    konfig: { bots: [bot('neu1', 'SOL', { boerse: 'Phemex', timeframe: '30' })], controlSecret: 'x', lang: 'de' },
    bots: { neu1: { status: () => status({ timeframe: '30', margin_mode: 'cross', leverage: 3, reserve_pct: 15, size: 1.5, sl_pct: null, liq_price: '12.5', kurs: 101.25, position: 'SHORT', running: true, entry: 110 }) } },
  });
  await seite.waitForSelector('#status-neu1:text-is("ONLINE")');
  // Another exchange: the price comes with the status.
  assert.equal(await text(seite, '#t-kurs-neu1'), '101.2500 $');
  await seite.click('[data-info]');
  const zeilen = await seite.$$eval('#info-liste dt, #info-liste dd', (els) => els.map((e) => e.textContent));
  assert.deepEqual(zeilen, ['Zeitrahmen', '30m', 'Börse', 'Phemex', 'Marge', 'Cross', 'Hebel', '3x', 'Puffer (Reserve)', '15 %',
    'Höchster Einsatz je Trade', 'keine', 'Größe', '1.5000 SOL', 'Stop Loss', 'Kein SL', 'Liquidation', '12.5000']);
  assert.equal(await text(seite, '#info-titel'), 'SOL · Info');
  await seite.click('#info .karte');
  assert.ok(await seite.locator('#info').isVisible());
  await seite.click('#info-zu');
  assert.equal(await seite.locator('#info').isVisible(), false);
  await seite.click('[data-info]');
  await seite.mouse.click(5, 500);
  assert.equal(await seite.locator('#info').isVisible(), false);
  await seite.context().close();
});

test('actions: questions before stop, reverse and the protection buttons; answers in the log; a refusal sends nothing', async () => {
  let s = status({ running: true, position: 'LONG', entry: 100, liq_price: 80, size: 2, pnl_usdt: -24 });
  const antworten = { stop: { status: 'Bot gestoppt', close: 'keine offene Position', message: 'Bot gestoppt.' },
    reverse: { status: 'ok' }, marge_nachlegen: { status: 'Unbekannte Aktion', message: 'Unbekannte Aktion' },
    haelfte_schliessen: { status: 'geschlossen' }, start: { status: 'Bot gestartet' } };
  const { seite, gesendet, dialoge } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'pw', lang: 'de' },
    bots: { eth1: { status: () => s, steuern: (b) => antworten[b.action] } },
  });
  await seite.waitForSelector('#schutz-eth1:not([hidden])');
  const gesteuert = () => gesendet.filter((g) => g.weg === 'control').map((g) => g.body.action);
  const fragen = [
    ['stop', 'ETH: Bot stoppen und den offenen Trade zum Marktpreis schließen?', 'Antwort: Bot gestoppt.'],
    ['reverse', 'ETH: Position umkehren (Reverse)?', 'Antwort: ok'],
    ['marge_nachlegen', 'ETH: Die freie Reserve als Marge in den Trade legen?\nWird trotzdem liquidiert, ist auch die Reserve verloren.', 'Antwort: Unbekannte Aktion'],
    ['haelfte_schliessen', 'ETH: Die Hälfte der Position zum Marktpreis schließen?\nDer Verlust dieser Hälfte steht dann fest.', 'Antwort: geschlossen'],
  ];
  for (const [aktion, frage, antwort] of fragen) {
    dialoge.antworten.push(false);
    await seite.click(`[data-aktion="${aktion}"]`);
    await bis(() => dialoge.length > 0);
    assert.deepEqual(dialoge.splice(0), [{ art: 'confirm', text: frage }]);
    assert.deepEqual(gesteuert(), [], `${aktion}: refused, nothing sent`);
    await seite.click(`[data-aktion="${aktion}"]`);
    await seite.waitForSelector(`#log-eth1 .log-ok .log-text:text-is("${antwort}")`);
    assert.deepEqual(gesendet.filter((g) => g.weg === 'control').pop().body, { action: aktion, secret: 'pw' });
    const koepfe = gesendet.find((g) => g.weg === 'status')?.koepfe;
    if (koepfe) {
      assert.equal(koepfe['x-control-secret'], 'pw');
      assert.equal(koepfe.authorization, `Basic ${Buffer.from('app:pw').toString('base64')}`);
    }
    gesendet.splice(0);
    dialoge.splice(0);
  }
  assert.match(await text(seite, '#log-eth1'), /Aktion: MARGE_NACHLEGEN gesendet\.\.\./);
  assert.match(await text(seite, '#log-eth1'), /Dieser Bot kennt die Schutz-Knöpfe noch nicht/);
  // Start goes without a question.
  await seite.click('[data-aktion="start"]');
  await seite.waitForSelector('#log-eth1 .log-text:text-is("Antwort: Bot gestartet")');
  assert.equal(dialoge.length, 0);
  await seite.context().close();
});

test('failures of an action: a time-out may have arrived, a broken connection did not', async () => {
  let steuern = () => ({ abbrechen: true });
  const { seite, dialoge } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'pw', lang: 'de' },
    bots: { eth1: { status: () => status({ running: true }), steuern: (b) => steuern(b) } },
  });
  await seite.waitForSelector('#status-eth1:text-is("ONLINE")');
  await seite.click('[data-aktion="start"]');
  await bis(() => dialoge.length > 0);
  assert.deepEqual(dialoge.splice(0), [{ art: 'alert',
    text: 'ETH: Der Befehl ist NICHT beim Bot angekommen (keine Verbindung). Bitte Verbindung prüfen und erneut senden. (KEIN TRADE)' }]);
  assert.match(await text(seite, '#log-eth1'), /Fehler: /);

  // An answer that is not JSON (nginx's error page): not arrived either.
  steuern = () => ({ roh: '<html>502 Bad Gateway</html>', http: 502 });
  await seite.click('[data-aktion="start"]');
  await bis(() => dialoge.length > 0);
  assert.match(dialoge.splice(0)[0].text, /NICHT beim Bot angekommen/);

  // Past ten seconds: maybe arrived, with the position read afterwards.
  steuern = () => new Promise((ok) => setTimeout(() => ok({ status: 'Bot gestartet' }), 12000));
  await seite.click('[data-aktion="start"]');
  await bis(() => dialoge.length > 0, 15000);
  assert.deepEqual(dialoge.splice(0), [{ art: 'alert',
    text: 'ETH: Der Bot hat nicht rechtzeitig geantwortet – der Befehl ist vielleicht angekommen und noch unterwegs. Stand jetzt: KEIN TRADE. Bitte prüfe das, bevor du noch einmal drückst.' }]);
  assert.match(await text(seite, '#log-eth1'), /Fehler: keine Antwort nach 10 s – der Befehl ist vielleicht angekommen/);
  assert.doesNotMatch(await text(seite, '#log-eth1'), /Antwort: /);
  await seite.context().close();
});

test('manual entry: start then the direction; a running trade, an unreadable status and a refusal stop it', async () => {
  let s = status();
  const antworten = [];
  const { seite, gesendet, dialoge } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH')], controlSecret: 'pw', lang: 'de' },
    bots: { eth1: { status: () => s, steuern: (b) => (b.action === 'start' ? { status: 'Bot gestartet' } : antworten.shift() ?? { status: 'ok' }) } },
  });
  await seite.waitForSelector('#status-eth1:text-is("OFFLINE")');
  const gesteuert = () => gesendet.filter((g) => g.weg === 'control').map((g) => g.body.action);

  await seite.click('#knopf-long-eth1');
  await seite.waitForSelector('#log-eth1 .log-ok .log-text:text-is("Entry LONG: ok")');
  assert.deepEqual(dialoge.splice(0), [{ art: 'confirm', text: 'LONG für ETH wirklich öffnen?\n(Hebel, Reserve und Stop wie im Bot eingestellt)' }]);
  assert.deepEqual(gesteuert(), ['start', 'long']);
  assert.match(await text(seite, '#log-eth1'), /Manueller Entry: LONG angefordert\.\.\./);
  gesendet.splice(0);

  // The page's buttons follow the status it read last; the operation itself
  // asks the bot again. Here the bot runs a trade the page has not seen.
  const eintrag = (richtung) => seite.evaluate((r) => { manualEntry('eth1', r); }, richtung);
  s = status({ running: true, position: 'SHORT' });
  await eintrag('LONG');
  await bis(() => dialoge.length > 0);
  assert.deepEqual(dialoge.splice(0), [{ art: 'alert', text: 'Es läuft bereits ein Trade (SHORT).\nFür einen Richtungswechsel „Reverse“, zum Schließen „Stoppen“.' }]);
  assert.deepEqual(gesteuert(), []);

  s = { http: 502 };
  await eintrag('SHORT');
  await bis(() => dialoge.length > 0);
  assert.deepEqual(dialoge.splice(0), [{ art: 'alert', text: 'Status nicht lesbar. Bitte „Aktualisieren“ und erneut versuchen — es wurde nichts ausgelöst.' }]);
  assert.deepEqual(gesteuert(), []);

  s = status();
  antworten.push({ status: 'unauthorized' });
  await eintrag('SHORT');
  await bis(() => dialoge.length > 1);
  assert.deepEqual(dialoge.splice(0).map((d) => d.text).slice(1), ['Abgelehnt: Secret stimmt nicht. Trade NICHT ausgelöst.']);
  await seite.waitForSelector('#log-eth1 .log-warn .log-text:text-is("Entry SHORT: unauthorized")');

  // A declined question sends nothing at all, not even the start.
  gesendet.splice(0);
  dialoge.antworten.push(false);
  await eintrag('LONG');
  await bis(() => dialoge.length > 0);
  await seite.waitForTimeout(200);
  assert.deepEqual(gesteuert(), []);
  await seite.context().close();
});

test('prices: one request per network and dex, a price above zero shown, a failure keeps the last', async () => {
  const mitten = { '': { ETH: '2512.5' }, xyz: { 'xyz:GOLD': '2401.25' } };
  const s = status({ running: true, position: 'LONG', entry: 2400, size: 1, pnl_usdt: 1 });
  const { seite, preise } = await panelOeffnen(browser, {
    konfig: { bots: [bot('eth1', 'ETH'), bot('gold1', 'xyz:gold'), bot('eth2', 'ETH')], controlSecret: 'x', lang: 'de' },
    bots: { eth1: { status: () => s }, gold1: { status: () => s }, eth2: { status: () => ({ ...s, testnet: true }) } },
    mitten,
  });
  await seite.waitForSelector('#t-kurs-eth1:text-is("2512.5000 $")');
  await seite.waitForSelector('#t-kurs-gold1:text-is("2401.2500 $")', { state: 'attached' });
  // The test network is known after the first status: its own endpoint then.
  await bis(() => preise.some((p) => p.url.includes('testnet')), 8000);
  assert.ok(preise.some((p) => p.url === 'https://api.hyperliquid.xyz/info' && JSON.stringify(p.body) === '{"type":"allMids","dex":"xyz"}'));
  assert.ok(preise.some((p) => p.url === 'https://api.hyperliquid.xyz/info' && JSON.stringify(p.body) === '{"type":"allMids"}'));
  mitten[''] = {};
  const bisher = preise.length;
  await bis(() => preise.length >= bisher + 3, 8000);
  assert.equal(await text(seite, '#t-kurs-eth1'), '2512.5000 $');
  await seite.context().close();
});
