import { test } from 'node:test';
import assert from 'node:assert/strict';
import { naechsterSchritt, naechsterSchrittHtml } from './naechster-schritt.js';
import { KernFehler } from './kernfehler.js';
import { spracheStarten } from './i18n.js';
import { TABELLEN } from './texte.js';

test('the next step follows the kind the core names beside its sentence, never the sentence', () => {
  const faelle = [
    ['ssh_nicht_erreichbar', 'naechster.ssh_port'],
    ['ssh_schluessel_abgelehnt', 'naechster.ssh_schluessel'],
    ['ssh_adresse_unbekannt', 'naechster.adresse'],
    ['keine_adresse', 'naechster.server_fehlt'],
    ['kein_schluessel', 'naechster.server_fehlt'],
    ['kopplung_unerreichbar', 'naechster.kopplung'],
    ['zeitueberschreitung', null],
    ['unbekannte_art', null],
    [null, null],
  ];
  // Reworded in the core, the sentence keeps its step.
  for (const [art, schritt] of faelle) {
    assert.equal(naechsterSchritt(new KernFehler('Ein ganz anders formulierter Satz.', art))?.schritt ?? null, schritt, art);
  }
  // A sentence alone names no kind, however it reads.
  for (const text of ['127.0.0.1 ist nicht erreichbar (SSH, Port 22).', 'Keine Server-Adresse hinterlegt. Bots → Server-Zugang.', '', null]) {
    assert.equal(naechsterSchritt(text), null, text);
  }
});

test('the step line: the sentence, the way to the card unless shown there, outside text never markup', () => {
  spracheStarten('de', { quelle: TABELLEN, telefon: false });
  const port = new KernFehler('irgendwas', 'ssh_nicht_erreichbar');
  const html = naechsterSchrittHtml(port);
  assert.match(html, /^<p class="naechster-schritt" data-art="ssh_nicht_erreichbar">Prüfe, ob der Server läuft/);
  assert.match(html, /<button type="button" class="link-knopf" data-gehe="bots" data-anker="karte-server">Zu „Server-Zugang“<\/button><\/p>$/);
  assert.doesNotMatch(naechsterSchrittHtml(port, { ohneKarte: 'karte-server' }), /button/);
  assert.match(naechsterSchrittHtml(new KernFehler('<b>x</b>', 'kopplung_unerreichbar'), { tag: 'span' }), /^<span [^>]*>[^<]*<\/span>$/);
  assert.equal(naechsterSchrittHtml(new KernFehler('<b>fremd</b>', '"><b>')), '');
});

test('a core error reads as its sentence wherever a screen shows it', () => {
  const f = new KernFehler('Die Adresse x ist unbekannt.', 'ssh_adresse_unbekannt');
  assert.equal(String(f), 'Die Adresse x ist unbekannt.');
  assert.equal(`${f}`, 'Die Adresse x ist unbekannt.');
  assert.equal(f.message, 'Die Adresse x ist unbekannt.');
  assert.equal(f.art, 'ssh_adresse_unbekannt');
  assert.equal(new KernFehler('ohne').art, null);
});
