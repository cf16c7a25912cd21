// The scan screen "Zelkor·Scan": a market and its candles, the period and
// the search settings, the run on the scan service with its progress, the
// result; the report card, the bot values and the archive come from their
// own modules. The screen follows a run only through "optuna-progress".
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng, hoere, einstellungLesen, einstellungSetzen, artVon } from '../shell/rufe.js';
import { meldung, fehlerBanner, ladeZustand } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen, feldFehlerSammeln } from '../shell/feldfehler.js';
import { merkmal, einfuegemarke, einfuegemarkeSetzen } from '../shell/fokus.js';
import { Format, maskiere } from '../shell/format.js';
import { symbol } from '../shell/icons.js';
import { schmal } from '../shell/navigation.js';
import { nachDemKlick } from '../shell/zeiger.js';
import { appStand } from '../shell/rahmen.js';
import { z, anzeige } from './zustand.js';
import {
  SEEDS, TAG_MS, VORGABEN, GRENZEN, stufenText, kopierText, lokalesDatum, tageDesZeitraums, ladeTage, zeitraumFest,
  auftragsDaten, geordnet, monatsRaster, feldWert, gesamtVersuche, aktuelleParameter, alterBericht, formularFehler,
} from './scan-logik.js';
import {
  archivKarteHtml, berichtKarteHtml, berichtBauen, archivLaden, archivListe, letztesSpeichern, ergebnisSchliessen,
  aktionen as berichtAktionen, beiAenderung as berichtAenderung,
} from './bericht.js';
import { aktionen as botAktionen, beiAenderung as botAenderung, botDatenLaden } from './bot-werte.js';

let root = null;
let angebotUhr = null;
let angebotFuer = '';
let angebot = null;

const t = (key, werte) => uebersetze(key, werte);
const ticked = (tf) => z.timeframes.includes(tf);
const laeuft = () => z.progress !== null && z.jobId !== null;

// --- Drawing ------------------------------------------------------------------

function pille(text, art = '') {
  return `<span class="pill${art ? ` pill-${art}` : ''}">${text}</span>`;
}

function engineKarte() {
  const e = z.engine;
  const pill = e === null ? pille(th('common.loading'), 'leise')
    : e.ready ? pille(th('optuna.engine_ready'), 'gut') : pille(th('optuna.engine_missing'), 'schlecht');
  const android = document.documentElement.classList.contains('android');
  let detail = '';
  if (!(android && e?.ready)) {
    const zeilen = [];
    if (e && !e.ready) zeilen.push([th('optuna.python'), maskiere(e.python ?? '—')]);
    let version = maskiere(e?.optuna_version ?? '—');
    if (e && typeof e.required === 'string' && e.required && e.optuna_version !== e.required) {
      version += ` <span class="hinweis">(${th('optuna.required')}: ${maskiere(e.required)})</span>`;
    }
    zeilen.push(['Zelkor·Scan', version]);
    if (e && !e.ready) zeilen.push([th('optuna.vendor'), maskiere(e.vendor ?? '—')]);
    detail = `<dl class="scan-werte">${zeilen.map(([a, b]) => `<dt>${a}</dt><dd>${b}</dd>`).join('')}</dl>
      ${e && !e.ready ? `<p class="hinweis hinweis-warn">${maskiere(e.message)}</p>` : ''}
      <p class="hinweis hinweis-leise">${th('optuna.offline_note')}</p>`;
  }
  return `<section class="card scan-engine">
    <div class="karte-kopf"><h2>${th('optuna.engine')}</h2>${pill}</div>${detail}
  </section>`;
}

function angebotHtml() {
  if (!angebot || angebot.fuer !== z.symbol.trim() || !z.symbol.trim()) return '';
  const bekannt = (angebot.antwort?.boersen ?? []).filter((b) => b?.bekannt === true);
  if (bekannt.length === 0) return '';
  const chips = bekannt.map((b) => {
    if (b.gefuehrt) {
      const w = Array.isArray(b.waehrungen) ? b.waehrungen.filter((x) => typeof x === 'string') : [];
      const tip = [b.symbol, w.join(' / ')].filter(Boolean).join(' · ');
      return `<span class="chip chip-an" title="${maskiere(tip)}">${maskiere(b.name)}</span>`;
    }
    return `<span class="chip" title="${th('optuna.angebot_nicht')}">${maskiere(b.name)}</span>`;
  }).join('');
  const irgendwo = bekannt.some((b) => b.gefuehrt);
  return `<div class="scan-angebot"><span class="scan-label">${th('optuna.angebot_titel')}</span>
    <div class="chips">${chips}</div>
    <p class="hinweis">${th(irgendwo ? 'optuna.angebot_hinweis' : 'optuna.angebot_keine')}</p></div>`;
}

function kalenderHtml() {
  const k = z.kalender;
  if (!k) return '';
  const gewaehlt = k.feld === 'von' ? z.dateFrom : z.dateTo;
  const heute = lokalesDatum(Date.now());
  const monatName = new Date(Date.UTC(k.jahr, k.monat, 1)).toLocaleDateString(document.documentElement.lang || 'de',
    { month: 'long', year: 'numeric', timeZone: 'UTC' });
  const koepfe = String(uebersetze('optuna.weekdays')).split(',').map((w) => `<span>${maskiere(w.trim())}</span>`).join('');
  const tage = monatsRaster(k.jahr, k.monat).map((d) => (d.imMonat
    ? `<button type="button" class="kal-tag${d.datum === gewaehlt ? ' is-gewaehlt' : ''}${d.datum === heute ? ' is-heute' : ''}" data-action="kal-tag" data-datum="${d.datum}" data-sofort>${d.tag}</button>`
    : `<span class="kal-tag is-fremd" aria-hidden="true">${d.tag}</span>`)).join('');
  return `<div class="scan-kalender" role="dialog" aria-label="${th('optuna.calendar')}">
    <div class="kal-kopf">
      <button type="button" class="btn btn-leise btn-klein" data-action="kal-monat" data-schritt="-1" data-sofort aria-label="‹">‹</button>
      <span class="kal-titel">${maskiere(monatName)}</span>
      <button type="button" class="btn btn-leise btn-klein" data-action="kal-monat" data-schritt="1" data-sofort aria-label="›">›</button>
    </div>
    <div class="kal-raster">${koepfe}${tage}</div>
    <button type="button" class="btn btn-klein" data-action="kal-erstes" data-sofort>${th('optuna.first_available')}</button>
  </div>`;
}

function zeitraumHtml() {
  const jahr = z.zeitraum === 'jahr';
  const jetzt = Date.now();
  let inhalt;
  if (jahr) {
    inhalt = `<p class="hinweis">${th('optuna.range_year_from', {
      von: Format.datum(lokalesDatum(jetzt - 365 * TAG_MS)), bis: Format.datum(lokalesDatum(jetzt)) })}</p>`;
  } else {
    const feld = (name, wert, label) => `<label class="feld scan-datum"><span>${label}</span>
      <span class="scan-datum-reihe"><input type="text" inputmode="numeric" id="scan-${name}" data-feld="${name}" value="${maskiere(wert)}" placeholder="${th('optuna.date_format')}" maxlength="10" aria-label="${label}">
      <button type="button" class="btn btn-klein" data-action="kalender" data-kal="${name === 'dateFrom' ? 'von' : 'bis'}" data-sofort title="${th('optuna.calendar')}" aria-label="${th('optuna.calendar')}">📅</button></span></label>`;
    inhalt = `<div class="scan-datum-felder">${feld('dateFrom', z.dateFrom, th('optuna.date_from'))}${feld('dateTo', z.dateTo, th('optuna.date_to'))}</div>
      ${kalenderHtml()}
      <p class="hinweis">${th('optuna.range_hint')}</p>`;
  }
  return `<div class="scan-block"><span class="scan-label">${th('optuna.range')}</span>
    <div class="choice-reihe">
      <button type="button" class="choice" data-action="zeitraum" data-wert="jahr" data-sofort aria-pressed="${jahr}">${th('optuna.range_year')}</button>
      <button type="button" class="choice" data-action="zeitraum" data-wert="eigen" data-sofort aria-pressed="${!jahr}">${th('optuna.range_custom')}</button>
    </div>${inhalt}</div>`;
}

function geladenHtml() {
  if (!Array.isArray(z.loaded) || z.loaded.length === 0) return `<p class="hinweis">${th('optuna.no_candles')}</p>`;
  const zeilen = z.loaded.map((l) => `<tr>
      <td>${maskiere(l.timeframe)}</td>
      <td class="zahl">${Format.number(l.candles, 0)}</td>
      <td class="zahl">${Format.number(l.days, 1)}</td>
      <td>${maskiere(Format.datumZeit(l.first_time))}</td>
      <td>${maskiere(Format.datumZeit(l.last_time))}</td>
      <td>${l.enough === false ? pille(th('optuna.too_short'), 'schlecht') : ''}</td></tr>`).join('');
  const kurz = z.loaded.some((l) => l.enough === false);
  return `<div class="tabelle-rahmen" tabindex="0"><table class="scan-tabelle"><thead><tr>
      <th>${th('optuna.entry_timeframes')}</th><th class="zahl">${th('optuna.candles')}</th><th class="zahl">${th('optuna.days_unit')}</th>
      <th>${th('optuna.date_from')}</th><th>${th('optuna.date_to')}</th><th><span class="nur-vorlesen">${th('optuna.candles_hinweis')}</span></th></tr></thead><tbody>${zeilen}</tbody></table></div>
    ${kurz ? `<p class="hinweis hinweis-warn">${th('optuna.history_warn')}</p>` : ''}`;
}

function assetKarte() {
  const fertig = Array.isArray(z.loaded) && z.loaded.length > 0 && z.loaded.every((l) => l.enough === true);
  return `<section class="card scan-asset${fertig ? ' is-erledigt' : ''}" id="scan-asset">
    <div class="karte-kopf"><h2><span class="schritt-nr${fertig ? ' is-erledigt' : ''}">${fertig ? '✓' : '1'}</span>${th('optuna.asset')}</h2></div>
    <p class="hinweis">${th('optuna.asset_hint')}</p>
    <label class="feld scan-symbol"><span>${th('optuna.symbol')}</span>
      <input type="text" id="scan-symbol" data-feld="symbol" value="${maskiere(z.symbol)}" placeholder="${th('feld.beispiel', { wert: 'SOLUSDT' })}" spellcheck="false" autocomplete="off" maxlength="40"></label>
    <div id="scan-angebot">${angebotHtml()}</div>
    ${zeitraumHtml()}
    <div class="scan-block"><span class="scan-label">${th('optuna.entry_timeframes')}</span>
      <div class="scan-haken">
        ${['30m', '1h'].map((tf) => `<label class="haken"><input type="checkbox" data-feld="tf" value="${tf}"${ticked(tf) ? ' checked' : ''}> ${th(`optuna.tf_${tf}`)}</label>`).join('')}
      </div>
      <p class="hinweis">${th('optuna.timeframes_hint')}</p></div>
    <div class="knopfreihe"><button type="button" class="btn btn-primary" data-action="kerzen-laden"${z.loading ? ' disabled data-loading' : ''}>${th(z.loading ? 'optuna.loading_candles' : 'optuna.load_candles')}</button></div>
    <div class="scan-geladen">${geladenHtml()}</div>
  </section>`;
}

function einstellungenKarte() {
  const fertig = z.results !== null;
  const tfs = z.timeframes.length;
  const bereit = z.engine?.ready === true && Array.isArray(z.loaded) && z.loaded.length > 0;
  const feld = (name, label, einheit = '') => {
    const [min, max] = GRENZEN[name];
    return `<label class="feld"><span>${label}</span><span class="feld-einheit">
      <input type="text" inputmode="decimal" data-feld="${name}" value="${maskiere(String(z[name]))}" aria-label="${label}" title="${min} … ${max}">${einheit ? `<span>${einheit}</span>` : ''}</span></label>`;
  };
  return `<section class="card scan-einstellungen${fertig ? ' is-erledigt' : ''}">
    <div class="karte-kopf"><h2><span class="schritt-nr${fertig ? ' is-erledigt' : ''}">${fertig ? '✓' : '2'}</span>${th('optuna.settings')}</h2></div>
    <div class="scan-einst">
      <h3>1 · ${th('optuna.einst_teilen')}</h3>
      <div class="scan-balken" aria-hidden="true"><span class="teil-suchen" style="width:${z.trainPct}%">${th('optuna.einst_suchen')}</span><span class="teil-pruefen">${th('optuna.einst_pruefen')}</span></div>
      ${feld('trainPct', th('optuna.einst_suchen'), '%')}
      <p class="hinweis">${th('optuna.einst_teilen_text', { train: z.trainPct, holdout: Math.round((100 - z.trainPct) * 10) / 10 })}</p>
    </div>
    <div class="scan-einst">
      <h3>2 · ${th('optuna.einst_gruendlich')}</h3>
      ${feld('trials', th('optuna.einst_versuche'))}
      <p class="hinweis">${th('optuna.einst_gruendlich_text', { trials: z.trials, startwerte: SEEDS, studies: tfs, gesamt: Format.number(gesamtVersuche(z), 0), minuten: 19 })}</p>
    </div>
    <div class="scan-einst">
      <h3>3 · ${th('optuna.einst_schaffen')}</h3>
      ${feld('minTrades', th('optuna.einst_mindest_trades'))}${feld('minWinRate', th('optuna.einst_mindest_quote'), '%')}
      <p class="hinweis">${th('optuna.einst_schaffen_text')}</p>
    </div>
    <div class="knopfreihe">
      <button type="button" class="btn btn-primary" data-action="scan-starten"${bereit ? '' : ' disabled'}>${th('optuna.start')}</button>
      <button type="button" class="btn" data-action="vorgaben" data-sofort>${th('optuna.defaults')}</button>
    </div>
  </section>`;
}

function fortschrittKarte() {
  const p = z.progress;
  const prozent = Math.min(100, Math.max(0, Number(p.percent) || 0));
  const best = typeof p.best_holdout_pf === 'number'
    ? ` · ${th('optuna.best_so_far')}: PF ${Format.number(p.best_holdout_pf, 2)}` : '';
  return `<section class="card scan-fortschritt" id="scan-fortschritt" aria-live="polite">
    <div class="karte-kopf"><h2>${th('optuna.running')}</h2><span class="arbeitet-marke">${th('common.working')}</span></div>
    <div class="scan-fortschritt-balken" role="progressbar" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${prozent.toFixed(1)}"><span style="width:${prozent}%"></span></div>
    <p class="scan-fortschritt-zeile"><strong>${Format.number(prozent, 1)} %</strong> · ${maskiere(stufenText(p.stage, t))} · ${Format.number(p.current, 0)} / ${Format.number(p.total, 0)}${best}</p>
    <div class="knopfreihe"><button type="button" class="btn" data-action="abbrechen">${th('optuna.abort')}</button></div>
  </section>`;
}

function ergebnisKarte() {
  const r = z.results;
  const s = r?.summary ?? {};
  const ok = r?.accepted === true;
  const zahl = (w, n = 2) => Format.number(w, n);
  const zeilen = [
    [th('optuna.f_trades'), `${zahl(s.trades_total, 0)} <span class="hinweis">(${th('optuna.train_short')} ${zahl(s.trades_train, 0)} · ${th('optuna.holdout_short')} ${zahl(s.trades_holdout, 0)})</span>`],
    [th('optuna.f_win_rate'), `${zahl(s.win_rate)} %`],
    [th('optuna.f_pf_train'), zahl(s.pf_train)],
    [th('optuna.f_pf_holdout'), zahl(s.pf_holdout)],
    [th('optuna.f_ratio'), `${zahl(s.holdout_ratio_pct, 1)} %`],
  ];
  let mehr = '';
  if (ok) {
    mehr = `<p class="hinweis">${th('optuna.scan_weiter')}</p>`;
  } else {
    const warnungen = Array.isArray(r?.warnings) ? r.warnings : [];
    const tore = Array.isArray(r?.gates) ? r.gates : [];
    const jaNein = (w) => {
      const x = String(w ?? '').trim().toLowerCase();
      return x === 'ja' ? th('bericht.ja') : x === 'nein' ? th('bericht.nein') : maskiere(w ?? '');
    };
    mehr = `<p class="hinweis hinweis-warn">${th('optuna.rejected_hint')}</p>
      <h3>${th('optuna.warnings')}</h3>
      ${warnungen.length ? `<ul class="scan-haken-liste">${warnungen.map((w) => `<li><span class="kreuz" aria-hidden="true">✗</span>${maskiere(w)}</li>`).join('')}</ul>` : `<p class="hinweis">${th('optuna.no_warnings')}</p>`}
      <h3>${th('optuna.gates')}</h3>
      <ul class="scan-haken-liste">${tore.map((g) => `<li><span class="${g?.passed ? 'haken-ok' : 'kreuz'}" aria-hidden="true">${g?.passed ? '✓' : '✗'}</span>${maskiere(g?.label ?? '')}<span class="hinweis"> ${jaNein(g?.value)}</span></li>`).join('')}</ul>`;
  }
  return `<section class="card scan-ergebnis${ok ? ' is-angenommen' : ' is-abgelehnt'}" id="scan-ergebnis">
    <div class="karte-kopf"><h2>${th('optuna.report')}</h2>${pille(th(ok ? 'optuna.accepted' : 'optuna.rejected'), ok ? 'gut' : 'schlecht')}</div>
    <p class="scan-fertig-satz">${th('optuna.scan_fertig', { asset: s.asset || z.symbol, timeframe: s.timeframe ?? '—' })}</p>
    ${z.restoredAt ? `<p class="hinweis">${th('optuna.restored')} ${maskiere(Format.datumZeit(z.restoredAt))}</p>` : ''}
    <h3>${th('optuna.vergleichsbasis')}</h3>
    <dl class="scan-werte">${zeilen.map(([a, b]) => `<dt>${a}</dt><dd>${b}</dd>`).join('')}</dl>
    ${mehr}
    <div class="knopfreihe">
      <button type="button" class="btn" data-action="kopieren">${th('optuna.copy')}</button>
      <button type="button" class="btn btn-leise" data-action="ergebnis-schliessen">${th('common.close')}</button>
    </div>
  </section>`;
}

function render() {
  const teile = [`<header class="screen-kopf"><h1>${th('module.optuna.title')}</h1>
    <p class="screen-beschreibung">${th('module.optuna.desc')}</p></header>`, engineKarte(), archivKarteHtml()];
  if (schmal() && z.results && !laeuft() && !z.scanAufgeklappt) {
    teile.push(`<section class="card scan-erledigt"><div class="karte-kopf"><h2>${th('optuna.schritte_erledigt')}</h2>${pille(th('optuna.erledigt'), 'gut')}</div>
      <p>${th('optuna.schritte_text', { symbol: z.results?.summary?.asset || z.symbol })}</p>
      <button type="button" class="btn" data-action="neuer-scan" data-sofort>${th('optuna.neuer_scan')}</button></section>`);
  } else {
    teile.push(assetKarte(), laeuft() ? fortschrittKarte() : einstellungenKarte());
  }
  if (z.results) teile.push(ergebnisKarte());
  if (aktuelleParameter(z) || z.bericht) teile.push(berichtKarteHtml());
  return `<section class="screen screen-scan">${teile.join('')}</section>`;
}

// What names a control across a redraw: its field, its action with the
// attributes that tell its kind apart, or (the bot values, the report) what
// tells it apart on the page.
const FOKUS_MERKMALE = ['action', 'wert', 'kal', 'schritt', 'datum'];
function fokusWahl(el) {
  if (!el || !root?.contains(el)) return null;
  if (el.dataset.feld) return `[data-feld="${CSS.escape(el.dataset.feld)}"]`;
  if (!el.dataset.action) return merkmal(el);
  return FOKUS_MERKMALE.filter((m) => el.dataset[m] !== undefined)
    .map((m) => `[data-${m}="${CSS.escape(el.dataset[m])}"]`).join('');
}

// The redraw keeps the focus on the same control, unless an action named
// where it goes next (z.fokusNach: a selector, tried in order). Progress
// arrives every few seconds while a run goes on: a redraw under a pressed
// pointer waits for its release, or it would swallow the click ("Abbrechen").
function jetztZeichnen() {
  if (!root) return;
  const fokus = fokusWahl(document.activeElement);
  const stelle = einfuegemarke(document.activeElement);
  const ziel = z.fokusNach;
  z.fokusNach = null;
  const fehler = feldFehlerSammeln(root);
  root.innerHTML = render();
  // A wrong field stays marked until it is changed.
  feldFehlerZeigen(root, fehler, { fokus: false });
  const el = [ziel, fokus].flat().filter(Boolean).map((w) => root.querySelector(w)).find(Boolean);
  el?.focus();
  if (el && fokus && el.matches(fokus)) einfuegemarkeSetzen(el, stelle);
  if (z.symbol.trim() && (!angebot || angebot.fuer !== z.symbol.trim())) angebotPlanen(0);
}

const zeichnen = nachDemKlick(jetztZeichnen);

const fortschrittZeichnen = nachDemKlick(() => {
  const alt = root?.querySelector('#scan-fortschritt');
  if (alt && z.progress) alt.outerHTML = fortschrittKarte();
  else jetztZeichnen();
});

// --- Market offer -------------------------------------------------------------

function angebotPlanen(ms = 700) {
  clearTimeout(angebotUhr);
  const wert = z.symbol.trim();
  if (!wert) {
    angebot = null;
    const el = root?.querySelector('#scan-angebot');
    if (el) el.innerHTML = '';
    return;
  }
  angebotUhr = setTimeout(async () => {
    if (angebotFuer === wert) return;
    angebotFuer = wert;
    const antwort = await rufe('markt_angebot', { symbol: wert }, null);
    angebotFuer = '';
    // An answer for a symbol the field no longer holds is dropped.
    const feld = root?.querySelector('[data-feld="symbol"]');
    const jetzt = (feld ? feld.value : z.symbol).trim().toUpperCase();
    if (jetzt !== wert.toUpperCase()) return;
    angebot = antwort ? { fuer: wert, antwort } : { fuer: wert, antwort: null };
    const el = root?.querySelector('#scan-angebot');
    if (el) el.innerHTML = angebotHtml();
  }, ms);
}

// --- Run -------------------------------------------------------------------------

function laufendSpeichern(record) {
  return einstellungSetzen('optuna_laufender_scan', JSON.stringify(record));
}

async function ergebnisHolen() {
  z.scanAufgeklappt = false;
  z.refineResult = null;
  z.restoredAt = null;
  await einstellungSetzen('optuna_laufender_scan', '');
  let results;
  try {
    results = await rufeStreng('optuna_optimization_results', { jobId: z.jobId });
  } catch (e) {
    fehlerBanner(e);
    zeichnen();
    return;
  }
  z.results = results;
  z.bericht = null;
  z.archivGespeichert = false;
  await letztesSpeichern();
  meldung(t(results?.accepted === true ? 'optuna.done_accepted' : 'optuna.done_rejected'), results?.accepted === true ? 'ok' : 'warn');
  zeichnen();
  if (results?.accepted === true && aktuelleParameter(z)) await berichtBauen({ automatisch: true });
}

// A run ended: done fetches the result, failed shows its error, anything else was a stop.
function laufEnde(p) {
  z.progress = null;
  einstellungSetzen('optuna_laufender_scan', '');
  if (p.status === 'done') {
    ergebnisHolen();
  } else if (p.status === 'failed') {
    fehlerBanner(p.error || t('optuna.failed'));
    // The service may still finish it: seen no more, it can be adopted again.
    einstellungSetzen('scan_gesehener_lauf', '');
  } else {
    meldung(t('optuna.aborted'), 'info');
  }
  zeichnen();
}

// Counts the run's events taken, so that an answer asked for before one of
// them does not draw an older stand over it.
let ereignisse = 0;

function ereignis(p) {
  if (!p || p.job_id !== z.jobId || z.jobId === null) return;
  ereignisse += 1;
  if (p.status === 'running') {
    z.progress = p;
    fortschrittZeichnen();
    return;
  }
  laufEnde(p);
}

const ERINNERT = ['jobId', 'symbol', 'loaded', 'days', 'dateFrom', 'dateTo', 'zeitraum', 'zeitraumFest', 'trainPct',
  'trials', 'minTrades', 'minWinRate', 'seed', 'kerzenDauer'];

function laufRecord() {
  const r = {};
  for (const k of ERINNERT) if (z[k] !== null && z[k] !== undefined && z[k] !== '') r[k] = z[k];
  r.timeframes = [...z.timeframes];
  return r;
}

// After a restart: the remembered running scan, taken up again by its id.
async function wiederaufnehmen() {
  if (z.jobId) return;
  const text = await einstellungLesen('optuna_laufender_scan');
  if (!text) return;
  let rec;
  try { rec = JSON.parse(text); } catch { rec = null; }
  if (!rec || typeof rec.jobId !== 'string' || !rec.jobId) {
    await einstellungSetzen('optuna_laufender_scan', '');
    return;
  }
  let p;
  try {
    p = await rufeStreng('optuna_wiederaufnehmen', { jobId: rec.jobId });
  } catch (e) {
    if (artVon(e) === 'unbekannter_lauf') await einstellungSetzen('optuna_laufender_scan', '');
    else fehlerBanner(e);
    return;
  }
  for (const k of ERINNERT) if (k in rec) z[k] = rec[k];
  z.timeframes = Array.isArray(rec.timeframes) ? rec.timeframes.filter((x) => x === '30m' || x === '1h') : [];
  z.results = null;
  z.restoredAt = null;
  z.bericht = null;
  if (p?.status === 'running') {
    z.progress = p;
    // The core follows the run from its answer on: its first events, even
    // its end, may have come before the answer and were not taken.
    await verpasstesNachholen();
  } else {
    z.progress = null;
    if (p?.status === 'done') {
      await ergebnisHolen();
    } else {
      await einstellungSetzen('optuna_laufender_scan', '');
      if (p?.status === 'failed') fehlerBanner(p.error || t('optuna.failed'));
    }
  }
}

// A run the service reports that this screen never saw is taken over.
async function uebernehmen() {
  if (z.jobId || await einstellungLesen('optuna_laufender_scan')) return;
  let letzter;
  try { letzter = await rufeStreng('scan_letzter', {}); } catch { return; }
  const lauf = letzter?.lauf;
  if (typeof lauf !== 'string' || !lauf || !['wartet', 'laeuft', 'fertig'].includes(letzter.status)) return;
  if (lauf === await einstellungLesen('scan_gesehener_lauf')) return;
  const a = letzter.auftrag && typeof letzter.auftrag === 'object' ? letzter.auftrag : {};
  const rec = {
    jobId: lauf,
    symbol: typeof a.symbol === 'string' ? a.symbol : z.symbol,
    timeframes: Array.isArray(a.timeframes) ? a.timeframes : z.timeframes,
    trainPct: Math.round((typeof a.train_pct === 'number' ? a.train_pct : 0.65) * 100),
    trials: a.trials ?? z.trials,
    minTrades: a.min_trades ?? z.minTrades,
    minWinRate: a.min_win_rate ?? z.minWinRate,
    seed: a.seed ?? z.seed,
  };
  if (typeof a.date_from === 'string' && a.date_from) {
    rec.zeitraum = 'eigen';
    rec.dateFrom = a.date_from;
    rec.dateTo = typeof a.date_to === 'string' && a.date_to ? a.date_to : new Date().toISOString().slice(0, 10);
  }
  await einstellungSetzen('scan_gesehener_lauf', lauf);
  await laufendSpeichern(rec);
  await wiederaufnehmen();
}

// Market and period checked at their fields before anything is asked (or
// only the fields in `nur`); answers whether they hold.
const FORMULAR = ['symbol', 'dateFrom', 'dateTo'];
function formularGut({ nur = FORMULAR, fokus = true } = {}) {
  const fehler = formularFehler(z).filter((f) => nur.includes(f.feld));
  zeichnen();
  const uebrige = feldFehlerSammeln(root).filter((f) => !nur.some((n) => f.feld === `#scan-${n}`));
  feldFehlerZeigen(root, [...fehler.map((f) => ({ feld: `#scan-${f.feld}`, text: t(f.key) })), ...uebrige],
    { fokus: fokus && fehler.length > 0 });
  return fehler.length === 0;
}

async function scanStarten() {
  if (!formularGut()) return 'ohne-zeichnen';
  z.results = null;
  z.restoredAt = null;
  z.bericht = null;
  z.archivGespeichert = false;
  z.refineResult = null;
  await einstellungSetzen('optuna_last_report', '');
  z.zeitraumFest = zeitraumFest(z, Date.now());
  const daten = auftragsDaten(z, z.zeitraumFest);
  const config = {
    symbol: z.symbol.trim().toUpperCase(),
    timeframes: [...z.timeframes],
    train_pct: z.trainPct / 100,
    trials: z.trials,
    min_trades: z.minTrades,
    min_win_rate: z.minWinRate,
    seed: z.seed,
    date_from: daten.date_from,
    date_to: daten.date_to,
  };
  let lauf;
  try {
    lauf = await rufeStreng('optuna_start_optimization', { config });
  } catch (e) {
    fehlerBanner(e);
    zeichnen();
    return;
  }
  // The core follows the run from now on; its first events, even its end,
  // may have come before this answer and were not taken: asked once below.
  z.jobId = lauf;
  z.progress = { job_id: lauf, stage: 'start', current: 0, total: gesamtVersuche(z), percent: 0 };
  zeichnen();
  await einstellungSetzen('scan_gesehener_lauf', lauf);
  if (laeuft() && z.jobId === lauf) await laufendSpeichern(laufRecord());
  await verpasstesNachholen();
}

// Back on the screen during a run (or just started): what happened unseen is
// asked once.
async function verpasstesNachholen() {
  if (!laeuft()) return;
  const lauf = z.jobId, bisher = ereignisse;
  const p = await rufe('optuna_optimization_status', { jobId: lauf }, null);
  if (!p || p.job_id !== lauf || z.jobId !== lauf || !laeuft()) return;
  if (p.status === 'running') {
    if (ereignisse !== bisher) return;
    z.progress = p;
    fortschrittZeichnen();
  } else {
    laufEnde(p);
  }
}

// The last result, restored on opening when the screen holds none.
async function letztesWiederherstellen() {
  if (z.results) return;
  const text = await einstellungLesen('optuna_last_report');
  if (!text) return;
  let rec;
  try { rec = JSON.parse(text); } catch {
    await einstellungSetzen('optuna_last_report', '');
    return;
  }
  if (!rec?.results?.summary) return;
  z.results = rec.results;
  z.restoredAt = rec.saved_at ?? null;
  z.bericht = rec.bericht_fassung === 5 ? alterBericht(rec.bericht ?? null, rec.results) : null;
}

// --- Actions ------------------------------------------------------------------------

function kalenderOeffnen(feld) {
  const text = feld === 'von' ? z.dateFrom : z.dateTo;
  const m = /^(\d{4})-(\d{2})-\d{2}$/.exec(text);
  const d = new Date();
  z.kalender = m ? { feld, jahr: Number(m[1]), monat: Number(m[2]) - 1 } : { feld, jahr: d.getFullYear(), monat: d.getMonth() };
  // Into the calendar: the chosen day, else today, else the month's first.
  z.fokusNach = ['.scan-kalender .kal-tag.is-gewaehlt', '.scan-kalender .kal-tag.is-heute', '.scan-kalender button.kal-tag'];
}

// Closes the calendar; the focus goes back to the button that opened it.
function kalenderSchliessen() {
  if (!z.kalender) return;
  z.fokusNach = `[data-action="kalender"][data-kal="${z.kalender.feld}"]`;
  z.kalender = null;
}

function datumSetzen(datum) {
  if (z.kalender?.feld === 'von') z.dateFrom = datum;
  else z.dateTo = datum;
  if (z.dateFrom && z.dateTo) [z.dateFrom, z.dateTo] = geordnet(z.dateFrom, z.dateTo);
  z.days = tageDesZeitraums(z);
  kalenderSchliessen();
}

const aktionen = {
  zeitraum: async (k) => {
    z.zeitraumFest = null;
    z.kalender = null;
    if (k.dataset.wert === 'jahr') {
      z.zeitraum = 'jahr';
      z.dateFrom = '';
      z.dateTo = '';
    } else {
      z.zeitraum = 'eigen';
      if (!z.dateFrom) z.dateFrom = lokalesDatum(Date.now() - 365 * TAG_MS);
      if (!z.dateTo) z.dateTo = lokalesDatum(Date.now());
    }
    z.days = tageDesZeitraums(z);
  },
  kalender: async (k) => {
    if (z.kalender?.feld === k.dataset.kal) kalenderSchliessen();
    else kalenderOeffnen(k.dataset.kal);
  },
  'kal-monat': async (k) => {
    const d = new Date(Date.UTC(z.kalender.jahr, z.kalender.monat + Number(k.dataset.schritt), 1));
    z.kalender = { ...z.kalender, jahr: d.getUTCFullYear(), monat: d.getUTCMonth() };
  },
  'kal-tag': async (k) => datumSetzen(k.dataset.datum),
  'kal-erstes': async () => {
    const erstes = Array.isArray(z.loaded) && z.loaded[0]?.first_time;
    datumSetzen(erstes ? String(erstes).slice(0, 10) : lokalesDatum(Date.now() - 365 * TAG_MS));
  },
  'kerzen-laden': async () => {
    const gut = formularGut();
    if (z.timeframes.length === 0) {
      fehlerBanner(t('optuna.pick_timeframe'));
      return 'ohne-zeichnen';
    }
    if (!gut) return 'ohne-zeichnen';
    z.loading = true;
    z.symbol = z.symbol.trim().toUpperCase();
    zeichnen();
    const start = performance.now();
    try {
      const liste = await rufeStreng('load_candles_from_binance', {
        symbol: z.symbol, timeframes: [...z.timeframes], days: ladeTage(z, Date.now()) });
      z.loaded = Array.isArray(liste) ? liste : [];
      z.kerzenDauer = { symbol: z.symbol, sekunden: Math.round((performance.now() - start) / 100) / 10 };
      meldung(t('optuna.candles_loaded', { count: z.loaded.length }), 'ok');
    } catch (e) {
      fehlerBanner(e);
    } finally {
      z.loading = false;
    }
  },
  'scan-starten': scanStarten,
  vorgaben: async () => {
    Object.assign(z, { trainPct: VORGABEN.trainPct, trials: VORGABEN.trials, minTrades: VORGABEN.minTrades,
      minWinRate: VORGABEN.minWinRate, seed: VORGABEN.seed, days: VORGABEN.days, dateFrom: '', dateTo: '',
      zeitraum: 'jahr', kalender: null, zeitraumFest: null, timeframes: ['30m', '1h'] });
  },
  abbrechen: async () => {
    rufe('optuna_stop_optimization', { jobId: z.jobId }, null);
    const karte = root?.querySelector('#scan-fortschritt');
    if (karte) karte.hidden = true;
    return 'ohne-zeichnen';
  },
  kopieren: async () => {
    const text = kopierText(z.results, t('optuna.hebel_entfaellt'));
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      const feld = document.createElement('textarea');
      feld.value = text;
      document.body.append(feld);
      feld.select();
      document.execCommand('copy');
      feld.remove();
    }
    meldung(t('optuna.copied'), 'ok');
    return 'ohne-zeichnen';
  },
  'ergebnis-schliessen': async () => ergebnisSchliessen(),
  'neuer-scan': async () => { z.scanAufgeklappt = true; },
  ...berichtAktionen,
  ...botAktionen,
};

async function klick(e) {
  const knopf = e.target.closest('[data-action]');
  if (!knopf || !root?.contains(knopf) || knopf.disabled) return;
  const f = aktionen[knopf.dataset.action];
  if (!f) return;
  e.preventDefault();
  const sofort = knopf.hasAttribute('data-sofort');
  if (!sofort) ladeZustand(knopf, true);
  let ergebnis;
  try {
    ergebnis = await f(knopf, e);
  } catch (err) {
    fehlerBanner(err);
  } finally {
    if (!sofort) ladeZustand(knopf, false);
  }
  if (ergebnis !== 'ohne-zeichnen') zeichnen();
}

function aenderung(e) {
  const el = e.target;
  const name = el?.dataset?.feld;
  if (!name) {
    if (berichtAenderung(el) || botAenderung(el)) zeichnen();
    return;
  }
  if (name === 'symbol') {
    z.symbol = el.value.trim().toUpperCase();
    angebotPlanen(0);
  } else if (name === 'tf') {
    const an = new Set(z.timeframes);
    if (el.checked) an.add(el.value); else an.delete(el.value);
    z.timeframes = ['30m', '1h'].filter((tf) => an.has(tf));
  } else if (name === 'dateFrom' || name === 'dateTo') {
    z[name] = el.value.trim();
    z.zeitraumFest = null;
    z.days = tageDesZeitraums(z);
    // A date that is no date, or an end before the start, is said at once.
    formularGut({ nur: ['dateFrom', 'dateTo'], fokus: false });
    return;
  } else if (name in GRENZEN) {
    z[name] = feldWert(name, el.value, z[name]);
  }
  zeichnen();
}

// Escape while the calendar is open closes it, and only it.
function taste(e) {
  if (e.key !== 'Escape' || !z.kalender) return;
  e.preventDefault();
  e.stopPropagation();
  kalenderSchliessen();
  zeichnen();
}

function eingabe(e) {
  const el = e.target;
  if (el?.dataset?.feld === 'symbol') {
    z.symbol = el.value;
    angebotPlanen();
    return;
  }
  berichtAenderung(el);
  botAenderung(el, { tippen: true });
}

async function oeffnen() {
  const [engine] = await Promise.all([rufe('optuna_engine_status', {}, null), botDatenLaden()]);
  z.engine = engine;
  await archivListe();
  await letztesWiederherstellen();
  zeichnen();
  await wiederaufnehmen();
  await uebernehmen();
  zeichnen();
  // Another screen (the overview) asks for an archived analysis.
  if (appStand.analyseOeffnen !== null && appStand.analyseOeffnen !== undefined) {
    const id = appStand.analyseOeffnen;
    appStand.analyseOeffnen = null;
    await archivListe();
    await archivLaden(id);
    zeichnen();
  }
}

function mount(el) {
  root = el;
  anzeige.zeichnen = zeichnen;
  el.addEventListener('click', klick);
  el.addEventListener('change', aenderung);
  el.addEventListener('input', eingabe);
  el.addEventListener('keydown', taste);
  const stop = hoere('optuna-progress', ereignis);
  oeffnen().catch((e) => console.warn('[zelkor-core] Zelkor·Scan:', e));
  verpasstesNachholen();
  return () => {
    stop();
    clearTimeout(angebotUhr);
    el.removeEventListener('click', klick);
    el.removeEventListener('change', aenderung);
    el.removeEventListener('input', eingabe);
    el.removeEventListener('keydown', taste);
    anzeige.zeichnen = () => {};
    root = null;
  };
}

export default { id: 'optuna', icon: symbol('<circle cx="11" cy="11" r="6.5"/><path d="M16 16l5 5"/><path d="M8 12l2-2 2 2 2-3"/>'), render, mount };
