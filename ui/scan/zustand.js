// The scan screen's state, kept while the page lives: leaving the screen and
// coming back finds it as it was. The report card and the bot values block
// work on the same object.
import { VORGABEN } from './scan-logik.js';

export const z = {
  engine: null,
  symbol: '',
  timeframes: ['30m', '1h'],
  days: VORGABEN.days,
  zeitraum: 'jahr',
  dateFrom: '',
  dateTo: '',
  zeitraumFest: null,
  kalender: null,
  fokusNach: null,
  trainPct: VORGABEN.trainPct,
  trials: VORGABEN.trials,
  minTrades: VORGABEN.minTrades,
  minWinRate: VORGABEN.minWinRate,
  seed: VORGABEN.seed,
  loading: false,
  loaded: null,
  kerzenDauer: null,
  jobId: null,
  progress: null,
  results: null,
  restoredAt: null,
  bericht: null,
  berichtLaeuft: false,
  berichtDatei: null,
  s2Error: null,
  refineResult: null,
  refinePasses: 2,
  archiv: [],
  archivOffen: false,
  archivName: '',
  archivGespeichert: false,
  scanAufgeklappt: false,
  // Bot values (filled by the bot block).
  bots: [],
  konten: [],
  alertBot: null,
  neuerBot: false,
  botForm: null,
  botFormQuelle: null,
  neu: null,
  botApplied: null,
  einrichtenBusy: false,
};

// The screen draws itself anew; set by the screen while it is shown.
export const anzeige = { zeichnen: () => {} };
