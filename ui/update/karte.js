// The update card on the settings page: the installed version, the update
// state, and the buttons to check, to read what is new and to install.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, ladeZustand } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';
import { neuigkeitenZeigen } from '../shell/neuigkeiten.js';
import { installiertMeldung } from './logik.js';

// The last answer of check_for_update while the card is shown; null until
// one arrived. Fetched anew on every mount, never kept across showings.
const karte = { satz: null, lauf: 0 };

export function updateKarteHtml(satz) {
  let zeile;
  if (!satz) zeile = th('common.loading');
  else if (satz.available === true) zeile = th('update.available', { version: satz.version ?? '' });
  else if (typeof satz.pending_version === 'string') zeile = th('update.pending', { version: satz.pending_version });
  else if (satz.offline === true) zeile = th('update.offline');
  else zeile = th('update.none');
  return `<section class="card" id="karte-update">
    <div class="karte-kopf"><h2>${th('update.title')}</h2><span class="update-installiert">${th('update.current', { version: satz?.current_version ?? '' })}</span></div>
    <p class="update-zeile">${zeile}</p>
    ${satz?.notes ? `<p class="update-notizen">${maskiere(satz.notes)}</p>` : ''}
    <div class="knopfreihe">
      <button type="button" class="btn" data-action="check-update">${th('update.check')}</button>
      <button type="button" class="btn" data-action="show-news">${th('neu.knopf')}</button>
      ${satz?.available === true ? `<button type="button" class="btn btn-primary" data-action="install-update">${th('update.install')}</button>` : ''}
    </div>
  </section>`;
}

export default {
  abschnitt: 'update',
  titel: () => uebersetze('update.title'),
  render: () => updateKarteHtml(karte.satz),
  mount(root, seite) {
    karte.satz = null;
    const lauf = ++karte.lauf;
    (async () => {
      const satz = await rufe('check_for_update', {}, null);
      if (lauf !== karte.lauf) return;
      karte.satz = satz && typeof satz === 'object' ? satz : null;
      seite.neuZeichnen();
    })();
    return () => { karte.lauf += 1; };
  },
  // The page marks the pressed button busy while each runs and draws anew
  // afterwards.
  aktionen: {
    'check-update': async () => {
      const lauf = karte.lauf;
      const satz = await rufe('check_for_update', {}, karte.satz);
      if (lauf === karte.lauf && satz && typeof satz === 'object') karte.satz = satz;
    },
    'show-news': async (knopf) => {
      const version = await rufe('get_app_version', {}, '');
      // The dialog gives the focus back to its opener, which must hold it
      // (a busy button cannot).
      ladeZustand(knopf, false);
      knopf.focus({ preventScroll: true });
      if (!(await neuigkeitenZeigen(version))) meldung(uebersetze('neu.keine'), 'info');
    },
    'install-update': async () => {
      try {
        const [text, art] = installiertMeldung(await rufeStreng('install_update'));
        meldung(uebersetze(text), art);
      } catch (e) {
        meldung(`${uebersetze('update.failed')}: ${e}`, 'warn');
      }
    },
  },
};
