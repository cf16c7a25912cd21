// Turns a stored activity message into a sentence in the user's language:
// "t:" plus {k, p} as written today, or a German sentence of older versions.
import { uebersetze, hatText, FALLBACK } from '../shell/i18n.js';

// Older German sentences: pattern, code, parameter names from the groups.
export const ALTE_SAETZE = [
  [/^Morning Briefing erstellt$/u, 'briefing_created', []],
  [/^Standalone-Analyse erstellt$/u, 'standalone_created', []],
  [/^Kerzen aus TradingView geladen: (.+) \((\d+) Zeitrahmen\)$/u, 'tv_candles', ['symbol', 'count']],
  [/^(?:Web-Panel|Zelkor·Core Control) eingerichtet: (\S+) \(Benutzer „(.+)“\)$/u, 'panel_ok', ['url', 'user']],
  [/^Analyse „(.+)“ abgelegt$/u, 'scan_saved', ['name']],
  [/^Analyse „(.+)“ aus der Ablage entfernt$/u, 'scan_removed', ['name']],
  [/^Zelkor·Scan (\S+): (\d+) Versuche je Studie — alle Qualitätstore erfüllt$/u, 'scan_done_ok', ['symbol', 'count']],
  [/^Zelkor·Scan (\S+): (\d+) Versuche je Studie — Qualitätstore nicht erfüllt$/u, 'scan_done_fail', ['symbol', 'count']],
  [/^Bot eingerichtet: (.+) \((\S+)\), noch nicht gestartet$/u, 'bot_setup_ok', ['name', 'url']],
  [/^Bot hinzugefügt: (.+)$/u, 'bot_added', ['name']],
  [/^Bot entfernt: (.+)$/u, 'bot_removed', ['name']],
  [/^Hyperliquid-Konto angelegt: (.+)$/u, 'hl_account_added', ['name']],
  [/^Hyperliquid-Konto gelöscht: (.+)$/u, 'hl_account_deleted', ['name']],
  [/^Strategie angelegt: (.+)$/u, 'strategy_created', ['name']],
  [/^Strategie geändert: (.+)$/u, 'strategy_changed', ['name']],
  [/^Sprachsteuerung freigegeben$/u, 'voice_on', []],
  [/^Sprachsteuerung abgeschaltet$/u, 'voice_off', []],
  [/^(.+) ist online$/u, 'bot_online', ['name']],
  [/^(.+) ist offline$/u, 'bot_offline', ['name']],
];

// Settings whose stored values have a label of their own on the page.
const WERT_TEXT = {
  theme: (w) => `theme.${w}`,
  direction_colors: (w) => `setup.colors_${w}`,
};

// The code and parameters of a message, or null when it is neither form.
export function aktivitaetLesen(nachricht) {
  const text = String(nachricht ?? '');
  if (text.startsWith('t:')) {
    let j;
    try { j = JSON.parse(text.slice(2)); } catch { return null; }
    if (!j || typeof j !== 'object' || Array.isArray(j) || typeof j.k !== 'string') return null;
    const p = j.p && typeof j.p === 'object' && !Array.isArray(j.p) ? j.p : {};
    return { code: j.k, p };
  }
  for (const [muster, code, namen] of ALTE_SAETZE) {
    const m = muster.exec(text);
    if (m) return { code, p: Object.fromEntries(namen.map((n, i) => [n, m[i + 1]])) };
  }
  return null;
}

export function aktivitaetText(nachricht) {
  const gelesen = aktivitaetLesen(nachricht);
  if (!gelesen) return String(nachricht ?? '');
  const { code } = gelesen;
  const p = { ...gelesen.p };
  if (code === 'setting_changed') {
    const key = String(p.setting ?? '');
    p.setting = uebersetze(`activity.setting_${key}`, {}, { defaultValue: key });
    if (key === 'language' && p.value != null) p.value = String(p.value).toUpperCase();
    // The stored value is the setting's own word; the sentence shows its label.
    const wertText = WERT_TEXT[key];
    if (wertText && p.value != null) {
      p.value = uebersetze(wertText(p.value), {}, { defaultValue: String(p.value) });
    }
  }
  if (!hatText(FALLBACK, `activity.${code}`)) return code;
  return uebersetze(`activity.${code}`, p);
}

export const kategorieText = (kategorie) =>
  uebersetze(`controlpanel.cat_${kategorie}`, {}, { defaultValue: String(kategorie ?? '') });
