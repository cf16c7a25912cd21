// Keyboard focus across redraws: screens and dialogs replace their markup,
// so the element that had the focus is found again by what it is (id, or
// its data attributes, or its classes) rather than by identity.

const FOKUSSIERBAR = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])', 'select:not([disabled])',
  'textarea:not([disabled])', 'summary', '[tabindex]:not([tabindex="-1"])',
].join(',');

// The elements of root that Tab reaches, in document order.
export function fokussierbar(root) {
  return [...root.querySelectorAll(FOKUSSIERBAR)].filter((el) =>
    el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden' && !el.closest('[inert]'));
}

// What tells an element apart: its id, else its data attributes, else its
// classes, behind what tells its nearest such ancestor apart (a plain
// summary is the one of its section).
export function merkmal(el) {
  if (el.id) return `#${CSS.escape(el.id)}`;
  const tag = el.tagName.toLowerCase();
  const daten = [...el.attributes].filter((a) => a.name.startsWith('data-') && a.name !== 'data-loading');
  if (daten.length) return tag + daten.map((a) => `[${a.name}="${CSS.escape(a.value)}"]`).join('');
  const eigen = tag + [...el.classList].filter((k) => !k.startsWith('is-')).map((k) => `.${CSS.escape(k)}`).join('');
  const vorfahr = el.parentElement?.closest('[id], [data-setup-klappe], [data-konto], [data-feld]');
  return vorfahr ? `${merkmal(vorfahr)} ${eigen}` : eigen;
}

// Remembers the focused element (or the given one); the answer puts the
// focus back on it or on its redrawn twin below root, and tells whether it could.
export function fokusMerken(el = document.activeElement) {
  if (!el || el === document.body || el === document.documentElement) return () => false;
  const wahl = merkmal(el);
  const stelle = einfuegemarke(el);
  return (root = document) => {
    const ziel = el.isConnected ? el : (wahl && root.querySelector(wahl));
    if (!ziel || ziel.disabled) return false;
    ziel.focus({ preventScroll: true });
    if (ziel !== el) einfuegemarkeSetzen(ziel, stelle);
    return document.activeElement === ziel;
  };
}

// Where the caret stands in a text field (null for other elements): a field
// drawn anew puts it back, so that typing goes on where it was.
export function einfuegemarke(el) {
  try {
    return typeof el?.selectionStart === 'number' ? [el.selectionStart, el.selectionEnd, el.selectionDirection] : null;
  } catch {
    return null;
  }
}

export function einfuegemarkeSetzen(el, stelle) {
  if (!stelle || typeof el?.setSelectionRange !== 'function') return;
  const n = el.value.length;
  try { el.setSelectionRange(Math.min(stelle[0], n), Math.min(stelle[1], n), stelle[2]); } catch { /* not a text field */ }
}

// A return that could not happen yet (the element was marked as working, or
// is about to be drawn anew): the next release or redraw makes it up, unless
// the user has put the focus somewhere meanwhile.
let ausstehend = null;

export function fokusZurueck(zurueck) {
  ausstehend = zurueck() ? null : zurueck;
}

export function fokusNachholen(root = document) {
  if (!ausstehend) return;
  const frei = !document.activeElement || document.activeElement === document.body;
  if (frei && ausstehend(root)) ausstehend = null;
}

if (typeof document !== 'undefined') {
  document.addEventListener('focusin', (e) => { if (e.target !== document.body) ausstehend = null; });
}
