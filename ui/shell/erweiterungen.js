// Where later subsystems plug into the frame: the assistant's side panel and
// the voice commands. Until a subsystem has registered, its controls in the
// title bar stay hidden and nothing of it is shown.
import { uebersetze } from './i18n.js';
import { einstellungLesen, einstellungSetzen } from './rufe.js';

let assistent = null;
let sprachsteuerung = null;

// { einrichten(panel), chatWiederherstellen?(), ansicht?(id), sprache?(), frage?(text) }
export function assistentAnmelden(modul) { assistent = modul; }
// { starten({show, refresh, close}), sprache?(), panelSchliessen?() → bool,
//   diktat?: { umschalten(feld, knopf), verwerfen(feld) } }
export function sprachsteuerungAnmelden(modul) { sprachsteuerung = modul; }

// Dictation into a text field, once the voice commands have registered.
export const diktat = () => sprachsteuerung?.diktat ?? null;

const schmal = () => matchMedia('(max-width: 700px)').matches;
const leiste = { offen: false, ansicht: null, aktiv: false };

function leisteZeichnen() {
  const panel = document.getElementById('claude-panel');
  const griff = document.getElementById('claude-griff');
  const knopf = document.getElementById('claude-toggle');
  if (!panel || !griff || !knopf) return;
  const chatSelbst = leiste.ansicht === 'strategy';
  panel.hidden = !leiste.aktiv || !leiste.offen || chatSelbst;
  griff.hidden = !leiste.aktiv || leiste.offen || chatSelbst;
  knopf.hidden = !leiste.aktiv;
  document.getElementById('app')?.classList.toggle('leiste-offen', !panel.hidden);
  knopf.setAttribute('aria-pressed', String(leiste.offen));
  const name = uebersetze(leiste.offen ? 'claude_leiste.schliessen' : 'claude_leiste.oeffnen');
  knopf.setAttribute('aria-label', name);
  knopf.title = name;
  griff.textContent = uebersetze('claude_leiste.griff');
}

function umschalten(offen) {
  leiste.offen = offen;
  if (!schmal()) einstellungSetzen('claude_leiste', offen ? '1' : '0');
  leisteZeichnen();
  if (offen) document.getElementById('claude-panel-text')?.focus();
}

// Restores the assistant chat before the first screen (start sequence).
export async function assistentVorbereiten() {
  if (!assistent) return;
  try {
    await assistent.chatWiederherstellen?.();
    const gespeichert = await einstellungLesen('claude_leiste');
    leiste.offen = gespeichert !== '0' && !schmal();
    leiste.aktiv = true;
    assistent.einrichten?.(document.getElementById('claude-panel'));
    document.getElementById('claude-toggle')?.addEventListener('click', () => umschalten(!leiste.offen));
    document.getElementById('claude-griff')?.addEventListener('click', () => umschalten(true));
  } catch (e) {
    console.warn('[zelkor-core] Claude-Leiste:', e);
  }
  leisteZeichnen();
}

export function leisteAnsicht(id) {
  if (schmal()) leiste.offen = false;
  leiste.ansicht = id;
  leisteZeichnen();
  if (leiste.aktiv) assistent?.ansicht?.(id);
}

// Opens the assistant panel (stored as the user's choice, as the toggle
// does); answers false while no assistant has registered.
export function leisteOeffnen() {
  if (!leiste.aktiv) return false;
  if (!leiste.offen) umschalten(true);
  return true;
}

// Other screens ask the assistant through here: the panel opens and the
// text goes out as the user's question.
export const assistentFragen = (text) => (leiste.aktiv && assistent?.frage?.(text)) || false;
// Whether an assistant side panel is there to ask at all.
export const assistentDa = () => leiste.aktiv && typeof assistent?.frage === 'function';

// Closes an open assistant panel; answers whether it was open.
export function leisteSchliessen() {
  if (!leiste.aktiv || !leiste.offen) return false;
  umschalten(false);
  return true;
}

export function erweiterungenSprache() {
  leisteZeichnen();
  try { if (leiste.aktiv) assistent?.sprache?.(); } catch (e) { console.warn(e); }
  try { sprachsteuerung?.sprache?.(); } catch (e) { console.warn(e); }
}

export function sprachsteuerungStarten(hooks) {
  const knopf = document.getElementById('mic-toggle');
  if (!sprachsteuerung) {
    if (knopf) knopf.hidden = true;
    return;
  }
  if (knopf) knopf.hidden = false;
  try { sprachsteuerung.starten(hooks); } catch (e) { console.warn('[zelkor-core] Sprachbefehle:', e); }
}

export const sprachPanelSchliessen = () => sprachsteuerung?.panelSchliessen?.() === true;
