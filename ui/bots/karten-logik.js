// Pure rules of the Bots screen's cards: the info line, the tiles, the
// protection block, the weekly check, which buttons work, the parameter
// editor's check and the address suggestion of the VPS card.
import { Format } from '../shell/format.js';
import { zeitrahmen, STRICH } from './monitor-logik.js';

export const PERIODE_S = 60;
export const KARTEN_LIMIT_S = 10;
export const FRISCH_S = 120;
export const SCHUTZ_AB = 0.5;
export const KRITISCH_AB = 0.75;

const zahl = (w) => {
  if (w === null || w === undefined || typeof w === 'boolean') return null;
  if (typeof w === 'string' && w.trim() === '') return null;
  const n = typeof w === 'number' ? w : Number(String(w).trim());
  return Number.isFinite(n) ? n : null;
};

const POSITIONEN = new Set(['LONG', 'SHORT']);
export const offenePosition = (s) => (POSITIONEN.has(String(s?.position ?? '').toUpperCase())
  ? String(s.position).toUpperCase() : null);

export const hatSignalProfil = (bot) => Boolean(bot?.signal_symbol && bot?.signal_timeframe);

// The settlement currency: the bot's own, else USDT on other exchanges.
export function waehrung(s) {
  if (s?.waehrung) return String(s.waehrung);
  const b = String(s?.boerse ?? '').trim().toLowerCase();
  return b && b !== 'hyperliquid' ? 'USDT' : 'USDC';
}

// Dollar prices: 2 decimals from 100 on, 4 from 1 on, else 6.
export function dollar(wert) {
  const n = zahl(wert);
  if (n === null) return STRICH;
  const a = Math.abs(n);
  return Format.currency(n, '$', a >= 100 ? 2 : a >= 1 ? 4 : 6);
}

// The info line's parts as [key, values] or plain texts, in order.
export function infoTeile(bot, s) {
  const teile = [];
  const symbol = bot?.signal_symbol || s?.symbol;
  if (symbol) teile.push(String(symbol));
  const tf = s?.timeframe || bot?.signal_timeframe;
  if (tf) teile.push(zeitrahmen(tf));
  const hebel = zahl(s?.leverage);
  if (hebel !== null && hebel > 0) teile.push(['bots.hebel_x', { n: Format.number(hebel, 0) }]);
  const modus = String(s?.margin_mode ?? '').toLowerCase();
  if (modus === 'cross') teile.push(['bots.cross', {}]);
  else if (modus === 'isolated') teile.push(['bots.isolated', {}]);
  const sl = zahl(s?.sl_pct);
  if (sl !== null) teile.push(['bots.sl', { s: slText(sl) }]);
  const reserve = zahl(s?.reserve_pct);
  if (reserve !== null && reserve > 0) teile.push(['bots.reserve_pct', { n: Format.number(reserve, 0) }]);
  return teile;
}
// A stop-loss with the decimals it has (at most two).
const slText = (n) => Format.number(n, Number.isInteger(n) ? 0 : Number.isInteger(n * 10) ? 1 : 2);
export const slProzent = (w) => (zahl(w) === null ? null : `${slText(zahl(w))}%`);

export function statusArt(s) {
  if (s?.running && !s?.paused) return 'online';
  if (s?.paused) return 'pausiert';
  return 'gestoppt';
}

// Heartbeat age: seconds under a minute, else whole minutes; fresh below 120 s.
export function herzschlag(text, jetztMs = Date.now()) {
  if (!text) return null;
  const t = Date.parse(String(text));
  if (!Number.isFinite(t)) return null;
  const s = Math.max(0, Math.floor((jetztMs - t) / 1000));
  const alter = s < 60 ? ['bots.vor_sek', { sec: s }] : ['bots.vor_min', { min: Math.floor(s / 60) }];
  return { alter, frisch: s < FRISCH_S };
}

// The key-expiry row from the account's light.
export function ablaufZeile(ampel) {
  if (!ampel || typeof ampel !== 'object' || !ampel.expires_at) return null;
  const tage = Number(ampel.days_remaining);
  const farbe = ['ok', 'warn'].includes(ampel.color) ? ampel.color : 'critical';
  const text = Number.isFinite(tage) && tage > 0 ? ['bots.noch_tage', { days: tage }] : ['bots.abgelaufen', {}];
  return { text, datum: String(ampel.expires_at), farbe };
}

// 5 significant digits, as the protection text names the price.
export function signifikant(n, stellen = 5) {
  if (!Number.isFinite(n) || n === 0) return Format.number(n ?? 0, 0);
  const nachkomma = Math.max(0, stellen - 1 - Math.floor(Math.log10(Math.abs(n))));
  return Format.number(Number(n.toPrecision(stellen)), Math.min(nachkomma, 10));
}

// How far the position has gone towards its liquidation, when the block
// shows: { anteil, prozent, kritisch, liq, cross }, else null.
export function schutz(s) {
  const seite = offenePosition(s);
  if (!seite) return null;
  const entry = zahl(s.entry_px);
  const liq = zahl(s.liq_price);
  const groesse = zahl(s.size);
  const pnl = zahl(s.pnl);
  if (entry === null || liq === null || groesse === null || groesse === 0 || pnl === null) return null;
  if (entry === 0 || liq === entry) return null;
  const kurs = seite === 'LONG' ? entry + pnl / Math.abs(groesse) : entry - pnl / Math.abs(groesse);
  const anteil = Math.max(0, (kurs - entry) / (liq - entry));
  if (!(anteil >= SCHUTZ_AB)) return null;
  return {
    anteil,
    prozent: Math.floor(Math.min(anteil, 1) * 100 + 1e-9),
    kritisch: anteil >= KRITISCH_AB,
    liq: signifikant(liq),
    cross: String(s.margin_mode ?? '').toLowerCase() === 'cross',
  };
}

const NOTEN = {
  traegt: 'bots.note_traegt',
  beobachten: 'bots.note_beobachten',
  risiko: 'bots.note_risiko',
  grau: 'bots.note_grau',
  wenig: 'bots.note_wenig',
};
const betrag = (w) => {
  const n = zahl(w);
  if (n === null) return STRICH;
  return `${n > 0 ? '+' : ''}${Format.number(n, 2)} $`;
};
const mitProzent = (wert, pct) => {
  const p = zahl(pct);
  return p === null ? betrag(wert) : `${betrag(wert)} (${p > 0 ? '+' : ''}${Format.number(p, 1)} %)`;
};

// The weekly check (the bot's pruefung.json): head, grade, whether
// critical, and the line beneath.
export function pruefung(p) {
  if (!p || typeof p !== 'object' || !Object.hasOwn(NOTEN, p.stufe)) return null;
  const datum = Format.datum(String(p.geprueft ?? '').slice(0, 10));
  const kopf = ['bots.pruefung_kopf', { datum }];
  let zeile;
  if (zahl(p.allein) !== null) {
    zeile = ['bots.pruefung_allein', {
      seit: Format.datum(String(p.seit ?? '').slice(0, 10)),
      allein: mitProzent(p.allein, p.allein_pct),
      real: mitProzent(p.tatsaechlich, p.tatsaechlich_pct),
      eingriffe: mitProzent(p.eingriffe, p.eingriffe_pct),
    }];
  } else {
    const z = (w, n) => (zahl(w) === null ? STRICH : Format.number(zahl(w), n));
    zeile = ['bots.pruefung_zahlen', {
      tage: zahl(p.tage) ?? 90,
      trades: zahl(p.trades) ?? 0,
      pf: z(p.pf, 2),
      rendite: z(p.rendite, 1),
      mae: z(p.mae, 1),
      mae_hebel: z(p.mae_hebel, 1),
    }];
  }
  return { kopf, note: NOTEN[p.stufe], kritisch: p.stufe === 'grau' || p.stufe === 'risiko', zeile };
}

// Which control buttons work for a card.
export function knoepfe(s, bot, busy) {
  const da = Boolean(s) && !busy;
  const laeuft = Boolean(s?.running);
  const richtung = da && !(laeuft && offenePosition(s)) && hatSignalProfil(bot);
  return {
    start: da,
    long: richtung,
    short: richtung,
    stop: da && laeuft,
    reverse: da && laeuft && !s?.paused,
  };
}

// A decimal comma reads as a point; empty is no number.
export function zahlAusFeld(text) {
  const t = String(text ?? '').trim().replace(',', '.');
  if (t === '') return Number.NaN;
  return /^[+-]?(\d+\.?\d*|\.\d+)$/.test(t) ? Number(t) : Number.NaN;
}

// The parameter editor's values, or the warning to show (nothing is sent).
export function editorLesen({ leverage, reserve, max }) {
  const hebel = zahlAusFeld(leverage);
  const res = zahlAusFeld(reserve);
  const maxText = String(max ?? '').trim();
  const maxUsdt = maxText === '' ? null : zahlAusFeld(maxText);
  if (!Number.isFinite(hebel) || !Number.isFinite(res) || (maxUsdt !== null && !(maxUsdt > 0))) {
    return { warnung: 'bots.editor_warnung' };
  }
  // The bridge reads leverage as a whole number: 5.5 must not leave the page.
  if (!Number.isInteger(hebel) || hebel < 1 || hebel > 20) return { warnung: 'bots.hebel_ganz' };
  return { werte: { leverage: hebel, reservePct: res, maxUsdt } };
}

// The leverage as the bridge takes it: a whole number from 1 to 20.
const hebelGut = (h) => Number.isInteger(h) && h >= 1 && h <= 20;

// Each wrong field of leverage, reserve and highest stake: [{ feld, key }],
// in the order of the form.
export function zahlenFehler({ leverage, reserve, max }) {
  const fehler = [];
  const leer = (t) => String(t ?? '').trim() === '';
  if (leer(leverage)) fehler.push({ feld: 'leverage', key: 'feld.fehlt' });
  else if (!hebelGut(zahlAusFeld(leverage))) fehler.push({ feld: 'leverage', key: 'bots.hebel_ganz' });
  if (leer(reserve)) fehler.push({ feld: 'reserve', key: 'feld.fehlt' });
  else if (!Number.isFinite(zahlAusFeld(reserve))) fehler.push({ feld: 'reserve', key: 'feld.zahl' });
  if (!leer(max) && !(zahlAusFeld(max) > 0)) fehler.push({ feld: 'max', key: 'feld.ueber_null_oder_leer' });
  return fehler;
}

// A timeframe as the signal service sends it: minutes as digits, or a count
// with S, D, W or M ("1D"), at most six characters.
export const ZEITRAHMEN = /^(\d{1,6}|\d{0,5}[SDWM])$/;

// Text for a field from a number the bot answered.
export const feldText = (w) => (zahl(w) === null ? '' : String(zahl(w)));

const schemaHost = (url) => {
  const m = /^\s*([a-z][a-z0-9+.-]*):\/\/([^/\s]+)/i.exec(String(url ?? ''));
  return m ? `${m[1].toLowerCase()}://${m[2]}` : null;
};

// The VPS card's address suggestion: the bots' shared scheme and host, else
// the server address of "Server-Zugang" when no bot has an address.
export function vorschlag(bots, serverHost) {
  const adressen = (Array.isArray(bots) ? bots : []).map((b) => b?.base_url).filter((u) => u && String(u).trim());
  if (adressen.length) {
    const basen = new Set(adressen.map(schemaHost));
    if (basen.size === 1 && !basen.has(null)) return { adresse: [...basen][0], quelle: 'bots' };
    return { adresse: '', quelle: null };
  }
  const host = String(serverHost ?? '').trim();
  if (host && !host.includes(':')) return { adresse: `https://${host}`, quelle: 'server' };
  return { adresse: '', quelle: null };
}

// 40 lower-case hex digits from 20 random bytes.
export function passwortErzeugen(zufall = (a) => crypto.getRandomValues(a)) {
  return [...zufall(new Uint8Array(20))].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// A card is stale once its 60-second reload should have replaced it.
export function karteVeraltet(zeitstempel, jetztMs = Date.now()) {
  const t = Date.parse(String(zeitstempel ?? ''));
  if (!Number.isFinite(t)) return false;
  return jetztMs - t > (PERIODE_S + KARTEN_LIMIT_S) * 1000;
}

// The signal profile's fields as the core takes them: both or neither, the
// symbol of letters, digits and ! - . _, the timeframe as the signal service
// sends it. [{ feld, key }].
export function profilFehler({ signalSymbol, signalTimeframe }) {
  const sym = String(signalSymbol ?? '').trim().toUpperCase();
  const tf = String(signalTimeframe ?? '').trim();
  if (!sym && !tf) return [];
  const fehler = [];
  if (!sym) fehler.push({ feld: 'signalSymbol', key: 'feld.fehlt' });
  else if (!/^[A-Z0-9!._-]+$/.test(sym)) fehler.push({ feld: 'signalSymbol', key: 'feld.signal_symbol' });
  if (!tf) fehler.push({ feld: 'signalTimeframe', key: 'feld.fehlt' });
  else if (!ZEITRAHMEN.test(tf)) fehler.push({ feld: 'signalTimeframe', key: 'feld.zeitrahmen' });
  return fehler;
}
