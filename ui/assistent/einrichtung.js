// The screen "Dein Weg zum ersten Bot": one page per step of the guided
// setup, from switching on the assistant to a bot for practice or real
// money. It explains each step, opens outside pages, hands questions to the
// assistant and sends the user to the place where the step is done. Other
// screens use its progress, stations, place navigation and card heads.
import { th, uebersetze, uebersetzeHtml } from '../shell/i18n.js';
import { rufe, einstellungLesen, einstellungSetzen } from '../shell/rufe.js';
import { meldung } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { maskiere } from '../shell/format.js';
import { geheZu } from '../shell/navigation.js';
import { assistentFragen } from '../shell/erweiterungen.js';
import { fokusMerken } from '../shell/fokus.js';
import {
  SCHRITTE, ABSCHLUSS, BOERSEN, ANBIETER, ort, schrittOrt, boerseGueltig, erledigt, stationen as stationenAus,
  fortschritt as fortschrittAus, ersterOffener, herkunftLesen, anleitungTeile,
} from './einrichtung-logik.js';
import { SYMBOLE, schrittSymbol } from './symbole.js';

const FEHLT = '\u0000';
// The key of a text of this screen: the desktop variant first; null when
// the table has neither.
function schluessel(key) {
  for (const k of [`${key}_pc`, key]) if (uebersetze(k, {}, { defaultValue: FEHLT }) !== FEHLT) return k;
  return null;
}
const tx = (key, werte = {}) => { const k = schluessel(key); return k ? uebersetzeHtml(k, werte) : ''; };
const roh = (key) => { const k = schluessel(key); return k ? uebersetze(k) : ''; };
const titel = (id) => uebersetze(`einrichtung.${id}_titel`);

// --- Shared with other screens ------------------------------------------------------

export const stationen = (weg, boerseOk) => stationenAus(weg, boerseOk, titel);
export const fortschritt = (weg, boerseOk) => fortschrittAus(weg, boerseOk, titel);

export async function ladeFortschritt({ frisch = false } = {}) {
  if (frisch) await rufe('optuna_engine_status', {}, null);
  const [weg, ok] = await Promise.all([rufe('einrichtung_stand', {}, null), einstellungLesen('einrichtung_boerse_ok')]);
  return weg ? fortschritt(weg, ok === '1') : null;
}

function sitzung(key, wert) {
  try {
    if (wert === undefined) return sessionStorage.getItem(key);
    if (wert === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, wert);
  } catch { /* no storage: nothing to keep */ }
  return null;
}

export function oeffneSchritt(i) {
  sitzung('einrichtung_herkunft', JSON.stringify({ i }));
  geheZu('einrichtung');
}

export function zumOrt(kernId, art) {
  const o = ort(kernId, art);
  if (o) geheZu(o.view, o.anker);
}

// The head of another screen's card for a core step: badge and pill.
export function kartenKopf(schritt) {
  if (!schritt) return { abzeichen: '', pill: '', klasse: '' };
  const abzeichen = `<span class="schritt-nr${schritt.erledigt ? ' is-erledigt' : ''}" title="${uebersetzeHtml('weg.schritt', { n: schritt.nr })}">${schritt.erledigt ? '✓' : maskiere(schritt.nr)}</span>`;
  const pill = schritt.erledigt
    ? `<span class="zustand-erledigt">${th('optuna.erledigt')}</span>` : `<span class="pill">${th('weg.noch_einrichten')}</span>`;
  return { abzeichen, pill, klasse: schritt.erledigt ? ' card-erledigt' : '' };
}

// A question to the assistant from the guide: only once it is switched on.
export function claudeFragen(text, weg) {
  const claude = weg?.schritte?.find?.((s) => s?.id === 'claude');
  if (!claude?.erledigt) {
    meldung(uebersetze('einrichtung.claude_zuerst'), 'warn');
    return false;
  }
  return assistentFragen(text);
}

// --- The page ------------------------------------------------------------------------

const z = {
  root: null, lauf: 0, weg: null, fehler: false, boerseOk: false, host: '', key: '',
  index: null, liste: false, sonstige: false, selbst: false, anbieter: null, boerse: null,
};

const fertig = (i) => erledigt(SCHRITTE[i], z.weg, z.boerseOk);
const anzahlFertig = () => SCHRITTE.filter((_, i) => fertig(i)).length;
const claudeFertig = () => fertig(0);
const gezeigt = () => z.index ?? ersterOffener(z.weg, z.boerseOk) ?? ABSCHLUSS;

function kopfHtml(i) {
  const links = i < ABSCHLUSS && !z.liste
    ? th('einrichtung.schritt_von', { nr: i + 1, alle: ABSCHLUSS }) : th('einrichtung.titel');
  const prozent = Math.round((anzahlFertig() / ABSCHLUSS) * 100);
  return `<header class="einr-kopf">
    <span class="einr-stand">${links} · ${th('einrichtung.erledigt_zahl', { x: anzahlFertig() })}</span>
    <button type="button" class="btn btn-leise btn-klein" data-aktion="spaeter">${th('einrichtung.spaeter')}</button>
  </header>
  <div class="einr-balken" role="progressbar" aria-label="${th('einrichtung.titel')}" aria-valuemin="0" aria-valuemax="${ABSCHLUSS}" aria-valuenow="${anzahlFertig()}"><span style="width:${prozent}%"></span></div>`;
}

function zeile(i) {
  const ok = fertig(i);
  return `<button type="button" class="einr-zeile${ok ? ' is-erledigt' : ''}" data-aktion="zeigen" data-i="${i}">
    <span class="einr-marke">${ok ? SYMBOLE.haken : i + 1}</span>
    <span class="einr-zeile-titel">${maskiere(titel(SCHRITTE[i].id))}</span>
    <span class="einr-zeile-pfeil" aria-hidden="true">›</span></button>`;
}

function listeHtml() {
  const teil = (von, bis) => SCHRITTE.slice(von, bis).map((_, k) => zeile(von + k)).join('');
  return `<div class="einr-seite">
    <h1>${th('einrichtung.weg_titel')}</h1>
    <h2 class="einr-teil">${th('einrichtung.teil_einmal')}</h2><div class="einr-zeilen">${teil(0, 4)}</div>
    <h2 class="einr-teil">${th('einrichtung.teil_bot')}</h2><div class="einr-zeilen">${teil(4, 7)}</div>
    <p class="hinweis">${tx('einrichtung.von_selbst')}</p>
    <p class="hinweis">${tx('einrichtung.weg_kosten')}</p>
    <div class="einr-haupt"><button type="button" class="btn btn-primary" data-aktion="naechster">${th('einrichtung.weiter_naechster')}</button></div>
  </div>`;
}

function fussHtml(i) {
  return `<footer class="einr-fuss">
    <button type="button" class="btn" data-aktion="zurueck"${i === 0 ? ' disabled' : ''}>${th('einrichtung.zurueck')}</button>
    <button type="button" class="btn btn-leise" data-aktion="liste">${th('einrichtung.alle_schritte')}</button>
    ${i < ABSCHLUSS ? `<button type="button" class="btn" data-aktion="vor">${th('einrichtung.vor')}</button>` : '<span></span>'}
  </footer>`;
}

function abschlussHtml() {
  if (anzahlFertig() === ABSCHLUSS) {
    return `<div class="einr-seite einr-fertig">
      <div class="einr-fertig-zeichen">${SYMBOLE.einrichtung}</div>
      <h1>${th('einrichtung.fertig_titel')}</h1>
      <p>${tx('einrichtung.fertig_text')}</p>
      <div class="einr-haupt">
        <button type="button" class="btn btn-primary" data-aktion="zu-bots">${th('einrichtung.zu_den_bots')}</button>
        <button type="button" class="btn" data-aktion="fertig-control">${th('einrichtung.fertig_control')}</button>
      </div>
    </div>${fussHtml(ABSCHLUSS)}`;
  }
  const offen = SCHRITTE.map((_, i) => i).filter((i) => !fertig(i));
  return `<div class="einr-seite">
    <h1>${th('einrichtung.abschluss_titel', { n: offen.length })}</h1>
    <p>${tx('einrichtung.abschluss_text')}</p>
    <div class="einr-zeilen">${offen.map(zeile).join('')}</div>
    <div class="einr-haupt">
      <button type="button" class="btn btn-primary" data-aktion="naechster">${th('einrichtung.abschluss_knopf')}</button>
      <button type="button" class="btn" data-aktion="spaeter">${th('einrichtung.abschluss_start')}</button>
    </div>
  </div>`;
}

function boersenWahl(klasse) {
  const optionen = BOERSEN.map(([id, name]) =>
    `<option value="${id}"${z.boerse === id ? ' selected' : ''}>${maskiere(name)}</option>`).join('');
  return `<select class="${klasse}" data-aktion-wahl="boerse" aria-label="${th('einrichtung.konto_boerse_bitte')}">
    <option value=""${z.boerse ? '' : ' selected'}>${th('einrichtung.konto_boerse_bitte')}</option>${optionen}</select>`;
}

function serverBlock() {
  const anbieter = ANBIETER.map(([name, ziel]) =>
    `<button type="button" class="btn${z.anbieter === name ? ' is-gewaehlt' : ''}" data-aktion="anbieter" data-name="${maskiere(name)}" data-ziel="${ziel}">${maskiere(name)}</button>`).join('');
  const sonstige = z.sonstige
    ? `<span class="einr-sonstige"><span class="einr-sonstige-label">${th('einrichtung.sonstige')}</span>
        <input type="text" id="einr-anbieter" maxlength="60" placeholder="${th('einrichtung.anbieter_name')}" aria-label="${th('einrichtung.anbieter_name')}">
        <button type="button" class="btn btn-primary btn-klein" data-aktion="mit-claude-weiter">${th('einrichtung.mit_claude_weiter')}</button></span>`
    : `<button type="button" class="btn" data-aktion="sonstige">${th('einrichtung.sonstige')}</button>`;
  const teile = anleitungTeile(roh('einrichtung.server_selbst_text'));
  const anleitung = teile.length > 1
    ? `<ol class="einr-anleitung">${teile.map((t) => `<li>${maskiere(t)}</li>`).join('')}</ol>`
    : `<p class="hinweis">${maskiere(teile[0] ?? '')}</p>`;
  return `<div class="einr-block">
    <p class="hinweis">${tx('einrichtung.server_vorher')}</p>
    <p class="hinweis hinweis-leise">${th('einrichtung.zum_beispiel')}</p>
    <div class="knopfreihe einr-anbieter">${anbieter}${sonstige}</div>
    <p class="hinweis">${tx('einrichtung.server_wichtig')}</p>
    <button type="button" class="einr-klapp" data-aktion="selbst" aria-expanded="${z.selbst}">${z.selbst ? '▾' : '▸'} ${th('einrichtung.server_selbst')}</button>
    ${z.selbst ? `<div class="einr-selbst">${anleitung}
      ${z.key ? `<button type="button" class="btn btn-klein" data-aktion="key-kopieren">${th('einrichtung.server_ssh_kopieren')}</button>` : ''}</div>` : ''}
    <div class="einr-kasten">
      <h3>${th('einrichtung.land_titel')}</h3>
      <p>${tx('einrichtung.land_text')}</p>
      <button type="button" class="btn btn-klein" data-aktion="land">${th('einrichtung.claude_fragen')}</button>
    </div>
  </div>`;
}

function kontoBlock() {
  return `<div class="einr-kasten">
    <h3>${th('einrichtung.konto_boerse_waehlen')}</h3>
    ${boersenWahl('einr-boerse')}
    ${z.boerse ? `<p class="einr-weg">${tx(`einrichtung.konto_weg_${z.boerse}`)}</p>
      <p class="hinweis hinweis-leise">${tx('einrichtung.konto_weg_hinweis')}</p>` : ''}
  </div>`;
}

function boerseBlock() {
  return `<div class="einr-kasten">
    ${boersenWahl('einr-boerse')}
    ${z.boerse ? `<div class="knopfreihe"><button type="button" class="btn" data-aktion="link" data-ziel="boerse_${z.boerse}">${th('einrichtung.boerse_link')} ↗</button></div>` : ''}
  </div>`;
}

function schrittHtml(i) {
  const s = SCHRITTE[i];
  const p = `einrichtung.${s.id}`;
  const teile = [];
  if (fertig(i)) teile.push(`<p class="einr-erledigt">${SYMBOLE.haken} ${th('einrichtung.erledigt')}</p>`);
  teile.push(`<div class="einr-titelzeile"><span class="einr-symbol">${schrittSymbol(s.id, 26)}</span><h1>${th(`${p}_titel`)}</h1></div>`);
  if (tx(`${p}_text`)) teile.push(`<p class="einr-text">${tx(`${p}_text`)}</p>`);
  if (tx(`${p}_einleitung`)) teile.push(`<p class="hinweis">${tx(`${p}_einleitung`)}</p>`);
  if (s.id === 'telegram' && tx(`${p}_hinweis`)) teile.push(`<p class="einr-warnung">${tx(`${p}_hinweis`)}</p>`);
  if (s.id === 'ueben') {
    for (const [k, warn] of [[1, 'ueben_telegram_warn'], [5, 'ueben_konto_warn']]) {
      if (fertig(k)) continue;
      teile.push(`<div class="einr-warnung"><p>${tx(`einrichtung.${warn}`)}</p>
        <button type="button" class="btn btn-klein" data-aktion="zeigen" data-i="${k}">${th('einrichtung.zu_schritt', { nr: k + 1 })}</button></div>`);
    }
  }
  const punkte = [];
  for (let n = 1; n <= 5; n += 1) {
    let key = `${p}_punkt_${n}`;
    if (s.id === 'konto' && n === 3 && !z.host) key = 'einrichtung.konto_punkt_3_ohne';
    const text = tx(key, { ip: z.host || uebersetze('einrichtung.server_adresse') });
    if (text) punkte.push(`<li>${text}</li>`);
  }
  if (punkte.length) teile.push(`<ol class="einr-punkte">${punkte.join('')}</ol>`);
  if (s.id === 'claude') {
    teile.push(`<div class="knopfreihe einr-links">${['anthropic', 'anthropic_guthaben', 'anthropic_schluessel'].map((ziel, k) =>
      `<button type="button" class="btn" data-aktion="link" data-ziel="${ziel}">${th(`einrichtung.claude_link_${k + 1}`)} ↗</button>`).join('')}</div>`);
    teile.push(`<p class="hinweis">${tx('einrichtung.claude_beruhigung')}</p>`);
    teile.push(`<p class="hinweis">${tx('einrichtung.claude_feste_hilfe')}</p>`);
  } else {
    if (s.id !== 'telegram' && tx(`${p}_hinweis`)) teile.push(`<p class="einr-warnung">${tx(`${p}_hinweis`)}</p>`);
    if (tx(`${p}_rat`)) teile.push(`<p class="hinweis">${tx(`${p}_rat`)}</p>`);
  }
  if (s.id === 'server') teile.push(serverBlock());
  if (s.id === 'konto') teile.push(kontoBlock());
  if (s.id === 'boerse') teile.push(boerseBlock());
  if (s.id === 'ueben') teile.push(`<p class="hinweis">${tx('einrichtung.ueben_felder')}</p>`);
  if (tx(`${p}_danach`)) teile.push(`<p class="hinweis">${tx(`${p}_danach`)}</p>`);
  if (s.id === 'konto' && z.host) {
    teile.push(`<button type="button" class="btn btn-klein einr-kopieren" data-aktion="adresse-kopieren">${th('einrichtung.konto_kopieren')}: <span class="mono">${maskiere(z.host)}</span></button>`);
  }
  if (claudeFertig() && tx(`${p}_claude`)) {
    teile.push(`<button type="button" class="btn btn-klein" data-aktion="schritt-frage">✦ ${tx(`${p}_claude`)}</button>`);
  }
  if (s.links && s.id === 'telegram') {
    teile.push(`<div class="knopfreihe einr-links">
      <button type="button" class="btn" data-aktion="link" data-ziel="botfather">${th('einrichtung.telegram_link')} ↗</button>
      <button type="button" class="btn" data-aktion="link" data-ziel="userinfobot">${th('einrichtung.telegram_link2')} ↗</button></div>`);
  }
  const haupt = s.id === 'boerse'
    ? `<button type="button" class="btn btn-primary" data-aktion="konto-da">${th('einrichtung.boerse_knopf')}</button>`
    : `<button type="button" class="btn btn-primary" data-aktion="ort">${tx(`${p}_knopf`)} →</button>`;
  const neben = [];
  if (s.id !== 'claude') {
    if (claudeFertig()) neben.push(`<button type="button" class="btn" data-aktion="mit-claude">✦ ${th('einrichtung.mit_claude')}</button>`);
    else if (s.id !== 'telegram' && s.id !== 'strategie') neben.push(`<button type="button" class="btn btn-leise btn-klein" data-aktion="zeigen" data-i="0">${tx('einrichtung.claude_erst')}</button>`);
  }
  teile.push(`<div class="einr-haupt">${haupt}${neben.join('')}</div>`);
  if (['boerse', 'server', 'konto'].includes(s.id) && claudeFertig()) teile.push(`<p class="hinweis hinweis-leise">${tx('einrichtung.bild_hinweis')}</p>`);
  return `<div class="einr-seite">${teile.join('')}</div>${fussHtml(i)}`;
}

function seiteHtml() {
  if (!z.weg) {
    if (z.fehler) {
      return `<div class="card einr-ladefehler"><p>${th('einrichtung.ladefehler')}</p>
        <button type="button" class="btn btn-primary" data-aktion="neu-laden">${th('einrichtung.neu_laden')}</button></div>`;
    }
    return `<p class="leer">${th('common.loading')}</p>`;
  }
  const i = gezeigt();
  const inhalt = z.liste ? listeHtml() : i >= ABSCHLUSS ? abschlussHtml() : schrittHtml(i);
  return kopfHtml(i) + inhalt;
}

function zeichnen() {
  const ziel = z.root?.querySelector('.einr-inhalt');
  if (!ziel) return;
  const getippt = ziel.querySelector('#einr-anbieter')?.value;
  const fokus = ziel.contains(document.activeElement) ? fokusMerken() : null;
  ziel.innerHTML = seiteHtml();
  const feld = ziel.querySelector('#einr-anbieter');
  if (feld && getippt !== undefined) feld.value = getippt;
  fokus?.(ziel);
}

function zeigen(i, { liste = false } = {}) {
  z.index = i;
  z.liste = liste;
  zeichnen();
  z.root?.closest('#main')?.scrollTo?.({ top: 0 });
}

async function kopieren(text, ok, sonst) {
  try {
    await navigator.clipboard.writeText(text);
    meldung(ok, 'ok');
  } catch {
    sonst();
  }
}

function zumOrtGehen(o, herkunft) {
  sitzung('einrichtung_zurueck', '1');
  sitzung('einrichtung_herkunft', JSON.stringify(herkunft));
  geheZu(o.view, o.anker);
}

const fragen = (text) => claudeFragen(text, z.weg);

async function klick(e) {
  const knopf = e.target.closest('[data-aktion]');
  if (!knopf || !z.root?.contains(knopf)) return;
  const aktion = knopf.dataset.aktion;
  const i = gezeigt();
  const s = SCHRITTE[i];
  switch (aktion) {
    case 'spaeter': sitzung('einrichtung_zurueck', null); geheZu('uebersicht'); break;
    case 'liste': zeigen(z.index, { liste: true }); break;
    case 'zeigen': zeigen(Number(knopf.dataset.i)); break;
    case 'naechster': zeigen(ersterOffener(z.weg, z.boerseOk) ?? ABSCHLUSS); break;
    case 'zurueck': zeigen(Math.max(0, i - 1)); break;
    case 'vor': zeigen(Math.min(ABSCHLUSS, i + 1)); break;
    case 'neu-laden': laden(z.lauf); break;
    case 'ort': { const o = schrittOrt(s.id); if (o) zumOrtGehen(o, { i }); break; }
    case 'link': rufe('einrichtung_link', { ziel: knopf.dataset.ziel }, null); break;
    case 'konto-da': {
      const schon = z.boerseOk;
      z.boerseOk = true;
      einstellungSetzen('einrichtung_boerse_ok', '1');
      zeigen(schon ? i + 1 : ersterOffener(z.weg, true, i + 1) ?? ersterOffener(z.weg, true) ?? ABSCHLUSS);
      break;
    }
    case 'mit-claude': fragen(uebersetze('einrichtung.frage_schritt', { titel: titel(s.id) })); break;
    case 'anbieter':
      z.anbieter = knopf.dataset.name;
      rufe('einrichtung_link', { ziel: knopf.dataset.ziel }, null);
      fragen(uebersetze('einrichtung.frage_server', { anbieter: z.anbieter }));
      zeichnen();
      break;
    case 'sonstige': z.sonstige = true; zeichnen(); z.root.querySelector('#einr-anbieter')?.focus(); break;
    case 'mit-claude-weiter': {
      const name = z.root.querySelector('#einr-anbieter')?.value.trim() ?? '';
      if (!name) {
        feldFehlerZeigen(z.root, [{ feld: '#einr-anbieter', text: uebersetze('einrichtung.anbieter_fehlt') }]);
        meldung(uebersetze('einrichtung.anbieter_fehlt'), 'warn');
        break;
      }
      z.anbieter = name;
      fragen(uebersetze('einrichtung.frage_server', { anbieter: name }));
      break;
    }
    case 'schritt-frage': fragen(uebersetze(`einrichtung.${s.id}_claude_frage`)); break;
    case 'key-kopieren':
      kopieren(z.key, uebersetze('einrichtung.ssh_kopiert'), () => meldung(uebersetze('einrichtung.ssh_nicht_kopiert'), 'warn'));
      break;
    case 'adresse-kopieren':
      kopieren(z.host, uebersetze('einrichtung.kopiert'), () => meldung(z.host, 'info'));
      break;
    case 'selbst': z.selbst = !z.selbst; zeichnen(); break;
    case 'land': fragen(uebersetze('einrichtung.frage_land')); break;
    case 'fertig-control': zumOrtGehen(ort('panel'), { i: ABSCHLUSS, ok: true }); break;
    case 'zu-bots': sitzung('einrichtung_zurueck', null); geheZu('bots'); break;
    default: break;
  }
}

function wahl(e) {
  if (e.target.dataset.aktionWahl !== 'boerse') return;
  z.boerse = boerseGueltig(e.target.value) ? e.target.value : null;
  einstellungSetzen('einrichtung_boerse', z.boerse ?? '');
  zeichnen();
}

async function laden(lauf) {
  z.fehler = false;
  zeichnen();
  const [weg, ok, zugang, boerse] = await Promise.all([
    rufe('einrichtung_stand', {}, null), einstellungLesen('einrichtung_boerse_ok'),
    rufe('get_server_zugang', {}, null), einstellungLesen('einrichtung_boerse'),
  ]);
  if (lauf !== z.lauf) return;
  z.boerseOk = ok === '1';
  z.host = typeof zugang?.host === 'string' ? zugang.host : '';
  z.key = typeof zugang?.public_key === 'string' ? zugang.public_key : typeof zugang?.publicKey === 'string' ? zugang.publicKey : '';
  z.boerse = boerseGueltig(boerse) ? boerse : null;
  if (weg && typeof weg === 'object') z.weg = weg;
  else z.fehler = true;
  if (z.weg && z.index === null && !z.liste && anzahlFertig() === ABSCHLUSS) z.liste = true;
  zeichnen();
}

export default {
  id: 'einrichtung',
  part: 'handy',
  icon: SYMBOLE.einrichtung,
  render() {
    return '<section class="screen screen-einrichtung"><div class="einr-inhalt"></div></section>';
  },
  mount(root) {
    z.root = root;
    const lauf = ++z.lauf;
    z.liste = false;
    z.index = null;
    z.sonstige = false;
    z.selbst = false;
    const herkunft = herkunftLesen(sitzung('einrichtung_herkunft'));
    sitzung('einrichtung_herkunft', null);
    if (herkunft) z.index = herkunft.i;
    root.addEventListener('click', klick);
    root.addEventListener('change', wahl);
    laden(lauf);
    return () => {
      root.removeEventListener('click', klick);
      root.removeEventListener('change', wahl);
      z.root = null;
      z.lauf += 1;
    };
  },
};
