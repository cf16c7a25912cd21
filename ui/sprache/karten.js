// The setup page's section "Mikrofon": the microphone card (diagnosis and
// level test) and the voice-commands card (switch, privacy note, commands).
import { uebersetze, th, istHandy } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';
import { sprachEinstellungen } from './steuerung.js';
import { pegelProzent } from './logik.js';

const k = { test: null, laeuft: null, befehleOffen: false };

const text = (key, ersatz) => uebersetze(key, {}, { defaultValue: ersatz ?? '' });

function pill(d) {
  if (!d) return `<span class="pill pill-leise">${th('common.loading')}</span>`;
  if (d.status === 'ok') return `<span class="pill pill-ok">${th('mic.ok')}</span>`;
  return `<span class="pill pill-warn">${maskiere(text(`mic.status_${d.status}`, d.status))}</span>`;
}

function mikrofonKarte(seite) {
  const d = seite.daten.mikrofon ?? null;
  const t = k.test;
  const belegt = k.laeuft !== null;
  const warnung = d && d.status !== 'ok'
    ? `<p class="voice-warnung">${maskiere(text(`mic.${d.message_key}`, d.message))}</p>` : '';
  const rat = d?.status !== 'ok' && d?.action_key
    ? `<p class="hinweis">${maskiere(text(`mic.${d.action_key}`, d.action))}</p>` : '';
  const pegel = t ? `<div class="mic-pegel">
      <div class="mic-balken" role="meter" aria-valuemin="0" aria-valuemax="100" aria-valuenow="${pegelProzent(t.peak)}" aria-label="${th('mic.level')}"><div class="mic-balken-voll" style="width:${pegelProzent(t.peak)}%"></div></div>
      <p class="mic-pegel-text">${th('mic.level')}: ${pegelProzent(t.peak)}% · ${maskiere(text(`mic.${t.message_key}`, t.message))}</p>
      ${t.action_key ? `<p class="hinweis">${maskiere(text(`mic.${t.action_key}`, t.action))}</p>` : ''}
    </div>` : '';
  return `<section class="card" id="karte-mikrofon">
    <div class="karte-kopf"><h2>${th('mic.title')}</h2>${pill(d)}</div>
    <dl class="mic-angaben">
      <dt>${th('mic.device')}</dt><dd>${maskiere(d?.device_name ?? '—')}</dd>
      <dt>${th('mic.format')}</dt><dd>${maskiere(d?.config ?? '—')}</dd>
    </dl>
    ${warnung}${rat}${pegel}
    <div class="knopf-reihe">
      <button type="button" class="btn" data-action="mic-diagnose"${belegt ? ' disabled' : ''}>${th('mic.diagnose')}</button>
      <button type="button" class="btn btn-primary" data-action="mic-test"${belegt ? ' disabled' : ''}>${th(k.laeuft === 'test' ? 'mic.testing' : 'mic.test')}</button>
    </div>
  </section>`;
}

function befehleKarte(seite) {
  const s = seite.daten.voiceSettings ?? null;
  const befehle = Array.isArray(seite.daten.voiceCommands) ? seite.daten.voiceCommands : [];
  const handy = istHandy();
  const schalter = s?.sends_audio === true ? `<label class="schalter">
      <input type="checkbox" data-action="voice-schalter"${s.enabled ? ' checked' : ''}>
      <span>${th(s.enabled ? 'voice.enabled' : 'voice.disabled')}</span></label>` : '';
  const datenschutz = s?.sends_audio === true
    ? `<p class="voice-warnung">${th('voice.privacy_note_web')}</p>` : `<p class="hinweis hinweis-leise">${th('voice.privacy_note')}</p>`;
  const zeilen = befehle.map((b) => {
    const phrase = Array.isArray(b?.phrases) && b.phrases.length ? b.phrases[0] : '';
    return `<li><span>${maskiere(text(`voice.cmd.${b?.id}`, b?.id))}</span>${handy ? '' : `<span class="voice-phrase">„${maskiere(phrase)}"</span>`}</li>`;
  }).join('');
  const inhalt = `${schalter}
    <p class="hinweis">${th('voice.commands_hint')}</p>
    ${datenschutz}
    ${handy ? '' : `<p class="voice-kuerzel"><kbd>${th('voice.shortcut')}</kbd></p>`}
    <ul class="voice-liste">${zeilen}</ul>`;
  if (handy) {
    return `<details class="card voice-karte" id="karte-sprachbefehle" data-voice-klappe${k.befehleOffen ? ' open' : ''}>
      <summary><h2>${th('voice.commands')}</h2></summary>${inhalt}</details>`;
  }
  return `<section class="card voice-karte" id="karte-sprachbefehle"><h2>${th('voice.commands')}</h2>${inhalt}</section>`;
}

async function messen(seite, art) {
  if (k.laeuft) return;
  k.laeuft = art;
  seite.neuZeichnen();
  try {
    if (art === 'test') k.test = await rufe('test_microphone', { seconds: 3 }, null);
    const d = await rufe('diagnose_microphone', {}, null);
    if (d) seite.daten.mikrofon = d;
  } finally {
    k.laeuft = null;
  }
}

export default {
  abschnitt: 'mikrofon',
  titel: () => uebersetze('mic.title'),
  render: (seite) => `${mikrofonKarte(seite)}${befehleKarte(seite)}`,
  verdrahten(root, seite) {
    root.querySelector('[data-voice-klappe]')?.addEventListener('toggle', (e) => { k.befehleOffen = e.target.open; });
    root.querySelector('[data-action="voice-schalter"]')?.addEventListener('change', async (e) => {
      const an = e.target.checked;
      try {
        const s = await rufeStreng('set_voice_enabled', { enabled: an });
        seite.daten.voiceSettings = s;
        sprachEinstellungen(s);
        meldung(uebersetze(an ? 'voice.enabled' : 'voice.disabled'), 'ok');
      } catch (err) {
        fehlerBanner(err);
      }
      seite.neuZeichnen();
    });
  },
  aktionen: {
    'mic-diagnose': (_, seite) => messen(seite, 'diagnose'),
    'mic-test': (_, seite) => messen(seite, 'test'),
  },
};
