// The frame against answers of commands and events that later parts of the
// core deliver (status loop, exchanges, bots, updater). Their answers are
// stood in at the page's edge; everything else is the real core.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite, VERSION } from './harness.mjs';
import { bekannt, einstellung } from './seite.mjs';

let kern;
let browser;
before(async () => {
  kern = await starteKern();
  await bekannt(kern);
  browser = await starteBrowser();
});
after(async () => {
  await browser?.close();
  assert.equal(await kern?.beenden(), 0);
});

const json = (route, wert) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });

async function seiteMit(antworten, { events } = {}) {
  const seite = await neueSeite(browser);
  for (const [befehl, antwort] of Object.entries(antworten)) {
    await seite.route(`**/ipc/${befehl}`, (route) => (typeof antwort === 'function' ? antwort(route) : json(route, antwort)));
  }
  // Streams only open until the page is drawn and listens; the events come on
  // the next reconnect (as the status loop's events come every few seconds).
  let bereit = false;
  if (events) {
    await seite.route('**/events?*', (route) => {
      const danach = bereit ? events : [];
      const body = `retry: ${bereit ? 600000 : 300}\n\nevent: bruecke-bereit\ndata: {}\n\n${danach.map(([e, d]) => `event: ${e}\ndata: ${JSON.stringify(d)}\n\n`).join('')}`;
      return route.fulfill({ status: 200, contentType: 'text/event-stream', body });
    });
  }
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  bereit = true;
  return seite;
}

test('„connection-status“ füllt die Statusleiste', async () => {
  const seite = await seiteMit({ check_claude_connection: { ok: false } }, {
    events: [
      ['connection-status', { tradingview: false, claude: true, vps: 'warn', db: 'ok', cdp: 'off', vps_detail: '2/3', wecker: 'ok', wecker_detail: '2/2' }],
    ],
  });
  await seite.waitForSelector('#item-vps[data-state="warn"]');
  assert.deepEqual(await seite.locator('.status-bar .status-text').allInnerTexts(),
    ['Zelkor·Signal: 2/2', 'Claude: Verbunden', 'VPS: 2/3', 'DB: OK']);
  assert.equal(await seite.getAttribute('#item-claude .dot', 'data-connected'), 'true');
  assert.equal(await seite.getAttribute('#item-wecker', 'data-state'), 'ok');
});

test('der Börsen-Chip zeigt erreichbare Börsen', async () => {
  const seite = await seiteMit({
    boersen_status: { ok: [{ boerse: 'hyperliquid', erreichbar: true }, { boerse: 'bybit', erreichbar: false }, { boerse: 'okx', erreichbar: true }] },
  });
  await seite.waitForSelector('#hl-status[data-state="partial"]');
  assert.equal(await seite.locator('#hl-status-name').innerText(), 'Börsen 2/3');
  assert.equal(await seite.getAttribute('#hl-status', 'title'), 'Hyperliquid: Verbunden\nBybit: Getrennt\nOKX: Verbunden');
});

test('„Was ist neu“ aktualisiert die Bots nacheinander und nennt, was nicht klappte', async () => {
  await kern.rufe('set_setting', { key: 'neuigkeiten_gesehen', value: '0.4.18' });
  const gerufen = [];
  const seite = await seiteMit({
    get_bot_configs: { ok: [
      { id: 1, name: 'Nordwind', account_id: 'main' },
      { id: 2, name: 'Ohne Konto', account_id: null },
      { id: 3, name: 'Südwind', account_id: 'sub2' },
    ] },
    bot_aktualisieren: async (route) => {
      const { id } = route.request().postDataJSON();
      gerufen.push(id);
      await new Promise((ok) => setTimeout(ok, 100));
      await json(route, id === 3 ? { fehler: 'Server nicht erreichbar' } : { ok: null });
    },
  });
  await seite.waitForSelector('#neuigkeiten .neu-bots');
  assert.match(await seite.locator('.neu-bots-hinweis').innerText(), /Deine 2 Bots auf dem Server/);

  // Without OK nothing happens.
  await seite.click('#neuigkeiten .neu-bots');
  assert.match(await seite.locator('.modal-confirm .modal-text').innerText(), /^2 Bots nacheinander auf den neuen Stand bringen\?/);
  await seite.click('.modal-confirm [data-action="cancel"]');
  assert.deepEqual(gerufen, []);

  await seite.click('#neuigkeiten .neu-bots');
  await seite.click('.modal-confirm [data-action="ok"]');
  await seite.waitForSelector('.neu-status:text("Aktualisiere")');
  await seite.waitForSelector('.neu-status:has-text("1 von 2 Bots aktualisiert. Nicht geklappt:")');
  assert.equal(await seite.locator('.neu-status').innerText(),
    '1 von 2 Bots aktualisiert. Nicht geklappt:\nSüdwind: Server nicht erreichbar');
  assert.deepEqual(gerufen, [1, 3]);
  // The button stays for another try.
  assert.equal(await seite.locator('#neuigkeiten .neu-bots').isVisible(), true);
  assert.equal(await seite.locator('#neuigkeiten .neu-bots').isDisabled(), false);
  assert.equal(await einstellung(kern, 'neuigkeiten_gesehen'), VERSION);
});

test('das Update-Banner bietet die neue Fassung an und zeigt Fehler', async () => {
  let versuch = 0;
  const seite = await seiteMit({
    check_for_update: { ok: { available: true, version: '0.5.0', current_version: VERSION, offline: false, notes: null, error: null } },
    install_update: (route) => json(route, (versuch += 1) === 1 ? { fehler: 'Signatur passt nicht' } : { ok: true }),
  });
  const banner = seite.locator('#update-banner');
  await seite.waitForSelector('#update-banner:visible');
  assert.match(await banner.innerText(), /Version 0\.5\.0 verfügbar/);
  await seite.click('#update-banner .update-install');
  await seite.waitForSelector('#update-banner .update-text:text("Aktualisierung fehlgeschlagen: Signatur passt nicht")');
  await seite.click('#update-banner .update-install');
  await seite.waitForSelector('#update-banner .update-text:text("Fertig — bitte Zelkor·Core neu starten.")');
  await seite.keyboard.press('Escape');
  assert.equal(await banner.isVisible(), false);
});
