// The briefing screen against the real core, a keyring of its own and HTTPS
// stand-ins of the market-data services, the exchange and the assistant
// vendor: the first-run dialog (once per run), the cards, the history, the
// dialog "Märkte & Quellen" with keys saved and removed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { starteKern, starteBrowser } from './harness.mjs';
import { bekannt, oeffne, navigiere, bis, antwortAuf, ruhig, setzen, seitwaerts } from './seite.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { starteDienstprozess } from './dienstprozess.mjs';
import { toast } from './bots-hilfe.mjs';

let dienste;
let schluesselbund;
let kern;
let browser;

// xdg-open records the pages the core is asked to open.
const bin = mkdtempSync(join(tmpdir(), 'zelkor-e2e-bin-'));
const geoeffnet = () => (existsSync(join(bin, 'geoeffnet')) ? readFileSync(join(bin, 'geoeffnet'), 'utf8').trim().split('\n') : []);

before(async () => {
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\necho "$@" >> "${join(bin, 'geoeffnet')}"\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  dienste = await starteDienstprozess('briefing_dienste.py');
  schluesselbund = await starteSchluesselbund();
  const d = dienste.kopf;
  kern = await starteKern({ umgebung: {
    ...schluesselbund.umgebung, ZELKOR_TEST_TLS_WURZEL: d.wurzel, ZELKOR_TEST_ANTHROPIC_URL: d.api,
    ZELKOR_TEST_HL_URL: d.boerse, ZELKOR_TEST_YAHOO_URL: d.markt, ZELKOR_TEST_FMP_URL: d.markt,
    ZELKOR_TEST_FRED_URL: d.markt, ZELKOR_TEST_DATABENTO_URL: d.markt, PATH: `${bin}:${process.env.PATH}`,
  } });
  await bekannt(kern);
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  assert.equal(await kern?.beenden(), 0);
  await dienste?.beenden();
  await schluesselbund?.beenden();
  rmSync(bin, { recursive: true, force: true });
});

const dialog = '.briefing-modal';
const karte = (seite, titel) => seite.locator('.screen-briefing .card', { has: seite.locator(`h2:text-is("${titel}")`) });

test('Erster Lauf: der Dialog kommt einmal, speichert die Auswahl und erstellt das erste Briefing', async () => {
  const seite = await oeffne(browser, kern);
  await navigiere(seite, 'briefing');
  await seite.waitForSelector(`${dialog} h2:text-is("Welche Märkte interessieren dich?")`);
  assert.equal(await seite.locator(`${dialog} [data-dialog="save"]`).innerText(), 'Speichern und Briefing erstellen');

  // Nothing switched on: refused, nothing sent.
  const gruppen = seite.locator(`${dialog} [data-gruppe-an]`);
  for (let i = 0; i < 6; i += 1) await gruppen.nth(i).setChecked(false);
  assert.equal(await seite.locator(`${dialog} .is-chosen`).count(), 0);
  let gespeichert = 0;
  seite.on('request', (r) => { if (r.url().endsWith('/ipc/save_market_config')) gespeichert += 1; });
  await seite.click(`${dialog} [data-dialog="save"]`);
  await toast(seite, 'warn', 'Bitte wähle mindestens eine Marktgruppe aus.');
  assert.equal(gespeichert, 0);

  // Indices and stocks: the stored defaults ticked, then the free symbols once each.
  await seite.locator(`${dialog} [data-gruppe="indices"] [data-gruppe-an]`).check();
  await seite.locator(`${dialog} [data-gruppe="stocks"] [data-gruppe-an]`).check();
  await seite.locator(`${dialog} [data-gruppe="indices"] [data-symbol="DX-Y.NYB"]`).uncheck();
  await seite.fill(`${dialog} [data-frei]`, 'msft, ,AMZN,msft');
  const erstellt = antwortAuf(seite, 'generate_morning_briefing');
  await seite.click(`${dialog} [data-dialog="save"]`);
  assert.ok('ok' in await (await erstellt).json());
  assert.equal(await seite.locator(dialog).count(), 0);
  assert.deepEqual((await kern.rufe('get_market_config')).ok.markets.stocks,
    { enabled: true, symbols: ['AAPL', 'TSLA', 'NVDA', 'MSFT', 'AMZN'] });

  // The cards: no assistant yet, quotes with their decimals, outside text as text.
  await seite.waitForSelector('.briefing-einordnung .hinweis-warn');
  assert.match(await seite.locator('.briefing-einordnung').innerText(), /Kein Claude-Zugang hinterlegt/);
  assert.match(await seite.locator('.briefing-maerkte').innerText(), /Deine Märkte: Indizes \(4\) · Aktien \(5\)/);
  const kacheln = await seite.locator('.briefing-kurs').allInnerTexts();
  assert.equal(kacheln.length, 5, kacheln.join('|'));
  assert.match(kacheln[0], /S&P 500 · SPY\s+5\.873,12\s+\+0,45 %/);
  assert.match(kacheln[3], /VIX\s+14,32\s+−4,60 %/);
  assert.equal(await seite.locator('.briefing-kurs-aenderung.is-down').count(), 2);
  assert.match(await karte(seite, 'Zahlen heute').innerText(), /Nicht eingerichtet\s+Schlüssel unter „Märkte & Quellen“ hinterlegen\./);
  assert.equal(await seite.locator('.briefing-news').count(), 0);
  assert.equal(await seite.locator('.briefing-eintrag.is-active').count(), 1);

  // Leaving and coming back: no second first-run dialog.
  await navigiere(seite, 'setup');
  await navigiere(seite, 'briefing');
  await seite.waitForSelector('.briefing-kurs');
  await ruhig(seite);
  assert.equal(await seite.locator(dialog).count(), 0);
  assert.deepEqual(seite.konsolenFehler, []);
  await seite.close();
});

test('Märkte & Quellen: Schlüssel speichern und entfernen, Schlagzeilen, Einordnung und Verlauf', async () => {
  const seite = await oeffne(browser, kern);
  await navigiere(seite, 'briefing');
  await seite.waitForSelector('.briefing-kurs');
  await seite.click('[data-action="open-settings"]');
  await seite.waitForSelector(`${dialog} h2:text-is("Märkte & Quellen")`);
  // The stored stocks: the defaults, then MSFT and AMZN, all ticked.
  assert.deepEqual(await seite.locator(`${dialog} [data-gruppe="stocks"] [data-symbol]`).evaluateAll(
    (l) => l.map((c) => `${c.dataset.symbol}${c.checked ? '+' : ''}`)), ['AAPL+', 'TSLA+', 'NVDA+', 'MSFT+', 'AMZN+']);
  const fmp = `${dialog} [data-quelle="fmp"]`;
  assert.equal(await seite.locator(`${fmp} .pill`).innerText(), 'Nicht eingerichtet');
  await seite.click(`${fmp} [data-dialog="key-save"]`);
  await toast(seite, 'warn', 'Bitte zuerst einen Schlüssel eingeben.');
  assert.equal(await seite.getAttribute(`${fmp} [data-schluessel]`, 'aria-invalid'), 'true');
  await seite.fill(`${fmp} [data-schluessel]`, '  fmp-test ');
  await seite.click(`${fmp} [data-dialog="key-save"]`);
  await toast(seite, 'ok', 'Schlüssel gespeichert.');
  assert.equal((await kern.rufe('get_briefing_config')).ok.fmp_configured, true);
  await seite.keyboard.press('Escape');
  await bis(async () => (await seite.locator(dialog).count()) === 0);

  // Reopened: configured, with its remove button.
  await seite.click('[data-action="open-settings"]');
  await seite.waitForSelector(`${fmp} .pill-ok:text-is("Eingerichtet")`);
  await seite.click(`${fmp} [data-dialog="key-remove"]`);
  await toast(seite, 'info', 'Schlüssel entfernt.');
  assert.equal((await kern.rufe('get_briefing_config')).ok.fmp_configured, false);
  await seite.fill(`${fmp} [data-schluessel]`, 'fmp-test');
  await seite.click(`${fmp} [data-dialog="key-save"]`);
  await toast(seite, 'ok', 'Schlüssel gespeichert.');
  await seite.click(`${dialog} [data-dialog="cancel"]`);

  // With the assistant: the summary in the chat's subset (bold, line
  // breaks) after escaping, headlines as text.
  assert.equal((await kern.rufe('save_api_key', { key: 'sk-ant-test' })).ok, true);
  await dienste.befehl('einordnung', { text: '**Trend ETH** Ruhiger Start <script>x</script>.\nDer Dollar gibt nach.' });
  const erstellt = antwortAuf(seite, 'generate_morning_briefing');
  await seite.click('[data-action="generate"]');
  await seite.waitForSelector('[data-action="generate"][disabled]');
  assert.ok('ok' in await (await erstellt).json());
  await seite.waitForSelector('.briefing-text');
  assert.equal(await seite.locator('.briefing-text').innerHTML(),
    '<p><strong>Trend ETH</strong> Ruhiger Start &lt;script&gt;x&lt;/script&gt;.<br>Der Dollar gibt nach.</p>');
  assert.deepEqual(await seite.locator('.briefing-news .briefing-titel').allInnerTexts(),
    ['Notenbank hält die Zinsen <b>stabil</b>', 'Ölpreis steigt nach Lagerdaten']);
  assert.match(await seite.locator('.briefing-news li').first().innerText(), /Reuters 2026-12-16 06:45$/);
  assert.match(await karte(seite, 'Zahlen heute').innerText(), /Keine Einträge für heute\./);

  // The history: newest active; an older one shown on a click.
  const eintraege = seite.locator('.briefing-eintrag');
  assert.equal(await eintraege.count(), 2);
  assert.match(await eintraege.nth(0).getAttribute('class'), /is-active/);
  assert.match(await eintraege.nth(0).locator('.briefing-eintrag-titel').innerText(), /^Trend ETH Ruhiger Start/);
  assert.match(await eintraege.nth(1).innerText(), /\(ohne Einordnung\)/);
  await eintraege.nth(1).click();
  await seite.waitForSelector('.briefing-einordnung .hinweis-warn');
  assert.match(await seite.locator('.briefing-eintrag').nth(1).getAttribute('class'), /is-active/);
  assert.deepEqual(seite.konsolenFehler, []);
  await seite.close();
});

test('Märkte & Quellen: eine abgeschaltete Gruppe zeigt nichts angehakt und behält ihre Auswahl', async () => {
  const seite = await oeffne(browser, kern);
  await navigiere(seite, 'briefing');
  await seite.waitForSelector('.briefing-kurs');
  await seite.click('[data-action="open-settings"]');
  await seite.waitForSelector(dialog);
  const haken = (gruppe) => seite.locator(`${dialog} [data-gruppe="${gruppe}"] [data-symbol]`).evaluateAll(
    (l) => l.map((c) => `${c.dataset.symbol}${c.checked ? '+' : ''}${c.disabled ? '!' : ''}`));
  // [group, its markets while on]
  const faelle = [
    ['indices', ['SPY+', 'QQQ+', '^DJI+', '^VIX+', 'DX-Y.NYB']],
    ['stocks', ['AAPL+', 'TSLA+', 'NVDA+', 'MSFT+', 'AMZN+']],
  ];
  for (const [gruppe, an] of faelle) {
    assert.deepEqual(await haken(gruppe), an, gruppe);
    await seite.locator(`${dialog} [data-gruppe="${gruppe}"] [data-gruppe-an]`).uncheck();
    assert.deepEqual(await haken(gruppe), an.map((x) => `${x.replace('+', '')}!`), `${gruppe} aus`);
    await seite.locator(`${dialog} [data-gruppe="${gruppe}"] [data-gruppe-an]`).check();
    assert.deepEqual(await haken(gruppe), an, `${gruppe} wieder an`);
  }
  // Saved while off: off, with the markets it had.
  await seite.locator(`${dialog} [data-gruppe="stocks"] [data-gruppe-an]`).uncheck();
  await seite.click(`${dialog} [data-dialog="save"]`);
  await bis(async () => (await seite.locator(dialog).count()) === 0);
  assert.deepEqual((await kern.rufe('get_market_config')).ok.markets.stocks,
    { enabled: false, symbols: ['AAPL', 'TSLA', 'NVDA', 'MSFT', 'AMZN'] });
  await seite.click('[data-action="open-settings"]');
  await seite.waitForSelector(dialog);
  assert.deepEqual(await haken('stocks'), ['AAPL!', 'TSLA!', 'NVDA!', 'MSFT!', 'AMZN!']);
  await seite.locator(`${dialog} [data-gruppe="stocks"] [data-gruppe-an]`).check();
  await seite.click(`${dialog} [data-dialog="save"]`);
  await bis(async () => (await kern.rufe('get_market_config')).ok.markets.stocks.enabled === true);
  await seite.close();
});

test('Märkte & Quellen: die Schlüsselseiten sind Links, der Dialog scrollt auf dem Telefon nicht seitwärts', async () => {
  // [source, the page the core opens]
  const seiten = [
    ['fmp', 'https://site.financialmodelingprep.com/developer/docs'],
    ['fred', 'https://fred.stlouisfed.org/docs/api/api_key.html'],
  ];
  for (const sprache of ['de', 'ru', 'zh']) {
    await setzen(kern, { language: sprache });
    const seite = await oeffne(browser, kern, { breite: 390, hoehe: 844 });
    await navigiere(seite, 'briefing');
    await seite.waitForSelector('.briefing-kurs');
    await seite.click('[data-action="open-settings"]');
    await seite.waitForSelector(dialog);
    assert.deepEqual(await seitwaerts(seite, dialog), [], sprache);
    for (const [quelle, adresse] of seiten) {
      const link = seite.locator(`${dialog} [data-quelle="${quelle}"] .hinweis [data-dialog="link"]`);
      assert.equal(await link.innerText(), adresse, `${sprache}, ${quelle}`);
      if (sprache !== 'de') continue;
      // By keyboard, as any button.
      await link.focus();
      await seite.keyboard.press('Enter');
      await bis(async () => geoeffnet().includes(adresse));
    }
    assert.equal(await seite.locator(dialog).count(), 1);
    await seite.context().close();
  }
  await setzen(kern, { language: 'de' });
});
