// Rules of the History screen that need no page: orders from fills, the
// currency label, chart scales and buckets, the CSV's separators and name.

const DOLLAR = ['USDC', 'USDT', 'USD'];

// A fee currency counts as dollars when it is empty or one of the three.
export const istDollar = (w) => !String(w ?? '').trim() || DOLLAR.includes(String(w).trim().toUpperCase());

// The currency of the data: one dollar currency among the fee currencies
// gives that one, several give "USD", none gives "USDC".
export function waehrungsLabel(waehrungen) {
  const gesehen = new Set();
  for (const w of waehrungen ?? []) {
    const g = String(w ?? '').trim().toUpperCase() || 'USDC';
    if (DOLLAR.includes(g)) gesehen.add(g);
  }
  if (gesehen.size === 1) return [...gesehen][0];
  return gesehen.size > 1 ? 'USD' : 'USDC';
}

// Decimals of a number as stored ("0.250" has 3).
export function stellen(text) {
  const s = String(text ?? '').trim();
  const m = /^[+-]?\d*(?:\.(\d+))?(?:[eE][+-]?\d+)?$/.exec(s);
  return m && m[1] ? m[1].length : 0;
}

const zahl = (w) => {
  const n = Number(w);
  return Number.isFinite(n) ? n : 0;
};

// Fills (newest first) to order rows: fills of one order — the same account,
// coin, direction, non-zero order id and fee currency — form one row at the
// place of their first fill; fills without an order id stand alone.
export function auftraege(fills) {
  const zeilen = [];
  const index = new Map();
  for (const f of fills ?? []) {
    const oid = Number(f.oid) || 0;
    const key = oid !== 0 ? [f.konto, f.coin, f.richtung, oid, f.gebuehr_waehrung].join('\u0001') : null;
    const da = key !== null ? index.get(key) : undefined;
    if (da) {
      da.fills.push(f);
      continue;
    }
    const zeile = { fills: [f] };
    if (key !== null) index.set(key, zeile);
    zeilen.push(zeile);
  }
  return zeilen.map(zusammenfassen);
}

function zusammenfassen({ fills }) {
  const erste = fills[0];
  if (fills.length === 1) {
    return { ...erste, anzahl: 1, zeiten: [erste.zeit], gebuehr_summe: zahl(erste.gebuehr), gewinn_summe: zahl(erste.gewinn) };
  }
  const mengenStellen = Math.max(...fills.map((f) => stellen(f.menge)));
  const preisStellen = Math.max(...fills.map((f) => stellen(f.preis)));
  const menge = fills.reduce((s, f) => s + zahl(f.menge), 0);
  const preis = menge !== 0 ? fills.reduce((s, f) => s + zahl(f.menge) * zahl(f.preis), 0) / menge : zahl(erste.preis);
  return {
    ...erste,
    zeit: Math.min(...fills.map((f) => f.zeit)),
    menge: menge.toFixed(mengenStellen),
    preis: preis.toFixed(preisStellen),
    anzahl: fills.length,
    zeiten: fills.map((f) => f.zeit),
    gebuehr_summe: fills.reduce((s, f) => s + zahl(f.gebuehr), 0),
    gewinn_summe: fills.reduce((s, f) => s + zahl(f.gewinn), 0),
  };
}

// The result of the closed trade a row closes: account, coin and the time of
// any of its fills.
export function ergebnisFinder(ergebnisse) {
  const m = new Map();
  for (const e of ergebnisse ?? []) m.set(`${e.konto}\u0001${e.coin}\u0001${e.zeit}`, e.ergebnis);
  return (zeile) => {
    for (const z of zeile.zeiten) {
      const k = `${zeile.konto}\u0001${zeile.coin}\u0001${z}`;
      if (m.has(k)) return m.get(k);
    }
    return null;
  };
}

// Profit factor as the overview shows it: infinite with gains and no losses
// (the core's figure says the same), none with neither.
export function profitFaktor(gewinne, verluste) {
  const v = Math.abs(zahl(verluste));
  if (v > 0) return zahl(gewinne) / v;
  return zahl(gewinne) > 0 ? Infinity : null;
}

// A value axis: from min(0, values) to max(0, values) in steps of 1, 2, 2.5,
// 5 or 10 times a power of ten, at most five steps. A range of zero (all
// values 0) still gets one step, so the chart draws its zero line.
export function skala(werte) {
  let lo = Math.min(0, ...werte);
  let hi = Math.max(0, ...werte);
  let spanne = hi - lo;
  if (!(spanne > 0) || !Number.isFinite(spanne)) spanne = 1;
  const basis = 10 ** Math.floor(Math.log10(spanne / 5));
  let schritt = basis;
  for (const f of [1, 2, 2.5, 5, 10]) {
    schritt = f * basis;
    if (spanne / schritt <= 5 + 1e-9) break;
  }
  lo = Math.floor(lo / schritt + 1e-9) * schritt;
  hi = Math.ceil(hi / schritt - 1e-9) * schritt;
  if (hi - lo < schritt) hi = lo + schritt;
  const striche = [];
  for (let v = lo; v <= hi + schritt / 2; v += schritt) striche.push(Math.abs(v) < schritt / 1e6 ? 0 : v);
  return { lo, hi, schritt, striche, stellen: schritt < 1 ? 2 : 0 };
}

const tagMs = 86_400_000;
const lokalerTag = (text) => {
  const [y, m, d] = String(text).split('-').map(Number);
  return new Date(y, m - 1, d);
};
const tagText = (d) =>
  `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;

// Results per day, week (from Monday) or month, by the span of the days:
// up to 31 days one bar a day, up to 182 a week, beyond a month.
export function balken(jeTag) {
  const tage = (jeTag ?? []).filter((e) => Array.isArray(e) && e.length === 2);
  if (!tage.length) return { art: 'tag', balken: [] };
  const erster = lokalerTag(tage[0][0]), letzter = lokalerTag(tage[tage.length - 1][0]);
  const spanne = Math.round((letzter - erster) / tagMs) + 1;
  const art = spanne <= 31 ? 'tag' : spanne <= 182 ? 'woche' : 'monat';
  const eimer = new Map();
  for (const [tag, wert] of tage) {
    const d = lokalerTag(tag);
    let key;
    if (art === 'tag') key = tag;
    else if (art === 'woche') {
      const montag = new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
      key = tagText(montag);
    } else key = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-01`;
    eimer.set(key, (eimer.get(key) ?? 0) + zahl(wert));
  }
  return { art, balken: [...eimer].map(([tag, wert]) => ({ tag, wert })) };
}

// The curve's points, with a point at local midnight of the first day put in
// front when the points span more than one day.
export function kurvenPunkte(verlauf) {
  const p = (verlauf ?? []).filter((e) => Array.isArray(e) && e.length === 2).map(([t, w]) => ({ t: Number(t), w: zahl(w) }));
  if (p.length < 2) return p;
  if (p[p.length - 1].t - p[0].t > tagMs) {
    const d = new Date(p[0].t);
    const mitternacht = new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
    if (mitternacht < p[0].t) p.unshift({ t: mitternacht, w: p[0].w });
  }
  return p;
}

// Labels of the time axis: months beyond 120 days (at most 6), midnights
// beyond one day (at most 7), otherwise whole hours in steps of 1, 2, 3 or 6.
export function zeitStriche(von, bis) {
  const spanne = bis - von;
  const r = [];
  if (spanne > 120 * tagMs) {
    const d = new Date(von);
    for (let m = new Date(d.getFullYear(), d.getMonth() + 1, 1); m.getTime() <= bis; m = new Date(m.getFullYear(), m.getMonth() + 1, 1))
      r.push({ t: m.getTime(), art: 'monat' });
    return ausduennen(r, 6);
  }
  if (spanne > tagMs) {
    const d = new Date(von);
    for (let m = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1); m.getTime() <= bis; m = new Date(m.getFullYear(), m.getMonth(), m.getDate() + 1))
      r.push({ t: m.getTime(), art: 'tag' });
    return ausduennen(r, 7);
  }
  const stunde = 3_600_000;
  const schritt = [1, 2, 3, 6].find((s) => spanne / (s * stunde) <= 6) ?? 6;
  for (let t = Math.ceil(von / stunde) * stunde; t <= bis; t += stunde) {
    if (new Date(t).getHours() % schritt === 0) r.push({ t, art: 'stunde' });
  }
  return r;
}

function ausduennen(liste, hoechstens) {
  if (liste.length <= hoechstens) return liste;
  const n = Math.ceil(liste.length / hoechstens);
  return liste.filter((_, i) => i % n === 0);
}

// Whether the language writes 1.5 with a decimal comma: the CSV then uses
// ";" as its separator and commas in its numbers.
export const dezimalKomma = (sprache) => (1.5).toLocaleString(sprache).includes(',');

// One fetch asks each exchange for at most 40 pages per kind; an account
// that answers `mehr` holds more. The screen fetches on this many times.
export const ABHOLRUNDEN = 5;

// The answers of several fetch rounds as one per account: counts added,
// the last round's error and whether more is still waiting.
export function abholungenZusammen(bisher, neu) {
  const nach = new Map((bisher ?? []).map((a) => [a.konto, { ...a }]));
  for (const a of neu ?? []) {
    const alt = nach.get(a.konto);
    if (!alt) {
      nach.set(a.konto, { ...a });
      continue;
    }
    for (const k of ['neue_trades', 'neue_finanzierungen', 'unlesbar']) alt[k] = (Number(alt[k]) || 0) + (Number(a[k]) || 0);
    alt.fehler = a.fehler ?? null;
    alt.mehr = a.mehr === true;
    alt.name = a.name;
  }
  return [...nach.values()];
}

export const nochMehr = (abholung) => (abholung ?? []).some((a) => a.mehr === true && !a.fehler);
