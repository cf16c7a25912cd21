// The account row of a bot card on the Bots screen: which exchange account
// the bot trades on. The Bots screen draws the row and hands changes here.
import { th, uebersetze } from '../shell/i18n.js';
import { rufeStreng } from '../shell/rufe.js';
import { meldung, fehlerBanner } from '../shell/rueckmeldung.js';
import { maskiere } from '../shell/format.js';

// Nothing while no account exists.
export function botKontoHtml(bot, konten) {
  if (!Array.isArray(konten) || konten.length === 0) return '';
  const gewaehlt = bot?.account_id ?? '';
  const optionen = [`<option value=""${gewaehlt ? '' : ' selected'}>${th('hl_account.kein_konto')}</option>`]
    .concat(konten.map((k) => `<option value="${maskiere(k.id)}"${k.id === gewaehlt ? ' selected' : ''}>${maskiere(k.name)}</option>`));
  return `<div class="bot-konto">
    <span class="bot-konto-label">${th('hl_account.bot_konto')}</span>
    <select class="bot-konto-wahl" data-bot="${maskiere(bot?.id)}" aria-label="${th('hl_account.bot_konto')}">${optionen.join('')}</select>
  </div>`;
}

// A change of the selector: binds or unbinds; the bot record follows only
// on success, otherwise the selector goes back.
export async function botKontoWaehlen(select, bot) {
  const vorher = bot?.account_id ?? '';
  const neu = select.value;
  try {
    await rufeStreng('set_bot_account', { botId: Number(bot.id), accountId: neu || null });
    bot.account_id = neu || null;
    meldung(uebersetze('hl_account.zuordnung_gespeichert'), 'ok');
    return true;
  } catch (e) {
    select.value = vorher;
    fehlerBanner(`${uebersetze('hl_account.zuordnung_fehler')} ${e}`);
    return false;
  }
}
