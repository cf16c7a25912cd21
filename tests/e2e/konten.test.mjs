// The account card of the setup page and the title bar's exchange chip,
// against the real core with a keyring of the test's own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { starteBrowser, neueSeite, ANDROID } from './harness.mjs';
import { mitKernUndSchluesselbund } from './schluesselbund.mjs';
import { oeffne, navigiere, bis, feldFehlerVon, sprache } from './seite.mjs';

const KEY = `0x${'ab'.repeat(32)}`;

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

// A core with its own keyring; the exchanges' probes go to `boersen` when given.
const mitKern = (f, { boersen } = {}) =>
  mitKernUndSchluesselbund(f, boersen ? { ZELKOR_TEST_HL_URL: boersen, ZELKOR_TEST_BOERSEN_URL: boersen } : {});

const ok = async (kern, befehl, args = {}) => {
  const a = await kern.rufe(befehl, args);
  assert.ok('ok' in a, `${befehl}: ${JSON.stringify(a)}`);
  return a.ok;
};
const toast = (seite, art, text) => seite.waitForSelector(`#toast-host .toast-${art}:text-is("${text}")`);
const zeile = (seite, konto, feld) => seite.locator(`.konto[data-konto="${konto}"] .konto-zeile[data-feld="${feld}"]`);
const bestaetigen = async (seite, frage) => {
  await seite.waitForSelector('.modal-confirm');
  assert.equal(await seite.locator('.modal-confirm .modal-text').innerText(), frage);
  await seite.click('.modal-confirm [data-action="ok"]');
};
// The local calendar date in `tage` days, as the page computes it.
const inTagen = (tage) => {
  const d = new Date();
  const t = new Date(d.getFullYear(), d.getMonth(), d.getDate() + tage);
  return `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
};

test('Konten-Karte: Schlüssel eintragen, nie zurücklesen, Datum, Testnetz, anlegen, Börse, umbenennen, löschen', async () => {
  await mitKern(async (kern) => {
    // A key from the time before accounts.
    await ok(kern, 'store_credential', { key: 'hl_master_address', value: `0x${'cd'.repeat(20)}` });
    const seite = await oeffne(browser, kern);
    // Every answer the page receives, to show that no key ever comes back.
    const antworten = [];
    seite.on('response', async (r) => { if (r.url().includes('/ipc/')) antworten.push(await r.text().catch(() => '')); });
    await navigiere(seite, 'setup');

    // The one account opens by itself.
    await seite.waitForSelector('.konto[data-konto="main"].is-offen');
    const kopf = seite.locator('.konto[data-konto="main"] .konto-kopf');
    assert.equal(await kopf.locator('.konto-name').innerText(), 'Unterkonto 1');
    assert.equal(await kopf.locator('.konto-fehlt').innerText(), '0 von 3 Angaben');
    assert.deepEqual(await seite.locator('.konto[data-konto="main"] .konto-zeile .konto-label').allInnerTexts(),
      ['Börse', 'Private Key', 'Master Address', 'Account Address', 'API-Wallet gültig bis', 'Testnetz (Paper Trading)',
        'Laufende Bots']);
    assert.equal(await zeile(seite, 'main', 'hl_private_key').locator('.konto-wert').innerText(), 'Nicht gesetzt');

    // A key goes in with blanks around it; the core normalises it; the page shows only that it is set.
    await zeile(seite, 'main', 'hl_private_key').locator('[data-action="konto-schluessel-aendern"]').click();
    const feld = seite.locator('#konto-wert-hl_private_key__main');
    await bis(async () => (await seite.evaluate(() => document.activeElement?.id)) === 'konto-wert-hl_private_key__main');
    assert.equal(await feld.getAttribute('type'), 'password');
    await feld.fill(`  ${KEY.toUpperCase().replace('0X', '0x')} `);
    await feld.press('Enter');
    await toast(seite, 'ok', 'Gespeichert.');
    await seite.waitForSelector('#konto-wert-hl_private_key__main', { state: 'detached' });
    assert.equal(await zeile(seite, 'main', 'hl_private_key').locator('.konto-wert').innerText(), '••••••••••••');
    assert.equal(await zeile(seite, 'main', 'hl_private_key').locator('[data-action="konto-schluessel-aendern"]').innerText(), 'Ändern');
    assert.equal(await kopf.locator('.konto-fehlt').innerText(), '1 von 3 Angaben');
    assert.equal(await ok(kern, 'credential_exists', { key: 'hl_private_key__main' }), true);

    // A private key in the address field: refused at the field (the table
    // below has the cases), the field stays open with its text.
    await zeile(seite, 'main', 'hl_master_address').locator('[data-action="konto-schluessel-aendern"]').click();
    await seite.fill('#konto-wert-hl_master_address__main', KEY);
    await seite.click('[data-action="konto-schluessel-speichern"]');
    await seite.waitForSelector('#konto-wert-hl_master_address__main[aria-invalid="true"]');
    assert.equal(await seite.inputValue('#konto-wert-hl_master_address__main'), KEY);
    await seite.click('[data-action="konto-schluessel-abbrechen"]');
    await seite.waitForSelector('#konto-wert-hl_master_address__main', { state: 'detached' });
    assert.equal(await ok(kern, 'credential_exists', { key: 'hl_master_address__main' }), false);

    // Today + 180 days.
    await zeile(seite, 'main', 'datum').locator('[data-action="konto-datum-aendern"]').click();
    await seite.click('[data-action="konto-datum-180"]');
    await toast(seite, 'ok', 'Datum gespeichert — die Ampel auf der Bot-Karte zählt ab jetzt herunter.');
    const datum = inTagen(180);
    const [j, m, t] = datum.split('-');
    assert.equal(await zeile(seite, 'main', 'datum').locator('.konto-wert').innerText(), `${t}.${m}.${j} · noch 180 Tage`);
    assert.equal(await zeile(seite, 'main', 'datum').locator('.konto-datum.ablauf-ok').count(), 1);
    assert.equal(await kopf.locator('.konto-ablauf.ablauf-ok').innerText(), 'noch 180 Tage');
    assert.equal((await ok(kern, 'hl_account_list'))[0].api_valid_until, datum);

    // Test network, with the Hyperliquid question.
    await zeile(seite, 'main', 'testnetz').locator('[data-action="konto-testnetz"]').click();
    await bestaetigen(seite, 'Dieses Konto auf Testnetz (Spielgeld) umstellen? Die Schlüssel müssen dann aus dem Testnetz von Hyperliquid stammen.');
    await toast(seite, 'ok', 'Testnetz – Spielgeld');
    // The card is drawn anew once the setup page has read its state again.
    await bis(async () => (await zeile(seite, 'main', 'testnetz').locator('.konto-wert').innerText()) === 'Testnetz – Spielgeld');
    assert.equal(await zeile(seite, 'main', 'testnetz').locator('button').innerText(), 'Als echtes Konto nutzen');
    assert.equal(await kopf.locator('.konto-testnetz').innerText(), '· Testnetz');
    assert.equal((await ok(kern, 'hl_account_list'))[0].testnet, true);

    // Escape in the new name closes the row; the focus is on its button again.
    await seite.click('[data-action="konto-neu"]');
    await bis(async () => (await seite.evaluate(() => document.activeElement?.id)) === 'konto-neu-name');
    await seite.press('#konto-neu-name', 'Escape');
    await seite.waitForSelector('#konto-neu-name', { state: 'detached' });
    await bis(async () => (await seite.evaluate(() => document.activeElement?.dataset.action)) === 'konto-neu');

    // A new account: named, opened, the other one closed.
    await seite.click('[data-action="konto-neu"]');
    await bis(async () => (await seite.evaluate(() => document.activeElement?.id)) === 'konto-neu-name');
    await seite.click('[data-action="konto-anlegen"]');
    await toast(seite, 'warn', 'Bitte einen Namen eingeben.');
    await seite.waitForSelector('#konto-neu-name[aria-invalid="true"]');
    assert.equal(await seite.locator('#karte-konten .feld-fehler').innerText(), 'Bitte einen Namen eingeben.');
    await seite.fill('#konto-neu-name', '  Über Gebühr! ');
    await seite.press('#konto-neu-name', 'Enter');
    await toast(seite, 'ok', 'Konto angelegt.');
    await seite.waitForSelector('.konto[data-konto="ueber_gebuehr"].is-offen');
    assert.equal(await seite.locator('.konto[data-konto="main"].is-offen').count(), 0);
    assert.equal(await seite.locator('#konto-neu-name').count(), 0);

    // OKX: API key, secret, passphrase and the passphrase hint; no date row.
    await seite.selectOption('.konto[data-konto="ueber_gebuehr"] .konto-boersenwahl', 'okx');
    await toast(seite, 'ok', 'Börse gespeichert.');
    const neu = seite.locator('.konto[data-konto="ueber_gebuehr"]');
    // The card redraws after the setup path's state has come back, just after the notice.
    const okxZeilen = ['Börse', 'API-Schlüssel', 'Secret', 'Passphrase', 'Testnetz (Paper Trading)', 'Laufende Bots'];
    await bis(async () => JSON.stringify(await neu.locator('.konto-zeile .konto-label').allInnerTexts())
      === JSON.stringify(okxZeilen));
    assert.match(await neu.locator('.konto-hinweis').first().innerText(), /Passphrase, die du beim Anlegen selbst festlegst\.$/);
    assert.equal(await neu.locator('.konto-kopf .konto-boerse').innerText(), '· OKX');
    assert.equal(await ok(kern, 'credential_exists', { key: 'bx_boerse__ueber_gebuehr' }), true);

    // Renaming keeps the id; the removal question names the account by its name.
    await neu.locator('[data-action="konto-umbenennen"]').click();
    assert.equal(await seite.inputValue('#konto-name-ueber_gebuehr'), 'Über Gebühr!');
    await seite.fill('#konto-name-ueber_gebuehr', 'Bybit <Sub>');
    await seite.click('[data-action="konto-umbenennen-speichern"]');
    await toast(seite, 'ok', 'Konto umbenannt.');
    await bis(async () => (await neu.locator('.konto-name').innerText()) === 'Bybit <Sub>');
    await neu.locator('[data-action="konto-loeschen"]').click();
    await bestaetigen(seite, 'Konto „Bybit <Sub>“ und alle gespeicherten Schlüssel löschen?');
    await toast(seite, 'info', 'Konto gelöscht.');
    await bis(async () => (await seite.locator('.konto[data-konto="ueber_gebuehr"]').count()) === 0);
    assert.equal(await ok(kern, 'credential_exists', { key: 'bx_boerse__ueber_gebuehr' }), false);

    // The old key: named, removable after a question.
    const alt = seite.locator('.konto-alt');
    assert.match(await alt.innerText(), /^Es liegen noch Zugänge aus der Zeit vor den Konten im Schlüsselbund\./);
    await alt.locator('[data-key="hl_master_address"]').click();
    await bestaetigen(seite, 'Eintrag wirklich löschen?');
    await toast(seite, 'info', 'Eintrag gelöscht.');
    await seite.waitForSelector('.konto-alt', { state: 'detached' });

    const alles = antworten.join('\n');
    assert.ok(!alles.toLowerCase().includes('ab'.repeat(32)), 'no key value reaches the page');
    assert.ok(!(await seite.content()).toLowerCase().includes('ab'.repeat(32)));
    assert.deepEqual(seite.konsolenFehler, []);
  });
});

// What the page can check of a key or a name, said at the field in the
// chosen language; nothing is sent, no toast, no banner.
const WERT_FAELLE = [
  ['de', 'hl_master_address', KEY, 'Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte nirgends sonst eintragen als bei „Private Key“.'],
  ['de', 'hl_master_address', '0x1234', 'Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f).'],
  ['de', 'hl_account_address', '   ', 'Bitte zuerst einen Wert eingeben.'],
  ['de', 'hl_private_key', `0x${'cd'.repeat(20)}`, 'Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40.'],
  ['ru', 'hl_private_key', `0x${'ab'.repeat(31)}`, 'Недействительный приватный ключ: нужны 0x и 64 символа (0–9, a–f).'],
  ['ru', 'hl_account_address', '', 'Сначала введи значение.'],
  ['zh', 'hl_master_address', 'hl:0xzz', '地址无效：应为 0x 加 40 个字符（0–9、a–f）。'],
];

test('Konten-Karte: Schlüssel und Namen werden am Feld geprüft, in der gewählten Sprache', async () => {
  await mitKern(async (kern) => {
    const seite = await oeffne(browser, kern);
    const gesendet = [];
    seite.on('request', (r) => { if (/\/ipc\/(store_credential|hl_account_rename)$/.test(r.url())) gesendet.push(r.url()); });
    const pruefen = async (wie, id, text) => {
      await seite.waitForSelector(`#${id}[aria-invalid="true"]`);
      const { fehler, fokus } = await feldFehlerVon(seite, '#karte-konten');
      assert.deepEqual(fehler, { [id]: text }, wie);
      assert.equal(fokus, id, wie);
      assert.equal(await seite.locator('#toast-host .toast-warn, #error-host .error-banner').count(), 0, wie);
    };
    for (const [code, basis, wert, text] of WERT_FAELLE) {
      const key = `${basis}__main`;
      await sprache(seite, code, 'setup');
      await seite.waitForSelector('.konto[data-konto="main"].is-offen');
      await seite.click(`[data-action="konto-schluessel-aendern"][data-key="${key}"]`);
      await seite.fill(`#konto-wert-${key}`, wert);
      await seite.click(`[data-action="konto-schluessel-speichern"][data-key="${key}"]`);
      await pruefen(JSON.stringify([code, basis, wert]), `konto-wert-${key}`, text);
    }
    // Renamed to nothing.
    for (const [code, text] of [['de', 'Bitte einen Namen eingeben.'], ['zh', '请输入名称。']]) {
      await sprache(seite, code, 'setup');
      await seite.waitForSelector('.konto[data-konto="main"].is-offen');
      await seite.click('.konto[data-konto="main"] [data-action="konto-umbenennen"]');
      await seite.fill('#konto-name-main', '  ');
      await seite.click('[data-action="konto-umbenennen-speichern"]');
      await pruefen(`umbenennen ${code}`, 'konto-name-main', text);
    }
    assert.deepEqual(gesendet, []);
    for (const basis of ['hl_private_key', 'hl_master_address', 'hl_account_address']) {
      assert.equal(await ok(kern, 'credential_exists', { key: `${basis}__main` }), false);
    }
    assert.deepEqual(seite.konsolenFehler, []);
  });
});

test('Konten-Karte auf dem Handy in Englisch: KuCoin ohne Testnetz-Zeile, Sprung zur Karte öffnet den Abschnitt', async () => {
  await mitKern(async (kern) => {
    await ok(kern, 'set_setting', { key: 'language', value: 'en' });
    const id = await ok(kern, 'hl_account_add', { name: 'Ku' });
    await ok(kern, 'store_credential', { key: `bx_boerse__${id}`, value: 'kucoin' });
    const seite = await neueSeite(browser, {
      breite: 390, hoehe: 820,
      userAgent: ANDROID,
    });
    try {
      await seite.goto(kern.url);
      await seite.waitForSelector('html.android[data-bereit="ja"]');
      await navigiere(seite, 'setup', 'karte-konten');
      const abschnitt = seite.locator('details[data-setup-klappe="konto"]');
      await seite.waitForSelector('details[data-setup-klappe="konto"][open] .konten-liste');
      assert.equal(await abschnitt.locator('summary .klappe-titel').innerText(), 'API access');
      // Two accounts: none opens by itself.
      assert.equal(await seite.locator('.konto.is-offen').count(), 0);
      await seite.click(`.konto[data-konto="${id}"] .konto-klappe`);
      const ku = seite.locator(`.konto[data-konto="${id}"]`);
      await seite.waitForSelector(`.konto[data-konto="${id}"].is-offen`);
      assert.deepEqual(await ku.locator('.konto-zeile .konto-label').allInnerTexts(),
        ['Exchange', 'API key', 'Secret', 'Passphrase', 'Running bots']);
      assert.equal(await ku.locator('.konto-kopf .konto-fehlt').innerText(), '0 of 3 entries');
      // Nothing of the card sticks out of the narrow screen.
      const breit = await seite.evaluate(() => document.querySelector('#karte-konten').scrollWidth
        <= document.querySelector('#karte-konten').clientWidth + 1);
      assert.ok(breit, 'the card fits 390 px');
    } finally {
      await seite.context().close();
    }
  });
});

test('der Börsen-Chip fragt die Börsen der Konten wirklich', async () => {
  const gefragt = [];
  const server = createServer((req, res) => {
    gefragt.push(`${req.method} ${req.url}`);
    res.writeHead(req.url === '/v5/market/time' ? 403 : 200, { 'Content-Type': 'application/json' });
    res.end('{}');
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  try {
    await mitKern(async (kern) => {
      const id = await ok(kern, 'hl_account_add', { name: 'By' });
      await ok(kern, 'store_credential', { key: `bx_boerse__${id}`, value: 'bybit' });
      const seite = await oeffne(browser, kern);
      await seite.waitForSelector('#hl-status[data-state="partial"]');
      assert.equal(await seite.locator('#hl-status-name').innerText(), 'Börsen 1/2');
      assert.equal(await seite.getAttribute('#hl-status', 'title'), 'Bybit: Getrennt\nHyperliquid: Verbunden');
      assert.deepEqual([...new Set(gefragt)].sort(), ['GET /v5/market/time', 'POST /info']);
    }, { boersen: `http://127.0.0.1:${server.address().port}` });
  } finally {
    server.close();
  }
});

test('Konten-Karte beim Wiederkommen: nichts Veraltetes, bis die Liste neu da ist', async () => {
  await mitKern(async (kern) => {
    const seite = await oeffne(browser, kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector('.konto[data-konto="main"]');
    await navigiere(seite, 'uebersicht');
    // The account goes meanwhile; its answer is held back on the way in.
    await ok(kern, 'hl_account_remove', { id: 'main' });
    let freigeben;
    const gehalten = new Promise((f) => { freigeben = f; });
    await seite.route('**/ipc/hl_account_list', async (route) => { await gehalten; await route.continue(); });
    // The screen as first drawn, before any answer could arrive.
    const gleich = await seite.evaluate(() => {
      document.dispatchEvent(new CustomEvent('zelkor-navigate', { detail: { view: 'setup' } }));
      return document.querySelectorAll('#karte-konten .konto').length;
    });
    assert.equal(gleich, 0);
    assert.equal(await seite.locator('.konto[data-konto="main"]').count(), 0);
    freigeben();
    await seite.waitForSelector('#karte-konten .leer');
  });
});
