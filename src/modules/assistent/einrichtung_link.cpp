// The outside pages the setup path sends the user to. The page names a page
// by its id only; the addresses live here, so that no address from the page
// ever reaches the browser opener.
#include <array>

#include "modules/assistent/claude_stand.hpp"
#include "platform/oeffner.hpp"

namespace claude_stand {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kZiele = {{
    {"boerse_binance", "https://www.binance.com/"},
    {"boerse_bybit", "https://www.bybit.com/"},
    {"boerse_okx", "https://www.okx.com/"},
    {"boerse_kucoin", "https://www.kucoin.com/"},
    {"boerse_bitget", "https://www.bitget.com/"},
    {"boerse_gate", "https://www.gate.com/"},
    {"boerse_bingx", "https://bingx.com/"},
    {"boerse_mexc", "https://www.mexc.com/"},
    {"boerse_cryptocom", "https://crypto.com/exchange"},
    {"vultr", "https://www.vultr.com/"},
    {"digitalocean", "https://www.digitalocean.com/"},
    {"botfather", "https://t.me/BotFather"},
    {"userinfobot", "https://t.me/userinfobot"},
    {"anthropic", "https://console.anthropic.com/"},
    {"anthropic_schluessel", "https://console.anthropic.com/settings/keys"},
    {"anthropic_guthaben", "https://console.anthropic.com/settings/billing"},
    {"fmp_schluessel", "https://site.financialmodelingprep.com/developer/docs"},
    {"fred_schluessel", "https://fred.stlouisfed.org/docs/api/api_key.html"},
}};

}  // namespace

std::expected<void, std::string> einrichtung_link(const std::string& ziel) {
  for (auto [id, adresse] : kZiele)
    if (id == ziel) return browser_oeffnen(adresse);
  return std::unexpected(std::string("Unbekannte Seite"));
}

}  // namespace claude_stand
