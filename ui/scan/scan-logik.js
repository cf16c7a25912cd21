// Pure rules of the scan screen, its report card and the bot values block:
// stage texts, the clipboard text, the period, the settings fields, the
// package of an archived analysis, and the bot form. No DOM, no commands.

export const SEEDS = 20;          // start values per timeframe, as the scan service runs them
export const FASSUNG = 5;          // package version
export const TAG_MS = 86_400_000;

export const PARAMETER_NAMEN = [
  'linreg_smooth', 'linreg_length', 'ut_key', 'ut_atr', 'stc_length', 'stc_fast', 'stc_slow', 'stc_factor',
  'adx_length', 'adx_threshold', 'exhaust_lookback', 'exhaust_max_fall',
];

const endlich = (w) => typeof w === 'number' && Number.isFinite(w);
const istObjekt = (w) => w !== null && typeof w === 'object' && !Array.isArray(w);

// --- Stage texts ------------------------------------------------------------

// The payload's stage as the user reads it; `t` is the text lookup.
export function stufenText(stage, t) {
  const s = String(stage ?? '');
  let m = /^Startwert (\d+) von (\d+) \(Seed (\d+)\)$/.exec(s);
  if (m) return t('optuna.stage_seed', { n: m[1], von: m[2], seed: m[3] });
  m = /^(\S.*) (mit|ohne) ADX$/.exec(s);
  if (m) return t(m[2] === 'mit' ? 'optuna.stage_adx_with' : 'optuna.stage_adx_without', { name: m[1] });
  if (s === 'start') return t('optuna.stage_start');
  if (s === 'fertig') return t('optuna.stage_done');
  if (s === 'kerzen') return t('optuna.stage_kerzen');
  m = /^wartet:(\d+)$/.exec(s);
  if (m) return Number(m[1]) > 0 ? t('optuna.stage_wartet', { n: m[1] }) : t('optuna.stage_wartet_gleich');
  return s;
}

// --- Clipboard text ---------------------------------------------------------

const wert = (w) => (w === null || w === undefined || w === '' ? '—' : String(w));

// The result as plain text for the clipboard; its labels are the same in
// every language. `entfaellt` is the translated "no leverage" text.
export function kopierText(results, entfaellt) {
  const s = results?.summary ?? {};
  const params = istObjekt(s.parameters)
    ? Object.entries(s.parameters).map(([k, v]) => `${k}=${v}`).join(', ') : '';
  const prozent = (w) => (w === null || w === undefined ? '—' : `${w} %`);
  const hebel = (w) => (results?.accepted === false ? entfaellt : w === null || w === undefined ? '—' : `${w}×`);
  const sl = s.sl_recommendation === null || s.sl_recommendation === undefined ? 'Kein SL' : `${s.sl_recommendation} %`;
  const zeilen = [
    ['Asset', wert(s.asset)],
    ['Timeframe', wert(s.timeframe)],
    ['Parameter', params],
    ['ADX Länge', wert(s.adx_length)],
    ['ADX Schwelle', wert(s.adx_threshold)],
    ['Lookback', wert(s.exhaust_lookback)],
    ['MaxAbfall', wert(s.exhaust_max_fall)],
    ['ADX-Filter geeignet', `${s.adx_suitable ? 'Ja' : 'Nein'} — ${wert(s.adx_reason)}`],
    ['Trades gesamt', wert(s.trades_total)],
    ['Win-Rate', prozent(s.win_rate)],
    ['PF Training', wert(s.pf_train)],
    ['PF Holdout', wert(s.pf_holdout)],
    ['Holdout/Training', prozent(s.holdout_ratio_pct)],
    ['MAE (worst)', prozent(s.mae_worst_pct)],
    ['Equity-Drawdown', prozent(s.equity_drawdown_pct)],
    ['Theoretisches MaxLev', hebel(s.theoretical_max_leverage)],
    ['Empfohlenes Leverage', hebel(s.recommended_leverage)],
    ['SL Empfehlung', `${sl} (Case ${wert(s.sl_case)}) — ${wert(s.sl_reason)}`],
    ['RESERVE_PCT', prozent(s.reserve_pct)],
    ['Reproduzierbarkeit', s.reproducible ? 'Bestätigt' : 'Nicht bestätigt'],
    ['Datumsbereich', `${wert(s.date_from)} … ${wert(s.date_to)}`],
  ].map(([label, w]) => `${`${label}:`.padEnd(23)} ${w}`);
  const warnungen = Array.isArray(results?.warnings) ? results.warnings : [];
  zeilen.push('', 'WARNUNGEN:');
  if (warnungen.length) for (const w of warnungen) zeilen.push(`  [x] ${w}`);
  else zeilen.push('  keine');
  return zeilen.join('\n');
}

// --- Period -----------------------------------------------------------------

const zwei = (n) => String(n).padStart(2, '0');

// The local calendar date of a time as "YYYY-MM-DD".
export const lokalesDatum = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${zwei(d.getMonth() + 1)}-${zwei(d.getDate())}`;
};
export const utcDatum = (ms) => new Date(ms).toISOString().slice(0, 10);

// Midnight UTC of a "YYYY-MM-DD" text in ms, or null when it is no date.
export function utcMitternacht(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? '').trim());
  if (!m) return null;
  const ms = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return utcDatum(ms) === m[0] ? ms : null;
}

// Days from the start date to the end date, rounded up; 365 when a date
// does not parse or the end is not after the start.
export function tageZwischen(von, bis) {
  const a = utcMitternacht(von);
  const b = utcMitternacht(bis);
  if (a === null || b === null || b <= a) return 365;
  return Math.ceil((b - a) / TAG_MS);
}

export const tageDesZeitraums = (z) => (z.zeitraum === 'eigen' ? tageZwischen(z.dateFrom, z.dateTo) : 365);

// Days of history to load: for own dates from their start to today, so that
// "enough" means the whole period is covered, even when it lies in the past.
export function ladeTage(z, jetzt) {
  if (z.zeitraum !== 'eigen') return 365;
  const a = utcMitternacht(z.dateFrom);
  if (a === null || a >= jetzt) return tageDesZeitraums(z);
  return Math.max(tageDesZeitraums(z), Math.ceil((jetzt - a) / TAG_MS));
}

// The frozen period {von, bis} in ms: own dates from the start's midnight
// UTC to the day after the end; otherwise the last year, open at its end.
export function zeitraumFest(z, jetzt) {
  if (z.zeitraum === 'eigen') {
    const a = utcMitternacht(z.dateFrom);
    const b = utcMitternacht(z.dateTo);
    if (a !== null && b !== null && b >= a) return { von: a, bis: b + TAG_MS };
  }
  return { von: jetzt - 365 * TAG_MS, bis: null };
}

// The dates the order carries: own dates exactly as chosen (no shift by a
// day east or west of UTC); otherwise the local date a year ago, open end.
export function auftragsDaten(z, fest) {
  if (z.zeitraum === 'eigen' && utcMitternacht(z.dateFrom) !== null && utcMitternacht(z.dateTo) !== null) {
    return { date_from: z.dateFrom.trim(), date_to: z.dateTo.trim() };
  }
  return { date_from: lokalesDatum(fest.von), date_to: fest.bis === null ? null : lokalesDatum(fest.bis - 1) };
}

// Whether the scan service can take the text as a market: what stays after
// an exchange prefix, ".P" and "!" must be letters and digits (as the core
// maps it to Binance's symbol; "ß" turns into "SS" on the way).
export function symbolGueltig(text) {
  let s = String(text ?? '').trim().toUpperCase();
  s = s.slice(s.lastIndexOf(':') + 1);
  while (s.endsWith('.P')) s = s.slice(0, -2);
  while (s.endsWith('!')) s = s.slice(0, -1);
  return /^[A-Z0-9]+$/.test(s);
}

// The wrong fields of market and period before candles are loaded or a
// scan starts: [{ feld, key }] with feld a data-feld name. Own dates may
// stay empty (the whole loaded period); typed ones must be dates, the end
// not before the start.
export function formularFehler(z) {
  const fehler = [];
  if (!String(z.symbol ?? '').trim()) fehler.push({ feld: 'symbol', key: 'feld.fehlt' });
  else if (!symbolGueltig(z.symbol)) fehler.push({ feld: 'symbol', key: 'feld.symbol' });
  if (z.zeitraum === 'eigen') {
    const datum = (name) => {
      const text = String(z[name] ?? '').trim();
      if (text && utcMitternacht(text) === null) fehler.push({ feld: name, key: 'feld.datum' });
      return text ? utcMitternacht(text) : null;
    };
    const von = datum('dateFrom');
    const bis = datum('dateTo');
    if (von !== null && bis !== null && bis < von) fehler.push({ feld: 'dateTo', key: 'feld.datum_folge' });
  }
  return fehler;
}

// Two picked dates in order.
export function geordnet(von, bis) {
  const a = utcMitternacht(von);
  const b = utcMitternacht(bis);
  return a !== null && b !== null && b < a ? [bis, von] : [von, bis];
}

// The weeks of a month grid starting on Monday: 42 days {datum, imMonat}.
export function monatsRaster(jahr, monat) {
  const erster = new Date(Date.UTC(jahr, monat, 1));
  const versatz = (erster.getUTCDay() + 6) % 7;
  const tage = [];
  for (let i = 0; i < 42; i += 1) {
    const d = new Date(Date.UTC(jahr, monat, 1 - versatz + i));
    tage.push({ datum: utcDatum(d.getTime()), tag: d.getUTCDate(), imMonat: d.getUTCMonth() === monat });
  }
  return tage;
}

// --- Settings fields ----------------------------------------------------------

export const GRENZEN = {
  trainPct: [60, 70, false],
  trials: [10, 2000, true],
  minTrades: [60, 10000, true],
  minWinRate: [40, 80, false],
};

// A typed field value: a comma is a decimal point, an empty field is 0,
// anything else that is no number keeps the old value; then clamped.
export function feldWert(name, text, alt) {
  const [min, max, ganz] = GRENZEN[name];
  const s = String(text ?? '').trim().replace(',', '.');
  let n = s === '' ? 0 : Number(s);
  if (!Number.isFinite(n)) return alt;
  if (ganz) n = Math.round(n);
  return Math.min(max, Math.max(min, n));
}

export const VORGABEN = { trainPct: 65, trials: 500, minTrades: 60, minWinRate: 50, seed: 42, days: 365 };

export const gesamtVersuche = (z) => z.trials * z.timeframes.length * SEEDS;

// --- Results, report, package ------------------------------------------------

// The current strategy parameters: refined, else the report's, else the scan's.
export function aktuelleParameter(z) {
  const p = z.refineResult?.best?.params ?? z.bericht?.parameter ?? z.results?.summary?.parameters;
  return istObjekt(p) ? p : null;
}

// An older report without the parts of its duration gets them.
export function alterBericht(bericht, results) {
  if (!istObjekt(bericht) || bericht.dauer_teile !== undefined || !endlich(bericht.dauer_s)) return bericht;
  const suche = endlich(results?.duration_seconds) ? results.duration_seconds : 0;
  return {
    ...bericht,
    dauer_teile: { kerzen_s: null, suche_s: suche, kette_s: bericht.dauer_s },
    dauer_s: Math.round(bericht.dauer_s + suche),
  };
}

export function paketText(z) {
  return JSON.stringify({
    fassung: FASSUNG,
    results: z.results ?? null,
    bericht: z.bericht ?? null,
    refineResult: z.refineResult ?? null,
    refinePasses: z.refinePasses ?? 2,
  });
}

// A stored package read back; throws for text that is not JSON.
export function paketLesen(text) {
  const p = JSON.parse(text);
  if (!istObjekt(p)) throw new Error('Die Analyse ist unlesbar.');
  const results = p.results ?? null;
  return {
    results,
    bericht: p.fassung === FASSUNG ? alterBericht(p.bericht ?? null, results) : null,
    refineResult: p.refineResult ?? null,
    refinePasses: endlich(p.refinePasses) ? p.refinePasses : 2,
  };
}

// The period a report is made for, as dates: the year up to today, or the
// own dates as chosen (null where one is missing).
export function zeitraumDaten(z, jetzt) {
  if (z.zeitraum === 'jahr') return { art: 'jahr', von: lokalesDatum(jetzt - 365 * TAG_MS), bis: lokalesDatum(jetzt) };
  return { art: 'eigen', von: z.dateFrom || null, bis: z.dateTo || null };
}

// The members the screen adds to a built report. The period's sentences are
// kept for readers of older reports; the page says them from the dates.
export function berichtErgaenzen(bericht, z, { version, zeitraumText, inEinemJahr, jetzt = Date.now() }) {
  const t = z.timeframes.length;
  const r = endlich(z.refineResult?.runs) ? z.refineResult.runs : 0;
  const tf = z.results?.summary?.timeframe;
  const loaded = Array.isArray(z.loaded) ? z.loaded : [];
  const passend = loaded.find((l) => l?.timeframe === tf);
  const summe = loaded.reduce((s, l) => s + (endlich(l?.candles) ? l.candles : 0), 0);
  const kerzen = passend ? passend.candles : summe > 0 ? summe : null;
  const symbol = z.results?.summary?.asset || z.symbol;
  const kerzenS = z.kerzenDauer && z.kerzenDauer.symbol === symbol && endlich(z.kerzenDauer.sekunden)
    ? z.kerzenDauer.sekunden : 0;
  const sucheS = endlich(z.results?.duration_seconds) ? z.results.duration_seconds : 0;
  const dauer = Math.round(kerzenS + sucheS);
  return {
    ...bericht,
    versuche: z.trials * t * SEEDS + r,
    gates: Array.isArray(z.results?.gates) ? z.results.gates : [],
    parameter: aktuelleParameter(z),
    zeitraum_text: zeitraumText,
    zeitraum_satz: z.zeitraum === 'jahr' ? inEinemJahr : null,
    zeitraum_daten: zeitraumDaten(z, jetzt),
    scan_versuche: z.trials * t * SEEDS,
    feinschliff_versuche: r,
    vorgabe_versuche: 500 * t * SEEDS + r,
    kerzen,
    dauer_teile: { kerzen_s: kerzenS, suche_s: sucheS, kette_s: 0 },
    dauer_s: dauer === 0 ? null : dauer,
    fassung: version ?? null,
    holdout_pct: Math.round((1 - z.trainPct / 100) * 100),
  };
}

const zahlOderNull = (w) => (endlich(w) ? w : null);
const isoOderNull = (ms) => (endlich(ms) ? new Date(ms).toISOString() : null);

// The archive entry of the current analysis: the report's own period
// (its first entry to its last exit), else the frozen period.
export function archivEingang(name, z, fest) {
  const s = z.results?.summary ?? {};
  const k = z.bericht?.kennzahlen ?? {};
  const ohne = z.bericht?.ohne_hebel ?? {};
  const bisFest = fest.bis ?? fest.von + 365 * TAG_MS;
  return {
    name,
    symbol: typeof s.asset === 'string' ? s.asset : null,
    timeframe: typeof s.timeframe === 'string' ? s.timeframe : null,
    von: isoOderNull(k.von_ms) ?? isoOderNull(fest.von),
    bis: isoOderNull(k.bis_ms) ?? isoOderNull(bisFest),
    rendite: zahlOderNull(ohne.rendite),
    profit_factor: zahlOderNull(k.profit_factor),
    trades: Number.isInteger(k.trades) ? k.trades : null,
    exkursion: zahlOderNull(k.schlechteste_exkursion),
    max_hebel: zahlOderNull(k.max_hebel),
    endkapital: zahlOderNull(ohne.endkapital),
    paket: paketText(z),
  };
}

// The folder of a saved report file from "Documents" on, else its last
// folder, joined by " › "; and the file name.
export function dateiOrt(pfad) {
  const teile = String(pfad ?? '').split(/[\\/]+/).filter(Boolean);
  const name = teile.pop() ?? '';
  const ab = teile.lastIndexOf('Documents');
  const ordner = ab >= 0 ? teile.slice(ab) : teile.slice(-1);
  return { ordner: ordner.join(' › '), name };
}

// --- Bot values ----------------------------------------------------------------

// "1h" → "60", "30m" → "30", "1d" → "1D", "2w" → "2W"; anything else unchanged.
export function botZeitrahmen(tf) {
  const s = String(tf ?? '');
  const m = /^\s*(\d+)\s*([hdwm]?)\s*$/i.exec(s);
  if (!m) return s;
  const e = m[2].toLowerCase();
  if (e === 'h') return String(Number(m[1]) * 60);
  if (e === 'd') return `${m[1]}D`;
  if (e === 'w') return `${m[1]}W`;
  return m[1];
}

export function zahlLesen(text) {
  const s = String(text ?? '').trim().replace(',', '.');
  return s === '' ? null : Number(s);
}

// The form read and checked: leverage a whole number 1 … 20, reserve 0 … 90,
// the stake empty (no limit) or above 0, symbol and timeframe given.
export function botFormPruefen(form) {
  const hebel = zahlLesen(form?.leverage);
  const reserve = zahlLesen(form?.reserve);
  const max = zahlLesen(form?.max);
  const symbol = String(form?.symbol ?? '').trim();
  const timeframe = String(form?.timeframe ?? '').trim();
  if (!Number.isInteger(hebel) || hebel < 1 || hebel > 20) return null;
  if (!Number.isFinite(reserve) || reserve < 0 || reserve > 90) return null;
  if (max !== null && !(Number.isFinite(max) && max > 0)) return null;
  if (!symbol || !timeframe) return null;
  return { leverage: hebel, reservePct: reserve, maxUsdt: max, symbol, timeframe };
}

export function symbolVorbelegung(symbol) {
  let s = String(symbol ?? '');
  s = s.slice(s.lastIndexOf(':') + 1);
  if (/\.p$/i.test(s)) s = s.slice(0, -2);
  return s.toUpperCase();
}

export function botFormVorbelegen(bericht, results, symbol) {
  const hebel = Number(bericht?.empfohlener_hebel);
  return {
    leverage: typeof bericht?.empfohlener_hebel === 'number' && Number.isFinite(hebel)
      ? String(Math.min(20, Math.max(1, Math.round(hebel)))) : '',
    reserve: '15',
    max: '',
    symbol: symbolVorbelegung(bericht?.symbol || results?.summary?.asset || symbol),
    timeframe: botZeitrahmen(bericht?.timeframe || results?.summary?.timeframe || ''),
  };
}

export const formQuelle = (bericht) => [bericht?.symbol, bericht?.timeframe, bericht?.erstellt].join('|');

const MUENZEN = [
  ['xyz:GOLD', ['XAUUSD', 'GOLD', 'GC1!', 'GC', 'XAU']],
  ['xyz:SILVER', ['XAGUSD', 'SILVER', 'SI1!', 'SI', 'XAG']],
  ['xyz:PLATINUM', ['XPTUSD', 'PLATINUM', 'PL1!', 'XPT']],
  ['xyz:PALLADIUM', ['XPDUSD', 'PALLADIUM', 'PA1!', 'XPD']],
  ['xyz:COPPER', ['COPPER', 'XCUUSD', 'HG1!']],
  ['xyz:CL', ['USOIL', 'WTI', 'CL1!', 'WTIUSD', 'CL']],
  ['xyz:BRENTOIL', ['UKOIL', 'BRENT', 'BRN1!', 'BCOUSD', 'BZ']],
  ['xyz:NATGAS', ['NATGAS', 'NG1!', 'XNGUSD']],
  ['xyz:EUR', ['EURUSD']],
  ['xyz:GBP', ['GBPUSD']],
  ['xyz:JPY', ['USDJPY']],
  ['xyz:SP500', ['SPX500', 'SP500', 'US500', 'ES1!', 'SPY']],
  ['xyz:XYZ100', ['NDX', 'NAS100', 'US100', 'NQ1!', 'QQQ']],
  ['xyz:JP225', ['NI225', 'JP225', 'JPN225', 'NKD1!']],
  ['xyz:KR200', ['KOSPI200', 'KR200']],
];
const AKTIEN = new Set(['AAPL', 'MSFT', 'NVDA', 'TSLA', 'AMZN', 'GOOGL', 'META', 'NFLX', 'AMD', 'INTC', 'PLTR', 'HOOD',
  'MSTR', 'ORCL', 'MU', 'TSM', 'AVGO', 'COST', 'LLY', 'BABA']);

// The exchange coin of a new bot from the market symbol.
export function muenzeAus(symbol) {
  let s = String(symbol ?? '').trim().toUpperCase();
  if (s.endsWith('.P')) s = s.slice(0, -2);
  if (!s) return '';
  const ohne = s.endsWith('USDT') ? s.slice(0, -4) : s;
  for (const kandidat of [s, ohne]) {
    const zeile = MUENZEN.find(([, aliase]) => aliase.includes(kandidat));
    if (zeile) return zeile[0];
  }
  if (AKTIEN.has(s)) return `xyz:${s}`;
  if (AKTIEN.has(ohne)) return `xyz:${ohne}`;
  return s.replace(/(USDT|USDC|USD|PERP)$/, '');
}

export function muenzeNormal(coin) {
  const c = String(coin ?? '').trim();
  const i = c.indexOf(':');
  return i < 0 ? c.toUpperCase() : `${c.slice(0, i).toLowerCase()}:${c.slice(i + 1).toUpperCase()}`;
}

// The only account no bot uses yet, else none.
export function freiesKonto(konten, bots) {
  const benutzt = new Set((bots ?? []).map((b) => b?.account_id).filter(Boolean));
  const frei = (konten ?? []).filter((k) => k?.id && !benutzt.has(k.id));
  return frei.length === 1 ? frei[0].id : '';
}

export function neueBotWerte(symbol, konten, bots) {
  const coin = muenzeAus(symbol);
  const teil = coin.slice(coin.lastIndexOf(':') + 1);
  return {
    name: teil ? `${teil} Bot` : '',
    slug: teil.toLowerCase().replace(/[^a-z0-9]/g, ''),
    coin,
    accountId: freiesKonto(konten, bots),
    cross: false,
    dryRun: false,
  };
}

// The twelve strategy inputs, or null when one is missing or not finite.
export function eingabenAus(params) {
  if (!istObjekt(params)) return null;
  const werte = PARAMETER_NAMEN.map((n) => (typeof params[n] === 'number' ? params[n] : Number.NaN));
  return werte.every(Number.isFinite) ? werte : null;
}
