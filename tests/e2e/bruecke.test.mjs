import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { starteKern, starteBrowser, neueSeite } from './harness.mjs';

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
  await seite.waitForSelector('#status-version:text("v0.4.19")');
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
