// How long one poll's online/offline journal holds the database lock when
// every bot changes at once (record_transitions on a real SQLite file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/bots/bot_monitor.hpp"

namespace {

void BM_record_transitions(benchmark::State& state) {
  setenv("ZELKOR_LOG", "warn", 1);
  std::string vorlage = "/tmp/zelkor-bench-XXXXXX";
  std::filesystem::path ordner = ::mkdtemp(vorlage.data());
  {
    App app(ordner);
    auto v = db::open(ordner);
    app.setze_zustand(std::make_unique<AppState>(std::move(*v)));
    bot_monitor::gemeldet_vergessen();
    std::vector<bot_monitor::BotStatus> statusse(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < statusse.size(); ++i) {
      statusse[i].id = std::to_string(i + 1);
      statusse[i].name = "Bot " + std::to_string(i + 1);
    }
    bool erreichbar = false;
    for (auto _ : state) {
      // Every bot flips: one event row each.
      erreichbar = !erreichbar;
      for (auto& s : statusse) {
        s.reachable = erreichbar;
        s.error = erreichbar ? std::nullopt : std::optional<std::string>("Bot nicht erreichbar: Zeitlimit");
      }
      bot_monitor::record_transitions(statusse, app.zustand());
    }
  }
  std::filesystem::remove_all(ordner);
}

BENCHMARK(BM_record_transitions)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
