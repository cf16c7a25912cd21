// The one conversation of the window, shared by the screen "KI-Claude" and
// the side panel: it keeps the turns, stores them in claude_chat, sends every
// question and tells the views to redraw.
import { uebersetze } from '../shell/i18n.js';
import { rufeStreng, einstellungLesen, einstellungSetzen } from '../shell/rufe.js';
import { meldung, fehlerBanner, bestaetige } from '../shell/rueckmeldung.js';
import {
  BILDER_HOECHSTENS, BILDARTEN, BILD_SEITE, PNG_GRENZE, JPEG_QUALITAET, VORSCHAU_SEITE, VORSCHAU_QUALITAET,
  chatLesen, chatSpeichern, verlaufFuerBefehl, zielGroesse,
} from './chat-logik.js';

export const chat = { messages: [], sessionId: null, busy: false, chartContext: null };
const zuhoerer = new Set();

// Registers a redraw callback; answers its removal.
export function anmelden(f) {
  zuhoerer.add(f);
  return () => zuhoerer.delete(f);
}

function melden() {
  for (const f of [...zuhoerer]) {
    try { f(); } catch (e) { console.warn('[zelkor-core] Chat-Ansicht:', e); }
  }
}

export async function chatWiederherstellen() {
  const gelesen = chatLesen(await einstellungLesen('claude_chat'));
  chat.messages = gelesen.messages;
  chat.sessionId = gelesen.sessionId;
  melden();
}

const speichern = () => einstellungSetzen('claude_chat', chatSpeichern(chat.messages, chat.sessionId));

// One question from any view. Answers false when nothing was sent (empty,
// or a question still under way: the caller tells the user).
export async function fragen(text, bilder = []) {
  let frage = String(text ?? '').trim();
  if (!frage && bilder.length) frage = uebersetze('claude_bild.ohne_text');
  if (!frage || chat.busy) return false;
  const turn = { role: 'user', text: frage };
  if (bilder.length) turn.bilder = bilder.map((b) => b.vorschau);
  chat.messages.push(turn);
  chat.busy = true;
  melden();
  try {
    const antwort = await rufeStreng('send_prompt_to_claude', {
      history: verlaufFuerBefehl(chat.messages),
      chartContext: chat.chartContext,
      sessionId: chat.sessionId,
      bilder: bilder.map((b) => b.voll),
    });
    const textAntwort = typeof antwort?.text === 'string' ? antwort.text : String(antwort ?? '');
    chat.messages.push({ role: 'assistant', text: textAntwort });
    if (typeof antwort?.session_id === 'string' && antwort.session_id) chat.sessionId = antwort.session_id;
  } catch (e) {
    const fehler = String(e);
    fehlerBanner(fehler);
    chat.messages.push({ role: 'assistant', text: `⚠ ${fehler}` });
  } finally {
    chat.busy = false;
    speichern();
    melden();
  }
  return true;
}

export async function neuesGespraech() {
  if (chat.busy || chat.messages.length === 0) return;
  if (!(await bestaetige(uebersetze('claude_chat.neu_frage'), { ja: uebersetze('claude_chat.neu') }))) return;
  chat.messages = [];
  chat.sessionId = null;
  speichern();
  melden();
}

// --- Images -----------------------------------------------------------------------

async function dekodieren(datei) {
  if (typeof createImageBitmap === 'function') return createImageBitmap(datei);
  const url = URL.createObjectURL(datei);
  try {
    const bild = new Image();
    bild.src = url;
    await bild.decode();
    return bild;
  } finally {
    URL.revokeObjectURL(url);
  }
}

function zeichnen(bild, seite, art, qualitaet) {
  const { breite, hoehe } = zielGroesse(bild.width, bild.height, seite);
  const leinwand = document.createElement('canvas');
  leinwand.width = breite;
  leinwand.height = hoehe;
  const ctx = leinwand.getContext('2d');
  if (art === 'image/jpeg') {
    // JPEG has no transparency: a white ground instead of black.
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, breite, hoehe);
  }
  ctx.drawImage(bild, 0, 0, breite, hoehe);
  return leinwand.toDataURL(art, qualitaet);
}

// One file as {voll, vorschau}: at most 1568 pixels on the longer side, as
// PNG unless that gets too long, then JPEG; the preview a small JPEG.
export async function bildVorbereiten(datei) {
  const bild = await dekodieren(datei);
  let voll = zeichnen(bild, BILD_SEITE, 'image/png');
  if (voll.length > PNG_GRENZE) voll = zeichnen(bild, BILD_SEITE, 'image/jpeg', JPEG_QUALITAET);
  const vorschau = zeichnen(bild, VORSCHAU_SEITE, 'image/jpeg', VORSCHAU_QUALITAET);
  bild.close?.();
  return { voll, vorschau };
}

// Takes image files into a tray (at most three), one after the other.
export async function bilderNehmen(dateien, ablage, neuZeichnen) {
  for (const datei of dateien) {
    if (ablage.length >= BILDER_HOECHSTENS) {
      meldung(uebersetze('claude_chat.zu_viele'), 'warn');
      return;
    }
    if (!BILDARTEN.includes(datei.type)) {
      meldung(uebersetze('claude_chat.kein_bild'), 'warn');
      continue;
    }
    try {
      ablage.push(await bildVorbereiten(datei));
      neuZeichnen();
    } catch (e) {
      meldung(String(e?.message ?? e), 'warn');
    }
  }
}
