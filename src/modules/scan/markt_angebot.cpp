#include "modules/scan/markt_angebot.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "config/dienste.hpp"
#include "modules/scan/optuna_optimizer.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"

namespace markt_angebot {
namespace {

auto log() { return logbuch::modul("zelkor_core::markt_angebot"); }

struct Boerse {
  std::string_view id;
  std::string_view name;
};
constexpr std::array<Boerse, 10> kBoersen = {{{"binance", "Binance"},
                                              {"bybit", "Bybit"},
                                              {"bitget", "Bitget"},
                                              {"okx", "OKX"},
                                              {"mexc", "MEXC"},
                                              {"gate", "Gate"},
                                              {"bingx", "BingX"},
                                              {"kucoin", "KuCoin"},
                                              {"cryptocom", "Crypto.com"},
                                              {"hyperliquid", "Hyperliquid"}}};

const ojson* member(const ojson& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::expected<ojson, std::string> holen() {
  auto client = tls_pin::standard(testnaht::gerafft_frist(std::chrono::seconds(12)));
  if (!client) return std::unexpected(client.error());
  auto r =
      client->senden(tls_pin::Anfrage{"GET", dienste::update_server() + "/updates/maerkte.json", {}, std::nullopt});
  if (!r) return std::unexpected(r.error());
  if (r->status < 200 || r->status > 299)
    return std::unexpected("Die Marktliste ist nicht abrufbar (" + http_status::text(r->status) + ").");
  auto j = ojson::parse(r->koerper, nullptr, false);
  if (j.is_discarded()) return std::unexpected(std::string("Die Marktliste ist unlesbar."));
  return j;
}

}  // namespace

std::expected<std::optional<ojson>, std::string> Zwischenspeicher::frisch(Uhr::time_point jetzt) {
  auto slot = slot_.sperren();
  if (!slot) return std::unexpected(slot.error());
  if (**slot && jetzt - (**slot)->geholt < kFrisch) return std::optional<ojson>((**slot)->dokument);
  return std::optional<ojson>();
}

std::expected<void, std::string> Zwischenspeicher::ablegen(Uhr::time_point jetzt, ojson dokument) {
  auto slot = slot_.sperren();
  if (!slot) return std::unexpected(slot.error());
  **slot = Eintrag{jetzt, std::move(dokument)};
  return {};
}

Zwischenspeicher& ZWISCHENSPEICHER() {
  static Zwischenspeicher z;
  return z;
}

asio::awaitable<std::expected<ojson, std::string>> liste() {
  auto gespeichert = ZWISCHENSPEICHER().frisch(Uhr::now());
  if (!gespeichert) co_return std::unexpected(gespeichert.error());
  if (*gespeichert) co_return std::move(**gespeichert);
  auto neu = co_await auf_blockierend(holen);
  if (!neu) {
    log()->info("Marktliste nicht geholt: {}", neu.error());
    co_return std::unexpected(neu.error());
  }
  if (auto r = ZWISCHENSPEICHER().ablegen(Uhr::now(), *neu); !r) co_return std::unexpected(r.error());
  co_return std::move(*neu);
}

ojson auswerten(const ojson& katalog, std::string_view symbol) {
  std::string basis(symbol);
  if (basis.size() >= 4 && (basis.ends_with("USDT") || basis.ends_with("USDC"))) basis.resize(basis.size() - 4);
  std::vector<std::string> suche{basis};
  if (const ojson* aliase = member(katalog, "aliase"))
    if (const ojson* liste = member(*aliase, basis); liste && liste->is_array())
      for (const auto& a : *liste)
        if (a.is_string() && std::find(suche.begin(), suche.end(), a.get<std::string>()) == suche.end())
          suche.push_back(a.get<std::string>());

  ojson r = ojson::object();
  r["basis"] = basis;
  const ojson* stand = member(katalog, "stand");
  r["stand"] = stand ? *stand : ojson(nullptr);
  auto& boersen = r["boersen"] = ojson::array();
  const ojson* alle = member(katalog, "boersen");
  for (const auto& b : kBoersen) {
    const ojson* eine = alle ? member(*alle, b.id) : nullptr;
    const ojson* maerkte = eine ? member(*eine, "maerkte") : nullptr;
    ojson e = ojson::object();
    e["id"] = b.id;
    e["name"] = b.name;
    e["bekannt"] = maerkte != nullptr;
    const ojson* markt = nullptr;
    const std::string* gefunden = nullptr;
    for (const auto& name : suche)
      if (maerkte && (markt = member(*maerkte, name))) {
        gefunden = &name;
        break;
      }
    e["gefuehrt"] = gefunden != nullptr;
    e["symbol"] = gefunden ? ojson(*gefunden) : ojson(nullptr);
    e["waehrungen"] = markt && gefunden ? *markt : ojson(nullptr);
    boersen.push_back(std::move(e));
  }
  return r;
}

asio::awaitable<std::expected<ojson, std::string>> markt_angebot(std::string symbol) {
  auto gemappt = optuna_optimizer::binance_symbol(leerraum::trimmen(symbol));
  if (!gemappt) co_return std::unexpected(std::string(optuna_optimizer::kKeinSymbol));
  auto katalog = co_await liste();
  if (!katalog) co_return std::unexpected(katalog.error());
  co_return auswerten(*katalog, *gemappt);
}

}  // namespace markt_angebot
