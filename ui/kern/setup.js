// The settings page: its frame of sections, the language card and the
// colour card. Cards of other areas are listed in their bereich.js.
import { SPRACHEN, aktuelleSprache, spracheSetzen, th, uebersetze } from '../shell/i18n.js';
import { rufe, einstellungLesen, einstellungSetzen } from '../shell/rufe.js';
import { meldung, fehlerBanner, ladeZustand } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen, feldFehlerSammeln } from '../shell/feldfehler.js';
import { maskiere } from '../shell/format.js';
import { symbol } from '../shell/icons.js';
import { setupKarten } from '../shell/haus.js';
import { fokusMerken, fokusNachholen, merkmal } from '../shell/fokus.js';
import { nachDemKlick } from '../shell/zeiger.js';
import { geheZu } from '../shell/navigation.js';
import { richtungsfarben, richtungsfarbenAnwenden, richtungsfarbenSpeichern } from '../shell/rahmen.js';
import { rechtsKarteHtml, rechtsTexteZeigen, rechtsZugestimmtAm } from '../shell/recht.js';

// Sections above "Weitere Einstellungen", then below it.
export const OBEN = ['claude', 'telegram', 'konto', 'geraete'];
export const UNTEN = ['farben', 'mikrofon'];
// Sections tied to a step of the setup guide.
const SCHRITT = { claude: 'claude', telegram: 'telegram', konto: 'konto' };
// A jump to one of these cards opens its section first.
export const ANKER_ABSCHNITT = { 'karte-claude': 'claude', 'karte-telegram': 'telegram', 'karte-konten': 'konto' };
// Rows of the phone's "Server und Bots" section: step and the bots screen's card title.
const SERVERBOTS = [['server', 'bots.server_title'], ['geheimnisse', 'bots.adresse_title'], ['panel', 'bots.panel_titel']];

// Kept for the life of the page's script, not stored.
const offeneAbschnitte = new Set();

// A card of another area: { abschnitt, titel?() → text, render(seite) →
// html ('' for none), verdrahten?(root, seite), aktionen?: {name: async (knopf, seite)},
// mount?(root, seite) → unmount }.
const karteVon = (abschnitt) => setupKarten().find((k) => k.abschnitt === abschnitt);

const seite = {
  root: null,
  weg: null,
  // What the page loads for the cards of other subsystems.
  daten: {},
  rechtDatum: null,
  abbauten: [],
  lauf: 0,
  neuZeichnen: () => neuZeichnen(),
};
export const setupSeite = seite;

const handy = () => document.documentElement.classList.contains('android');
const schritt = (id) => seite.weg?.schritte?.find?.((s) => s?.id === id) ?? null;

function schrittMarke(s) {
  if (!s) return '';
  return `<span class="schritt-nr${s.erledigt ? ' is-erledigt' : ''}">${s.erledigt ? '✓' : maskiere(s.nr)}</span>`;
}

function schrittZustand(s) {
  if (!s) return '';
  if (s.erledigt) return `<span class="zustand-erledigt">${th('optuna.erledigt')}</span>`;
  if (s.empfohlen) return `<span class="pill pill-leise">${th('bots.freiwillig')}</span>`;
  return `<span class="pill">${th('weg.noch_einrichten')}</span>`;
}

// --- Own cards -----------------------------------------------------------

function spracheKarte() {
  const knoepfe = SPRACHEN.map((s) =>
    `<button type="button" class="choice" data-action="language" data-lang="${s.code}" aria-pressed="${s.code === document.documentElement.lang}">${s.label}</button>`).join('');
  return `<section class="card" id="karte-sprache">
    <h2>${th('setup.step1_title')}</h2>
    <p class="hinweis">${th('setup.step1_hint')}</p>
    <div class="choice-reihe" role="group" aria-label="${th('language.label')}">${knoepfe}</div>
  </section>`;
}

function farbenKarte() {
  const f = richtungsfarben();
  const optionen = ['standard', 'neutral', 'custom'].map((s) =>
    `<option value="${s}"${f.schema === s ? ' selected' : ''}>${th(`setup.colors_${s}`)}</option>`).join('');
  const felder = f.schema === 'custom' ? `<div class="farb-felder">
      <label class="feld"><span>${th('setup.colors_up')}</span><input type="color" id="direction-up" value="${maskiere(f.hoch)}"></label>
      <label class="feld"><span>${th('setup.colors_down')}</span><input type="color" id="direction-down" value="${maskiere(f.runter)}"></label>
    </div>` : '';
  return `<section class="card" id="karte-farben">
    <h2>${th('setup.colors')}</h2>
    <p class="hinweis">${th('setup.colors_hint')}</p>
    <label class="feld"><select id="direction-schema" aria-label="${th('setup.colors')}">${optionen}</select></label>
    ${felder}
    <p class="farb-vorschau"><span class="text-up">▲ ${th('setup.colors_up')}</span><span class="text-down">▼ ${th('setup.colors_down')}</span></p>
    <p class="hinweis hinweis-leise">${th('setup.colors_report_hint')}</p>
  </section>`;
}

// --- Sections --------------------------------------------------------------

function karteHtml(abschnitt) {
  if (abschnitt === 'farben') return farbenKarte();
  const karte = karteVon(abschnitt);
  if (!karte) return '';
  try {
    return karte.render(seite) ?? '';
  } catch (e) {
    console.warn('[zelkor-core] Karte', abschnitt, e);
    return '';
  }
}

function abschnittTitel(abschnitt) {
  if (abschnitt === 'farben') return uebersetze('setup.colors');
  return karteVon(abschnitt)?.titel?.() ?? '';
}

function abschnittHtml(abschnitt) {
  const karte = karteHtml(abschnitt);
  if (!karte) return '';
  if (!handy()) return karte;
  const s = SCHRITT[abschnitt] ? schritt(SCHRITT[abschnitt]) : null;
  const offen = offeneAbschnitte.has(abschnitt) ? ' open' : '';
  return `<details class="handy-schritt setup-klappe${s?.erledigt ? ' is-erledigt' : ''}" data-setup-klappe="${abschnitt}"${offen}>
    <summary>${schrittMarke(s)}<span class="klappe-titel">${maskiere(abschnittTitel(abschnitt))}</span>${schrittZustand(s)}</summary>
    ${karte}
    <button type="button" class="btn btn-leise setup-zuklappen">${th('setup.zuklappen')}</button>
  </details>`;
}

function serverBotsHtml() {
  if (!handy() || !seite.weg) return '';
  const zeilen = SERVERBOTS.map(([id, key]) => [schritt(id), key]).filter(([s]) => s);
  if (zeilen.length === 0) return '';
  const fertig = schritt('server')?.erledigt && schritt('geheimnisse')?.erledigt;
  const offen = offeneAbschnitte.has('serverbots') ? ' open' : '';
  return `<details class="handy-schritt setup-klappe${fertig ? ' is-erledigt' : ''}" data-setup-klappe="serverbots"${offen}>
    <summary><span class="klappe-titel">${th('setup.server_bots')}</span>${fertig
      ? `<span class="zustand-erledigt">✓ ${th('optuna.erledigt')}</span>` : `<span class="pill">${th('weg.noch_einrichten')}</span>`}</summary>
    <div class="weg-zeilen">${zeilen.map(([s, key]) => `<button type="button" class="weg-zeile" data-action="weg-hin" data-weg="${maskiere(s.id)}">
        ${schrittMarke(s)}<span>${maskiere(uebersetze(key, {}, { defaultValue: s.id }))}</span>${schrittZustand(s)}</button>`).join('')}</div>
  </details>`;
}

function render() {
  const oben = OBEN.map(abschnittHtml).join('');
  const unten = UNTEN.map(abschnittHtml).join('');
  return `<section class="screen screen-setup">
    <header class="screen-kopf">
      <h1>${th('setup.title')}</h1>
      <p class="screen-beschreibung">${th('setup.intro')}</p>
    </header>
    ${handy() ? '' : spracheKarte()}
    ${oben}
    ${serverBotsHtml()}
    <h2 class="abschnitt-titel">${th('weg.weitere')}</h2>
    ${unten}
    ${rechtsKarteHtml(seite.rechtDatum)}
    ${karteHtml('update')}
  </section>`;
}

// --- Wiring ----------------------------------------------------------------

function verdrahten(root) {
  root.querySelector('#direction-schema')?.addEventListener('change', async (e) => {
    await farbenSpeichern({ schema: e.target.value }, true);
  });
  for (const [id, richtung] of [['direction-up', 'hoch'], ['direction-down', 'runter']]) {
    const feld = root.querySelector(`#${id}`);
    feld?.addEventListener('input', () => richtungsfarbenAnwenden({ schema: 'custom', [richtung]: feld.value }));
    feld?.addEventListener('change', () => farbenSpeichern({ schema: 'custom', [richtung]: feld.value }, false));
  }
  for (const klappe of root.querySelectorAll('[data-setup-klappe]')) {
    klappe.addEventListener('toggle', () => {
      if (klappe.open) offeneAbschnitte.add(klappe.dataset.setupKlappe);
      else offeneAbschnitte.delete(klappe.dataset.setupKlappe);
    });
    klappe.querySelector('.setup-zuklappen')?.addEventListener('click', () => {
      klappe.open = false;
      klappe.scrollIntoView({ block: 'nearest' });
    });
  }
  for (const karte of setupKarten()) {
    try { karte.verdrahten?.(root, seite); } catch (e) { console.warn('[zelkor-core] Karte', karte.abschnitt, e); }
  }
}

async function farbenSpeichern(werte, neu) {
  try {
    await richtungsfarbenSpeichern(werte);
    if (neu) neuZeichnen();
    meldung(uebersetze('setup.colors_saved'), 'ok');
  } catch (e) {
    neuZeichnen();
    fehlerBanner(e);
  }
}

// Redraws in place, keeping what the user typed and where the focus was (on
// the element with the same id or data attributes); not under a pressed
// pointer, whose click it would swallow.
export const neuZeichnen = nachDemKlick(zeichnen);
function zeichnen() {
  const root = seite.root;
  if (!root) return;
  const getippt = [];
  for (const el of root.querySelectorAll('input[id], textarea[id]')) {
    if (el.type === 'checkbox' || el.type === 'radio') continue;
    if (el.value !== el.defaultValue) getippt.push([el.id, el.value]);
  }
  const fokus = root.contains(document.activeElement) ? fokusMerken() : null;
  const knopf = root.querySelector(':scope > .zurueck-knopf');
  const fehler = feldFehlerSammeln(root);
  root.innerHTML = render();
  if (knopf) root.prepend(knopf);
  for (const [id, wert] of getippt) {
    const el = root.querySelector(`#${CSS.escape(id)}`);
    if (el && el.type !== 'color') el.value = wert;
  }
  // A wrong field stays marked until it is changed.
  feldFehlerZeigen(root, fehler, { fokus: false });
  // A button whose action still runs stays busy, so it cannot start twice.
  for (const wahl of laufend.keys()) ladeZustand(root.querySelector(wahl), true);
  if (!fokus?.(root)) fokusNachholen(root);
  // Last: a card may move the focus on purpose (a field it just opened).
  verdrahten(root);
}

async function wegLaden() {
  const w = await rufe('einrichtung_stand', {}, null);
  if (w && typeof w === 'object') seite.weg = w;
}

// What the cards of other subsystems need, in this order.
async function laden(lauf) {
  const d = {};
  d.mikrofon = await rufe('diagnose_microphone', { fragen: false }, null);
  d.voiceSettings = await rufe('voice_settings', {}, null);
  d.voiceCommands = await rufe('voice_commands', { language: aktuelleSprache() }, []);
  d.credentialOverview = await rufe('credential_overview', {}, []);
  d.hlAccounts = await rufe('hl_account_list', {}, []);
  d.kontoOffen = Array.isArray(d.hlAccounts) && d.hlAccounts.length === 1 ? d.hlAccounts[0]?.id ?? null : null;
  d.telegram = await rufe('get_telegram_status', {}, false);
  d.claudeModel = await einstellungLesen('claude_model');
  d.claudeAuth = await rufe('get_claude_auth_status', {}, null);
  d.claudeCli = await rufe('get_claude_cli_status', {}, null);
  d.claudeVerbunden = await rufe('check_claude_connection', {}, false);
  d.claudeModelle = await rufe('claude_modelle', {}, []);
  // A page left meanwhile keeps nothing of it.
  if (lauf !== seite.lauf) return;
  Object.assign(seite.daten, d);
  neuZeichnen();
}

// Buttons whose action still runs, by what tells them apart across redraws.
const laufend = new Map();

async function klick(e) {
  const recht = e.target.closest('[data-recht]');
  if (recht) { rechtsTexteZeigen(recht.dataset.recht); return; }
  const knopf = e.target.closest('[data-action]');
  if (!knopf || !seite.root?.contains(knopf)) return;
  const aktion = knopf.dataset.action;
  if (aktion === 'weg-hin') {
    // The setup guide knows the exact place of a step; without it, the bots screen.
    const fuehrer = setupKarten().find((k) => k.aktionen?.['weg-hin']);
    if (fuehrer) await fuehrer.aktionen['weg-hin'](knopf, seite);
    else geheZu('bots');
    return;
  }
  ladeZustand(knopf, true);
  const wahl = merkmal(knopf);
  laufend.set(wahl, (laufend.get(wahl) ?? 0) + 1);
  try {
    if (aktion === 'language') sprachKarteWaehlen(knopf.dataset.lang);
    else {
      for (const karte of setupKarten()) {
        const f = karte.aktionen?.[aktion];
        if (f) await f(knopf, seite);
      }
    }
    await wegLaden();
  } catch (err) {
    fehlerBanner(err);
  } finally {
    if (laufend.get(wahl) > 1) laufend.set(wahl, laufend.get(wahl) - 1);
    else laufend.delete(wahl);
    ladeZustand(knopf, false);
  }
  neuZeichnen();
}

// The language card changes the tables' language and the frame's texts; the
// current screen is redrawn here rather than remounted.
let rahmenSprache = () => {};
export function setupSpracheVerbinden(f) { rahmenSprache = f; }

function sprachKarteWaehlen(code) {
  const sprache = spracheSetzen(code);
  einstellungSetzen('language', sprache);
  document.documentElement.lang = sprache;
  rahmenSprache();
}

export default {
  id: 'setup',
  icon: symbol('<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>'),
  render({ anker } = {}) {
    if (ANKER_ABSCHNITT[anker]) offeneAbschnitte.add(ANKER_ABSCHNITT[anker]);
    return render();
  },
  mount(root) {
    seite.root = root;
    const lauf = ++seite.lauf;
    verdrahten(root);
    root.addEventListener('click', klick);
    seite.abbauten = [];
    for (const karte of setupKarten()) {
      try {
        const ab = karte.mount?.(root, seite);
        if (typeof ab === 'function') seite.abbauten.push(ab);
      } catch (e) { console.warn('[zelkor-core] Karte', karte.abschnitt, e); }
    }
    laden(lauf);
    (async () => {
      await rufe('optuna_engine_status', {}, null);
      await wegLaden();
      if (lauf === seite.lauf) neuZeichnen();
    })();
    (async () => {
      seite.rechtDatum = await rechtsZugestimmtAm();
      if (lauf === seite.lauf) neuZeichnen();
    })();
    return () => {
      root.removeEventListener('click', klick);
      for (const ab of seite.abbauten) { try { ab(); } catch (e) { console.warn(e); } }
      seite.abbauten = [];
      seite.root = null;
      seite.lauf += 1;
      // The next visit draws nothing stale while its loads run.
      seite.daten = {};
    };
  },
};
