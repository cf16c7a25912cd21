// What the user sees of progress, success and failure: toasts, the error
// banner, dialogs and working buttons. Texts go in as text, never as markup.
import { uebersetze } from './i18n.js';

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

// A toast of kind info, ok or warn for 4.2 seconds.
export function meldung(text, art = 'info') {
  const el = document.createElement('div');
  el.className = `toast toast-${ARTEN.has(art) ? art : 'info'}`;
  el.setAttribute('role', 'status');
  el.textContent = String(text ?? '');
  host('toast-host').append(el);
  setTimeout(() => el.remove(), 4200);
  return el;
}

// The one error banner; a new one replaces the old at once.
export function fehlerBanner(text, { bleibt = false } = {}) {
  const h = host('error-host');
  h.replaceChildren();
  const banner = document.createElement('div');
  banner.className = 'error-banner';
  banner.setAttribute('role', 'alert');
  const inhalt = document.createElement('span');
  inhalt.className = 'error-text';
  inhalt.textContent = `⚠ ${String(text ?? '')}`;
  const zu = document.createElement('button');
  zu.type = 'button';
  zu.className = 'error-close';
  zu.textContent = '✕';
  zu.setAttribute('aria-label', uebersetze('common.close'));
  zu.addEventListener('click', () => banner.remove());
  banner.append(inhalt, zu);
  h.append(banner);
  if (!bleibt) setTimeout(() => banner.remove(), 8000);
  return banner;
}

export function fehlerBannerWeg() {
  document.getElementById('error-host')?.replaceChildren();
}

// Marks a button as working (disabled) or releases it.
export function ladeZustand(el, an) {
  if (!el) return;
  if (an) {
    el.setAttribute('data-loading', '');
    el.disabled = true;
  } else {
    el.removeAttribute('data-loading');
    el.disabled = false;
  }
}

const sichtbar = (el) => el && !el.hidden && el.isConnected && getComputedStyle(el).display !== 'none';

// The visible modal backdrops in page order.
export function offeneDialoge() {
  return [...document.querySelectorAll('.modal-backdrop')].filter(sichtbar);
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

  let offen = true;
  const taste = (e) => {
    if (e.key === 'Escape' && offeneDialoge().at(-1) === hinten) { e.preventDefault(); schliessen(); }
  };
  function schliessen() {
    if (!offen) return;
    offen = false;
    document.removeEventListener('keydown', taste, true);
    hinten.remove();
  }
  zu.addEventListener('click', schliessen);
  hinten.addEventListener('click', (e) => { if (e.target === hinten) schliessen(); });
  document.addEventListener('keydown', taste, true);
  document.body.append(hinten);
  beiOffen?.(box, schliessen);
  return schliessen;
}

// The confirmation box (stands in for the native message box): title, text,
// OK and Cancel; answers true exactly on OK.
function frage(text) {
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
    titel.id = `frage-${Date.now()}`;
    const satz = document.createElement('p');
    satz.className = 'modal-text';
    satz.textContent = String(text ?? '');
    box.setAttribute('aria-labelledby', titel.id);
    const knoepfe = document.createElement('div');
    knoepfe.className = 'modal-knoepfe';
    const nein = document.createElement('button');
    nein.type = 'button';
    nein.dataset.action = 'cancel';
    nein.className = 'btn';
    nein.textContent = uebersetze('common.cancel');
    const ja = document.createElement('button');
    ja.type = 'button';
    ja.dataset.action = 'ok';
    ja.className = 'btn btn-primary';
    ja.textContent = uebersetze('common.ok');
    knoepfe.append(nein, ja);
    box.append(titel, satz, knoepfe);
    hinten.append(box);
    const ende = (antwort) => {
      document.removeEventListener('keydown', taste, true);
      hinten.remove();
      fertig(antwort);
    };
    const taste = (e) => {
      if (e.key === 'Escape' && offeneDialoge().at(-1) === hinten) { e.preventDefault(); e.stopPropagation(); ende(false); }
    };
    nein.addEventListener('click', () => ende(false));
    ja.addEventListener('click', () => ende(true));
    document.addEventListener('keydown', taste, true);
    document.body.append(hinten);
    // A slip of the Enter key must not confirm a destructive action.
    nein.focus();
  });
}

// Asks for confirmation; when no box can be shown, nothing happens.
export async function bestaetige(text) {
  try {
    return await frage(text);
  } catch (e) {
    console.warn('Rückfrage nicht möglich:', e);
    return false;
  }
}

export function bestaetigungEinsetzen() {
  window.confirm = bestaetige;
}

// Keeps the reading position of lists marked data-liste across a redraw:
// call before redrawing, then call the answer after.
export function listenMerken(root = document) {
  const gemerkt = [];
  for (const liste of root.querySelectorAll('[data-liste]')) {
    if (liste.scrollTop <= 0) continue;
    const oben = liste.getBoundingClientRect().top;
    const erstes = [...liste.querySelectorAll('[data-key]')].find((k) => k.getBoundingClientRect().bottom > oben);
    gemerkt.push({
      name: liste.dataset.liste,
      key: erstes?.dataset.key,
      abstand: erstes ? erstes.getBoundingClientRect().top - oben : 0,
      scroll: liste.scrollTop,
    });
  }
  return (neuRoot = root) => {
    for (const g of gemerkt) {
      const liste = neuRoot.querySelector(`[data-liste="${CSS.escape(g.name)}"]`);
      if (!liste) continue;
      const kind = g.key != null ? liste.querySelector(`[data-key="${CSS.escape(g.key)}"]`) : null;
      if (kind) {
        const jetzt = kind.getBoundingClientRect().top - liste.getBoundingClientRect().top;
        liste.scrollTop += jetzt - g.abstand;
      } else {
        liste.scrollTop = g.scroll;
      }
    }
  };
}
