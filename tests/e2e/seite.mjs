// Helpers for tests of the page: the accepted legal version, a page that is
// past the gate, and reading settings straight from the core.
import { readFileSync } from 'node:fs';
import { rechtsVersion } from '../../ui/shell/recht-text.js';
import { neueSeite, mitUnterwegs, GRENZE_MS, VERSION } from './harness.mjs';

const text = (n) => readFileSync(new URL(`../../ui/recht/${n}`, import.meta.url), 'utf8');
export const RECHTS_VERSION = rechtsVersion(text('agb.en.md'), text('datenschutz.en.md'));

export async function einstellung(kern, key) {
  return (await kern.rufe('get_setting', { key })).ok;
}

export async function setzen(kern, werte) {
  for (const [key, value] of Object.entries(werte)) {
    const a = await kern.rufe('set_setting', { key, value });
    if (a.ok !== 'ok') throw new Error(`set_setting ${key}: ${JSON.stringify(a)}`);
  }
}

// A core whose user has been here before: texts accepted, not the first run.
export async function bekannt(kern, weitere = {}) {
  await setzen(kern, {
    legal_accepted_version: RECHTS_VERSION, first_run: 'false', neuigkeiten_gesehen: VERSION, ...weitere,
  });
}

// Opens the page and waits until the first screen is drawn.
export async function oeffne(browser, kern, groesse = {}) {
  const seite = await neueSeite(browser, groesse);
  await seite.goto(kern.url);
  await seite.waitForSelector('html[data-bereit="ja"]');
  return seite;
}

export const ansicht = (seite) => seite.locator('#main').getAttribute('data-ansicht');

export async function navigiere(seite, view, anker) {
  await seite.evaluate(([v, a]) => document.dispatchEvent(
    new CustomEvent('zelkor-navigate', { detail: { view: v, anker: a } })), [view, anker]);
}

// Presses the mouse in the middle of `box` (a boundingBox) and keeps it down:
// what the page does between pressing and releasing.
export async function druecken(seite, box) {
  await seite.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await seite.mouse.down();
}

// Waits until the check holds (polled), at most `ms`.
export async function bis(pruefen, ms = GRENZE_MS) {
  const ende = Date.now() + ms;
  for (;;) {
    if (await pruefen()) return;
    if (Date.now() > ende) {
      const e = new Error(`Bedingung nicht erfüllt: ${pruefen}`);
      e.zeitUm = true;
      throw mitUnterwegs(e);
    }
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

// Waits until the core holds the value: the page stores some settings as it
// draws, without waiting for the answer.
export async function einstellungWird(kern, key, wert) {
  let zuletzt;
  try {
    await bis(async () => (zuletzt = await einstellung(kern, key)) === wert);
  } catch {
    throw new Error(`Einstellung ${key}: ${JSON.stringify(zuletzt)} statt ${JSON.stringify(wert)}`);
  }
}

// The next answer of a command the page asks for.
export const antwortAuf = (seite, befehl, pruefen = () => true) => seite.waitForResponse(
  (r) => r.url().endsWith(`/ipc/${befehl}`) && pruefen(r.request().postDataJSON() ?? {}));

// Lets the page finish what the last answer started (its promise chains and
// the frame they draw) before a test asserts that something did not happen.
export const ruhig = (seite) => seite.evaluate(() => new Promise((ok) =>
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 0)))));

// The page and the boxes inside `wahl` that would scroll sideways: each as
// "tag.class scrollWidth>clientWidth".
export const seitwaerts = (seite, wahl) => seite.evaluate((w) => {
  const kisten = [document.scrollingElement, ...document.querySelectorAll(`${w}, ${w} *`)];
  return kisten.filter((el) => el.clientWidth > 0 && el.scrollWidth > el.clientWidth
    && (el === document.scrollingElement || getComputedStyle(el).overflowX !== 'visible'))
    .map((el) => `${el.tagName.toLowerCase()}.${el.className} ${el.scrollWidth}>${el.clientWidth}`);
}, wahl);

// What sticks out of each box matched by `wahl`: descendants whose right
// edge passes the box's, each as "text (px past)".
export const ragtHeraus = (seite, wahl) => seite.evaluate((w) => [...document.querySelectorAll(w)].flatMap((kiste) => {
  const rechts = kiste.getBoundingClientRect().right;
  return [...kiste.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > rechts + 0.5)
    .map((e) => `${e.textContent.trim()} (${Math.round(e.getBoundingClientRect().right - rechts)} px)`);
}), wahl);

// The fields under `wurzel` marked invalid, each by its id (or data-form,
// data-feld) with the sentence that describes it; and where the focus is.
export const feldFehlerVon = (seite, wurzel = 'body') => seite.evaluate((sel) => {
  const name = (e) => e.id || e.dataset.form || e.dataset.feld || e.tagName;
  const fehler = Object.fromEntries([...document.querySelector(sel).querySelectorAll('[aria-invalid="true"]')].map((e) => [
    name(e), (e.getAttribute('aria-describedby') ?? '').split(/\s+/).map((id) => document.getElementById(id))
      .find((s) => s?.classList.contains('feld-fehler'))?.textContent ?? null,
  ]));
  const f = document.activeElement;
  return { fehler, fokus: f && f !== document.body ? name(f) : null };
}, wurzel);

// Switches the page's language and draws the screen anew.
export async function sprache(seite, code, view) {
  await seite.evaluate((c) => import('/shell/i18n.js').then((m) => m.spracheSetzen(c)), code);
  if (view) await navigiere(seite, view);
}
