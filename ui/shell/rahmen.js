// Title bar and status bar: exchange chip, language buttons, theme,
// direction colours, and the status lights from the core's status loop.
import { SPRACHEN, aktuelleSprache, uebersetze } from './i18n.js';
import { rufe, rufeStreng, einstellungLesen, einstellungSetzen } from './rufe.js';
import {
  anfangsStatus, statusUebernehmen, statusZeilen, chipZustand,
  THEMA_ICON, thema, naechstesThema, FARBEN_VORGABE, farbenUebernehmen, farbTripel,
} from './status.js';

// --- Status bar ------------------------------------------------------------

let status = anfangsStatus();

// The shared interface state other screens read (the setup guide listens to
// "app-stand").
export const appStand = { wecker: 'off', weckerDetail: null };

export function versionSetzen(version) {
  status = { ...status, version };
  statusZeichnen();
}
export const statusJetzt = () => ({ ...status });

export function statusZeichnen() {
  const zeilen = statusZeilen(status, uebersetze);
  for (const [id, z] of Object.entries(zeilen)) {
    const el = document.getElementById(id);
    if (!el) continue;
    const text = el.querySelector('.status-text') ?? el;
    text.textContent = z.text;
    if (z.zustand) el.dataset.state = z.zustand;
  }
  const punkt = document.querySelector('#item-claude .dot');
  if (punkt) punkt.dataset.connected = String(status.claude);
}

// Counts "connection-status" events, so that the answer of a check started
// before a newer event does not overwrite it.
let statusStand = 0;
export const statusStandJetzt = () => statusStand;

export function statusEreignis(payload) {
  statusStand += 1;
  status = statusUebernehmen(status, payload ?? {});
  statusZeichnen();
  const vorher = `${appStand.wecker}|${appStand.weckerDetail}`;
  appStand.wecker = status.wecker;
  appStand.weckerDetail = status.weckerDetail;
  if (`${appStand.wecker}|${appStand.weckerDetail}` !== vorher) {
    window.dispatchEvent(new CustomEvent('app-stand', { detail: { ...appStand } }));
  }
}

export function claudeSetzen(verbunden, seit = statusStand) {
  if (seit !== statusStand) return;
  status = { ...status, claude: verbunden === true };
  statusZeichnen();
}

export function statusTooltips() {
  const werte = {
    getrennt: uebersetze('status.disconnected'),
    teilweise: uebersetze('status.state_warn'),
    fehler: uebersetze('status.state_error'),
    aus: uebersetze('status.state_off'),
  };
  const tips = {
    'item-wecker': uebersetze('status.tip_wecker', werte),
    'item-claude': uebersetze('status.tip_claude', {
      ...werte, ort: `${uebersetze('nav.setup')} → ${uebersetze('setup.step2_title')}`,
    }),
    'item-vps': uebersetze('status.tip_vps', { ...werte, tab: uebersetze('nav.bots') }),
    'item-db': uebersetze('status.tip_db', werte),
  };
  for (const [id, tip] of Object.entries(tips)) {
    const el = document.getElementById(id);
    if (!el) continue;
    el.title = tip;
    el.dataset.erklaerung = tip;
  }
  erklaerungVerdrahten();
}

// The hover title does not come with the keyboard: a focused item of the
// status bar shows its explanation above it, until it loses the focus or
// Escape hides it.
let erklaerungDa = false;
function erklaerungVerdrahten() {
  const leiste = document.querySelector('.status-bar');
  if (erklaerungDa || !leiste) return;
  erklaerungDa = true;
  const box = document.createElement('div');
  box.id = 'status-erklaerung';
  box.setAttribute('role', 'tooltip');
  box.hidden = true;
  document.body.append(box);
  const zeigen = (item) => {
    box.textContent = item.dataset.erklaerung ?? '';
    box.hidden = false;
    const r = item.getBoundingClientRect();
    box.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - box.offsetWidth - 8))}px`;
  };
  for (const item of leiste.querySelectorAll('.status-item')) {
    item.tabIndex = 0;
    item.setAttribute('aria-describedby', box.id);
  }
  leiste.addEventListener('focusin', (e) => {
    const item = e.target.closest('.status-item');
    if (item) zeigen(item);
  });
  leiste.addEventListener('focusout', () => { box.hidden = true; });
  leiste.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !box.hidden) {
      e.preventDefault();
      e.stopPropagation();
      box.hidden = true;
    }
  });
}

// --- Exchange chip ---------------------------------------------------------

let boersen = null;

export function chipZeichnen() {
  const chip = document.getElementById('hl-status');
  if (!chip) return;
  const z = chipZustand(boersen, uebersetze);
  chip.dataset.state = z.zustand;
  chip.title = z.tooltip;
  chip.setAttribute('aria-label', z.tooltip);
  document.getElementById('hl-status-name').textContent = z.name;
}

export async function chipAktualisieren() {
  const antwort = await rufe('boersen_status', {}, null);
  boersen = Array.isArray(antwort) ? antwort : null;
  chipZeichnen();
}

// --- Theme -----------------------------------------------------------------

let aktuellesThema = 'system';

export function themaSetzen(name) {
  aktuellesThema = thema(name);
  document.documentElement.dataset.theme = aktuellesThema;
  themaKnopfTexte();
  return aktuellesThema;
}

export function themaKnopfTexte() {
  const label = uebersetze(`theme.${aktuellesThema}`);
  const icon = document.getElementById('theme-icon');
  if (icon) {
    icon.innerHTML = THEMA_ICON[aktuellesThema];
    icon.dataset.thema = aktuellesThema;
  }
  const text = document.getElementById('theme-label');
  if (text) text.textContent = label;
  const knopf = document.getElementById('theme-toggle');
  if (knopf) {
    knopf.setAttribute('aria-label', `${uebersetze('theme.label')}: ${label}`);
    knopf.title = knopf.getAttribute('aria-label');
  }
}

export function themaKnopfVerdrahten() {
  document.getElementById('theme-toggle')?.addEventListener('click', () => {
    einstellungSetzen('theme', themaSetzen(naechstesThema(aktuellesThema)));
  });
}

// --- Direction colours -----------------------------------------------------

let farben = { ...FARBEN_VORGABE };
export const richtungsfarben = () => ({ ...farben });

function farbenAufSeite(f) {
  const s = document.documentElement.style;
  for (const p of ['--up', '--down', '--up-rgb', '--down-rgb']) s.removeProperty(p);
  if (f.schema === 'custom') {
    document.documentElement.dataset.direction = 'custom';
    s.setProperty('--up', f.hoch);
    s.setProperty('--down', f.runter);
    s.setProperty('--up-rgb', farbTripel(f.hoch));
    s.setProperty('--down-rgb', farbTripel(f.runter));
  } else if (f.schema === 'neutral') {
    document.documentElement.dataset.direction = 'neutral';
  } else {
    delete document.documentElement.dataset.direction;
  }
}

// Applies without saving (preview while a colour field is dragged).
export function richtungsfarbenAnwenden(werte = {}) {
  farben = farbenUebernehmen(farben, werte);
  farbenAufSeite(farben);
  return { ...farben };
}

export async function richtungsfarbenLaden() {
  const [schema, hoch, runter] = await Promise.all([
    einstellungLesen('direction_colors'), einstellungLesen('direction_color_up'), einstellungLesen('direction_color_down'),
  ]);
  farben = farbenUebernehmen({ ...FARBEN_VORGABE }, { schema: schema || 'standard', hoch, runter });
  farbenAufSeite(farben);
  return { ...farben };
}

// Applies and saves all three; invalid values keep the previous ones, and a
// colour typed without "#" is stored in its "#rrggbb" form.
export async function richtungsfarbenSpeichern(werte = {}) {
  farben = farbenUebernehmen(farben, werte, { unbekanntBleibt: true });
  farbenAufSeite(farben);
  const setzen = (key, value) => rufeStreng('set_setting', { key, value });
  await Promise.all([
    setzen('direction_colors', farben.schema),
    setzen('direction_color_up', farben.hoch),
    setzen('direction_color_down', farben.runter),
  ]);
  return { ...farben };
}

// --- Language buttons ------------------------------------------------------

export function sprachKnoepfeBauen(wechsle) {
  const gruppe = document.getElementById('lang-switch');
  gruppe.replaceChildren();
  for (const s of SPRACHEN) {
    const b = document.createElement('button');
    b.type = 'button';
    b.dataset.lang = s.code;
    b.textContent = s.label;
    b.setAttribute('aria-pressed', String(s.code === aktuelleSprache()));
    gruppe.append(b);
  }
  const gefaltet = () => matchMedia('(max-width: 1100px)').matches;
  const titelleiste = gruppe.closest('.titlebar');
  const huelle = gruppe.parentElement;
  const zuklappen = () => {
    gruppe.classList.remove('is-open');
    titelleiste?.classList.remove('sprachen-offen');
    huelle.style.minWidth = '';
  };
  gruppe.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-lang]');
    if (!b) return;
    if (gefaltet() && !gruppe.classList.contains('is-open')) {
      // The unfolded list floats; its place in the title bar keeps its width.
      huelle.style.minWidth = `${huelle.offsetWidth}px`;
      gruppe.classList.add('is-open');
      titelleiste?.classList.add('sprachen-offen');
      return;
    }
    zuklappen();
    if (b.dataset.lang !== aktuelleSprache()) wechsle(b.dataset.lang);
  });
  document.addEventListener('click', (e) => { if (!gruppe.contains(e.target)) zuklappen(); });
  sprachKnoepfeMarkieren();
}

export function sprachKnoepfeMarkieren() {
  for (const b of document.querySelectorAll('#lang-switch button[data-lang]')) {
    b.setAttribute('aria-pressed', String(b.dataset.lang === aktuelleSprache()));
  }
}
