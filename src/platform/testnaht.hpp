#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// Test seams: environment variables with the prefix ZELKOR_TEST_, read only
// here and only once, at the start (Umgebung::lesen). The application holds
// what was read (App::umgebung); code without the application asks the
// process's copy (umgebung()). The page and set_setting cannot reach them; a
// production start has none set.
namespace testnaht {

struct Umgebung {
  // ZELKOR_TEST_TLS_WURZEL: a PEM file whose certificates are trusted as
  // roots beside the built-in ones, for stand-ins of the maker's services and
  // of bot servers with a certificate from a test authority.
  std::optional<std::filesystem::path> tls_wurzel;

  // Base addresses of outside services in place of the production ones.
  std::optional<std::string> hl;          // ZELKOR_TEST_HL_URL: the exchange's public API (also the bots' seam)
  std::optional<std::string> hl_testnet;  // ZELKOR_TEST_HL_TESTNET_URL: the same on the exchange's test network
  // ZELKOR_TEST_BOERSEN_URL: the public APIs of the nine other exchanges the
  // reachability probes ask (one stand-in answers every probe path)
  std::optional<std::string> boersen;
  std::optional<std::string> telegram;   // ZELKOR_TEST_TELEGRAM_URL: the Telegram Bot API
  std::optional<std::string> wecker;     // ZELKOR_TEST_WECKER_URLS: the two signal servers, separated by a comma
  std::optional<std::string> anthropic;  // ZELKOR_TEST_ANTHROPIC_URL: the assistant vendor's API
  // ZELKOR_TEST_SCAN_URL: the origin of the scan service ("/scan/v1" is
  // appended; its HTTPS certificate must still chain to a built-in root or
  // the test root)
  std::optional<std::string> scan;
  std::optional<std::string> binance;  // ZELKOR_TEST_BINANCE_URL: Binance's futures API (candles of the chart)
  // ZELKOR_TEST_UPDATE_URL: the maker's update server (speech model, market
  // catalogue, update feed and bundles)
  std::optional<std::string> update;
  // ZELKOR_TEST_UPDATE_SCHLUESSEL: the minisign public key (base64) a test
  // signs its bundles with, in place of the built-in one (only used in a
  // build with ZELKOR_TESTNAEHTE)
  std::optional<std::string> update_schluessel;
  std::optional<std::string> hl_app;     // ZELKOR_TEST_HL_APP_URL: Hyperliquid's web application (coin logos)
  std::optional<std::string> yahoo;      // ZELKOR_TEST_YAHOO_URL: Yahoo Finance's chart service (briefing quotes)
  std::optional<std::string> fmp;        // ZELKOR_TEST_FMP_URL: Financial Modeling Prep (briefing news, earnings)
  std::optional<std::string> fred;       // ZELKOR_TEST_FRED_URL: FRED (briefing macro series)
  std::optional<std::string> databento;  // ZELKOR_TEST_DATABENTO_URL: Databento's historical service (key check)

  // ZELKOR_TEST_SPRACHMODELL: "<bytes>:<sha256>" of the small model a test
  // serves and loads, in place of the real model's size and digest (only
  // used in a build with ZELKOR_TESTNAEHTE).
  std::optional<std::string> sprachmodell;

  // ZELKOR_TEST_MIKROFON: "keins" (no input device) or a WAV file (16-bit
  // PCM or 32-bit float) that a device "Testmikrofon" plays from the start of
  // every stream, followed by silence, in place of the sound server.
  std::optional<std::string> mikrofon;

  // ZELKOR_TEST_ZEITRAFFER: a factor of at least 1 by which the background
  // loops (status loop, connection watch, background sync, the poll loops of
  // scan runs), the delay before online/offline changes are announced, the
  // chart's retry and page pauses, the time limits of requests to bots and
  // outside services, and the bridge's deadline for a request head run
  // faster, so that tests wait seconds instead of minutes. Anything else
  // (not a number, below 1, above a million) counts as 1.
  double zeitraffer = 1.0;

  // ZELKOR_TEST_ABGLEICH_UHR: a file holding a number of milliseconds (may
  // be negative) that the sync adds to the system clock, read at every time
  // stamp: a test sets one installation's clock back or ahead.
  std::optional<std::filesystem::path> abgleich_uhr;

  // ZELKOR_TEST_ABGLEICH_ABSTURZ: a file; when a sync run has written the
  // secrets it takes over and this file exists, the file is removed and the
  // process ends at once, before the database part of the same run: a crash
  // between applying and recording what was applied.
  std::optional<std::filesystem::path> abgleich_absturz;

  // The seams as the process environment sets them now; an empty variable
  // counts as unset.
  static Umgebung lesen();

  std::chrono::milliseconds gerafft(std::chrono::milliseconds d) const;
  // A time limit of a request, faster as well but never below one second: a
  // stand-in on a busy test machine must still be able to answer in time.
  std::chrono::milliseconds gerafft_frist(std::chrono::milliseconds d) const;
};

// The process's copy, read from the environment at its first use (the start
// takes it before any thread runs) and kept from then on. References stay
// valid for the whole process.
const Umgebung& umgebung();

// Takes a new copy from the environment as it is now; for tests that change
// a seam with setenv while the process runs. Applications constructed before
// keep theirs.
const Umgebung& neu_lesen();

inline std::chrono::milliseconds gerafft(std::chrono::milliseconds d) { return umgebung().gerafft(d); }
inline std::chrono::milliseconds gerafft_frist(std::chrono::milliseconds d) { return umgebung().gerafft_frist(d); }

}  // namespace testnaht
