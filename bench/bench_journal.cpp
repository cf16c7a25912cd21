// The trade journal's speed, each figure beside its limit in one run:
// storing fills against raw SQLite on the same table, get_setting while a
// million fills come in and while they are evaluated, the yearly evaluation
// of a million fills, the metrics of a million-trade report and the History
// screen's listing of a year with 100,000 fills over the bridge.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "config/settings.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/journal/abholen.hpp"
#include "modules/journal/bot_handel.hpp"
#include "modules/journal/lesezugang.hpp"
#include "modules/journal/liste.hpp"
#include "modules/journal/report.hpp"
#include "platform/json_hilfe.hpp"
#include "shell/bruecke.hpp"

namespace {

using ojson = nlohmann::ordered_json;
using Uhr = std::chrono::steady_clock;
constexpr std::size_t kSeite = 2000;
constexpr std::int64_t kStart = 1'704'067'200'000;  // 2024-01-01 UTC

double sekunden(Uhr::duration d) { return std::chrono::duration<double>(d).count(); }

long seitenfehler() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_minflt + r.ru_majflt;
}

struct Ordner {
  std::filesystem::path pfad;
  Ordner() {
    std::string vorlage = "/tmp/zelkor-bench-journal-XXXXXX";
    pfad = ::mkdtemp(vorlage.data());
  }
  ~Ordner() { std::filesystem::remove_all(pfad); }
};

struct Umgebung {
  Ordner ordner;
  std::unique_ptr<App> app;
  Umgebung() {
    setenv("ZELKOR_LOG", "warn", 1);
    setenv("TZ", "UTC", 1);
    app = std::make_unique<App>(ordner.pfad);
    auto v = db::open(ordner.pfad);
    if (!v) std::abort();
    app->setze_zustand(std::make_unique<AppState>(std::move(*v)));
  }
};

// A page of fills as the exchange sends them: opening and closing fills in
// turn, a few coins, `abstand` milliseconds apart from `erste` on.
ojson seite(std::int64_t erste, std::int64_t tid, std::int64_t abstand = 1000) {
  static const char* coins[] = {"ETH", "BTC", "SOL", "HYPE"};
  ojson s = ojson::array();
  for (std::size_t i = 0; i < kSeite; ++i) {
    const std::int64_t n = tid + static_cast<std::int64_t>(i);
    const bool auf = (n / 4) % 2 == 0;
    s.push_back(ojson{{"coin", coins[n % 4]},
                      {"px", "2500.5"},
                      {"sz", "0.5"},
                      {"side", auf ? "B" : "A"},
                      {"time", erste + static_cast<std::int64_t>(i) * abstand},
                      {"startPosition", auf ? "0.0" : "0.5"},
                      {"dir", auf ? "Open Long" : "Close Long"},
                      {"closedPnl", auf ? "0.0" : (n % 3 ? "12.5" : "-7.25")},
                      {"hash", "0x8e2d6b7f4a1c9e0d3b5a7c9e1f2d4b6a8c0e2f4d6b8a0c2e4f6d8b0a2c4e6f8a"},
                      {"oid", 90000000000 + n / 2},
                      {"crossed", true},
                      {"fee", "0.312562"},
                      {"tid", 100000000000000 + n},
                      {"feeToken", "USDC"}});
  }
  return s;
}

// The raw baseline: the same rows, already read, through the SQLite C API
// with one reused statement in one transaction.
struct Zeile {
  std::string coin, seite, richtung, preis, menge, gebuehr, waehrung, gewinn, start, hash, roh;
  std::int64_t zeit, oid, tid;
};

std::vector<Zeile> zeilen(const ojson& s) {
  std::vector<Zeile> r;
  for (const auto& e : s)
    r.push_back({e["coin"], e["side"], e["dir"], e["px"], e["sz"], e["fee"], e["feeToken"], e["closedPnl"],
                 e["startPosition"], e["hash"], json_hilfe::kompakt(e), e["time"], e["oid"], e["tid"]});
  return r;
}

double roh_speichern(const std::filesystem::path& ordner, std::size_t seiten) {
  { auto v = db::open(ordner); }  // the application's schema and pragmas
  sqlite3* h = nullptr;
  sqlite3_open((ordner / db::kDateiname).c_str(), &h);
  sqlite3_exec(h, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h,
                     "INSERT OR IGNORE INTO bot_handel (konto, adresse, zeit, coin, seite, richtung, preis, menge, "
                     "gebuehr, gebuehr_waehrung, gewinn, start_position, hash, oid, tid, roh) VALUES "
                     "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)",
                     -1, &st, nullptr);
  std::vector<std::vector<Zeile>> alle;
  for (std::size_t p = 0; p < seiten; ++p)
    alle.push_back(
        zeilen(seite(kStart + static_cast<std::int64_t>(p * kSeite) * 1000, static_cast<std::int64_t>(p * kSeite))));
  auto t = [](sqlite3_stmt* s, int i, const std::string& x) {
    sqlite3_bind_text(s, i, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
  };
  const auto a = Uhr::now();
  sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
  for (const auto& seite : alle)
    for (const auto& z : seite) {
      sqlite3_bind_text(st, 1, "main", -1, SQLITE_STATIC);
      sqlite3_bind_text(st, 2, "0xab12…ab12", -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 3, z.zeit);
      t(st, 4, z.coin), t(st, 5, z.seite), t(st, 6, z.richtung), t(st, 7, z.preis), t(st, 8, z.menge);
      t(st, 9, z.gebuehr), t(st, 10, z.waehrung), t(st, 11, z.gewinn), t(st, 12, z.start), t(st, 13, z.hash);
      sqlite3_bind_int64(st, 14, z.oid);
      sqlite3_bind_int64(st, 15, z.tid);
      t(st, 16, z.roh);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
  sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
  const double s = sekunden(Uhr::now() - a);
  sqlite3_finalize(st);
  sqlite3_close(h);
  return static_cast<double>(seiten * kSeite) / s;
}

// The journal's own path, as the fetch stores pages: each page one
// transaction under the application's lock.
double journal_speichern(App& app, std::size_t seiten, std::int64_t tid_ab = 0) {
  Uhr::duration summe{};
  std::optional<bot_handel::Uebertrag> uebertrag(app);
  for (std::size_t p = 0; p < seiten; ++p) {
    const auto tid = tid_ab + static_cast<std::int64_t>(p * kSeite);
    auto s = seite(kStart + tid * 1000, tid);
    const auto a = Uhr::now();
    // As the fetch stores a page: read first, insert on the journal's connection.
    const auto gelesen = bot_handel::ausfuehrungen_lesen(s);
    auto r = bot_handel::mit_journal(
        app, [&](db::Verbindung& v) { return bot_handel::ausfuehrungen_ablegen(v, "main", "0xab12…ab12", gelesen); });
    uebertrag->nach_seite();
    summe += Uhr::now() - a;
    if (!r || r->neu != kSeite) std::abort();
  }
  const auto a = Uhr::now();
  uebertrag.reset();  // the last checkpoint counts too
  summe += Uhr::now() - a;
  return static_cast<double>(seiten * kSeite) / sekunden(summe);
}

void BM_Speichern_gegen_rohes_SQLite(benchmark::State& state) {
  for (auto _ : state) {
    Ordner roh;
    Umgebung u;
    const double r = roh_speichern(roh.pfad, 100);
    const double j = journal_speichern(*u.app, 100);
    state.counters["roh_je_s"] = r;
    state.counters["journal_je_s"] = j;
    state.counters["anteil_pct"] = 100 * j / r;
    state.counters["ziel_pct"] = 80;
  }
}

// get_setting latencies from a second thread while `arbeit` runs.
struct Latenzen {
  std::vector<double> ms;
  double p(double q) {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  }
};
template <class F>
Latenzen daneben(App& app, F arbeit) {
  std::atomic<bool> fertig{false};
  Latenzen l;
  std::thread leser([&] {
    while (!fertig) {
      const auto a = Uhr::now();
      auto r = config::settings::get_setting(app.zustand(), "language");
      if (!r) std::abort();
      l.ms.push_back(sekunden(Uhr::now() - a) * 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  arbeit();
  fertig = true;
  leser.join();
  return l;
}

void BM_get_setting_neben_Million_Ausfuehrungen(benchmark::State& state) {
  for (auto _ : state) {
    Umgebung u;
    double je_s = 0;
    auto l = daneben(*u.app, [&] { je_s = journal_speichern(*u.app, 500); });
    state.counters["ausfuehrungen_je_s"] = je_s;
    state.counters["get_setting_p50_ms"] = l.p(0.5);
    state.counters["get_setting_p99_ms"] = l.p(0.99);
    state.counters["get_setting_max_ms"] = l.p(1.0);
    state.counters["ziel_max_ms"] = 50;
    // The same beside the full evaluation of those million fills.
    auto e = daneben(*u.app, [&] {
      bot_handel::vergessen();
      if (!bot_handel::bot_handel_liste(*u.app, 0, std::nullopt)) std::abort();
    });
    state.counters["neben_auswertung_max_ms"] = e.p(1.0);
  }
}

// One account, a million fills over 2024 and 2025.
struct Million {
  Umgebung u;
  Million() {
    const std::size_t seiten = 500;
    bot_handel::Uebertrag uebertrag(*u.app);
    for (std::size_t p = 0; p < seiten; ++p) {
      const auto tid = static_cast<std::int64_t>(p * kSeite);
      // 63 s apart: a million fills span two years.
      auto s = seite(kStart + tid * 63'000, tid, 63'000);
      auto r = bot_handel::mit_journal(
          *u.app, [&](db::Verbindung& v) { return bot_handel::ausfuehrungen_ablegen(v, "main", "0xab12…ab12", s); });
      if (!r) std::abort();
      uebertrag.nach_seite();
    }
  }
};

// The first listing after a change reads the journal (range 1: "kalt");
// a listing of an unchanged journal evaluates what was read before.
void BM_Jahresauswertung_Million(benchmark::State& state) {
  static Million m;
  const auto jahr = static_cast<std::int32_t>(state.range(0));
  const bool kalt = state.range(1) != 0;
  (void)bot_handel::bot_handel_liste(*m.u.app, jahr, std::nullopt);
  for (auto _ : state) {
    if (kalt) bot_handel::vergessen();
    auto r = bot_handel::bot_handel_liste(*m.u.app, jahr, std::nullopt);
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->auswertung.trades);
    state.counters["ausfuehrungen_im_jahr"] = r->trades_gesamt;
  }
  state.counters["ziel_s"] = 1;
}

void BM_Berichtskennzahlen_Million(benchmark::State& state) {
  std::mt19937_64 zufall(11);
  std::normal_distribution<double> rendite(0.002, 0.02);
  std::uniform_real_distribution<double> exkursion(0, 0.08);
  report::TradesAntwort a;
  for (std::int64_t i = 0; i < 1'000'000; ++i)
    a.trades.push_back({rendite(zufall), 0, exkursion(zufall), kStart + i * 600'000, kStart + i * 600'000 + 300'000,
                        i % 2 ? "Long" : "Short"});
  Umgebung u;
  const auto fehler_vorher = seitenfehler();
  for (auto _ : state) {
    auto b = report::bericht_aus(*u.app, "BTCUSDT", "1h", a, {}, 1000.0);
    if (!b) std::abort();
    benchmark::DoNotOptimize(b->kennzahlen.trades);
  }
  // Each fault is a page of fresh memory: copies of the trades show here.
  state.counters["seitenfehler_je_bericht"] =
      static_cast<double>(seitenfehler() - fehler_vorher) / static_cast<double>(state.iterations());
  state.counters["ziel_s"] = 1;
}

// The History screen's call over the bridge with 100,000 fills in the year.
void BM_Historie_100000_ueber_die_Bruecke(benchmark::State& state) {
  static Umgebung u;
  static bool gefuellt = [] {
    journal_speichern(*u.app, 50);
    return true;
  }();
  (void)gefuellt;
  bruecke::Server server(*u.app);
  if (!server.starten(0)) std::abort();
  httplib::Client c("127.0.0.1", server.port());
  c.set_keep_alive(true);
  c.set_read_timeout(60);
  httplib::Headers k{{"X-Zelkor-Token", server.token()}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = c.Post("/ipc/bot_handel_liste", k, R"({"jahr":2024,"konto":null})", "application/json");
    if (!r || r->status != 200) state.SkipWithError("Aufruf fehlgeschlagen");
    bytes = r->body.size();
  }
  state.counters["antwort_kib"] = static_cast<double>(bytes) / 1024;
  server.stoppen();
}

BENCHMARK(BM_Speichern_gegen_rohes_SQLite)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_get_setting_neben_Million_Ausfuehrungen)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Jahresauswertung_Million)
    ->ArgNames({"jahr", "kalt"})
    ->Args({0, 1})
    ->Args({2024, 1})
    ->Args({2025, 1})
    ->Args({0, 0})
    ->Args({2024, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Berichtskennzahlen_Million)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Historie_100000_ueber_die_Bruecke)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
