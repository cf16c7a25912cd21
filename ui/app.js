// The start sequence of the page: settings, languages, theme, the legal
// gate, the frame, the first screen, and the listeners that keep it current.
import { streamZustand, fristSetzen } from './bruecke.js';
import { hausBauen } from './shell/haus.js';
import { spracheStarten, spracheSetzen, setzeTexte, uebersetze } from './shell/i18n.js';
import { rufe, hoere, einstellungLesen, einstellungSetzen } from './shell/rufe.js';
import { meldung, fehlerBanner, fehlerBannerWeg, bestaetigungEinsetzen, offeneDialoge } from './shell/rueckmeldung.js';
import { START, registriert } from './shell/ansichten.js';
import {
  zeigeAnsicht, neuZeichnen, aktuelleAnsicht, seitenleisteBauen, seitenleisteEinklappen, seitenleisteTexte,
  navigationStarten, zurueckGeste, nachAnzeige,
} from './shell/navigation.js';
import {
  versionSetzen, statusZeichnen, statusTooltips, statusEreignis, statusStandJetzt, claudeSetzen, chipZeichnen, chipAktualisieren,
  themaSetzen, themaKnopfTexte, themaKnopfVerdrahten, richtungsfarbenLaden, sprachKnoepfeBauen, sprachKnoepfeMarkieren,
} from './shell/rahmen.js';
import { rechtsTor } from './shell/recht.js';
import { neuigkeitenPruefen, bildschirmschutzStarten } from './shell/neuigkeiten.js';
import { updatePruefen, updateBannerVerbergen } from './update/banner.js';
import {
  assistentVorbereiten, leisteAnsicht, leisteSchliessen, erweiterungenSprache, sprachsteuerungStarten, sprachPanelSchliessen,
} from './shell/erweiterungen.js';
import { setupSpracheVerbinden } from './kern/setup.js';

// Phones and tablets get their own wording and layout details.
function geraetErkennen() {
  const ua = navigator.userAgent;
  const apple = /iPhone|iPad|iPod/.test(ua) || (/Macintosh/.test(ua) && navigator.maxTouchPoints > 1);
  if (/Android/.test(ua) || apple) document.documentElement.classList.add('android');
  if (apple) document.documentElement.classList.add('ios');
}

// Everything of the frame that shows text, without the current screen.
function rahmenSpracheAnwenden() {
  setzeTexte(document);
  sprachKnoepfeMarkieren();
  themaKnopfTexte();
  seitenleisteTexte();
  statusZeichnen();
  statusTooltips();
  chipZeichnen();
  erweiterungenSprache();
}

function spracheAnwenden() {
  rahmenSpracheAnwenden();
  neuZeichnen();
}

export function wechsleSprache(code) {
  const sprache = spracheSetzen(code);
  einstellungSetzen('language', sprache);
  spracheAnwenden();
}

function escapeHook() {
  fehlerBannerWeg();
  updateBannerVerbergen();
}

// The voice commands' "close": the first open dialog (never the legal
// gate), else the update banner.
function schliessenHook() {
  const dialog = offeneDialoge().find((d) => d.id !== 'legal-gate');
  if (dialog) {
    dialog.remove();
    return;
  }
  const banner = document.getElementById('update-banner');
  if (banner && !banner.hidden) {
    banner.hidden = true;
    return;
  }
  meldung(uebersetze('common.nichts_offen'), 'info');
}

// How long one of the start's calls may take: past it, the start goes on
// without its answer (or ends with a banner saying which call was missing).
const START_FRIST_MS = 30_000;

async function starten() {
  fristSetzen(START_FRIST_MS);
  const [language, theme, lastView, collapsed, version] = await Promise.all([
    einstellungLesen('language'), einstellungLesen('theme'), einstellungLesen('last_view'),
    einstellungLesen('sidebar_collapsed'), rufe('get_app_version', {}, '0.1.0'), hausBauen(),
  ]);
  const appVersion = typeof version === 'string' && version ? version : '0.1.0';
  versionSetzen(appVersion);
  let erste = registriert(lastView) ? lastView : START;

  spracheStarten(language);
  setzeTexte(document);
  themaSetzen(theme || 'system');

  const firstRun = await einstellungLesen('first_run');
  await rechtsTor();
  const ersterStart = firstRun === 'true';
  if (ersterStart) {
    await Promise.all([
      einstellungSetzen('first_run', 'false'),
      einstellungSetzen('disclaimer_accepted_at', new Date().toISOString()),
    ]);
    erste = START;
  }

  sprachKnoepfeBauen(wechsleSprache);
  seitenleisteBauen();
  seitenleisteEinklappen(collapsed === '1', false);

  hoere('abgleich-neu', (anzahl) => {
    meldung(uebersetze('common.abgleich_neu', { anzahl }), 'ok');
    if (['uebersicht', 'mehr'].includes(aktuelleAnsicht())) neuZeichnen();
  });

  const hooks = { show: (id) => zeigeAnsicht(id), refresh: () => neuZeichnen(), close: schliessenHook };
  navigationStarten({ escape: escapeHook });
  window.__zelkorZurueck = () => zurueckGeste({ voicePanelSchliessen: sprachPanelSchliessen, leisteSchliessen });
  nachAnzeige(leisteAnsicht);
  setupSpracheVerbinden(rahmenSpracheAnwenden);

  await richtungsfarbenLaden();
  await assistentVorbereiten();

  rahmenSpracheAnwenden();
  fristSetzen(0);
  zeigeAnsicht(erste);
  document.documentElement.dataset.bereit = 'ja';

  // A fresh install has nothing new to tell (the seeded language is never
  // empty, so the stored first_run decides).
  neuigkeitenPruefen(appVersion, ersterStart || language === '');
  themaKnopfVerdrahten();
  sprachsteuerungStarten(hooks);
  hoere('connection-status', statusEreignis);
  chipAktualisieren();
  setInterval(chipAktualisieren, 60_000);
  const statusSeit = statusStandJetzt();
  rufe('check_claude_connection', {}, false).then((v) => claudeSetzen(v === true, statusSeit));
  updatePruefen();
  bildschirmschutzStarten();
}

geraetErkennen();
bestaetigungEinsetzen();
streamZustand((z) => { document.documentElement.dataset.kern = z; });
starten().catch((e) => {
  fristSetzen(0);
  console.error('[zelkor-core] Start', e);
  fehlerBanner(`${uebersetze('app.start_fehler')} ${e?.message ?? e}`, { bleibt: true });
});

