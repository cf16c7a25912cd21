// The block "Werte für den Bot" in the report card: the found values on an
// existing bot, or a new bot set up with them, and then started. A result
// the scan service did not accept is never put on a bot.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner, bestaetige } from '../shell/rueckmeldung.js';
import { Format, maskiere } from '../shell/format.js';
import { z, anzeige } from './zustand.js';
import { hoechstMinuten } from '../bots/einrichten-logik.js';
import { zahlenFehler, zahlAusFeld } from '../bots/karten-logik.js';
import { feldFehlerZeigen, feldFehlerWeg } from '../shell/feldfehler.js';
import {
  aktuelleParameter, botFormPruefen, botFormVorbelegen, formQuelle, neueBotWerte, freiesKonto, muenzeNormal, eingabenAus,
} from './scan-logik.js';

const t = (key, werte) => uebersetze(key, werte);
let begriff = null;

const verwendbar = () => z.results?.accepted === true;
const gewaehlterBot = () => z.bots.find((b) => b?.id === z.alertBot) ?? null;
const maxText = (max) => (max === null || max === undefined ? t('bots.max_none') : Format.number(max, 0));

export async function botDatenLaden() {
  const [bots, konten] = await Promise.all([rufe('get_bot_configs', {}, []), rufe('hl_account_list', {}, [])]);
  z.bots = Array.isArray(bots) ? bots : [];
  z.konten = Array.isArray(konten) ? konten : [];
  if (z.neu) {
    const id = z.neu.accountId;
    const weg = !z.konten.some((k) => k?.id === id);
    const benutzt = z.bots.some((b) => b?.account_id && b.account_id === id);
    if (!id || weg || benutzt) z.neu.accountId = freiesKonto(z.konten, z.bots);
  }
}

function vorbelegen() {
  const quelle = formQuelle(z.bericht);
  if (z.botForm && z.botFormQuelle === quelle) return;
  z.botForm = botFormVorbelegen(z.bericht, z.results, z.symbol);
  z.botFormQuelle = quelle;
  z.botApplied = null;
  z.neu = null;
}

function begriffKnopf(name) {
  return `<button type="button" class="begriff-knopf" data-action="begriff" data-begriff="${name}" data-sofort aria-expanded="${begriff === name}" aria-label="${th('begriffe.was_heisst')}">?</button>`;
}

function feld(name, label, { knopf, platzhalter = '', maxlength = 12, modus = 'decimal' } = {}) {
  return `<label class="feld"><span>${label}${knopf ? ` ${begriffKnopf(knopf)}` : ''}</span>
    <input type="text" inputmode="${modus}" data-bot="${name}" value="${maskiere(z.botForm[name])}" maxlength="${maxlength}" placeholder="${platzhalter}"></label>`;
}

function neuHtml() {
  const n = z.neu;
  const konto = z.konten.find((k) => k?.id === n.accountId);
  const optionen = z.konten.map((k) => {
    const bot = z.bots.find((b) => b?.account_id && b.account_id === k.id);
    const teile = [maskiere(k.name)];
    if (k.testnet === true) teile.push(th('hl_account.testnet_badge'));
    if (bot) teile.push(maskiere(bot.name));
    return `<option value="${maskiere(k.id)}"${k.id === n.accountId ? ' selected' : ''}${bot ? ' disabled' : ''}>${teile.join(' · ')}</option>`;
  }).join('');
  const hinweise = [th(n.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint')];
  if (konto?.testnet === true) hinweise.push(th('optuna.bot_new_testnet_note'));
  if (n.dryRun) hinweise.push(th('optuna.bot_new_dry_note'));
  return `<div class="bot-neu">
    <div class="bot-felder">
      <label class="feld"><span>${th('optuna.bot_new_name')}</span><input type="text" data-neu="name" aria-required="true" maxlength="40" value="${maskiere(n.name)}"></label>
      <label class="feld"><span>${th('optuna.bot_new_slug')}</span><input type="text" data-neu="slug" aria-required="true" maxlength="24" value="${maskiere(n.slug)}" spellcheck="false"></label>
      <label class="feld"><span>${th('optuna.bot_new_coin')}</span><input type="text" data-neu="coin" aria-required="true" maxlength="20" value="${maskiere(n.coin)}" spellcheck="false"></label>
      <label class="feld"><span>${th('optuna.bot_new_account')}</span><select data-neu="accountId"><option value="">${th('optuna.bot_new_account_pick')}</option>${optionen}</select></label>
      <label class="feld"><span>${th('optuna.bot_new_margin')}</span><select data-neu="cross">
        <option value="0"${n.cross ? '' : ' selected'}>${th('bots.isolated')}</option><option value="1"${n.cross ? ' selected' : ''}>${th('bots.cross')}</option></select></label>
    </div>
    <label class="haken" title="${th('optuna.bot_new_dry_hint')}"><input type="checkbox" data-neu="dryRun"${n.dryRun ? ' checked' : ''}> ${th('optuna.bot_new_dry')}</label>
    ${hinweise.map((h) => `<p class="hinweis">${h}</p>`).join('')}
  </div>`;
}

export function botWerteHtml(speichernHtml) {
  vorbelegen();
  const bot = gewaehlterBot();
  const applied = z.botApplied && z.botApplied.botId === z.alertBot ? z.botApplied : null;
  const ok = verwendbar();
  const wahl = z.neuerBot ? 'neu' : z.alertBot ?? '';
  const optionen = [`<option value="">${th('tv_alert.pick_bot')}</option>`,
    ...z.bots.map((b) => `<option value="${b.id}"${String(wahl) === String(b.id) ? ' selected' : ''}>${maskiere(b.name)}</option>`),
    `<option value="neu"${wahl === 'neu' ? ' selected' : ''}>${th('optuna.bot_new_option')}</option>`].join('');
  const blase = begriff ? `<p class="begriff-blase" role="note">${th(`begriffe.${begriff}`)}</p>` : '';
  let knoepfe;
  if (z.neuerBot) {
    knoepfe = `<button type="button" class="btn btn-primary" data-action="bot-einrichten"${!ok || z.einrichtenBusy ? ' disabled' : ''}>${(z.einrichtenBusy ? th('optuna.bot_new_busy', { minuten: hoechstMinuten(true) }) : th('optuna.bot_new_create'))}</button>`;
  } else {
    knoepfe = `<button type="button" class="btn btn-primary" data-action="bot-uebertragen"${!ok || !bot ? ' disabled' : ''}>${th('bots.transfer')}</button>`;
  }
  knoepfe += `<button type="button" class="btn" data-action="bot-starten"${ok && applied ? '' : ' disabled'}>▶ ${th('optuna.bot_start')}</button>`;
  return `<div class="bot-werte" id="bot-werte">
    <h3>${th('optuna.bot_values')}</h3>
    <p class="hinweis">${th('optuna.bot_prefill_hint')}</p>
    <p class="hinweis hinweis-leise">${th('optuna.bot_values_quelle')}</p>
    ${ok ? '' : `<p class="hinweis hinweis-warn">${th('optuna.bot_nicht_verwendbar')}</p>`}
    <label class="feld bot-wahl"><span>${th('tv_alert.f_bot')}</span><select data-bot="wahl">${optionen}</select></label>
    <div class="bot-felder">
      ${feld('leverage', th('bots.leverage'), { knopf: 'hebel', modus: 'numeric', maxlength: 3 })}
      ${feld('reserve', th('bots.reserve'), { knopf: 'reserve' })}
      ${feld('max', th('bots.max_usdt'), { knopf: 'hoechster_einsatz', platzhalter: th('bots.max_none') })}
      ${feld('symbol', th('bots.signal_symbol'), { maxlength: 24, modus: 'text' })}
      ${feld('timeframe', th('bots.signal_timeframe'), { maxlength: 6, modus: 'text' })}
    </div>
    ${blase}
    <dl class="scan-werte"><dt>${th('bericht.e_sl')}</dt><dd>${th('bericht.e_sl_wert')}</dd></dl>
    ${z.neuerBot && z.neu ? neuHtml() : ''}
    <div class="knopfreihe">${knoepfe}</div>
    <p class="hinweis hinweis-leise">${th(z.neuerBot ? 'optuna.bot_new_hint' : 'bots.transfer_hint')}</p>
    ${applied ? `<p class="bot-gemeldet">${th('optuna.bot_applied', { name: applied.name, hebel: applied.leverage, reserve: Format.number(applied.reserve_pct, 1), max: maxText(applied.max_usdt) })}</p>` : ''}
    ${speichernHtml}
    ${z.bots.length > 0 || z.neuerBot ? `<div class="bot-wecker"><h3>${th('optuna.wecker_titel')}</h3><p class="hinweis">${th('optuna.wecker_hinweis')}</p></div>` : ''}
  </div>`;
}

// Each wrong field of the bot values; the reserve is held to 0 to 90 here.
function botFeldFehler(form) {
  const fehler = zahlenFehler(form).map((x) => ({ ...x, text: t(x.key) }));
  const reserve = zahlAusFeld(form.reserve);
  if (!fehler.some((x) => x.feld === 'reserve') && !(reserve >= 0 && reserve <= 90)) {
    fehler.push({ feld: 'reserve', text: t('feld.bereich', { von: 0, bis: 90 }) });
  }
  for (const name of ['symbol', 'timeframe']) {
    if (!String(form[name] ?? '').trim()) fehler.push({ feld: name, text: t('feld.fehlt') });
  }
  return fehler.map((x) => ({ feld: `[data-bot="${x.feld}"]`, text: x.text }));
}

function formOderWarnung() {
  const werte = botFormPruefen(z.botForm);
  const root = document.querySelector('.bot-werte') ?? document;
  if (!werte) {
    feldFehlerZeigen(root, botFeldFehler(z.botForm));
    meldung(t('optuna.bot_fields_missing'), 'warn');
  } else feldFehlerWeg(root);
  return werte;
}

async function botsNeuLaden() {
  const bots = await rufe('get_bot_configs', {}, z.bots);
  z.bots = Array.isArray(bots) ? bots : z.bots;
}

// Strategy, settings and signal profile in this order; a failing step ends
// the sequence and the message names the steps that were already applied.
async function uebertragen() {
  const bot = gewaehlterBot();
  if (!bot || !verwendbar()) return 'ohne-zeichnen';
  const werte = formOderWarnung();
  const eingaben = eingabenAus(aktuelleParameter(z));
  if (!werte) return 'ohne-zeichnen';
  if (!eingaben) {
    meldung(t('optuna.bot_fields_missing'), 'warn');
    return 'ohne-zeichnen';
  }
  const status = await rufe('vps_bot_status', { botId: bot.id }, null);
  if (!status) {
    fehlerBanner(t('bots.signal_no_status'));
    return 'ohne-zeichnen';
  }
  const teile = [t('optuna.bot_apply_confirm', {
    name: bot.name, hebel: werte.leverage, reserve: Format.number(werte.reservePct, 1), max: maxText(werte.maxUsdt),
    symbol: werte.symbol, timeframe: werte.timeframe })];
  const position = String(status.position ?? '').toUpperCase();
  if (position === 'LONG' || position === 'SHORT') teile.push(t('optuna.bot_apply_open', { name: bot.name, position }));
  if (bot.signal_symbol && bot.signal_symbol !== werte.symbol) {
    teile.push(t('optuna.bot_apply_other_symbol', { name: bot.name, alt: bot.signal_symbol, neu: werte.symbol }));
  }
  if (!(await bestaetige(teile.join('\n\n'), { ja: t('bots.transfer') }))) return 'ohne-zeichnen';

  const erledigt = [];
  let bestaetigt;
  try {
    await rufeStreng('bot_strategie_uebertragen', { botId: bot.id, eingaben, zeitrahmen: werte.timeframe });
    erledigt.push(t('optuna.schritt_strategie_kurz'));
    bestaetigt = await rufeStreng('push_bot_config', {
      botId: bot.id, leverage: werte.leverage, reservePct: werte.reservePct, maxUsdt: werte.maxUsdt });
    erledigt.push(t('optuna.schritt_werte'));
    await rufeStreng('set_bot_signal_profile', { botId: bot.id, symbol: werte.symbol, timeframe: werte.timeframe });
  } catch (e) {
    const schon = erledigt.length ? t('optuna.schritte_schon', { schritte: erledigt.join(', ') }) : t('optuna.schritte_keine');
    fehlerBanner(`${e}\n${schon}`, { bleibt: true });
    await botsNeuLaden();
    return undefined;
  }
  await botsNeuLaden();
  z.botApplied = { botId: bot.id, name: bot.name, leverage: bestaetigt?.leverage, reserve_pct: bestaetigt?.reserve_pct,
    max_usdt: bestaetigt?.max_usdt ?? null };
  meldung(`${bot.name}: ✓ ${t('bots.transferred')}`, 'ok');
  return undefined;
}

async function einrichten() {
  if (!verwendbar() || z.einrichtenBusy || !z.neu) return 'ohne-zeichnen';
  const werte = formOderWarnung();
  if (!werte) return 'ohne-zeichnen';
  const n = z.neu;
  const name = n.name.trim();
  const slug = n.slug.trim().toLowerCase();
  const coin = muenzeNormal(n.coin);
  if (!name || !slug || !coin || (!n.accountId && !n.dryRun)) {
    const fehler = [['name', name], ['slug', slug], ['coin', coin]].filter(([, w]) => !w)
      .map(([feld]) => ({ feld: `[data-neu="${feld}"]`, text: t('feld.fehlt') }));
    if (!n.accountId && !n.dryRun) fehler.push({ feld: '[data-neu="accountId"]', text: t('feld.konto', { probe: t('optuna.bot_new_dry') }) });
    feldFehlerZeigen(document.querySelector('.bot-werte') ?? document, fehler);
    meldung(t('optuna.bot_new_fields'), 'warn');
    return 'ohne-zeichnen';
  }
  const telegram = (await rufe('credential_exists', { key: 'telegram_token' }, false)) === true
    && (await rufe('credential_exists', { key: 'telegram_chat_id' }, false)) === true;
  const konto = z.konten.find((k) => k?.id === n.accountId);
  const teile = [];
  if (!telegram) teile.push(t('optuna.bot_new_no_telegram'));
  teile.push(t('optuna.bot_new_confirm', {
    name, coin, hebel: werte.leverage, reserve: Format.number(werte.reservePct, 1), max: maxText(werte.maxUsdt),
    symbol: werte.symbol, timeframe: werte.timeframe, konto: konto?.name || n.accountId || '—' }));
  teile.push(`${t('optuna.bot_new_margin')}: ${n.cross ? 'Cross' : 'Isolated'}\n${t(n.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint')}`);
  if (konto?.testnet === true) teile.push(t('optuna.bot_new_testnet_note'));
  if (n.dryRun) teile.push(t('optuna.bot_new_dry_note'));
  if (!(await bestaetige(teile.join('\n\n'), { ja: t('optuna.bot_new_create') }))) return 'ohne-zeichnen';

  z.einrichtenBusy = true;
  anzeige.zeichnen();
  try {
    const r = await rufeStreng('bot_einrichten', { eingabe: {
      name, slug, symbol: coin, signalSymbol: werte.symbol, timeframe: werte.timeframe, leverage: werte.leverage,
      reservePct: werte.reservePct, maxUsdt: werte.maxUsdt, slPct: null, accountId: n.accountId || null,
      cross: n.cross, dryRun: n.dryRun, testnet: false, eingaben: eingabenAus(aktuelleParameter(z)) } });
    await botsNeuLaden();
    z.alertBot = r?.bot_id ?? null;
    z.neuerBot = false;
    z.neu = null;
    z.botApplied = { botId: r?.bot_id, name: r?.name ?? name, leverage: werte.leverage, reserve_pct: werte.reservePct,
      max_usdt: werte.maxUsdt };
    meldung(t('optuna.bot_new_done', { name: r?.name ?? name }), 'ok');
  } catch (e) {
    fehlerBanner(e, { bleibt: true });
  } finally {
    z.einrichtenBusy = false;
  }
  return undefined;
}

async function starten() {
  const a = z.botApplied;
  if (!a || a.botId !== z.alertBot || !verwendbar()) return 'ohne-zeichnen';
  if (!(await bestaetige(t('optuna.bot_start_confirm', { name: a.name }), { ja: t('optuna.bot_start') }))) return 'ohne-zeichnen';
  const antwort = await rufeStreng('send_bot_control', { botId: a.botId, action: 'start' });
  meldung(`${a.name}: ${antwort}`, 'ok');
  return 'ohne-zeichnen';
}

export const aktionen = {
  begriff: async (k) => { begriff = begriff === k.dataset.begriff ? null : k.dataset.begriff; },
  'bot-uebertragen': uebertragen,
  'bot-einrichten': einrichten,
  'bot-starten': starten,
};

// Form fields keep what is typed; the selector and the new bot's choices redraw.
export function beiAenderung(el, { tippen = false } = {}) {
  const name = el?.dataset?.bot;
  const neu = el?.dataset?.neu;
  if (name === 'wahl') {
    if (tippen) return false;
    z.neuerBot = el.value === 'neu';
    z.alertBot = el.value && el.value !== 'neu' ? Number(el.value) : null;
    if (z.neuerBot && !z.neu) z.neu = neueBotWerte(z.botForm?.symbol, z.konten, z.bots);
    return true;
  }
  if (name && z.botForm) {
    z.botForm[name] = el.value;
    return false;
  }
  if (neu && z.neu) {
    if (neu === 'dryRun') z.neu.dryRun = el.checked;
    else if (neu === 'cross') z.neu.cross = el.value === '1';
    else z.neu[neu] = el.value;
    return !tippen && ['accountId', 'cross', 'dryRun'].includes(neu);
  }
  return false;
}
