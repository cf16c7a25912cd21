// The briefing screen's rules without the page: the market groups, the
// dialog's symbol lists, what is collected from it, and the shown values.
import { textHtml } from '../assistent/chat-logik.js';

export const GRUPPEN = ['indices', 'forex', 'crypto', 'commodities', 'futures', 'stocks'];
export const FREI_GRUPPE = 'stocks';
export const QUELLEN = ['fmp', 'fred'];
export const STANDARD = {
  indices: ['SPY', 'QQQ', '^DJI', '^VIX', 'DX-Y.NYB'],
  forex: ['EURUSD=X', 'GBPUSD=X', 'USDJPY=X', 'USDCHF=X'],
  crypto: ['BTC-USD', 'ETH-USD'],
  commodities: ['GC=F', 'CL=F'],
  futures: ['ES=F', 'NQ=F'],
  stocks: ['AAPL', 'TSLA', 'NVDA'],
};
export const DIALOG_LABEL = {
  SPY: 'S&P 500', QQQ: 'Nasdaq 100', '^DJI': 'Dow Jones', '^VIX': 'VIX', 'DX-Y.NYB': 'Dollar-Index',
  'EURUSD=X': 'EUR/USD', 'GBPUSD=X': 'GBP/USD', 'USDJPY=X': 'USD/JPY', 'USDCHF=X': 'USD/CHF',
  'BTC-USD': 'BTC/USD', 'ETH-USD': 'ETH/USD', 'GC=F': 'Gold', 'CL=F': 'Öl (WTI)', 'ES=F': 'ES-Future', 'NQ=F': 'NQ-Future',
};

// Markets whose name is a word, not a ticker: shown in the chosen language.
const MARKT_TEXT = { 'GC=F': 'briefing.markt_gold', 'CL=F': 'briefing.markt_oel', 'DX-Y.NYB': 'briefing.markt_dollar' };
export const marktName = (symbol, label, uebersetze) => (MARKT_TEXT[symbol] ? uebersetze(MARKT_TEXT[symbol]) : label);

const gruppe = (markets, key) => markets?.markets?.[key];

// The switched-on known groups that have symbols, with their counts.
export function gewaehlteGruppen(markets) {
  return GRUPPEN.map((key) => ({ key, anzahl: gruppe(markets, key)?.symbols?.length ?? 0 }))
    .filter((g) => gruppe(markets, g.key)?.enabled && g.anzahl > 0);
}

export const hatAuswahl = (markets) => gewaehlteGruppen(markets).length > 0;

// The dialog's symbols of a group: its defaults, then the stored ones that
// are not among them; ticked when the stored group holds them.
export function dialogSymbole(key, markets) {
  const gespeichert = gruppe(markets, key)?.symbols ?? [];
  const alle = [...STANDARD[key], ...gespeichert.filter((s) => !STANDARD[key].includes(s))];
  return [...new Set(alle)].map((symbol) => ({ symbol, label: DIALOG_LABEL[symbol] ?? null, an: gespeichert.includes(symbol) }));
}

// "msft, ,AMZN,msft" → ["MSFT", "AMZN"], without those already listed.
export function freieSymbole(text, schon = []) {
  const aus = [...schon];
  for (const teil of String(text ?? '').split(',')) {
    const s = teil.trim().toUpperCase();
    if (s && !aus.includes(s)) aus.push(s);
  }
  return aus.slice(schon.length);
}

// The selection of the dialog: { key: { enabled, symbols, frei } } → MarketConfig.
export function sammeln(eingaben) {
  const markets = {};
  for (const key of GRUPPEN) {
    const e = eingaben[key] ?? { enabled: false, symbols: [] };
    const symbole = [...e.symbols];
    if (key === FREI_GRUPPE) symbole.push(...freieSymbole(e.frei, symbole));
    markets[key] = { enabled: Boolean(e.enabled), symbols: symbole };
  }
  return { markets };
}

// The key pages a source's hint names: shown as links that the core opens by
// their id, so that no address from the page reaches the opener.
export const SCHLUESSEL_SEITEN = {
  'https://site.financialmodelingprep.com/developer/docs': 'fmp_schluessel',
  'https://fred.stlouisfed.org/docs/api/api_key.html': 'fred_schluessel',
};

// A hint's text as markup (escaped by `maskiere`), its known key pages as
// links (the page only ever hands their id to the core).
export function hinweisMitLinks(text, maskiere) {
  // An address ends before a closing full stop or comma, or a character it
  // cannot hold (a full-width "。").
  const teile = String(text ?? '').split(/(https:\/\/[\w\-.~/?#@!$&*+=%:]*[\w\-~/#=%])/);
  return teile.map((teil, i) => {
    const ziel = i % 2 ? SCHLUESSEL_SEITEN[teil] : undefined;
    return ziel
      ? `<a class="briefing-link" href="${teil}" data-dialog="link" data-ziel="${ziel}">${maskiere(teil)}</a>`
      : maskiere(teil);
  }).join('');
}

// Two decimals from 10 on, four below.
export const kursStellen = (preis) => (Math.abs(preis) >= 10 ? 2 : 4);

// "2026-12-16 07:05" (UTC) as a date, null when it does not read as one.
export function zeitLesen(text) {
  const s = String(text ?? '');
  if (!/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(s)) return null;
  const d = new Date(`${s.replace(' ', 'T')}:00Z`);
  return Number.isNaN(d.getTime()) ? null : d;
}

// The history entry's title: the first 90 characters of the summary.
export const verlaufTitel = (summary) => (summary ? Array.from(ohneZeichen(summary)).slice(0, 90).join('') : null);

// The summary as the chat shows the same text: paragraphs, **bold** and
// `code`, everything else escaped, so nothing from outside becomes markup.
export const zusammenfassungHtml = (text) => textHtml(text);

// A history entry's title reads as text: without the bold and code marks.
const ohneZeichen = (text) => String(text).replace(/\*\*([^*]+)\*\*/g, '$1').replace(/`([^`\n]+)`/g, '$1');
