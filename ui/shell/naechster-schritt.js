// What to do after a failed connection. The core says what failed, in
// German; this table recognises the kind by its text and names the next
// step and, where a card fixes it, the way there. Unknown errors get none.
import { uebersetze } from './i18n.js';
import { maskiere } from './format.js';

const SERVER_KARTE = { view: 'bots', anker: 'karte-server', titel: 'bots.server_title' };

// First match wins: { art, muster, schritt (text key), karte? }.
export const REGELN = [
  { art: 'ssh_port', muster: /ist nicht erreichbar \(SSH, Port 22\)/, schritt: 'naechster.ssh_port', karte: SERVER_KARTE },
  { art: 'ssh_schluessel', muster: /lässt den Schlüssel der App nicht herein/, schritt: 'naechster.ssh_schluessel', karte: SERVER_KARTE },
  { art: 'adresse_unbekannt', muster: /^Die Adresse \S+ ist unbekannt\./, schritt: 'naechster.adresse', karte: SERVER_KARTE },
  { art: 'server_fehlt', muster: /^(Keine Server-Adresse hinterlegt|Die App hat noch keinen Schlüssel)\./, schritt: 'naechster.server_fehlt', karte: SERVER_KARTE },
  { art: 'kopplung', muster: /^\S+ ist nicht erreichbar: /, schritt: 'naechster.kopplung' },
];

// The rule for an error text, or null.
export function naechsterSchritt(fehler) {
  const text = String(fehler ?? '');
  return REGELN.find((r) => r.muster.test(text)) ?? null;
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
  return `<${t} class="naechster-schritt" data-art="${r.art}">${maskiere(uebersetze(r.schritt))}${weg}</${t}>`;
}
