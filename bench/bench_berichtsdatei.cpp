// Saving a closing report beside many earlier ones of the same title (0.5 MB
// each, differing near their start as real reports do): the save that finds
// 100 or 300 of them beside the one that finds none, on a real folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "kern/app.hpp"
#include "modules/journal/report_datei.hpp"

namespace {

constexpr std::size_t kGroesse = 500'000;

std::string bericht(int n) { return "<p>" + std::to_string(n) + "</p>" + std::string(kGroesse, 'x'); }

void BM_bericht_speichern(benchmark::State& state) {
  setenv("ZELKOR_LOG", "warn", 1);
  std::string vorlage = "/tmp/zelkor-bench-bericht-XXXXXX";
  const std::filesystem::path heim = ::mkdtemp(vorlage.data());
  // The report folder is $HOME/Downloads when no user folder names another.
  setenv("HOME", heim.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (heim / ".config").c_str(), 1);
  {
    App app(heim / "daten");
    const int frueher = static_cast<int>(state.range(0));
    for (int i = 0; i < frueher; ++i)
      if (!report::bericht_als_datei(app, bericht(i), "", "BTC")) state.SkipWithError("Speichern fehlgeschlagen");
    int n = frueher;
    for (auto _ : state) {
      auto pfad = report::bericht_als_datei(app, bericht(n++), "", "BTC");
      state.PauseTiming();
      if (!pfad) state.SkipWithError("Speichern fehlgeschlagen");
      // The next save finds the same earlier reports again.
      if (pfad) std::filesystem::remove(*pfad);
      state.ResumeTiming();
    }
  }
  std::filesystem::remove_all(heim);
}

BENCHMARK(BM_bericht_speichern)
    ->Arg(0)
    ->Arg(100)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
