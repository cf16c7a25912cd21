// Command calls, event subscription and settings shortcuts for every screen.
import { aufrufen, hoeren } from '../bruecke.js';
import { neuerZaehler } from './arbeitet.js';
import { uebersetze } from './i18n.js';
import { KernFehler } from './kernfehler.js';

export { KernFehler, artVon } from './kernfehler.js';

function anzeige() {
  let el = document.getElementById('zc-busy');
  if (!el) {
    el = document.createElement('div');
    el.id = 'zc-busy';
    el.setAttribute('role', 'status');
    // The text key lets a language switch during a call renew the label.
    el.innerHTML = '<span class="zc-busy-dot"></span><span class="zc-busy-label" data-i18n="common.working"></span>';
    // The empty middle of the title bar: there it covers no button.
    (document.querySelector('.titlebar-luecke') ?? document.body).append(el);
  }
  return el;
}

export const arbeitet = neuerZaehler({
  zeigen() {
    const el = anzeige();
    el.querySelector('.zc-busy-label').textContent = uebersetze('common.working');
    el.hidden = false;
  },
  verbergen() {
    const el = document.getElementById('zc-busy');
    if (el) el.hidden = true;
  },
});

// Strict call: resolves with the result, rejects with a KernFehler (the
// core's German text, and its kind for screens that decide by it).
export async function rufeStreng(befehl, args = {}) {
  arbeitet.beginn();
  try {
    return await aufrufen(befehl, args);
  } catch (e) {
    throw e instanceof KernFehler ? e : new KernFehler(e?.message ?? e);
  } finally {
    arbeitet.ende();
  }
}

// Call with a neutral fallback: never fails, logs the reason.
export async function rufe(befehl, args = {}, ersatz = null) {
  try {
    return await rufeStreng(befehl, args);
  } catch (e) {
    console.warn(`[zelkor-core] ${befehl}:`, e);
    return ersatz;
  }
}

// Subscribes to a core event; the handler receives the payload alone.
export function hoere(name, handler) {
  try {
    return hoeren(name, (daten) => handler(daten));
  } catch (e) {
    console.warn(`[zelkor-core] listen ${name}:`, e);
    return () => {};
  }
}

export const einstellungLesen = (key) => rufe('get_setting', { key }, '');
export const einstellungSetzen = (key, value) => rufe('set_setting', { key, value: String(value) }, null);
