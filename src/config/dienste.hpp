#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testnaht.hpp"

// Base addresses of the outside services the core talks to. Each has its
// production value; only the test seams of testnaht.hpp replace it, never
// the page or a stored setting, because several of these requests carry
// secrets (the Telegram token travels in the address). Callers that hold the
// application pass its seams (App::umgebung); the others get the process's.
namespace dienste {

// Base addresses of the two signal servers, in the order server 1, server 2,
// as the bots' config.json names them.
inline constexpr std::array<std::string_view, 2> kWeckerAdressen = {"https://wecker1.zelkor-signal.com",
                                                                    "https://wecker2.zelkor-signal.com"};

// The exchange's public API (Hyperliquid main network); "/info" lies below.
std::string hl_api(const testnaht::Umgebung& u = testnaht::umgebung());
// The same on the exchange's test network.
std::string hl_testnet_api(const testnaht::Umgebung& u = testnaht::umgebung());
// The public REST origin of an exchange the reachability probe asks, by the
// exchange's id ("okx", "gate", …, "hyperliquid" as hl_api()); nothing for an
// exchange without one.
std::optional<std::string> boersen_api(std::string_view boerse, const testnaht::Umgebung& u = testnaht::umgebung());
// The Telegram Bot API; "/bot{token}/sendMessage" lies below.
std::string telegram_api(const testnaht::Umgebung& u = testnaht::umgebung());
// The two signal servers, in the order server 1, server 2: the same
// addresses the bots are given in their config.json.
std::vector<std::string> wecker(const testnaht::Umgebung& u = testnaht::umgebung());
// The assistant vendor's API; "/v1/models" lies below.
std::string anthropic_api(const testnaht::Umgebung& u = testnaht::umgebung());
// The maker's scan service (Zelkor·Scan): its HTTPS origin followed by the
// fixed prefix "/scan/v1"; the endpoints ("/start", "/stand", …) lie below.
std::string scan_dienst(const testnaht::Umgebung& u = testnaht::umgebung());
// Binance's public USD-margined futures API; "/fapi/v1/klines" lies below.
std::string binance_fapi(const testnaht::Umgebung& u = testnaht::umgebung());
// The maker's update server; "/updates/maerkte.json" (market catalogue),
// the speech model, the update feed and the bundles lie below.
std::string update_server(const testnaht::Umgebung& u = testnaht::umgebung());
// Hyperliquid's public web application, which serves the coin logos
// ("/coins/{name}.svg").
std::string hl_app(const testnaht::Umgebung& u = testnaht::umgebung());

// Public market-data services of the morning briefing: Yahoo Finance's chart
// service ("/v8/finance/chart/{symbol}"), Financial Modeling Prep
// ("/api/v3/…"), FRED ("/fred/series/observations") and Databento's
// historical service ("/v0/metadata.list_datasets").
std::string yahoo_chart(const testnaht::Umgebung& u = testnaht::umgebung());
std::string fmp(const testnaht::Umgebung& u = testnaht::umgebung());
std::string fred(const testnaht::Umgebung& u = testnaht::umgebung());
std::string databento(const testnaht::Umgebung& u = testnaht::umgebung());

// The one speech model file the application accepts: where it lies on the
// update host, its exact size and its SHA-256 (lower-case hexadecimal).
struct Modelldatei {
  std::string url;
  std::uint64_t bytes;
  std::string sha256;
};
inline constexpr std::uint64_t kSprachmodellBytes = 190'085'487;
Modelldatei sprachmodell(const testnaht::Umgebung& u = testnaht::umgebung());

}  // namespace dienste
