// Pure rules of the Bot Monitor: how a bot's live record reads. Texts come
// back as keys with values (for the text tables) or as finished figures.
import { Format } from '../shell/format.js';

export const STRICH = '\u2014';

// Fixed numbers of the screen.
export const PERIODE_S = 10;
export const STATUS_LIMIT_S = 5;
export const EREIGNISSE = 8;
export const LOGZEILEN = 10;
export const KLEIN_AB = 5;
export const TABELLE_AB = 9;
export const LIQ_WARNUNG_PCT = 10;

// Large tabs, small tabs or table rows, by the number of bots.
export function anordnung(anzahl) {
  if (anzahl >= TABELLE_AB) return 'tabelle';
  if (anzahl >= KLEIN_AB) return 'klein';
  return 'gross';
}

const zahl = (w) => {
  if (w === null || w === undefined || typeof w === 'boolean') return null;
  if (typeof w === 'string' && w.trim() === '') return null;
  const n = typeof w === 'number' ? w : Number(String(w).trim());
  return Number.isFinite(n) ? n : null;
};

// long, short or flat, from the position text.
export function richtung(position) {
  const p = String(position ?? '').toUpperCase();
  if (p.includes('LONG')) return 'long';
  if (p.includes('SHORT')) return 'short';
  return 'flat';
}
export const RICHTUNG = {
  long: { zeichen: '▲', key: 'bot.long', klasse: 'text-up' },
  short: { zeichen: '▼', key: 'bot.short', klasse: 'text-down' },
  flat: { zeichen: '–', key: 'bot.kein_trade', klasse: '' },
};

// offline, pausiert, online or gestoppt.
export function zustand(s) {
  if (!s?.reachable) return 'offline';
  if (s.paused) return 'pausiert';
  if (s.running) return 'online';
  return 'gestoppt';
}

export const waehrung = (s) => (s?.waehrung ? String(s.waehrung) : 'USDC');

// The result with a sign, the balance without; both in the bot's currency.
export const ergebnis = (s) => Format.currency(s?.pnl_usdt, waehrung(s), 2, true);
export const guthaben = (s) => Format.currency(s?.balance, waehrung(s), 2, false);
// Rising above 0, falling below.
export function ergebnisKlasse(wert) {
  const n = zahl(wert);
  if (n === null || n === 0) return '';
  return n > 0 ? 'text-up' : 'text-down';
}

// Entry and liquidation: a text that is no number is shown as it came.
export function preis(wert) {
  if (wert === null || wert === undefined || String(wert).trim() === '') return STRICH;
  const n = zahl(wert);
  if (n === null) return String(wert);
  return Format.number(n, Math.abs(n) >= 100 ? 2 : 4);
}

export function groesse(wert, symbol) {
  const n = zahl(wert);
  if (n === null) return STRICH;
  const a = Math.abs(n);
  const text = Format.number(n, a >= 100 ? 0 : a >= 1 ? 2 : 4);
  return symbol ? `${text} ${symbol}` : text;
}

// The liquidation price and its distance from the entry in per cent;
// `warnung` when closer than 10 %.
export function liquidation(entry, liq) {
  const text = preis(liq);
  const e = zahl(entry);
  const l = zahl(liq);
  if (e === null || l === null || e === 0 || l === 0) return { text, abstand: null, warnung: false };
  const pct = Math.abs(l - e) / e * 100;
  return { text, abstand: `${Format.number(pct, 1)} %`, warnung: pct < LIQ_WARNUNG_PCT };
}

// Digits are minutes (hours when divisible by 60); D, W, M one of each.
export function zeitrahmen(wert) {
  if (wert === null || wert === undefined) return STRICH;
  const t = String(wert).trim();
  if (t === '') return STRICH;
  if (/^\d+$/.test(t)) {
    const m = Number(t);
    return m > 0 && m % 60 === 0 ? `${m / 60}h` : `${m}m`;
  }
  if (/^[DWM]$/i.test(t)) return `1${t.toUpperCase()}`;
  return t;
}

export const hebel = (w) => (zahl(w) === null ? STRICH : `${zahl(w)}x`);

// Per cent without decimals; "keiner" (a key) when exactly 0.
export function stopLoss(w) {
  const n = zahl(w);
  if (n === null) return { text: STRICH };
  if (n === 0) return { key: 'bot.sl_keiner' };
  return { text: `${Format.number(n, 0)} %` };
}
export function reserve(w) {
  const n = zahl(w);
  return n === null || n === 0 ? STRICH : `${Format.number(n, 0)} %`;
}

// A poll's failure as the user reads it, by its kind (and the status of an
// answer outside 200–299): a text key with its values, or, for a kind the
// page has no words for, the core's sentence as it stands.
export function fehlerText(text, art, status) {
  switch (art) {
    case 'keine_antwort':
    case 'zeitueberschreitung': return { key: 'bot.err_unreachable', werte: {} };
    case 'zertifikat': return { key: 'bot.err_certificate', werte: {} };
    case 'fehlerstatus': if (status) return { key: 'bot.err_status', werte: { status: String(status) } };
  }
  return text === null || text === undefined || text === '' ? null : { text: String(text) };
}

// The name, and " · symbol" when the name does not hold it already.
export function kopfName(s) {
  const name = String(s?.name ?? '');
  const sym = s?.symbol ? String(s.symbol) : '';
  if (!sym || name.toUpperCase().includes(sym.toUpperCase())) return name;
  return `${name} · ${sym}`;
}

// The selected bot after a poll: kept while listed, else the first.
export function auswahl(statuses, gewaehlt) {
  const liste = Array.isArray(statuses) ? statuses : [];
  if (gewaehlt != null && liste.some((s) => String(s?.id) === String(gewaehlt))) return String(gewaehlt);
  return liste.length ? String(liste[0].id) : null;
}

// The newest entries of a bot's log, newest first.
export function logZeilen(log) {
  if (!Array.isArray(log)) return [];
  return log.slice(-LOGZEILEN).reverse().map((e) => ({
    zeit: e?.time ?? '', art: e?.type ? String(e.type) : 'info', text: e?.msg ?? '',
  }));
}

// A value is stale once a poll that should have come has not: older than
// the refresh period plus the request's time limit.
export function veraltet(standMs, jetztMs, periodeS = PERIODE_S, limitS = STATUS_LIMIT_S) {
  if (!Number.isFinite(standMs)) return false;
  return jetztMs - standMs > (periodeS + limitS) * 1000;
}
