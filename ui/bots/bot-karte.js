// One bot's card on the Bots screen, as markup: head, live state, trade,
// protection and weekly check, the control buttons, the account row and
// the parameter editor. Every text from the bot goes in as text.
import { th, datumsSprache } from '../shell/i18n.js';
import { Format, maskiere } from '../shell/format.js';
import { botKontoHtml } from '../konten/bot-konto.js';
import { istHyperliquid } from '../konten/konten-logik.js';
import { STRICH } from './monitor-logik.js';
import {
  infoTeile, statusArt, offenePosition, waehrung, dollar, herzschlag, ablaufZeile, schutz, pruefung, knoepfe,
  slProzent, hatSignalProfil, karteVeraltet,
} from './karten-logik.js';

const teilText = (t) => (Array.isArray(t) ? th(t[0], t[1]) : maskiere(t));

function infoZeile(bot, s) {
  const teile = infoTeile(bot, s);
  if (!teile.length) return '';
  return `<p class="bot-info"><span aria-hidden="true">▶ </span>${teile.map(teilText).join(' · ')}</p>`;
}

// "5x Hebel · SL 2%", "SL 2% · 10% Reserve": parts of the info line again.
function unterZeile(bot, s, namen) {
  const teile = infoTeile(bot, s).filter((t) => Array.isArray(t) && namen.includes(t[0]));
  return teile.length ? `<span class="kachel-unter">${teile.map(teilText).join(' · ')}</span>` : '';
}

// The bot reports its side as "LONG" or "SHORT"; the card names it in the
// chosen language.
function seitenMarke(position) {
  const long = position === 'LONG';
  const name = { LONG: th('bot.long'), SHORT: th('bot.short') }[position] ?? position;
  return `<span class="seiten-marke ${long ? 'is-long' : 'is-short'}">${long ? '▲' : '▼'} ${maskiere(name)}</span>`;
}

export function herzHtml(heartbeat, jetzt = Date.now()) {
  const h = herzschlag(heartbeat, jetzt);
  if (!h) return `<span class="kachel-wert">${STRICH}</span><span class="kachel-unter">${STRICH}</span>`;
  return `<span class="kachel-wert zahl ${h.frisch ? 'is-frisch' : 'is-still'}">${th(h.alter[0], h.alter[1])}</span>`
    + `<span class="kachel-unter ${h.frisch ? 'is-frisch' : 'is-still'}">${th(h.frisch ? 'bots.alles_ok' : 'bots.kein_signal')}</span>`;
}

function kacheln(bot, s) {
  const art = statusArt(s);
  const statusUnter = { online: 'bots.wartet_signal', pausiert: 'bots.pausiert_klein', gestoppt: 'bots.wartet_start' }[art];
  const pos = offenePosition(s);
  const cur = waehrung(s);
  return `<div class="bot-kacheln">
    <div class="kachel-feld">
      <span class="kachel-label">${th('bots.status')}</span>
      <span class="kachel-wert"><span class="zustand-punkt" data-zustand="${art}" aria-hidden="true"></span>${th(`bots.z_${art}`)}</span>
      <span class="kachel-unter">${th(statusUnter)}</span>
      ${unterZeile(bot, s, ['bots.hebel_x', 'bots.sl'])}
    </div>
    <div class="kachel-feld">
      <span class="kachel-label">${th('bots.position')}</span>
      <span class="kachel-wert">${pos ? seitenMarke(pos) : th('bots.keine_position')}</span>
      ${pos && s.entry_px !== null && s.entry_px !== undefined
    ? `<span class="kachel-unter zahl">${th('bots.einstieg', { preis: dollar(s.entry_px) })}</span>` : ''}
    </div>
    <div class="kachel-feld">
      <span class="kachel-label">${th('bots.guthaben')}</span>
      <span class="kachel-wert zahl">${maskiere(s.balance === null || s.balance === undefined ? STRICH : Format.currency(s.balance, cur, 2))}</span>
      ${unterZeile(bot, s, ['bots.sl', 'bots.reserve_pct'])}
    </div>
    <div class="kachel-feld" data-herzschlag="${maskiere(s.heartbeat ?? '')}">
      <span class="kachel-label">${th('bots.herzschlag')}</span>
      ${herzHtml(s.heartbeat)}
    </div>
  </div>`;
}

function ablaufHtml(konto) {
  if (!konto || !istHyperliquid(konto)) return '';
  const a = ablaufZeile(konto.api_ablauf);
  if (!a) {
    return `<p class="bot-ablauf"><span class="kachel-label">${th('bots.api')}</span>
      <span class="ablauf-text">${th('bots.kein_datum')}</span></p>`;
  }
  return `<p class="bot-ablauf"><span class="kachel-label">${th('bots.api_ablauf')}</span>
    <span class="ablauf-text ablauf-${a.farbe}">${th(a.text[0], a.text[1])} · ${maskiere(Format.datum(a.datum))}</span></p>`;
}

function tradeHtml(bot, s) {
  const pos = offenePosition(s);
  if (!pos) return '';
  const name = bot.signal_symbol || s.symbol || bot.name;
  const pnlKlasse = Format.colorClass(s.pnl);
  const zelle = (key, wert, klasse = '') => `<div class="trade-zelle"><dt>${th(key)}</dt><dd class="zahl ${klasse}">${wert}</dd></div>`;
  const groesse = s.size === null || s.size === undefined ? STRICH
    : `${maskiere(Format.number(s.size, 4))}${s.symbol ? ` ${maskiere(s.symbol)}` : ''}`;
  return `<div class="trade-block">
    <p class="trade-kopf"><span class="kachel-label">${th('bots.aktiver_trade')} · ${maskiere(name)}</span>${seitenMarke(pos)}</p>
    <dl class="trade-zellen">
      ${zelle('bots.c_einstieg', maskiere(dollar(s.entry_px)))}
      ${zelle('bots.c_liquidation', maskiere(dollar(s.liq_price)))}
      ${zelle('bots.c_stop', maskiere(slProzent(s.sl_pct) ?? STRICH))}
      ${zelle('bots.c_groesse', groesse)}
      ${zelle('bots.c_pnl', maskiere(Format.currency(s.pnl, waehrung(s), 2, true)), pnlKlasse)}
      ${zelle('bots.c_pnl_pct', maskiere(Format.percent(s.pnl_pct, 2, true)), Format.colorClass(s.pnl_pct))}
    </dl>
  </div>`;
}

function schutzHtml(s, busy) {
  const sch = schutz(s);
  if (!sch) return '';
  const aus = busy ? ' disabled' : '';
  return `<div class="schutz-block${sch.kritisch ? ' is-kritisch' : ''}" role="alert">
    <p class="schutz-kopf">${th(sch.kritisch ? 'bots.schutz_kritisch' : 'bots.schutz_achtung', { p: sch.prozent })}</p>
    <p>${th(sch.cross ? 'bots.schutz_cross' : 'bots.schutz_iso', { liq: sch.liq })}</p>
    <p class="hinweis">${th(sch.cross ? 'bots.schutz_wege_cross' : 'bots.schutz_wege_iso')}</p>
    <div class="knopfreihe">
      ${sch.cross ? '' : `<button type="button" class="btn btn-klein" data-aktion="schutz" data-was="marge_nachlegen"${aus}>${th('bots.marge_btn')}</button>`}
      <button type="button" class="btn btn-klein" data-aktion="schutz" data-was="haelfte_schliessen"${aus}>${th('bots.haelfte_btn')}</button>
    </div>
  </div>`;
}

function pruefungHtml(s) {
  const p = pruefung(s.pruefung);
  if (!p) return '';
  return `<div class="pruefung-block${p.kritisch ? ' is-kritisch' : ''}">
    <p class="pruefung-kopf">${th(p.kopf[0], p.kopf[1])} — ${th(p.note)}</p>
    <p class="hinweis zahl">${th(p.zeile[0], p.zeile[1])}</p>
  </div>`;
}

function steuerung(bot, s, busy) {
  const k = knoepfe(s, bot, busy);
  const ohneProfil = s && !hatSignalProfil(bot);
  const titel = ohneProfil ? ` title="${th('bots.profil_fehlt')}"` : '';
  const knopf = (aktion, key, an, extra = '') =>
    `<button type="button" class="btn steuer-knopf steuer-${aktion}" data-aktion="steuern" data-was="${aktion}"${an ? '' : ' disabled'}${extra}>${th(key)}</button>`;
  return `<div class="bot-steuerung">
    <div class="knopfreihe">
      ${knopf('start', 'bots.start', k.start)}
      ${knopf('long', 'bots.long', k.long, titel)}
      ${knopf('short', 'bots.short', k.short, titel)}
      ${knopf('stop', 'bots.stop', k.stop)}
      ${knopf('reverse', 'bots.reverse', k.reverse)}
    </div>
    ${ohneProfil ? `<p class="hinweis hinweis-leise steuer-hinweis">${th('bots.profil_fehlt')}</p>` : ''}
  </div>`;
}

// When the card was read, as local time; marked once it is stale.
export function standText(stand, alt) {
  const d = new Date(stand);
  const zeit = Number.isNaN(d.getTime()) ? String(stand)
    : d.toLocaleTimeString(datumsSprache(), { hour: '2-digit', minute: '2-digit', second: '2-digit' });
  return `${th('bot.last_update')} ${maskiere(zeit)}${alt ? ` · ${th('bot.veraltet')}` : ''}`;
}

// The card's head: name, when it was read, update and editor buttons.
export function kopfHtml(bot, karte, editor) {
  const busy = Boolean(karte?.busy);
  const stand = karte?.status?.timestamp;
  const alt = stand && karteVeraltet(stand);
  return `<div class="bot-karte-kopf">
    <h2 class="bot-karte-name">${maskiere(bot.name)}</h2>
    <div class="knopfreihe">
      ${stand ? `<span class="karte-stand${alt ? ' is-veraltet' : ''}" data-stand="${maskiere(stand)}">${standText(stand, alt)}</span>` : ''}
      <button type="button" class="btn btn-leise btn-klein" data-aktion="bot-update"${busy ? ' disabled' : ''}>${th('bots.aktualisieren')}</button>
      <button type="button" class="btn btn-klein" data-aktion="editor" aria-expanded="${Boolean(editor?.open)}">${th(editor?.open ? 'bots.parameter_zu' : 'bots.parameter')}</button>
    </div>
  </div>`;
}

// The live part: redrawn on every read of the card.
export function statusHtml(bot, karte, konto) {
  const busy = Boolean(karte?.busy);
  const s = karte?.status;
  if (karte?.error) {
    return `<p class="bot-fehler"><span class="zustand-punkt" data-zustand="offline" aria-hidden="true"></span>${th('bots.nicht_erreichbar')}</p>
      <p class="hinweis bot-fehlertext">${maskiere(karte.error)}</p>
      ${steuerung(bot, null, busy)}`;
  }
  if (!s) return `<p class="leer">${th('common.loading')}</p>`;
  return `${infoZeile(bot, s)}
    ${kacheln(bot, s)}
    ${bot.account_id ? ablaufHtml(konto) : ''}
    ${tradeHtml(bot, s)}
    ${schutzHtml(s, busy)}
    ${pruefungHtml(s)}
    ${steuerung(bot, s, busy)}`;
}

export function editorHtml(bot, e, busy) {
  if (!e?.open) return '';
  const id = maskiere(bot.id);
  const feld = (name, key, wert, extra = '') => `<label class="feld"><span>${th(key)}</span>
      <input type="text" id="editor-${name}-${id}" data-editor="${name}" value="${maskiere(wert)}" autocomplete="off" spellcheck="false"${extra}></label>`;
  const aus = busy ? ' disabled' : '';
  return `<div class="bot-editor">
    <div class="editor-reihe">
      ${feld('leverage', 'bots.leverage', e.leverage, ' inputmode="numeric" aria-required="true"')}
      ${feld('reserve', 'bots.reserve_feld', e.reserve, ' inputmode="decimal" aria-required="true"')}
      ${feld('max', 'bots.max_usdt', e.max, ` inputmode="decimal" placeholder="${th('bots.max_none')}"`)}
    </div>
    <div class="editor-aktion">
      <button type="button" class="btn btn-primary" data-aktion="uebertragen"${aus}>${th('bots.transfer')}</button>
      <span class="hinweis">${th('bots.transfer_hint')}</span>
    </div>
    <div class="editor-reihe editor-signal">
      ${feld('signalSymbol', 'bots.signal_symbol', e.signalSymbol, ' maxlength="24"')}
      ${feld('signalTimeframe', 'bots.signal_timeframe', e.signalTimeframe, ' maxlength="6"')}
      <button type="button" class="btn" data-aktion="merken"${aus}>${th('bots.merken')}</button>
    </div>
    <p class="hinweis hinweis-leise">${th('bots.signal_hint')}</p>
  </div>`;
}

export function karteHtml(bot, karte, editor, konten) {
  const konto = (konten ?? []).find((k) => k?.id === bot.account_id) ?? null;
  return `<section class="card bot-karte${karte?.error ? ' is-fehler' : ''}" id="bot-karte-${maskiere(bot.id)}" data-bot="${maskiere(bot.id)}">
    <div class="bot-karte-oben">${kopfHtml(bot, karte, editor)}</div>
    <div class="bot-karte-status">${statusHtml(bot, karte, konto)}</div>
    <div class="bot-karte-konto">${botKontoHtml(bot, konten)}</div>
    <div class="bot-karte-editor">${editorHtml(bot, editor, karte?.busy)}</div>
  </section>`;
}
