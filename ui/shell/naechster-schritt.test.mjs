import { test } from 'node:test';
import assert from 'node:assert/strict';
import { naechsterSchritt, naechsterSchrittHtml } from './naechster-schritt.js';
import { spracheStarten } from './i18n.js';
import { TABELLEN } from './texte.js';

test('connection errors as the core words them get their next step; others none', () => {
  const faelle = [
    ['127.0.0.1 ist nicht erreichbar (SSH, Port 22).', 'ssh_port'],
    ['203.0.113.7 lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden (Bots → Server-Zugang).', 'ssh_schluessel'],
    ['Die Adresse server.example ist unbekannt.', 'adresse_unbekannt'],
    ['Keine Server-Adresse hinterlegt. Bots → Server-Zugang.', 'server_fehlt'],
    ['Die App hat noch keinen Schlüssel. Bots → Server-Zugang.', 'server_fehlt'],
    ['203.0.113.10 ist nicht erreichbar: Zeitüberschreitung', 'kopplung'],
    ['Code unbekannt oder abgelaufen. Auf dem anderen Gerät einen neuen Code holen.', null],
    ['Bot nicht erreichbar (https://203.0.113.9/eth/status): Zeitüberschreitung', null],
    ['', null],
  ];
  for (const [text, art] of faelle) assert.equal(naechsterSchritt(text)?.art ?? null, art, text);
});

test('the step line: the sentence, the way to the card unless shown there, outside text never markup', () => {
  spracheStarten('de', { quelle: TABELLEN, telefon: false });
  const html = naechsterSchrittHtml('127.0.0.1 ist nicht erreichbar (SSH, Port 22).');
  assert.match(html, /^<p class="naechster-schritt" data-art="ssh_port">Prüfe, ob der Server läuft/);
  assert.match(html, /<button type="button" class="link-knopf" data-gehe="bots" data-anker="karte-server">Zu „Server-Zugang“<\/button><\/p>$/);
  assert.doesNotMatch(naechsterSchrittHtml('127.0.0.1 ist nicht erreichbar (SSH, Port 22).', { ohneKarte: 'karte-server' }), /button/);
  assert.match(naechsterSchrittHtml('<b>x</b> ist nicht erreichbar: y', { tag: 'span' }), /^<span [^>]*>[^<]*<\/span>$/);
  assert.equal(naechsterSchrittHtml('<b>fremd</b>'), '');
});
