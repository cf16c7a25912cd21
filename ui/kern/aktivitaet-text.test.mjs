import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spracheStarten } from '../shell/i18n.js';
import { aktivitaetText, kategorieText } from './aktivitaet-text.js';

const t = (k, p) => `t:${JSON.stringify({ k, p })}`;

test('messages become sentences in the current language', () => {
  const faelle = [
    ['de', t('bot_added', { name: 'Nordwind' }), 'Bot hinzugefügt: Nordwind'],
    ['de', t('setting_changed', { setting: 'language', value: 'en' }), 'Einstellung geändert: Sprache → EN'],
    ['de', t('setting_changed', { setting: 'theme', value: 'dark' }), 'Einstellung geändert: Darstellung → Dunkel'],
    ['en', t('setting_changed', { setting: 'theme', value: 'light' }), 'Setting changed: Appearance → Light'],
    ['de', t('setting_changed', { setting: 'direction_colors', value: 'neutral' }), 'Einstellung geändert: Richtungsfarben → Gelb und Grau'],
    // A value this version does not know stays as stored.
    ['de', t('setting_changed', { setting: 'theme', value: 'sepia' }), 'Einstellung geändert: Darstellung → sepia'],
    ['de', t('setting_changed', { setting: 'claude_model', value: 'claude-x' }), 'Einstellung geändert: Claude-Modell → claude-x'],
    ['de', t('setting_changed', { setting: 'sidebar_collapsed', value: '1' }), 'Einstellung geändert: sidebar_collapsed → 1'],
    ['en', t('app_started', { version: '0.4.19' }), 'App started (version 0.4.19)'],
    ['de', 't:{"k":"voice_on"}', 'Sprachsteuerung freigegeben'],
    ['de', t('key_sent_to_bots', {}), 'key_sent_to_bots'],
    ['de', 't:[1,2]', 't:[1,2]'],
    ['de', 't:kein json', 't:kein json'],
    ['de', 'Etwas ganz anderes', 'Etwas ganz anderes'],
    ['en', 'Bot eingerichtet: Nordwind (https://203.0.113.7/nordwind), noch nicht gestartet',
      'Bot set up: Nordwind (https://203.0.113.7/nordwind), not started yet'],
    ['en', 'Web-Panel eingerichtet: https://x/panel/ (Benutzer „ada“)', 'Zelkor·Core Control set up: https://x/panel/ (user “ada”)'],
    ['fr', 'Nordwind ist offline', 'Nordwind est hors ligne'],
    ['de', 'Kerzen aus TradingView geladen: BTCUSDT (3 Zeitrahmen)', 'Kerzen geladen: BTCUSDT (3 Zeitrahmen)'],
    // A parameter with markup stays text here; the screen escapes it.
    ['de', t('bot_added', { name: '<b>x</b>' }), 'Bot hinzugefügt: <b>x</b>'],
  ];
  for (const [sprache, nachricht, erwartet] of faelle) {
    spracheStarten(sprache, { telefon: false });
    assert.equal(aktivitaetText(nachricht), erwartet, nachricht);
  }
});

test('category labels, unknown ones unchanged', () => {
  spracheStarten('de', { telefon: false });
  assert.equal(kategorieText('scan'), 'Ablage');
  assert.equal(kategorieText('neu'), 'neu');
  spracheStarten('zh', { telefon: false });
  assert.equal(kategorieText('system'), '系统');
});
