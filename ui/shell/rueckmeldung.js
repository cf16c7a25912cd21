// What the user sees of progress, success and failure: toasts, the error
// banner, dialogs and working buttons. Texts go in as text, never as markup.
import { uebersetze } from './i18n.js';
import { fokussierbar, fokusMerken, fokusZurueck, fokusNachholen } from './fokus.js';
import { naechsterSchrittHtml } from './naechster-schritt.js';

function host(id) {
  let el = document.getElementById(id);
  if (!el) {
    el = document.createElement('div');
    el.id = id;
    document.body.append(el);
  }
  return el;
}

const ARTEN = new Set(['info', 'ok', 'warn']);
// More at once would only push each other out of sight.
const HOECHSTENS = 3;

// An open dialog leaves room at its bottom for the toasts' height.
let verfolgt = null;
function hoeheVerfolgen(h) {
  if (verfolgt === h) return;
  verfolgt = h;
  new ResizeObserver(() => {
    document.body.style.setProperty('--toast-hoehe', `${h.offsetHeight}px`);
  }).observe(h, { box: 'border-box' });
}

// A toast of kind info, ok or warn for 4.2 seconds. It sits in its own row
// below the screen, so it covers nothing; a warning still up is out of date
// once anything newer is said, and the same text is said once.
export function meldung(text, art = 'info') {
  const satz = String(text ?? '');
  const h = host('toast-host');
  hoeheVerfolgen(h);
  for (const alt of h.querySelectorAll('.toast')) {
    if (alt.classList.contains('toast-warn') || alt.textContent === satz) alt.remove();
  }
  while (h.children.length >= HOECHSTENS) h.firstElementChild.remove();
  const el = document.createElement('div');
  el.className = `toast toast-${ARTEN.has(art) ? art : 'info'}`;
  el.setAttribute('role', 'status');
  el.textContent = satz;
  h.append(el);
  setTimeout(() => el.remove(), 4200);
  return el;
}

// The one error banner; a new one replaces the old at once. It sits in its
// own row above the screen and pushes it down rather than covering its title.
// `aktionen`: buttons [{ text, tun }] that offer the way out of the error;
// the banner goes once one of them succeeded.
// `fehler`: a caught error (a KernFehler names its kind) or a text.
export function fehlerBanner(fehler, { bleibt = false, aktionen = [] } = {}) {
  const h = host('error-host');
  h.replaceChildren();
  const banner = document.createElement('div');
  banner.className = 'error-banner';
  banner.setAttribute('role', 'alert');
  const inhalt = document.createElement('span');
  inhalt.className = 'error-text';
  inhalt.textContent = `⚠ ${String(fehler?.message ?? fehler ?? '')}`;
  // A connection error says what to do next, with the way to the card.
  const schritt = naechsterSchrittHtml(fehler, { tag: 'span' });
  if (schritt) {
    inhalt.insertAdjacentHTML('beforeend', schritt);
    inhalt.addEventListener('click', (e) => {
      const weg = e.target.closest('[data-gehe]');
      if (!weg) return;
      banner.remove();
      document.dispatchEvent(new CustomEvent('zelkor-navigate', { detail: { view: weg.dataset.gehe, anker: weg.dataset.anker } }));
    });
  }
  const zu = document.createElement('button');
  zu.type = 'button';
  zu.className = 'error-close';
  zu.textContent = '✕';
  zu.setAttribute('aria-label', uebersetze('common.close'));
  zu.addEventListener('click', () => banner.remove());
  banner.append(inhalt);
  for (const { text: beschriftung, tun } of aktionen) {
    const knopf = document.createElement('button');
    knopf.type = 'button';
    knopf.className = 'btn btn-sm error-aktion';
    knopf.textContent = beschriftung;
    knopf.addEventListener('click', async () => {
      ladeZustand(knopf, true);
      try {
        if (await tun()) banner.remove();
      } finally {
        ladeZustand(knopf, false);
      }
    });
    banner.append(knopf);
  }
  banner.append(zu);
  h.append(banner);
  if (!bleibt) setTimeout(() => banner.remove(), 8000);
  return banner;
}

export function fehlerBannerWeg() {
  document.getElementById('error-host')?.replaceChildren();
}

// Marks a button as working (disabled) or releases it; a focus that had to
// wait for it comes back.
export function ladeZustand(el, an) {
  if (!el) return;
  if (an) {
    el.setAttribute('data-loading', '');
    el.disabled = true;
  } else {
    el.removeAttribute('data-loading');
    el.disabled = false;
    fokusNachholen();
  }
}

const sichtbar = (el) => el && !el.hidden && el.isConnected && getComputedStyle(el).display !== 'none';

// The visible modal backdrops in page order.
export function offeneDialoge() {
  return [...document.querySelectorAll('.modal-backdrop')].filter(sichtbar);
}

// --- Holding the keyboard ----------------------------------------------------

// Open modal dialogs, the topmost last: { hinten, schliessen, escape, zurueck }.
const gehalten = [];

function loslassen(eintrag) {
  const i = gehalten.indexOf(eintrag);
  if (i < 0) return;
  gehalten.splice(i, 1);
  document.body.classList.toggle('dialog-offen', gehalten.length > 0);
  // Only the topmost dialog gives the focus back; a dialog below it takes it
  // where it was, or on its first control.
  if (i === gehalten.length) {
    fokusZurueck(eintrag.zurueck);
    const darunter = gehalten.at(-1);
    if (darunter && !darunter.hinten.contains(document.activeElement)) {
      (fokussierbar(darunter.hinten)[0] ?? darunter.hinten).focus();
    }
  }
}

function oberster() {
  // Dialogs removed from outside (the voice "close", the back gesture).
  for (const e of [...gehalten]) if (!e.hinten.isConnected) loslassen(e);
  return gehalten.at(-1) ?? null;
}

function taste(e) {
  const d = oberster();
  if (!d) return;
  if (e.key === 'Escape') {
    // Nothing behind a dialog reacts to its Escape.
    e.preventDefault();
    e.stopPropagation();
    if (d.escape) d.schliessen();
    return;
  }
  if (e.key !== 'Tab') return;
  const liste = fokussierbar(d.hinten);
  const i = liste.indexOf(document.activeElement);
  if (liste.length === 0 || i < 0 || (e.shiftKey && i === 0) || (!e.shiftKey && i === liste.length - 1)) {
    e.preventDefault();
    (e.shiftKey ? liste.at(-1) : liste[0])?.focus();
  }
}

// A click elsewhere (the banner's close button excepted) must not carry the
// focus out of the dialog.
function fokusHalten(e) {
  const d = oberster();
  if (!d || d.hinten.contains(e.target) || e.target.closest?.('#error-host, #toast-host')) return;
  (fokussierbar(d.hinten)[0] ?? d.hinten).focus();
}

let beobachtet = false;
function beobachten() {
  if (beobachtet) return;
  beobachtet = true;
  document.addEventListener('keydown', taste, true);
  document.addEventListener('focusin', fokusHalten, true);
  new MutationObserver(() => oberster()).observe(document.body, { childList: true });
}

// Makes a modal backdrop (already in the page) hold the keyboard: Tab stays
// inside, Escape calls `schliessen` unless `escape` is false, and when the
// backdrop leaves the page the focus goes back to where it was. `fokus` is
// the element to start on (default: the first that takes the focus).
export function dialogHalten(hinten, { schliessen = () => hinten.remove(), escape = true, fokus } = {}) {
  beobachten();
  const eintrag = { hinten, schliessen, escape, zurueck: fokusMerken() };
  gehalten.push(eintrag);
  document.body.classList.add('dialog-offen');
  if (!hinten.hasAttribute('tabindex')) hinten.tabIndex = -1;
  (fokus ?? fokussierbar(hinten)[0] ?? hinten).focus();
  return () => loslassen(eintrag);
}

// A modal form with a close button; answers its close function.
export function formularDialog(html, beiOffen) {
  const hinten = document.createElement('div');
  hinten.className = 'modal-backdrop';
  const box = document.createElement('div');
  box.className = 'modal modal-form';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  const zu = document.createElement('button');
  zu.type = 'button';
  zu.className = 'modal-zu';
  zu.textContent = '×';
  zu.title = uebersetze('common.close');
  zu.setAttribute('aria-label', uebersetze('common.close'));
  const inhalt = document.createElement('div');
  inhalt.className = 'modal-inhalt';
  inhalt.innerHTML = html;
  box.append(zu, inhalt);
  hinten.append(box);

  let loslassen = null;
  function schliessen() {
    if (!loslassen) return;
    hinten.remove();
    loslassen();
    loslassen = null;
  }
  zu.addEventListener('click', schliessen);
  hinten.addEventListener('click', (e) => { if (e.target === hinten) schliessen(); });
  document.body.append(hinten);
  // The form's first field rather than the close button, when it has one.
  loslassen = dialogHalten(hinten, { schliessen, fokus: fokussierbar(inhalt)[0] ?? zu });
  beiOffen?.(box, schliessen);
  // A form drawn by beiOffen: its first field, not the close button.
  if (document.activeElement === zu) fokussierbar(inhalt)[0]?.focus();
  dialogBenennen(box, inhalt);
  return schliessen;
}

// A dialog is named by its first heading; a form drawn later, or drawn anew,
// brings a new heading.
let formulare = 0;
function dialogBenennen(box, inhalt) {
  const benennen = () => {
    const kopf = inhalt.querySelector('h1, h2, h3');
    if (!kopf) return;
    if (!kopf.id) { formulare += 1; kopf.id = `formular-${formulare}-titel`; }
    box.setAttribute('aria-labelledby', kopf.id);
  };
  benennen();
  const beobachter = new MutationObserver(() => { if (box.isConnected) benennen(); else beobachter.disconnect(); });
  beobachter.observe(inhalt, { childList: true, subtree: true });
}

// The confirmation box (stands in for the native message box): title, text,
// Cancel and the button that names the action (`ja`); answers true exactly
// on that button.
let fragen = 0;
function frage(text, ja) {
  return new Promise((fertig) => {
    const hinten = document.createElement('div');
    hinten.className = 'modal-backdrop modal-frage';
    const box = document.createElement('div');
    box.className = 'modal modal-confirm';
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-modal', 'true');
    const titel = document.createElement('h2');
    titel.className = 'modal-titel';
    titel.textContent = 'Zelkor·Core';
    fragen += 1;
    titel.id = `frage-${fragen}-titel`;
    const satz = document.createElement('p');
    satz.className = 'modal-text';
    satz.id = `frage-${fragen}-text`;
    satz.textContent = String(text ?? '');
    box.setAttribute('aria-labelledby', titel.id);
    box.setAttribute('aria-describedby', satz.id);
    const knoepfe = document.createElement('div');
    knoepfe.className = 'modal-knoepfe';
    const nein = document.createElement('button');
    nein.type = 'button';
    nein.dataset.action = 'cancel';
    nein.className = 'btn';
    nein.textContent = uebersetze('common.cancel');
    const jaKnopf = document.createElement('button');
    jaKnopf.type = 'button';
    jaKnopf.dataset.action = 'ok';
    jaKnopf.className = 'btn btn-primary';
    jaKnopf.textContent = String(ja ?? '').trim() || uebersetze('common.ok');
    knoepfe.append(nein, jaKnopf);
    box.append(titel, satz, knoepfe);
    hinten.append(box);
    let loslassen = null;
    const ende = (antwort) => {
      hinten.remove();
      loslassen?.();
      fertig(antwort);
    };
    nein.addEventListener('click', () => ende(false));
    jaKnopf.addEventListener('click', () => ende(true));
    document.body.append(hinten);
    // A slip of the Enter key must not confirm a destructive action.
    loslassen = dialogHalten(hinten, { schliessen: () => ende(false), fokus: nein });
  });
}

// Asks for confirmation; `ja` names the action on its button ("Log
// aufräumen", "Bot entfernen"), since "OK" says nothing about what happens.
// When no box can be shown, nothing happens.
export async function bestaetige(text, { ja } = {}) {
  try {
    return await frage(text, ja);
  } catch (e) {
    console.warn('Rückfrage nicht möglich:', e);
    return false;
  }
}

export function bestaetigungEinsetzen() {
  window.confirm = bestaetige;
}

// The element that scrolls for el: el itself, else its nearest scrolling
// ancestor (a list that grows with the page scrolls with the page).
function scrollerVon(el) {
  for (let e = el; e && e !== document.body; e = e.parentElement) {
    if (e.scrollHeight > e.clientHeight && /(auto|scroll)/.test(getComputedStyle(e).overflowY)) return e;
  }
  return document.scrollingElement;
}

// Keeps the reading position of lists marked data-liste across a redraw:
// call before redrawing, then call the answer after.
export function listenMerken(root = document) {
  const gemerkt = [];
  for (const liste of root.querySelectorAll('[data-liste]')) {
    const scroller = scrollerVon(liste);
    if (scroller.scrollTop <= 0) continue;
    const oben = Math.max(scroller.getBoundingClientRect().top, liste.getBoundingClientRect().top);
    const erstes = [...liste.querySelectorAll('[data-key]')].find((k) => k.getBoundingClientRect().bottom > oben);
    gemerkt.push({
      name: liste.dataset.liste,
      key: erstes?.dataset.key,
      abstand: erstes ? erstes.getBoundingClientRect().top - scroller.getBoundingClientRect().top : 0,
      scroll: scroller.scrollTop,
    });
  }
  return (neuRoot = root) => {
    for (const g of gemerkt) {
      const liste = neuRoot.querySelector(`[data-liste="${CSS.escape(g.name)}"]`);
      if (!liste) continue;
      const scroller = scrollerVon(liste);
      const kind = g.key != null ? liste.querySelector(`[data-key="${CSS.escape(g.key)}"]`) : null;
      if (kind) {
        const jetzt = kind.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
        scroller.scrollTop += jetzt - g.abstand;
      } else {
        scroller.scrollTop = g.scroll;
      }
    }
  };
}
