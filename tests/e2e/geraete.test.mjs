// The card "Geräte und Abgleich" against the real core: the joining form,
// its blank-field check, the core's refusals as text, the coupled layout,
// "Jetzt abgleichen" and leaving; with the user's server (through
// tests/e2e/im-namensraum), a code shown on one device and redeemed on a
// second, both syncing, the notice of taken-over entries, and a code gone
// when the page is left.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { starteKern, starteBrowser } from './harness.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { bekannt, oeffne, navigiere, bis, feldFehlerVon, sprache } from './seite.mjs';
import { MIT_SERVER, starteServer } from './testserver.mjs';

let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

const toast = (seite, text) => seite.waitForSelector(`#toast-host .toast-ok:text-is("${text}")`, { timeout: 30000 });
const warnung = (karte, text) => karte.locator(`.hinweis-warn:text-is(${JSON.stringify(text)})`).waitFor({ timeout: 30000 });

function geheimnisSpeichern(sb, wert) {
  execFileSync('secret-tool', ['store', '--label=abgleich', 'service', 'zelkor-core-b', 'account', 'abgleich_geheimnis'],
    { input: wert, env: { ...process.env, ...sb.umgebung } });
}

async function karteOeffnen(seite) {
  await navigiere(seite, 'setup');
  const karte = seite.locator('#karte-geraete');
  await karte.waitFor();
  return karte;
}

const KEINE_ADRESSE = 'Das ist keine Server-Adresse — die IPv4-Adresse (vier Zahlen mit Punkten) oder den Namen des Servers eintragen, z. B. 203.0.113.10.';
const GERAETE_FAELLE = [
  ['de', '   ', 'HT3W-6PZB-N8KC', { 'geraete-adresse': 'Bitte ausfüllen.' }],
  ['de', '', '', { 'geraete-adresse': 'Bitte ausfüllen.', 'geraete-code': 'Bitte ausfüllen.' }],
  ['de', '203.0.113.10', 'HT3W-6PZB-N8K0', { 'geraete-code': 'Der Code hat 12 Zeichen, z. B. HT3W-6PZB-N8KC.' }],
  ['de', '"><img src=x onerror=alert(1)>', 'ht3w 6pzb n8kc', { 'geraete-adresse': KEINE_ADRESSE }],
  ['ru', 'https://203.0.113.10:8443/', 'HT3W-6PZB', { 'geraete-code': 'В коде 12 символов, напр. HT3W-6PZB-N8KC.' }],
  ['zh', 'mein server', 'HT3W-6PZB-N8KC', { 'geraete-adresse': '这不是服务器地址：请填写服务器的 IPv4 地址（用点分隔的四个数字）或服务器名称，例如 203.0.113.10。' }],
];

test('Geräte und Abgleich: Formular, Prüfungen, Fehler des Kerns, gekoppelt, Jetzt abgleichen und Lösen', async () => {
  const sb = await starteSchluesselbund();
  let kern = await starteKern({ umgebung: sb.umgebung });
  try {
    await bekannt(kern);
    let seite = await oeffne(browser, kern);
    const aufrufe = [];
    seite.on('request', (r) => { const m = /\/ipc\/(\w+)/.exec(r.url()); if (m) aufrufe.push(m[1]); });
    let karte = await karteOeffnen(seite);

    // Not coupled: pairing and the joining form, no "Jetzt abgleichen".
    assert.equal(await karte.locator('h2').innerText(), 'Geräte und Abgleich');
    assert.equal(await karte.locator('[data-geraete="koppeln"]').innerText(), 'Weiteres Gerät koppeln');
    assert.equal(await karte.locator('[data-geraete="jetzt"]').count(), 0);
    assert.equal(await karte.locator('h3').innerText(), 'Neues Gerät verbinden');
    for (const id of ['geraete-adresse', 'geraete-code']) {
      assert.equal(await karte.locator(`#${id}`).getAttribute('autocomplete'), 'off');
      assert.equal(await karte.locator(`#${id}`).getAttribute('spellcheck'), 'false');
    }
    assert.equal(await karte.locator('#geraete-adresse').getAttribute('placeholder'), 'z. B. 203.0.113.10');
    assert.equal(await karte.locator('#geraete-code').getAttribute('placeholder'), 'z. B. HT3W-6PZB-N8KC');

    // Address and code are checked here, at their fields, in the chosen
    // language: nothing is sent, what was typed stays, the focus goes to the
    // first wrong field. Markup typed as an address stays text.
    const neu = karte.locator('.geraete-neu');
    for (const [code, adresse, kopplung, erwartet] of GERAETE_FAELLE) {
      const wie = JSON.stringify([code, adresse, kopplung]);
      await sprache(seite, code, 'setup');
      await karte.locator('#geraete-adresse').fill(adresse);
      await karte.locator('#geraete-code').fill(kopplung);
      await karte.locator('[data-geraete="einloesen"]').click();
      await bis(async () => Object.keys((await feldFehlerVon(seite, '#karte-geraete')).fehler).length > 0);
      const { fehler, fokus } = await feldFehlerVon(seite, '#karte-geraete');
      assert.deepEqual(fehler, erwartet, wie);
      assert.equal(fokus, Object.keys(erwartet)[0], wie);
      assert.equal(await karte.locator('#geraete-code').inputValue(), kopplung, wie);
      assert.equal(await neu.locator('.hinweis-warn').count(), 0, wie);
    }
    assert.ok(!aufrufe.includes('kopplung_einloesen'));
    assert.equal(await karte.locator('img').count(), 0);
    await sprache(seite, 'de', 'setup');
    await karte.waitFor();

    // Pairing needs a server; while it runs, every button of the card rests.
    await karte.locator('[data-geraete="koppeln"]').click();
    await warnung(karte, 'Keine Server-Adresse hinterlegt. Bots → Server-Zugang.');
    assert.equal(await neu.locator('.hinweis-warn').count(), 0);
    assert.equal(await karte.locator('.hinweis-warn').count(), 1);
    assert.equal(await karte.locator('[data-geraete="koppeln"]').isDisabled(), false);

    // The failure shown before the page was left is gone, also before the
    // page has any answer (the core's answers are held meanwhile).
    let freigeben;
    const gehalten = new Promise((ok) => { freigeben = ok; });
    const halten = async (r) => { await gehalten; await r.fallback(); };
    await seite.route('**/ipc/**', halten);
    await navigiere(seite, 'mehr');
    await karteOeffnen(seite);
    await karte.locator('#geraete-adresse').waitFor();
    assert.equal(await karte.locator('.hinweis-warn').count(), 0);
    freigeben();
    await seite.unroute('**/ipc/**', halten);

    // Coupled, no run yet: active without a time; no joining form. The core
    // reads the keychain once a run: a secret put there by another program
    // counts from the next start.
    geheimnisSpeichern(sb, 'QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVowMTIzNDU=');
    assert.equal(await kern.beenden(), 0);
    kern = await starteKern({ umgebung: sb.umgebung });
    await bekannt(kern);
    seite = await oeffne(browser, kern);
    karte = await karteOeffnen(seite);
    await karte.locator('.geraete-aktiv').waitFor();
    assert.equal(await karte.locator('.geraete-aktiv').innerText(), 'Abgleich aktiv.');
    assert.equal(await karte.locator('.hinweis-warn').count(), 0);
    assert.equal(await karte.locator('#geraete-adresse').count(), 0);
    await karte.locator('[data-geraete="jetzt"]').click();
    await warnung(karte, 'Keine Server-Adresse hinterlegt. Bots → Server-Zugang.');
    // Below it what to do next, with the way to the card that fixes it.
    assert.match(await karte.locator('.naechster-schritt').innerText(), /^Im Server-Zugang die Adresse des Servers eintragen/);
    await karte.locator('.naechster-schritt [data-gehe="bots"]').click();
    await seite.waitForSelector('#main[data-ansicht="bots"] #karte-server');
    await karteOeffnen(seite);

    // Leaving the set: asked first, then the joining form is back.
    await karte.locator('[data-geraete="loesen"]').click();
    await seite.waitForSelector('.modal-confirm');
    assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /^Dieses Gerät vom Abgleich lösen\?/);
    await seite.click('.modal-confirm [data-action="ok"]');
    await toast(seite, 'Dieses Gerät ist nicht mehr im Abgleich.');
    await karte.locator('#geraete-adresse').waitFor();
    assert.equal(await karte.locator('.geraete-aktiv').count(), 0);
    assert.deepEqual((await kern.rufe('abgleich_status')).ok, { gekoppelt: false, zuletzt: null });
    assert.deepEqual(seite.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
  } finally {
    assert.equal(await kern.beenden(), 0);
    await sb.beenden();
  }
});

test('Geräte und Abgleich: Code auf einem Gerät, Verbinden auf dem zweiten, Abgleich in beide Richtungen',
  { skip: MIT_SERVER ? false : 'braucht den Testserver (tests/e2e/im-namensraum)', timeout: 600000 }, async () => {
    const server = await starteServer();
    const sbA = await starteSchluesselbund();
    const sbB = await starteSchluesselbund();
    const a = await starteKern({ umgebung: sbA.umgebung });
    const b = await starteKern({ umgebung: sbB.umgebung });
    try {
      await bekannt(a);
      await bekannt(b);
      assert.ok('ok' in await a.rufe('save_server_zugang', { host: '127.0.0.1', user: 'root' }));
      server.autorisieren((await a.rufe('get_server_zugang')).ok.public_key);
      const vorbereitet = await a.rufe('server_vorbereiten');
      assert.equal(vorbereitet.ok?.at(-1), 'FERTIG', JSON.stringify(vorbereitet));

      const seiteA = await oeffne(browser, a);
      const karteA = await karteOeffnen(seiteA);
      await karteA.locator('[data-geraete="koppeln"]').click();
      const wert = karteA.locator('.geraete-code-wert');
      await wert.waitFor({ timeout: 120000 });
      const code = await wert.innerText();
      assert.match(code, /^[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}-[2-9A-HJKMNP-Z]{4}$/);
      assert.match(await karteA.locator('.geraete-code .hinweis').innerText(),
        /^Diesen Code auf dem neuen Gerät eingeben, zusammen mit der Adresse deines Servers\. Gültig bis \d\d:\d\d Uhr\.$/);
      // Pairing made the first device a member of its own set.
      await karteA.locator('.geraete-aktiv').waitFor();
      assert.match(await karteA.locator('.geraete-aktiv').innerText(), /^Abgleich aktiv\. Zuletzt \d\d:\d\d Uhr\.$/);

      // The second device: address and code as the user types them.
      const seiteB = await oeffne(browser, b);
      const karteB = await karteOeffnen(seiteB);
      await karteB.locator('#geraete-adresse').fill(' 127.0.0.1 ');
      await karteB.locator('#geraete-code').fill(code.toLowerCase());
      await karteB.locator('[data-geraete="einloesen"]').click();
      await seiteB.locator('#toast-host .toast-ok', { hasText: /^Verbunden\. \d+ Einträge übernommen\.$/ })
        .waitFor({ timeout: 120000 });
      await karteB.locator('.geraete-aktiv').waitFor();
      assert.equal(await karteB.locator('#geraete-adresse').count(), 0);

      // A change on the first device reaches the second; its run announces it.
      assert.equal((await a.rufe('set_setting', { key: 'claude_model', value: 'opus' })).ok, 'ok');
      await karteA.locator('[data-geraete="jetzt"]').click();
      await toast(seiteA, 'Abgeglichen: 0 übernommen, 1 gesendet.');
      await karteB.locator('[data-geraete="jetzt"]').click();
      await toast(seiteB, 'Abgeglichen: 1 übernommen, 0 gesendet.');
      await toast(seiteB, 'Vom anderen Gerät übernommen: 1 Einträge.');
      assert.equal((await b.rufe('get_setting', { key: 'claude_model' })).ok, 'opus');

      // A damaged file on the server: the run puts the last good copy back and
      // keeps the damaged one aside; the card says so instead of a success.
      // The background run (every minute) may find it first; then the run
      // started here finds a good file and says so, and the test damages the
      // file anew until the card's own run is the one that finds it.
      const ordner = join(server.wurzel, 'opt/zelkor-bots/abgleich');
      const erfolg = seiteA.locator('#toast-host .toast-ok');
      const warnt = karteA.locator('.hinweis-warn');
      let beiseite;
      let inhalt;
      for (let versuch = 1; ; versuch += 1) {
        inhalt = `beschädigt ${versuch}`;
        writeFileSync(join(ordner, 'stand.bin'), inhalt);
        beiseite = `/opt/zelkor-bots/abgleich/stand.bin.defekt-${createHash('sha256').update(inhalt).digest('hex').slice(0, 16)}`;
        await bis(async () => (await erfolg.count()) === 0);
        await karteA.locator('[data-geraete="jetzt"]').click();
        await bis(async () => (await warnt.count()) + (await erfolg.count()) > 0, 120000);
        if (await warnt.count()) break;
        assert.ok(existsSync(join(server.wurzel, beiseite)), 'a plain success only once another run replaced the file');
        assert.ok(versuch < 3, 'the background run runs once a minute');
      }
      await warnung(karteA, 'Die Datei des Abgleichs auf deinem Server ließ sich nicht öffnen. Der letzte gute Stand '
        + `ersetzt sie; die beschädigte Datei liegt daneben als ${beiseite}.`);
      assert.equal(await erfolg.count(), 0);
      assert.equal(readFileSync(join(server.wurzel, beiseite), 'utf8'), inhalt);
      // The set goes on from the good copy: the next run is a plain success.
      await karteA.locator('[data-geraete="jetzt"]').click();
      await toast(seiteA, 'Abgeglichen: 0 übernommen, 0 gesendet.');
      assert.equal(await karteA.locator('.hinweis-warn').count(), 0);

      // Leaving the page and coming back: the code is gone.
      await navigiere(seiteA, 'mehr');
      await karteOeffnen(seiteA);
      await bis(async () => (await karteA.locator('.geraete-aktiv').count()) === 1);
      assert.equal(await karteA.locator('.geraete-code-wert').count(), 0);
      for (const s of [seiteA, seiteB])
        assert.deepEqual(s.konsolenFehler.filter((f) => !f.includes('Failed to load resource')), []);
    } finally {
      assert.equal(await a.beenden(), 0);
      assert.equal(await b.beenden(), 0);
      await sbA.beenden();
      await sbB.beenden();
      await server.stoppen();
    }
  });
