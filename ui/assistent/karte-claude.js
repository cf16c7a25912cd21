// The setup page's section "Claude-Verbindung": the access card, where the
// API key is entered, checked, stored and removed, and the model card. The
// card keeps its fields in the page's data (seite.daten), which the page
// loads on every mount.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { maskiere } from '../shell/format.js';
import { kartenKopf, zumOrt } from './einrichtung.js';
import { modellOptionen } from './chat-logik.js';

const VORGABE = 'haiku';

const d = (seite) => seite.daten;
const auth = (seite) => (typeof d(seite).claudeAuth === 'string' ? d(seite).claudeAuth : 'none');
const modell = (seite) => (typeof d(seite).claudeModel === 'string' && d(seite).claudeModel) || VORGABE;
const liste = (seite) => (Array.isArray(d(seite).claudeModelle) ? d(seite).claudeModelle : []);

function modellSelect(seite) {
  const gewaehlt = modell(seite);
  const option = (o) => `<option value="${maskiere(o.wert)}"${o.wert === gewaehlt ? ' selected' : ''}>${maskiere(o.text)}</option>`;
  return modellOptionen(gewaehlt, liste(seite), uebersetze).map((g) => (g.gruppe
    ? `<optgroup label="${maskiere(g.gruppe)}">${g.optionen.map(option).join('')}</optgroup>` : g.optionen.map(option).join(''))).join('');
}

function render(seite) {
  const schritt = seite.weg?.schritte?.find?.((s) => s?.id === 'claude') ?? null;
  const kopf = kartenKopf(schritt);
  const apiKey = auth(seite) === 'api_key';
  const inVerwendung = apiKey && d(seite).claudeVerbunden === true;
  const hinweis = `setup.${liste(seite).length ? 'model_live_hint' : 'model_latest_hint'}${auth(seite) === 'local_cli' ? '' : '_api'}`;
  return `<section class="card${kopf.klasse}" id="karte-claude">
    <div class="karte-kopf"><h2>${kopf.abzeichen}${th('setup.step2_title')}</h2>${kopf.pill}</div>
    <p class="hinweis">${th('setup.step2_hint_schluessel')}</p>
    <div class="option${apiKey ? ' is-chosen' : ''}">
      <div class="option-kopf"><h3>${th('setup.key_title')}</h3>${inVerwendung ? `<span class="pill pill-ok">${th('setup.in_use')}</span>` : ''}</div>
      <p class="hinweis">${th('setup.key_hint')}</p>
      <label class="feld feld-breit"><span>${th('setup.apikey_label')}</span>
        <input type="password" id="api-key" class="mono" placeholder="${th('setup.apikey_placeholder')}" autocomplete="off" spellcheck="false" autocapitalize="off"></label>
      <div class="knopfreihe">
        <button type="button" class="btn btn-primary" data-action="save-key"${d(seite).claudeBusy ? ' disabled' : ''}>${th('setup.test_connection')}</button>
        ${apiKey ? `<button type="button" class="btn" data-action="remove-key">${th('setup.remove_key')}</button>` : ''}
      </div>
      <p class="hinweis hinweis-leise">${th('setup.apikey_hint')}</p>
    </div>
  </section>
  <section class="card" id="karte-claude-modell">
    <h2>${th('setup.claude_model')}</h2>
    <p class="hinweis">${th('setup.claude_model_hint')}</p>
    <label class="feld feld-breit"><select id="claude-model" aria-label="${th('setup.claude_model')}">${modellSelect(seite)}</select></label>
    <p class="hinweis hinweis-leise">${th(hinweis)}</p>
  </section>`;
}

// Save: check with the vendor and store; true, false (refused) or an error.
async function speichern(seite) {
  const feld = seite.root?.querySelector('#api-key');
  const key = feld?.value.trim() ?? '';
  if (!key) {
    feldFehlerZeigen(seite.root, [{ feld: '#api-key', text: uebersetze('setup.key_missing') }]);
    meldung(uebersetze('setup.key_missing'), 'warn');
    return;
  }
  d(seite).claudeBusy = true;
  seite.neuZeichnen();
  let fehler = null;
  try {
    const angenommen = await rufeStreng('save_api_key', { key });
    if (angenommen === true) {
      d(seite).claudeVerbunden = true;
      d(seite).claudeAuth = 'api_key';
      const f = seite.root?.querySelector('#api-key');
      if (f) f.value = '';
      meldung(uebersetze('setup.key_ok'), 'ok');
      // A new key may see other models.
      d(seite).claudeModelle = await rufe('claude_modelle', {}, []);
    } else {
      d(seite).claudeVerbunden = false;
      fehler = uebersetze('setup.key_rejected');
      meldung(fehler, 'warn');
    }
  } catch (e) {
    // No verdict (no answer, a busy vendor): the core says why.
    fehler = `${uebersetze('setup.key_error')}: ${e}`;
  } finally {
    d(seite).claudeBusy = false;
    seite.neuZeichnen();
  }
  // The key stays in its field, marked, with what became of it.
  if (fehler) feldFehlerZeigen(seite.root, [{ feld: '#api-key', text: fehler }]);
}

async function entfernen(seite) {
  try {
    await rufeStreng('delete_api_key', {});
    d(seite).claudeAuth = 'none';
    d(seite).claudeVerbunden = false;
    d(seite).claudeModelle = [];
    meldung(uebersetze('setup.key_removed'), 'info');
  } catch (e) {
    fehlerBanner(e);
    d(seite).claudeAuth = await rufe('get_claude_auth_status', {}, 'none');
    d(seite).claudeVerbunden = await rufe('check_claude_connection', {}, false);
  }
}

async function modellWaehlen(seite, select) {
  const vorher = modell(seite);
  try {
    await rufeStreng('set_setting', { key: 'claude_model', value: select.value });
    d(seite).claudeModel = select.value;
    meldung(uebersetze('setup.claude_model_saved', { model: select.value }), 'ok');
  } catch (e) {
    select.value = vorher;
    fehlerBanner(e);
  }
}

export default {
  abschnitt: 'claude',
  titel: () => uebersetze('setup.step2_title'),
  render,
  verdrahten(root, seite) {
    root.querySelector('#api-key')?.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      if (!d(seite).claudeBusy) speichern(seite);
    });
    const select = root.querySelector('#claude-model');
    select?.addEventListener('change', () => modellWaehlen(seite, select));
  },
  aktionen: {
    'save-key': (knopf, seite) => speichern(seite),
    'remove-key': (knopf, seite) => entfernen(seite),
    // The guide knows where each step is done.
    'weg-hin': (knopf) => zumOrt(knopf.dataset.weg),
  },
};
