// The chart screen: Binance candles of a market with the long and short
// entries of a strategy found by a scan (the last scan or an archived
// analysis). It refreshes itself when a new candle has closed.
import { th, uebersetze, istHandy } from '../shell/i18n.js';
import { rufe, rufeStreng, einstellungLesen } from '../shell/rufe.js';
import { Format, maskiere } from '../shell/format.js';
import { lokalesDatum } from './scan-logik.js';
import {
  PERIODEN, zeitrahmenNormal, symbolAnzeige, quelleLesen, fehlerText, sprung, zumEnde, tradeZahlen, auffrischenFaellig,
  kerzenSekunden, ersterAb, klemme, preisStellen,
} from './chart-logik.js';
import { Chart, tagText, zeitText } from './chart-zeichnen.js';

const ICON = '<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">'
  + '<path d="M6 3v18M12 5v14M18 4v16"/><rect x="4" y="7" width="4" height="8" rx="1"/><rect x="10" y="9" width="4" height="6" rx="1"/><rect x="16" y="6" width="4" height="9" rx="1"/></svg>';

// State kept while the page lives: coming back finds chart and view unchanged.
const c = {
  quellen: [],
  gewaehlt: '',
  periode: 365,
  sprungDatum: lokalesDatum(Date.now()),
  busy: false,
  daten: null,
  fehler: null,
  ladung: 0,
  ansicht: { erstes: 0, sichtbar: 160, strecke: 1, versatz: 0 },
};

let root = null;
let chart = null;

const t = (key, werte) => uebersetze(key, werte);
const quelle = () => c.quellen.find((q) => q.key === c.gewaehlt) ?? null;

async function quellenBauen() {
  const liste = [];
  try {
    const text = await einstellungLesen('optuna_last_report');
    const q = text ? quelleLesen(JSON.parse(text)) : null;
    if (q) liste.push({ key: 'letzter', name: `${t('chartb.letzter_scan')} (${symbolAnzeige(q.symbol)} ${q.timeframe})`, ...q });
  } catch { /* an unreadable report is not offered */ }
  try {
    const zeilen = await rufeStreng('scan_archiv_liste', {});
    for (const a of Array.isArray(zeilen) ? zeilen : []) {
      const tf = zeitrahmenNormal(a.timeframe);
      liste.push({
        key: `archiv-${a.id}`,
        name: a.symbol ? `${a.name} · ${symbolAnzeige(a.symbol)} ${tf}` : a.name,
        symbol: a.symbol ?? '',
        timeframe: tf,
        parameter: null,
        archivId: a.id,
      });
    }
  } catch { /* the archive is left out */ }
  c.quellen = liste;
  if (!liste.some((q) => q.key === c.gewaehlt)) c.gewaehlt = liste[0]?.key ?? '';
}

function hoehe() {
  const h = window.innerHeight;
  const quer = window.innerWidth > h && h <= 520;
  return quer ? Math.max(200, h - 130) : Math.max(380, h - 470);
}

function infoHtml() {
  const d = c.daten;
  if (!d) return '';
  const { anzahl, gewinner } = tradeZahlen(d.trades);
  const letzte = d.kerzen.at(-1);
  const stand = letzte ? zeitText(letzte[0] + kerzenSekunden(d.timeframe)) : '—';
  return `<div class="chart-info"><strong>${maskiere(symbolAnzeige(d.symbol))} ${maskiere(d.timeframe)}</strong>
    <span>${th('chartb.quelle_binance')}</span>
    <span>${th('chartb.trades', { anzahl, gewinner })}</span>
    <span>${th('chartb.stand', { zeit: stand })}</span>
    <span class="chart-legende"><span class="text-up">▲ Long</span> <span class="text-down">▼ Short</span></span>
    <span class="chart-kerze" id="chart-kerze"></span></div>`;
}

function render() {
  const q = c.quellen;
  const optionen = q.length
    ? q.map((x) => `<option value="${maskiere(x.key)}"${x.key === c.gewaehlt ? ' selected' : ''}>${maskiere(x.name)}</option>`).join('')
    : `<option>${th('chartb.keine_quelle')}</option>`;
  const perioden = PERIODEN.map((p) => `<option value="${p}"${p === c.periode ? ' selected' : ''}>${th(`chartb.tage_${p}`)}</option>`).join('');
  const leer = c.fehler ?? (q.length ? t('chartb.leer') : t('chartb.keine_quelle_lang'));
  const grob = istHandy() || matchMedia('(pointer: coarse)').matches;
  return `<section class="screen screen-chart">
    <header class="screen-kopf"><h1>${th('module.chart.title')}</h1><p class="screen-beschreibung">${th('module.chart.desc')}</p></header>
    <section class="card chart-karte">
      <div class="chart-werkzeuge">
        <label class="feld"><span>${th('chartb.strategie')}</span><select data-chart="quelle"${q.length ? '' : ' disabled'}>${optionen}</select></label>
        <label class="feld"><span>${th('chartb.zeitraum')}</span><select data-chart="periode">${perioden}</select></label>
        <button type="button" class="btn btn-primary" data-action="laden"${c.busy || !q.length ? ' disabled' : ''}${c.busy ? ' data-loading' : ''}>${th(c.busy ? 'common.loading' : 'chartb.laden')}</button>
      </div>
      <div class="chart-sprung">
        <span class="scan-label">${th('chartb.springen_titel')}</span>
        <input type="date" data-chart="datum" value="${maskiere(c.sprungDatum)}" aria-label="${th('chartb.datum')}">
        <button type="button" class="btn btn-klein" data-action="springen"${c.daten ? '' : ' disabled'}>${th('chartb.springen')}</button>
        <button type="button" class="btn btn-klein" data-action="ende"${c.daten ? '' : ' disabled'}>${th('chartb.heute')}</button>
        <span class="hinweis">${th('chartb.springen_hinweis')}</span>
      </div>
      ${infoHtml()}
      <div class="chart-flaeche" style="height:${hoehe()}px">
        <canvas id="chart-canvas" aria-label="${th('module.chart.title')}"></canvas>
        <span class="chart-puls" id="chart-puls" hidden></span>
        <div class="chart-blase" id="chart-blase" hidden></div>
        ${c.daten ? '' : `<p class="chart-leer" id="chart-leer">${maskiere(leer)}</p>`}
      </div>
      <p class="hinweis">${th(grob ? 'chartb.bedienung_finger' : 'chartb.bedienung')}</p>
    </section>
  </section>`;
}

// --- Chart callbacks --------------------------------------------------------------

function kerzeZeigen(k) {
  const el = root?.querySelector('#chart-kerze');
  if (!el) return;
  if (!k) { el.textContent = ''; return; }
  const p = (w) => Format.number(w, preisStellen(w));
  el.textContent = `${tagText(k[0])} ${zeitText(k[0])}  O ${p(k[1])}  H ${p(k[2])}  L ${p(k[3])}  C ${p(k[4])}`;
}

function hinweisZeigen(pfeil, m) {
  const blase = root?.querySelector('#chart-blase');
  if (!blase) return;
  if (!pfeil) { blase.hidden = true; return; }
  const { tr } = pfeil;
  const zeit = (ms) => `${tagText(ms / 1000)} ${zeitText(ms / 1000)}`;
  const preis = (w) => (typeof w === 'number' ? Format.number(w, preisStellen(w)) : '—');
  const zeilen = [[tr.long ? '▲ Long' : '▼ Short', tr.long ? 'text-up' : 'text-down'],
    [`${t('chartb.einstieg')}: ${zeit(Number(tr.t.eingestiegen))}, ${preis(tr.t.einstieg_preis)}`, '']];
  if (tr.offen) {
    zeilen.push([t('chartb.noch_offen'), '']);
  } else {
    zeilen.push([`${t('chartb.ausstieg')}: ${zeit(Number(tr.t.ausgestiegen))}, ${preis(tr.t.ausstieg_preis)}`, '']);
    const r = Number(tr.t.rendite) * 100;
    const text = Number.isFinite(r) ? `${r >= 0 ? '+' : ''}${Math.round(r * 100) / 100} %` : '—';
    zeilen.push([`${t('chartb.ergebnis')}: ${text}`, r >= 0 ? 'text-up' : 'text-down']);
  }
  blase.replaceChildren(...zeilen.map(([text, klasse]) => {
    const p = document.createElement('div');
    p.textContent = text;
    if (klasse) p.className = klasse;
    return p;
  }));
  const rechts = pfeil.x + 14 + 230 <= m.plotW;
  blase.style.left = `${rechts ? pfeil.x + 14 : Math.max(0, pfeil.x - 14 - 230)}px`;
  blase.style.top = `${klemme(pfeil.y - 30, 4, m.plotH - 90)}px`;
  blase.hidden = false;
}

function pulsZeigen(p) {
  const ring = root?.querySelector('#chart-puls');
  if (!ring) return;
  if (!p) { ring.hidden = true; return; }
  ring.style.left = `${p.x}px`;
  ring.style.top = `${p.y}px`;
  ring.classList.toggle('is-short', !p.long);
  ring.hidden = false;
}

// --- Loading ------------------------------------------------------------------------

function springenZu(datum) {
  if (!c.daten) return;
  const erstes = sprung(c.daten.kerzen, datum, c.ansicht.sichtbar);
  if (erstes === null) return;
  c.ansicht.erstes = erstes;
  chart?.zeichnen();
}

async function laden() {
  const q = quelle();
  if (!q) return;
  const nr = ++c.ladung;
  c.busy = true;
  c.fehler = null;
  zeichnen();
  try {
    if (!q.parameter) {
      const gelesen = quelleLesen(JSON.parse(await rufeStreng('scan_archiv_laden', { id: q.archivId })));
      if (!gelesen) throw t('chartb.keine_werte');
      q.parameter = gelesen.parameter;
      if (!q.symbol) q.symbol = gelesen.symbol;
      if (!q.timeframe) q.timeframe = gelesen.timeframe;
    }
    const d = await rufeStreng('chart_b_daten', { symbol: q.symbol, timeframe: q.timeframe, parameter: q.parameter, tage: c.periode });
    if (nr !== c.ladung) return;
    c.daten = d;
    c.busy = false;
    zeichnen();
    springenZu(c.sprungDatum);
  } catch (e) {
    if (nr !== c.ladung) return;
    c.busy = false;
    c.daten = null;
    c.fehler = fehlerText(e, t('chartb.fehler_netz'));
    zeichnen();
  }
}

// A new candle has closed: the chart is fetched again, silently. An answer
// for a load that another load has overtaken is dropped.
async function auffrischen() {
  const d = c.daten;
  const q = quelle();
  if (!root || !d || !d.kerzen.length || c.busy || document.hidden || !q?.parameter) return;
  const letzte = d.kerzen.at(-1)[0];
  if (!auffrischenFaellig(letzte, kerzenSekunden(d.timeframe), Date.now() / 1000)) return;
  const nr = c.ladung;
  const amEnde = c.ansicht.erstes + c.ansicht.sichtbar >= d.kerzen.length - 2;
  const ersteZeit = d.kerzen[Math.max(0, Math.floor(c.ansicht.erstes))][0];
  const neu = await rufe('chart_b_daten', { symbol: q.symbol, timeframe: q.timeframe, parameter: q.parameter, tage: c.periode }, null);
  if (nr !== c.ladung || c.daten !== d || !neu?.kerzen?.length) return;
  c.daten = neu;
  if (amEnde) c.ansicht.erstes = zumEnde(neu.kerzen.length, c.ansicht.sichtbar);
  else {
    const i = ersterAb(neu.kerzen, ersteZeit);
    c.ansicht.erstes = i >= neu.kerzen.length ? 0 : i;
  }
  zeichnen();
}

// --- Screen ---------------------------------------------------------------------------

function zeichnen() {
  if (!root) return;
  chart?.abbauen();
  root.innerHTML = render();
  const canvas = root.querySelector('#chart-canvas');
  chart = new Chart(canvas, c.ansicht, { beiZeiger: kerzeZeigen, beiHinweis: hinweisZeigen, beiPuls: pulsZeigen });
  chart.setzeDaten(c.daten);
}

async function klick(e) {
  const k = e.target.closest('[data-action]');
  if (!k || !root?.contains(k) || k.disabled) return;
  if (k.dataset.action === 'laden') await laden();
  else if (k.dataset.action === 'springen') springenZu(c.sprungDatum);
  else if (k.dataset.action === 'ende' && c.daten) {
    c.ansicht.erstes = zumEnde(c.daten.kerzen.length, c.ansicht.sichtbar);
    chart?.zeichnen();
  }
}

function aenderung(e) {
  const el = e.target;
  const was = el?.dataset?.chart;
  if (was === 'quelle') c.gewaehlt = el.value;
  else if (was === 'periode') c.periode = Number(el.value);
  else if (was === 'datum') {
    c.sprungDatum = el.value;
    springenZu(c.sprungDatum);
  }
}

function mount(el) {
  root = el;
  el.addEventListener('click', klick);
  el.addEventListener('change', aenderung);
  zeichnen();
  quellenBauen().then(() => { if (root === el) zeichnen(); });
  const uhr = setInterval(auffrischen, 60_000);
  const beobachter = new ResizeObserver(() => {
    const flaeche = root?.querySelector('.chart-flaeche');
    if (flaeche) flaeche.style.height = `${hoehe()}px`;
    chart?.zeichnen();
  });
  beobachter.observe(el);
  return () => {
    clearInterval(uhr);
    beobachter.disconnect();
    chart?.abbauen();
    chart = null;
    el.removeEventListener('click', klick);
    el.removeEventListener('change', aenderung);
    root = null;
  };
}

export default { id: 'chart', icon: ICON, render, mount };
