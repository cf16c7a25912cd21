// Every text the frame and its screens use exists in all nine tables, with
// the same placeholders in every language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { TABELLEN, KONFLIKTE, BEREICHSTEXTE, MIT_TEXTEN } from './texte.js';
import { CODES } from './sprachen.js';
import { BEREICHE } from '../bereiche.js';
import { REIHENFOLGE, KURZLABEL } from './ansichten.js';
import { THEMEN, SCHEMATA } from './status.js';

const UI = join(dirname(fileURLToPath(import.meta.url)), '..');

function blaetter(obj, pfad = '', aus = new Map()) {
  for (const [k, w] of Object.entries(obj)) {
    const p = pfad ? `${pfad}.${k}` : k;
    if (w && typeof w === 'object' && !Array.isArray(w)) blaetter(w, p, aus);
    else aus.set(p, w);
  }
  return aus;
}
const DE = blaetter(TABELLEN.de);
const platzhalter = (w) => [...String(w).matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();

function quellen(ordner = UI, aus = []) {
  for (const n of readdirSync(ordner)) {
    const p = join(ordner, n);
    if (statSync(p).isDirectory()) { if (n !== 'texte' && n !== 'node_modules') quellen(p, aus); }
    else if ((n.endsWith('.js') && !n.endsWith('.test.js')) || n.endsWith('.html')) aus.push(p);
  }
  return aus;
}

// Keys the frame looks up with a fallback; the bots screen brings their texts.
const FREMD = new Set(['bots.server_title', 'bots.adresse_title', 'bots.panel_titel']);

// Keys the code builds from parts.
const AKTIVITAET = [
  'report_exported', 'backtest_imported', 'bot_setup_ok', 'bot_setup_failed', 'bot_added', 'bot_removed',
  'hl_account_added', 'hl_account_deleted', 'voice_on', 'voice_off', 'candles_imported', 'optimization_run',
  'params_taken', 'optimization_started', 'optimization_stopped', 'optimization_done', 'binance_candles',
  'tv_candles', 'scan_done_ok', 'scan_done_fail', 'tv_alert', 'panel_ok', 'panel_failed', 'briefing_created',
  'standalone_created', 'strategy_created', 'strategy_changed', 'strategy_deleted', 'scan_saved', 'scan_removed',
  'bot_online', 'bot_offline', 'bots_online', 'bots_offline', 'history_fetched', 'prop_checked', 'app_started',
  'api_key_saved', 'api_key_deleted', 'setting_changed', 'bot_updated', 'bot_update_failed',
  'setting_language', 'setting_theme', 'setting_claude_model', 'setting_direction_colors',
];
const KATEGORIEN = ['strategy', 'optimization', 'analysis', 'connection', 'bot', 'scan', 'setup', 'briefing', 'system'];

function benutzteSchluessel() {
  const namensraeume = new Set(Object.keys(TABELLEN.de));
  const keys = new Set();
  for (const datei of quellen()) {
    const text = readFileSync(datei, 'utf8');
    for (const m of text.matchAll(/['"]([a-z_]+(?:\.[a-z0-9_]+)+)['"]/g)) {
      if (namensraeume.has(m[1].split('.')[0]) && !/\.(js|css|html|md|svg)$/.test(m[1])) keys.add(m[1]);
    }
    for (const m of text.matchAll(/data-i18n(?:-aria|-title)?="([a-z_][\w.]*)"/g)) keys.add(m[1]);
  }
  for (const { id } of REIHENFOLGE) keys.add(`nav.${id}`);
  for (const id of KURZLABEL) keys.add(`nav_kurz.${id}`);
  for (const th of THEMEN) keys.add(`theme.${th}`);
  for (const s of SCHEMATA) keys.add(`setup.colors_${s}`);
  for (const c of AKTIVITAET) keys.add(`activity.${c}`);
  for (const k of KATEGORIEN) keys.add(`controlpanel.cat_${k}`);
  for (const f of FREMD) keys.delete(f);
  return keys;
}

test('no key is given two different texts by two areas', () => {
  assert.deepEqual(KONFLIKTE, []);
});

test('every area brings its declaration, its style sheet and its nine text files', () => {
  for (const b of BEREICHE) {
    for (const teil of ['bereich.js', 'style.css']) assert.ok(existsSync(join(UI, b, teil)), `${b}/${teil} fehlt`);
  }
  assert.deepEqual(Object.keys(BEREICHSTEXTE), MIT_TEXTEN);
});

test('in every area all nine tables have exactly the German keys', () => {
  for (const [bereich, tabellen] of Object.entries(BEREICHSTEXTE)) {
    const de = [...blaetter(tabellen.de).keys()];
    for (const code of CODES) {
      const t = blaetter(tabellen[code]);
      const fehlt = de.filter((k) => !t.has(k));
      const zuviel = [...t.keys()].filter((k) => !de.includes(k));
      assert.deepEqual({ bereich, code, fehlt, zuviel }, { bereich, code, fehlt: [], zuviel: [] });
    }
  }
});

test('all nine merged tables have exactly the German keys', () => {
  for (const code of CODES) {
    const t = blaetter(TABELLEN[code]);
    const fehlt = [...DE.keys()].filter((k) => !t.has(k));
    const zuviel = [...t.keys()].filter((k) => !DE.has(k));
    assert.deepEqual({ code, fehlt, zuviel }, { code, fehlt: [], zuviel: [] });
  }
});

test('every language fills the same placeholders and has no empty text', () => {
  for (const code of CODES) {
    const t = blaetter(TABELLEN[code]);
    for (const [k, w] of DE) {
      assert.notEqual(String(t.get(k)).trim(), '', `${code}: ${k} ist leer`);
      assert.deepEqual(platzhalter(t.get(k)), platzhalter(w), `${code}: ${k}`);
    }
  }
});

test('every key the screens use has a text in all nine languages', () => {
  const keys = benutzteSchluessel();
  assert.ok(keys.size > 150, `nur ${keys.size} Schlüssel gefunden`);
  for (const code of CODES) {
    const t = blaetter(TABELLEN[code]);
    const fehlt = [...keys].filter((k) => typeof t.get(k) !== 'string');
    assert.deepEqual({ code, fehlt }, { code, fehlt: [] });
  }
});

test('each area brings the navigation label of every screen it registers', async () => {
  // Screen modules reach the core's bridge, which reads the page's address.
  globalThis.location ??= { search: '' };
  for (const b of BEREICHE) {
    const { default: bereich } = await import(`../${b}/bereich.js`);
    const eigene = blaetter(BEREICHSTEXTE[b].de);
    for (const { id } of bereich.bildschirme ?? []) {
      assert.ok(REIHENFOLGE.some((a) => a.id === id), `${b}: Ansicht ${id} ist keine der Ansichten`);
      assert.equal(typeof eigene.get(`nav.${id}`), 'string', `${b}: nav.${id} fehlt`);
    }
  }
});

// The scan's transfer confirmation and the hint beside its button say the
// same about how long the values last: the bot keeps them in its config.json.
test('Übertragen auf den Bot: Bestätigung und Hinweis sagen dasselbe', () => {
  for (const code of CODES) {
    const tab = TABELLEN[code];
    const hinweis = tab.bots.transfer_hint;
    assert.ok(hinweis.includes('config.json'), code);
    assert.ok(tab.optuna.bot_apply_confirm.endsWith(`\n\n${hinweis}`), `${code}: ${tab.optuna.bot_apply_confirm}`);
  }
});

test('a screen has one name: its heading is its label in the navigation', () => {
  for (const code of CODES) {
    const t = TABELLEN[code];
    const zwei = Object.keys(t.nav).filter((id) => t.module?.[id]?.title !== undefined && t.module[id].title !== t.nav[id])
      .map((id) => `${id}: ${t.nav[id]} / ${t.module[id].title}`);
    assert.deepEqual({ code, zwei }, { code, zwei: [] });
  }
});

// Words a translation keeps as they are: names, symbols and units in every
// language, and per language the words it takes over unchanged.
const UEBERALL = [
  'Zelkor·Core Control', 'Zelkor·Core', 'Zelkor·Signal', 'Zelkor·Scan', 'All-In-One Trading Terminal',
  'Claude', 'Telegram', 'BotFather', 'NGINX', 'Python', 'VPS', 'Databento', 'Financial Modeling Prep', 'FRED', 'Federal Reserve',
  // The exchange's own field names, as the user finds them there.
  'Private Key', 'Master Address', 'Account Address', 'Secret', 'Passphrase',
  // Short names of the scan and the phone panel, the ending Telegram asks of
  // a bot's user name; symbols and units.
  'Scan', 'Control', 'bot', 'OK', 'PnL', 'PNL', 'SL', 'sk-ant-', 'min', 's', 'v',
];
const EIGENE = {
  en: ['Setup', 'System', 'Navigation', 'Bots', 'Bot Monitor', 'Bot', 'Chart', 'Name', 'Engine', 'Asset', 'Symbol',
    'Start', 'STATUS', 'ONLINE', 'POSITION', 'LIQUIDATION', 'STOP LOSS', 'Reserve', 'Long', 'Short', 'Cross',
    'Isolated', 'Server', 'Signal', 'Format', 'Position', 'Liquidation', 'Online', 'Offline', 'online', 'offline',
    'optional', 'Trades', 'Trade', 'Drawdown', 'Futures', 'Forex', 'Morning Briefing', 'Briefing', 'DB', 'Stop', 'Reverse', 'Gold'],
  es: ['Setup', 'Bots', 'Bot', 'Briefing', 'Long', 'Short', 'Cross', 'Isolated', 'STOP LOSS', 'ONLINE', 'Online', 'Offline', 'online', 'offline',
    'Drawdown', 'Forex'],
  fr: ['Setup', 'Navigation', 'Bots', 'Bot', 'Long', 'Short', 'Cross', 'Isolated', 'STOP LOSS', 'POSITION', 'LIQUIDATION', 'Position',
    'Liquidation', 'Signal', 'Format', 'Trades', 'Trade', 'Drawdown', 'Futures', 'Forex', 'Briefing', 'Analyse'],
  it: ['Setup', 'Bot', 'Long', 'Short', 'Cross', 'Isolated', 'STOP LOSS', 'ONLINE', 'Online', 'Offline', 'online', 'offline', 'Asset',
    'Server', 'Trade', 'Drawdown', 'Futures', 'Forex', 'Briefing', 'DB'],
  pt: ['Setup', 'Bots', 'Bot', 'Long', 'Short', 'Cross', 'Isolated', 'STOP LOSS', 'ONLINE', 'Online', 'Offline', 'online', 'offline',
    'Trades', 'Drawdown', 'Forex', 'Briefing'],
  ru: [],
  tr: ['Bot', 'Long', 'Short', 'Cross', 'Isolated', 'STOP LOSS', 'Forex', 'Briefing', 'Mikrofon', 'Makro'],
  zh: [],
};

// What is left of a text once the words it may keep are taken out.
function rest(text, woerter) {
  let r = String(text).replace(/\{\{\s*\w+\s*\}\}/g, ' ');
  for (const w of [...woerter].sort((a, b) => b.length - a.length)) {
    r = r.replace(new RegExp(`(?<![\\p{L}])${w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![\\p{L}])`, 'gu'), ' ');
  }
  return r.replace(/[^\p{L}]+/gu, '');
}

test('no other language shows the German text, unless it is made of words that language keeps', () => {
  const funde = [];
  for (const code of CODES.filter((c) => c !== 'de')) {
    const t = blaetter(TABELLEN[code]);
    const woerter = [...UEBERALL, ...EIGENE[code]];
    for (const [k, w] of DE) {
      if (t.get(k) === w && rest(w, woerter) !== '') funde.push(`${code} ${k}: ${w}`);
    }
  }
  assert.deepEqual(funde, []);
});

// The German and English names of the screens and of the bot buttons, as a
// sentence in another language might wrongly quote them.
const BESCHRIFTUNGEN = (t) => [
  ...Object.entries(t.nav).filter(([k]) => k !== 'label').map(([k, w]) => [`nav.${k}`, w]),
  ...['start', 'stop', 'reverse', 'long', 'short'].map((k) => [`bots.${k}`, t.bots[k].replace(/^\P{L}+/u, '')]),
];

test('a sentence names screens and buttons with the labels of its own language', () => {
  const funde = [];
  const fremd = [...BESCHRIFTUNGEN(TABELLEN.de), ...BESCHRIFTUNGEN(TABELLEN.en)];
  for (const code of CODES.filter((c) => c !== 'de' && c !== 'en')) {
    const eigen = new Map(BESCHRIFTUNGEN(TABELLEN[code]));
    const erlaubt = [...UEBERALL, ...EIGENE[code], ...eigen.values()];
    for (const [k, w] of blaetter(TABELLEN[code])) {
      for (const [schluessel, name] of fremd) {
        if (eigen.get(schluessel) === name || erlaubt.includes(name)) continue;
        const re = new RegExp(`(?<![\\p{L}-])${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(?![\\p{L}-])`, 'u');
        if (re.test(String(w))) funde.push(`${code} ${k}: „${name}“ in ${w}`);
      }
    }
  }
  assert.deepEqual([...new Set(funde)], []);
});

// Quoted words: „…“, «…», “…”, "…", 「…」.
const ZITATE = /[„«“"「]\s*([^„«“”"」»]+?)\s*[“»”"」]/gu;
const zitate = (text) => [...String(text).matchAll(ZITATE)].map((m) => m[1]);

test('a quote of the German text is translated with it', () => {
  const funde = [];
  for (const code of CODES.filter((c) => c !== 'de')) {
    const t = blaetter(TABELLEN[code]);
    const woerter = [...UEBERALL, ...EIGENE[code]];
    for (const [k, w] of DE) {
      if (t.get(k) === w) continue;
      const eigene = zitate(t.get(k));
      for (const z of zitate(w)) if (eigene.includes(z) && rest(z, woerter) !== '') funde.push(`${code} ${k}: „${z}“`);
    }
  }
  assert.deepEqual(funde, []);
});
