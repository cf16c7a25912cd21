// The screen "Historie": fetches what is new at the exchanges, shows
// one year of the journal (sums, accounts, the closed-trade overview with its
// curve and bars, the orders) and saves the year as a CSV file.
import { th, uebersetze, aktuelleSprache } from '../shell/i18n.js';
import { rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner } from '../shell/rueckmeldung.js';
import { maskiere, Format } from '../shell/format.js';
import { symbol } from '../shell/icons.js';
import {
  auftraege, waehrungsLabel, istDollar, stellen, ergebnisFinder, profitFaktor, skala, balken, kurvenPunkte,
  zeitStriche, dezimalKomma, ABHOLRUNDEN, abholungenZusammen, nochMehr,
} from './historie-logik.js';

const ZEILEN = 1000;
const STRICH = '\u2014';

const zustand = {
  daten: null,
  jahr: null,
  konto: '',
  abholung: [],
  abgeholtUm: null,
  offen: { summen: false, jeBot: false, liste: false },
  busy: false,
  error: null,
  root: null,
  beobachter: null,
  breite: 900,
};

const hatDaten = (d) => !!d && ((d.trades?.length ?? 0) > 0 || (d.finanzierung?.length ?? 0) > 0);
const geld = (w, label, vorzeichen = false) => Format.currency(w, label, 2, vorzeichen);
const farbe = (w) => (Number(w) >= 0 ? 'text-up' : 'text-down');

const RICHTUNGEN = {
  'Open Long': 'dir_open_long', 'Close Long': 'dir_close_long', 'Open Short': 'dir_open_short',
  'Close Short': 'dir_close_short', 'Long > Short': 'dir_long_short', 'Short > Long': 'dir_short_long',
};
const richtung = (r) => (RICHTUNGEN[r] ? uebersetze(`history.${RICHTUNGEN[r]}`) : String(r ?? ''));

const zwei = (n) => String(n).padStart(2, '0');
function datumZeit(ms) {
  const d = new Date(Number(ms));
  if (!Number.isFinite(d.getTime())) return STRICH;
  return `${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.${d.getFullYear()} ${zwei(d.getHours())}:${zwei(d.getMinutes())}:${zwei(d.getSeconds())}`;
}
const tagMonat = (d) => `${zwei(d.getDate())}.${zwei(d.getMonth() + 1)}.`;
const monatKurz = (d) => `${d.toLocaleDateString(aktuelleSprache(), { month: 'short' })} ${String(d.getFullYear()).slice(2)}`;
const lokalerTag = (text) => {
  const [y, m, t] = String(text).split('-').map(Number);
  return new Date(y, m - 1, t);
};

// --- Parts of the screen ------------------------------------------------------

function kopf() {
  const d = zustand.daten;
  return `<header class="screen-kopf hist-kopf">
    <div class="hist-kopf-text">
      <h1>${th('module.history.title')}</h1>
      <p class="screen-beschreibung">${th('module.history.desc')}</p>
    </div>
    <div class="knopfreihe hist-knoepfe">
      <button type="button" class="btn" data-action="hist-abholen"${zustand.busy ? ' disabled data-loading' : ''}>${zustand.busy ? th('common.loading') : th('history.refresh')}</button>
      <button type="button" class="btn btn-primary" data-action="hist-export"${zustand.busy || !hatDaten(d) ? ' disabled' : ''}>${th('history.export')}</button>
    </div>
  </header>`;
}

function filterKarte() {
  const d = zustand.daten;
  const fehler = zustand.error ? `<p class="hinweis-fehler hist-fehler" role="alert">${maskiere(zustand.error)}</p>` : '';
  if (!d) return fehler ? `<section class="card">${fehler}</section>` : '';
  const jahre = [...(d.jahre ?? [])];
  if (d.jahr !== 0 && !jahre.includes(d.jahr)) jahre.unshift(d.jahr);
  const aus = zustand.busy ? ' disabled' : '';
  const jahrOptionen = jahre.map((j) => `<option value="${j}"${j === d.jahr ? ' selected' : ''}>${j}</option>`).join('')
    + `<option value="0"${d.jahr === 0 ? ' selected' : ''}>${th('history.all_years')}</option>`;
  const kontoOptionen = `<option value="">${th('history.all_bots')}</option>`
    + (d.konten ?? []).map((k) => `<option value="${maskiere(k.konto)}"${k.konto === zustand.konto ? ' selected' : ''}>${maskiere(k.name)}</option>`).join('');
  const abholung = zustand.abholung ?? [];
  let abgeholt = '';
  if (zustand.abgeholtUm) {
    const summe = (k) => abholung.reduce((s, a) => s + (Number(a[k]) || 0), 0);
    const um = `${zwei(zustand.abgeholtUm.getHours())}:${zwei(zustand.abgeholtUm.getMinutes())}`;
    abgeholt = `<p class="hinweis hist-abgeholt">${th('history.fetched', { time: um, trades: summe('neue_trades'), funding: summe('neue_finanzierungen') })}</p>`;
    if (summe('unlesbar') > 0) abgeholt += `<p class="hinweis-warn">${th('history.unreadable', { anzahl: summe('unlesbar') })}</p>`;
    for (const a of abholung.filter((x) => x.fehler))
      abgeholt += `<p class="hinweis-warn hist-konto-fehler">${maskiere(a.name)}: ${maskiere(a.fehler)}</p>`;
    for (const a of abholung.filter((x) => x.mehr === true && !x.fehler))
      abgeholt += `<p class="hinweis-warn hist-mehr">${th('history.more_waiting', { name: a.name })}</p>`;
  }
  return `<section class="card hist-filter">
    <div class="hist-filter-felder">
      <label class="feld">${th('history.year')}<select data-action="hist-jahr"${aus}>${jahrOptionen}</select></label>
      <label class="feld">${th('history.bot')}<select data-action="hist-konto"${aus}>${kontoOptionen}</select></label>
    </div>
    ${abgeholt}${fehler}
  </section>`;
}

function klappe(name, titel, rechts, inhalt) {
  return `<details class="hist-klappe" data-klappe="${name}"${zustand.offen[name] ? ' open' : ''}>
    <summary><span class="hist-klappe-titel">${titel}</span>${rechts ? `<span class="hist-klappe-rechts">${rechts}</span>` : ''}</summary>
    <div class="hist-klappe-inhalt">${inhalt}</div>
  </details>`;
}

function summen(label) {
  const d = zustand.daten;
  if (!hatDaten(d)) return '';
  const s = d.summe ?? {};
  const kpi = (key, wert, vorzeichen, gefaerbt) => `<div class="hist-kpi">
      <div class="hist-kpi-label">${th(`history.${key}`)}</div>
      <div class="hist-kpi-wert${gefaerbt ? ` ${farbe(wert)}` : ''}">${key === 'kpi_trades' ? maskiere(wert ?? 0) : maskiere(geld(wert, label, vorzeichen))}</div>
    </div>`;
  const inhalt = `<div class="hist-kpis">
      ${kpi('kpi_trades', s.trades, false, false)}
      ${kpi('kpi_pnl', s.gewinn, true, true)}
      ${kpi('kpi_fees', s.gebuehren, false, false)}
      ${kpi('kpi_funding', s.finanzierung, true, true)}
      ${kpi('kpi_result', s.ergebnis, true, true)}
    </div>
    <p class="hinweis hinweis-leise">${th('history.result_note')}</p>
    ${s.andere_waehrung > 0 ? `<p class="hinweis-warn">${th('history.other_fee_token', { anzahl: s.andere_waehrung })}</p>` : ''}`;
  const rechts = `<span class="hinweis">${th('history.kpi_result')}</span> <strong class="${farbe(s.ergebnis)}">${maskiere(geld(s.ergebnis, label, true))}</strong>`;
  return `<section class="card hist-karte">${klappe('summen', th('history.sums'), rechts, inhalt)}</section>`;
}

function jeBot(label) {
  const d = zustand.daten;
  const konten = d?.konten ?? [];
  if (zustand.konto || konten.length < 2 || !hatDaten(d)) return '';
  const zeilen = konten.map((k) => {
    const s = k.summe ?? {};
    return `<tr>
      <td>${maskiere(k.name)}</td>
      <td class="zahl">${maskiere(s.trades ?? 0)}</td>
      <td class="zahl ${farbe(s.gewinn)}">${maskiere(geld(s.gewinn, '', true))}</td>
      <td class="zahl">${maskiere(geld(s.gebuehren, ''))}</td>
      <td class="zahl ${farbe(s.finanzierung)}">${maskiere(geld(s.finanzierung, '', true))}</td>
      <td class="zahl ${farbe(s.ergebnis)}">${maskiere(geld(s.ergebnis, label, true))}</td>
    </tr>`;
  }).join('');
  const tabelle = `<div class="hist-tabelle-rahmen" tabindex="0"><table class="hist-tabelle">
    <thead><tr><th>${th('history.col_bot')}</th><th class="zahl">${th('history.kpi_trades')}</th><th class="zahl">${th('history.col_pnl')}</th><th class="zahl">${th('history.kpi_fees')}</th><th class="zahl">${th('history.kpi_funding')}</th><th class="zahl">${th('history.kpi_result')}</th></tr></thead>
    <tbody>${zeilen}</tbody></table></div>`;
  return `<section class="card hist-karte">${klappe('jeBot', `${th('history.per_bot')} <span class="pill pill-leise">${konten.length}</span>`, '', tabelle)}</section>`;
}

// A ring filled to a share: the share in the rising colour, the rest in the
// falling one; an empty ring without a share.
function ring(anteil, mitte) {
  const r = 44, u = 2 * Math.PI * r;
  const da = Number.isFinite(anteil);
  const gefuellt = da ? Math.max(0, Math.min(1, anteil)) * u : 0;
  return `<svg class="hist-ring" viewBox="0 0 120 120" role="img" aria-label="${maskiere(mitte)}">
    <circle cx="60" cy="60" r="${r}" class="hist-ring-grund${da ? ' is-rest' : ''}"/>
    <circle cx="60" cy="60" r="${r}" class="hist-ring-wert" stroke-dasharray="${gefuellt.toFixed(2)} ${u.toFixed(2)}" transform="rotate(-90 60 60)"/>
    <text x="60" y="62" class="hist-ring-zahl">${maskiere(mitte)}</text>
  </svg>`;
}

function ueberblick(label) {
  const d = zustand.daten;
  if (!hatDaten(d)) return '';
  const a = d.auswertung ?? {};
  const name = zustand.konto ? ((d.konten ?? []).find((k) => k.konto === zustand.konto)?.name ?? zustand.konto) : uebersetze('history.all_bots');
  const jahr = d.jahr === 0 ? uebersetze('history.all_years') : String(d.jahr);
  const unter = [name, jahr, uebersetze('history.blick_trades', { anzahl: a.trades ?? 0 })].join(' · ');
  const n = Number(a.trades) || 0;
  const quote = n ? (a.gewinner / n) : NaN;
  const g = Number(a.summe_gewinne) || 0, v = Math.abs(Number(a.summe_verluste) || 0);
  const pf = profitFaktor(g, a.summe_verluste);
  const pfText = pf === null ? STRICH : pf === Infinity ? '∞' : Format.number(pf, 2);
  const proTrade = (wert, da) => (da ? geld(wert, '', true) : STRICH);
  const kacheln = `<div class="hist-kacheln">
    <div class="hist-kachel">
      <h3>${th('history.blick_quote')}</h3>
      ${ring(quote, n ? `${Format.number(quote * 100, 0)} %` : STRICH)}
      <p class="hist-legende"><span class="text-up">● ${th('history.blick_winners')} ${maskiere(a.gewinner ?? 0)}</span><span class="text-down">● ${th('history.blick_losers')} ${maskiere(a.verlierer ?? 0)}</span></p>
    </div>
    <div class="hist-kachel">
      <h3>${th('history.blick_gains_losses')}</h3>
      ${ring(g + v > 0 ? g / (g + v) : NaN, pfText)}
      <p class="hist-ring-unter">${th('history.blick_pf')}</p>
      <p class="hist-legende"><span class="text-up">● ${th('history.blick_gains')} ${maskiere(geld(g, ''))}</span><span class="text-down">● ${th('history.blick_losses')} ${maskiere(geld(a.summe_verluste, '', true))}</span></p>
    </div>
    <div class="hist-kachel">
      <h3>${th('history.blick_per_trade', { waehrung: label })}</h3>
      <dl class="hist-je-trade">
        <dt>${th('history.blick_avg_win')}</dt><dd class="text-up">${maskiere(proTrade(g / a.gewinner, a.gewinner > 0))}</dd>
        <dt>${th('history.blick_avg_loss')}</dt><dd class="text-down">${maskiere(proTrade(a.summe_verluste / a.verlierer, a.verlierer > 0))}</dd>
        <dt>${th('history.blick_max_win')}</dt><dd class="text-up">${maskiere(proTrade(a.groesster_gewinn, a.gewinner > 0))}</dd>
        <dt>${th('history.blick_max_loss')}</dt><dd class="text-down">${maskiere(proTrade(a.groesster_verlust, a.verlierer > 0))}</dd>
      </dl>
    </div>
  </div>`;
  return `<section class="card hist-blick">
    <div class="karte-kopf"><h2>${th('history.blick_title')}</h2><span class="hinweis hist-blick-unter">${maskiere(unter)}</span></div>
    ${kacheln}
    <p class="hinweis hinweis-leise">${n ? th('history.blick_hint') : th('history.blick_none')}</p>
    <div class="hist-diagramm" data-diagramm="kurve">${kurve(label)}</div>
    <div class="hist-diagramm" data-diagramm="balken">${balkenBild()}</div>
  </section>`;
}

// --- Charts --------------------------------------------------------------------

const HOEHE = 220, LINKS = 56, RECHTS = 16, OBEN = 16, UNTEN = 26;

function achse(sk, y, breite) {
  return sk.striche.map((v) => {
    const yy = y(v).toFixed(1);
    const text = `${v > 0 ? '+' : v < 0 ? '\u2212' : ''}${Format.number(Math.abs(v), sk.stellen)}`;
    return `<line x1="${LINKS}" x2="${breite - RECHTS}" y1="${yy}" y2="${yy}" class="${v === 0 ? 'hist-null' : 'hist-gitter'}"/>
      <text x="${LINKS - 6}" y="${yy}" class="hist-achse-y">${maskiere(text)}</text>`;
  }).join('');
}

function kurve(label) {
  const punkte = kurvenPunkte(zustand.daten?.auswertung?.verlauf);
  if (punkte.length < 2) return '';
  const breite = zustand.breite;
  const sk = skala(punkte.map((p) => p.w));
  const t0 = punkte[0].t, t1 = punkte[punkte.length - 1].t;
  const x = (t) => LINKS + (t1 > t0 ? (t - t0) / (t1 - t0) : 0) * (breite - LINKS - RECHTS);
  const y = (w) => OBEN + (sk.hi - w) / (sk.hi - sk.lo) * (HOEHE - OBEN - UNTEN);
  const linie = punkte.map((p, i) => `${i ? 'L' : 'M'}${x(p.t).toFixed(1)},${y(p.w).toFixed(1)}`).join('');
  const flaeche = `${linie}L${x(t1).toFixed(1)},${y(0).toFixed(1)}L${x(t0).toFixed(1)},${y(0).toFixed(1)}Z`;
  const null_ = y(0).toFixed(1);
  const striche = [{ t: t0, art: 'start' }, ...zeitStriche(t0, t1)]
    .filter((s, i) => i === 0 || (x(s.t) > LINKS + 64 && x(s.t) < breite - RECHTS - 24))
    .map((s) => {
      const d = new Date(s.t);
      const text = s.art === 'monat' ? monatKurz(d) : s.art === 'stunde' ? `${zwei(d.getHours())}:${zwei(d.getMinutes())}` : tagMonat(d);
      return `<text x="${x(s.t).toFixed(1)}" y="${HOEHE - 8}" class="hist-achse-x${s.art === 'start' ? ' is-start' : ''}">${maskiere(text)}</text>`;
    }).join('');
  const letzte = punkte[punkte.length - 1];
  return `<h3 class="hist-diagramm-titel">${th('history.blick_curve')}</h3>
    <svg class="hist-kurve" viewBox="0 0 ${breite} ${HOEHE}" width="${breite}" height="${HOEHE}" data-t0="${t0}" data-t1="${t1}">
      <defs>
        <clipPath id="hist-oben"><rect x="0" y="0" width="${breite}" height="${null_}"/></clipPath>
        <clipPath id="hist-unten"><rect x="0" y="${null_}" width="${breite}" height="${HOEHE}"/></clipPath>
      </defs>
      ${achse(sk, y, breite)}
      <g clip-path="url(#hist-oben)"><path d="${flaeche}" class="hist-flaeche-auf"/><path d="${linie}" class="hist-linie-auf"/></g>
      <g clip-path="url(#hist-unten)"><path d="${flaeche}" class="hist-flaeche-ab"/><path d="${linie}" class="hist-linie-ab"/></g>
      ${striche}
      <circle cx="${x(letzte.t).toFixed(1)}" cy="${y(letzte.w).toFixed(1)}" r="3.5" class="${letzte.w >= 0 ? 'hist-punkt-auf' : 'hist-punkt-ab'}"/>
      <text x="${Math.min(x(letzte.t), breite - RECHTS).toFixed(1)}" y="${(y(letzte.w) - 9).toFixed(1)}" class="hist-letzter ${farbe(letzte.w)}">${maskiere(geld(letzte.w, label, true))}</text>
      <line class="hist-zeiger" x1="0" x2="0" y1="${OBEN}" y2="${HOEHE - UNTEN}" visibility="hidden"/>
    </svg>
    <div class="hist-tip" hidden></div>`;
}

// The width of an axis text of 11 px, roughly: wide signs count double.
const textBreite = (t) => [...t].reduce((n, z) => n + (z.codePointAt(0) >= 0x2e80 ? 11 : 6.3), 0);

function balkenBild() {
  const { art, balken: b } = balken(zustand.daten?.auswertung?.je_tag);
  if (!b.length) return '';
  const breite = zustand.breite;
  const sk = skala(b.map((x) => x.wert));
  const platz = (breite - LINKS - RECHTS) / b.length;
  const bw = Math.max(2, Math.min(46, platz * 0.6));
  const y = (w) => OBEN + (sk.hi - w) / (sk.hi - sk.lo) * (HOEHE - OBEN - UNTEN);
  const beschriftung = (d) => (art === 'monat' ? monatKurz(d) : tagMonat(d));
  // On a narrow chart labels and values are thinned further, so that none
  // runs into its neighbour.
  const breitesteMarke = Math.max(...b.map((e) => textBreite(beschriftung(lokalerTag(e.tag)))));
  const jede = Math.max(Math.ceil(b.length / 12), Math.ceil((breitesteMarke + 6) / platz));
  const werteZeigen = b.length <= 16 && b.every((e) => textBreite(geld(e.wert, '', true)) + 4 <= platz);
  const saeulen = b.map((e, i) => {
    const mx = LINKS + platz * (i + 0.5);
    const y0 = y(0), y1 = y(e.wert);
    const d = lokalerTag(e.tag);
    const titel = art === 'woche' ? uebersetze('history.blick_week_of', { datum: tagMonat(d) }) : beschriftung(d);
    const wert = werteZeigen ? `<text x="${mx.toFixed(1)}" y="${(e.wert >= 0 ? y1 - 5 : y1 + 13).toFixed(1)}" class="hist-balken-wert">${maskiere(geld(e.wert, '', true))}</text>` : '';
    const unter = i % jede === 0 ? `<text x="${mx.toFixed(1)}" y="${HOEHE - 8}" class="hist-achse-x">${maskiere(beschriftung(d))}</text>` : '';
    return `<g><title>${maskiere(`${titel}: ${geld(e.wert, '', true)}`)}</title>
      <rect x="${(mx - bw / 2).toFixed(1)}" y="${Math.min(y0, y1).toFixed(1)}" width="${bw.toFixed(1)}" height="${Math.max(1, Math.abs(y1 - y0)).toFixed(1)}" class="${e.wert >= 0 ? 'hist-balken-auf' : 'hist-balken-ab'}"/>
      ${wert}${unter}</g>`;
  }).join('');
  const titel = { tag: 'blick_per_day', woche: 'blick_per_week', monat: 'blick_per_month' }[art];
  return `<h3 class="hist-diagramm-titel">${th(`history.${titel}`)}</h3>
    <svg class="hist-balken" viewBox="0 0 ${breite} ${HOEHE}" width="${breite}" height="${HOEHE}">${achse(sk, y, breite)}${saeulen}</svg>`;
}

// --- Orders ----------------------------------------------------------------------

function liste() {
  const d = zustand.daten;
  if (!d) return '';
  const zeilen = auftraege(d.trades);
  if (!zeilen.length) {
    return `<section class="card hist-karte"><h2>${th('history.title')}</h2>
      <p class="leer">${(d.konten ?? []).length ? th('history.empty') : th('history.no_bots')}</p></section>`;
  }
  const finde = ergebnisFinder(d.auswertung?.ergebnisse);
  const namen = new Map((d.konten ?? []).map((k) => [k.konto, k.name]));
  const mitBot = !zustand.konto;
  const gezeigt = zeilen.slice(0, ZEILEN);
  const gesamt = Math.max(Number(d.auftraege_gesamt) || 0, zeilen.length);
  const html = gezeigt.map((z) => {
    const teile = z.anzahl > 1 ? ` <span class="hist-teile" title="${th('history.parts_hint')}">(${z.anzahl})</span>` : '';
    const ergebnis = finde(z);
    const gebuehr = `${Format.number(z.gebuehr_summe, 4)}${istDollar(z.gebuehr_waehrung) ? '' : ` ${z.gebuehr_waehrung}`}`;
    const bot = maskiere(namen.get(z.konto) ?? z.konto);
    // data-label names a cell where phones show the rows as small cards.
    return `<tr>
      <td class="hist-zeit">${maskiere(datumZeit(z.zeit))}${teile}</td>
      ${mitBot ? `<td class="hist-bot">${bot}</td>` : ''}
      <td class="hist-coin">${maskiere(z.coin)}${mitBot ? `<span class="hist-bot-klein"> · ${bot}</span>` : ''}</td>
      <td class="hist-richtung ${z.seite === 'B' ? 'text-up' : 'text-down'}">${maskiere(richtung(z.richtung))}</td>
      <td class="zahl" data-label="${th('history.col_size')}">${maskiere(Format.number(z.menge, stellen(z.menge)))}</td>
      <td class="zahl" data-label="${th('history.col_price')}">${maskiere(Format.number(z.preis, stellen(z.preis)))}</td>
      <td class="zahl" data-label="${th('history.col_fee')}">${maskiere(gebuehr)}</td>
      <td class="zahl ${z.gewinn_summe ? farbe(z.gewinn_summe) : ''}" data-label="${th('history.col_pnl')}">${z.gewinn_summe ? maskiere(geld(z.gewinn_summe, '', true)) : STRICH}</td>
      <td class="zahl ${ergebnis === null ? '' : farbe(ergebnis)}" data-label="${th('history.col_result')}">${ergebnis === null ? STRICH : maskiere(geld(ergebnis, '', true))}</td>
    </tr>`;
  }).join('');
  const grenze = gesamt > gezeigt.length
    ? `<p class="hinweis hist-grenze">${th('history.shown_limit', { shown: gezeigt.length, total: gesamt })}</p>` : '';
  const tabelle = `${grenze}<div class="hist-tabelle-rahmen hist-auftraege" tabindex="0"><table class="hist-tabelle">
    <thead><tr>
      <th>${th('history.col_datetime')}</th>${mitBot ? `<th>${th('history.col_bot')}</th>` : ''}
      <th>${th('history.col_symbol')}</th><th>${th('history.col_direction')}</th>
      <th class="zahl">${th('history.col_size')}</th><th class="zahl">${th('history.col_price')}</th>
      <th class="zahl">${th('history.col_fee')}</th><th class="zahl">${th('history.col_pnl')}</th>
      <th class="zahl" title="${th('history.col_result_hint')}">${th('history.col_result')}</th>
    </tr></thead><tbody>${html}</tbody></table></div>`;
  return `<section class="card hist-karte">${klappe('liste', `${th('history.title')} <span class="pill pill-leise">${gesamt}</span>`, '', tabelle)}</section>`;
}

function render() {
  const d = zustand.daten;
  const label = waehrungsLabel(d?.waehrungen);
  return `<section class="screen screen-history">
    ${kopf()}
    ${filterKarte()}
    ${summen(label)}
    ${jeBot(label)}
    ${ueberblick(label)}
    ${liste()}
  </section>`;
}

// --- Behaviour -------------------------------------------------------------------

function neuZeichnen() {
  const root = zustand.root;
  if (!root) return;
  const knopf = root.querySelector(':scope > .zurueck-knopf');
  root.innerHTML = render();
  if (knopf) root.prepend(knopf);
  verdrahten(root);
}

async function laden(mitAbholen) {
  if (zustand.busy) return;
  zustand.busy = true;
  zustand.error = null;
  neuZeichnen();
  try {
    if (mitAbholen) {
      try {
        // An account whose exchange holds more than one fetch takes is
        // fetched on; what still waits after that is said below.
        let abholung = [];
        for (let runde = 0; runde < ABHOLRUNDEN; runde += 1) {
          abholung = abholungenZusammen(abholung, await rufeStreng('bot_handel_abholen'));
          if (!nochMehr(abholung)) break;
        }
        zustand.abholung = abholung;
        zustand.abgeholtUm = new Date();
      } catch (e) {
        zustand.error = String(e);
      }
    }
    try {
      const d = await rufeStreng('bot_handel_liste', { jahr: zustand.jahr, konto: zustand.konto || null });
      zustand.daten = d;
      zustand.jahr = d.jahr;
    } catch (e) {
      zustand.error = `${uebersetze('history.load_failed')} ${String(e)}`;
    }
  } finally {
    zustand.busy = false;
    neuZeichnen();
  }
}

async function exportieren(knopf) {
  const komma = dezimalKomma(aktuelleSprache());
  const texte = {
    kopf: ['csv_date', 'csv_time', 'csv_utc', 'col_bot', 'col_symbol', 'csv_kind', 'col_direction', 'col_size',
      'col_price', 'col_fee', 'csv_fee_token', 'col_pnl', 'kpi_funding', 'kpi_result', 'csv_tx'].map((k) => uebersetze(`history.${k}`)),
    richtungen: Object.fromEntries(Object.keys(RICHTUNGEN).map((r) => [r, richtung(r)])),
    trade: uebersetze('history.csv_kind_trade'),
    // The placeholder stays for the core, which knows each day's count.
    finanzierung: uebersetze('history.csv_kind_funding', {}),
    alle_jahre: uebersetze('history.all_years'),
    komma,
  };
  knopf.disabled = true;
  try {
    const pfad = await rufeStreng('bot_handel_csv', { jahr: zustand.daten.jahr, konto: zustand.konto || null, texte });
    meldung(`${uebersetze('history.exported')} ${uebersetze('history.saved_at', { pfad })}`, 'ok');
  } catch (e) {
    fehlerBanner(e);
  } finally {
    if (knopf.isConnected) knopf.disabled = zustand.busy;
  }
}

// Pointing at the curve shows the nearest point's time and value.
function zeigerVerdrahten(root) {
  const svg = root.querySelector('.hist-kurve');
  const tip = root.querySelector('.hist-tip');
  if (!svg || !tip) return;
  const punkte = kurvenPunkte(zustand.daten?.auswertung?.verlauf);
  const label = waehrungsLabel(zustand.daten?.waehrungen);
  const zeiger = svg.querySelector('.hist-zeiger');
  const t0 = Number(svg.dataset.t0), t1 = Number(svg.dataset.t1);
  svg.addEventListener('pointermove', (e) => {
    const box = svg.getBoundingClientRect();
    const bx = (e.clientX - box.left) / box.width * zustand.breite;
    const t = t0 + (bx - LINKS) / (zustand.breite - LINKS - RECHTS) * (t1 - t0);
    let naechster = punkte[0];
    for (const p of punkte) if (Math.abs(p.t - t) < Math.abs(naechster.t - t)) naechster = p;
    const px = LINKS + (t1 > t0 ? (naechster.t - t0) / (t1 - t0) : 0) * (zustand.breite - LINKS - RECHTS);
    zeiger.setAttribute('x1', px);
    zeiger.setAttribute('x2', px);
    zeiger.setAttribute('visibility', 'visible');
    tip.textContent = `${datumZeit(naechster.t).slice(0, 16)} · ${geld(naechster.w, label, true)}`;
    tip.hidden = false;
    tip.style.left = `${Math.min(Math.max(0, px / zustand.breite * box.width - 60), box.width - 160)}px`;
  });
  svg.addEventListener('pointerleave', () => {
    zeiger.setAttribute('visibility', 'hidden');
    tip.hidden = true;
  });
}

function verdrahten(root) {
  root.querySelector('[data-action="hist-abholen"]')?.addEventListener('click', () => laden(true));
  root.querySelector('[data-action="hist-export"]')?.addEventListener('click', (e) => exportieren(e.currentTarget));
  root.querySelector('[data-action="hist-jahr"]')?.addEventListener('change', (e) => {
    zustand.jahr = Number(e.currentTarget.value);
    laden(false);
  });
  root.querySelector('[data-action="hist-konto"]')?.addEventListener('change', (e) => {
    zustand.konto = e.currentTarget.value;
    laden(false);
  });
  for (const k of root.querySelectorAll('.hist-klappe')) {
    k.addEventListener('toggle', () => { zustand.offen[k.dataset.klappe] = k.open; });
  }
  zeigerVerdrahten(root);
}

// The charts follow the width of their card.
function breiteBeobachten(root) {
  zustand.beobachter?.disconnect();
  zustand.beobachter = new ResizeObserver(() => {
    const karte = root.querySelector('.hist-blick');
    if (!karte) return;
    const b = Math.floor(karte.clientWidth - 40);
    if (b > 200 && Math.abs(b - zustand.breite) > 8) {
      zustand.breite = b;
      for (const [art, bild] of [['kurve', kurve], ['balken', balkenBild]]) {
        const ort = root.querySelector(`[data-diagramm="${art}"]`);
        if (ort) ort.innerHTML = bild(waehrungsLabel(zustand.daten?.waehrungen));
      }
      zeigerVerdrahten(root);
    }
  });
  zustand.beobachter.observe(root);
}

export default {
  id: 'history',
  icon: symbol('<circle cx="12" cy="12" r="8"/><path d="M12 8v4l3 2"/>'),
  render,
  mount(root) {
    zustand.root = root;
    const karte = root.querySelector('.screen-history');
    if (karte?.clientWidth > 240) zustand.breite = Math.floor(karte.clientWidth - 40);
    verdrahten(root);
    breiteBeobachten(root);
    laden(true);
    return () => {
      zustand.beobachter?.disconnect();
      zustand.beobachter = null;
      zustand.root = null;
    };
  },
};
