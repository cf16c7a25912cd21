// The recognition layer of the page: the speech model's readiness with the
// one download dialog, and recognition sessions on the core's dictation.
// Speech is recognised on this computer only; the page holds no
// recognition of its own.
import { uebersetze, th } from '../shell/i18n.js';
import { rufe, rufeStreng, hoere } from '../shell/rufe.js';
import { meldung, formularDialog } from '../shell/rueckmeldung.js';
import { megabyte, fortschrittProzent, fehlerArt, seitenSprache, zeitMerken } from './logik.js';

// --- The download dialog (one at a time; the runtime offer uses it too) ---

let offenerDialog = null;
const schlafen = (ms) => new Promise((weiter) => setTimeout(weiter, ms));

// { titel, text, fehlerText, befehl, ereignis, bytes } → true when the file is there.
export function ladeDialog({ titel, text, fehlerText, befehl, ereignis, bytes }) {
  if (offenerDialog) return offenerDialog;
  offenerDialog = new Promise((fertig) => {
    let laeuft = null;  // the running download's promise
    let beendet = false;
    let weghoeren = () => {};
    const ende = (ok) => {
      if (beendet) return;
      beendet = true;
      weghoeren();
      offenerDialog = null;
      fertig(ok);
    };
    const gesamtMb = megabyte(bytes);
    const html = `<div class="modell-dialog">
      <h2 class="modal-titel"></h2>
      <p class="modal-text"></p>
      <p class="modell-fehler" role="alert" hidden></p>
      <div class="modell-fortschritt" hidden>
        <div class="modell-balken"><div class="modell-balken-voll" style="width:0%"></div></div>
        <span class="modell-zahl">0 / ${gesamtMb} MB</span>
      </div>
      <div class="modal-knoepfe">
        <button type="button" class="btn" data-modell="abbrechen">${th('common.cancel')}</button>
        <button type="button" class="btn btn-primary" data-modell="laden">${th('speech.model_load')}</button>
      </div>
    </div>`;
    let schliessen = () => {};
    let box = null;
    schliessen = formularDialog(html, (b) => {
      box = b;
      b.querySelector('.modal-titel').textContent = titel;
      b.querySelector('.modal-text').textContent = text;
    });
    const hinten = box.closest('.modal-backdrop');
    const knopf = box.querySelector('[data-modell="laden"]');
    const fehler = box.querySelector('.modell-fehler');
    const leiste = box.querySelector('.modell-fortschritt');
    const voll = box.querySelector('.modell-balken-voll');
    const zahl = box.querySelector('.modell-zahl');

    box.querySelector('[data-modell="abbrechen"]').addEventListener('click', () => schliessen());
    knopf.addEventListener('click', async () => {
      if (laeuft) return;
      knopf.disabled = true;
      knopf.textContent = uebersetze('speech.model_loading');
      fehler.hidden = true;
      leiste.hidden = false;
      weghoeren = hoere(ereignis, (f) => {
        const p = fortschrittProzent(f?.geladen, f?.gesamt);
        if (p === null) return;
        voll.style.width = `${p}%`;
        zahl.textContent = `${megabyte(f.geladen)} / ${gesamtMb} MB`;
      });
      let grund = null;
      laeuft = (async () => {
        // Another page of this window may be loading already: wait for it.
        for (;;) {
          try {
            await rufeStreng(befehl, {});
            return true;
          } catch (e) {
            if (String(e) !== 'laeuft_schon') {
              console.warn(`[zelkor-core] ${befehl}:`, e);
              grund = String(e);
              return false;
            }
            await schlafen(1000);
          }
        }
      })();
      const ok = await laeuft;
      laeuft = null;
      weghoeren();
      weghoeren = () => {};
      if (ok) {
        schliessen();
        ende(true);
        return;
      }
      if (!hinten.isConnected) {
        ende(false);
        return;
      }
      knopf.disabled = false;
      knopf.textContent = uebersetze('speech.model_retry');
      leiste.hidden = true;
      // A file that is not the expected one says so: trying again helps only
      // once the update host serves the right file.
      fehler.textContent = grund === 'pruefsumme' ? uebersetze('speech.model_digest') : fehlerText;
      fehler.hidden = false;
    });
    // Closed by ×, Escape, the backdrop or "Abbrechen": without a running
    // download that is the end; during one, the download's end decides.
    const wache = setInterval(() => {
      if (hinten.isConnected) return;
      clearInterval(wache);
      if (!laeuft) ende(false);
      else laeuft.then((ok) => ende(ok));
    }, 400);
  });
  return offenerDialog;
}

// --- Readiness --------------------------------------------------------------

// The speech model is present, or the user loaded it now.
export async function bereit() {
  if (offenerDialog) return offenerDialog;
  const stand = await rufe('sprachmodell_stand', {}, null);
  if (!stand) return false;
  if (stand.vorhanden === true) return true;
  const ok = await ladeDialog({
    titel: uebersetze('speech.model_title'),
    text: uebersetze('speech.model_text', { mb: megabyte(stand.bytes) }),
    fehlerText: uebersetze('speech.model_failed'),
    befehl: 'sprachmodell_laden',
    ereignis: 'sprachmodell-fortschritt',
    bytes: stand.bytes,
  });
  if (ok) meldung(uebersetze('speech.model_ready'), 'ok');
  return ok;
}

// --- Sessions ---------------------------------------------------------------

let aktuell = null;
let letzteId = 0;
let angemeldet = false;

const lebendig = (d) => aktuell && aktuell.lebt && aktuell.id === d?.sitzung;

function anmelden() {
  if (angemeldet) return;
  angemeldet = true;
  hoere('diktat-zustand', (d) => { if (lebendig(d)) aktuell.cb.zustand?.(d.zustand); });
  hoere('diktat-text', (d) => {
    if (!lebendig(d)) return;
    window.zelkorDiktat ??= [];
    zeitMerken(window.zelkorDiktat, { ton_ms: d.ton_ms, rechen_ms: d.rechen_ms });
    aktuell.cb.text?.({ fertig: d.text, vorlaeufig: '' });
  });
  hoere('diktat-ende', (d) => {
    if (!aktuell || aktuell.id !== d?.sitzung) return;
    const s = aktuell;
    aktuell = null;
    beenden(s, d.grund, fehlerArt(d.fehler));
  });
}

function beenden(s, grund, fehler = null) {
  if (!s.lebt) return;
  s.lebt = false;
  s.cb.ende?.(grund, fehler);
}

// Starts a session ({ einzeln, zustand(z), text({fertig, vorlaeufig}),
// ende(grund, fehler) }); a running one is aborted. Answers { stop, abbrechen }.
export function sitzungStarten({ einzeln, ...cb }) {
  if (aktuell) aktuell.lebt = false;  // the core stops it when the new one starts
  anmelden();
  const s = { id: Math.max(Date.now(), letzteId + 1), lebt: true, cb };
  letzteId = s.id;
  aktuell = s;
  const start = () => rufeStreng('diktat_start', {
    sprache: seitenSprache(document.documentElement.lang), einzeln, sitzung: s.id,
  });
  (async () => {
    try {
      await start();
    } catch (e) {
      // A damaged model was found and removed: load it anew, then once more.
      if (String(e) === 'modell_fehlt' && aktuell === s && await bereit() && aktuell === s) {
        try { await start(); return; } catch (e2) { e = e2; }
      }
      if (aktuell === s) {
        aktuell = null;
        beenden(s, 'fehler', fehlerArt(String(e)));
      }
    }
  })();
  return {
    stop: () => { if (aktuell === s) rufe('diktat_stop', {}, null); },
    abbrechen: () => {
      if (aktuell !== s) return;
      s.lebt = false;
      aktuell = null;
      rufe('diktat_stop', {}, null);
    },
  };
}

// Aborts whatever session runs (no end notice).
export function sitzungAbbrechen() {
  if (!aktuell) return;
  aktuell.lebt = false;
  aktuell = null;
  rufe('diktat_stop', {}, null);
}
