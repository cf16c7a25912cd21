// The report card of the scan screen (the closing report of the winning
// parameter set, its file, its print) and the archive of saved analyses.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng, einstellungSetzen } from '../shell/rufe.js';
import { meldung, fehlerBanner, bestaetige } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { Format, maskiere } from '../shell/format.js';
import { schmal } from '../shell/navigation.js';
import { z, anzeige } from './zustand.js';
import {
  FASSUNG, aktuelleParameter, berichtErgaenzen, zeitraumDaten, zeitraumFest, paketLesen, archivEingang, dateiOrt,
} from './scan-logik.js';
import { berichtHtml, profitFaktor, maxHebel, zeitraumTexte } from './bericht-ansicht.js';
import { botWerteHtml } from './bot-werte.js';

const t = (key, werte) => uebersetze(key, werte);
const zeichnen = () => anzeige.zeichnen();

// --- The last result in the settings ----------------------------------------------

export async function letztesSpeichern() {
  if (!z.results) return;
  const rec = { saved_at: new Date().toISOString(), results: z.results, bericht: z.bericht, bericht_fassung: FASSUNG };
  await einstellungSetzen('optuna_last_report', JSON.stringify(rec));
}

export async function ergebnisSchliessen() {
  z.results = null;
  z.restoredAt = null;
  z.bericht = null;
  z.archivGespeichert = false;
  z.refineResult = null;
  z.refinePasses = 2;
  z.berichtDatei = null;
  z.s2Error = null;
  await einstellungSetzen('optuna_last_report', '');
}

// --- Building the report -------------------------------------------------------------

export async function berichtBauen({ automatisch = false } = {}) {
  const parameter = aktuelleParameter(z);
  if (!parameter || z.berichtLaeuft) return;
  if (!automatisch) z.s2Error = null;
  z.zeitraumFest = zeitraumFest(z, Date.now());
  z.berichtLaeuft = true;
  z.berichtDatei = null;
  z.archivGespeichert = false;
  const vorher = z.bericht;
  zeichnen();
  const s = z.results?.summary ?? {};
  const tf = typeof s.timeframe === 'string' ? s.timeframe : '';
  const passend = Array.isArray(z.loaded) ? z.loaded.find((l) => l?.timeframe === tf) : null;
  try {
    const b = await rufeStreng('build_report', {
      symbol: s.asset || z.symbol,
      timeframe: tf,
      vonMs: z.zeitraumFest.von,
      bisMs: z.zeitraumFest.bis,
      puffer: 0.15,
      startkapital: 1000,
      kerzenDatei: passend?.stored_at || null,
      parameter,
    });
    const version = await rufe('get_app_version', {}, null);
    const jetzt = Date.now();
    const { text, satz } = zeitraumTexte(zeitraumDaten(z, jetzt));
    z.bericht = berichtErgaenzen(b, z, { version, zeitraumText: text, inEinemJahr: satz, jetzt });
    z.kerzenDauer = null;
    z.s2Error = null;
    await letztesSpeichern();
  } catch (e) {
    z.bericht = vorher;
    z.s2Error = String(e);
  } finally {
    z.berichtLaeuft = false;
    zeichnen();
  }
}

// The page's style rules that the report needs, for the saved file.
function berichtStile() {
  const regeln = [];
  for (const blatt of document.styleSheets) {
    let liste;
    try { liste = blatt.cssRules; } catch { continue; }
    for (const r of liste) {
      if (r instanceof CSSStyleRule) {
        const sel = r.selectorText;
        if (sel.includes('bericht') || sel.includes('chip') || sel === ':root') regeln.push(r.cssText);
      } else if (r instanceof CSSMediaRule && !r.conditionText.includes('print') && r.cssText.includes('bericht')) {
        regeln.push(r.cssText);
      }
    }
  }
  return regeln.join('\n');
}

// --- Drawing -------------------------------------------------------------------------

function speichernHtml() {
  const vorschlag = z.archivName || String(z.results?.summary?.asset ?? '').split(':').pop();
  return `<div class="scan-ablegen" id="scan-ablegen">
    <h3>${th('archiv.speichern_titel')}</h3>
    <p class="hinweis">${th('archiv.speichern_hinweis')}</p>
    <div class="scan-ablegen-reihe">
      <input type="text" data-archiv="name" maxlength="40" value="${maskiere(vorschlag)}" placeholder="${th('archiv.name_platzhalter')}" aria-label="${th('archiv.s_name')}">
      <button type="button" class="btn${z.archivGespeichert ? '' : ' btn-primary'}" data-action="archiv-speichern">${th(z.archivGespeichert ? 'archiv.gespeichert_knopf' : 'archiv.speichern')}</button>
    </div>
  </div>`;
}

export function berichtKarteHtml() {
  const da = z.bericht !== null && typeof z.bericht === 'object';
  const params = aktuelleParameter(z) !== null;
  const datei = z.berichtDatei ? dateiOrt(z.berichtDatei) : null;
  return `<section class="card scan-bericht${da ? ' is-erledigt' : ''}" id="scan-bericht">
    <div class="karte-kopf"><h2>${th('optuna.bericht_titel')}</h2>${da ? `<span class="pill pill-gut">${th('optuna.erledigt')}</span>` : ''}</div>
    <p class="hinweis">${th('optuna.bericht_hint')}</p>
    <div class="knopfreihe">
      <button type="button" class="btn${da ? '' : ' btn-primary'}" data-action="bericht-bauen"${z.berichtLaeuft || !params ? ' disabled' : ''}>${th(da ? 'optuna.bericht_neu' : 'optuna.bericht_bauen')}</button>
    </div>
    ${z.berichtLaeuft ? `<p class="arbeitet-marke scan-bericht-baut">${th('bericht.wird_gebaut')}</p>` : ''}
    ${z.s2Error ? `<p class="hinweis hinweis-warn">${maskiere(z.s2Error)}</p>` : ''}
    ${da ? berichtHtml(z.bericht) : ''}
    ${datei ? `<p class="scan-datei">${th('bericht.datei_gespeichert', { ordner: datei.ordner, name: datei.name })}
      <button type="button" class="btn btn-klein" data-action="bericht-oeffnen">${th('bericht.oeffnen')}</button></p>` : ''}
    ${da && z.results ? botWerteHtml(speichernHtml()) : ''}
  </section>`;
}

const zahlOderStrich = (w, f) => (typeof w === 'number' && Number.isFinite(w) ? f(w) : '—');

function archivZeileWerte(a) {
  const asset = `${maskiere(a.symbol ?? '—')}${a.timeframe ? ` · ${maskiere(a.timeframe)}` : ''}`;
  const rendite = zahlOderStrich(a.rendite, (w) => `${w > 0 ? '+' : ''}${Format.number(w, 0)} %`);
  return {
    asset,
    kapital: zahlOderStrich(a.endkapital, (w) => `${Format.number(w, 0)} $`),
    rendite,
    pf: profitFaktor(a, 3),
    trades: zahlOderStrich(a.trades, (w) => Format.number(w, 0)),
    exkursion: zahlOderStrich(a.exkursion, (w) => `${Format.number(Math.abs(w), 1)} %`),
    hebel: maxHebel(a),
    bis: Format.datumKurz(a.bis || a.gespeichert_am),
  };
}

function archivKnoepfe(a) {
  return `<button type="button" class="btn btn-klein" data-action="archiv-laden" data-id="${a.id}">${th('archiv.laden')}</button>
    <button type="button" class="btn btn-klein btn-leise" data-action="archiv-loeschen" data-id="${a.id}">${th('archiv.loeschen')}</button>`;
}

export function archivKarteHtml() {
  const liste = Array.isArray(z.archiv) ? z.archiv : [];
  if (liste.length === 0) {
    return `<section class="card scan-archiv" id="scan-archiv"><h2>${th('archiv.titel', { anzahl: 0 })}</h2>
      <p class="hinweis">${th('archiv.leer_hinweis')}</p></section>`;
  }
  let inhalt = '';
  if (z.archivOffen) {
    const karten = liste.map((a) => {
      const w = archivZeileWerte(a);
      return `<li class="archiv-karte"><div class="archiv-karte-kopf"><strong>${maskiere(a.name)}</strong><span class="hinweis">${w.bis}</span></div>
        <div class="hinweis">${w.asset}</div>
        <div class="archiv-karte-werte"><span>${w.kapital}</span><span>PF ${w.pf}</span><span>${w.trades} ${th('archiv.s_trades')}</span></div>
        <div class="knopfreihe">${archivKnoepfe(a)}</div></li>`;
    }).join('');
    const zeilen = liste.map((a) => {
      const w = archivZeileWerte(a);
      return `<tr><td>${maskiere(a.name)}</td><td>${w.asset}</td><td class="zahl">${w.kapital}</td><td class="zahl">${w.rendite}</td>
        <td class="zahl">${w.pf}</td><td class="zahl">${w.trades}</td><td class="zahl">${w.exkursion}</td><td class="zahl">${w.hebel}</td>
        <td>${w.bis}</td><td class="archiv-knoepfe">${archivKnoepfe(a)}</td></tr>`;
    }).join('');
    inhalt = `<p class="hinweis">${th('archiv.hinweis')}</p>
      <ul class="archiv-karten">${karten}</ul>
      <div class="tabelle-rahmen archiv-tabelle-rahmen" tabindex="0"><table class="scan-tabelle archiv-tabelle"><thead><tr>
        <th>${th('archiv.s_name')}</th><th>${th('archiv.s_asset')}</th><th class="zahl">${th('archiv.s_endkapital')}</th>
        <th class="zahl">${th('archiv.s_rendite')}</th><th class="zahl">${th('archiv.s_pf')}</th><th class="zahl">${th('archiv.s_trades')}</th>
        <th class="zahl">${th('archiv.s_exkursion')}</th><th class="zahl">${th('archiv.s_hebel')}</th><th>${th('archiv.s_bis')}</th><th><span class="nur-vorlesen">${th('archiv.s_aktionen')}</span></th>
      </tr></thead><tbody>${zeilen}</tbody></table></div>
      <p class="hinweis hinweis-leise">${th('archiv.zeitraum_hinweis')}</p>`;
  }
  return `<section class="card scan-archiv" id="scan-archiv">
    <div class="karte-kopf"><h2>${th('archiv.titel', { anzahl: liste.length })}</h2>
      <button type="button" class="btn btn-klein" data-action="archiv-klappen" data-sofort aria-expanded="${z.archivOffen}">${th(z.archivOffen ? 'archiv.zuklappen' : 'archiv.aufklappen')}</button></div>
    ${inhalt}
  </section>`;
}

// --- Archive ---------------------------------------------------------------------------

export async function archivListe() {
  const liste = await rufe('scan_archiv_liste', {}, []);
  z.archiv = Array.isArray(liste) ? liste : [];
}

export async function archivLaden(id) {
  let paket;
  try {
    paket = paketLesen(await rufeStreng('scan_archiv_laden', { id }));
  } catch (e) {
    fehlerBanner(e);
    return;
  }
  Object.assign(z, paket);
  const zeile = z.archiv.find((a) => a.id === id);
  z.archivName = zeile?.name ?? '';
  z.archivGespeichert = true;
  if (zeile?.symbol) z.symbol = zeile.symbol;
  z.restoredAt = null;
  await letztesSpeichern();
  z.archivOffen = false;
  z.scanAufgeklappt = false;
  z.berichtDatei = null;
  meldung(t('archiv.geladen', { name: z.archivName }), 'ok');
  zeichnen();
  if (schmal()) document.getElementById('scan-bericht')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
}

async function archivSpeichern() {
  const name = String(document.querySelector('[data-archiv="name"]')?.value ?? '').trim();
  if (!name) {
    feldFehlerZeigen(document, [{ feld: '[data-archiv="name"]', text: t('archiv.name_fehlt') }]);
    meldung(t('archiv.name_fehlt'), 'warn');
    return 'ohne-zeichnen';
  }
  if (!z.bericht || !z.results) return 'ohne-zeichnen';
  if (z.archiv.some((a) => a.name === name) && !(await bestaetige(t('archiv.ueberschreiben_frage', { name }), { ja: t('archiv.speichern') }))) {
    return 'ohne-zeichnen';
  }
  if (!z.zeitraumFest) z.zeitraumFest = zeitraumFest(z, Date.now());
  await rufeStreng('scan_archiv_speichern', { eingang: archivEingang(name, z, z.zeitraumFest) });
  z.archivName = name;
  z.archivGespeichert = true;
  await archivListe();
  meldung(t('archiv.gespeichert', { name }), 'ok');
  return undefined;
}

export const aktionen = {
  'bericht-bauen': async () => berichtBauen(),
  'bericht-datei': async () => {
    const el = document.getElementById('bericht');
    if (!el) return 'ohne-zeichnen';
    const pfad = await rufeStreng('bericht_als_datei', {
      html: el.outerHTML, css: berichtStile(), titel: z.bericht?.symbol || z.symbol || 'Bericht' });
    z.berichtDatei = pfad;
    meldung(t('bericht.datei_da', { pfad }), 'ok');
    return undefined;
  },
  'bericht-drucken': async () => {
    for (const d of document.querySelectorAll('#bericht details:not([open])')) d.open = true;
    window.print();
    return 'ohne-zeichnen';
  },
  'bericht-oeffnen': async () => {
    await rufeStreng('bericht_oeffnen', { pfad: z.berichtDatei });
    return 'ohne-zeichnen';
  },
  'close-report': async () => ergebnisSchliessen(),
  'archiv-klappen': async () => { z.archivOffen = !z.archivOffen; },
  'archiv-laden': async (k) => archivLaden(Number(k.dataset.id)),
  'archiv-loeschen': async (k) => {
    const id = Number(k.dataset.id);
    const name = z.archiv.find((a) => a.id === id)?.name ?? '';
    if (!(await bestaetige(t('archiv.loeschen_frage', { name }), { ja: t('archiv.loeschen') }))) return 'ohne-zeichnen';
    await rufeStreng('scan_archiv_loeschen', { id });
    await archivListe();
    return undefined;
  },
  'archiv-speichern': archivSpeichern,
};

// Typing in the name field: a saved analysis under another name is not saved yet.
export function beiAenderung(el) {
  if (el?.dataset?.archiv !== 'name') return false;
  z.archivName = el.value;
  if (z.archivGespeichert) {
    z.archivGespeichert = false;
    const knopf = document.querySelector('[data-action="archiv-speichern"]');
    if (knopf) {
      knopf.textContent = t('archiv.speichern');
      knopf.classList.add('btn-primary');
    }
  }
  return false;
}
