// Pure rules of the account card: which keys an exchange needs, how an
// account's state reads, dates. No page access here.

// The exchange selector, in this order.
export const BOERSEN = [
  ['hyperliquid', 'Hyperliquid'], ['binance', 'Binance'], ['bybit', 'Bybit'], ['okx', 'OKX'],
  ['bitget', 'Bitget'], ['gate', 'Gate'], ['bingx', 'BingX'], ['kucoin', 'KuCoin'],
  ['cryptocom', 'Crypto.com'], ['mexc', 'MEXC'],
];
const IDS = new Set(BOERSEN.map(([id]) => id));

// Exchanges that ask for a passphrase with the key, and those without a
// test network.
export const MIT_PASSPHRASE = new Set(['okx', 'bitget', 'kucoin']);
export const OHNE_TESTNETZ = new Set(['kucoin', 'mexc']);

// The account's exchange: its stored id, "hyperliquid" when empty.
export const boerseVon = (konto) => (konto?.boerse ? String(konto.boerse) : 'hyperliquid');
export const istHyperliquid = (konto) => boerseVon(konto) === 'hyperliquid';

// The selector's label; an id not in the list shows the first entry's.
export function boersenLabel(id) {
  return (BOERSEN.find(([b]) => b === id) ?? BOERSEN[0])[1];
}
// The id the selector shows as chosen.
export const gewaehlteBoerse = (konto) => (IDS.has(boerseVon(konto)) ? boerseVon(konto) : BOERSEN[0][0]);

// The keys an account needs, by its exchange.
export function felder(konto) {
  const b = boerseVon(konto);
  if (b === 'hyperliquid') return ['hl_private_key', 'hl_master_address', 'hl_account_address'];
  return MIT_PASSPHRASE.has(b) ? ['bx_api_key', 'bx_api_secret', 'bx_api_passphrase'] : ['bx_api_key', 'bx_api_secret'];
}

// A field is set when the account's flag has_ + the key without its prefix is true.
export const gesetzt = (konto, key) => konto?.[`has_${key.replace(/^(hl|bx)_/, '')}`] === true;

export function angaben(konto) {
  const alle = felder(konto);
  return { gesetzt: alle.filter((k) => gesetzt(konto, k)).length, alle: alle.length };
}

// Whether the test-network row shows: always, except on an exchange without
// a test network for an account that is not marked as testnet.
export const testnetzZeile = (konto) => !OHNE_TESTNETZ.has(boerseVon(konto)) || konto?.testnet === true;

// The expiry text of an Ampel: key and values for the text tables, or null.
export function ablauf(ampel) {
  if (!ampel || typeof ampel !== 'object') return null;
  const tage = Number(ampel.days_remaining);
  const farbe = ['critical', 'warn', 'ok'].includes(ampel.color) ? ampel.color : 'critical';
  if (!Number.isFinite(tage) || tage <= 0) return { key: 'hl_account.abgelaufen', werte: {}, farbe };
  return { key: 'hl_account.noch_tage', werte: { days: tage }, farbe };
}

// The local calendar date `tage` days after `jetzt`, as year-month-day.
export function heutePlus(tage, jetzt = new Date()) {
  const d = new Date(jetzt.getFullYear(), jetzt.getMonth(), jetzt.getDate() + tage);
  const zwei = (n) => String(n).padStart(2, '0');
  return `${String(d.getFullYear()).padStart(4, '0')}-${zwei(d.getMonth() + 1)}-${zwei(d.getDate())}`;
}

// The plain keys from the time before accounts that are still present.
export const ALTE_SCHLUESSEL = ['hl_private_key', 'hl_master_address', 'hl_account_address'];
export function alteSchluessel(uebersicht) {
  const da = new Set((Array.isArray(uebersicht) ? uebersicht : [])
    .filter((p) => Array.isArray(p) && p[1] === true).map((p) => p[0]));
  return ALTE_SCHLUESSEL.filter((k) => da.has(k));
}
