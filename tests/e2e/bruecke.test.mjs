import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { starteKern, starteBrowser, neueSeite, VERSION } from './harness.mjs';
import { BEREICHE } from '../../ui/bereiche.js';

let kern;
let browser;

before(async () => {
  kern = await starteKern();
  browser = await starteBrowser();
});

after(async () => {
  await browser?.close();
  assert.equal(await kern?.beenden(), 0);
});

test('die Seite ruft einen Befehl und empfängt ein Ereignis', async () => {
  const seite = await neueSeite(browser);
  await seite.goto(kern.url);
  // The version comes from get_app_version, the stream state from the
  // core's first event on the open stream.
  await seite.waitForSelector(`#status-version:text("v${VERSION}")`);
  await seite.waitForSelector('html[data-kern="verbunden"]');
  assert.deepEqual(seite.konsolenFehler, []);
});

test('ohne Token bleibt die Seite zu', async () => {
  const seite = await neueSeite(browser);
  const antwort = await seite.goto(`http://127.0.0.1:${kern.port}/`);
  assert.equal(antwort.status(), 403);
});

test('Befehlsfehler kommen als Text an', async () => {
  assert.deepEqual(await kern.rufe('get_setting', { key: 'language' }), { ok: 'de' });
  assert.deepEqual(await kern.rufe('nicht_da'), { fehler: 'Command nicht_da not found' });
});

test('eine abgewiesene Anfrage zeigt auf der Seite ihren Grund', async () => {
  // The refusal once came as plain text, and the page could only say
  // "Keine Antwort vom Kern (HTTP 413)".
  const seite = await neueSeite(browser);
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-kern="verbunden"]');
  const fehler = await seite.evaluate(async () => {
    const { aufrufen } = await import('/bruecke.js');
    try {
      await aufrufen('get_setting', { key: 'x'.repeat(23 * 1024 * 1024) });
      return 'angenommen';
    } catch (e) {
      return String(e);
    }
  });
  assert.equal(fehler, 'Anfrage zu groß');
});

test('die Seite besteht aus ihren Bereichen; Tests und package.json werden nicht ausgeliefert', async () => {
  const seite = await neueSeite(browser);
  await seite.goto(kern.url);
  // The areas are built before the legal gate of the first start shows.
  await seite.waitForSelector('#legal-gate');
  const status = (pfade) => seite.evaluate((p) => Promise.all(p.map((x) => fetch(x).then((r) => r.status))), pfade);
  assert.deepEqual(await status(['/shell/style.css', '/kern/style.css', '/konten/texte/zh.js', '/bereiche.js']), [200, 200, 200, 200]);
  assert.deepEqual(await status(['/package.json', '/shell/texte.test.mjs']), [404, 404]);
  // Every area's style sheet is in effect.
  const blaetter = await seite.evaluate(() => [...document.styleSheets].map((s) => new URL(s.href).pathname));
  assert.deepEqual(blaetter, ['shell', ...BEREICHE].map((b) => `/${b}/style.css`));
});

test('das Seiten-Cookie, das Chromium an einen anderen Port schickt, öffnet die Brücke nicht', async () => {
  // Another web service on this computer: cookies know no port, so the
  // browser hands it the page's cookie. It once carried the bridge token.
  const gesehen = [];
  const fremd = createServer((anfrage, antwort) => {
    gesehen.push(anfrage.headers.cookie ?? '');
    antwort.end('ok');
  });
  await new Promise((ok) => fremd.listen(0, '127.0.0.1', ok));
  try {
    const seite = await neueSeite(browser);
    await seite.goto(kern.url);
    await seite.waitForSelector('html[data-kern="verbunden"]');
    await seite.goto(`http://127.0.0.1:${fremd.address().port}/`);
    const m = new RegExp(`zelkor_${kern.port}=([0-9a-f]{64})`).exec(gesehen.at(-1));
    assert.ok(m, `kein Cookie angekommen: ${gesehen.at(-1)}`);
    assert.notEqual(m[1], kern.token);
    const befehl = await fetch(`http://127.0.0.1:${kern.port}/ipc/get_app_version`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zelkor-Token': m[1] },
      body: '{}',
    });
    assert.equal(befehl.status, 403);
    const strom = await fetch(`http://127.0.0.1:${kern.port}/events?token=${m[1]}`);
    assert.equal(strom.status, 403);
  } finally {
    fremd.close();
  }
});
