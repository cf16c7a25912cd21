// The page's only way to the core: command calls and the event stream.
import { KernFehler } from './shell/kernfehler.js';

const token = new URLSearchParams(location.search).get('token') ?? '';

// While set (ms), calls made get this time limit: the start's calls, so that
// one the core never answers cannot keep the window blank for good.
let frist = 0;
export function fristSetzen(ms) {
  frist = ms;
}

// Calls a command; resolves with its result, rejects with a KernFehler: the
// core's error text (a German sentence) and its kind, or a transport failure.
export async function aufrufen(befehl, argumente = {}) {
  let antwort;
  const grenze = frist;
  const abbruch = grenze ? AbortSignal.timeout(grenze) : undefined;
  try {
    antwort = await fetch(`/ipc/${encodeURIComponent(befehl)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Zelkor-Token': token },
      body: JSON.stringify(argumente),
      signal: abbruch,
    });
  } catch {
    if (abbruch?.aborted) throw new KernFehler(`Keine Antwort von Zelkor·Core auf ${befehl} nach ${grenze / 1000} s.`);
    throw new KernFehler('Keine Verbindung zu Zelkor·Core. Bitte die App neu starten.');
  }
  let daten;
  try {
    daten = await antwort.json();
  } catch {
    throw new KernFehler(`Keine Antwort vom Kern (HTTP ${antwort.status})`);
  }
  if (daten && 'ok' in daten) return daten.ok;
  throw new KernFehler(daten?.fehler ?? `Keine Antwort vom Kern (HTTP ${antwort.status})`, daten?.art);
}

const hoerer = new Map();
let quelle = null;
const zustandsHoerer = new Set();

function melde(zustand) {
  for (const f of zustandsHoerer) f(zustand);
}

function oeffnen() {
  quelle = new EventSource(`/events?token=${encodeURIComponent(token)}`);
  // The core sends "bruecke-bereit" first on every (re)opened stream.
  quelle.addEventListener('bruecke-bereit', () => melde('verbunden'));
  quelle.addEventListener('error', () => melde('getrennt'));
}

// Subscribes to a core event; returns a function that ends the subscription.
export function hoeren(name, rueckruf) {
  if (!quelle) oeffnen();
  const weiter = (e) => {
    let daten = null;
    try { daten = JSON.parse(e.data); } catch { /* not JSON: keep null */ }
    rueckruf(daten, name);
  };
  quelle.addEventListener(name, weiter);
  if (!hoerer.has(name)) hoerer.set(name, new Set());
  hoerer.get(name).add(weiter);
  return () => {
    quelle.removeEventListener(name, weiter);
    hoerer.get(name)?.delete(weiter);
  };
}

// Tells cb whether the event stream is live ("verbunden") or lost ("getrennt").
export function streamZustand(cb) {
  zustandsHoerer.add(cb);
  if (!quelle) oeffnen();
  return () => zustandsHoerer.delete(cb);
}
