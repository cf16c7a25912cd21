// Calls of the screens' background reads: the polls of the Bot Monitor and
// the card reloads of the Bots screen run every few seconds and may take
// several; they must not raise the page's busy indicator each time.
import { aufrufen } from '../bruecke.js';
import { KernFehler } from '../shell/kernfehler.js';

// Resolves with the result; rejects with a KernFehler (the core's German
// text and its kind).
export async function leiseStreng(befehl, args = {}) {
  try {
    return await aufrufen(befehl, args);
  } catch (e) {
    throw e instanceof KernFehler ? e : new KernFehler(e?.message ?? e);
  }
}

// Never fails: the fallback instead of an error.
export async function leise(befehl, args = {}, ersatz = null) {
  try {
    return await aufrufen(befehl, args);
  } catch (e) {
    console.warn(`[zelkor-core] ${befehl}:`, e);
    return ersatz;
  }
}
