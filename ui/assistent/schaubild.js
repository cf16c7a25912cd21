// The card "So hängt alles zusammen" at the top of the overview: the whole
// system as boxes on a fixed 720 × 510 drawing that scales with the card.
// Hover or focus explains a box beside it, a click pins the explanation; two
// modes colour by who runs a part or how it is protected; six scenarios show
// what still holds when something fails.
import { th, uebersetze, uebersetzeListe } from '../shell/i18n.js';
import { maskiere } from '../shell/format.js';
import { einstellungSetzen } from '../shell/rufe.js';
import {
  BREITE, HOEHE, KASTEN_H, KAESTEN, RAHMEN, PFEILE, FAELLE, istOffen, kastenFarbe, rahmenZustand, erklaerterKasten, platz,
} from './schaubild-logik.js';

const liste = (key) => uebersetzeListe(key).map(String);
const schutz = (key) => liste(`schaubild.k.${key}.x`);
const schwaechen = (key) => liste(`schaubild.k.${key}.offen`);
const titel = (key) => uebersetze(`schaubild.k.${key}.t`);

function untertitel(key, sb) {
  if (sb.modus === 'sicher' && !sb.fall) {
    const z = uebersetze(`schaubild.k.${key}.z`, {}, { defaultValue: '' });
    if (z) return z;
  }
  return uebersetze(`schaubild.k.${key}.s`, {}, { defaultValue: '' });
}

function kastenSvg(k, sb) {
  const farbe = kastenFarbe(k, sb, (key) => schutz(key).length > 0);
  const fest = sb.fest && sb.sel === k.key && !sb.fall;
  const mitte = k.x + k.w / 2;
  const unter = untertitel(k.key, sb);
  // The name says what the box shows: its title and its state below it.
  const name = unter ? `${titel(k.key)} ${unter}` : titel(k.key);
  return `<g class="sb-kasten" data-knoten="${k.key}" data-farbe="${farbe}"${fest ? ' data-fest=""' : ''} tabindex="0" role="button" aria-label="${maskiere(name)}">
    <rect x="${k.x}" y="${k.y}" width="${k.w}" height="${KASTEN_H}" rx="9"/>
    <text class="sb-titel" x="${mitte}" y="${k.y + 23}" text-anchor="middle">${maskiere(titel(k.key))}</text>
    <text class="sb-unter" x="${mitte}" y="${k.y + 42}" text-anchor="middle">${maskiere(unter)}</text>
  </g>`;
}

function zeichnungSvg(sb) {
  const r = rahmenZustand(sb, schwaechen('srv').length > 0);
  const rahmenFest = sb.fest && sb.sel === 'srv' && !sb.fall;
  const notiz = r.notiz
    ? `<text class="sb-notiz" x="${RAHMEN.x + RAHMEN.w - 14}" y="${RAHMEN.y + 22}" text-anchor="end">${maskiere(uebersetze(r.notiz))}</text>` : '';
  return `<svg class="sb-svg" viewBox="0 0 ${BREITE} ${HOEHE}" role="group" aria-label="${th('schaubild.titel')}">
    <defs><marker id="sb-spitze" viewBox="0 0 10 10" refX="8" refY="5" markerWidth="7" markerHeight="7" orient="auto-start-reverse">
      <path d="M0 1L9 5L0 9z" class="sb-spitze"/></marker></defs>
    <g class="sb-rahmen${r.rot ? ' is-rot' : ''}${rahmenFest ? ' is-fest' : ''}">
      <rect x="${RAHMEN.x}" y="${RAHMEN.y}" width="${RAHMEN.w}" height="${RAHMEN.h}" rx="16"/>
      <g class="sb-rahmen-label" data-knoten="srv" tabindex="0" role="button" aria-label="${th('schaubild.server')}">
        <rect x="${RAHMEN.x + 6}" y="${RAHMEN.y + 6}" width="120" height="24" rx="6" class="sb-label-flaeche"/>
        <text x="${RAHMEN.x + 14}" y="${RAHMEN.y + 22}">${th('schaubild.server')}</text>
      </g>
      ${notiz}
    </g>
    <g class="sb-pfeile">${PFEILE.map((d) => `<path d="${d}" marker-end="url(#sb-spitze)"/>`).join('')}</g>
    ${KAESTEN.map((k) => kastenSvg(k, sb)).join('')}
  </svg>`;
}

function erklaerungHtml(key, sb) {
  const name = key === 'srv' ? uebersetze('schaubild.server') : titel(key);
  const x = schutz(key);
  const offen = schwaechen(key);
  const sicher = sb.modus === 'sicher' && (x.length || offen.length)
    ? `<h4>${th('schaubild.geschuetzt')}</h4><ul class="sb-liste">
        ${x.map((t) => `<li class="is-ok">${maskiere(t)}</li>`).join('')}
        ${offen.map((t) => `<li class="is-offen">${maskiere(t)}</li>`).join('')}</ul>` : '';
  return `<h3>${maskiere(name)}</h3>
    <p>${maskiere(uebersetze(`schaubild.k.${key}.w`))}</p>
    <p class="sb-ohne">${maskiere(uebersetze(`schaubild.k.${key}.o`))}</p>${sicher}`;
}

function legende(sb) {
  if (sb.fall) return th('schaubild.legende_fall');
  return th(sb.modus === 'sicher' ? 'schaubild.legende_sicher' : 'schaubild.legende_wer');
}

export function schaubildHtml(sb, hatBots) {
  const offen = istOffen(sb, hatBots);
  const kopf = `<button type="button" class="sb-kopf" data-aktion="sb-klapp" aria-expanded="${offen}">
    <span class="sb-pfeil" aria-hidden="true">${offen ? '▾' : '▸'}</span><h2>${th('schaubild.titel')}</h2></button>`;
  if (!offen) return `<section class="card sb-karte is-zu">${kopf}</section>`;
  const aktiv = FAELLE.find((f) => f.id === sb.fall);
  const antwort = aktiv ? `<div class="sb-antwort">
      <h3>${th('schaubild.fall_frage', { fall: uebersetze(`schaubild.f.${aktiv.id}.t`) })}</h3>
      <ul class="sb-liste">
        ${liste(`schaubild.f.${aktiv.id}.ok`).map((t) => `<li class="is-ok">${maskiere(t)}</li>`).join('')}
        ${liste(`schaubild.f.${aktiv.id}.offen`).map((t) => `<li class="is-offen">${maskiere(t)}</li>`).join('')}
      </ul></div>` : '';
  return `<section class="card sb-karte">${kopf}
    <p class="hinweis">${th('schaubild.hinweis')}</p>
    <div class="sb-steuer">
      <div class="choice-reihe" role="group" aria-label="${th('schaubild.titel')}">
        ${['wer', 'sicher'].map((m) => `<button type="button" class="choice" data-aktion="sb-modus" data-modus="${m}" aria-pressed="${!sb.fall && sb.modus === m}">${th(`schaubild.modus_${m}`)}</button>`).join('')}
      </div>
    </div>
    <div class="sb-faelle"><span class="sb-faelle-titel">${th('schaubild.faelle')}</span>
      ${FAELLE.map((f) => `<button type="button" class="chip" data-aktion="sb-fall" data-fall="${f.id}" aria-pressed="${sb.fall === f.id}">${th(`schaubild.f.${f.id}.t`)}</button>`).join('')}
    </div>
    ${antwort}
    <div class="sb-zeichnung">${zeichnungSvg(sb)}<div class="sb-erklaerung" role="note" hidden></div></div>
    <p class="sb-legende hinweis">${legende(sb)}</p>
  </section>`;
}

// Puts the explanation beside its box, and on the other side of it when it
// would not be fully visible.
export function erklaerungSetzen(root, sb) {
  const feld = root.querySelector('.sb-erklaerung');
  if (!feld) return;
  const key = erklaerterKasten(sb);
  const p = key ? platz(key) : null;
  if (!p) {
    feld.hidden = true;
    return;
  }
  feld.innerHTML = erklaerungHtml(key, sb);
  feld.hidden = false;
  feld.style.left = p.waagrecht.links !== undefined ? `${p.waagrecht.links}%` : '';
  feld.style.right = p.waagrecht.rechts !== undefined ? `${p.waagrecht.rechts}%` : '';
  const ueber = (oben) => {
    feld.style.top = oben ? '' : `calc(${p.kastenUnten}% + 8px)`;
    feld.style.bottom = oben ? `calc(${100 - p.kastenOben}% + 8px)` : '';
  };
  ueber(p.ueber);
  const sicht = (root.closest('#main') ?? document.documentElement).getBoundingClientRect();
  const r = feld.getBoundingClientRect();
  if (r.top < sicht.top || r.bottom > sicht.bottom) {
    const zeichnung = root.querySelector('.sb-zeichnung').getBoundingClientRect();
    const kastenOben = zeichnung.top + (zeichnung.height * p.kastenOben) / 100;
    const kastenUnten = zeichnung.top + (zeichnung.height * p.kastenUnten) / 100;
    ueber(kastenOben - sicht.top > sicht.bottom - kastenUnten);
  }
}

// The card's actions; answers true when it handled the click.
export function schaubildKlick(e, sb, { neuZeichnen, hatBots }) {
  const el = e.target.closest('[data-aktion^="sb-"], [data-knoten]');
  if (!el) return false;
  const aktion = el.dataset.aktion;
  if (aktion === 'sb-klapp') {
    sb.offen = !istOffen(sb, hatBots);
    einstellungSetzen('uebersicht_schaubild', sb.offen ? 'auf' : 'zu');
  } else if (aktion === 'sb-modus') {
    sb.modus = el.dataset.modus;
    sb.fall = null;
  } else if (aktion === 'sb-fall') {
    sb.fall = sb.fall === el.dataset.fall ? null : el.dataset.fall;
    sb.tipp = null;
  } else if (el.dataset.knoten) {
    const key = el.dataset.knoten;
    if (sb.fest && sb.sel === key) {
      sb.fest = false;
    } else {
      sb.sel = key;
      sb.fest = true;
    }
    sb.fall = null;
  } else {
    return false;
  }
  neuZeichnen();
  return true;
}

// Pointer and focus move the explanation without redrawing the rest.
export function schaubildVerfolgen(root, sb) {
  const rein = (e) => {
    const k = e.target.closest?.('[data-knoten]');
    if (!k || !root.contains(k) || sb.fall) return;
    sb.tipp = k.dataset.knoten;
    erklaerungSetzen(root, sb);
  };
  const raus = (e) => {
    const k = e.target.closest?.('[data-knoten]');
    if (!k || k.contains(e.relatedTarget)) return;
    sb.tipp = null;
    erklaerungSetzen(root, sb);
  };
  const taste = (e) => {
    const k = e.target.closest?.('[data-knoten]');
    if (!k || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    k.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  };
  const verlassen = () => {
    sb.tipp = null;
    erklaerungSetzen(root, sb);
  };
  root.addEventListener('pointerover', rein);
  root.addEventListener('focusin', rein);
  root.addEventListener('pointerout', raus);
  root.addEventListener('focusout', raus);
  root.addEventListener('keydown', taste);
  root.addEventListener('pointerleave', verlassen);
  return () => {
    root.removeEventListener('pointerover', rein);
    root.removeEventListener('focusin', rein);
    root.removeEventListener('pointerout', raus);
    root.removeEventListener('focusout', raus);
    root.removeEventListener('keydown', taste);
    root.removeEventListener('pointerleave', verlassen);
  };
}
