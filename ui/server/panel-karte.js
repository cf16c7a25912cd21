// The card "Zelkor·Core Control — Handy & Tablet": installs the browser
// control panel on the user's server, or renews it, and shows its address
// and login. It draws from its own state, so any screen can carry it:
// panelKarteHtml() draws, panelVerdrahten() wires the buttons that stay in
// the page (eye, generate, copy), panelAktionen act through the core,
// panelLaden() loads.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, bestaetige, fehlerBanner } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { maskiere } from '../shell/format.js';
import { schmal } from '../shell/navigation.js';
import { botsKarteAnmelden } from '../bots/plaetze.js';
import { passwortErzeugen, eingabeFehler, karteSichtbar } from './panel-logik.js';

// null until loaded; then { stand (PanelStand, null after a failed read),
// busy, sichtbar (passwords shown in plain text), offen (the phone's fold) }.
let z = null;

const schrittVon = (weg) => weg?.schritte?.find?.((s) => s?.id === 'panel') ?? null;
const handy = () => schmal() || document.documentElement.classList.contains('android');

const schrittMarke = (schritt) => (schritt
  ? `<span class="schritt-nr${schritt.erledigt ? ' is-erledigt' : ''}">${schritt.erledigt ? '✓' : maskiere(schritt.nr)}</span>`
  : '');

function kopfHtml(schritt) {
  const marke = schrittMarke(schritt);
  const pill = z.stand.eingerichtet && !schritt?.erledigt
    ? `<span class="pill pill-ok">✓ ${th('bots.panel_eingerichtet')}</span>` : '';
  return `<div class="karte-kopf"><h2>${marke}${th('bots.panel_titel')}</h2>${pill}</div>`;
}

function passwortFeld(id, label, platzhalter) {
  return `<label class="feld panel-passwortfeld"><span>${th(label)}</span>
    <span class="panel-mit-auge">
      <input type="${z.sichtbar ? 'text' : 'password'}" id="${id}" autocomplete="new-password" spellcheck="false" autocapitalize="off"${platzhalter ? ` placeholder="${th(platzhalter)}"` : ''}>
      <button type="button" class="btn btn-leise panel-auge" data-panel="auge" aria-pressed="${z.sichtbar}" aria-label="${th('bots.panel_zeigen')}" title="${th('bots.panel_zeigen')}">${z.sichtbar ? '🙈' : '👁'}</button>
    </span></label>`;
}

// The card; `weg` is the setup guide's state (for the step "panel"), and
// `hingeschickt` tells that the user was sent to this card.
export function panelKarteHtml(weg, { hingeschickt = false } = {}) {
  if (!z) return '';
  const schritt = schrittVon(weg);
  if (!karteSichtbar({ stand: z.stand, schritt, handy: handy(), hingeschickt })) return '';
  const s = z.stand;
  const adresse = s.eingerichtet && s.adresse
    ? `<div class="panel-adresse">
        <code class="server-mono" id="panel-adresse">${maskiere(s.adresse)}</code>
        <button type="button" class="btn" data-panel="kopieren">${th('bots.panel_kopieren')}</button>
      </div>
      <p class="hinweis">${th('bots.panel_anmelden', { benutzer: s.benutzer ?? '' })}</p>`
    : '';
  const freiwillig = handy() && schritt?.empfohlen && !schritt.erledigt
    ? `<p class="hinweis hinweis-leise">${th('bots.panel_freiwillig_hint')}</p>` : '';
  const karte = `<section class="card karte-panel${schritt?.erledigt ? ' is-erledigt' : ''}" id="karte-panel">
    ${kopfHtml(schritt)}
    <p class="hinweis">${th('bots.panel_intro')}</p>
    ${freiwillig}
    ${adresse}
    <div class="panel-felder">
      <label class="feld panel-benutzerfeld"><span>${th('bots.panel_benutzer')}</span>
        <input type="text" id="panel-benutzer" value="${maskiere(s.benutzer || 'admin')}" autocomplete="username" spellcheck="false" autocapitalize="off"></label>
      ${passwortFeld('panel-passwort', 'bots.panel_passwort', s.eingerichtet ? 'bots.panel_leer_bleibt' : '')}
      ${passwortFeld('panel-passwort2', 'bots.panel_passwort2', s.eingerichtet ? 'bots.panel_leer_bleibt' : '')}
    </div>
    <div class="knopfreihe">
      <button type="button" class="btn" data-panel="erzeugen"${z.busy ? ' disabled' : ''}>${th('bots.panel_erzeugen')}</button>
      <button type="button" class="btn btn-primary" data-action="panel-einrichten"${z.busy ? ' disabled' : ''}>${th(z.busy ? 'common.loading' : s.eingerichtet ? 'bots.panel_aktualisieren' : 'bots.panel_einrichten')}</button>
    </div>
    ${z.busy ? `<p class="hinweis" role="status">${th('bots.panel_laeuft')}</p>` : ''}
    <p class="hinweis hinweis-leise">${th('bots.panel_pw_hinweis')}</p>
  </section>`;
  return handy() ? klappeHtml(schritt, karte, hingeschickt) : karte;
}

// On the phone the card is a step that folds: its head says what is left.
function klappeHtml(schritt, karte, hingeschickt) {
  const zustand = schritt?.erledigt ? `<span class="zustand-erledigt">✓ ${th('optuna.erledigt')}</span>`
    : schritt?.empfohlen ? `<span class="pill pill-leise">${th('bots.freiwillig')}</span>`
      : z.stand.eingerichtet ? `<span class="pill pill-ok">✓ ${th('bots.panel_eingerichtet')}</span>`
        : `<span class="pill">${th('weg.noch_einrichten')}</span>`;
  const offen = z.offen || hingeschickt || z.busy ? ' open' : '';
  return `<details class="setup-klappe handy-schritt panel-klappe${schritt?.erledigt ? ' is-erledigt' : ''}"${offen}>
    <summary>${schrittMarke(schritt)}<span class="klappe-titel">${th('bots.panel_titel')}</span>${zustand}</summary>
    ${karte}
  </details>`;
}

// The state as the core has it; a failed read hides the card.
export async function panelLaden() {
  let stand = null;
  try {
    const a = await rufeStreng('web_panel_stand', {});
    if (a && typeof a === 'object') stand = a;
  } catch {
    stand = null;
  }
  z = { busy: false, sichtbar: false, ...(z ?? {}), stand };
}

const feld = (root, id) => root?.querySelector(`#${id}`) ?? null;

function sichtbarSetzen(root, an) {
  z.sichtbar = an;
  for (const id of ['panel-passwort', 'panel-passwort2']) {
    const f = feld(root, id);
    if (f) f.type = an ? 'text' : 'password';
  }
  for (const auge of root.querySelectorAll('[data-panel="auge"]')) {
    auge.setAttribute('aria-pressed', String(an));
    auge.textContent = an ? '🙈' : '👁';
  }
}

async function kopieren() {
  if (!z?.stand?.adresse) return;
  try {
    await navigator.clipboard.writeText(z.stand.adresse);
    meldung(uebersetze('bots.server_copied'), 'ok');
  } catch (e) {
    fehlerBanner(e);
  }
}

// The buttons that need no core: they act on the fields in place.
export function panelVerdrahten(root) {
  const karte = root?.querySelector('#karte-panel');
  if (!karte || !z) return;
  // The fold stays as the user left it across redraws (a fold opened for
  // a visit by link is not the user's choice).
  const klappe = karte.closest('.panel-klappe');
  klappe?.querySelector(':scope > summary').addEventListener('click', () => { z.offen = !klappe.open; });
  karte.addEventListener('click', (e) => {
    const knopf = e.target.closest('[data-panel]');
    if (!knopf) return;
    const art = knopf.dataset.panel;
    if (art === 'auge') sichtbarSetzen(karte, !z.sichtbar);
    else if (art === 'kopieren') kopieren();
    else if (art === 'erzeugen') {
      const pw = passwortErzeugen();
      feld(karte, 'panel-passwort').value = pw;
      feld(karte, 'panel-passwort2').value = pw;
      sichtbarSetzen(karte, true);
    }
  });
}

export const panelAktionen = {
  // `neuZeichnen` redraws the host screen; the typed passwords are put back
  // afterwards, so a failure never costs them.
  'panel-einrichten': async (_knopf, neuZeichnen) => {
    const root = document.getElementById('karte-panel');
    if (!z?.stand || z.busy || !root) return;
    const benutzer = (feld(root, 'panel-benutzer')?.value ?? '').trim();
    const passwort = (feld(root, 'panel-passwort')?.value ?? '').trim();
    const wiederholung = (feld(root, 'panel-passwort2')?.value ?? '').trim();
    const fehler = eingabeFehler({ eingerichtet: z.stand.eingerichtet, passwort, wiederholung });
    if (fehler) {
      const feld = fehler === 'bots.panel_pw_ungleich' ? 'panel-passwort2' : 'panel-passwort';
      feldFehlerZeigen(root, [{ feld: `#${feld}`, text: uebersetze(fehler) }]);
      meldung(uebersetze(fehler), 'warn');
      return;
    }
    const host = new URL(z.stand.adresse).hostname;
    if (!(await bestaetige(uebersetze('bots.panel_confirm', { host }), {
      ja: uebersetze(z.stand.eingerichtet ? 'bots.panel_aktualisieren' : 'bots.panel_einrichten'),
    }))) return;
    z.busy = true;
    neuZeichnen();
    let ok = false;
    try {
      const neu = await rufeStreng('web_panel_einrichten', { benutzer, passwort: passwort || null });
      if (neu && typeof neu === 'object') z.stand = neu;
      ok = true;
      meldung(uebersetze('bots.panel_fertig'), 'ok');
    } catch (e) {
      fehlerBanner(e, { bleibt: true });
    }
    z.busy = false;
    if (ok) z.sichtbar = false;
    neuZeichnen();
    // After a success the password leaves the page; after a failure it is
    // typed again for the next try.
    const karte = document.getElementById('karte-panel');
    for (const [id, wert] of [['panel-passwort', passwort], ['panel-passwort2', wiederholung]]) {
      const f = feld(karte, id);
      if (f) f.value = ok ? '' : wert;
    }
    return ok;
  },
};

// The card's place: the Bots screen, below "VPS-Verbindung". A saved
// address or a prepared server changes its state, so it loads again after
// the server card has acted (that card's place comes first).
const neuLaden = async (_knopf, seite) => {
  await panelLaden();
  seite.neuZeichnen();
};
botsKarteAnmelden({
  id: 'panel',
  platz: 30,
  render: (seite) => panelKarteHtml(seite.weg, { hingeschickt: seite.anker === 'karte-panel' }),
  verdrahten: (root) => panelVerdrahten(root),
  aktionen: {
    // A success may finish the setup path's step "panel".
    'panel-einrichten': async (knopf, seite) => {
      if (!(await panelAktionen['panel-einrichten'](knopf, () => seite.neuZeichnen()))) return;
      const weg = await rufe('einrichtung_stand', {}, null);
      if (weg && typeof weg === 'object') seite.weg = weg;
      seite.neuZeichnen();
    },
    'server-save': neuLaden,
    'server-prepare': neuLaden,
    'server-vergessen': neuLaden,
  },
  laden: () => panelLaden(),
});
