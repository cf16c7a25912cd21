// What to do after a failed connection. The core names the kind of an error
// beside its German sentence; this table names the next step for a kind and,
// where a card fixes it, the way there. Errors without a known kind get none.
import { uebersetze } from './i18n.js';
import { maskiere } from './format.js';
import { artVon } from './kernfehler.js';

const SERVER_KARTE = { view: 'bots', anker: 'karte-server', titel: 'bots.server_title' };

// { arten (the core's kinds), schritt (text key), karte? }.
export const REGELN = [
  { arten: ['ssh_nicht_erreichbar'], schritt: 'naechster.ssh_port', karte: SERVER_KARTE },
  { arten: ['ssh_schluessel_abgelehnt'], schritt: 'naechster.ssh_schluessel', karte: SERVER_KARTE },
  { arten: ['ssh_adresse_unbekannt'], schritt: 'naechster.adresse', karte: SERVER_KARTE },
  { arten: ['keine_adresse', 'kein_schluessel'], schritt: 'naechster.server_fehlt', karte: SERVER_KARTE },
  { arten: ['kopplung_unerreichbar'], schritt: 'naechster.kopplung' },
];

// The rule for a caught error (a KernFehler), or null.
export function naechsterSchritt(fehler) {
  const art = artVon(fehler);
  return art ? REGELN.find((r) => r.arten.includes(art)) ?? null : null;
}

// The step as a line of its own below the error (a card's paragraph, or a
// span in the banner): the sentence, and a link (a data-gehe button) to the
// card that fixes it, unless that is the card showing it. Empty when none
// applies.
export function naechsterSchrittHtml(fehler, { ohneKarte, tag = 'p' } = {}) {
  const r = naechsterSchritt(fehler);
  if (!r) return '';
  const weg = r.karte && r.karte.anker !== ohneKarte
    ? ` <button type="button" class="link-knopf" data-gehe="${r.karte.view}" data-anker="${r.karte.anker}">${maskiere(
      uebersetze('naechster.zur_karte', { karte: uebersetze(r.karte.titel) }))}</button>`
    : '';
  const t = tag === 'span' ? 'span' : 'p';
  return `<${t} class="naechster-schritt" data-art="${maskiere(artVon(fehler))}">${maskiere(uebersetze(r.schritt))}${weg}</${t}>`;
}
