// The setup page's card "API-Zugänge": exchange accounts, their exchange and
// keys, the API-wallet date and the test-network switch. Keys are written
// and removed, never read back: the page only learns whether each is set.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, bestaetige, ladeZustand, fehlerBanner } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { schluesselFehler } from '../shell/eingabe.js';
import { Format, maskiere } from '../shell/format.js';
import {
  BOERSEN, MIT_PASSPHRASE, OHNE_TESTNETZ, boerseVon, boersenLabel, gewaehlteBoerse, istHyperliquid, felder, gesetzt,
  angaben, testnetzZeile, ablauf, heutePlus, alteSchluessel,
} from './konten-logik.js';

// Card state while the page is mounted. `offen` stays undefined until the
// first list has arrived (then exactly one account opens by itself).
let z = neu();
function neu() {
  return { offen: undefined, hinzufuegen: false, umbenennen: null, schluessel: null, datum: null, fokus: null };
}

const FELD_TEXT = {
  hl_private_key: 'hl_account.feld_hl_private_key',
  hl_master_address: 'hl_account.feld_hl_master_address',
  hl_account_address: 'hl_account.feld_hl_account_address',
  bx_api_key: 'hl_account.feld_bx_api_key',
  bx_api_secret: 'hl_account.feld_bx_api_secret',
  bx_api_passphrase: 'hl_account.feld_bx_api_passphrase',
};

const konten = (seite) => (Array.isArray(seite.daten.hlAccounts) ? seite.daten.hlAccounts : null);
const kontoMit = (seite, id) => konten(seite)?.find((k) => k?.id === id) ?? null;
const schluesselVon = (basis, id) => `${basis}__${id}`;
const feldWert = (seite, id) => seite.root?.querySelector(`#${CSS.escape(id)}`)?.value ?? '';

// --- Drawing ------------------------------------------------------------------

function ablaufHtml(a) {
  const text = ablauf(a);
  if (!text) return '';
  return `<span class="konto-ablauf ablauf-${text.farbe}">${th(text.key, text.werte)}</span>`;
}

function kopfHtml(k) {
  const id = maskiere(k.id);
  if (z.umbenennen === k.id) {
    return `<div class="konto-kopf konto-kopf-edit">
      <input type="text" id="konto-name-${id}" class="konto-namefeld" maxlength="60" value="${maskiere(k.name)}" aria-label="${th('hl_account.name_label')}">
      <button type="button" class="btn btn-primary btn-klein" data-action="konto-umbenennen-speichern" data-id="${id}">${th('hl_account.speichern')}</button>
      <button type="button" class="btn btn-klein" data-action="konto-umbenennen-abbrechen">${th('hl_account.abbrechen')}</button>
    </div>`;
  }
  const offen = z.offen === k.id;
  const { gesetzt: n, alle } = angaben(k);
  const teile = [];
  if (n < alle) teile.push(`<span class="konto-fehlt">${th('hl_account.angaben', { set: n, alle })}</span>`);
  teile.push(`<span class="konto-boerse">· ${maskiere(boersenLabel(boerseVon(k)))}</span>`);
  if (k.api_ablauf) teile.push(`<span class="konto-ablauf-teil">· ${ablaufHtml(k.api_ablauf)}</span>`);
  if (k.testnet === true) teile.push(`<span class="konto-testnetz">· ${th('hl_account.testnet_badge')}</span>`);
  return `<div class="konto-kopf">
    <button type="button" class="konto-klappe" data-action="konto-klappen" data-id="${id}" aria-expanded="${offen}">
      <span class="konto-pfeil" aria-hidden="true">${offen ? '▾' : '▸'}</span><span class="konto-name">${maskiere(k.name)}</span>
    </button>
    <span class="konto-zustand">${teile.join(' ')}</span>
    <span class="konto-kopf-knoepfe">
      <button type="button" class="btn btn-leise btn-klein" data-action="konto-umbenennen" data-id="${id}" title="${th('hl_account.umbenennen')}" aria-label="${th('hl_account.umbenennen')}">✎</button>
      <button type="button" class="btn btn-leise btn-klein" data-action="konto-loeschen" data-id="${id}" title="${th('hl_account.loeschen')}" aria-label="${th('hl_account.loeschen')}">✕</button>
    </span>
  </div>`;
}

function boersenZeile(k) {
  const b = boerseVon(k);
  const gewaehlt = gewaehlteBoerse(k);
  const optionen = BOERSEN.map(([wert, label]) =>
    `<option value="${wert}"${wert === gewaehlt ? ' selected' : ''}>${maskiere(label)}</option>`).join('');
  let hinweis = '';
  if (b !== 'hyperliquid') {
    const teile = [th('hl_account.boerse_hinweis')];
    if (b === 'binance') teile.push(th('hl_account.boerse_hinweis_binance'));
    if (MIT_PASSPHRASE.has(b)) teile.push(th('hl_account.boerse_hinweis_passphrase'));
    hinweis = `<p class="hinweis konto-hinweis">${teile.join(' ')}</p>`;
  }
  return `<div class="konto-zeile">
      <span class="konto-label">${th('hl_account.boerse')}</span>
      <span class="konto-wert"><select class="konto-boersenwahl" data-id="${maskiere(k.id)}" aria-label="${th('hl_account.boerse')}">${optionen}</select></span>
    </div>${hinweis}`;
}

function schluesselZeile(k, basis) {
  const key = schluesselVon(basis, k.id);
  const label = th(FELD_TEXT[basis]);
  if (z.schluessel === key) {
    return `<div class="konto-zeile konto-zeile-edit">
      <span class="konto-label">${label}</span>
      <span class="konto-wert konto-eingabe">
        <input type="password" id="konto-wert-${maskiere(key)}" autocomplete="off" spellcheck="false" placeholder="${th('hl_account.wert_placeholder')}" aria-label="${label}">
        <button type="button" class="btn btn-primary btn-klein" data-action="konto-schluessel-speichern" data-key="${maskiere(key)}">${th('hl_account.speichern')}</button>
        <button type="button" class="btn btn-klein" data-action="konto-schluessel-abbrechen">${th('hl_account.abbrechen')}</button>
      </span>
    </div>`;
  }
  const da = gesetzt(k, basis);
  return `<div class="konto-zeile" data-feld="${basis}">
    <span class="konto-label">${label}</span>
    <span class="konto-wert">${da ? '<span class="konto-maske">••••••••••••</span>' : `<span class="konto-leer">${th('hl_account.nicht_gesetzt')}</span>`}</span>
    <span class="konto-knoepfe">
      <button type="button" class="btn btn-klein" data-action="konto-schluessel-aendern" data-key="${maskiere(key)}">${th(da ? 'hl_account.aendern' : 'hl_account.eintragen')}</button>
      ${da ? `<button type="button" class="btn btn-leise btn-klein" data-action="konto-schluessel-entfernen" data-key="${maskiere(key)}" title="${th('hl_account.entfernen')}" aria-label="${th('hl_account.entfernen')}">✕</button>` : ''}
    </span>
  </div>`;
}

function datumZeile(k) {
  const id = maskiere(k.id);
  const gespeichert = typeof k.api_valid_until === 'string' ? k.api_valid_until : '';
  let zeile;
  if (z.datum === k.id) {
    zeile = `<div class="konto-zeile konto-zeile-edit">
      <span class="konto-label">${th('hl_account.gueltig_bis')}</span>
      <span class="konto-wert konto-eingabe">
        <input type="date" id="konto-datum-${id}" value="${maskiere(/^\d{4}-\d{2}-\d{2}$/.test(gespeichert) ? gespeichert : '')}" aria-label="${th('hl_account.gueltig_bis')}">
        <button type="button" class="btn btn-primary btn-klein" data-action="konto-datum-speichern" data-id="${id}">${th('hl_account.speichern')}</button>
        <button type="button" class="btn btn-klein" data-action="konto-datum-180" data-id="${id}">${th('hl_account.heute_180')}</button>
        <button type="button" class="btn btn-klein" data-action="konto-datum-abbrechen">${th('hl_account.abbrechen')}</button>
      </span>
    </div>`;
  } else {
    const text = ablauf(k.api_ablauf);
    const wert = gespeichert
      ? `<span class="konto-datum${text ? ` ablauf-${text.farbe}` : ''}">${maskiere(Format.datum(gespeichert.trim()))}${text ? ` · ${th(text.key, text.werte)}` : ''}</span>`
      : `<span class="konto-leer">${th('hl_account.nicht_gesetzt')}</span>`;
    zeile = `<div class="konto-zeile" data-feld="datum">
      <span class="konto-label">${th('hl_account.gueltig_bis')}</span>
      <span class="konto-wert">${wert}</span>
      <span class="konto-knoepfe">
        <button type="button" class="btn btn-klein" data-action="konto-datum-aendern" data-id="${id}">${th(gespeichert ? 'hl_account.aendern' : 'hl_account.eintragen')}</button>
        ${gespeichert ? `<button type="button" class="btn btn-leise btn-klein" data-action="konto-datum-entfernen" data-id="${id}" title="${th('hl_account.entfernen')}" aria-label="${th('hl_account.entfernen')}">✕</button>` : ''}
      </span>
    </div>`;
  }
  return `${zeile}<p class="hinweis konto-hinweis">${th('hl_account.gueltig_hinweis')}</p>`;
}

function testnetzZeileHtml(k) {
  if (!testnetzZeile(k)) return '';
  const b = boerseVon(k);
  const label = boersenLabel(b);
  const an = k.testnet === true;
  const ohne = OHNE_TESTNETZ.has(b);
  let hinweis;
  if (ohne) hinweis = `<p class="hinweis hinweis-fehler konto-hinweis">${th('hl_account.kein_testnetz', { boerse: label })}</p>`;
  else if (b === 'hyperliquid') hinweis = `<p class="hinweis konto-hinweis">${th('hl_account.testnet_hint')}</p>`;
  else hinweis = `<p class="hinweis konto-hinweis">${th('hl_account.testnetz_hinweis_boerse', { boerse: label })}</p>`;
  return `<div class="konto-zeile" data-feld="testnetz">
      <span class="konto-label">${th('hl_account.testnetz_titel')}</span>
      <span class="konto-wert${an ? ' konto-spielgeld' : ''}">${th(an ? 'hl_account.testnetz_an' : 'hl_account.testnetz_aus')}</span>
      <span class="konto-knoepfe">
        <button type="button" class="btn btn-klein" data-action="konto-testnetz" data-id="${maskiere(k.id)}">${th(an ? 'hl_account.als_echt' : 'hl_account.als_testnetz')}</button>
      </span>
    </div>${hinweis}`;
}

// Renewed keys or a new date reach the bots that trade with the account only
// when the user sends them there.
function anBotsZeile(k) {
  return `<div class="konto-zeile" data-feld="an-bots">
      <span class="konto-label">${th('hl_account.an_bots_label')}</span>
      <span class="konto-wert hinweis">${th('hl_account.an_bots_text')}</span>
      <span class="konto-knoepfe">
        <button type="button" class="btn btn-klein" data-action="an-bots" data-id="${maskiere(k.id)}">${th('hl_account.an_bots')}</button>
      </span>
    </div>`;
}

function kontoHtml(k) {
  const offen = z.offen === k.id;
  const inhalt = offen ? `<div class="konto-inhalt">
      ${boersenZeile(k)}
      ${felder(k).map((basis) => schluesselZeile(k, basis)).join('')}
      ${istHyperliquid(k) ? datumZeile(k) : ''}
      ${testnetzZeileHtml(k)}
      ${anBotsZeile(k)}
    </div>` : '';
  return `<li class="konto${offen ? ' is-offen' : ''}" data-konto="${maskiere(k.id)}">${kopfHtml(k)}${inhalt}</li>`;
}

function altHtml(seite) {
  const alte = alteSchluessel(seite.daten.credentialOverview);
  if (alte.length === 0) return '';
  const knoepfe = alte.map((key) => `<button type="button" class="btn btn-klein" data-action="konto-alt-entfernen" data-key="${key}">${key} · ${th('hl_account.entfernen')}</button>`).join('');
  return `<div class="konto-alt" role="note">
    <p>${th('hl_account.alte_schluessel')}</p>
    <div class="knopfreihe">${knoepfe}</div>
  </div>`;
}

function schrittMarke(seite) {
  const s = seite.weg?.schritte?.find?.((x) => x?.id === 'konto');
  if (!s) return { marke: '', fertig: false };
  return {
    marke: `<span class="schritt-nr${s.erledigt ? ' is-erledigt' : ''}">${s.erledigt ? '✓' : maskiere(s.nr)}</span>`,
    fertig: s.erledigt === true,
  };
}

function render(seite) {
  const liste = konten(seite);
  if (liste && z.offen === undefined) z.offen = liste.length === 1 ? liste[0]?.id ?? null : null;
  const { marke, fertig } = schrittMarke(seite);
  const hinzufuegen = z.hinzufuegen ? `<div class="konto-neu">
      <label class="feld"><span>${th('hl_account.name_label')}</span>
        <input type="text" id="konto-neu-name" maxlength="60" placeholder="${th('hl_account.name_placeholder')}"></label>
      <div class="knopfreihe">
        <button type="button" class="btn btn-primary" data-action="konto-anlegen">${th('hl_account.anlegen')}</button>
        <button type="button" class="btn" data-action="konto-neu-abbrechen">${th('hl_account.abbrechen')}</button>
      </div>
    </div>` : '';
  let inhalt = '';
  if (liste && liste.length > 0) inhalt = `<ul class="konten-liste">${liste.map(kontoHtml).join('')}</ul>`;
  else if (liste) inhalt = `<p class="leer">${th('hl_account.leer')}</p>`;
  return `<section class="card karte-konten${fertig ? ' is-erledigt' : ''}" id="karte-konten">
    <div class="karte-kopf">
      <h2>${marke}${th('hl_account.section_title')}</h2>
      <button type="button" class="btn" id="konto-neu-knopf" data-action="konto-neu">${th('hl_account.add_btn')}</button>
    </div>
    <p class="hinweis">${th('credential.intro')}</p>
    ${hinzufuegen}
    ${inhalt}
    ${altHtml(seite)}
    <p class="hinweis hinweis-leise">${th('credential.info')}</p>
  </section>`;
}

// --- Actions ----------------------------------------------------------------

// After every change: the list (keeping the shown one on failure), then the keys overview.
async function auffrischen(seite) {
  const liste = await rufe('hl_account_list', {}, konten(seite) ?? []);
  seite.daten.hlAccounts = Array.isArray(liste) ? liste : konten(seite) ?? [];
  const ueber = await rufe('credential_overview', {}, []);
  seite.daten.credentialOverview = Array.isArray(ueber) ? ueber : [];
}

const warnung = (key) => meldung(uebersetze(key), 'warn');

async function datumSpeichern(knopf, seite, datum) {
  if (!datum) {
    feldFehlerZeigen(seite.root, [{ feld: `#${CSS.escape(`konto-datum-${knopf.dataset.id}`)}`, text: uebersetze('hl_account.datum_fehlt') }]);
    warnung('hl_account.datum_fehlt');
    return;
  }
  await rufeStreng('hl_account_set_valid_until', { id: knopf.dataset.id, date: datum });
  z.datum = null;
  await auffrischen(seite);
  meldung(uebersetze('hl_account.datum_gespeichert'), 'ok');
}

const aktionen = {
  'konto-neu': async () => {
    z.hinzufuegen = true;
    z.fokus = 'konto-neu-name';
  },
  // The focus goes back to the button that opened the row.
  'konto-neu-abbrechen': async () => { z.hinzufuegen = false; z.fokus = 'konto-neu-knopf'; },
  'konto-anlegen': async (knopf, seite) => {
    const name = feldWert(seite, 'konto-neu-name').trim();
    if (!name) {
      feldFehlerZeigen(seite.root, [{ feld: '#konto-neu-name', text: uebersetze('hl_account.name_fehlt') }]);
      warnung('hl_account.name_fehlt');
      return;
    }
    const id = await rufeStreng('hl_account_add', { name });
    z.hinzufuegen = false;
    z.offen = id;
    z.schluessel = null;
    await auffrischen(seite);
    meldung(uebersetze('hl_account.angelegt'), 'ok');
  },
  'konto-klappen': async (knopf) => {
    const id = knopf.dataset.id;
    z.offen = z.offen === id ? null : id;
    z.schluessel = null;
    z.datum = null;
  },
  'konto-umbenennen': async (knopf) => {
    z.umbenennen = knopf.dataset.id;
    z.fokus = `konto-name-${knopf.dataset.id}`;
  },
  'konto-umbenennen-abbrechen': async () => { z.umbenennen = null; },
  'konto-umbenennen-speichern': async (knopf, seite) => {
    const id = knopf.dataset.id;
    const name = feldWert(seite, `konto-name-${id}`).trim();
    if (!name) {
      feldFehlerZeigen(seite.root, [{ feld: `#${CSS.escape(`konto-name-${id}`)}`, text: uebersetze('hl_account.name_fehlt') }]);
      return;
    }
    await rufeStreng('hl_account_rename', { id, name });
    z.umbenennen = null;
    await auffrischen(seite);
    meldung(uebersetze('hl_account.umbenannt'), 'ok');
  },
  'konto-loeschen': async (knopf, seite) => {
    const id = knopf.dataset.id;
    const name = kontoMit(seite, id)?.name ?? id;
    if (!(await bestaetige(uebersetze('hl_account.loeschen_frage', { name }), { ja: uebersetze('hl_account.loeschen') }))) return;
    await rufeStreng('hl_account_remove', { id });
    if (z.offen === id) z.offen = null;
    if (z.umbenennen === id) z.umbenennen = null;
    await auffrischen(seite);
    meldung(uebersetze('hl_account.geloescht'), 'info');
  },
  'konto-schluessel-aendern': async (knopf) => {
    z.schluessel = knopf.dataset.key;
    z.fokus = `konto-wert-${knopf.dataset.key}`;
  },
  'konto-schluessel-abbrechen': async () => { z.schluessel = null; },
  'konto-schluessel-speichern': async (knopf, seite) => {
    const key = knopf.dataset.key;
    // Checked here as the core does, so the sentence stands at the field in
    // the user's language; sent as typed: the core trims and normalises.
    const wert = feldWert(seite, `konto-wert-${key}`);
    const feldSel = `#${CSS.escape(`konto-wert-${key}`)}`;
    const falsch = wert.trim() ? schluesselFehler(key, wert) : { key: 'hl_account.wert_fehlt' };
    if (falsch) {
      feldFehlerZeigen(seite.root, [{ feld: feldSel, text: uebersetze(falsch.key, falsch.werte) }]);
      return;
    }
    try {
      await rufeStreng('store_credential', { key, value: wert });
    } catch (e) {
      feldFehlerZeigen(seite.root, [{ feld: feldSel, text: String(e) }]);
      return;
    }
    const feld = seite.root?.querySelector(`#${CSS.escape(`konto-wert-${key}`)}`);
    if (feld) feld.value = '';
    z.schluessel = null;
    await auffrischen(seite);
    meldung(uebersetze('hl_account.gespeichert'), 'ok');
  },
  'konto-schluessel-entfernen': async (knopf, seite) => {
    if (!(await bestaetige(uebersetze('hl_account.eintrag_frage'), { ja: uebersetze('hl_account.entfernen') }))) return;
    await rufeStreng('remove_credential', { key: knopf.dataset.key });
    await auffrischen(seite);
    meldung(uebersetze('hl_account.eintrag_geloescht'), 'info');
  },
  'konto-alt-entfernen': async (knopf, seite) => {
    if (!(await bestaetige(uebersetze('hl_account.eintrag_frage'), { ja: uebersetze('hl_account.entfernen') }))) return;
    await rufeStreng('remove_credential', { key: knopf.dataset.key });
    await auffrischen(seite);
    meldung(uebersetze('hl_account.eintrag_geloescht'), 'info');
  },
  'konto-datum-aendern': async (knopf) => {
    z.datum = knopf.dataset.id;
    z.fokus = `konto-datum-${knopf.dataset.id}`;
  },
  'konto-datum-abbrechen': async () => { z.datum = null; },
  'konto-datum-speichern': async (knopf, seite) => {
    await datumSpeichern(knopf, seite, feldWert(seite, `konto-datum-${knopf.dataset.id}`).trim());
  },
  'konto-datum-180': async (knopf, seite) => { await datumSpeichern(knopf, seite, heutePlus(180)); },
  'konto-datum-entfernen': async (knopf, seite) => {
    if (!(await bestaetige(uebersetze('hl_account.datum_frage'), { ja: uebersetze('hl_account.entfernen') }))) return;
    await rufeStreng('hl_account_set_valid_until', { id: knopf.dataset.id, date: null });
    await auffrischen(seite);
    meldung(uebersetze('hl_account.datum_entfernt'), 'info');
  },
  'an-bots': async (knopf) => {
    if (!(await bestaetige(uebersetze('hl_account.an_bots_frage'), { ja: uebersetze('hl_account.an_bots') }))) return;
    const namen = await rufeStreng('konto_an_bots', { accountId: knopf.dataset.id });
    meldung(uebersetze('hl_account.an_bots_ok', { bots: (Array.isArray(namen) ? namen : []).join(', ') }), 'ok');
  },
  'konto-testnetz': async (knopf, seite) => {
    const k = kontoMit(seite, knopf.dataset.id);
    if (!k) return;
    const an = k.testnet !== true;
    const boerse = boersenLabel(boerseVon(k));
    const frage = istHyperliquid(k)
      ? uebersetze(an ? 'hl_account.testnetz_frage_hl_an' : 'hl_account.testnetz_frage_hl_aus')
      : uebersetze(an ? 'hl_account.testnetz_frage_an' : 'hl_account.testnetz_frage_aus', { boerse });
    if (!(await bestaetige(frage, { ja: uebersetze(an ? 'hl_account.als_testnetz' : 'hl_account.als_echt') }))) return;
    await rufeStreng('hl_account_set_testnet', { id: k.id, testnet: an });
    await auffrischen(seite);
    meldung(uebersetze(an ? 'hl_account.testnetz_an' : 'hl_account.testnetz_aus'), 'ok');
  },
};

// The exchange selector acts on change, not on click: the same feedback as
// the buttons (working mark, step state, redraw; a failure in the banner).
async function boerseWaehlen(select, seite) {
  ladeZustand(select, true);
  try {
    await rufeStreng('store_credential', { key: schluesselVon('bx_boerse', select.dataset.id), value: select.value });
    await auffrischen(seite);
    meldung(uebersetze('hl_account.boerse_gespeichert'), 'ok');
  } catch (e) {
    fehlerBanner(e);
  } finally {
    ladeZustand(select, false);
  }
  const weg = await rufe('einrichtung_stand', {}, null);
  if (weg && typeof weg === 'object') seite.weg = weg;
  seite.neuZeichnen();
}

// Enter in a field of the card presses its save button, Escape its cancel button.
const TASTEN = {
  'konto-neu-name': ['konto-anlegen', 'konto-neu-abbrechen'],
  'konto-name-': ['konto-umbenennen-speichern', 'konto-umbenennen-abbrechen'],
  'konto-wert-': ['konto-schluessel-speichern', 'konto-schluessel-abbrechen'],
  'konto-datum-': ['konto-datum-speichern', 'konto-datum-abbrechen'],
};

function verdrahten(root, seite) {
  const karte = root.querySelector('#karte-konten');
  if (!karte) return;
  for (const select of karte.querySelectorAll('.konto-boersenwahl')) {
    select.addEventListener('change', () => boerseWaehlen(select, seite));
  }
  karte.addEventListener('keydown', (e) => {
    const feld = e.target;
    if (!(feld instanceof HTMLInputElement) || (e.key !== 'Enter' && e.key !== 'Escape')) return;
    const paar = Object.entries(TASTEN).find(([anfang]) => feld.id.startsWith(anfang))?.[1];
    if (!paar) return;
    e.preventDefault();
    const reihe = feld.closest('.konto-zeile, .konto-kopf, .konto-neu');
    reihe?.querySelector(`[data-action="${e.key === 'Enter' ? paar[0] : paar[1]}"]`)?.click();
  });
  if (z.fokus) {
    root.querySelector(`#${CSS.escape(z.fokus)}`)?.focus();
    z.fokus = null;
  }
}

export default {
  abschnitt: 'konto',
  titel: () => uebersetze('hl_account.section_title'),
  render,
  verdrahten,
  aktionen,
  mount() {
    z = neu();
  },
};
