// The card "Server-Zugang": the application's public key and the two ways of
// placing it on a server, the server address and user, the server check,
// the preparation, and forgetting a server key that changed. It draws from
// its own state: serverKarteHtml() draws, serverAktionen act, serverLaden()
// loads; the Bots screen carries it.
import { th, uebersetze } from '../shell/i18n.js';
import { naechsterSchrittHtml } from '../shell/naechster-schritt.js';
import { rufeStreng, KernFehler, artVon } from '../shell/rufe.js';
import { meldung, bestaetige, fehlerBanner } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';
import { feldFehlerZeigen } from '../shell/feldfehler.js';
import { hostFehler, benutzerFehler } from '../shell/eingabe.js';
import { geheZu, schmal } from '../shell/navigation.js';
import { assistentDa, assistentFragen } from '../shell/erweiterungen.js';
import { botsKarteAnmelden } from '../bots/plaetze.js';
import { autorisierteZeile, infoWerte, adressLage } from './karte-logik.js';

// Absent until the first load: { host, user, publicKey, abdruck, info,
// error, busy, busyText, schritte }.
let z = null;

const schrittVon = (weg, id) => weg?.schritte?.find?.((s) => s?.id === id) ?? null;

function kopfHtml(schritt) {
  const marke = schritt
    ? `<span class="schritt-nr${schritt.erledigt ? ' is-erledigt' : ''}">${schritt.erledigt ? '✓' : maskiere(schritt.nr)}</span>`
    : '';
  const verbunden = z.info ? `<span class="pill pill-ok">✓ ${th('bots.server_connected')}</span>` : '';
  return `<div class="karte-kopf"><h2>${marke}${th('bots.server_title')}</h2>${verbunden}</div>`;
}

function hilfeHtml() {
  const punkte = [1, 2, 3, 4].map((i) => `<li>${th(`bots.server_hilfe_${i}`)}</li>`).join('');
  const schritte = [1, 2, 3, 4, 5].map((i) => `<li>${th(`bots.server_schritt_${i}`)}</li>`).join('');
  return `<details class="server-hilfe"${z.info ? '' : ' open'}>
    <summary>${th('bots.server_hilfe_titel')}</summary>
    <ul>${punkte}</ul>
    <h3>${th('bots.server_schritte_titel')}</h3>
    <ol>${schritte}</ol>
    <p class="hinweis">${th('bots.server_claude')}</p>
    <button type="button" class="btn" data-action="server-claude">${th('bots.server_claude_knopf')}</button>
  </details>`;
}

function kopierKnoepfe() {
  const ohne = z.publicKey ? '' : ' disabled';
  const zeile = autorisierteZeile(z.publicKey) ? '' : ' disabled';
  return `<button type="button" class="btn" data-action="server-copy-key"${ohne}>${th('bots.server_copy_key')}</button>
    <button type="button" class="btn" data-action="server-copy-line"${zeile}>${th('bots.server_copy_line')}</button>`;
}

function schluesselHtml(handy) {
  if (!z.publicKey) return '';
  const zeile = autorisierteZeile(z.publicKey);
  const inhalt = `<p class="server-label">${th('bots.server_key')}</p>
    <pre class="server-mono">${maskiere(z.publicKey)}</pre>
    <p class="hinweis">${th('bots.server_key_new')}</p>
    ${zeile
      ? `<p class="hinweis">${th('bots.server_key_existing')}</p><pre class="server-mono">${maskiere(zeile)}</pre>`
      : `<p class="hinweis hinweis-warn">${th('bots.server_key_unlesbar')}</p>`}`;
  if (!handy) return inhalt;
  return `<details class="server-schluessel">
    <summary>${th('bots.schluessel_anzeigen')}</summary>
    <p class="hinweis">${th('bots.schluessel_wohin')}</p>
    ${inhalt}
    <div class="knopfreihe">${kopierKnoepfe()}</div>
  </details>`;
}

function infoHtml() {
  if (!z.info) return '';
  const ipv4 = Array.isArray(z.info.ipv4) ? z.info.ipv4.map(String).join(', ') : '';
  const lage = adressLage(z.info);
  const hinweis = lage === 'ipv6' ? `<p class="hinweis hinweis-warn">${th('bots.server_ipv6_adresse')}</p>`
    : lage === 'ok' ? `<p class="hinweis">✓ ${th('bots.server_ipv4_ok', { ip: ipv4 })}</p>`
      : `<p class="hinweis hinweis-warn">${th('bots.server_ipv4_fehlt')}</p>`;
  return `<p class="server-info">${th('bots.server_info', infoWerte(z.info))}</p>${hinweis}`;
}

// The card; `weg` is the setup guide's state (for the step "server").
export function serverKarteHtml(weg) {
  if (!z) {
    return `<section class="card karte-server" id="karte-server"><p class="hinweis">${th('common.loading')}</p></section>`;
  }
  const schritt = schrittVon(weg, 'server');
  const handy = schmal() || document.documentElement.classList.contains('android');
  const zeigeSchluessel = !handy || (!z.info && !schritt?.erledigt);
  const vorbereitet = z.info?.vorbereitet === true;
  return `<section class="card karte-server${schritt?.erledigt ? ' is-erledigt' : ''}" id="karte-server">
    ${kopfHtml(schritt)}
    <p class="hinweis">${th('bots.server_intro')}</p>
    ${hilfeHtml()}
    <div class="server-zeile">
      <label class="feld server-host"><span>${th('bots.server_host')}</span>
        <input type="text" id="server-host" class="server-eingabe" placeholder="${th('feld.beispiel', { wert: '203.0.113.10' })}" value="${maskiere(z.host)}" autocomplete="off" spellcheck="false"></label>
      <label class="feld server-user"><span>${th('bots.server_user')}</span>
        <input type="text" id="server-user" value="${maskiere(z.user || 'root')}" autocomplete="off" spellcheck="false"></label>
      <button type="button" class="btn" data-action="server-save">${th('bots.save')}</button>
    </div>
    ${zeigeSchluessel ? schluesselHtml(handy) : ''}
    ${z.abdruck ? `<p class="hinweis hinweis-leise server-abdruck">${th('bots.server_abdruck', { abdruck: z.abdruck })}</p>` : ''}
    <div class="knopfreihe server-knoepfe">
      ${handy ? '' : kopierKnoepfe()}
      <button type="button" class="btn" data-action="server-check"${z.busy ? ' disabled' : ''}>${th(z.busy ? 'common.loading' : 'bots.server_check')}</button>
      ${z.info && !vorbereitet ? `<button type="button" class="btn btn-primary" data-action="server-prepare"${z.busy ? ' disabled' : ''}>${th('bots.server_prepare')}</button>` : ''}
      ${vorbereitet ? `<span class="pill pill-ok">✓ ${th('bots.server_prepared')}</span>` : ''}
      ${z.abdruck ? `<button type="button" class="btn btn-leise" data-action="server-vergessen"${z.busy ? ' disabled' : ''}>${th('bots.server_vergessen')}</button>` : ''}
    </div>
    ${z.busyText ? `<p class="hinweis">${maskiere(z.busyText)}</p>` : ''}
    ${z.error ? `<p class="hinweis hinweis-warn server-fehler" role="alert">${maskiere(String(z.error))}</p>${naechsterSchrittHtml(z.error, { ohneKarte: 'karte-server' })}` : ''}
    ${infoHtml()}
    ${Array.isArray(z.schritte) && z.schritte.length ? `<pre class="server-mono server-schritte">${z.schritte.map((s) => maskiere(s)).join('\n')}</pre>` : ''}
  </section>`;
}

// The first load (and after forgetting a key): the core's values replace
// the card's, an error stays beside the earlier ones. Reading the stored
// values again never hides an error the card shows (a failed check after
// preparing); only the card's own actions clear it when they start.
export async function serverLaden() {
  const vorher = z?.error ?? null;
  try {
    const a = await rufeStreng('get_server_zugang', {});
    z = { ...(z ?? leer()), host: a?.host ?? '', user: a?.user ?? '', publicKey: a?.public_key ?? '', abdruck: a?.abdruck ?? '', error: vorher };
  } catch (e) {
    z = { ...(z ?? leer()), error: vorher ? new KernFehler(`${vorher}\n${e}`, artVon(e)) : e };
  }
}
function leer() {
  return { host: '', user: '', publicKey: '', abdruck: '', info: null, error: null, busy: false, busyText: null, schritte: null };
}

async function kopieren(text) {
  if (!text) return;
  try {
    await navigator.clipboard.writeText(text);
    meldung(uebersetze('bots.server_copied'), 'ok');
  } catch (e) {
    fehlerBanner(e);
  }
}

async function pruefen() {
  try {
    z.info = await rufeStreng('server_pruefen', {});
  } catch (e) {
    z.info = null;
    z.error = e;
  }
}

// Each action gets the button and a redraw; failures land in the card.
export const serverAktionen = {
  'server-save': async (_knopf, neuZeichnen) => {
    if (!z) return;
    const root = document.getElementById('karte-server');
    const host = (root?.querySelector('#server-host')?.value ?? '').trim();
    const user = (root?.querySelector('#server-user')?.value ?? '').trim();
    // Address and user are checked here, and said at their fields.
    const falsch = [['#server-host', hostFehler(host)], ['#server-user', benutzerFehler(user)]]
      .filter(([, f]) => f).map(([feld, f]) => ({ feld, text: uebersetze(f.key, f.werte) }));
    if (falsch.length) {
      feldFehlerZeigen(root, falsch);
      return;
    }
    try {
      await rufeStreng('save_server_zugang', { host, user });
      Object.assign(z, { host, user: user || 'root', info: null, error: null });
      // The fields show what was stored, not what was typed; the screen may
      // have redrawn the card while the call ran, keeping the typed values.
      const jetzt = document.getElementById('karte-server');
      for (const [id, wert] of [['#server-host', z.host], ['#server-user', z.user]]) {
        const feld = jetzt?.querySelector(id);
        if (feld) feld.value = feld.defaultValue = wert;
      }
      meldung(uebersetze('bots.server_saved'), 'ok');
      await serverLaden();
    } catch (e) {
      // The page checked both fields before the call: what the core still
      // refuses is its own sentence, shown with its next step.
      z.error = e;
    }
    neuZeichnen();
  },
  'server-check': async (_knopf, neuZeichnen) => {
    if (!z || z.busy) return;
    // Without a stored address there is nothing to check: said at the field.
    if (!z.host) {
      const root = document.getElementById('karte-server');
      feldFehlerZeigen(root, [{ feld: '#server-host', text: uebersetze('feld.server_speichern') }]);
      return;
    }
    Object.assign(z, { busy: true, error: null });
    neuZeichnen();
    await pruefen();
    z.busy = false;
    neuZeichnen();
  },
  'server-prepare': async (_knopf, neuZeichnen) => {
    if (!z || z.busy) return;
    if (!(await bestaetige(uebersetze('bots.server_prepare_confirm', { host: z.host }), { ja: uebersetze('bots.server_prepare') }))) return;
    Object.assign(z, { busy: true, busyText: uebersetze('bots.server_prepare_busy'), error: null, schritte: null });
    neuZeichnen();
    try {
      const schritte = await rufeStreng('server_vorbereiten', {});
      z.schritte = Array.isArray(schritte) ? schritte.map(String) : [];
      z.busyText = null;
      meldung(uebersetze('bots.server_prepare_done'), 'ok');
      await pruefen();
      await serverLaden();
    } catch (e) {
      z.error = e;
    }
    Object.assign(z, { busy: false, busyText: null });
    neuZeichnen();
  },
  'server-vergessen': async (_knopf, neuZeichnen) => {
    if (!z || z.busy) return;
    if (!(await bestaetige(uebersetze('bots.server_vergessen_frage', { host: z.host }), { ja: uebersetze('bots.server_vergessen') }))) return;
    Object.assign(z, { busy: true, error: null });
    neuZeichnen();
    try {
      await rufeStreng('server_hostschluessel_vergessen', {});
      // The next contact records the server's key as it answers now.
      await pruefen();
      await serverLaden();
      if (!z.error) meldung(uebersetze('bots.server_vergessen_ok'), 'ok');
    } catch (e) {
      z.error = e;
    }
    z.busy = false;
    neuZeichnen();
  },
  'server-copy-key': async () => kopieren(z?.publicKey),
  'server-copy-line': async () => kopieren(autorisierteZeile(z?.publicKey)),
  'server-claude': async (_knopf, _neuZeichnen, weg) => {
    // Without a connection the way leads there; a side panel that refuses
    // for another reason (a question still being answered) says so itself.
    if (!schrittVon(weg, 'claude')?.erledigt || !assistentDa()) {
      meldung(uebersetze('bots.server_claude_fehlt'), 'warn');
      geheZu('setup', 'karte-claude');
      return;
    }
    assistentFragen(uebersetze('bots.server_claude_frage'));
  },
};

// The card's place: the Bots screen, between the bot cards and
// "VPS-Verbindung". The screen loads it with every full load.
botsKarteAnmelden({
  id: 'server',
  platz: 10,
  render: (seite) => serverKarteHtml(seite.weg),
  aktionen: Object.fromEntries(Object.entries(serverAktionen).map(([name, f]) =>
    [name, (knopf, seite) => f(knopf, () => seite.neuZeichnen(), seite.weg)])),
  laden: () => serverLaden(),
});
