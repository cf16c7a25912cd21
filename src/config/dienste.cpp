#include "config/dienste.hpp"
#include "kern/version.hpp"

#include <charconv>
#include <utility>

#include "platform/testnaht.hpp"

namespace dienste {

std::string hl_api(const testnaht::Umgebung& u) { return u.hl.value_or("https://api.hyperliquid.xyz"); }

std::string hl_testnet_api(const testnaht::Umgebung& u) {
  return u.hl_testnet.value_or("https://api.hyperliquid-testnet.xyz");
}

std::optional<std::string> boersen_api(std::string_view boerse, const testnaht::Umgebung& u) {
  if (boerse == "hyperliquid") return hl_api(u);
  static constexpr std::pair<std::string_view, std::string_view> kHosts[] = {
      {"okx", "https://www.okx.com"},
      {"gate", "https://api.gateio.ws"},
      {"mexc", "https://contract.mexc.com"},
      {"bybit", "https://api.bybit.com"},
      {"bingx", "https://open-api.bingx.com"},
      {"bitget", "https://api.bitget.com"},
      {"kucoin", "https://api-futures.kucoin.com"},
      {"binance", "https://fapi.binance.com"},
      {"cryptocom", "https://api.crypto.com"},
  };
  for (auto [id, host] : kHosts)
    if (id == boerse) return u.boersen.value_or(std::string(host));
  return std::nullopt;
}

std::string telegram_api(const testnaht::Umgebung& u) { return u.telegram.value_or("https://api.telegram.org"); }

std::vector<std::string> wecker(const testnaht::Umgebung& u) {
  std::vector<std::string> r;
  if (const auto& liste = u.wecker) {
    std::string::size_type a = 0;
    while (a <= liste->size()) {
      auto e = liste->find(',', a);
      if (e == std::string::npos) e = liste->size();
      r.push_back(liste->substr(a, e - a));
      a = e + 1;
    }
    return r;
  }
  for (auto a : kWeckerAdressen) r.emplace_back(a);
  return r;
}

std::string anthropic_api(const testnaht::Umgebung& u) { return u.anthropic.value_or("https://api.anthropic.com"); }

std::string scan_dienst(const testnaht::Umgebung& u) {
  return u.scan.value_or("https://scan.zelkor-scan.com") + "/scan/v1";
}

std::string binance_fapi(const testnaht::Umgebung& u) { return u.binance.value_or("https://fapi.binance.com"); }

std::string update_server(const testnaht::Umgebung& u) { return u.update.value_or("https://updates.zelkor-core.com"); }

Modelldatei sprachmodell(const testnaht::Umgebung& u) {
  // The digest of the file published as /updates/sprachmodell-1.bin is set
  // at build time; until the maker sets it no download is accepted (a file
  // that does not match is never moved into place).
  Modelldatei m{update_server(u) + "/updates/sprachmodell-1.bin", kSprachmodellBytes, zelkor::kSprachmodellSha256};
  // Tests serve a small model of their own: "<bytes>:<sha256>".
  if (const auto& t = zelkor::kTestnaehte ? u.sprachmodell : std::nullopt) {
    auto dp = t->find(':');
    std::uint64_t n = 0;
    auto [ende, fehler] = std::from_chars(t->data(), t->data() + (dp == std::string::npos ? 0 : dp), n);
    if (dp != std::string::npos && fehler == std::errc{} && ende == t->data() + dp) {
      m.bytes = n;
      m.sha256 = t->substr(dp + 1);
    }
  }
  return m;
}

std::string hl_app(const testnaht::Umgebung& u) { return u.hl_app.value_or("https://app.hyperliquid.xyz"); }

std::string yahoo_chart(const testnaht::Umgebung& u) { return u.yahoo.value_or("https://query1.finance.yahoo.com"); }

std::string fmp(const testnaht::Umgebung& u) { return u.fmp.value_or("https://financialmodelingprep.com"); }

std::string fred(const testnaht::Umgebung& u) { return u.fred.value_or("https://api.stlouisfed.org"); }

std::string databento(const testnaht::Umgebung& u) { return u.databento.value_or("https://hist.databento.com"); }

}  // namespace dienste
