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

// Texts under `wahl` still in German after a switch: text, accessible name,
// title or placeholder of a shown element that is a text of the German
// tables and of no table entry in the current language. Toasts and banners
// keep the language they were raised in until they go. Each as
// "tag.class: text".
export const deutscheReste = (seite, wahl = 'body') => seite.evaluate(async (w) => {
  const [{ TABELLEN }, { aktuelleSprache }] = await Promise.all([import('/shell/texte.js'), import('/shell/i18n.js')]);
  const texte = (o, aus = new Set()) => {
    for (const v of Object.values(o)) {
      if (typeof v === 'string') aus.add(v.trim());
      else if (v && typeof v === 'object') texte(v, aus);
    }
    return aus;
  };
  const sprache = aktuelleSprache();
  if (sprache === 'de') return [];
  const hier = texte(TABELLEN[sprache]);
  const deutsch = [...texte(TABELLEN.de)].filter((t) => t.length > 1 && !hier.has(t));
  const gleich = new Set(deutsch.filter((t) => !t.includes('{{')));
  // Texts with values filled in: their fixed parts, when long enough to say something.
  const muster = deutsch.filter((t) => t.includes('{{') && t.replace(/\{\{[^}]*\}\}/g, '').trim().length >= 8)
    .map((t) => new RegExp(`^${t.split(/\{\{[^}]*\}\}/).map((x) => x.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('.+?')}$`, 's'));
  const reste = [];
  const pruefen = (el, text) => {
    const t = (text ?? '').trim();
    if (t && (gleich.has(t) || muster.some((m) => m.test(t)))) reste.push(`${el.tagName.toLowerCase()}.${el.className}: ${t}`);
  };
  for (const wurzel of document.querySelectorAll(w)) {
    for (const el of [wurzel, ...wurzel.querySelectorAll('*')]) {
      if (!el.checkVisibility() || el.closest('#toast-host, #error-host')) continue;
      for (const a of ['aria-label', 'title', 'placeholder', 'alt']) if (el.hasAttribute(a)) pruefen(el, el.getAttribute(a));
      for (const n of el.childNodes) if (n.nodeType === Node.TEXT_NODE) pruefen(el, n.textContent);
    }
  }
  return reste;
}, wahl);

// Switches the page's language as the user does, with the title bar's
// language buttons (unfolded first where the window is narrow), and waits
// until the frame speaks it; then opens `view` anew when given.
export async function sprache(seite, code, view) {
  const knopf = seite.locator(`#lang-switch button[data-lang="${code}"]`);
  if (await knopf.getAttribute('aria-pressed') !== 'true') {
    if (!(await knopf.isVisible())) await seite.click('#lang-switch button[aria-pressed="true"]');
    await knopf.click();
  }
  await seite.waitForFunction((c) => document.documentElement.lang === c
    && document.querySelector(`#lang-switch button[data-lang="${c}"]`)?.getAttribute('aria-pressed') === 'true', code);
  const reste = await deutscheReste(seite);
  if (reste.length) throw new Error(`nach dem Wechsel auf ${code} noch deutsch:\n${reste.join('\n')}`);
  if (view) await navigiere(seite, view);
}
