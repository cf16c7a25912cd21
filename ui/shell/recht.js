// The legal gate before the first screen, and the read-only viewer of the
// same texts.
import { SPRACHEN, aktuelleSprache, spracheSetzen, th } from './i18n.js';
import { rechtsVersion, rechtsHtml } from './recht-text.js';
import { einstellungLesen, einstellungSetzen, rufeStreng } from './rufe.js';
import { Format } from './format.js';
import { dialogHalten } from './rueckmeldung.js';
import { fokusMerken } from './fokus.js';

const DATEIEN = {
  terms: { en: 'recht/agb.en.md', de: 'recht/agb.de.md' },
  privacy: { en: 'recht/datenschutz.en.md', de: 'recht/datenschutz.de.md' },
};

let texte = null;

async function lade(pfad) {
  const antwort = await fetch(new URL(`../${pfad}`, import.meta.url));
  if (!antwort.ok) throw new Error(`${pfad}: HTTP ${antwort.status}`);
  return antwort.text();
}

export function rechtsTexte() {
  texte ??= Promise.all([
    lade(DATEIEN.terms.en), lade(DATEIEN.terms.de), lade(DATEIEN.privacy.en), lade(DATEIEN.privacy.de),
  ]).then(([termsEn, termsDe, privacyEn, privacyDe]) => ({
    terms: { en: termsEn, de: termsDe }, privacy: { en: privacyEn, de: privacyDe },
  })).catch((e) => { texte = null; throw e; });
  return texte;
}

export async function rechtsStand() {
  const t = await rechtsTexte();
  return rechtsVersion(t.terms.en, t.privacy.en);
}

const jetztIso = () => new Date().toISOString();

// Builds the dialog; gate: language buttons, consent and accept; viewer: close.
function dialog({ id, tor, dokument, texte: t, beiZustimmung }) {
  const hinten = document.createElement('div');
  hinten.className = 'modal-backdrop legal-gate';
  hinten.id = id;
  const zustand = { dokument, deutsch: true, zugestimmt: false };

  const zeichnen = () => {
    // A tab or language button keeps the focus across the redraw.
    const zurueck = hinten.contains(document.activeElement) ? fokusMerken() : null;
    const de = aktuelleSprache() === 'de';
    const text = de && zustand.deutsch ? t[zustand.dokument].de : t[zustand.dokument].en;
    const sprachen = tor
      ? `<div class="legal-sprachen" role="group" aria-label="${th('language.label')}">${SPRACHEN.map((s) =>
        `<button type="button" class="choice" data-lang="${s.code}" aria-pressed="${s.code === aktuelleSprache()}">${s.label}</button>`).join('')}</div>`
      : '';
    hinten.innerHTML = `<div class="modal legal-modal" role="dialog" aria-modal="true" aria-labelledby="${id}-titel">
      <div class="legal-kopf"><div class="brand">Zelkor<span class="brand-punkt">·</span>Core</div>${sprachen}</div>
      <h2 id="${id}-titel">${th('legal.title')}</h2>
      ${tor ? `<p class="legal-intro">${th('legal.intro')}</p>` : ''}
      <div class="legal-tabs">
        <div class="legal-reiter" role="tablist">
          <button type="button" role="tab" data-doc="terms" aria-selected="${zustand.dokument === 'terms'}">${th('legal.tab_terms')}</button>
          <button type="button" role="tab" data-doc="privacy" aria-selected="${zustand.dokument === 'privacy'}">${th('legal.tab_privacy')}</button>
        </div>
        ${de ? `<label class="legal-deutsch"><input type="checkbox" class="legal-deutsch-box"${zustand.deutsch ? ' checked' : ''}> ${th('legal.german')}</label>` : ''}
      </div>
      <div class="legal-text" tabindex="0">${rechtsHtml(text)}</div>
      ${tor
        ? `<label class="legal-consent"><input type="checkbox" class="legal-consent-box"${zustand.zugestimmt ? ' checked' : ''}> <span>${th('legal.consent')}</span></label>
           <div class="modal-knoepfe"><button type="button" class="btn btn-primary legal-accept"${zustand.zugestimmt ? '' : ' disabled'}>${th('legal.accept')}</button></div>`
        : `<div class="modal-knoepfe"><button type="button" class="btn legal-close" data-action="close">${th('legal.close')}</button></div>`}
    </div>`;
    hinten.querySelector('.legal-text').scrollTop = 0;
    zurueck?.(hinten);
  };

  const schliessen = () => hinten.remove();
  hinten.addEventListener('click', async (e) => {
    const ziel = e.target;
    if (!tor && ziel === hinten) { schliessen(); return; }
    const tab = ziel.closest('[data-doc]');
    if (tab && tab.dataset.doc !== zustand.dokument) { zustand.dokument = tab.dataset.doc; zeichnen(); return; }
    const sprache = ziel.closest('.legal-sprachen [data-lang]');
    if (sprache) {
      // The frame is not built yet: only the language and this dialog change.
      spracheSetzen(sprache.dataset.lang);
      document.documentElement.lang = aktuelleSprache();
      einstellungSetzen('language', aktuelleSprache());
      zeichnen();
      return;
    }
    if (ziel.closest('.legal-close')) { schliessen(); return; }
    const annehmen = ziel.closest('.legal-accept');
    if (annehmen && zustand.zugestimmt && !annehmen.disabled) {
      annehmen.disabled = true;
      await beiZustimmung();
      hinten.remove();
    }
  });
  hinten.addEventListener('change', (e) => {
    if (e.target.classList.contains('legal-deutsch-box')) { zustand.deutsch = e.target.checked; zeichnen(); }
    if (e.target.classList.contains('legal-consent-box')) {
      zustand.zugestimmt = e.target.checked;
      hinten.querySelector('.legal-accept').disabled = !zustand.zugestimmt;
    }
  });
  zeichnen();
  document.body.append(hinten);
  // The gate has no other way out than accepting: Escape does nothing there.
  dialogHalten(hinten, {
    schliessen, escape: !tor, fokus: hinten.querySelector(tor ? '.legal-consent-box' : '.legal-close'),
  });
  return hinten;
}

// Shows the gate unless the current texts were accepted; resolves on
// acceptance. A failed read is no "not accepted": it ends the start instead.
export async function rechtsTor() {
  const [t, gespeichert] = await Promise.all([rechtsTexte(), rufeStreng('get_setting', { key: 'legal_accepted_version' })]);
  const version = rechtsVersion(t.terms.en, t.privacy.en);
  if (gespeichert === version) return;
  await new Promise((fertig) => {
    dialog({
      id: 'legal-gate', tor: true, dokument: 'terms', texte: t,
      async beiZustimmung() {
        await Promise.all([
          einstellungSetzen('legal_accepted_version', version),
          einstellungSetzen('legal_accepted_at', jetztIso()),
        ]);
        fertig();
      },
    });
  });
}

export async function rechtsTexteZeigen(dokument = 'terms') {
  const t = await rechtsTexte();
  document.getElementById('legal-viewer')?.remove();
  dialog({ id: 'legal-viewer', tor: false, dokument: dokument === 'privacy' ? 'privacy' : 'terms', texte: t });
}

// The localized date of acceptance of the current texts, or null.
export async function rechtsZugestimmtAm() {
  const [version, gespeichert, am] = await Promise.all([
    rechtsStand().catch(() => null), einstellungLesen('legal_accepted_version'), einstellungLesen('legal_accepted_at'),
  ]);
  if (!version || gespeichert !== version || !am) return null;
  const d = new Date(am);
  if (Number.isNaN(d.getTime())) return null;
  const tag = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  return Format.datum(tag);
}

// The legal card (setup page): the date of consent and the two viewers.
export function rechtsKarteHtml(datum) {
  return `<section class="card" id="karte-recht">
    <h2>${th('legal.card_title')}</h2>
    <p class="hinweis">${datum ? th('legal.card_hint', { datum }) : th('legal.card_never')}</p>
    <div class="knopfreihe">
      <button type="button" class="btn" data-recht="terms">${th('legal.tab_terms')}</button>
      <button type="button" class="btn" data-recht="privacy">${th('legal.tab_privacy')}</button>
    </div>
  </section>`;
}

