// The screen "Übersicht": where the user stands at one glance. The setup
// progress, the one-time stations, every bot with its six steps and live
// state, the next bot, and a detail card that says what to do next and leads
// there. In a narrow window a compact start page comes first.
import { th, uebersetze, uebersetzeHtml } from '../shell/i18n.js';
import { rufe, einstellungLesen } from '../shell/rufe.js';
import { maskiere } from '../shell/format.js';
import { geheZu } from '../shell/navigation.js';
import { appStand } from '../shell/rahmen.js';
import { boersenName } from '../shell/status.js';
import { fokusMerken } from '../shell/fokus.js';
import { nachDemKlick } from '../shell/zeiger.js';
import {
  botSchritte, komplett, zaehlen, auswahlGueltig, standardAuswahl, naechsterSchritt, gezeigterSchritt,
  statusLage, muenzKuerzel, logoAdresse, neuesteAnalyse, muenzen, GESAMT,
} from './uebersicht-logik.js';
import { anfangsZustand } from './schaubild-logik.js';
import { schaubildHtml, schaubildKlick, schaubildVerfolgen, erklaerungSetzen } from './schaubild.js';
import { stationen, fortschritt, oeffneSchritt, zumOrt } from './einrichtung.js';
import { SYMBOLE, schrittSymbol } from './symbole.js';

const schmal = () => matchMedia('(max-width: 700px)').matches;

// Kept while the window is open: leaving and coming back shows the last
// picture at once.
const z = {
  root: null, daten: null, error: null, busy: false, status: {}, logos: {}, sel: null, schritt: null,
  boerseOk: false, alles: false, boersen: undefined, scan: undefined, fortschritt: null, sb: anfangsZustand(),
};

// Brand words in titles are English text (screen readers and hyphenation).
const MARKEN = ['Zelkor·Core Control', 'Zelkor·Signal', 'Zelkor·Scan', 'Zelkor·Core', 'Telegram', 'Claude'];
function markiert(html) {
  let aus = html;
  MARKEN.forEach((m, i) => { aus = aus.split(maskiere(m)).join(`\u0001${i}\u0002`); });
  return aus.replace(/\u0001(\d+)\u0002/g, (_, i) => `<span lang="en">${maskiere(MARKEN[Number(i)])}</span>`);
}

const stepName = (id) => uebersetze(`weg.s_${id}`, {}, { defaultValue: id });

// --- Pieces -------------------------------------------------------------------------

function fortschrittKarte() {
  const f = z.fortschritt;
  if (!f || f.naechsterNr == null) return '';
  const prozent = Math.round((f.fertig / f.alle) * 100);
  return `<section class="card ue-fortschritt">
    <div class="ue-fortschritt-kopf"><h2>${th('einrichtung.titel')}</h2>
      <span class="ue-zahl">${th('einrichtung.x_von_y', { x: f.fertig, y: f.alle })}</span></div>
    <div class="einr-balken" role="progressbar" aria-label="${th('einrichtung.titel')}" aria-valuemin="0" aria-valuemax="${f.alle}" aria-valuenow="${f.fertig}"><span style="width:${prozent}%"></span></div>
    <div class="ue-fortschritt-fuss">
      <p>${markiert(th('einrichtung.als_naechstes', { nr: f.naechsterNr, titel: f.naechsterTitel }))}</p>
      <button type="button" class="btn btn-primary" data-aktion="weiter-einrichten">${th('einrichtung.weiter_einrichten')} →</button>
    </div>
  </section>`;
}

function station(s, { naechste = false, aktion, attr = '', linie = '' }) {
  const zustand = s.erledigt ? 'ok' : s.empfohlen ? 'empfohlen' : 'offen';
  const name = s.name ?? uebersetze(`uebersicht.k_${s.id}`, {}, { defaultValue: stepName(s.id) });
  const tipp = s.name ?? stepName(s.id);
  return `<button type="button" class="station${naechste ? ' is-naechste' : ''}" data-zustand="${zustand}" data-aktion="${aktion}" ${attr} title="${maskiere(tipp)}">
    ${linie}<span class="station-kreis">${schrittSymbol(s.id)}</span><span class="station-name">${maskiere(name)}</span></button>`;
}

// Stations in a row; a line joins each to the one before, green when both are done.
function stationsReihe(liste, aktion, attr) {
  const erste = liste.findIndex((s) => !s.erledigt);
  return `<div class="stationen">${liste.map((s, i) => station(s, {
    naechste: i === erste,
    aktion,
    attr: attr(s, i),
    linie: i > 0 ? `<span class="station-linie${liste[i - 1].erledigt && s.erledigt ? ' is-ok' : ''}" aria-hidden="true"></span>` : '',
  })).join('')}</div>`;
}

function einmalKarte() {
  const st = stationen(z.daten.weg, z.boerseOk);
  const fertig = st.filter((s) => s.erledigt).length;
  return `<section class="card ue-einmal">
    <div class="karte-kopf"><h2>${th('uebersicht.einmal')}</h2>
      <span class="pill${fertig === st.length ? ' pill-ok' : ''}">${th('uebersicht.stand', { erledigt: fertig, gesamt: st.length })}</span></div>
    ${stationsReihe(st, 'station', (_, i) => `data-i="${i}"`)}
  </section>`;
}

function muenzBild(coin, komplettFarbe, klein = false) {
  const logo = coin ? z.logos[coin] : null;
  const inhalt = logo ? `<img src="${maskiere(logo)}" alt="">` : coin ? `<span>${maskiere(muenzKuerzel(coin))}</span>` : schrittSymbol('plus', 20);
  return `<span class="muenze${klein ? ' is-klein' : ''}" data-zustand="${komplettFarbe}">${inhalt}</span>`;
}

function statusZeile(id) {
  const l = statusLage(z.status[id]);
  if (l.art === 'laedt') return `<span class="ue-status is-leise">${th('uebersicht.status_laedt')}</span>`;
  if (l.art === 'unerreichbar') return `<span class="ue-status is-rot">${th('uebersicht.status_unerreichbar')}</span>`;
  const pos = l.pos === 'long' ? `<span class="text-up">${th('uebersicht.pos_long')}</span>`
    : l.pos === 'short' ? `<span class="text-down">${th('uebersicht.pos_short')}</span>` : th('uebersicht.pos_keine');
  return `<span class="ue-status">${th(`uebersicht.status_${l.lauf}`)} · ${pos}</span>`;
}

const punkte = (schritte) => `<span class="ue-punkte">${schritte.map((s) =>
  `<span class="ue-punkt${s.erledigt ? ' is-ok' : ''}" title="${maskiere(stepName(s.id))}"></span>`).join('')}</span>`;

function botsKarte() {
  const { bots, naechster } = z.daten;
  const { laufen, arbeit } = zaehlen(z.daten, z.status);
  const karten = bots.map((b) => `<button type="button" class="ue-bot${z.sel === `b:${b.id}` ? ' is-gewaehlt' : ''}" data-aktion="waehle" data-sel="b:${b.id}">
      ${muenzBild(b.coin, komplett(b) ? 'ok' : 'offen')}
      <span class="ue-bot-text"><span class="ue-bot-name">${maskiere(b.coin)}</span>
        <span class="ue-bot-zeile">${maskiere(b.signal ?? b.name)}</span>${statusZeile(b.id)}</span>
      ${punkte(botSchritte(b))}</button>`);
  if (naechster) {
    const erledigt = naechster.schritte.filter((s) => s.erledigt).length;
    const name = naechster.coin ?? uebersetze(bots.length ? 'uebersicht.naechster_bot' : 'uebersicht.erster_bot');
    const zeile = naechster.asset ?? uebersetze(naechster.coin ? 'uebersicht.naechster_bot' : 'uebersicht.naechster_start');
    karten.push(`<button type="button" class="ue-bot is-naechster${z.sel === 'n' ? ' is-gewaehlt' : ''}" data-aktion="waehle" data-sel="n">
      ${muenzBild(naechster.coin, 'neu')}
      <span class="ue-bot-text"><span class="ue-bot-name">${maskiere(name)}</span>
        <span class="ue-bot-zeile">${maskiere(zeile)}</span>
        <span class="ue-status is-leise">${th('uebersicht.stand', { erledigt, gesamt: naechster.schritte.length })}</span></span>
      ${punkte(naechster.schritte)}</button>`);
  }
  return `<section class="card ue-bots">
    <div class="karte-kopf"><h2>${th('uebersicht.bots')}</h2>
      <span class="hinweis">${th('uebersicht.bots_stand', { laufen, arbeit })}</span></div>
    ${karten.length ? `<div class="ue-bot-liste">${karten.join('')}</div>` : `<p class="leer">${th('uebersicht.keine_bots')}</p>`}
  </section>`;
}

function detailKarte() {
  if (!z.sel) return '';
  const naechster = z.sel === 'n';
  const bot = naechster ? null : z.daten.bots.find((b) => `b:${b.id}` === z.sel);
  const schritte = naechster ? z.daten.naechster.schritte : botSchritte(bot);
  const s = gezeigterSchritt(schritte, z.schritt);
  const coin = naechster ? z.daten.naechster.coin : bot.coin;
  const name = naechster ? (coin ?? uebersetze(z.daten.bots.length ? 'uebersicht.naechster_bot' : 'uebersicht.erster_bot')) : bot.coin;
  const zeile = naechster
    ? (z.daten.naechster.asset ? `${maskiere(name)} · ${maskiere(z.daten.naechster.asset)}` : maskiere(name))
    : `${maskiere(bot.signal ?? bot.name)} · ${statusZeile(bot.id)}`;
  const reihe = stationsReihe(schritte.map((x) => ({ ...x, name: undefined })), 'schritt', (x) => `data-schritt="${x.id}"`);
  let kopf;
  let inhalt = '';
  if (!s) {
    kopf = naechster ? maskiere(name) : th('uebersicht.bot_fertig_titel', { coin: bot.coin });
    if (!naechster) inhalt = `<p>${markiert(th('uebersicht.bot_fertig'))}</p>`;
  } else {
    const ist = naechsterSchritt(schritte)?.id === s.id;
    kopf = ist ? th('uebersicht.als_naechstes', { schritt: stepName(s.id) }) : maskiere(stepName(s.id));
    const warn = !s.erledigt && s.fehlt && ['server', 'geheimnisse', 'konto', 'suche'].includes(s.id)
      ? uebersetzeHtml(`weg.fehlt_${s.id}_${s.fehlt}`, {}, { defaultValue: '' }) : '';
    inhalt = `<p class="ue-detail-stand">${th('uebersicht.schritt_von', { n: s.nr, gesamt: GESAMT })} · ${th(s.erledigt ? 'uebersicht.erledigt' : 'uebersicht.offen')}</p>
      <p>${markiert(th(`weg.tun_${s.id}`))}</p>${warn ? `<p class="einr-warnung">${warn}</p>` : ''}`;
    if (!s.erledigt) inhalt += `<div class="knopfreihe">${detailKnoepfe(s, naechster, bot, ist)}</div>`;
  }
  if (!naechster) inhalt += `<div class="knopfreihe ue-detail-fuss"><button type="button" class="btn btn-leise" data-aktion="zur-karte" data-bot="${bot.id}">${th('uebersicht.zur_karte')}</button></div>`;
  return `<section class="card ue-detail">
    <div class="ue-detail-kopf">${muenzBild(coin, naechster ? 'neu' : komplett(bot) ? 'ok' : 'offen', true)}
      <div><h2>${markiert(kopf)}</h2><p class="ue-bot-zeile">${zeile}</p></div></div>
    ${reihe}${inhalt}
  </section>`;
}

function detailKnoepfe(s, naechster, bot, ist) {
  const klasse = ist ? 'btn btn-primary' : 'btn';
  if (!naechster) {
    if (s.id === 'waechter') return `<button type="button" class="${klasse}" data-aktion="hin" data-schritt="waechter">${th('weg.hin')} →</button>`;
    return `<button type="button" class="${klasse}" data-aktion="zur-karte" data-bot="${bot.id}">${th('weg.hin')} →</button>`;
  }
  const n = z.daten.naechster;
  if (s.id === 'waechter' && s.fehlt === 'bot') return `<p class="hinweis">${th('uebersicht.waechter_kommt')}</p>`;
  if (['bot', 'start', 'alarm'].includes(s.id) && !n.begonnen) return `<p class="hinweis">${th('uebersicht.erst_strategie')}</p>`;
  return `<button type="button" class="${klasse}" data-aktion="hin" data-schritt="${s.id}" data-art="${maskiere(n.quelle)}">${th('weg.hin')} →</button>`;
}

function legendeHtml() {
  return `<p class="ue-legende hinweis"><span class="ue-legende-teil"><span class="ue-punkt is-ok"></span>${th('uebersicht.legende_ok')}</span>
    <span class="ue-legende-teil"><span class="ue-punkt"></span>${th('uebersicht.legende_offen')}</span>
    <span>${th('uebersicht.legende_klick')}</span></p>`;
}

function startKarten() {
  const wecker = appStand.wecker;
  const signal = wecker === 'off' ? th('start.pruefe')
    : `<span class="ue-dot" data-zustand="${maskiere(wecker)}"></span> ${maskiere(appStand.weckerDetail ?? '')} ${th('start.erreichbar')}`;
  const signalHinweis = { ok: 'start.signal_ok', warn: 'start.signal_teil', error: 'start.signal_aus' }[wecker];
  const boersen = z.boersen === undefined ? th('start.pruefe')
    : !z.boersen?.length ? th('start.keine_boerse')
      : z.boersen.map((b) => `<span class="ue-dot" data-zustand="${b.erreichbar ? 'ok' : 'error'}"></span> ${maskiere(String(b.boerse).toUpperCase())}`).join('\u00a0\u00a0');
  const scan = z.scan === undefined ? th('start.pruefe') : z.scan ? maskiere(z.scan.name) : th('start.kein_scan');
  const scanKnopf = z.scan
    ? `<button type="button" class="btn btn-klein" data-aktion="bericht-oeffnen">${th('start.bericht_oeffnen')}</button>`
    : `<button type="button" class="btn btn-klein" data-gehe="optuna">${th('start.scan_starten')}</button>`;
  const bots = z.daten
    ? th('start.bots_anzahl', { anzahl: z.daten.bots.length, fertig: z.daten.bots.filter(komplett).length }) : th('start.pruefe');
  const karte = (titel, wert, extra = '') => `<section class="card ue-start-karte"><h3>${titel}</h3><p class="ue-start-wert">${wert}</p>${extra}</section>`;
  return `<div class="ue-start">
    ${karte('Zelkor·Signal', signal, signalHinweis ? `<p class="hinweis">${th(signalHinweis)}</p>` : '')}
    ${karte(th('start.boerse'), boersen)}
    ${karte(th('start.letzter_scan'), scan, scanKnopf)}
    ${karte(th('nav.bots'), bots, `<button type="button" class="btn btn-klein" data-gehe="bots">${th('start.zu_den_bots')}</button>`)}
  </div>`;
}

function render() {
  if (schmal() && !z.alles) {
    return `<section class="screen screen-uebersicht">
      <header class="screen-kopf"><h1>${th('nav_kurz.uebersicht')}</h1></header>
      ${fortschrittKarte()}${startKarten()}
      <button type="button" class="btn ue-alles" data-aktion="alles">${th('start.ganze_uebersicht')}</button>
    </section>`;
  }
  const teile = z.daten
    ? schaubildHtml(z.sb, z.daten.bots.length > 0) + einmalKarte() + botsKarte() + detailKarte() + legendeHtml()
    : `<p class="leer">${th('common.loading')}</p>`;
  return `<section class="screen screen-uebersicht">
    <header class="screen-kopf ue-kopf">
      <div><h1>${th('module.uebersicht.title')}</h1><p class="screen-beschreibung">${th('module.uebersicht.desc')}</p></div>
      <div class="knopfreihe">
        <button type="button" class="btn" data-gehe="einrichtung">${th('einrichtung.weg_titel')}</button>
        <button type="button" class="btn" data-aktion="aktualisieren"${z.busy ? ' disabled' : ''}>${th(z.busy ? 'common.loading' : 'uebersicht.aktualisieren')}</button>
      </div>
    </header>
    ${fortschrittKarte()}
    ${z.error ? `<p class="hinweis-fehler ue-fehler">${maskiere(z.error)}</p>` : ''}
    ${teile}
  </section>`;
}

function jetztZeichnen() {
  if (!z.root) return;
  // The focus stays on the redrawn twin of what had it.
  const fokus = z.root.contains(document.activeElement) ? fokusMerken() : null;
  const knopf = z.root.querySelector(':scope > .zurueck-knopf');
  z.root.innerHTML = render();
  if (knopf) z.root.prepend(knopf);
  erklaerungSetzen(z.root, z.sb);
  fokus?.(z.root);
}

// Answers arrive while the user clicks: a redraw under a pressed pointer waits.
const zeichnen = nachDemKlick(jetztZeichnen);

// --- Loading ------------------------------------------------------------------------

async function logosHolen() {
  for (const coin of muenzen(z.daten)) {
    if (coin in z.logos) continue;
    z.logos[coin] = null;
    rufe('muenz_logo', { coin }, null).then((svg) => {
      if (typeof svg === 'string' && svg) {
        z.logos[coin] = logoAdresse(svg);
        zeichnen();
      }
    });
  }
}

function statusHolen() {
  for (const b of z.daten.bots) {
    delete z.status[b.id];
    rufe('vps_bot_status', { botId: b.id }, { fehler: true }).then((s) => {
      z.status[b.id] = s ?? { fehler: true };
      zeichnen();
    });
  }
}

// The stations and the counter beside them come from the same data and are
// drawn together, so no drawn state shows one ahead of the other.
async function laden({ leise = false } = {}) {
  if (!leise) {
    z.busy = true;
    zeichnen();
  }
  const [u, boerseOk] = await Promise.all([rufe('uebersicht_stand', {}, null), einstellungLesen('einrichtung_boerse_ok')]);
  if (u && typeof u === 'object') {
    z.daten = u;
    z.error = null;
  } else if (!z.daten) {
    z.error = uebersetze('uebersicht.laden_fehlgeschlagen');
  }
  z.boerseOk = boerseOk === '1';
  if (z.daten?.weg) z.fortschritt = fortschritt(z.daten.weg, z.boerseOk);
  z.busy = false;
  if (!auswahlGueltig(z.sel, z.daten)) {
    z.sel = standardAuswahl(z.daten);
    z.schritt = null;
  }
  zeichnen();
  if (u) {
    logosHolen();
    statusHolen();
  }
}

async function fortschrittLaden() {
  const [weg, ok] = await Promise.all([
    z.daten ? Promise.resolve(z.daten.weg) : rufe('einrichtung_stand', {}, null), einstellungLesen('einrichtung_boerse_ok'),
  ]);
  z.boerseOk = ok === '1';
  z.fortschritt = weg ? fortschritt(weg, z.boerseOk) : null;
  zeichnen();
}

async function startLaden() {
  const [boersen, archiv] = await Promise.all([rufe('boersen_status', {}, null), rufe('scan_archiv_liste', {}, null)]);
  z.boersen = Array.isArray(boersen) ? boersen : [];
  z.scan = neuesteAnalyse(archiv);
  zeichnen();
}

// --- Clicks -------------------------------------------------------------------------

function klick(e) {
  if (schaubildKlick(e, z.sb, { neuZeichnen: zeichnen, hatBots: (z.daten?.bots.length ?? 0) > 0 })) return;
  const el = e.target.closest('[data-aktion]');
  if (!el || !z.root?.contains(el)) return;
  switch (el.dataset.aktion) {
    case 'aktualisieren': laden(); break;
    case 'weiter-einrichten': geheZu('einrichtung'); break;
    case 'station': oeffneSchritt(Number(el.dataset.i)); break;
    case 'waehle':
      if (z.sel !== el.dataset.sel) z.schritt = null;
      z.sel = el.dataset.sel;
      zeichnen();
      break;
    case 'schritt': z.schritt = el.dataset.schritt; zeichnen(); break;
    case 'hin': zumOrt(el.dataset.schritt, el.dataset.art); break;
    case 'zur-karte': geheZu('bots', `bot-karte-${el.dataset.bot}`); break;
    case 'alles': z.alles = true; zeichnen(); if (!z.fortschritt) fortschrittLaden(); break;
    case 'bericht-oeffnen':
      appStand.analyseOeffnen = z.scan?.id ?? null;
      geheZu('optuna');
      break;
    default: break;
  }
}

export default {
  id: 'uebersicht',
  part: 'uebersicht',
  icon: SYMBOLE.uebersicht,
  render,
  mount(root) {
    z.root = root;
    root.addEventListener('click', klick);
    const ohneVerfolgen = schaubildVerfolgen(root, z.sb);
    if (!window.__zelkorZurueckLaeuft) z.alles = false;
    (async () => {
      const gespeichert = await einstellungLesen('uebersicht_schaubild');
      if (gespeichert === 'auf' || gespeichert === 'zu') z.sb.offen = gespeichert === 'auf';
      await laden();
      if (!z.daten) await fortschrittLaden();
    })();
    if (schmal()) startLaden();
    const appStandNeu = () => zeichnen();
    window.addEventListener('app-stand', appStandNeu);
    const uhr = setInterval(() => { if (!z.busy) laden({ leise: true }); }, 60_000);
    return () => {
      clearInterval(uhr);
      window.removeEventListener('app-stand', appStandNeu);
      root.removeEventListener('click', klick);
      ohneVerfolgen();
      z.sb.tipp = null;
      z.sb.fest = false;
      z.root = null;
    };
  },
};

