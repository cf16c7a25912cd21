// Starts the real binary without a window in a temporary data folder and
// drives its page in Debian's Chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { after } from 'node:test';
import { chromium } from 'playwright-core';

const hier = dirname(fileURLToPath(import.meta.url));
export const BIN = process.env.ZELKOR_BIN ?? join(hier, '../../build/zelkor-core-b');
// The version of the build under test: CTest hands it in; run by hand, the
// project's own line.
export const VERSION = process.env.ZELKOR_VERSION
  ?? /^project\(\S+ VERSION (\S+)/m.exec(readFileSync(join(hier, '../../CMakeLists.txt'), 'utf8'))[1];

// The background tasks and the page (the title bar's exchange chip) ask
// outside services from the first second on; tests never reach beyond
// 127.0.0.1, so unless told otherwise they ask a closed port.
const GESCHLOSSEN = 'http://127.0.0.1:9';
const DIENSTE_GESCHLOSSEN = {
  ZELKOR_TEST_HL_URL: GESCHLOSSEN,
  ZELKOR_TEST_HL_TESTNET_URL: GESCHLOSSEN,
  ZELKOR_TEST_BOERSEN_URL: GESCHLOSSEN,
  ZELKOR_TEST_WECKER_URLS: `${GESCHLOSSEN},${GESCHLOSSEN}`,
  ZELKOR_TEST_TELEGRAM_URL: GESCHLOSSEN,
  ZELKOR_TEST_ANTHROPIC_URL: GESCHLOSSEN,
  ZELKOR_TEST_UPDATE_URL: GESCHLOSSEN,
  // No sound server: the page tests use the scripted microphone.
  PULSE_SERVER: 'unix:/nonexistent/zelkor-test-pulse',
  ZELKOR_TEST_SCAN_URL: GESCHLOSSEN,
  ZELKOR_TEST_BINANCE_URL: GESCHLOSSEN,
  ZELKOR_TEST_HL_APP_URL: GESCHLOSSEN,
  ZELKOR_TEST_YAHOO_URL: GESCHLOSSEN,
  ZELKOR_TEST_FMP_URL: GESCHLOSSEN,
  ZELKOR_TEST_FRED_URL: GESCHLOSSEN,
  ZELKOR_TEST_DATABENTO_URL: GESCHLOSSEN,
};

// Cores and browsers still running when a test file ends: a test that
// failed before its own beenden() or close() would otherwise keep the file's
// process alive until the runner's time limit, and leave their folders
// behind. Only under `node --test` (the benchmarks use this too).
const laufende = new Set();
const browser = new Set();
if (process.env.NODE_TEST_CONTEXT) {
  after(async () => {
    for (const kern of laufende) await kern.beenden();
    for (const b of browser) await b.close();
  });
}

// Returns { url, port, token, daten, stderr(), rufe(befehl, args), beenden() }.
export async function starteKern({ umgebung = {}, daten } = {}) {
  const ordner = daten ?? mkdtempSync(join(tmpdir(), 'zelkor-e2e-'));
  // A home of its own: reports and CSV files must never land in the
  // machine's real download folder. A test may hand in its own.
  const heim = mkdtempSync(join(tmpdir(), 'zelkor-e2e-heim-'));
  const proc = spawn(BIN, ['--kein-fenster'], {
    env: {
      ...DIENSTE_GESCHLOSSEN, ...process.env, HOME: heim, XDG_CONFIG_HOME: join(heim, '.config'),
      ZELKOR_DATA_DIR: ordner, ZELKOR_LOG_FARBE: 'nie', ...umgebung,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let fehlerText = '';
  proc.stderr.on('data', (d) => { fehlerText += d; });
  const zeile = await new Promise((ok, nein) => {
    const rl = createInterface({ input: proc.stdout });
    rl.once('line', (l) => { rl.close(); ok(l); });
    proc.once('exit', (c) => nein(new Error(`Kern beendet (${c}): ${fehlerText}`)));
  });
  const m = /^ZELKOR_URL=(http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]{64}))$/.exec(zeile);
  if (!m) throw new Error(`unerwartete erste Zeile: ${zeile}`);
  const [, url, port, token] = m;
  const kern = {
    url, port: Number(port), token, daten: ordner, proc,
    stderr: () => fehlerText,
    async rufe(befehl, args = {}) {
      const r = await fetch(`http://127.0.0.1:${port}/ipc/${befehl}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Zelkor-Token': token },
        body: JSON.stringify(args),
      });
      return r.json();
    },
    async beenden() {
      if (proc.exitCode === null && proc.signalCode === null) {
        const ende = new Promise((ok) => proc.once('exit', ok));
        proc.kill('SIGTERM');
        await ende;
      }
      if (!daten) rmSync(ordner, { recursive: true, force: true });
      rmSync(heim, { recursive: true, force: true });
      laufende.delete(kern);
      return proc.exitCode;
    },
  };
  laufende.add(kern);
  // The address comes once the core listens; calls are held until its
  // start-up work is done, so the first one says it is ready.
  await kern.rufe('get_app_version').catch(() => {});
  return kern;
}

// Headless Chromium as the probe showed it works here: no sandbox as root,
// no background traffic into the closed network; `args` adds to that.
// Chromium, GTK and PulseAudio write into HOME and the XDG folders whatever
// the profile folder: a home of its own, removed when the browser closes.
export async function starteBrowser({ args = [] } = {}) {
  const heim = mkdtempSync(join(tmpdir(), 'zelkor-e2e-browser-'));
  const weg = () => rmSync(heim, { recursive: true, force: true });
  const laufzeit = join(heim, 'laufzeit');
  mkdirSync(laufzeit, { mode: 0o700 });
  let b;
  try {
    b = await chromium.launch({
      executablePath: process.env.ZELKOR_CHROMIUM ?? '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync', ...args],
      env: {
        ...process.env, HOME: heim, XDG_CONFIG_HOME: join(heim, '.config'), XDG_CACHE_HOME: join(heim, '.cache'),
        XDG_DATA_HOME: join(heim, '.local/share'), XDG_STATE_HOME: join(heim, '.local/state'),
        XDG_RUNTIME_DIR: laufzeit,
      },
    });
  } catch (e) {
    weg();
    throw e;
  }
  browser.add(b);
  b.on('disconnected', () => { browser.delete(b); weg(); });
  return b;
}

// Every wait is for a condition; its limit only decides how long a broken
// page takes to fail, so it is generous for small, busy machines.
export const GRENZE_MS = 60_000;

// A phone as the page recognises one.
export const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Mobile Safari/537.36';

// A page at the given size (and further context options such as a phone's
// user agent) with console errors collected (a test may assert that none
// occurred).
export async function neueSeite(browser, { breite = 1280, hoehe = 800, ...optionen } = {}) {
  const kontext = await browser.newContext({ viewport: { width: breite, height: hoehe }, ...optionen });
  await kontext.addInitScript(toastsMitschreiben);
  kontext.setDefaultTimeout(GRENZE_MS);
  kontext.setDefaultNavigationTimeout(GRENZE_MS);
  const seite = await kontext.newPage();
  seite.konsolenFehler = [];
  seite.on('console', (m) => { if (m.type() === 'error') seite.konsolenFehler.push(m.text()); });
  seite.on('pageerror', (e) => seite.konsolenFehler.push(String(e)));
  unterwegsMitschreiben(seite);
  return seite;
}

// A toast lives 4.2 s, and on a slow machine the steps between a click and
// the wait for its toast can take longer: every toast is noted as it appears
// (kind and text), for waits that must not miss a short one.
function toastsMitschreiben() {
  window.__toasts = [];
  new MutationObserver((aenderungen) => {
    for (const a of aenderungen) {
      for (const el of a.addedNodes) {
        const art = el.classList?.contains('toast') && [...el.classList].find((k) => k.startsWith('toast-'));
        if (art) window.__toasts.push({ art: art.slice('toast-'.length), text: el.textContent });
      }
    }
  }).observe(document, { childList: true, subtree: true });
}

// Every open page's requests that have no full answer yet, each with when it
// was sent: a wait that runs out says what the page was still waiting for.
const seiten = new Set();
const WARTEN = ['waitForSelector', 'waitForFunction', 'waitForResponse', 'waitForRequest', 'waitForURL', 'goto', 'reload',
  'click', 'fill', 'press', 'check'];

function unterwegsMitschreiben(seite) {
  const unterwegs = new Map();
  seiten.add(seite);
  seite.on('close', () => seiten.delete(seite));
  seite.on('request', (r) => unterwegs.set(r, Date.now()));
  for (const e of ['requestfinished', 'requestfailed']) seite.on(e, (r) => unterwegs.delete(r));
  seite.unterwegs = unterwegs;
  for (const name of WARTEN) {
    const echt = seite[name].bind(seite);
    seite[name] = (...a) => echt(...a).catch((e) => { throw mitUnterwegs(e); });
  }
}

// Only the path and a setting's key: query strings carry the token, and
// arguments may carry secrets.
function beschreibe(anfrage, seit, jetzt) {
  const pfad = new URL(anfrage.url()).pathname;
  let key = '';
  if (pfad.startsWith('/ipc/')) {
    try {
      const k = anfrage.postDataJSON()?.key;
      if (typeof k === 'string') key = ` (${k})`;
    } catch { /* no JSON body */ }
  }
  const was = pfad === '/events' ? ' (Ereignisstrom)' : key;
  return `${anfrage.method()} ${pfad}${was} seit ${((jetzt - seit) / 1000).toFixed(1)} s`;
}

export function unterwegs() {
  const jetzt = Date.now();
  const zeilen = [];
  let nr = 0;
  for (const seite of seiten) {
    nr += 1;
    for (const [anfrage, seit] of seite.unterwegs) zeilen.push(`Seite ${nr}: ${beschreibe(anfrage, seit, jetzt)}`);
  }
  return zeilen.length ? zeilen.join('\n') : 'keine';
}

// A time-out gets the requests still under way appended to its message.
export function mitUnterwegs(e) {
  if (e?.name !== 'TimeoutError' && !e?.zeitUm) return e;
  if (!e.unterwegsGenannt) {
    e.message += `\nNoch unterwegs:\n${unterwegs()}`;
    e.unterwegsGenannt = true;
  }
  return e;
}
