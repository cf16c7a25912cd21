// Whether the exchanges the user trades on answer: one small public request
// per exchange, without credentials, all sent at the same time so that a
// call never takes longer than one time limit.
#include <algorithm>
#include <array>
#include <chrono>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "config/dienste.hpp"
#include "kern/version.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/blockierend.hpp"
#include "platform/logbuch.hpp"
#include "platform/tls_pin.hpp"

namespace credential_store {
namespace {

auto log() { return logbuch::modul("zelkor_core::credential_store"); }

constexpr auto kZeitlimit = std::chrono::seconds(8);

// The fixed probe of each exchange, below its address in config/dienste.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kProben = {{
    {"okx", "/api/v5/public/time"},
    {"gate", "/api/v4/spot/time"},
    {"mexc", "/api/v1/contract/ping"},
    {"bybit", "/v5/market/time"},
    {"bingx", "/openApi/swap/v2/server/time"},
    {"bitget", "/api/v2/public/time"},
    {"kucoin", "/api/v1/timestamp"},
    {"binance", "/fapi/v1/ping"},
    {"cryptocom", "/exchange/v1/public/get-tickers?instrument_name=BTCUSD-PERP"},
}};

std::string ohne_schraegstrich(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool erreicht(const tls_pin::Client& client, const Probe& p) {
  tls_pin::Anfrage a;
  a.methode = p.methode;
  a.url = p.url;
  a.koerper = p.koerper;
  a.koepfe.emplace_back("User-Agent", std::string(zelkor::kProdukt) + "/" + zelkor::kVersion);
  if (p.koerper) a.koepfe.emplace_back("Content-Type", "application/json");
  auto r = client.senden(a);
  if (!r) {
    log()->debug("Börse {} nicht erreichbar: {}", p.url, r.error());
    return false;
  }
  if (r->status < 200 || r->status > 299) log()->debug("Börse {} antwortet {}", p.url, r->status);
  return r->status >= 200 && r->status <= 299;
}

// Blocking: the exchange of each account, then every probe on a thread of
// its own.
std::expected<std::vector<BoersenStand>, std::string> pruefen(const std::vector<std::string>& konten) {
  std::set<std::string> ids;  // byte order, each once
  for (const auto& id : konten) ids.insert(boerse_von(id));
  std::vector<BoersenStand> stand;
  for (const auto& b : ids) stand.push_back({b, false});
  if (stand.empty()) return stand;

  auto client = tls_pin::standard(kZeitlimit);
  if (!client) return std::unexpected(client.error());

  std::vector<std::optional<Probe>> proben;
  for (const auto& s : stand) proben.push_back(boersen_ping(s.boerse));
  std::vector<char> ok(stand.size(), 0);
  std::vector<std::thread> faeden;
  for (std::size_t i = 0; i < stand.size(); ++i) {
    if (!proben[i]) continue;
    auto eine = [&, i] { ok[i] = erreicht(*client, *proben[i]); };
    try {
      faeden.emplace_back(eine);
    } catch (const std::system_error&) {
      eine();  // no thread to be had: this one waits its turn
    }
  }
  for (auto& f : faeden) f.join();
  for (std::size_t i = 0; i < stand.size(); ++i) stand[i].erreichbar = ok[i] != 0;
  return stand;
}

template <class J>
void stand_json(J& j, const BoersenStand& b) {
  j = J::object();
  j["boerse"] = b.boerse;
  j["erreichbar"] = b.erreichbar;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const BoersenStand& b) { stand_json(j, b); }
void to_json(nlohmann::json& j, const BoersenStand& b) { stand_json(j, b); }

std::optional<Probe> boersen_ping(std::string_view boerse) {
  auto basis = dienste::boersen_api(boerse);
  if (!basis) return std::nullopt;
  // The main network's information endpoint, as the connection watch asks it.
  if (boerse == "hyperliquid")
    return Probe{"POST", ohne_schraegstrich(*basis) + "/info", std::string(R"({"type":"meta"})")};
  for (auto [id, pfad] : kProben)
    if (id == boerse) return Probe{"GET", ohne_schraegstrich(*basis) + std::string(pfad), std::nullopt};
  return std::nullopt;
}

asio::awaitable<std::expected<std::vector<BoersenStand>, std::string>> boersen_status(AppState& zustand) {
  std::vector<std::string> konten;
  {
    auto db = zustand.db.sperren();
    if (!db) co_return std::unexpected(db.error());
    auto zeilen = kontozeilen(**db);
    if (!zeilen) co_return std::unexpected(zeilen.error());
    std::set<std::string> gebunden;
    if (auto st = (*db)->bereite(
            "SELECT DISTINCT account_id FROM bot_instances WHERE account_id IS NOT NULL AND account_id <> ''")) {
      for (auto r = st->schritt(); r && *r; r = st->schritt()) gebunden.insert(st->text(0));
    }
    for (const auto& z : *zeilen)
      if (gebunden.contains(z.id)) konten.push_back(z.id);
    // No bot bound to an existing account: every account's exchange counts.
    if (konten.empty())
      for (const auto& z : *zeilen) konten.push_back(z.id);
  }
  auto arbeit = [konten = std::move(konten)] { return pruefen(konten); };
  co_return co_await auf_blockierend(std::move(arbeit));
}

}  // namespace credential_store
