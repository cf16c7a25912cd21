// Voice input in the page: the microphone cards, the speech-pack dialog,
// voice commands and dictation, on the real core with a fake audio source
// (ZELKOR_TEST_MIKROFON plays a WAV file) and the small test model served
// by a stand-in of the update host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { starteKern, starteBrowser, neueSeite } from './harness.mjs';
import { bekannt, navigiere, bis, ruhig } from './seite.mjs';

const ordner = mkdtempSync(join(tmpdir(), 'zelkor-e2e-sprache-'));

// 0.6 s quiet room, 1.5 s of "speech" (words with pauses), then the source
// plays silence: 16 kHz mono, 16 bit.
function wav() {
  const rate = 16000;
  const werte = [];
  for (let i = 0; i < rate * 0.6; i += 1) werte.push(10);
  for (let i = 0; i < rate * 1.5; i += 1) werte.push(i % 4160 < 3200 ? Math.round(6500 * Math.sin(i * 0.2)) : 10);
  const daten = Buffer.alloc(werte.length * 2);
  werte.forEach((w, i) => daten.writeInt16LE(w, i * 2));
  const kopf = Buffer.alloc(44);
  kopf.write('RIFF', 0); kopf.writeUInt32LE(36 + daten.length, 4); kopf.write('WAVE', 8);
  kopf.write('fmt ', 12); kopf.writeUInt32LE(16, 16); kopf.writeUInt16LE(1, 20); kopf.writeUInt16LE(1, 22);
  kopf.writeUInt32LE(rate, 24); kopf.writeUInt32LE(rate * 2, 28); kopf.writeUInt16LE(2, 32); kopf.writeUInt16LE(16, 34);
  kopf.write('data', 36); kopf.writeUInt32LE(daten.length, 40);
  const pfad = join(ordner, 'mikrofon.wav');
  writeFileSync(pfad, Buffer.concat([kopf, daten]));
  return pfad;
}

let modell;
let update;
let updateAdresse;
let browser;
const anfragen = [];

before(async () => {
  const pfad = join(ordner, 'modell.bin');
  execFileSync(process.env.ZELKOR_KLEINES_SPRACHMODELL ?? join(process.cwd(), 'tests/zelkor_kleines_sprachmodell'), [pfad]);
  modell = readFileSync(pfad);
  // The update host: the model, in pieces, slowly enough to see progress.
  update = createServer(async (req, res) => {
    anfragen.push(req.url);
    if (req.url !== '/updates/sprachmodell-1.bin') { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': modell.length });
    for (let ab = 0; ab < modell.length; ab += 256 * 1024) {
      res.write(modell.subarray(ab, ab + 256 * 1024));
      await new Promise((ok) => setTimeout(ok, 120));
    }
    res.end();
  });
  await new Promise((ok) => update.listen(0, '127.0.0.1', ok));
  updateAdresse = `http://127.0.0.1:${update.address().port}`;
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  update?.close();
  rmSync(ordner, { recursive: true, force: true });
});

async function kernMit(mikrofon, pruefsumme = createHash('sha256').update(modell).digest('hex')) {
  const kern = await starteKern({
    umgebung: {
      ZELKOR_TEST_MIKROFON: mikrofon,
      ZELKOR_TEST_UPDATE_URL: updateAdresse,
      ZELKOR_TEST_SPRACHMODELL: `${modell.length}:${pruefsumme}`,
    },
  });
  await bekannt(kern);
  return kern;
}

async function seiteVon(kern, antworten = {}, groesse = {}) {
  const seite = await neueSeite(browser, groesse);
  for (const [befehl, antwort] of Object.entries(antworten)) {
    await seite.route(`**/ipc/${befehl}`, (route) => route.fulfill({
      status: 200, contentType: 'application/json', body: JSON.stringify(antwort),
    }));
  }
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  await seite.waitForSelector('#mic-toggle:not([hidden])');
  return seite;
}

const toasts = (seite) => seite.locator('#toast-host').innerText().catch(() => '');

test('Mikrofon-Karte: Diagnose, Pegeltest und die Liste der Sprachbefehle', async () => {
  const kern = await kernMit(wav());
  try {
    const seite = await seiteVon(kern);
    await navigiere(seite, 'setup');
    await seite.waitForSelector('#karte-mikrofon .pill-ok');
    const karte = seite.locator('#karte-mikrofon');
    assert.match(await karte.innerText(), /Gerät\s+Testmikrofon/);
    assert.match(await karte.innerText(), /16000 Hz · 1 ch · I16/);
    await karte.locator('[data-action="mic-test"]').click();
    await seite.waitForSelector('#karte-mikrofon [data-action="mic-diagnose"][disabled]');
    await seite.waitForSelector('#karte-mikrofon .mic-pegel');
    assert.match(await seite.locator('.mic-pegel-text').innerText(), /^Pegel: \d+% · Signal empfangen\.$/);
    const liste = seite.locator('#karte-sprachbefehle .voice-liste li');
    assert.equal(await liste.count(), 12);
    assert.deepEqual(await liste.first().locator('span').allInnerTexts(), ['Bot Monitor öffnen', '„bot monitor"']);
    assert.match(await seite.locator('#karte-sprachbefehle').innerText(), /Die Erkennung läuft auf diesem Rechner/);
    assert.equal(await seite.locator('#karte-sprachbefehle input[type=checkbox]').count(), 0);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});

test('Sprachpaket mit falscher Prüfsumme: ein Satz, was geschah und was zu tun ist', async () => {
  const kern = await kernMit(wav(), 'f'.repeat(64));
  try {
    const seite = await seiteVon(kern);
    await seite.keyboard.press('Control+m');
    await seite.waitForSelector('.modell-dialog');
    await seite.locator('[data-modell="laden"]').click();
    await seite.waitForSelector('.modell-fehler:not([hidden])', { timeout: 60000 });
    assert.equal(await seite.locator('.modell-fehler').innerText(),
      'Die geladene Datei ist nicht das erwartete Sprachpaket (Prüfsumme falsch) und wurde verworfen. Bitte später '
      + 'erneut versuchen; bleibt es dabei, Zelkor·Core aktualisieren oder den Hersteller benachrichtigen.');
    assert.equal((await kern.rufe('sprachmodell_stand')).ok.vorhanden, false);
  } finally {
    anfragen.length = 0;
    assert.equal(await kern.beenden(), 0);
  }
});

test('Sprachbefehl: erst das Sprachpaket, dann zuhören, erkennen und ausführen', async () => {
  const kern = await kernMit(wav());
  try {
    // The core recognises "hallo" with the small model; which command that
    // is, a stand-in of the matching decides: the setup screen.
    const seite = await seiteVon(kern, {
      match_voice_command: { ok: { command: 'settings', view: 'setup', transcript: 'hallo', matched: 'setup', message: 'Befehl erkannt: settings' } },
    });
    await seite.keyboard.press('Control+m');
    await seite.waitForSelector('.modell-dialog');
    assert.match(await seite.locator('.modell-dialog').innerText(), /Spracheingabe einrichten[\s\S]*\(\d+ MB\)/);
    await seite.locator('[data-modell="laden"]').click();
    assert.equal(await seite.locator('[data-modell="laden"]').innerText(), 'Wird geladen …');
    await bis(async () => (await seite.locator('.modell-balken-voll').getAttribute('style')) !== 'width:0%');
    await seite.waitForSelector('#voice-panel[data-zustand="listening"]');
    assert.match(await toasts(seite), /Sprachpaket geladen — das Mikrofon ist bereit\./);
    assert.equal(await seite.getAttribute('#mic-toggle', 'data-state'), 'listening');
    assert.equal(await seite.locator('#mic-label').innerText(), 'Höre zu …');
    await seite.waitForSelector('#main[data-ansicht="setup"]');
    await bis(async () => (await toasts(seite)).includes('Befehl erkannt: Setup öffnen'));
    assert.equal(await seite.getAttribute('#mic-toggle', 'data-state'), 'idle');
    assert.ok(await seite.locator('#voice-panel').isHidden());
    assert.deepEqual(anfragen.filter((a) => a.includes('sprachmodell')), ['/updates/sprachmodell-1.bin']);
    const zeiten = await seite.evaluate(() => window.zelkorDiktat);
    assert.equal(zeiten.length, 1);
    assert.ok(zeiten[0].ton_ms > 1000);

    // A command for a screen that is not built yet fails gracefully.
    await seite.unroute('**/ipc/match_voice_command');
    await seite.route('**/ipc/match_voice_command', (route) => route.fulfill({
      status: 200, contentType: 'application/json',
      body: JSON.stringify({ ok: { command: 'chart', view: 'chart', transcript: 'hallo', matched: 'chart', message: 'Befehl erkannt: chart' } }),
    }));
    await seite.locator('#mic-toggle').click();
    await bis(async () => (await toasts(seite)).includes('Befehl erkannt: Chart öffnen'));
    assert.deepEqual(seite.konsolenFehler, []);

    // The real matching: "hallo" is no command.
    await seite.unroute('**/ipc/match_voice_command');
    await seite.locator('#mic-toggle').click();
    await bis(async () => (await toasts(seite)).includes('Befehl nicht erkannt: „hallo"'));

    // Pressing the button while listening aborts without matching.
    await seite.locator('#mic-toggle').click();
    await seite.waitForSelector('#mic-toggle[data-state="listening"]');
    await seite.locator('#mic-toggle').click();
    assert.equal(await seite.getAttribute('#mic-toggle', 'data-state'), 'idle');
    assert.ok(await seite.locator('#voice-panel').isHidden());
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});

test('ohne Mikrofon öffnet sich die Diagnose, der Dialog zum Sprachpaket lässt sich abbrechen', async () => {
  const kern = await kernMit('keins');
  try {
    const seite = await seiteVon(kern);
    await seite.keyboard.press('Control+Alt+m');
    assert.ok(await seite.locator('#voice-panel').isHidden());
    await seite.keyboard.press('Control+m');
    await seite.waitForSelector('#voice-panel[data-zustand="diagnostic"]');
    const panel = await seite.locator('#voice-panel').innerText();
    assert.match(panel, /Kein Mikrofon erkannt\./);
    assert.match(panel, /Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen\./);
    await seite.keyboard.press('Escape');
    assert.ok(await seite.locator('#voice-panel').isHidden());
    await seite.locator('#mic-toggle').click();
    await seite.waitForSelector('#voice-panel [data-voice="setup"]');
    await seite.locator('#voice-panel [data-voice="setup"]').click();
    await seite.waitForSelector('#main[data-ansicht="setup"]');
    await seite.waitForSelector('#karte-mikrofon .pill-warn');
    assert.match(await seite.locator('#karte-mikrofon').innerText(), /Kein Mikrofon erkannt/);
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});

test('Mikrofon-Hinweis: geht zu bei Escape, zweitem Druck, Klick daneben und anderem Bildschirm; verdeckt keine Aktion', async () => {
  const kern = await kernMit('keins');
  try {
    for (const [breite, hoehe] of [[1280, 800], [390, 844]]) {
      const seite = await seiteVon(kern, {}, { breite, hoehe });
      const panel = seite.locator('#voice-panel');
      const oeffnen = async () => {
        await seite.locator('#mic-toggle').click();
        await seite.waitForSelector('#voice-panel[data-zustand="diagnostic"]');
        assert.equal(await seite.getAttribute('#mic-toggle', 'aria-expanded'), 'true');
      };
      const wege = [
        ['Escape', () => seite.keyboard.press('Escape')],
        ['zweiter Druck', () => seite.locator('#mic-toggle').click()],
        ['Klick daneben', () => seite.locator('#main h1').click()],
        ['anderer Bildschirm', async () => navigiere(seite,
          (await seite.getAttribute('#main', 'data-ansicht')) === 'history' ? 'controlpanel' : 'history')],
        ['Seitenleiste', () => seite.locator(`#sidebar [data-view="${breite > 700 ? 'setup' : 'mehr'}"]`).click()],
      ];
      for (const [weg, tun] of wege) {
        await oeffnen();
        await tun();
        await ruhig(seite);
        assert.ok(await panel.isHidden(), `${breite} px, ${weg}: noch offen`);
        assert.equal(await seite.getAttribute('#mic-toggle', 'aria-expanded'), 'false');
      }
      // Open over the log: its action stays uncovered and takes the click.
      await navigiere(seite, 'controlpanel');
      const leeren = seite.locator('.akt-leeren');
      await leeren.waitFor();
      await oeffnen();
      const [p, k] = await Promise.all([panel.boundingBox(), leeren.boundingBox()]);
      const ueber = k.x < p.x + p.width && p.x < k.x + k.width && k.y < p.y + p.height && p.y < k.y + k.height;
      assert.equal(ueber, false, `${breite} px: Hinweis ${JSON.stringify(p)} über „Log aufräumen“ ${JSON.stringify(k)}`);
      await leeren.click({ trial: true, timeout: 2000 });
      await seite.context().close();
    }
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});

test('Diktat im Chat des Assistenten: der alte Text bleibt, Erkanntes kommt dazu', async () => {
  const kern = await kernMit(wav());
  try {
    const seite = await seiteVon(kern);
    await kern.rufe('sprachmodell_laden');
    await navigiere(seite, 'strategy');
    const knopf = seite.locator('.chat-screen .chat-mikro');
    await knopf.waitFor();
    const feld = seite.locator('.chat-screen textarea');
    await feld.fill('Meine Frage:');
    await knopf.click();
    await bis(async () => (await knopf.getAttribute('aria-label')) === 'Aufnahme stoppen');
    await bis(async () => (await feld.inputValue()).startsWith('Meine Frage: '));
    await knopf.click();
    await bis(async () => (await knopf.getAttribute('aria-label')) === 'Spracheingabe starten');
    assert.match(await feld.inputValue(), /^Meine Frage: \S/);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});

test('Diktat in ein Textfeld: der alte Text bleibt, Erkanntes kommt dazu', async () => {
  const kern = await kernMit(wav());
  try {
    // The model is there already: no dialog.
    const seite = await seiteVon(kern);
    await kern.rufe('sprachmodell_laden');
    // The assistant's fields come with its own screens; a field of the same
    // kind stands in for them here.
    await seite.evaluate(async () => {
      const m = await import('/sprache/diktat.js');
      const box = document.createElement('div');
      box.id = 'testfeld';
      box.innerHTML = `<textarea id="chat-text">Meine Frage:</textarea>${m.diktatKnopfHtml('tab')}`;
      document.body.append(box);
      m.diktatVerdrahten(box, { ziel: 'tab', feld: () => document.getElementById('chat-text') });
    });
    const knopf = seite.locator('#testfeld [data-diktat="tab"]');
    assert.equal(await knopf.getAttribute('aria-label'), 'Spracheingabe starten');
    await knopf.click();
    await bis(async () => (await knopf.getAttribute('aria-label')) === 'Aufnahme stoppen');
    await bis(async () => (await seite.inputValue('#chat-text')).startsWith('Meine Frage: '));
    await knopf.click();
    await bis(async () => (await knopf.getAttribute('aria-label')) === 'Spracheingabe starten');
    assert.match(await seite.inputValue('#chat-text'), /^Meine Frage: \S/);
    assert.deepEqual(seite.konsolenFehler, []);
  } finally {
    assert.equal(await kern.beenden(), 0);
  }
});
