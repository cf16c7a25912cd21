// The "Bot Monitor" screen: every listed bot's live state, the selected
// bot's details, log and connection history, and the dialog that adds,
// renames, switches off and removes bots. It only shows; steering happens
// on the Bots screen.
import { th, uebersetze, datumsSprache } from '../shell/i18n.js';
import { rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner, ladeZustand, formularDialog, bestaetige, listenMerken } from '../shell/rueckmeldung.js';
import { nachDemKlick } from '../shell/zeiger.js';
import { feldFehlerZeigen, feldFehlerWeg } from '../shell/feldfehler.js';
import { httpsFehler } from '../shell/eingabe.js';
import { Format, maskiere } from '../shell/format.js';
import { symbol } from '../shell/icons.js';
import { leise } from './leise.js';
import {
  PERIODE_S, EREIGNISSE, anordnung, richtung, RICHTUNG, zustand, ergebnis, guthaben, ergebnisKlasse, preis, groesse,
  liquidation, zeitrahmen, hebel, stopLoss, reserve, fehlerText, kopfName, auswahl, logZeilen, veraltet, STRICH,
} from './monitor-logik.js';

// An example of a bot's address: the server, a slash and the bot's kennung.
const BEISPIEL = 'https://203.0.113.10/btc';

// The screen's state lives only while it is shown.
const leer = () => ({
  statuses: [], configs: [], events: [], selected: null, lastUpdate: null, standMs: null, loading: true, dialog: null,
});
const z = { root: null, lauf: 0, timer: null, ticker: null, ...leer() };

// --- Values -------------------------------------------------------------------

const textVon = (t) => (t.key ? th(t.key, t.werte) : maskiere(t.text));

function richtungHtml(s) {
  const r = RICHTUNG[richtung(s?.position)];
  return `<span class="seite ${r.klasse}">${r.zeichen} ${th(r.key)}</span>`;
}

const zustandText = (art) => th(`bot.zustand_${art}`);

function punkt(art) {
  return `<span class="zustand-punkt" data-zustand="${art}" aria-hidden="true"></span>`;
}

function pnlHtml(s) {
  return `<span class="zahl ${ergebnisKlasse(s?.pnl_usdt)}">${maskiere(ergebnis(s))}</span>`;
}

function herzHtml(wert) {
  if (!wert) return STRICH;
  return `<span data-herz="${maskiere(wert)}">${maskiere(Format.ago(wert))}</span>`;
}

// --- Header -----------------------------------------------------------------------

function taktHtml() {
  const teile = [`${th('bot.auto_refresh')}: ${PERIODE_S}s`];
  if (z.lastUpdate) {
    const alt = veraltet(z.standMs, Date.now());
    teile.push(`<span class="stand${alt ? ' is-veraltet' : ''}"${alt ? ` title="${th('bot.veraltet_hinweis')}"` : ''}>`
      + `${th('bot.last_update')} ${maskiere(z.lastUpdate)}${alt ? ` · ${th('bot.veraltet')}` : ''}</span>`);
  }
  return teile.join(' · ');
}

function render() {
  return `<section class="screen screen-monitor">
    <header class="screen-kopf bots-kopf">
      <div class="bots-kopf-zeile">
        <h1>${th('module.bot.title')}</h1>
        <div class="knopfreihe">
          <button type="button" class="btn" data-aktion="verwalten">${th('bot.verwalten')}</button>
          <button type="button" class="btn" data-aktion="aktualisieren">${th('bot.aktualisieren')}</button>
        </div>
      </div>
      <p class="monitor-takt" aria-live="off">${taktHtml()}</p>
      <p class="screen-beschreibung">${th('module.bot.desc')}</p>
    </header>
    <div class="monitor-inhalt">${inhaltHtml()}</div>
  </section>`;
}

// --- Bot list ---------------------------------------------------------------------

function reiterHtml(s, art) {
  const zu = zustand(s);
  const gewaehlt = String(s.id) === z.selected;
  const symbol = s.symbol ? maskiere(s.symbol) : STRICH;
  if (art === 'klein') {
    return `<button type="button" class="bot-reiter is-klein" data-bot="${maskiere(s.id)}" aria-pressed="${gewaehlt}">
      <span class="reiter-kopf">${punkt(zu)}<span class="reiter-name">${maskiere(s.name)}</span></span>
      <span class="reiter-zeile"><span class="reiter-symbol">${symbol}</span>${pnlHtml(s)}</span>
      <span class="reiter-zeile">${richtungHtml(s)}<span class="reiter-zustand">${zustandText(zu)}</span></span>
    </button>`;
  }
  return `<button type="button" class="bot-reiter" data-bot="${maskiere(s.id)}" aria-pressed="${gewaehlt}">
    <span class="reiter-kopf">${punkt(zu)}<span class="reiter-name">${maskiere(s.name)}</span><span class="reiter-symbol">${symbol}</span></span>
    <span class="reiter-pnl">${pnlHtml(s)}</span>
    <span class="reiter-zeile">${richtungHtml(s)}<span class="reiter-zustand">${zustandText(zu)}</span></span>
  </button>`;
}

function tabelleHtml() {
  const zeilen = z.statuses.map((s) => {
    const zu = zustand(s);
    const gewaehlt = String(s.id) === z.selected;
    return `<tr data-bot="${maskiere(s.id)}"${gewaehlt ? ' aria-selected="true"' : ''}>
      <td><button type="button" class="zeilen-knopf" data-bot="${maskiere(s.id)}" aria-pressed="${gewaehlt}">${maskiere(s.name)}</button></td>
      <td>${richtungHtml(s)}</td>
      <td class="zahl-spalte">${pnlHtml(s)}</td>
      <td>${punkt(zu)}<span class="zustand-text">${zustandText(zu)}</span></td>
      <td class="zahl-spalte spalte-herz">${herzHtml(s.heartbeat)}</td>
    </tr>`;
  }).join('');
  return `<div class="tabelle-rahmen" tabindex="0"><table class="bot-tabelle">
    <thead><tr>
      <th scope="col">${th('bot.spalte_name')}</th><th scope="col">${th('bot.spalte_position')}</th>
      <th scope="col" class="zahl-spalte">${th('bot.spalte_pnl')}</th><th scope="col">${th('bot.spalte_zustand')}</th>
      <th scope="col" class="zahl-spalte spalte-herz">${th('bot.spalte_herzschlag')}</th>
    </tr></thead>
    <tbody>${zeilen}</tbody>
  </table></div>`;
}

function listeHtml() {
  if (z.loading && z.statuses.length === 0) return `<p class="leer">${th('common.loading')}</p>`;
  if (z.statuses.length === 0) {
    return `<section class="card leer-karte">
      <h2>${th('bot.leer_titel')}</h2>
      <p class="hinweis">${th('bot.leer_hinweis', { beispiel: BEISPIEL })}</p>
      <button type="button" class="btn btn-primary" data-aktion="verwalten">${th('bot.hinzufuegen')}</button>
    </section>`;
  }
  const art = anordnung(z.statuses.length);
  if (art === 'tabelle') return tabelleHtml();
  return `<div class="bot-reiterliste is-${art}" role="group" aria-label="${th('nav.bot')}">${z.statuses.map((s) => reiterHtml(s, art)).join('')}</div>`;
}

// --- Details ----------------------------------------------------------------------

const zeile = (label, wert) => `<div class="wert-zeile"><dt>${label}</dt><dd>${wert}</dd></div>`;

function zustandKarte(s) {
  const zu = zustand(s);
  const kopf = `<div class="karte-kopf">
      <h2 class="karte-titel">${maskiere(kopfName(s))}</h2>
      <span class="zustand-pill" data-zustand="${zu}">${punkt(zu)}${zustandText(zu)}</span>
    </div>`;
  if (!s.reachable) {
    const f = fehlerText(s.error, s.error_art, s.error_status);
    return `<section class="card monitor-karte">${kopf}
      <p class="hinweis offline-text">${th('bot.offline_text')}${f ? ` (${textVon(f)})` : ''}</p>
    </section>`;
  }
  const liq = liquidation(s.entry, s.liq_price);
  const liqText = `${maskiere(liq.text)}${liq.abstand ? ` · ${th('bot.entfernt_pct', { pct: liq.abstand })}` : ''}`;
  const pnl = s.pnl_usdt === null || s.pnl_usdt === undefined ? STRICH
    : `${pnlHtml(s)}${s.pnl_pct === null || s.pnl_pct === undefined ? ''
      : ` · <span class="zahl ${ergebnisKlasse(s.pnl_pct)}">${maskiere(Format.percent(s.pnl_pct, 2, true))}</span>`}`;
  return `<section class="card monitor-karte">${kopf}
    <dl class="werte">
      ${zeile(th('bot.z_position'), richtungHtml(s))}
      ${zeile(th('bot.z_einstieg'), `<span class="zahl">${maskiere(preis(s.entry))}</span>`)}
      ${zeile(th('bot.z_groesse'), `<span class="zahl">${maskiere(groesse(s.size, s.symbol))}</span>`)}
      ${zeile(th('bot.z_guthaben'), `<span class="zahl">${maskiere(guthaben(s))}</span>`)}
      ${zeile(th('bot.z_pnl'), pnl)}
      ${zeile(th('bot.z_liquidation'), `<span class="zahl${liq.warnung ? ' text-down' : ''}">${liqText}</span>`)}
      ${zeile(th('bot.z_herzschlag'), `<span class="zahl">${herzHtml(s.heartbeat)}</span>`)}
    </dl>
  </section>`;
}

function konfigKarte(s) {
  const sl = stopLoss(s.sl_pct);
  return `<section class="card monitor-karte">
    <div class="karte-kopf"><h2 class="karte-titel">${th('bot.konfiguration')}</h2></div>
    <dl class="werte">
      ${zeile(th('bot.hebel'), `<span class="zahl">${maskiere(hebel(s.leverage))}</span>`)}
      ${zeile(th('bot.stop_loss'), `<span class="zahl">${sl.key ? th(sl.key) : maskiere(sl.text)}</span>`)}
      ${zeile(th('bot.reserve'), `<span class="zahl">${maskiere(reserve(s.reserve_pct))}</span>`)}
      ${zeile(th('bot.zeitrahmen'), `<span class="zahl">${maskiere(zeitrahmen(s.timeframe))}</span>`)}
    </dl>
    <p class="hinweis hinweis-leise">${th('bot.konfig_hinweis')}</p>
    <button type="button" class="btn btn-klein" data-aktion="panel">${th('bot.panel_oeffnen')}</button>
  </section>`;
}

function logKarte(s) {
  const zeilen = logZeilen(s.log);
  const inhalt = zeilen.length
    ? `<ol class="log-liste" data-liste="log">${zeilen.map((e, i) => `<li class="log-zeile" data-key="${i}">
        <span class="log-zeit">${maskiere(e.zeit)}</span>
        <span class="log-art" data-art="${maskiere(e.art)}">${maskiere(e.art)}</span>
        <span class="log-text">${maskiere(e.text)}</span>
      </li>`).join('')}</ol>`
    : `<p class="leer">${th('bot.keine_eintraege')}</p>`;
  return `<section class="card monitor-karte"><div class="karte-kopf"><h2 class="karte-titel">${th('bot.live_log')}</h2></div>${inhalt}</section>`;
}

function verlaufKarte() {
  const inhalt = z.events.length
    ? `<ol class="log-liste verlauf-liste">${z.events.map((e) => {
      const online = e.event_type === 'online';
      const f = fehlerText(e.details, e.details_art, e.details_status);
      return `<li class="log-zeile">
        <span class="log-zeit">${maskiere(Format.datumZeit(e.created_at))}</span>
        <span class="verlauf-art ${online ? 'text-up' : 'ist-warnung'}">${th(online ? 'bot.ev_online' : 'bot.ev_offline')}</span>
        <span class="log-text">${f ? textVon(f) : ''}</span>
      </li>`;
    }).join('')}</ol>`
    : `<p class="leer">${th('bot.keine_wechsel')}</p>`;
  return `<section class="card monitor-karte"><div class="karte-kopf"><h2 class="karte-titel">${th('bot.verlauf')}</h2></div>${inhalt}</section>`;
}

function detailsHtml() {
  const s = z.statuses.find((x) => String(x.id) === z.selected);
  if (!s) return '';
  return `<div class="monitor-details">
    ${zustandKarte(s)}
    ${konfigKarte(s)}
    ${logKarte(s)}
    ${verlaufKarte()}
  </div>`;
}

function inhaltHtml() {
  return `${listeHtml()}${detailsHtml()}`;
}

// --- Drawing and polling ------------------------------------------------------------

// Not under a pressed pointer, whose click the new markup would swallow.
const zeichnen = nachDemKlick(jetztZeichnen);
function jetztZeichnen() {
  const root = z.root;
  if (!root) return;
  const inhalt = root.querySelector('.monitor-inhalt');
  if (!inhalt) return;
  const zurueck = listenMerken(inhalt);
  const fokus = document.activeElement?.closest?.('[data-bot]')?.dataset.bot;
  inhalt.innerHTML = inhaltHtml();
  zurueck(inhalt);
  if (fokus) inhalt.querySelector(`button[data-bot="${CSS.escape(fokus)}"]`)?.focus({ preventScroll: true });
  ticken();
}

// Relative times and the stale mark follow the clock between polls.
function ticken() {
  const root = z.root;
  if (!root) return;
  const takt = root.querySelector('.monitor-takt');
  if (takt) takt.innerHTML = taktHtml();
  for (const el of root.querySelectorAll('[data-herz]')) el.textContent = Format.ago(el.dataset.herz);
}

async function ereignisseLaden(lauf) {
  const id = z.selected;
  const liste = id ? await leise('get_bot_events', { botId: id, limit: EREIGNISSE }, []) : [];
  if (lauf !== z.lauf || id !== z.selected) return false;
  z.events = Array.isArray(liste) ? liste : [];
  return true;
}

async function abfragen() {
  const lauf = z.lauf;
  const liste = await leise('get_all_bot_statuses', {}, null);
  if (lauf !== z.lauf) return;
  if (Array.isArray(liste)) {
    z.statuses = liste;
    z.standMs = Date.now();
    z.lastUpdate = new Date(z.standMs).toLocaleTimeString(datumsSprache(), { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  }
  z.selected = auswahl(z.statuses, z.selected);
  if (!z.selected) z.events = [];
  else await ereignisseLaden(lauf);
  if (lauf !== z.lauf) return;
  z.loading = false;
  zeichnen();
}

async function konfigsLaden() {
  const liste = await leise('get_bot_configs', {}, []);
  z.configs = Array.isArray(liste) ? liste : [];
}

// After a change in the dialog: the list and the live states anew.
async function neuLaden() {
  await konfigsLaden();
  await abfragen();
  dialogListeZeichnen();
}

// --- Dialog "Bots verwalten" ---------------------------------------------------------

function dialogZeilenHtml() {
  if (z.configs.length === 0) return `<p class="leer">${th('bot.leer_titel')}</p>`;
  return `<ul class="verwalten-liste">${z.configs.map((c) => {
    const id = maskiere(c.id);
    return `<li class="verwalten-zeile" data-config="${id}">
      <label class="verwalten-aktiv"><input type="checkbox" data-feld="aktiv"${c.active ? ' checked' : ''}>
        <span>${th(c.active ? 'bot.aktiv' : 'bot.aus')}</span></label>
      <input type="text" class="verwalten-name" data-feld="name" maxlength="60" value="${maskiere(c.name)}" aria-label="${th('bot.f_name')}">
      <span class="verwalten-adresse" title="${maskiere(c.base_url)}">${maskiere(c.base_url)}</span>
      <span class="verwalten-symbol">${c.symbol ? maskiere(c.symbol) : STRICH}</span>
      <button type="button" class="btn btn-leise btn-klein verwalten-weg" data-aktion="entfernen">${th('bot.entfernen')}</button>
    </li>`;
  }).join('')}</ul>`;
}

function dialogHtml() {
  return `<div class="verwalten">
    <h2 class="modal-titel">${th('bot.verwalten')}</h2>
    <p class="hinweis">${th('bot.dlg_hinweis')}</p>
    <div class="verwalten-neu">
      <label class="feld"><span>${th('bot.f_adresse')}</span>
        <input type="text" id="bot-neu-adresse" aria-required="true" autocomplete="off" spellcheck="false" placeholder="${th('feld.beispiel', { wert: BEISPIEL })}"></label>
      <label class="feld"><span>${th('bot.f_name')}</span>
        <input type="text" id="bot-neu-name" maxlength="60" placeholder="${th('bot.f_name_ph')}"></label>
      <button type="button" class="btn btn-primary" data-aktion="hinzufuegen">${th('bot.hinzufuegen')}</button>
    </div>
    <p class="hinweis verwalten-notiz" role="status">${th('bot.adresse_hinweis')}</p>
    <h3 class="verwalten-titel">${th('bot.hinterlegt')}</h3>
    <div class="verwalten-zeilen">${dialogZeilenHtml()}</div>
    <div class="modal-knoepfe verwalten-fuss">
      <span class="hinweis">${th('bot.fuss')}</span>
      <button type="button" class="btn" data-action="close">${th('bot.fertig')}</button>
    </div>
  </div>`;
}

function dialogListeZeichnen() {
  const box = z.dialog?.box;
  if (!box?.isConnected) return;
  box.querySelector('.verwalten-zeilen').innerHTML = dialogZeilenHtml();
}

function notiz(box, key, warnung, werte) {
  const el = box.querySelector('.verwalten-notiz');
  el.textContent = key ? uebersetze(key, werte) : '';
  el.classList.toggle('hinweis-fehler', Boolean(warnung));
}

async function hinzufuegen(box, knopf) {
  const baseUrl = box.querySelector('#bot-neu-adresse').value.trim();
  const name = box.querySelector('#bot-neu-name').value.trim();
  if (!baseUrl) {
    notiz(box, 'bot.adresse_fehlt', true);
    feldFehlerZeigen(box, [{ feld: '#bot-neu-adresse', text: uebersetze('feld.fehlt') }]);
    return;
  }
  const falsch = httpsFehler(baseUrl);
  if (falsch) {
    notiz(box, 'bot.adresse_hinweis', false);
    feldFehlerZeigen(box, [{ feld: '#bot-neu-adresse', text: uebersetze(falsch.key) }]);
    return;
  }
  feldFehlerWeg(box);
  notiz(box, 'bot.adresse_pruefen', false);
  ladeZustand(knopf, true);
  try {
    const neu = await rufeStreng('add_bot', { name, baseUrl });
    meldung(uebersetze('bot.hinzugefuegt', { name: neu?.name ?? name }), 'ok');
    box.querySelector('#bot-neu-adresse').value = '';
    box.querySelector('#bot-neu-name').value = '';
    notiz(box, 'bot.adresse_hinweis', false);
    await neuLaden();
  } catch (e) {
    // The core's answer is about the address (or the bot behind it).
    notiz(box, 'bot.adresse_hinweis', false);
    feldFehlerZeigen(box, [{ feld: '#bot-neu-adresse', text: `${uebersetze('bot.add_error')}: ${e}` }]);
  } finally {
    ladeZustand(knopf, false);
  }
}

async function aendern(befehl, args, el) {
  el.disabled = true;
  try {
    await rufeStreng(befehl, args);
  } catch (e) {
    meldung(String(e), 'warn');
  }
  await neuLaden();
}

async function entfernen(config, knopf) {
  const ja = await bestaetige(`${uebersetze('bot.entfernen_frage')}\n\n${config.name}`, { ja: uebersetze('bot.entfernen') });
  if (!ja) return;
  ladeZustand(knopf, true);
  try {
    const vomServer = await rufeStreng('bot_entfernen', { id: Number(config.id) });
    meldung(uebersetze(vomServer === true ? 'bot.entfernt_server' : 'bot.entfernt'), 'ok');
    await neuLaden();
  } catch (e) {
    meldung(String(e), 'warn');
    ladeZustand(knopf, false);
  }
}

async function dialogOeffnen() {
  if (z.dialog?.box?.isConnected) return;
  await konfigsLaden();
  const zu = formularDialog(dialogHtml(), (box) => {
    z.dialog = { box };
    box.classList.add('modal-breit');
    box.addEventListener('click', (e) => {
      const knopf = e.target.closest('[data-aktion]');
      if (knopf?.dataset.aktion === 'hinzufuegen') { hinzufuegen(box, knopf); return; }
      if (knopf?.dataset.aktion === 'entfernen') {
        const id = knopf.closest('[data-config]')?.dataset.config;
        const config = z.configs.find((c) => String(c.id) === id);
        if (config) entfernen(config, knopf);
        return;
      }
      if (e.target.closest('[data-action="close"]')) schliessen();
    });
    box.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target.closest('.verwalten-neu')) {
        e.preventDefault();
        hinzufuegen(box, box.querySelector('[data-aktion="hinzufuegen"]'));
      }
    });
    box.addEventListener('change', (e) => {
      const feld = e.target.closest('[data-feld]');
      const id = Number(feld?.closest('[data-config]')?.dataset.config);
      if (!feld || !Number.isFinite(id)) return;
      if (feld.dataset.feld === 'aktiv') aendern('toggle_bot', { id, active: feld.checked }, feld);
      else if (feld.dataset.feld === 'name') aendern('rename_bot', { id, name: feld.value }, feld);
    });
    setTimeout(() => box.querySelector('#bot-neu-adresse')?.focus(), 0);
  });
  function schliessen() {
    zu();
    z.dialog = null;
  }
  z.dialog.schliessen = schliessen;
}

// --- Screen --------------------------------------------------------------------------

async function klick(e) {
  const bot = e.target.closest('[data-bot]');
  if (bot && z.root?.contains(bot)) {
    if (z.selected === bot.dataset.bot) return;
    z.selected = bot.dataset.bot;
    z.events = [];
    zeichnen();
    if (await ereignisseLaden(z.lauf)) zeichnen();
    return;
  }
  const knopf = e.target.closest('[data-aktion]');
  if (!knopf || !z.root?.contains(knopf)) return;
  const aktion = knopf.dataset.aktion;
  if (aktion === 'verwalten') dialogOeffnen();
  else if (aktion === 'aktualisieren') {
    ladeZustand(knopf, true);
    try { await abfragen(); } finally { ladeZustand(z.root?.querySelector('[data-aktion="aktualisieren"]'), false); }
  } else if (aktion === 'panel') {
    try { await rufeStreng('open_control_panel', {}); } catch (err) { fehlerBanner(err); }
  }
}

export default {
  id: 'bot',
  icon: symbol('<path d="M3 12h4l2-5 4 10 2-5h6"/>'),
  render,
  mount(root) {
    z.root = root;
    const lauf = ++z.lauf;
    root.addEventListener('click', klick);
    (async () => {
      await konfigsLaden();
      if (lauf === z.lauf) await abfragen();
    })();
    z.timer = setInterval(abfragen, PERIODE_S * 1000);
    z.ticker = setInterval(ticken, 1000);
    return () => {
      clearInterval(z.timer);
      clearInterval(z.ticker);
      root.removeEventListener('click', klick);
      z.dialog?.schliessen?.();
      Object.assign(z, leer());
      z.root = null;
      z.lauf += 1;
    };
  },
};
