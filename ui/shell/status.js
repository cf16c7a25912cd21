// Pure rules of the title bar and status bar: status state, the exchange
// chip, themes and direction colours. No page access here.

export const ZUSTAENDE = ['ok', 'warn', 'error', 'off'];

export const anfangsStatus = (version = '0.1.0') => ({
  claude: false, vps: 'off', db: 'off', wecker: 'off', weckerDetail: null, vpsDetail: null, version,
});

const zustandText = (w) => (typeof w === 'string' && ZUSTAENDE.includes(w) ? w : null);

// Takes one "connection-status" payload into the status state.
export function statusUebernehmen(alt, p = {}) {
  const neu = { ...alt };
  neu.claude = p?.claude === true;
  for (const k of ['vps', 'db', 'wecker']) {
    const w = zustandText(p?.[k]);
    if (w) neu[k] = w;
  }
  if (p && Object.hasOwn(p, 'wecker_detail') && p.wecker_detail != null) neu.weckerDetail = String(p.wecker_detail);
  neu.vpsDetail = p && p.vps_detail != null ? String(p.vps_detail) : null;
  return neu;
}

const WORT = { ok: 'status.state_ok', warn: 'status.state_warn', error: 'status.state_error', off: 'status.state_off' };

// The status bar's items: id, data-state and text.
export function statusZeilen(s, t) {
  const eintrag = (zustand, label, detail) => ({
    zustand,
    text: `${label}: ${detail && zustand !== 'off' ? detail : t(WORT[zustand] ?? WORT.off)}`,
  });
  return {
    'item-wecker': eintrag(s.wecker, t('status.wecker'), s.weckerDetail),
    'item-claude': {
      zustand: s.claude ? 'ok' : 'off',
      text: `${t('status.claude')}: ${t(s.claude ? 'status.connected' : 'status.disconnected')}`,
    },
    'item-vps': eintrag(s.vps, t('status.vps'), s.vpsDetail),
    'item-db': eintrag(s.db, t('status.db'), null),
    'status-version': { text: t('status.version', { version: s.version }) },
  };
}

export const BOERSEN_NAMEN = {
  hyperliquid: 'Hyperliquid', binance: 'Binance', bybit: 'Bybit', okx: 'OKX', bitget: 'Bitget',
  gate: 'Gate', bingx: 'BingX', kucoin: 'KuCoin', cryptocom: 'Crypto.com', mexc: 'MEXC',
};
export const boersenName = (id) => BOERSEN_NAMEN[id] ?? String(id ?? '');

// The exchange chip from the last answer of boersen_status (null: none yet).
export function chipZustand(antwort, t) {
  if (!Array.isArray(antwort)) {
    return { zustand: 'unknown', name: t('boersen.titel'), tooltip: `${t('boersen.titel')}: ${t('boersen.pruefen')}` };
  }
  if (antwort.length === 0) return { zustand: 'unknown', name: t('boersen.titel'), tooltip: t('boersen.keine') };
  const n = antwort.length;
  const r = antwort.filter((b) => b?.erreichbar === true).length;
  const zustand = r === n ? 'connected' : r === 0 ? 'disconnected' : 'partial';
  const name = n === 1 ? boersenName(antwort[0]?.boerse) : `${t('boersen.mehrere')} ${r}/${n}`;
  const tooltip = antwort
    .map((b) => `${boersenName(b?.boerse)}: ${t(b?.erreichbar === true ? 'connection.connected' : 'connection.disconnected')}`)
    .join('\n');
  return { zustand, name, tooltip };
}

export const THEMEN = ['light', 'system', 'dark'];
// Drawn rather than typed: not every system has a font with the moon.
const themaSvg = (pfad) => `<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${pfad}</svg>`;
export const THEMA_ICON = {
  light: themaSvg('<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>'),
  system: themaSvg('<circle cx="12" cy="12" r="8.5"/><path d="M12 3.5v17a8.5 8.5 0 0 0 0-17z" fill="currentColor"/>'),
  dark: themaSvg('<path d="M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"/>'),
};
export const thema = (name) => (THEMEN.includes(name) ? name : 'system');
export const naechstesThema = (name) => THEMEN[(THEMEN.indexOf(thema(name)) + 1) % THEMEN.length];

export const SCHEMATA = ['standard', 'neutral', 'custom'];
export const FARBEN_VORGABE = { schema: 'standard', hoch: '#ffeb3b', runter: '#b2b5be' };

// A colour of six hex digits, "#" optional, blanks around ignored; answers
// the "#rrggbb" form or null.
export function farbeNormal(text) {
  if (typeof text !== 'string') return null;
  const m = /^#?([0-9a-f]{6})$/i.exec(text.trim());
  return m ? `#${m[1].toLowerCase()}` : null;
}

export function farbTripel(farbe) {
  const f = farbeNormal(farbe);
  if (!f) return null;
  const n = Number.parseInt(f.slice(1), 16);
  return `${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}`;
}

// The next direction colours: a given scheme when known (else standard), an
// absent one keeps the current; a colour only when valid.
// With unbekanntBleibt an unknown scheme keeps the current one instead.
export function farbenUebernehmen(alt, { schema, hoch, runter } = {}, { unbekanntBleibt = false } = {}) {
  const neu = { ...alt };
  if (schema !== undefined) {
    if (SCHEMATA.includes(schema)) neu.schema = schema;
    else if (!unbekanntBleibt) neu.schema = 'standard';
  }
  if (hoch !== undefined && farbeNormal(hoch)) neu.hoch = farbeNormal(hoch);
  if (runter !== undefined && farbeNormal(runter)) neu.runter = farbeNormal(runter);
  return neu;
}
