#pragma once
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// Test seams: environment variables with the prefix ZELKOR_TEST_, read only
// here. The page and set_setting cannot reach them; a production start has
// none set.
namespace testnaht {

// ZELKOR_TEST_TLS_WURZEL: a PEM file whose certificates are trusted as roots
// beside the built-in ones, for stand-ins of the maker's services and of bot
// servers with a certificate from a test authority.
inline std::optional<std::filesystem::path> tls_wurzel() {
  const char* p = std::getenv("ZELKOR_TEST_TLS_WURZEL");
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

// Base addresses of outside services in place of the production ones:
//   ZELKOR_TEST_HL_URL         the exchange's public API (also the bots' seam)
//   ZELKOR_TEST_HL_TESTNET_URL the same on the exchange's test network
//   ZELKOR_TEST_BOERSEN_URL    the public APIs of the nine other exchanges the
//                              reachability probes ask (one stand-in answers
//                              every probe path)
//   ZELKOR_TEST_TELEGRAM_URL   the Telegram Bot API
//   ZELKOR_TEST_WECKER_URLS    the two signal servers, separated by a comma
//   ZELKOR_TEST_ANTHROPIC_URL  the assistant vendor's API
//   ZELKOR_TEST_SCAN_URL       the origin of the scan service ("/scan/v1" is
//                              appended; its HTTPS certificate must still
//                              chain to a built-in root or the test root)
//   ZELKOR_TEST_BINANCE_URL    Binance's futures API (candles of the chart)
//   ZELKOR_TEST_UPDATE_URL     the maker's update server (speech model, market catalogue,
//                              update feed and bundles)
//   ZELKOR_TEST_UPDATE_SCHLUESSEL  the minisign public key (base64) a test
//                              signs its bundles with, in place of the built-in one
//                              (only in a build with ZELKOR_TESTNAEHTE)
//   ZELKOR_TEST_HL_APP_URL     Hyperliquid's web application (coin logos)
//   ZELKOR_TEST_YAHOO_URL      Yahoo Finance's chart service (briefing quotes)
//   ZELKOR_TEST_FMP_URL        Financial Modeling Prep (briefing news, earnings)
//   ZELKOR_TEST_FRED_URL       FRED (briefing macro series)
//   ZELKOR_TEST_DATABENTO_URL  Databento's historical service (briefing key check)
inline std::optional<std::string> adresse(const char* variable) {
  const char* p = std::getenv(variable);
  if (!p || !*p) return std::nullopt;
  return std::string(p);
}

// ZELKOR_TEST_SPRACHMODELL: "<bytes>:<sha256>" of the small model a test
// serves and loads, in place of the real model's size and digest (only in a
// build with ZELKOR_TESTNAEHTE).
inline std::optional<std::string> sprachmodell() { return adresse("ZELKOR_TEST_SPRACHMODELL"); }

// ZELKOR_TEST_MIKROFON: "keins" (no input device) or a WAV file (16-bit PCM
// or 32-bit float) that a device "Testmikrofon" plays from the start of
// every stream, followed by silence, in place of the sound server.
inline std::optional<std::string> mikrofon() { return adresse("ZELKOR_TEST_MIKROFON"); }

// ZELKOR_TEST_ZEITRAFFER: a factor of at least 1 by which the background
// loops (status loop, connection watch, background sync, the poll loops of
// scan runs), the delay before online/offline changes are announced, the
// chart's retry and page pauses, the time limits of requests to bots and
// outside services, and the bridge's deadline for a request head run faster,
// so that tests wait seconds instead of minutes.
inline double zeitraffer() {
  const char* p = std::getenv("ZELKOR_TEST_ZEITRAFFER");
  if (!p || !*p) return 1.0;
  char* ende = nullptr;
  double f = std::strtod(p, &ende);
  if (ende == p || *ende != '\0' || !(f >= 1.0) || f > 1e6) return 1.0;
  return f;
}

inline std::chrono::milliseconds gerafft(std::chrono::milliseconds d) {
  double f = zeitraffer();
  if (f == 1.0) return d;
  return std::chrono::milliseconds(std::max<long long>(1, static_cast<long long>(static_cast<double>(d.count()) / f)));
}

// A time limit of a request, faster as well but never below one second: a
// stand-in on a busy test machine must still be able to answer in time.
inline std::chrono::milliseconds gerafft_frist(std::chrono::milliseconds d) {
  return std::max(gerafft(d), std::min<std::chrono::milliseconds>(d, std::chrono::seconds(1)));
}

// ZELKOR_TEST_ABGLEICH_UHR: a file holding a number of milliseconds (may be
// negative) that the sync adds to the system clock, read at every time
// stamp: a test sets one installation's clock back or ahead.
inline std::optional<std::filesystem::path> abgleich_uhr() {
  const char* p = std::getenv("ZELKOR_TEST_ABGLEICH_UHR");
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

// ZELKOR_TEST_ABGLEICH_ABSTURZ: a file; when a sync run has written the
// secrets it takes over and this file exists, the file is removed and the
// process ends at once, before the database part of the same run: a crash
// between applying and recording what was applied.
inline std::optional<std::filesystem::path> abgleich_absturz() {
  const char* p = std::getenv("ZELKOR_TEST_ABGLEICH_ABSTURZ");
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

}  // namespace testnaht
