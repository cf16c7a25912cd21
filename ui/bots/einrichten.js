// The bot creation form: the new bot's values, the checks, the confirmation,
// the setup call with its steps, and the offer to start the bot. The Bots
// screen opens it in a dialog; a scan report can embed it with its values
// (neuesFormular with `quelle` and `eingaben`).
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng, hoere, artVon } from '../shell/rufe.js';
import { meldung, fehlerBanner, bestaetige, ladeZustand, formularDialog } from '../shell/rueckmeldung.js';
import { Format, maskiere } from '../shell/format.js';
import { feldFehlerZeigen, feldFehlerWeg } from '../shell/feldfehler.js';
import {
  vorbelegen, kontoHalten, belegteKonten, eingabePruefen, feldFehlerListe, schritte, hoechstMinuten, dauer, schrittStand,
  NEU_FELDER,
} from './einrichten-logik.js';

// The core announces each step of a setup as it begins: { kennung, schritt }
// with schritt one of the ids of `schritte`.
export const FORTSCHRITT = 'einrichtung-fortschritt';

// Required fields carry the mark; hints read as examples.
const PFLICHT = ' aria-required="true"';
const beispiel = (wert) => ` placeholder="${th('feld.beispiel', { wert })}"`;

const kontoName = (konten, id) => (konten.find((k) => k.id === id)?.name ?? id) || '\u2014';

// One form. optionen: { quelle: {symbol, timeframe, leverage}, eingaben: the
// twelve strategy values or null, mitTitel, beiFertig(antwort) }.
export function neuesFormular({ quelle = {}, eingaben = null, mitTitel = true, beiFertig } = {}) {
  const f = {
    root: null,
    konten: [],
    bots: [],
    busy: false,
    start: 0,
    schritt: null,
    applied: null,
    ...vorbelegen(quelle),
  };

  function feldHtml(name, key, wert, extra = '') {
    return `<label class="feld"><span>${th(key)}</span>
      <input type="text" data-form="${name}" value="${maskiere(wert)}" autocomplete="off" spellcheck="false"${extra}></label>`;
  }

  function kontoOptionen() {
    const belegt = belegteKonten(f.bots);
    const optionen = [`<option value="">${th('optuna.bot_new_account_pick')}</option>`];
    for (const k of f.konten) {
      let label = k.name;
      if (k.testnet === true) label += ` · ${uebersetze('hl_account.testnet_badge')}`;
      if (belegt.has(k.id)) label += ` · ${belegt.get(k.id)}`;
      optionen.push(`<option value="${maskiere(k.id)}"${belegt.has(k.id) ? ' disabled' : ''}${k.id === f.neu.accountId ? ' selected' : ''}>${maskiere(label)}</option>`);
    }
    return optionen.join('');
  }

  function neuHtml() {
    const n = f.neu;
    const konto = f.konten.find((k) => k.id === n.accountId);
    return `<fieldset class="einrichten-neu"${f.busy ? ' disabled' : ''}>
      <div class="form-reihe">
        ${feldHtml('name', 'optuna.bot_new_name', n.name, ` maxlength="40"${PFLICHT}${beispiel('BTC Bot')}`)}
        ${feldHtml('slug', 'optuna.bot_new_slug', n.slug, ` maxlength="24"${PFLICHT}${beispiel('btc')}`)}
        ${feldHtml('coin', 'optuna.bot_new_coin', n.coin, ` maxlength="20"${PFLICHT}${beispiel('BTC')}`)}
      </div>
      <div class="form-reihe">
        <label class="feld"><span>${th('optuna.bot_new_account')}</span>
          <select data-form="accountId"${n.dryRun ? '' : PFLICHT}>${kontoOptionen()}</select></label>
        <label class="feld"><span>${th('optuna.bot_new_margin')}</span>
          <select data-form="cross">
            <option value="nein"${n.cross ? '' : ' selected'}>${th('bots.isolated')}</option>
            <option value="ja"${n.cross ? ' selected' : ''}>${th('bots.cross')}</option>
          </select></label>
        <label class="feld-haken" title="${th('optuna.bot_new_dry_hint')}">
          <input type="checkbox" data-form="dryRun"${n.dryRun ? ' checked' : ''}><span>${th('optuna.bot_new_dry')}</span></label>
      </div>
      <p class="hinweis">${th(n.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint')}</p>
      ${konto?.testnet === true ? `<p class="hinweis hinweis-akzent">${th('optuna.bot_new_testnet_note')}</p>` : ''}
      ${n.dryRun ? `<p class="hinweis hinweis-akzent">${th('optuna.bot_new_dry_hint')}</p>` : ''}
    </fieldset>`;
  }

  function laufHtml() {
    if (!f.busy) return '';
    const liste = schrittStand(schritte(Boolean(eingaben)), f.schritt);
    const gesamt = liste.reduce((n, s) => n + s.sekunden, 0);
    const marke = { fertig: '✓', laeuft: '●', wartet: '○' };
    return `<div class="einrichten-lauf" role="status">
      <ol class="lauf-schritte">${liste.map((s) => `<li data-stand="${s.stand}">
        <span class="lauf-marke" aria-hidden="true">${marke[s.stand]}</span>
        <span class="lauf-text">${th(s.key)}</span>
        <span class="lauf-grenze zahl">${th('optuna.schritt_bis', { sekunden: s.sekunden })}</span>
      </li>`).join('')}</ol>
      <p class="lauf-zeit zahl" data-gesamt="${gesamt}">${laufZeit(gesamt)}</p>
    </div>`;
  }

  const laufZeit = (gesamt) => th('optuna.laeuft_seit', {
    zeit: dauer((Date.now() - f.start) / 1000), max: dauer(gesamt),
  });

  function angewandtHtml() {
    const a = f.applied;
    if (!a) return '';
    return `<div class="einrichten-fertig" role="status">
      <p>${th('optuna.bot_applied', {
    name: a.name,
    hebel: a.leverage,
    reserve: Format.number(a.reserve_pct, 1),
    max: a.max_usdt === null ? uebersetze('bots.max_none') : Format.number(a.max_usdt, 0),
  })}</p>
      <button type="button" class="btn btn-primary" data-aktion="starten">${th('optuna.bot_start')}</button>
    </div>`;
  }

  function html() {
    const fo = f.form;
    const aus = f.busy ? ' disabled' : '';
    const knopfText = f.busy
      ? th('optuna.bot_new_busy', { minuten: hoechstMinuten(Boolean(eingaben)) }) : th('optuna.bot_new_create');
    return `<div class="einrichten">
      ${mitTitel ? `<h2 class="modal-titel">${th('optuna.bot_new_title')}</h2>` : ''}
      ${quelle?.symbol ? `<p class="hinweis">${th('optuna.bot_prefill_hint')}</p>` : `<p class="hinweis">${th('optuna.bot_new_intro')}</p>`}
      <p class="hinweis hinweis-leise pflicht-hinweis">${th('feld.pflicht_hinweis')}</p>
      <fieldset class="einrichten-werte"${f.busy || f.applied ? ' disabled' : ''}>
        <div class="form-reihe">
          ${feldHtml('leverage', 'bots.leverage', fo.leverage, ` inputmode="numeric"${PFLICHT}${beispiel('5 (1–20)')}`)}
          ${feldHtml('reserve', 'bots.reserve_feld', fo.reserve, ` inputmode="decimal"${PFLICHT}${beispiel('15')}`)}
          ${feldHtml('max', 'bots.max_usdt', fo.max, ` inputmode="decimal" placeholder="${th('bots.max_none')}"`)}
        </div>
        <div class="form-reihe">
          ${feldHtml('symbol', 'bots.signal_symbol', fo.symbol, ` maxlength="24"${PFLICHT}${beispiel('BTCUSDT')}`)}
          ${feldHtml('timeframe', 'bots.signal_timeframe', fo.timeframe, ` maxlength="6"${PFLICHT}${beispiel('60')}`)}
        </div>
        <p class="sl-zeile">${th('bericht.e_sl')}: ${th('bericht.e_sl_wert')}</p>
      </fieldset>
      ${f.applied ? '' : neuHtml()}
      ${f.applied ? '' : `<div class="knopfreihe">
        <button type="button" class="btn btn-primary" data-aktion="einrichten"${aus}>${knopfText}</button>
      </div>
      <p class="hinweis hinweis-leise">${th('optuna.bot_new_hint')}</p>`}
      ${laufHtml()}
      ${angewandtHtml()}
    </div>`;
  }

  function zeichnen() {
    if (!f.root?.isConnected) return;
    const fokus = document.activeElement?.dataset?.form;
    // A wrong field stays marked until it is changed.
    const fehler = [...f.root.querySelectorAll('[data-form][data-feld-fehler]')].map((el) => ({
      feld: `[data-form="${el.dataset.form}"]`, text: document.getElementById(el.dataset.feldFehler)?.textContent ?? '',
    }));
    f.root.innerHTML = html();
    feldFehlerZeigen(f.root, fehler, { fokus: false });
    if (fokus) f.root.querySelector(`[data-form="${fokus}"]`)?.focus();
  }

  async function listenLaden() {
    const [bots, konten] = await Promise.all([rufe('get_bot_configs', {}, null), rufe('hl_account_list', {}, [])]);
    if (Array.isArray(bots)) f.bots = bots;
    f.konten = Array.isArray(konten) ? konten : [];
    f.neu.accountId = kontoHalten(f.neu.accountId, f.konten, f.bots);
  }

  function bestaetigungsText(e, telegram) {
    const teile = [];
    if (!telegram) teile.push(uebersetze('optuna.bot_new_no_telegram'));
    teile.push(uebersetze('optuna.bot_new_confirm', {
      name: e.name,
      coin: e.symbol,
      hebel: e.leverage,
      reserve: Format.number(e.reservePct, 1),
      max: e.maxUsdt === null ? uebersetze('bots.max_none') : Format.number(e.maxUsdt, 0),
      symbol: e.signalSymbol,
      timeframe: e.timeframe,
      konto: kontoName(f.konten, e.accountId),
    }));
    teile.push(`${uebersetze('optuna.bot_new_margin')}: ${e.cross ? 'Cross' : 'Isolated'}\n`
      + uebersetze(e.cross ? 'optuna.bot_new_cross_hint' : 'optuna.bot_new_isolated_hint'));
    if (f.konten.find((k) => k.id === e.accountId)?.testnet === true) teile.push(uebersetze('optuna.bot_new_testnet_note'));
    if (e.dryRun) teile.push(uebersetze('optuna.bot_new_dry_note'));
    return teile.join('\n\n');
  }

  async function einrichten(knopf) {
    const geprueft = eingabePruefen(f.form, f.neu, eingaben);
    const fehler = feldFehlerListe(f.form, f.neu);
    if (geprueft.warnung || fehler.length) {
      const werte = { probe: uebersetze('optuna.bot_new_dry') };
      feldFehlerZeigen(f.root, fehler.map((x) => ({ feld: `[data-form="${x.feld}"]`, text: uebersetze(x.key, { ...werte, ...x.werte }) })));
      // The toast sums it up; the fields say what to change. Of the bot's
      // own fields it names just those still wrong.
      const neuFalsch = fehler.filter((x) => NEU_FELDER.includes(x.feld));
      const nurNeu = neuFalsch.length === fehler.length;
      meldung(nurNeu
        ? uebersetze('feld.noch_pruefen', { felder: neuFalsch.map((x) => feldName(x.feld)).join(', ') })
        : uebersetze('optuna.bot_fields_missing'), 'warn');
      return;
    }
    feldFehlerWeg(f.root);
    const e = geprueft.eingabe;
    const [token, chat] = await Promise.all([
      rufe('credential_exists', { key: 'telegram_token' }, false),
      rufe('credential_exists', { key: 'telegram_chat_id' }, false),
    ]);
    if (!await bestaetige(bestaetigungsText(e, token === true && chat === true), { ja: uebersetze('optuna.bot_new_create') })) return;
    f.busy = true;
    f.start = Date.now();
    f.schritt = null;
    ladeZustand(knopf, true);
    zeichnen();
    const weg = hoere(FORTSCHRITT, (d) => {
      if (d?.kennung !== e.slug) return;
      f.schritt = String(d.schritt ?? '');
      zeichnen();
    });
    const uhr = setInterval(() => {
      const el = f.root?.querySelector('.lauf-zeit');
      if (el) el.textContent = laufZeit(Number(el.dataset.gesamt));
    }, 1000);
    try {
      const antwort = await rufeStreng('bot_einrichten', { eingabe: e });
      await listenLaden();
      f.applied = {
        botId: antwort?.bot_id, name: antwort?.name ?? e.name,
        leverage: e.leverage, reserve_pct: e.reservePct, max_usdt: e.maxUsdt,
      };
      meldung(uebersetze('optuna.bot_new_done', { name: f.applied.name }), 'ok');
      if (antwort?.warnungen?.length) meldung(antwort.warnungen.join('\n'), 'warn');
      beiFertig?.(antwort);
    } catch (err) {
      fehlerBanner(err, { bleibt: true, aktionen: vorhandenerBot(err, e) });
    } finally {
      weg();
      clearInterval(uhr);
      f.busy = false;
      zeichnen();
    }
  }

  // A bot of that identifier is on the server without a row here (often a
  // setup that broke off): take it into the list, or remove it from the server.
  function vorhandenerBot(fehler, e) {
    if (artVon(fehler) !== 'schon_vorhanden') return [];
    const versuche = async (f) => {
      try { return await f(); } catch (err) { fehlerBanner(err, { bleibt: true }); return false; }
    };
    return [
      { text: uebersetze('bots.server_bot_take'), tun: () => versuche(async () => {
        await rufeStreng('bot_uebernehmen', { kennung: e.slug, name: e.name });
        await listenLaden();
        meldung(uebersetze('bots.server_bot_taken', { kennung: e.slug }), 'ok');
        return true;
      }) },
      { text: uebersetze('bots.server_bot_remove'), tun: () => versuche(async () => {
        if (!await bestaetige(uebersetze('bots.server_bot_remove_confirm', { kennung: e.slug }), { ja: uebersetze('bots.server_bot_remove') })) return false;
        await rufeStreng('bot_vom_server_entfernen', { kennung: e.slug });
        meldung(uebersetze('bots.server_bot_removed', { kennung: e.slug }), 'ok');
        return true;
      }) },
    ];
  }

  async function starten(knopf) {
    const a = f.applied;
    if (!a || !await bestaetige(uebersetze('optuna.bot_start_confirm', { name: a.name }), { ja: uebersetze('optuna.bot_start') })) return;
    ladeZustand(knopf, true);
    try {
      const antwort = await rufeStreng('send_bot_control', { botId: Number(a.botId), action: 'start' });
      meldung(`${a.name}: ${antwort}`, 'ok');
    } catch (err) {
      fehlerBanner(err);
    } finally {
      ladeZustand(knopf, false);
    }
  }

  function eingabe(ev) {
    const el = ev.target.closest('[data-form]');
    if (!el) return;
    const name = el.dataset.form;
    if (name in f.form) f.form[name] = el.value;
    else if (name === 'cross') { f.neu.cross = el.value === 'ja'; zeichnen(); } else if (name === 'dryRun') { f.neu.dryRun = el.checked; zeichnen(); } else if (name === 'accountId') { f.neu.accountId = el.value || null; zeichnen(); } else f.neu[name] = el.value;
  }

  // A field's caption as the form shows it.
  function feldName(name) {
    const span = f.root?.querySelector(`[data-form="${name}"]`)?.closest('label')?.querySelector(':scope > span:not(.feld-fehler)');
    return span?.textContent.trim() ?? name;
  }

  function klick(ev) {
    const knopf = ev.target.closest('[data-aktion]');
    if (!knopf || knopf.disabled || !f.root?.contains(knopf)) return;
    if (knopf.dataset.aktion === 'einrichten') einrichten(knopf);
    else if (knopf.dataset.aktion === 'starten') starten(knopf);
  }

  return {
    zustand: f,
    html,
    // Draws into el and loads the bots and accounts; answers the unmount.
    mount(el) {
      f.root = el;
      el.innerHTML = html();
      el.addEventListener('input', eingabe);
      el.addEventListener('change', eingabe);
      el.addEventListener('click', klick);
      listenLaden().then(zeichnen);
      return () => {
        el.removeEventListener('input', eingabe);
        el.removeEventListener('change', eingabe);
        el.removeEventListener('click', klick);
        f.root = null;
      };
    },
  };
}

// The form in a dialog of its own.
export function einrichtenOeffnen(optionen = {}) {
  const formular = neuesFormular(optionen);
  formularDialog('<div class="einrichten-host"></div>', (box) => {
    box.classList.add('modal-breit');
    formular.mount(box.querySelector('.einrichten-host'));
  });
  return formular;
}
