/*
 * Reads the test variables into an Umgebung and publishes it through an atomic pointer that
 * readers follow without a lock. The first umgebung() creates the copy, and neu_lesen() publishes
 * a fresh one beside the older ones. The time helpers shorten durations by the factor that was
 * read.
 */
#include "platform/testnaht.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace testnaht {

namespace {

std::optional<std::string> text(const char* variable) {
  const char* p = std::getenv(variable);
  if (!p || !*p) return std::nullopt;
  return std::string(p);
}

std::optional<std::filesystem::path> pfad(const char* variable) {
  auto t = text(variable);
  if (!t) return std::nullopt;
  return std::filesystem::path(*t);
}

double faktor(const char* variable) {
  const char* p = std::getenv(variable);
  if (!p || !*p) return 1.0;
  char* ende = nullptr;
  double f = std::strtod(p, &ende);
  // The whole text must be a number: "2x" gives 1. Written as !(f >= 1.0) so that NaN is refused
  // too; infinity fails the upper bound.
  if (ende == p || *ende != '\0' || !(f >= 1.0) || f > 1e6) return 1.0;
  return f;
}

// Every copy ever taken stays (a test reads a new one a few times), so that
// a reference handed out earlier never dangles.
std::mutex sperre;
// A deque keeps references valid on push_back, where a vector would move its elements. It is never
// destroyed, so late users at process exit still find their copy.
std::deque<Umgebung>& kopien() {
  static auto* d = new std::deque<Umgebung>;
  return *d;
}
std::atomic<const Umgebung*> aktuell{nullptr};

// The caller holds sperre. The pointer is stored after the copy is complete; release pairs with
// the acquire in umgebung().
const Umgebung& ablegen(Umgebung u) {
  kopien().push_back(std::move(u));
  const Umgebung* neu = &kopien().back();
  aktuell.store(neu, std::memory_order_release);
  return *neu;
}

}  // namespace

Umgebung Umgebung::lesen() {
  Umgebung u;
  u.tls_wurzel = pfad("ZELKOR_TEST_TLS_WURZEL");
  u.hl = text("ZELKOR_TEST_HL_URL");
  u.hl_testnet = text("ZELKOR_TEST_HL_TESTNET_URL");
  u.boersen = text("ZELKOR_TEST_BOERSEN_URL");
  u.telegram = text("ZELKOR_TEST_TELEGRAM_URL");
  u.wecker = text("ZELKOR_TEST_WECKER_URLS");
  u.anthropic = text("ZELKOR_TEST_ANTHROPIC_URL");
  u.scan = text("ZELKOR_TEST_SCAN_URL");
  u.binance = text("ZELKOR_TEST_BINANCE_URL");
  u.update = text("ZELKOR_TEST_UPDATE_URL");
  u.update_schluessel = text("ZELKOR_TEST_UPDATE_SCHLUESSEL");
  u.hl_app = text("ZELKOR_TEST_HL_APP_URL");
  u.yahoo = text("ZELKOR_TEST_YAHOO_URL");
  u.fmp = text("ZELKOR_TEST_FMP_URL");
  u.fred = text("ZELKOR_TEST_FRED_URL");
  u.databento = text("ZELKOR_TEST_DATABENTO_URL");
  u.sprachmodell = text("ZELKOR_TEST_SPRACHMODELL");
  u.mikrofon = text("ZELKOR_TEST_MIKROFON");
  u.zeitraffer = faktor("ZELKOR_TEST_ZEITRAFFER");
  u.abgleich_uhr = pfad("ZELKOR_TEST_ABGLEICH_UHR");
  u.abgleich_absturz = pfad("ZELKOR_TEST_ABGLEICH_ABSTURZ");
  return u;
}

std::chrono::milliseconds Umgebung::gerafft(std::chrono::milliseconds d) const {
  if (zeitraffer == 1.0) return d;
  // Fractions are cut off: at factor 60, 5000 ms become 83 ms. 10 ms would become 0 and are raised
  // to 1 ms, so that a loop still pauses.
  return std::chrono::milliseconds(
      std::max<long long>(1, static_cast<long long>(static_cast<double>(d.count()) / zeitraffer)));
}

std::chrono::milliseconds Umgebung::gerafft_frist(std::chrono::milliseconds d) const {
  // At factor 60, 30 s would be 500 ms and become 1 s. A limit already under a second keeps its
  // length: 400 ms stay 400 ms.
  return std::max(gerafft(d), std::min<std::chrono::milliseconds>(d, std::chrono::seconds(1)));
}

const Umgebung& umgebung() {
  if (const Umgebung* u = aktuell.load(std::memory_order_acquire)) return *u;
  std::lock_guard l(sperre);
  // Another thread may have published a copy while this one waited for the lock.
  if (const Umgebung* u = aktuell.load(std::memory_order_acquire)) return *u;
  return ablegen(Umgebung::lesen());
}

const Umgebung& neu_lesen() {
  std::lock_guard l(sperre);
  return ablegen(Umgebung::lesen());
}

}  // namespace testnaht
