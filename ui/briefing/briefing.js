// The morning briefing: the assistant's summary, quotes, today's earnings,
// macro values and headlines of the shown briefing, the latest briefings,
// and the dialog "Märkte & Quellen" (opened by itself once on first use).
import { th, uebersetze, aktuelleSprache, datumsSprache } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { Format, maskiere } from '../shell/format.js';
import { meldung, ladeZustand, formularDialog } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import {
  GRUPPEN, FREI_GRUPPE, QUELLEN, gewaehlteGruppen, hatAuswahl, dialogSymbole, sammeln, kursStellen, zeitLesen,
  verlaufTitel, zusammenfassungHtml, marktName, hinweisMitLinks,
} from './briefing-logik.js';

const ICON = '<svg viewBox="0 0 24 24" width="20" height="20" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">'
  + '<path d="M3 18h18M7 18a5 5 0 0 1 10 0"/><path d="M12 6v3M5.6 10.6l2 2M18.4 10.6l-2 2M2.5 14.5h2M19.5 14.5h2"/></svg>';

// The screen's state lives as long as the page.
const s = {
  gezeigt: null,
  verlauf: [],
  config: { fmp_configured: false, fred_configured: false, databento_configured: false, markets_chosen: false },
  markets: null,
  busy: false,
};
let root = null;
let dialogZu = null;
let ersterLaufAngeboten = false;

const t = (key, werte) => uebersetze(key, werte);

function zeit(text) {
  const d = zeitLesen(text);
  if (!d) return String(text ?? '');
  return d.toLocaleString(datumsSprache(), { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

async function laden() {
  const [config, verlauf, markets] = await Promise.all([
    rufe('get_briefing_config', {}, s.config),
    rufe('get_briefings', {}, []),
    rufe('get_market_config', {}, s.markets),
  ]);
  s.config = config ?? s.config;
  s.verlauf = Array.isArray(verlauf) ? verlauf : [];
  s.markets = markets ?? s.markets;
  if (!s.gezeigt && s.verlauf.length) s.gezeigt = s.verlauf[0];
  zeichnen();
}

// --- Drawing ---------------------------------------------------------------------

function maerkteZeile() {
  if (!s.markets) return '';
  const gruppen = gewaehlteGruppen(s.markets);
  if (!gruppen.length) return `<p class="hinweis hinweis-warn briefing-maerkte">${th('briefing.no_markets')}</p>`;
  const teile = gruppen.map((g) => `${th(`briefing.group_${g.key}`)} (${g.anzahl})`).join(' · ');
  return `<p class="hinweis briefing-maerkte"><strong>${th('briefing.your_markets')}:</strong> ${teile}</p>`;
}

function kopfZeile(titel, pill) {
  return `<div class="karte-kopf"><h2>${th(titel)}</h2>${pill ?? ''}</div>`;
}

// A section that did not answer "ok": its pill and one line.
function zustandHtml(abschnitt) {
  if (abschnitt.status === 'not_configured')
    return { pill: `<span class="pill pill-leise">${th('briefing.not_configured')}</span>`, zeile: th('briefing.not_configured_hint') };
  if (abschnitt.status === 'pending')
    return { pill: `<span class="pill pill-leise">${th('briefing.pending')}</span>`, zeile: th('briefing.databento_pending') };
  return {
    pill: `<span class="pill pill-aus">${th('briefing.error')}</span>`,
    zeile: `${th('briefing.source_error')}: ${maskiere(abschnitt.message ?? '')}`,
  };
}

function karte(titel, abschnitt, klasse, items) {
  if (!abschnitt) return '';
  if (abschnitt.status !== 'ok') {
    const z = zustandHtml(abschnitt);
    return `<section class="card ${klasse}">${kopfZeile(titel, z.pill)}<p class="hinweis">${z.zeile}</p></section>`;
  }
  const liste = Array.isArray(abschnitt.items) ? abschnitt.items : [];
  return `<section class="card ${klasse}">${kopfZeile(titel)}${items(liste)}</section>`;
}

const keine = () => `<p class="hinweis briefing-leer">${th('briefing.no_entries')}</p>`;

function kurse(liste) {
  const kacheln = liste.map((q) => {
    const a = typeof q.change_pct === 'number' ? q.change_pct : null;
    const art = a === null ? '' : a >= 0 ? ' is-up' : ' is-down';
    return `<div class="briefing-kurs"><span class="briefing-kurs-name">${maskiere(marktName(q.symbol, q.label, uebersetze))}</span>
      <span class="briefing-kurs-preis">${maskiere(Format.number(q.price, kursStellen(q.price)))}</span>
      <span class="briefing-kurs-aenderung${art}">${maskiere(Format.percent(a, 2))}</span></div>`;
  }).join('');
  return `<div class="briefing-kurse">${kacheln}</div>`;
}

function termine(liste) {
  if (!liste.length) return keine();
  return `<ul class="briefing-liste">${liste.map((e) => `<li><strong>${maskiere(e.symbol)}</strong>
    <span class="hinweis">${maskiere(e.time ?? '—')}</span>
    <span class="briefing-eps">EPS ${maskiere(typeof e.eps_estimate === 'number' ? Format.number(e.eps_estimate, 2) : '—')}</span></li>`).join('')}</ul>`;
}

function makro(liste) {
  if (!liste.length) return keine();
  return `<ul class="briefing-liste">${liste.map((m) => `<li><span>${maskiere(m.label)}</span>
    <span class="briefing-wert">${maskiere(m.value)} · ${maskiere(m.date)}</span></li>`).join('')}</ul>`;
}

function schlagzeilen(liste) {
  if (!liste.length) return keine();
  return `<ul class="briefing-liste briefing-news">${liste.map((n) => {
    const unter = `${n.site ?? ''} ${typeof n.published === 'string' ? Array.from(n.published).slice(0, 16).join('') : ''}`.trim();
    return `<li><span class="briefing-titel">${maskiere(n.title)}</span>${unter ? `<span class="hinweis">${maskiere(unter)}</span>` : ''}</li>`;
  }).join('')}</ul>`;
}

function briefingHtml() {
  const b = s.gezeigt;
  if (!b) return s.busy ? '' : `<section class="card"><p class="leer">${th('briefing.empty')}</p></section>`;
  const d = b.raw_data ?? {};
  const einordnung = b.summary
    ? `${kopfZeile('briefing.summary', `<span class="hinweis">${maskiere(zeit(b.generated_at))}</span>`)}<div class="briefing-text">${zusammenfassungHtml(b.summary)}</div>`
    : `${kopfZeile('briefing.summary')}<p class="hinweis hinweis-warn">${th('briefing.no_claude')}</p>`;
  return `<section class="card briefing-einordnung">${einordnung}</section>
    ${d.quotes?.status === 'ok' ? `<section class="card">${kopfZeile('briefing.quotes')}${kurse(d.quotes.items ?? [])}</section>` : karte('briefing.quotes', d.quotes, '', kurse)}
    <div class="briefing-reihe">${karte('briefing.earnings', d.earnings, '', termine)}${karte('briefing.macro', d.macro_data, '', makro)}</div>
    ${karte('briefing.news', d.news, '', schlagzeilen)}`;
}

function verlaufHtml() {
  if (!s.verlauf.length) return '';
  const eintraege = s.verlauf.map((b) => {
    const aktiv = s.gezeigt && b.id === s.gezeigt.id ? ' is-active' : '';
    const titel = verlaufTitel(b.summary);
    return `<button type="button" class="briefing-eintrag${aktiv}" data-action="show" data-id="${maskiere(String(b.id))}">
      <span class="briefing-eintrag-titel">${titel ? maskiere(titel) : th('briefing.no_summary')}</span>
      <span class="hinweis">${maskiere(zeit(b.generated_at))}</span></button>`;
  }).join('');
  return `<section class="card briefing-verlauf">${kopfZeile('briefing.history')}<div class="briefing-eintraege">${eintraege}</div></section>`;
}

function render() {
  return `<section class="screen screen-briefing">
    <header class="screen-kopf briefing-kopf">
      <div class="briefing-kopfzeile"><h1>${th('module.briefing.title')}</h1>
        <div class="knopfreihe">
          <button type="button" class="btn" data-action="open-settings">${th('briefing.settings')}</button>
          <button type="button" class="btn btn-primary" data-action="generate"${s.busy ? ' disabled data-loading' : ''}>${th(s.busy ? 'briefing.working' : 'briefing.create')}</button>
        </div></div>
      <p class="screen-beschreibung">${th('module.briefing.desc')}</p>
      ${maerkteZeile()}
    </header>
    ${s.busy ? `<p class="hinweis briefing-arbeitet">${th('briefing.working_hint')}</p>` : ''}
    ${briefingHtml()}
    ${verlaufHtml()}
  </section>`;
}

function zeichnen() {
  if (!root) return;
  root.innerHTML = render();
}

// --- Actions -------------------------------------------------------------------------

async function erstellen() {
  if (!hatAuswahl(s.markets)) {
    meldung(t('briefing.no_markets'), 'warn');
    return;
  }
  s.busy = true;
  zeichnen();
  try {
    s.gezeigt = await rufeStreng('generate_morning_briefing', { language: aktuelleSprache() });
    await laden();
  } catch (e) {
    const text = String(e instanceof Error ? e.message : e);
    meldung(text.includes('no_markets_selected') ? t('briefing.no_markets') : text, 'warn');
  }
  s.busy = false;
  zeichnen();
}

function dialogHtml(ersterLauf) {
  const gruppen = GRUPPEN.map((key) => {
    const an = Boolean(s.markets?.markets?.[key]?.enabled);
    // A group switched off shows its markets unticked and locked; what was
    // ticked comes back when it is switched on again.
    const symbole = dialogSymbole(key, s.markets).map((x) => `<label class="haken briefing-symbol">
        <input type="checkbox" data-symbol="${maskiere(x.symbol)}"${x.an && an ? ' checked' : ''}${an ? '' : ` disabled data-war="${x.an ? '1' : ''}"`}>
        ${x.label ? `${maskiere(marktName(x.symbol, x.label, uebersetze))} <code>${maskiere(x.symbol)}</code>` : `<code>${maskiere(x.symbol)}</code>`}</label>`).join('');
    const frei = key === FREI_GRUPPE
      ? `<label class="feld briefing-frei"><span>${th('briefing.own_symbols')}</span><input type="text" data-frei placeholder="MSFT, AMZN, META" autocomplete="off" spellcheck="false"${an ? '' : ' disabled'}></label>`
      : '';
    return `<fieldset class="briefing-gruppe${an ? ' is-chosen' : ''}" data-gruppe="${key}">
      <legend><label class="haken"><input type="checkbox" data-gruppe-an${an ? ' checked' : ''}> ${th(`briefing.group_${key}`)}</label></legend>
      <div class="briefing-symbole">${symbole}</div>${frei}</fieldset>`;
  }).join('');
  const quellen = QUELLEN.map((q) => {
    const da = Boolean(s.config[`${q}_configured`]);
    return `<div class="briefing-quelle" data-quelle="${q}">
      <div class="karte-kopf"><h4>${th(`briefing.source_${q}`)}</h4><span class="pill ${da ? 'pill-ok' : 'pill-leise'}">${th(da ? 'briefing.configured' : 'briefing.not_configured')}</span></div>
      <p class="hinweis">${hinweisMitLinks(uebersetze(`briefing.source_${q}_hint`), maskiere)}</p>
      <div class="briefing-schluessel"><input type="password" data-schluessel placeholder="${th('briefing.key_placeholder')}" autocomplete="off" spellcheck="false" aria-label="${th(`briefing.source_${q}`)}">
        <button type="button" class="btn" data-dialog="key-save">${th('briefing.save_key')}</button>
        ${da ? `<button type="button" class="btn btn-leise" data-dialog="key-remove">${th('briefing.remove_key')}</button>` : ''}</div></div>`;
  }).join('');
  return `<div class="briefing-dialog">
    <h2>${th(ersterLauf ? 'briefing.first_run_title' : 'briefing.settings')}</h2>
    <p class="hinweis">${th(ersterLauf ? 'briefing.first_run_hint' : 'briefing.settings_hint')}</p>
    <h3 class="abschnitt-titel">${th('briefing.markets')}</h3>
    <div class="briefing-gruppen">${gruppen}</div>
    <h3 class="abschnitt-titel">${th('briefing.sources')}</h3>
    <p class="hinweis">${th('briefing.sources_hint')}</p>
    ${quellen}
    <div class="modal-knoepfe"><button type="button" class="btn" data-dialog="cancel">${th('common.cancel')}</button>
      <button type="button" class="btn btn-primary" data-dialog="save">${th(ersterLauf ? 'briefing.save_and_start' : 'briefing.save_key')}</button></div>
  </div>`;
}

// Switching a group: off keeps its ticks aside, on brings them back (all of
// its markets when none were ticked).
function gruppeSchalten(gruppe, an) {
  gruppe.classList.toggle('is-chosen', an);
  const haken = [...gruppe.querySelectorAll('[data-symbol]')];
  if (an) {
    const keiner = !haken.some((c) => c.dataset.war === '1');
    for (const c of haken) {
      c.disabled = false;
      c.checked = keiner || c.dataset.war === '1';
    }
  } else {
    for (const c of haken) {
      c.dataset.war = c.checked ? '1' : '';
      c.checked = false;
      c.disabled = true;
    }
  }
  const frei = gruppe.querySelector('[data-frei]');
  if (frei) frei.disabled = !an;
}

function eingabenLesen(box) {
  const eingaben = {};
  for (const f of box.querySelectorAll('[data-gruppe]')) {
    eingaben[f.dataset.gruppe] = {
      enabled: f.querySelector('[data-gruppe-an]').checked,
      symbols: [...f.querySelectorAll('[data-symbol]')].filter((c) => (c.disabled ? c.dataset.war === '1' : c.checked))
        .map((c) => c.dataset.symbol),
      frei: f.querySelector('[data-frei]')?.value ?? '',
    };
  }
  return sammeln(eingaben);
}

async function schluesselSpeichern(quelle, feld) {
  const key = feld.value.trim();
  if (!key) {
    feldFehlerZeigen(feld.closest('.modal') ?? document, [{ feld, text: t('briefing.key_missing') }]);
    meldung(t('briefing.key_missing'), 'warn');
    return;
  }
  try {
    await rufeStreng('save_briefing_key', { source: quelle, key });
    feld.value = '';
    s.config = { ...s.config, [`${quelle}_configured`]: true };
    meldung(t('briefing.key_saved'), 'ok');
  } catch (e) {
    meldung(String(e instanceof Error ? e.message : e), 'warn');
  }
}

function dialogOeffnen(ersterLauf = false) {
  if (!s.markets || dialogZu) return;
  dialogZu = formularDialog(dialogHtml(ersterLauf), (box, schliessen) => {
    box.classList.add('briefing-modal');
    box.addEventListener('change', (e) => {
      const an = e.target.closest('[data-gruppe-an]');
      if (an) gruppeSchalten(an.closest('[data-gruppe]'), an.checked);
    });
    box.addEventListener('click', async (e) => {
      const knopf = e.target.closest('[data-dialog]');
      if (!knopf || knopf.disabled) return;
      const quelle = knopf.closest('[data-quelle]')?.dataset.quelle;
      const was = knopf.dataset.dialog;
      if (was === 'cancel') { schliessen(); return; }
      // A key page opens in the browser, by the core's opener.
      if (was === 'link') {
        e.preventDefault();
        rufe('einrichtung_link', { ziel: knopf.dataset.ziel }, null);
        return;
      }
      ladeZustand(knopf, true);
      try {
        if (was === 'key-save') await schluesselSpeichern(quelle, knopf.closest('[data-quelle]').querySelector('[data-schluessel]'));
        else if (was === 'key-remove') {
          await rufe('save_briefing_key', { source: quelle, key: '' }, null);
          s.config = { ...s.config, [`${quelle}_configured`]: false };
          meldung(t('briefing.key_removed'), 'info');
        } else if (was === 'save') {
          const markets = eingabenLesen(box);
          if (!hatAuswahl(markets)) {
            meldung(t('briefing.no_markets'), 'warn');
            return;
          }
          try {
            await rufeStreng('save_market_config', { markets });
          } catch (err) {
            meldung(String(err instanceof Error ? err.message : err), 'warn');
            return;
          }
          s.markets = markets;
          s.config = { ...s.config, markets_chosen: true };
          schliessen();
          await laden();
          if (ersterLauf) await erstellen();
        }
      } finally {
        if (knopf.isConnected) ladeZustand(knopf, false);
      }
    });
  });
  const zu = dialogZu;
  // Whatever closed the dialog, it is no longer open.
  const beobachter = new MutationObserver(() => {
    if (!document.querySelector('.briefing-modal')) {
      if (dialogZu === zu) dialogZu = null;
      beobachter.disconnect();
    }
  });
  beobachter.observe(document.body, { childList: true });
}

async function klick(e) {
  const knopf = e.target.closest('[data-action]');
  if (!knopf || knopf.disabled || !root?.contains(knopf)) return;
  const was = knopf.dataset.action;
  if (was === 'show') {
    const b = s.verlauf.find((x) => String(x.id) === knopf.dataset.id);
    if (b) { s.gezeigt = b; zeichnen(); }
    return;
  }
  ladeZustand(knopf, true);
  try {
    if (was === 'open-settings') dialogOeffnen(false);
    else if (was === 'generate') await erstellen();
  } finally {
    if (knopf.isConnected) ladeZustand(knopf, false);
  }
}

function mount(el) {
  root = el;
  el.addEventListener('click', klick);
  zeichnen();
  laden().then(() => {
    if (root !== el || s.config.markets_chosen || ersterLaufAngeboten) return;
    ersterLaufAngeboten = true;
    dialogOeffnen(true);
  });
  return () => {
    el.removeEventListener('click', klick);
    dialogZu?.();
    dialogZu = null;
    root = null;
  };
}

export default { id: 'briefing', icon: ICON, render, mount };
