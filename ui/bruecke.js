// The page's only way to the core: command calls and the event stream.
const token = new URLSearchParams(location.search).get('token') ?? '';

// Calls a command; resolves with its result, rejects with the core's error
// text (a German sentence) or a transport failure.
export async function aufrufen(befehl, argumente = {}) {
  const antwort = await fetch(`/ipc/${encodeURIComponent(befehl)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Zelkor-Token': token },
    body: JSON.stringify(argumente),
  });
  let daten;
  try {
    daten = await antwort.json();
  } catch {
    throw `Keine Antwort vom Kern (HTTP ${antwort.status})`;
  }
  if ('ok' in daten) return daten.ok;
  throw daten.fehler;
}

const hoerer = new Map();
let quelle = null;

// Subscribes to a core event; returns a function that ends the subscription.
export function hoeren(name, rueckruf) {
  if (!quelle) quelle = new EventSource(`/events?token=${encodeURIComponent(token)}`);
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
