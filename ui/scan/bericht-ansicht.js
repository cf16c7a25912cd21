// The closing report as the element #bericht: verdict, key figures, the
// outcome at each leverage, months, distribution and the prop-firm checks.
// The same markup is what a saved report file holds, so every outside text
// (symbols, gate labels, firm and plan names) goes in escaped.
import { th, uebersetze } from '../shell/i18n.js';
import { Format, maskiere } from '../shell/format.js';

const zahl = (w, n = 2) => Format.number(w, n);
const prozent = (w, n = 2, vz = true) => Format.percent(w, n, vz);
const geld = (w, waehrung) => Format.currency(w, waehrung || 'USDT', 2);
const farbe = (w) => Format.colorClass(w);
const datum = (ms) => (typeof ms === 'number' && Number.isFinite(ms) ? Format.datumKurz(new Date(ms).toISOString()) : '—');

// The core sends an unbounded profit factor (gains, no losing trade) as null.
export const profitFaktor = (k, n = 2) => (k.profit_factor === null && k.trades > 0 ? '∞' : zahl(k.profit_factor, n));
// Likewise the highest leverage when no trade ran against the position.
export const maxHebel = (k) => {
  if (typeof k.max_hebel === 'number' && Number.isFinite(k.max_hebel)) return `${zahl(k.max_hebel, 2)}×`;
  return k.max_hebel === null && k.trades > 0 ? '∞' : '—';
};

function kachel(label, wert, klasse = '', zusatz = '') {
  return `<div class="bericht-kachel"><span class="bericht-kachel-label">${label}</span>
    <span class="bericht-kachel-wert ${klasse}">${wert}</span>${zusatz ? `<span class="bericht-kachel-zusatz">${zusatz}</span>` : ''}</div>`;
}

function urteil(b) {
  const tore = Array.isArray(b.gates) ? b.gates : [];
  if (tore.length === 0) return '';
  const ok = tore.every((g) => g?.passed === true);
  return `<p class="bericht-urteil ${ok ? 'is-gut' : 'is-schlecht'}"><span aria-hidden="true">${ok ? '✓' : '✗'}</span>
    ${th(ok ? 'optuna.done_accepted' : 'optuna.done_rejected')}</p>`;
}

function kennzahlen(b) {
  const k = b.kennzahlen ?? {};
  const ohne = b.ohne_hebel ?? {};
  const mit = b.mit_hebel ?? {};
  const w = b.waehrung;
  return `<div class="bericht-kacheln">
    ${kachel(th('bericht.k_trades'), zahl(k.trades, 0), '', th('bericht.k_trades_zusatz', { gewinner: k.gewinner ?? '—', verlierer: k.verlierer ?? '—' }))}
    ${kachel(th('bericht.k_trefferquote'), prozent(k.trefferquote, 1, false))}
    ${kachel(th('bericht.k_profit_factor'), profitFaktor(k))}
    ${kachel(th('bericht.k_rendite'), prozent(ohne.rendite, 1), farbe(ohne.rendite), geld(ohne.endkapital, w))}
    ${kachel(th('bericht.k_mit_hebel', { hebel: zahl(b.empfohlener_hebel, 0) }), mit.liquidiert ? th('bericht.liquidiert') : prozent(mit.rendite, 1), mit.liquidiert ? 'text-down' : farbe(mit.rendite), mit.liquidiert ? '' : geld(mit.endkapital, w))}
    ${kachel(th('bericht.k_drawdown'), prozent(-(k.equity_drawdown ?? NaN), 1), 'text-down')}
    ${kachel(th('bericht.k_exkursion'), prozent(k.schlechteste_exkursion, 2, false))}
    ${kachel(th('bericht.k_max_hebel'), maxHebel(k))}
    ${kachel(th('bericht.k_schlechtester_tag'), prozent(-(k.schlechtester_tag ?? NaN), 2), 'text-down')}
    ${kachel(th('bericht.k_handelstage'), zahl(k.handelstage, 0), '', `${th('bericht.long')} ${zahl(k.long, 0)} · ${th('bericht.short')} ${zahl(k.short, 0)}`)}
  </div>`;
}

// The period line and its sentence in the current language, from the dates
// (see zeitraumDaten).
export function zeitraumTexte(d) {
  if (d.art === 'jahr') {
    return {
      text: uebersetze('optuna.range_year_from', { von: Format.datum(d.von), bis: Format.datum(d.bis) }),
      satz: uebersetze('bericht.in_einem_jahr'),
    };
  }
  return { text: d.von && d.bis ? `${d.von} – ${d.bis}` : uebersetze('optuna.range_pick'), satz: null };
}

// A report without the dates is older: it keeps the sentences it was made with.
function zeitraumZeile(b) {
  const { text, satz } = b.zeitraum_daten ? zeitraumTexte(b.zeitraum_daten) : { text: b.zeitraum_text, satz: b.zeitraum_satz };
  return text ? maskiere(text) + (satz ? ` (${maskiere(satz)})` : '') : '';
}

function fakten(b) {
  const teile = [];
  const zeitraum = zeitraumZeile(b);
  if (zeitraum) teile.push([th('bericht.zeitraum'), zeitraum]);
  const k = b.kennzahlen ?? {};
  teile.push([th('bericht.erster_letzter'), `${datum(k.von_ms)} – ${datum(k.bis_ms)}`]);
  if (typeof b.versuche === 'number') teile.push([th('bericht.versuche'), zahl(b.versuche, 0)]);
  if (typeof b.kerzen === 'number') teile.push([th('bericht.kerzen'), zahl(b.kerzen, 0)]);
  if (typeof b.dauer_s === 'number') teile.push([th('bericht.dauer'), th('bericht.dauer_wert', { minuten: Math.floor(b.dauer_s / 60), sekunden: b.dauer_s % 60 })]);
  if (typeof b.holdout_pct === 'number') teile.push([th('bericht.holdout'), `${b.holdout_pct} %`]);
  teile.push([th('bericht.quelle'), `${maskiere(b.strategie ?? '')} · ${maskiere(b.indikator ?? '')}`]);
  if (b.fassung) teile.push([th('bericht.fassung'), `Zelkor·Core ${maskiere(b.fassung)}`]);
  return `<dl class="bericht-fakten">${teile.map(([a, w]) => `<dt>${a}</dt><dd>${w}</dd>`).join('')}</dl>`;
}

function hebelTabelle(b) {
  const stufen = Array.isArray(b.hebelstufen) ? b.hebelstufen : [];
  if (stufen.length === 0) return '';
  const zeilen = stufen.map((s) => `<tr class="${s.hebel === b.empfohlener_hebel ? 'is-empfohlen' : ''}">
      <td>${zahl(s.hebel, 0)}×</td>
      <td class="zahl">${s.liquidiert ? '—' : geld(s.endkapital, b.waehrung)}</td>
      <td class="zahl ${s.liquidiert ? 'text-down' : farbe(s.rendite)}">${s.liquidiert ? th('bericht.liquidiert') : prozent(s.rendite, 1)}</td>
      <td>${s.liquidiert ? datum(s.liquidiert_am) : ''}</td></tr>`).join('');
  return `<h3>${th('bericht.hebelstufen')}</h3>
    <p class="hinweis">${th('bericht.hebelstufen_hinweis', { hebel: zahl(b.empfohlener_hebel, 0), kapital: geld(b.startkapital, b.waehrung) })}</p>
    <div class="tabelle-rahmen" tabindex="0"><table class="bericht-tabelle"><thead><tr><th>${th('bericht.hebel')}</th>
      <th class="zahl">${th('bericht.endkapital')}</th><th class="zahl">${th('bericht.rendite')}</th><th>${th('bericht.liquidiert_am')}</th></tr></thead>
      <tbody>${zeilen}</tbody></table></div>`;
}

function rueckschlaege(b) {
  const z = [];
  const s = b.verlustserie;
  if (s && typeof s === 'object') {
    z.push(`<li>${th('bericht.serie', { trades: s.trades, von: datum(s.von_ms), bis: datum(s.bis_ms), ohne: prozent(s.ohne_hebel, 1), mit: prozent(s.mit_hebel, 1) })}</li>`);
  }
  const r = b.rueckgang;
  if (r && typeof r === 'object') {
    z.push(`<li>${th('bericht.rueckgang', { ohne: prozent(r.ohne_hebel, 1), mit: prozent(r.mit_hebel, 1), von: datum(r.von_ms), bis: datum(r.bis_ms) })}</li>`);
  }
  return z.length ? `<ul class="bericht-liste">${z.join('')}</ul>` : '';
}

function monate(b) {
  const liste = Array.isArray(b.monate) ? b.monate : [];
  if (liste.length === 0) return '';
  const zeilen = liste.map((m) => `<tr><td>${maskiere(m.monat)}</td><td class="zahl">${zahl(m.trades, 0)}</td>
      <td class="zahl ${farbe(m.rendite)}">${prozent(m.rendite, 1)}</td><td class="zahl">${geld(m.ende, b.waehrung)}</td></tr>`).join('');
  return `<details class="bericht-klappe"><summary>${th('bericht.monate')}</summary>
    <div class="tabelle-rahmen" tabindex="0"><table class="bericht-tabelle"><thead><tr><th>${th('bericht.monat')}</th><th class="zahl">${th('bericht.k_trades')}</th>
      <th class="zahl">${th('bericht.rendite')}</th><th class="zahl">${th('bericht.endkapital')}</th></tr></thead><tbody>${zeilen}</tbody></table></div></details>`;
}

function verteilung(b) {
  const faecher = Array.isArray(b.verteilung) ? b.verteilung : [];
  if (faecher.length === 0) return '';
  const max = Math.max(1, ...faecher.map((f) => Number(f.anzahl) || 0));
  const zeilen = faecher.map((f) => `<div class="bericht-fach"><span class="bericht-fach-label">${zahl(f.von, 0)} … ${zahl(f.bis, 0)} %</span>
      <span class="bericht-fach-balken ${Number(f.von) >= 0 ? 'ist-plus' : 'ist-minus'}" style="width:${(100 * (Number(f.anzahl) || 0)) / max}%"></span>
      <span class="bericht-fach-zahl">${zahl(f.anzahl, 0)}</span></div>`).join('');
  return `<details class="bericht-klappe"><summary>${th('bericht.verteilung')}</summary><div class="bericht-verteilung">${zeilen}</div></details>`;
}

const REGEL_EINHEIT = { pct: (w) => `${zahl(w, 2)} %`, tage: (w) => zahl(w, 0), ja_nein: (w) => th(w >= 1 ? 'bericht.ja' : 'bericht.nein') };

function propFirmen(b) {
  const firmen = Array.isArray(b.prop_firmen) ? b.prop_firmen : [];
  if (firmen.length === 0) return '';
  const firma = (f) => {
    const tarife = (Array.isArray(f.tarife) ? f.tarife : []).map((t) => {
      const regeln = (Array.isArray(t.regeln) ? t.regeln : []).map((r) => {
        const fmt = REGEL_EINHEIT[r.einheit] ?? ((w) => zahl(w, 2));
        return `<li class="${r.bestanden ? 'is-gut' : 'is-schlecht'}"><span aria-hidden="true">${r.bestanden ? '✓' : '✗'}</span>
          ${th(`bericht.regel_${r.regel}`, {}, { defaultValue: r.regel })}: ${fmt(r.gemessen)} / ${fmt(r.grenze)}</li>`;
      }).join('');
      return `<div class="bericht-tarif"><strong class="${t.bestanden ? 'text-gut' : 'text-schlecht'}">${t.bestanden ? '✓' : '✗'} ${maskiere(t.name)}</strong>
        ${t.note ? `<span class="hinweis"> ${maskiere(t.note)}</span>` : ''}<ul class="bericht-regeln">${regeln}</ul></div>`;
    }).join('');
    return `<details class="bericht-firma"><summary><span class="chip${f.irgendein_tarif ? ' chip-an' : ''}">${maskiere(f.name)}</span>
      ${th(f.irgendein_tarif ? 'bericht.firma_ja' : 'bericht.firma_nein')}</summary>${tarife}</details>`;
  };
  return `<h3>${th('bericht.prop')}</h3>
    <p class="hinweis">${th('bericht.prop_hinweis')}${typeof b.empfohlener_hebel === 'number' ? ` ${th('bericht.prop_hebel', { hebel: zahl(b.empfohlener_hebel, 0) })}` : ''}${b.prop_stand ? ` · ${th('bericht.prop_stand', { stand: b.prop_stand })}` : ''}</p>
    <div class="bericht-firmen">${firmen.map(firma).join('')}</div>`;
}

function parameter(b) {
  const p = b.parameter && typeof b.parameter === 'object' ? Object.entries(b.parameter) : [];
  if (p.length === 0) return '';
  return `<details class="bericht-klappe"><summary>${th('bericht.parameter')}</summary>
    <dl class="bericht-parameter">${p.map(([n, w]) => `<dt>${maskiere(n)}</dt><dd>${maskiere(w)}</dd>`).join('')}</dl></details>`;
}

export function berichtHtml(b) {
  return `<article id="bericht" class="bericht">
    <header class="bericht-kopf">
      <div><h2 class="bericht-titel">${th('optuna.bericht_titel')} · ${maskiere(b.symbol)} · ${maskiere(b.timeframe)}</h2>
        <p class="hinweis">${th('bericht.erstellt', { datum: Format.datum(b.erstellt) })}</p></div>
      <div class="knopfreihe bericht-aktionen">
        <button type="button" class="btn btn-klein" data-action="bericht-datei">${th('bericht.als_datei')}</button>
        <button type="button" class="btn btn-klein" data-action="bericht-drucken" data-sofort>${th('bericht.drucken')}</button>
        <button type="button" class="btn btn-klein btn-leise" data-action="close-report" data-sofort>${th('common.close')}</button>
      </div>
    </header>
    ${urteil(b)}
    ${kennzahlen(b)}
    ${fakten(b)}
    ${hebelTabelle(b)}
    ${rueckschlaege(b)}
    ${monate(b)}
    ${verteilung(b)}
    ${propFirmen(b)}
    ${parameter(b)}
  </article>`;
}
