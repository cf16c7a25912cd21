// Escaping and the shared number and date formats of every screen.
import { aktuelleSprache, datumsSprache, uebersetze } from './i18n.js';

// Text made safe for HTML text and double- or single-quoted attributes.
export function maskiere(wert) {
  if (wert === null || wert === undefined) return '';
  return String(wert)
    .replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;')
    .replaceAll('"', '&quot;').replaceAll("'", '&#39;');
}

const STRICH = '\u2014';
const MINUS = '\u2212';

const zahlOderNichts = (w) => {
  if (w === null || w === undefined || w === '' || typeof w === 'boolean') return null;
  const n = typeof w === 'number' ? w : Number(w);
  return Number.isFinite(n) ? n : null;
};

const zahlenSprache = () => (aktuelleSprache() === 'en' ? 'en-US' : 'de-DE');

function currency(wert, symbol = '$', stellen = 2, mitVorzeichen = false) {
  const n = zahlOderNichts(wert);
  if (n === null) return STRICH;
  const fmt = (x) => x.toLocaleString(zahlenSprache(), { minimumFractionDigits: stellen, maximumFractionDigits: stellen });
  let text;
  if (mitVorzeichen) {
    const betrag = fmt(Math.abs(n));
    // A value that rounds to zero gets no sign.
    const null_ = Number(Math.abs(n).toFixed(stellen)) === 0;
    text = (null_ ? '' : n > 0 ? '+' : MINUS) + betrag;
  } else {
    text = fmt(n);
    if (Number(Math.abs(n).toFixed(stellen)) === 0) text = fmt(0);
  }
  return symbol ? `${text} ${symbol}` : text;
}

function percent(wert, stellen = 2, mitVorzeichen = true) {
  const text = currency(wert, '', stellen, mitVorzeichen);
  return text === STRICH ? text : `${text} %`;
}

function number(wert, stellen = 2) {
  return currency(wert, '', stellen, false);
}

function colorClass(wert) {
  const n = zahlOderNichts(wert);
  if (n === null) return '';
  return n >= 0 ? 'text-up' : 'text-down';
}

// Database times ("2024-05-01 12:00:00") are UTC without a zone.
const DB_ZEIT = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}(:\d{2}(\.\d+)?)?$/;

function alsUtc(text) {
  const s = String(text).trim();
  if (DB_ZEIT.test(s)) return new Date(`${s.replace(' ', 'T')}Z`);
  return null;
}

function ago(wert, jetzt = Date.now()) {
  if (wert === null || wert === undefined || wert === '') return STRICH;
  const d = alsUtc(wert) ?? new Date(String(wert));
  if (Number.isNaN(d.getTime())) return String(wert);
  const s = Math.max(0, Math.floor((jetzt - d.getTime()) / 1000));
  if (s < 60) return uebersetze('time.ago_seconds', { value: s });
  if (s < 3600) return uebersetze('time.ago_minutes', { value: Math.floor(s / 60) });
  if (s < 86400) return uebersetze('time.ago_hours', { value: Math.floor(s / 3600) });
  return uebersetze('time.ago_days', { value: Math.floor(s / 86400) });
}

const TAG = { day: '2-digit', month: '2-digit', year: 'numeric' };

// "2024-05-01" as a local calendar date; any other text unchanged.
function datum(wert) {
  if (wert === null || wert === undefined || wert === '') return STRICH;
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(wert));
  if (!m) return String(wert);
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.toLocaleDateString(datumsSprache(), TAG);
}

// A time stamp read as UTC unless it carries a zone of its own.
function stempel(text, nurOhneT) {
  const s = String(text).trim();
  if (nurOhneT && s.includes('T')) return new Date(s);
  if (/(Z|[+-]\d{2}:?\d{2})$/i.test(s)) return new Date(s);
  return new Date(`${s.replace(' ', 'T')}Z`);
}

function datumKurz(wert) {
  if (wert === null || wert === undefined || wert === '') return STRICH;
  const d = stempel(wert, false);
  if (Number.isNaN(d.getTime())) return String(wert);
  return d.toLocaleDateString(datumsSprache(), { day: '2-digit', month: '2-digit', year: '2-digit' });
}

function datumZeit(wert) {
  if (wert === null || wert === undefined || wert === '') return STRICH;
  const d = stempel(wert, true);
  if (Number.isNaN(d.getTime())) return String(wert);
  const sprache = datumsSprache();
  return `${d.toLocaleDateString(sprache, TAG)} ${d.toLocaleTimeString(sprache, { hour: '2-digit', minute: '2-digit', second: '2-digit' })}`;
}

export const Format = { currency, percent, number, colorClass, ago, datum, datumKurz, datumZeit };
