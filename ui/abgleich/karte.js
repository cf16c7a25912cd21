// The card "Geräte und Abgleich" on the setup page: whether this device takes
// part in the sync and when it last synced, a code for a further device,
// joining another device's set with its code, syncing now, and leaving.
import { datumsSprache, th, uebersetze } from '../shell/i18n.js';
import { naechsterSchrittHtml } from '../shell/naechster-schritt.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, bestaetige } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { hostFehler, hostAusEingabe, codeFehler } from '../shell/eingabe.js';

// For the page's lifetime: the last status, the last code, whether an
// action runs, and the last action's failure with the part of the card it
// belongs to ('oben' or 'neu', the joining form).
const z = { status: null, code: null, laeuft: false, fehler: null };

// Hours and minutes of a time stamp, as dates are shown in the interface's
// language (a German sentence ending in "Uhr" wants 15:26, not 03:26 PM).
export function uhrzeit(ms) {
  return new Date(Number(ms)).toLocaleTimeString(datumsSprache(), { hour: '2-digit', minute: '2-digit' });
}

const aus = () => (z.laeuft ? ' disabled' : '');
const knopf = (aktion, text, art = 'btn') => `<button type="button" class="${art}" data-geraete="${aktion}"${aus()}>${text}</button>`;

function fehlerHtml(teil) {
  if (z.fehler?.teil !== teil) return '';
  return `<p class="hinweis hinweis-warn geraete-fehler" role="alert">${maskiere(z.fehler.text)}</p>${naechsterSchrittHtml(z.fehler.grund)}`;
}

function codeHtml() {
  if (!z.code) return '';
  return `<div class="geraete-code" role="status">
    <p class="geraete-code-wert">${maskiere(z.code.code)}</p>
    <p class="hinweis">${th('geraete.code_hinweis', { bis: uhrzeit(z.code.gueltig_bis_ms) })}</p>
  </div>`;
}

function verbindenHtml() {
  return `<div class="geraete-neu">
    <h3>${th('geraete.neu_titel')}</h3>
    <p class="hinweis">${th('geraete.neu_text')}</p>
    <div class="geraete-felder">
      <label class="feld"><span>${th('geraete.adresse')}</span>
        <input type="text" id="geraete-adresse" class="geraete-eingabe" autocomplete="off" spellcheck="false"
          autocapitalize="off" placeholder="${th('feld.beispiel', { wert: '203.0.113.10' })}"></label>
      <label class="feld"><span>${th('geraete.code')}</span>
        <input type="text" id="geraete-code" class="geraete-eingabe" autocomplete="off" spellcheck="false"
          autocapitalize="characters" placeholder="${th('feld.beispiel', { wert: 'HT3W-6PZB-N8KC' })}"></label>
    </div>
    ${fehlerHtml('neu')}
    ${knopf('einloesen', th('geraete.einloesen'), 'btn btn-primary')}
  </div>`;
}

export function geraeteKarteHtml() {
  const gekoppelt = z.status?.gekoppelt === true;
  const zuletzt = gekoppelt && z.status.zuletzt != null ? ` ${th('geraete.zuletzt', { zeit: uhrzeit(z.status.zuletzt) })}` : '';
  return `<section class="card" id="karte-geraete">
    <h2>${th('geraete.titel')}</h2>
    <p class="hinweis">${th('geraete.wozu')}</p>
    ${gekoppelt ? `<p class="hinweis geraete-aktiv">${th('geraete.aktiv')}${zuletzt}</p>` : ''}
    <div class="knopfreihe">
      ${knopf('koppeln', th('geraete.koppeln'))}
      ${gekoppelt ? knopf('jetzt', th('geraete.jetzt')) : ''}
      ${gekoppelt ? knopf('loesen', th('geraete.loesen'), 'btn btn-leise') : ''}
    </div>
    ${fehlerHtml('oben')}
    ${codeHtml()}
    ${gekoppelt ? '' : verbindenHtml()}
  </section>`;
}

async function statusLaden(neuZeichnen) {
  z.status = await rufe('abgleich_status', {}, null);
  neuZeichnen();
}

// One action at a time; the button states follow `laeuft`.
async function ausfuehren(neuZeichnen, arbeit, teil = 'oben') {
  z.laeuft = true;
  z.fehler = null;
  neuZeichnen();
  try {
    await arbeit();
  } catch (e) {
    z.fehler = { text: String(e), teil, grund: e };
  }
  z.laeuft = false;
  await statusLaden(neuZeichnen);
}

const aktionen = {
  koppeln: (neuZeichnen) => ausfuehren(neuZeichnen, async () => {
    z.code = await rufeStreng('kopplung_starten', {});
  }),
  jetzt: (neuZeichnen) => ausfuehren(neuZeichnen, async () => {
    const r = await rufeStreng('abgleich_jetzt', {});
    // The run put the last good copy in place of a damaged file: no plain
    // success, the card says what happened and where the damaged file lies.
    if (r?.ersetzt) {
      z.fehler = { text: uebersetze('geraete.ersetzt', { datei: r.ersetzt.beiseite ?? '' }), teil: 'oben' };
      return;
    }
    meldung(uebersetze('geraete.abgeglichen', { neu: r?.uebernommen ?? 0, gesendet: r?.gesendet ?? 0 }), 'ok');
  }),
  einloesen: async (neuZeichnen, root) => {
    const adresse = root.querySelector('#geraete-adresse')?.value ?? '';
    const code = root.querySelector('#geraete-code')?.value ?? '';
    // Address and code are checked here and said at their fields.
    const falsch = [['#geraete-adresse', hostFehler(hostAusEingabe(adresse))], ['#geraete-code', codeFehler(code)]]
      .filter(([, f]) => f).map(([feld, f]) => ({ feld, text: uebersetze(f.key, f.werte) }));
    if (falsch.length) {
      z.fehler = null;
      neuZeichnen();
      feldFehlerZeigen(root.querySelector('#karte-geraete') ?? root, falsch);
      return;
    }
    await ausfuehren(neuZeichnen, async () => {
      const r = await rufeStreng('kopplung_einloesen', { adresse, code });
      meldung(uebersetze('geraete.erfolg', { anzahl: r?.uebernommen ?? 0 }), 'ok');
    }, 'neu');
  },
  loesen: async (neuZeichnen) => {
    if (!(await bestaetige(uebersetze('geraete.loesen_frage'), { ja: uebersetze('geraete.loesen') }))) return;
    await ausfuehren(neuZeichnen, async () => {
      await rufeStreng('abgleich_loesen', {});
      z.code = null;
      meldung(uebersetze('geraete.geloest'), 'ok');
    });
  },
};

export default {
  abschnitt: 'geraete',
  titel: () => uebersetze('geraete.titel'),
  render: () => geraeteKarteHtml(),
  mount(root, seite) {
    const neuZeichnen = () => seite.neuZeichnen();
    const klick = (e) => {
      const ziel = e.target.closest('[data-geraete]');
      if (!ziel || !root.contains(ziel) || z.laeuft) return;
      aktionen[ziel.dataset.geraete]?.(neuZeichnen, root);
    };
    root.addEventListener('click', klick);
    statusLaden(neuZeichnen);
    // A code or a failure shown before does not outlive the page: forgotten
    // when it is left, since the next visit draws the card before mounting it.
    return () => {
      root.removeEventListener('click', klick);
      z.code = null;
      z.fehler = null;
    };
  },
};
