// Versions: comparison, the release notes of a version, and when an update
// of the app should offer to update the bots too.
import { uebersetze } from './i18n.js';

// Release notes and the bot offer compare versions by three numeric parts.
export function versionVergleich(a, b) {
  const teile = (v) => String(v ?? '').split('.').slice(0, 3).map((x) => {
    const n = Number.parseInt(x, 10);
    return /^\d+$/.test(x.trim()) && Number.isFinite(n) ? n : 0;
  });
  const x = teile(a);
  const y = teile(b);
  for (let i = 0; i < 3; i += 1) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  return 0;
}

// The version that changed what runs on the server.
export const BOT_SCHWELLE = '0.4.19';

// Bots are offered an update when the version seen before is unknown or
// older than the threshold.
export const botAngebot = (gesehen) => !gesehen || versionVergleich(gesehen, BOT_SCHWELLE) < 0;

// The release notes of a version, one per line.
export function notizen(version) {
  const text = uebersetze(`neu.v${String(version).replaceAll('.', '_')}`, {}, { defaultValue: '' });
  return text.split('\n').map((z) => z.trim()).filter(Boolean);
}

// The bot texts of the what's-new dialog: one bot has a wording of its own.
const BOT_TEXTE = {
  hinweis: ['neu.bot_hinweis', 'neu.bots_hinweis'],
  frage: ['neu.bot_frage', 'neu.bots_frage'],
  fertig: ['neu.bot_fertig', 'neu.bots_fertig'],
  fehler: ['neu.bot_fehler', 'neu.bots_fehler'],
};
export const botTextSchluessel = (art, anzahl) => BOT_TEXTE[art][anzahl === 1 ? 0 : 1];
