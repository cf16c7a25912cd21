// The "Bots" screen: one card per active bot with its live trading state
// and the buttons that steer it, the parameter editor, and below them the
// cards that register here: "Server-Zugang", "VPS-Verbindung" and the
// control panel.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner, bestaetige, ladeZustand } from '../shell/rueckmeldung.js';
import { nachDemKlick } from '../shell/zeiger.js';
import { feldFehlerZeigen, feldFehlerWeg, feldFehlerSammeln } from '../shell/feldfehler.js';
import { symbol } from '../shell/icons.js';
import { botKontoWaehlen } from '../konten/bot-konto.js';
import { leiseStreng } from './leise.js';
import { karteHtml, kopfHtml, statusHtml, editorHtml, herzHtml, standText } from './bot-karte.js';
import {
  PERIODE_S, offenePosition, editorLesen, zahlenFehler, profilFehler, feldText, vorschlag, karteVeraltet,
} from './karten-logik.js';
import { einrichtenOeffnen } from './einrichten.js';
import { angemeldet } from './plaetze.js';

const neu = () => ({
  konfiguriert: undefined,
  steuerDa: false,
  vorschlag: { adresse: '', quelle: null },
  busy: false,
  bots: [],
  konten: [],
  karten: new Map(),
  editoren: new Map(),
  vps: { offen: false, adresse: null },
  // The setup guide's steps (einrichtung_stand), for the cards that show theirs.
  weg: null,
  // The card the user was sent to (navigation's anchor), if any.
  anker: null,
});

// What the cards of other areas see of the screen (plaetze.js).
const seite = {
  root: null,
  lauf: 0,
  abbauten: [],
  ...neu(),
  neuZeichnen: () => neuZeichnen(),
  laden: () => laden(),
};

const botMit = (id) => seite.bots.find((b) => String(b.id) === String(id)) ?? null;
const karte = (id) => {
  const k = String(id);
  if (!seite.karten.has(k)) seite.karten.set(k, { status: null, error: null, busy: false });
  return seite.karten.get(k);
};
function editor(bot) {
  const k = String(bot.id);
  if (!seite.editoren.has(k)) {
    seite.editoren.set(k, {
      open: false, leverage: '', reserve: '', max: '',
      signalSymbol: bot.signal_symbol ?? '', signalTimeframe: bot.signal_timeframe ?? '',
    });
  }
  return seite.editoren.get(k);
}

// --- Drawing ------------------------------------------------------------------------

function kartenHtml() {
  if (seite.konfiguriert === undefined) return `<p class="leer">${th('common.loading')}</p>`;
  if (seite.bots.length === 0) {
    return `<section class="card leer-karte">
      <p>${th('bots.keine')}</p>
      <div class="knopfreihe">
        <button type="button" class="btn btn-primary" data-gehe="bot">${th('bots.zum_monitor')}</button>
        <button type="button" class="btn" data-aktion="neu">${th('optuna.bot_new_option')}</button>
      </div>
    </section>`;
  }
  if (!seite.konfiguriert) return '';
  return seite.bots.map((b) => karteHtml(b, karte(b.id), editor(b), seite.konten)).join('');
}

function fremdeKarte(k) {
  try {
    return k.render(seite) ?? '';
  } catch (e) {
    console.warn('[zelkor-core] Karte', k.id, e);
    return '';
  }
}

function render() {
  const aktualisieren = seite.konfiguriert
    ? `<button type="button" class="btn" data-aktion="aktualisieren"${seite.busy ? ' disabled' : ''}>${th(seite.busy ? 'common.loading' : 'bots.aktualisieren_alle')}</button>` : '';
  return `<section class="screen screen-bots">
    <header class="screen-kopf bots-kopf">
      <div class="bots-kopf-zeile">
        <h1>${th('module.bots.title')}</h1>
        <div class="knopfreihe">
          <button type="button" class="btn" data-aktion="neu">${th('optuna.bot_new_option')}</button>
          ${aktualisieren}
        </div>
      </div>
      <p class="screen-beschreibung">${th('module.bots.desc')}</p>
    </header>
    <div class="bots-karten">${kartenHtml()}</div>
    ${angemeldet().map(fremdeKarte).join('')}
  </section>`;
}

function verdrahten(root) {
  for (const k of angemeldet()) {
    try { k.verdrahten?.(root, seite); } catch (e) { console.warn('[zelkor-core] Karte', k.id, e); }
  }
}

// Redraws in place, keeping what the user typed and where the focus was; not
// under a pressed pointer, whose click it would swallow.
const neuZeichnen = nachDemKlick(zeichnen);
function zeichnen() {
  const root = seite.root;
  if (!root) return;
  const getippt = [];
  for (const el of root.querySelectorAll('input[id]')) {
    if (el.type === 'checkbox' || el.type === 'radio') continue;
    if (el.value !== el.defaultValue) getippt.push([el.id, el.value]);
  }
  const fokus = document.activeElement && root.contains(document.activeElement) ? document.activeElement.id : '';
  const vorne = [...root.querySelectorAll(':scope > .zurueck-knopf, :scope > .bots-umschalter')];
  const fehler = feldFehlerSammeln(root);
  root.innerHTML = render();
  root.prepend(...vorne);
  verdrahten(root);
  for (const [id, wert] of getippt) {
    const el = root.querySelector(`#${CSS.escape(id)}`);
    if (el) el.value = wert;
  }
  // A wrong field stays marked until it is changed.
  feldFehlerZeigen(root, fehler, { fokus: false });
  if (fokus) root.querySelector(`#${CSS.escape(fokus)}`)?.focus({ preventScroll: true });
}

const kartenElement = (id) => seite.root?.querySelector(`.bot-karte[data-bot="${CSS.escape(String(id))}"]`);

// One card's head and live part; the account row and the editor stay.
function karteZeichnen(id) {
  const el = kartenElement(id);
  const bot = botMit(id);
  if (!el || !bot) return;
  const k = karte(id);
  const konto = seite.konten.find((x) => x?.id === bot.account_id) ?? null;
  el.classList.toggle('is-fehler', Boolean(k.error));
  el.querySelector('.bot-karte-oben').innerHTML = kopfHtml(bot, k, editor(bot));
  el.querySelector('.bot-karte-status').innerHTML = statusHtml(bot, k, konto);
  for (const knopf of el.querySelectorAll('.bot-karte-editor [data-aktion]')) knopf.disabled = k.busy;
}

function editorZeichnen(id) {
  const el = kartenElement(id);
  const bot = botMit(id);
  if (!el || !bot) return;
  el.querySelector('.bot-karte-oben').innerHTML = kopfHtml(bot, karte(id), editor(bot));
  el.querySelector('.bot-karte-editor').innerHTML = editorHtml(bot, editor(bot), karte(id).busy);
}

// Heartbeat ages and the stale marks follow the clock between reads.
function ticken() {
  const root = seite.root;
  if (!root) return;
  for (const el of root.querySelectorAll('[data-herzschlag]')) {
    const label = el.querySelector('.kachel-label');
    el.innerHTML = '';
    el.append(label);
    el.insertAdjacentHTML('beforeend', herzHtml(el.dataset.herzschlag));
  }
  for (const el of root.querySelectorAll('.karte-stand[data-stand]')) {
    const alt = karteVeraltet(el.dataset.stand);
    el.classList.toggle('is-veraltet', alt);
    el.innerHTML = standText(el.dataset.stand, alt);
  }
}

// --- Loading --------------------------------------------------------------------------

async function botsLaden() {
  const liste = await rufe('get_bot_configs', {}, null);
  if (Array.isArray(liste)) seite.bots = liste.filter((b) => b?.active);
}

// Reads one card's status: the status or the failure text.
async function karteLesen(bot) {
  const k = karte(bot.id);
  try {
    const status = await leiseStreng('vps_bot_status', { botId: Number(bot.id) });
    k.status = status;
    k.error = null;
    const e = editor(bot);
    if (e.leverage === '' && Number(status?.leverage) > 0) e.leverage = feldText(status.leverage);
    if (e.reserve === '' && status?.reserve_pct !== null && status?.reserve_pct !== undefined) e.reserve = feldText(status.reserve_pct);
  } catch (err) {
    k.status = null;
    k.error = String(err);
  }
}

// All cards at once. A quiet reload draws each card as it arrives; a full
// one leaves the drawing to its caller.
async function kartenLaden(leiseNur) {
  const lauf = seite.lauf;
  await Promise.all(seite.bots.map(async (bot) => {
    await karteLesen(bot);
    if (leiseNur && lauf === seite.lauf && !karte(bot.id).busy) karteZeichnen(bot.id);
  }));
}

// Step 1 to 3 of showing the screen: the connection, the accounts, the
// bots, whether a control password is stored, the cards of other areas.
async function laden() {
  const lauf = seite.lauf;
  seite.busy = true;
  if (seite.konfiguriert !== undefined) neuZeichnen();
  const [konfiguriert, konten, steuerDa, weg] = await Promise.all([
    rufe('get_vps_credentials', {}, false),
    rufe('hl_account_list', {}, []),
    rufe('credential_exists', { key: 'vps_control_secret' }, false),
    rufe('einrichtung_stand', {}, null),
    botsLaden(),
    ...angemeldet().map((k) => Promise.resolve().then(() => k.laden?.(seite)).catch((e) => console.warn('[zelkor-core] Karte', k.id, e))),
  ]);
  if (lauf !== seite.lauf) return;
  seite.konfiguriert = konfiguriert === true;
  seite.konten = Array.isArray(konten) ? konten : [];
  seite.steuerDa = steuerDa === true;
  seite.weg = weg && typeof weg === 'object' ? weg : null;
  if (!seite.konfiguriert) {
    // The address suggestion; the server address only when no bot has one.
    const server = seite.bots.some((b) => b?.base_url) ? null : await rufe('get_server_zugang', {}, null);
    if (lauf !== seite.lauf) return;
    seite.vorschlag = vorschlag(seite.bots, server?.host);
    seite.vps.offen = true;
  }
  if (seite.konfiguriert) {
    neuZeichnen();
    await kartenLaden(false);
    if (lauf !== seite.lauf) return;
  }
  seite.busy = false;
  neuZeichnen();
}

// --- Actions on one bot ------------------------------------------------------------------

async function mitKarte(bot, arbeit) {
  const k = karte(bot.id);
  k.busy = true;
  karteZeichnen(bot.id);
  try {
    await arbeit();
  } catch (e) {
    fehlerBanner(e);
  }
  await karteLesen(bot);
  k.busy = false;
  karteZeichnen(bot.id);
}

function steuern(bot, aktion) {
  return mitKarte(bot, async () => {
    const antwort = await rufeStreng('send_bot_control', { botId: Number(bot.id), action: aktion });
    meldung(`${bot.name}: ${antwort}`, 'ok');
  });
}

// Long and short only after a fresh read shows no open trade; a read that
// fails sends nothing.
async function richtungSenden(bot, richtung) {
  const k = karte(bot.id);
  if (k.busy || k.fragt) return;
  k.fragt = true;
  try {
    await richtungPruefenUndSenden(bot, richtung);
  } finally {
    k.fragt = false;
  }
}

async function richtungPruefenUndSenden(bot, richtung) {
  let status;
  try {
    status = await rufeStreng('vps_bot_status', { botId: Number(bot.id) });
  } catch {
    status = null;
  }
  if (!status || typeof status !== 'object') {
    fehlerBanner(uebersetze('bots.signal_no_status'));
    return;
  }
  const pos = offenePosition(status);
  if (status.running && pos) {
    fehlerBanner(uebersetze('bots.trade_laeuft', { position: pos }));
    return;
  }
  if (!await bestaetige(uebersetze('bots.signal_confirm', { direction: richtung, name: bot.name }), { ja: uebersetze(`bots.${richtung.toLowerCase()}`) })) return;
  await mitKarte(bot, async () => {
    await rufeStreng('send_bot_control', { botId: Number(bot.id), action: 'start' });
    const antwort = await rufeStreng('send_bot_signal', { botId: Number(bot.id), direction: richtung });
    meldung(`${bot.name}: ${richtung} — ${antwort}`, 'ok');
  });
}

async function schuetzen(bot, was) {
  const key = was === 'marge_nachlegen' ? 'bots.marge_confirm' : 'bots.haelfte_confirm';
  const ja = uebersetze(was === 'marge_nachlegen' ? 'bots.marge_btn' : 'bots.haelfte_btn');
  if (!await bestaetige(uebersetze(key, { name: bot.name }), { ja })) return;
  await steuern(bot, was);
}

async function aktualisieren(bot) {
  if (!await bestaetige(uebersetze('bots.aktualisieren_confirm', { name: bot.name }), { ja: uebersetze('bots.aktualisieren') })) return;
  await mitKarte(bot, async () => {
    const warnungen = await rufeStreng('bot_aktualisieren', { id: Number(bot.id) });
    meldung(uebersetze('bots.aktualisiert', { name: bot.name }), 'ok');
    if (warnungen?.length) meldung(warnungen.join('\n'), 'warn');
  });
}

async function uebertragen(bot) {
  const e = editor(bot);
  const gelesen = editorLesen(e);
  const felder = kartenElement(bot.id)?.querySelector('.bot-editor');
  if (gelesen.warnung) {
    feldFehlerZeigen(felder, zahlenFehler(e).map((x) => ({ feld: `[data-editor="${x.feld}"]`, text: uebersetze(x.key) })));
    meldung(uebersetze(gelesen.warnung), 'warn');
    return;
  }
  feldFehlerWeg(felder);
  await mitKarte(bot, async () => {
    const a = await rufeStreng('push_bot_config', { botId: Number(bot.id), ...gelesen.werte });
    e.leverage = feldText(a?.leverage);
    e.reserve = feldText(a?.reserve_pct);
    e.max = feldText(a?.max_usdt);
    editorZeichnen(bot.id);
    meldung(`${bot.name}: ✓ ${uebersetze('bots.transferred')}`, 'ok');
  });
}

async function merken(bot, knopf) {
  const e = editor(bot);
  const felder = kartenElement(bot.id)?.querySelector('.bot-editor');
  const falsch = profilFehler(e);
  if (falsch.length) {
    feldFehlerZeigen(felder, falsch.map((x) => ({ feld: `[data-editor="${x.feld}"]`, text: uebersetze(x.key) })));
    return;
  }
  ladeZustand(knopf, true);
  try {
    await rufeStreng('set_bot_signal_profile', { botId: Number(bot.id), symbol: e.signalSymbol, timeframe: e.signalTimeframe });
    await botsLaden();
    const gespeichert = botMit(bot.id) ?? bot;
    e.signalSymbol = gespeichert.signal_symbol ?? '';
    e.signalTimeframe = gespeichert.signal_timeframe ?? '';
    meldung(uebersetze('bots.signal_gespeichert'), 'ok');
    karteZeichnen(bot.id);
    editorZeichnen(bot.id);
  } catch (err) {
    fehlerBanner(err);
    ladeZustand(knopf, false);
  }
}

// --- Wiring -------------------------------------------------------------------------------

async function klick(e) {
  // Cards of other areas name their buttons' actions in data-action.
  const knopf = e.target.closest('[data-aktion], [data-action]');
  if (!knopf || !seite.root?.contains(knopf) || knopf.disabled) return;
  const aktion = knopf.dataset.aktion ?? knopf.dataset.action;
  const bot = botMit(knopf.closest('.bot-karte')?.dataset.bot);
  if (bot) {
    const was = knopf.dataset.was;
    if (aktion === 'steuern' && (was === 'long' || was === 'short')) await richtungSenden(bot, was.toUpperCase());
    else if (aktion === 'steuern') await steuern(bot, was);
    else if (aktion === 'schutz') await schuetzen(bot, was);
    else if (aktion === 'bot-update') await aktualisieren(bot);
    else if (aktion === 'editor') {
      editor(bot).open = !editor(bot).open;
      editorZeichnen(bot.id);
    } else if (aktion === 'uebertragen') await uebertragen(bot);
    else if (aktion === 'merken') await merken(bot, knopf);
    return;
  }
  if (aktion === 'aktualisieren') { await laden(); return; }
  if (aktion === 'neu') {
    einrichtenOeffnen({ beiFertig: () => { if (seite.root) laden(); } });
    return;
  }
  for (const k of angemeldet()) {
    const f = k.aktionen?.[aktion];
    if (!f) continue;
    try {
      await f(knopf, seite);
    } catch (err) {
      fehlerBanner(err);
    }
  }
}

function eingabe(e) {
  const feld = e.target.closest('[data-editor]');
  const bot = botMit(feld?.closest('.bot-karte')?.dataset.bot);
  if (feld && bot) editor(bot)[feld.dataset.editor] = feld.value;
}

async function wahl(e) {
  const select = e.target.closest('.bot-konto-wahl');
  const bot = botMit(select?.dataset.bot);
  if (!select || !bot) return;
  if (await botKontoWaehlen(select, bot)) karteZeichnen(bot.id);
}

export default {
  id: 'bots',
  icon: symbol('<rect x="5" y="8" width="14" height="11" rx="2"/><path d="M12 4v4M9 13h.01M15 13h.01M9 16h6"/>'),
  render,
  mount(root, { anker } = {}) {
    seite.root = root;
    seite.anker = anker ?? null;
    const lauf = ++seite.lauf;
    root.addEventListener('click', klick);
    root.addEventListener('input', eingabe);
    root.addEventListener('change', wahl);
    seite.abbauten = [];
    for (const k of angemeldet()) {
      try {
        const ab = k.mount?.(root, seite);
        if (typeof ab === 'function') seite.abbauten.push(ab);
      } catch (e) { console.warn('[zelkor-core] Karte', k.id, e); }
    }
    laden();
    const timer = setInterval(() => {
      if (lauf === seite.lauf && seite.konfiguriert && !seite.busy) kartenLaden(true);
    }, PERIODE_S * 1000);
    const ticker = setInterval(ticken, 1000);
    return () => {
      clearInterval(timer);
      clearInterval(ticker);
      root.removeEventListener('click', klick);
      root.removeEventListener('input', eingabe);
      root.removeEventListener('change', wahl);
      for (const ab of seite.abbauten) { try { ab(); } catch (e) { console.warn(e); } }
      Object.assign(seite, neu(), { root: null, abbauten: [] });
      seite.lauf += 1;
    };
  },
};
