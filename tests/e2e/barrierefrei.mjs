// What the accessibility suites share: axe-core brought into a page, a wait
// until a screen stands still, and the findings that count.
import { before, after } from 'node:test';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { starteBrowser, neueSeite } from './harness.mjs';
import { bis, ruhig } from './seite.mjs';

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
export const GROESSEN = [{ breite: 1280, hoehe: 800 }, { breite: 390, hoehe: 844 }];
export const THEMEN = ['light', 'dark'];

// A bot with an open position near its liquidation, so its card shows all
// its parts.
export const IM_MINUS = {
  running: true, position: 'LONG', entry: '100', liq_price: '80', size: 1, pnl_usdt: -12, pnl_pct: -3.2, sl_pct: 2,
  leverage: 5, reserve_pct: 10, margin_mode: 'isolated', symbol: 'ETH', waehrung: 'usdc',
};

// One browser per suite file.
let browser;
before(async () => { browser = await starteBrowser(); });
after(async () => { await browser?.close(); });

// Counts the page's open calls to the core, so a check waits until what a
// screen asked for has arrived and been drawn.
function offeneRufe(seite) {
  let offen = 0;
  const ist = (r) => r.url().includes('/ipc/');
  seite.on('request', (r) => { if (ist(r)) offen += 1; });
  const fertig = (r) => { if (ist(r)) offen -= 1; };
  seite.on('requestfinished', fertig);
  seite.on('requestfailed', fertig);
  return () => offen;
}

export async function still(seite) {
  await bis(async () => {
    if (seite.offen() > 0) return false;
    await ruhig(seite);
    // Dialogs fade in: colours are judged once they stand still (endless
    // ones such as a spinner aside).
    return seite.offen() === 0 && seite.evaluate(() => document.getAnimations().every((a) =>
      a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity));
  });
  await ruhig(seite);
}

export async function seiteMit(kern, groesse, vorher = async () => {}) {
  // The page's own policy allows no inline script; axe comes in from the test.
  const seite = await neueSeite(browser, { ...groesse, bypassCSP: true });
  seite.offen = offeneRufe(seite);
  await vorher(seite);
  await seite.goto(kern.url);
  return seite;
}

// The findings that count, each with where it was seen and a few targets.
export async function pruefe(seite, wo) {
  await still(seite);
  if (!(await seite.evaluate(() => 'axe' in window))) await seite.addScriptTag({ content: AXE });
  const funde = await seite.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join(' | ')}`);
  });
  return funde.map((f) => `${wo}: ${f}`);
}

export async function schliessen(seite) {
  for (let i = 0; i < 4 && (await seite.locator('.modal-backdrop').count()) > 0; i += 1) {
    await seite.keyboard.press('Escape');
    await ruhig(seite);
  }
}
