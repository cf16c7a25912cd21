// What's new after an update (with the offer to update the bots), and the
// request to protect the screen while a secret is visible.
import { th, uebersetze } from './i18n.js';
import { rufe, rufeStreng, einstellungLesen, einstellungSetzen } from './rufe.js';
import { bestaetige, meldung, ladeZustand, dialogHalten } from './rueckmeldung.js';
import { botAngebot, botTextSchluessel, notizen } from './versionen.js';
import { maskiere } from './format.js';

async function botsMitKonto() {
  const liste = await rufe('get_bot_configs', {}, []);
  return Array.isArray(liste) ? liste.filter((b) => b && b.account_id != null && String(b.account_id) !== '') : [];
}

function dialogZeigen(version, punkte, bots) {
  document.getElementById('neuigkeiten')?.remove();
  const hinten = document.createElement('div');
  hinten.className = 'modal-backdrop';
  hinten.id = 'neuigkeiten';
  const mitBots = bots.length > 0;
  hinten.innerHTML = `<div class="modal modal-neu" role="dialog" aria-modal="true" aria-labelledby="neuigkeiten-titel">
    <div class="brand">Zelkor<span class="brand-punkt">·</span>Core</div>
    <h2 id="neuigkeiten-titel">${th('neu.titel', { version })}</h2>
    <ul class="neu-liste">${punkte.map((p) => `<li>${maskiere(p)}</li>`).join('')}</ul>
    ${mitBots ? `<p class="neu-bots-hinweis">${th(botTextSchluessel('hinweis', bots.length), { anzahl: bots.length })}</p><p class="neu-status" role="status"></p>` : ''}
    <div class="modal-knoepfe">
      ${mitBots ? `<button type="button" class="btn btn-primary neu-bots">${th('neu.bots_knopf')}</button>` : ''}
      <button type="button" class="btn ${mitBots ? '' : 'btn-primary'} neu-ok" data-action="close">${th('neu.ok')}</button>
    </div>
  </div>`;
  const schliessen = () => hinten.remove();
  hinten.querySelector('.neu-ok').addEventListener('click', schliessen);
  hinten.querySelector('.neu-bots')?.addEventListener('click', (e) => botsAktualisieren(e.currentTarget, hinten.querySelector('.neu-status'), bots));
  document.body.append(hinten);
  dialogHalten(hinten, { schliessen, fokus: hinten.querySelector('.btn-primary') });
}

export async function botsAktualisieren(knopf, statusZeile, bots) {
  if (!(await bestaetige(uebersetze(botTextSchluessel('frage', bots.length), { anzahl: bots.length }), { ja: uebersetze('neu.bots_knopf') }))) return;
  ladeZustand(knopf, true);
  const fehler = [];
  const warnungen = [];
  for (const [i, bot] of bots.entries()) {
    statusZeile.textContent = uebersetze('neu.bots_laeuft', { name: bot.name, nr: i + 1, anzahl: bots.length });
    try {
      const w = await rufeStreng('bot_aktualisieren', { id: Number(bot.id) });
      for (const text of w ?? []) warnungen.push(`${bot.name}: ${text}`);
    } catch (e) {
      fehler.push(`${bot.name}: ${e}`);
    }
  }
  ladeZustand(knopf, false);
  if (fehler.length === 0) {
    statusZeile.textContent = [uebersetze(botTextSchluessel('fertig', bots.length), { anzahl: bots.length }), ...warnungen].join('\n');
    knopf.hidden = true;
  } else {
    statusZeile.textContent = [
      uebersetze(botTextSchluessel('fehler', bots.length), { ok: bots.length - fehler.length, anzahl: bots.length }), ...fehler, ...warnungen,
    ].join('\n');
  }
}

// After the first screen: the dialog once per installed version, never on
// the very first start.
export async function neuigkeitenPruefen(version, ersterStart) {
  const gesehen = await einstellungLesen('neuigkeiten_gesehen');
  if (gesehen === version) return;
  await einstellungSetzen('neuigkeiten_gesehen', version);
  if (ersterStart) return;
  const bots = botAngebot(gesehen) ? await botsMitKonto() : [];
  const punkte = notizen(version);
  if (punkte.length === 0) return;
  dialogZeigen(version, punkte, bots);
}

// On demand; answers false when the version has no notes.
export async function neuigkeitenZeigen(version) {
  const punkte = notizen(version);
  if (punkte.length === 0) return false;
  dialogZeigen(version, punkte, await botsMitKonto());
  return true;
}

// --- Screen protection -----------------------------------------------------

export function geheimnisSichtbar(root = document) {
  if (root.querySelector('.geraete-code-wert')) return true;
  return [...root.querySelectorAll('input[type="text"][id^="panel-passwort"]')].length > 0;
}

export function bildschirmschutzStarten() {
  let zuletzt = false;
  const pruefen = () => {
    const jetzt = geheimnisSichtbar();
    if (jetzt === zuletzt) return;
    zuletzt = jetzt;
    rufe('bildschirm_schuetzen', { an: jetzt }, null);
  };
  new MutationObserver(pruefen).observe(document.documentElement, {
    childList: true, subtree: true, attributes: true, attributeFilter: ['type'],
  });
  pruefen();
}
