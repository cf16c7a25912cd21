// Pure rules of the chart screen: strategy sources, names, the error text,
// price formats and the view's arithmetic. No DOM, no commands.
import { PARAMETER_NAMEN } from './scan-logik.js';
import { artVon } from '../shell/kernfehler.js';

export const PERIODEN = [365, 730, 1100];
export const SICHTBAR_MIN = 20;
export const SICHTBAR_MAX = 1500;
export const STRECKE_MIN = 0.05;
export const STRECKE_MAX = 20;

const istObjekt = (w) => w !== null && typeof w === 'object' && !Array.isArray(w);
export const klemme = (w, min, max) => Math.min(max, Math.max(min, w));

export function zeitrahmenNormal(tf) {
  const s = String(tf ?? '').trim().toLowerCase();
  if (s === '60' || s === '1h' || s === '60m') return '1h';
  if (s === '30' || s === '30m') return '30m';
  return s;
}

// "BINANCE:XAUUSDT.P" shows as "XAU".
export function symbolAnzeige(symbol) {
  let s = String(symbol ?? '');
  s = s.slice(s.lastIndexOf(':') + 1);
  if (/\.p$/i.test(s)) s = s.slice(0, -2);
  if (/usdt$/i.test(s)) s = s.slice(0, -4);
  return s;
}

// The strategy of a stored report or package: {symbol, timeframe,
// parameter} with the twelve numbers, or null when it is not usable.
export function quelleLesen(obj) {
  if (!istObjekt(obj)) return null;
  const p = [obj.refineResult?.best?.params, obj.bericht?.parameter, obj.results?.summary?.parameters]
    .find((x) => x !== undefined && x !== null);
  if (!istObjekt(p)) return null;
  const parameter = {};
  for (const name of PARAMETER_NAMEN) {
    const n = Number(p[name]);
    if (!(name in p) || !Number.isFinite(n)) return null;
    parameter[name] = n;
  }
  const symbol = obj.bericht?.symbol || obj.results?.summary?.asset || '';
  const timeframe = zeitrahmenNormal(obj.bericht?.timeframe || obj.results?.summary?.timeframe || '');
  if (!symbol || !timeframe) return null;
  return { symbol: String(symbol), timeframe, parameter };
}

// The kinds of a failure to reach Binance at all (the core's HTTPS client).
const NETZ = new Set(['keine_antwort', 'zeitueberschreitung']);

// The text shown for a failed load. Only a failure to reach Binance itself
// blames the connection to Binance, told by its kind; the scan service's own
// texts and every other text are shown without web addresses.
export function fehlerText(fehler, verbindungsText) {
  if (NETZ.has(artVon(fehler))) return verbindungsText;
  const s = String((fehler instanceof Error ? fehler.message : fehler) ?? '');
  const ohne = s.replace(/\s*\(?\s*https?:\/\/[^\s)]*\)?/gi, '').trim();
  return ohne || verbindungsText;
}

// Decimals of a price by its size; a narrow canvas has fewer on its axis.
export function preisStellen(p, schmal = false) {
  const a = Math.abs(p);
  if (schmal) return a >= 100 ? 0 : a >= 10 ? 1 : a >= 1 ? 2 : a >= 0.01 ? 4 : 6;
  return a >= 1000 ? 1 : a >= 10 ? 2 : a >= 1 ? 3 : a >= 0.01 ? 5 : 7;
}

// The grid step: 1, 2, 5 or 10 times a power of ten, the smallest not below an eighth of the range.
export function gitterSchritt(spanne) {
  if (!(spanne > 0)) return 1;
  const ziel = spanne / 8;
  const basis = 10 ** Math.floor(Math.log10(ziel));
  for (const f of [1, 2, 5, 10]) if (f * basis >= ziel) return f * basis;
  return 10 * basis;
}

// Index of the first candle whose open time (s) is at or after t; the
// candle count when there is none.
export function ersterAb(kerzen, t) {
  let lo = 0;
  let hi = kerzen.length;
  while (lo < hi) {
    const mitte = (lo + hi) >> 1;
    if (kerzen[mitte][0] < t) lo = mitte + 1;
    else hi = mitte;
  }
  return lo;
}

// The candle a time (s) belongs to: the last whose open is not after it,
// the first when the time lies before all.
export const kerzeZu = (kerzen, t) => Math.max(0, ersterAb(kerzen, t + 1e-9) - 1);

// The view after a jump to local noon of a date: that candle (or the last) in the middle.
export function sprung(kerzen, datum, sichtbar) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(datum ?? ''));
  if (!m || kerzen.length === 0) return null;
  const mittag = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12).getTime() / 1000;
  let i = ersterAb(kerzen, mittag);
  if (i >= kerzen.length) i = kerzen.length - 1;
  return Math.max(0, i - sichtbar / 2);
}

export const zumEnde = (anzahl, sichtbar) => Math.max(0, anzahl - sichtbar + 5);

export function erstesKlemmen(erstes, anzahl, sichtbar) {
  return klemme(erstes, -0.5 * sichtbar, anzahl - 0.5 * sichtbar);
}

// Zoom by a factor around the candle at `anteil` of the plot's width.
export function zoomen(ansicht, faktor, anteil, anzahl) {
  const sichtbar = klemme(ansicht.sichtbar * faktor, SICHTBAR_MIN, SICHTBAR_MAX);
  const unter = ansicht.erstes + anteil * ansicht.sichtbar;
  return { sichtbar, erstes: erstesKlemmen(unter - anteil * sichtbar, anzahl, sichtbar) };
}

// Winners and the trade count of the info line.
export function tradeZahlen(trades) {
  const liste = Array.isArray(trades) ? trades : [];
  return { anzahl: liste.length, gewinner: liste.filter((t) => Number(t?.rendite) > 0).length };
}

// Whether a refresh may run: a new candle has closed since the last one.
export function auffrischenFaellig(letzteOffen, kerzeSek, jetztSek) {
  return jetztSek >= letzteOffen + 2 * kerzeSek + 20;
}

export const kerzenSekunden = (tf) => (tf === '30m' ? 1800 : 3600);

// "UTC+2", "UTC−5:30" for a local offset in minutes east of UTC.
export function utcVersatz(minuten) {
  if (minuten === 0) return 'UTC';
  const vz = minuten > 0 ? '+' : '\u2212';
  const a = Math.abs(minuten);
  return `UTC${vz}${Math.floor(a / 60)}${a % 60 ? `:${String(a % 60).padStart(2, '0')}` : ''}`;
}
