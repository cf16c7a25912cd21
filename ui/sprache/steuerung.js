// Voice commands: the microphone button in the title bar and Ctrl+M listen
// for one utterance, the core matches it against the command catalogue, and
// the page carries the command out. The small voice panel shows listening,
// consent and the microphone's diagnosis.
import { uebersetze, th } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, ladeZustand } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';
import { sprachsteuerungAnmelden } from '../shell/erweiterungen.js';
import { bereit, sitzungStarten } from './erkennung.js';
import { diktatAbbrechen, feldDiktat } from './diktat.js';
import { istSprachTaste, seitenSprache } from './logik.js';

const z = {
  mode: 'idle',
  settings: null,
  diagnostic: null,
  onceAllowed: false,
  panel: null,      // "listening", "consent", "diagnostic" or null
  sitzung: null,
  hooks: { show: () => {}, refresh: () => {}, close: () => {} },
  blitz: null,
};

const knopf = () => document.getElementById('mic-toggle');
const panelEl = () => document.getElementById('voice-panel');

function knopfZeichnen() {
  const k = knopf();
  if (!k) return;
  const hoert = z.mode === 'listening';
  k.dataset.state = z.mode;
  k.classList.toggle('is-erkannt', z.blitz !== null);
  k.setAttribute('aria-label', uebersetze(hoert ? 'voice.listening' : 'voice.button'));
  k.title = `${uebersetze('voice.button')} · ${uebersetze('voice.shortcut')}`;
  const label = document.getElementById('mic-label');
  if (label) label.textContent = hoert ? uebersetze('voice.listening') : '';
}

function modus(m) {
  z.mode = m;
  knopfZeichnen();
}

// --- The panel ---------------------------------------------------------------

function panelInhalt() {
  if (z.panel === 'listening') {
    return `<h2 class="voice-titel">${th('voice.listening')}</h2>
      <div class="voice-pegel" aria-hidden="true"><span></span><span></span><span></span><span></span><span></span></div>
      <p class="hinweis">${th('voice.listening_hint')}</p>
      <div class="voice-knoepfe"><button type="button" class="btn" data-voice="abbrechen">${th('common.cancel')}</button></div>`;
  }
  if (z.panel === 'consent') {
    return `<h2 class="voice-titel">${th('voice.consent_title')}</h2>
      <p>${th('voice.consent_text')}</p>
      <p class="hinweis voice-engine">${maskiere(z.settings?.engine ?? '')}</p>
      <div class="voice-knoepfe">
        <button type="button" class="btn" data-voice="abbrechen">${th('common.cancel')}</button>
        <button type="button" class="btn" data-voice="einmal">${th('voice.allow_once')}</button>
        <button type="button" class="btn btn-primary" data-voice="immer">${th('voice.allow_always')}</button>
      </div>`;
  }
  const d = z.diagnostic;
  const warnung = d ? uebersetze(`mic.${d.message_key}`, {}, { defaultValue: d.message ?? '' }) : uebersetze('mic.unknown');
  const rat = d?.action_key ? uebersetze(`mic.${d.action_key}`, {}, { defaultValue: d.action ?? '' }) : '';
  const geraete = Array.isArray(d?.devices) && d.devices.length
    ? `<p class="hinweis">${th('mic.devices')}: ${maskiere(d.devices.join(', '))}</p>` : '';
  return `<h2 class="voice-titel">${th('mic.title')}</h2>
    <p class="voice-warnung" role="alert">${maskiere(warnung)}</p>
    ${rat ? `<p class="hinweis">${maskiere(rat)}</p>` : ''}
    ${geraete}
    <div class="voice-knoepfe">
      <button type="button" class="btn" data-voice="setup">${th('mic.open_setup')}</button>
      <button type="button" class="btn btn-primary" data-voice="diagnose">${th('mic.diagnose')}</button>
    </div>`;
}

function panelZeichnen() {
  const el = panelEl();
  if (!el) return;
  if (!z.panel) {
    el.hidden = true;
    el.innerHTML = '';
    return;
  }
  el.hidden = false;
  el.dataset.zustand = z.panel;
  el.setAttribute('role', z.panel === 'listening' ? 'status' : 'dialog');
  el.setAttribute('aria-label', uebersetze(z.panel === 'consent' ? 'voice.consent_title' : z.panel === 'listening' ? 'voice.listening' : 'mic.title'));
  el.innerHTML = `<button type="button" class="voice-zu" data-voice="zu" aria-label="${th('common.close')}" title="${th('common.close')}">✕</button>${panelInhalt()}`;
}

function panel(zustand) {
  z.panel = zustand;
  panelZeichnen();
  knopf()?.setAttribute('aria-expanded', String(zustand !== null && zustand !== 'listening'));
}

// Closes the panel; listening is aborted. Answers whether it was open.
function panelSchliessen() {
  if (!z.panel) return false;
  if (z.mode === 'listening') abbrechen();
  panel(null);
  return true;
}

function abbrechen() {
  z.sitzung?.abbrechen();
  z.sitzung = null;
  modus('idle');
  panel(null);
}

// --- The voice command -------------------------------------------------------

async function diagnose() {
  const d = await rufe('diagnose_microphone', {}, null);
  z.diagnostic = d;
  return d;
}

async function befehl() {
  if (z.mode === 'listening') {
    abbrechen();
    return;
  }
  if (z.mode === 'working') return;
  // A second press closes what the first one opened.
  if (panelSchliessen()) return;
  modus('working');
  const d = await diagnose();
  const s = await rufe('voice_settings', {}, null);
  if (s) z.settings = s;
  modus('idle');
  if (!d || d.status !== 'ok') {
    panel('diagnostic');
    return;
  }
  if (z.settings?.sends_audio === true && z.settings?.enabled !== true && !z.onceAllowed) {
    panel('consent');
    return;
  }
  await zuhoeren();
}

async function zuhoeren() {
  diktatAbbrechen();
  if (!(await bereit())) {
    modus('idle');
    panel(null);
    return;
  }
  modus('listening');
  panel('listening');
  let erledigt = false;
  z.sitzung = sitzungStarten({
    einzeln: true,
    text: async ({ fertig }) => {
      const transcript = String(fertig ?? '').trim();
      if (erledigt || !transcript) return;
      erledigt = true;
      z.sitzung = null;
      modus('working');
      const treffer = await rufe('match_voice_command',
        { transcript, language: seitenSprache(document.documentElement.lang) }, null);
      modus('idle');
      panel(null);
      ausfuehren(treffer, transcript);
    },
    ende: (grund, fehler) => {
      if (erledigt) return;
      erledigt = true;
      z.sitzung = null;
      modus('idle');
      panel(null);
      if (grund === 'stille') meldung(uebersetze('voice.no_speech'), 'warn');
      else if (grund === 'fehler') meldung(uebersetze(fehler === 'offline' ? 'speech.offline' : 'voice.error'), 'warn');
    },
  });
}

function ausfuehren(treffer, transcript) {
  if (!treffer?.command) {
    meldung(`${uebersetze('voice.unknown')}: „${transcript}"`, 'warn');
    return;
  }
  clearTimeout(z.blitz);
  z.blitz = setTimeout(() => { z.blitz = null; knopfZeichnen(); }, 400);
  knopfZeichnen();
  // Views of parts not built yet show the start screen: the command still
  // counts as carried out, nothing breaks.
  try {
    if (treffer.command === 'refresh') z.hooks.refresh();
    else if (treffer.command === 'close') z.hooks.close();
    else if (treffer.view) z.hooks.show(treffer.view);
  } catch (e) {
    console.warn('[zelkor-core] Sprachbefehl', treffer.command, e);
  }
  meldung(`${uebersetze('voice.recognized')}: ${uebersetze(`voice.cmd.${treffer.command}`, {}, { defaultValue: treffer.command })}`, 'ok');
}

async function panelKlick(e) {
  const b = e.target.closest('[data-voice]');
  if (!b) return;
  const was = b.dataset.voice;
  if (was === 'zu' || was === 'abbrechen') {
    panelSchliessen();
  } else if (was === 'einmal') {
    z.onceAllowed = true;
    panel(null);
    await zuhoeren();
  } else if (was === 'immer') {
    try {
      z.settings = await rufeStreng('set_voice_enabled', { enabled: true });
    } catch (err) {
      meldung(String(err), 'warn');
    }
    z.onceAllowed = true;
    panel(null);
    await zuhoeren();
  } else if (was === 'diagnose') {
    ladeZustand(b, true);
    const d = await diagnose();
    ladeZustand(b, false);
    if (d?.status === 'ok') {
      panel(null);
      meldung(uebersetze('mic.ok'), 'ok');
    } else {
      panelZeichnen();
    }
  } else if (was === 'setup') {
    panel(null);
    z.hooks.show('setup');
  }
}

// A click outside the panel and its button closes it; listening goes on
// until it has heard something.
function klickDraussen(e) {
  if (!z.panel || z.panel === 'listening') return;
  if (panelEl()?.contains(e.target) || knopf()?.contains(e.target)) return;
  panelSchliessen();
}

// Another screen closes it.
function ansichtBeobachten() {
  const main = document.getElementById('main');
  if (!main) return;
  new MutationObserver((aenderungen) => {
    if (aenderungen.some((a) => a.oldValue !== main.dataset.ansicht)) panelSchliessen();
  }).observe(main, { attributes: true, attributeFilter: ['data-ansicht'], attributeOldValue: true });
}

function taste(e) {
  if (istSprachTaste(e)) {
    e.preventDefault();
    befehl();
    return;
  }
  if (e.key === 'Escape' && z.panel && !e.defaultPrevented) {
    e.preventDefault();
    panelSchliessen();
  }
}

// The title-bar state follows a change of the voice switch on the card.
export function sprachEinstellungen(s) {
  if (s) z.settings = s;
}

sprachsteuerungAnmelden({
  starten(hooks) {
    z.hooks = { ...z.hooks, ...hooks };
    knopf()?.addEventListener('click', befehl);
    panelEl()?.addEventListener('click', panelKlick);
    document.addEventListener('keydown', taste);
    document.addEventListener('pointerdown', klickDraussen, true);
    ansichtBeobachten();
    knopfZeichnen();
    rufe('voice_settings', {}, null).then((s) => { if (s) z.settings = s; });
  },
  sprache() {
    knopfZeichnen();
    panelZeichnen();
  },
  panelSchliessen,
  diktat: feldDiktat,
});
