// A core with a keyring of its own and the stand-in bot server, with bots
// entered the way a user enters them; shared by the bot screens' tests.
import assert from 'node:assert/strict';
import { starteKern } from './harness.mjs';
import { starteSchluesselbund } from './schluesselbund.mjs';
import { starteBotServer, PASSWORT } from './botserver.mjs';
import { bekannt, oeffne, navigiere } from './seite.mjs';

export const ok = async (kern, befehl, args = {}) => {
  const a = await kern.rufe(befehl, args);
  assert.ok('ok' in a, `${befehl}: ${JSON.stringify(a)}`);
  return a.ok;
};

// A heartbeat `s` seconds old, as the bots write it.
export const herzschlag = (s = 5) => new Date(Date.now() - s * 1000).toISOString().replace(/\.\d+Z$/, 'Z');

// bots: [{ slug, name, werte, profil: [symbol, timeframe] }]; vps: store the
// connection (address and control password), else only the password and the
// bots' server as "Server-Zugang" (the password goes to no other server).
// f gets { kern, srv, ids, neuerServer }.
export async function mitBots(f, { bots = [], vps = true } = {}) {
  const sb = await starteSchluesselbund();
  const kern = await starteKern({ umgebung: sb.umgebung });
  const server = [await starteBotServer()];
  const srv = server[0];
  try {
    await bekannt(kern);
    if (vps) await ok(kern, 'save_vps_credentials', { baseUrl: srv.basis, controlSecret: PASSWORT, webhookSecret: null });
    else {
      await ok(kern, 'store_credential', { key: 'vps_control_secret', value: PASSWORT });
      await ok(kern, 'save_server_zugang', { host: new URL(srv.basis).hostname, user: 'root' });
    }
    const ids = {};
    const eintragen = async (s, { slug, name = '', werte = {}, profil } = {}) => {
      await s.bot(slug, { heartbeat: herzschlag(), ...werte });
      const c = await ok(kern, 'add_bot', { name, baseUrl: s.adresse(slug) });
      if (profil) await ok(kern, 'set_bot_signal_profile', { botId: c.id, symbol: profil[0], timeframe: profil[1] });
      ids[slug] = c.id;
      return c.id;
    };
    for (const b of bots) await eintragen(srv, b);
    // Another server on a port of its own (its own certificate pin).
    const neuerServer = async () => {
      const s = await starteBotServer();
      server.push(s);
      return s;
    };
    await f({ kern, srv, ids, eintragen, neuerServer });
  } finally {
    for (const s of server) await s.beenden();
    assert.equal(await kern.beenden(), 0);
    await sb.beenden();
  }
}

// The page on a screen, past the gate.
export async function aufSeite(browser, kern, ansicht, groesse) {
  const seite = await oeffne(browser, kern, groesse);
  await navigiere(seite, ansicht);
  return seite;
}

// Waits for a toast of that kind and text, shown now or since the last wait
// took one (the page notes each as it appears, so a short one is not missed
// on a slow machine); each shown toast serves one wait.
export const toast = (seite, art, text) => seite.waitForFunction(([a, t]) => {
  const i = window.__toasts.findIndex((n) => n.art === a && n.text === t);
  if (i >= 0) window.__toasts.splice(i, 1);
  return i >= 0;
}, [art, text]);
// A newer warning replaces the last one: a test looking for the same text
// again clears the row, and what was noted, first.
export const toastsWeg = (seite) => seite.evaluate(() => {
  document.querySelectorAll('#toast-host .toast').forEach((t) => t.remove());
  window.__toasts = [];
});
export const banner = (seite, text) => seite.waitForSelector(`#error-host .error-text:text-is(${JSON.stringify(`⚠ ${text}`)})`);

// Answers the confirmation box: checks its text, then OK or Cancel.
export async function frage(seite, text, ja = true) {
  await seite.waitForSelector('.modal-confirm');
  assert.equal(await seite.locator('.modal-confirm .modal-text').innerText(), text);
  // A final action is named on its button, never a bare "OK".
  assert.notEqual(await seite.locator('.modal-confirm [data-action="ok"]').innerText(), 'OK');
  await seite.click(`.modal-confirm [data-action="${ja ? 'ok' : 'cancel'}"]`);
  await seite.waitForSelector('.modal-confirm', { state: 'detached' });
}

// The control requests a bot received, as their JSON bodies.
export async function gesteuert(srv, slug, route = 'control') {
  return (await srv.gesehen(slug, route)).map((a) => JSON.parse(a.koerper));
}

const json = (route, wert) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(wert) });

// Answers a command the core does not have yet at the page's edge.
export async function standIn(seite, befehl, antwort) {
  await seite.route(`**/ipc/${befehl}`, async (route) => json(route, await antwort(route.request().postDataJSON())));
}
