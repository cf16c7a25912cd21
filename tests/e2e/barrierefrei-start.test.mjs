// axe-core over what a user meets before the screens: the consent on the
// first start, the news after an update, the speech pack's dialog.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { starteKern } from './harness.mjs';
import { bekannt, setzen } from './seite.mjs';
import { GROESSEN, THEMEN, seiteMit, pruefe } from './barrierefrei.mjs';

let stilleOrdner;
after(() => { if (stilleOrdner) rmSync(stilleOrdner, { recursive: true, force: true }); });

for (const groesse of GROESSEN) {
  for (const theme of THEMEN) {
    const wie = `${groesse.breite}×${groesse.hoehe}, ${theme}`;

    test(`Barrierefreiheit: Zustimmung beim ersten Start und Neuigkeiten (${wie})`, async () => {
      const kern = await starteKern();
      try {
        await setzen(kern, { theme });
        const seite = await seiteMit(kern, groesse);
        await seite.waitForSelector('.legal-gate .legal-modal');
        const funde = await pruefe(seite, 'Zustimmung');
        // After an update: the news of the new version.
        await bekannt(kern, { theme, neuigkeiten_gesehen: '0.0.1' });
        await seite.reload();
        await seite.waitForSelector('.modal-neu');
        funde.push(...await pruefe(seite, 'Neuigkeiten'));
        assert.deepEqual(funde, []);
      } finally {
        await kern.beenden();
      }
    });
  }
}

// One second of silence as the scripted microphone: 16 kHz mono, 16 bit.
function stille() {
  const daten = Buffer.alloc(32000);
  const kopf = Buffer.alloc(44);
  kopf.write('RIFF', 0); kopf.writeUInt32LE(36 + daten.length, 4); kopf.write('WAVE', 8);
  kopf.write('fmt ', 12); kopf.writeUInt32LE(16, 16); kopf.writeUInt16LE(1, 20); kopf.writeUInt16LE(1, 22);
  kopf.writeUInt32LE(16000, 24); kopf.writeUInt32LE(32000, 28); kopf.writeUInt16LE(2, 32); kopf.writeUInt16LE(16, 34);
  kopf.write('data', 36); kopf.writeUInt32LE(daten.length, 40);
  stilleOrdner ??= mkdtempSync(join(tmpdir(), 'zelkor-e2e-stille-'));
  const pfad = join(stilleOrdner, 'stille.wav');
  writeFileSync(pfad, Buffer.concat([kopf, daten]));
  return pfad;
}

for (const groesse of GROESSEN) {
  test(`Barrierefreiheit: Dialog des Sprachpakets (${groesse.breite}×${groesse.hoehe})`, async () => {
    const kern = await starteKern({ umgebung: { ZELKOR_TEST_MIKROFON: stille() } });
    try {
      await bekannt(kern);
      const seite = await seiteMit(kern, groesse);
      await seite.waitForSelector('html[data-bereit="ja"]');
      await seite.waitForSelector('#mic-toggle:not([hidden])');
      await seite.keyboard.press('Control+m');
      await seite.waitForSelector('.modell-dialog');
      assert.deepEqual(await pruefe(seite, 'Sprachpaket'), []);
    } finally {
      await kern.beenden();
    }
  });
}
