// The Bots screen's card "VPS-Verbindung": how the application reaches the
// bots — the server's address and the control password, both kept in the
// keychain. The password is written, never read back.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { meldung, bestaetige } from '../shell/rueckmeldung.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { httpsFehler } from '../shell/eingabe.js';
import { maskiere } from '../shell/format.js';
import { botsKarteAnmelden } from './plaetze.js';
import { passwortErzeugen } from './karten-logik.js';

const feld = (seite, id) => seite.root?.querySelector(`#${id}`);

function formHtml(seite) {
  const { adresse: vorschlag, quelle } = seite.vorschlag;
  const adresse = seite.vps.adresse ?? vorschlag ?? '';
  const ausVorschlag = seite.vps.adresse === null && quelle && adresse;
  return `<p class="hinweis">${th('bots.vps_intro')}</p>
    <label class="feld feld-breit"><span>${th('bots.vps_url')}</span>
      <input type="text" id="vps-adresse" value="${maskiere(adresse)}" autocomplete="off" spellcheck="false" placeholder="https://"></label>
    ${ausVorschlag ? `<p class="hinweis vps-vorschlag">${th(quelle === 'bots' ? 'bots.vorschlag_bots' : 'bots.vorschlag_server')}</p>` : ''}
    <div class="vps-passwort">
      <label class="feld feld-breit"><span>${th('bots.steuer_pw')}</span>
        <input type="password" id="vps-passwort" autocomplete="new-password" spellcheck="false"${seite.steuerDa ? ` placeholder="${th('bots.pw_gespeichert_ph')}"` : ''}></label>
      <button type="button" class="btn" data-aktion="vps-erzeugen">${th('bots.erzeugen')}</button>
    </div>
    <p class="hinweis hinweis-leise">${th('bots.secret_choice_hint')}</p>
    <div class="knopfreihe">
      <button type="button" class="btn btn-primary" data-aktion="vps-speichern">${th('bots.speichern')}</button>
      ${seite.konfiguriert ? `<button type="button" class="btn" data-aktion="vps-abbrechen">${th('common.cancel')}</button>` : ''}
    </div>`;
}

function render(seite) {
  if (seite.konfiguriert === undefined) return '';
  const offen = !seite.konfiguriert || seite.vps.offen;
  const inhalt = offen ? formHtml(seite) : `<p class="hinweis">${th('bots.vps_hinweis')}</p>
    <button type="button" class="btn" data-aktion="vps-aendern">${th('bots.aendern')}</button>`;
  return `<section class="card vps-karte" id="karte-vps">
    <div class="karte-kopf">
      <h2>${th('bots.adresse_title')}</h2>
      ${seite.konfiguriert ? `<span class="pill pill-ok">${th('bots.vps_verbunden')}</span>` : ''}
    </div>
    ${inhalt}
  </section>`;
}

const aktionen = {
  async 'vps-aendern'(knopf, seite) {
    const gespeichert = await rufe('load_credential', { key: 'vps_base_url' }, null);
    seite.vps.adresse = typeof gespeichert === 'string' && gespeichert ? gespeichert : seite.vorschlag.adresse;
    seite.vps.offen = true;
    seite.neuZeichnen();
    feld(seite, 'vps-adresse')?.focus();
  },
  async 'vps-abbrechen'(knopf, seite) {
    seite.vps = { offen: false, adresse: null };
    seite.neuZeichnen();
  },
  async 'vps-erzeugen'(knopf, seite) {
    if (seite.steuerDa && !await bestaetige(uebersetze('bots.erzeugen_confirm'), { ja: uebersetze('bots.erzeugen') })) return;
    const el = feld(seite, 'vps-passwort');
    if (!el) return;
    el.value = passwortErzeugen();
    meldung(uebersetze('bots.erzeugt'), 'info');
  },
  async 'vps-speichern'(knopf, seite) {
    const baseUrl = feld(seite, 'vps-adresse')?.value.trim() ?? '';
    const passwort = feld(seite, 'vps-passwort')?.value.trim() ?? '';
    const adresseFalsch = baseUrl ? httpsFehler(baseUrl) : null;
    if (adresseFalsch) {
      feldFehlerZeigen(seite.root, [{ feld: '#vps-adresse', text: uebersetze(adresseFalsch.key) }]);
      return;
    }
    if (!baseUrl || (!passwort && !seite.steuerDa)) {
      const fehler = [];
      if (!baseUrl) fehler.push({ feld: '#vps-adresse', text: uebersetze('feld.fehlt') });
      if (!passwort && !seite.steuerDa) fehler.push({ feld: '#vps-passwort', text: uebersetze('feld.fehlt') });
      feldFehlerZeigen(seite.root, fehler);
      meldung(uebersetze('bots.vps_fehlt'), 'warn');
      return;
    }
    knopf.disabled = true;
    try {
      await rufeStreng('save_vps_credentials', { baseUrl, controlSecret: passwort || null, webhookSecret: null });
    } finally {
      knopf.disabled = false;
    }
    seite.konfiguriert = true;
    if (passwort) seite.steuerDa = true;
    seite.vps = { offen: false, adresse: null };
    const el = feld(seite, 'vps-passwort');
    if (el) el.value = '';
    meldung(uebersetze('bots.vps_gespeichert'), 'ok');
    await seite.laden();
  },
};

botsKarteAnmelden({ id: 'vps', platz: 20, render, aktionen });
