// The update banner below the title bar: shown once at start when a newer
// version is offered, with its own install button.
import { th, uebersetze } from '../shell/i18n.js';
import { rufe, rufeStreng } from '../shell/rufe.js';
import { installiertMeldung } from './logik.js';

export function updateBannerVerbergen() {
  const b = document.getElementById('update-banner');
  if (b) b.hidden = true;
}

export async function updatePruefen() {
  const antwort = await rufe('check_for_update', {}, null);
  if (antwort?.available !== true) return;
  const banner = document.getElementById('update-banner');
  banner.innerHTML = `<span class="update-text"></span>
    <button type="button" class="btn btn-primary update-install">${th('update.install')}</button>
    <button type="button" class="update-zu" aria-label="${th('common.close')}">✕</button>`;
  const text = banner.querySelector('.update-text');
  text.textContent = uebersetze('update.available', { version: antwort.version ?? '' });
  banner.querySelector('.update-zu').addEventListener('click', updateBannerVerbergen);
  const knopf = banner.querySelector('.update-install');
  knopf.addEventListener('click', async () => {
    knopf.disabled = true;
    knopf.setAttribute('data-loading', '');
    text.textContent = uebersetze('update.downloading');
    delete banner.dataset.stand;
    try {
      text.textContent = uebersetze(installiertMeldung(await rufeStreng('install_update'))[0]);
      knopf.hidden = true;
    } catch (e) {
      text.textContent = `${uebersetze('update.failed')}: ${e}`;
      banner.dataset.stand = 'fehler';
    } finally {
      knopf.disabled = false;
      knopf.removeAttribute('data-loading');
    }
  });
  banner.hidden = false;
}
