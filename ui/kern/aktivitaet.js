// The screen "Log-Daten": the newest activity entries as sentences, and
// emptying the log.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner, ladeZustand, bestaetige, listenMerken } from '../shell/rueckmeldung.js';
import { maskiere, Format } from '../shell/format.js';
import { symbol } from '../shell/icons.js';
import { aktivitaetText, kategorieText } from './aktivitaet-text.js';
import { fokusMerken, fokusNachholen } from '../shell/fokus.js';
import { nachDemKlick } from '../shell/zeiger.js';

export const GRENZE = 200;
const TAKT = 5000;

const zustand = { eintraege: [], root: null, timer: null };

// Same entries in the same order: nothing to redraw.
export const gleicheListe = (a, b) =>
  a.length === b.length && a.every((x, i) => x.id === b[i].id && x.message === b[i].message);

function zeile(e) {
  return `<li class="akt-zeile" data-key="${maskiere(e.id)}">
    <time class="akt-zeit">${maskiere(Format.datumZeit(e.created_at))}</time>
    <span class="akt-kat" data-kat="${maskiere(e.category)}">${maskiere(kategorieText(e.category))}</span>
    <span class="akt-text">${maskiere(aktivitaetText(e.message))}</span>
  </li>`;
}

function render() {
  const liste = zustand.eintraege;
  const inhalt = liste.length
    ? `${liste.length === GRENZE ? `<p class="hinweis akt-grenze">${th('controlpanel.shown_limit', { n: GRENZE })}</p>` : ''}
       <ul class="akt-liste" data-liste="aktivitaet">${liste.map(zeile).join('')}</ul>`
    : `<p class="leer akt-leer">${th('controlpanel.no_activity')}</p>`;
  return `<section class="screen screen-controlpanel">
    <header class="screen-kopf">
      <h1>${th('module.controlpanel.title')}</h1>
      <p class="screen-beschreibung">${th('module.controlpanel.desc')}</p>
    </header>
    <section class="card">
      <div class="karte-kopf">
        <h2>${th('controlpanel.activity')}</h2>
        <button type="button" class="btn btn-klein akt-leeren">${th('controlpanel.clear_log')}</button>
      </div>
      ${inhalt}
    </section>
  </section>`;
}

function verdrahten(root) {
  root.querySelector('.akt-leeren')?.addEventListener('click', (e) => leeren(e.currentTarget));
}

// New entries come every few seconds while bots work: a redraw under a
// pressed pointer waits for its release, or it would swallow the click.
const neuZeichnen = nachDemKlick(() => {
  const root = zustand.root;
  if (!root) return;
  const zurueck = listenMerken(root);
  const fokus = root.contains(document.activeElement) ? fokusMerken() : null;
  const knopf = root.querySelector(':scope > .zurueck-knopf');
  root.innerHTML = render();
  if (knopf) root.prepend(knopf);
  verdrahten(root);
  zurueck(root);
  if (!fokus?.(root)) fokusNachholen(root);
});

async function auffrischen() {
  const neu = await rufe('get_recent_activity', { limit: GRENZE }, []);
  if (!zustand.root) return;
  const liste = Array.isArray(neu) ? neu : [];
  if (gleicheListe(liste, zustand.eintraege)) return;
  zustand.eintraege = liste;
  neuZeichnen();
}

async function leeren(knopf) {
  ladeZustand(knopf, true);
  try {
    const ok = await bestaetige(uebersetze('controlpanel.clear_confirm'), { ja: uebersetze('controlpanel.clear_log') });
    if (!ok) return;
    const anzahl = await rufeStreng('clear_activity_log');
    meldung(uebersetze('controlpanel.cleared', { count: anzahl }), 'ok');
    await auffrischen();
  } catch (e) {
    fehlerBanner(e);
  } finally {
    if (knopf.isConnected) ladeZustand(knopf, false);
  }
}

export default {
  id: 'controlpanel',
  icon: symbol('<path d="M5 5h14M5 10h14M5 15h9M5 20h6"/>'),
  render,
  mount(root) {
    zustand.root = root;
    verdrahten(root);
    auffrischen();
    zustand.timer = setInterval(auffrischen, TAKT);
    return () => {
      clearInterval(zustand.timer);
      zustand.timer = null;
      zustand.root = null;
    };
  },
};
