// Round trip of one command over the bridge, as the page makes it: HTTP
// keep-alive on loopback, token check, dispatch, SQLite read, JSON answer.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "db/db.hpp"
#include "kern/app.hpp"
#include "shell/bruecke.hpp"

namespace {

struct Umgebung {
  std::filesystem::path ordner;
  std::unique_ptr<App> app;
  std::unique_ptr<bruecke::Server> server;
  Umgebung() {
    setenv("ZELKOR_LOG", "warn", 1);
    std::string vorlage = "/tmp/zelkor-bench-XXXXXX";
    ordner = ::mkdtemp(vorlage.data());
    app = std::make_unique<App>(ordner);
    auto v = db::open(ordner);
    app->setze_zustand(std::make_unique<AppState>(std::move(*v)));
    server = std::make_unique<bruecke::Server>(*app);
    if (!server->starten(0)) std::abort();
  }
  ~Umgebung() {
    server->stoppen();
    server.reset();
    app.reset();
    std::filesystem::remove_all(ordner);
  }
};

void befehl(benchmark::State& state, const char* name, const char* body) {
  Umgebung u;
  httplib::Client c("127.0.0.1", u.server->port());
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers k{{"X-Zelkor-Token", u.server->token()}};
  for (auto _ : state) {
    auto r = c.Post((std::string("/ipc/") + name).c_str(), k, body, "application/json");
    if (!r || r->status != 200) state.SkipWithError("Aufruf fehlgeschlagen");
    benchmark::DoNotOptimize(r->body);
  }
}

void BM_get_setting(benchmark::State& s) { befehl(s, "get_setting", R"({"key":"language"})"); }
void BM_set_setting(benchmark::State& s) { befehl(s, "set_setting", R"({"key":"last_view","value":"bots"})"); }
void BM_get_recent_activity(benchmark::State& s) { befehl(s, "get_recent_activity", R"({"limit":50})"); }

// get_setting while another connection sends a 20 MB array of objects (a
// long chat history) again and again: the call must not wait for the body to
// be read. Counters: the calls' median and slowest time, and how many large
// bodies were read during the run.
void BM_get_setting_neben_20MB(benchmark::State& state) {
  Umgebung u;
  std::string body = R"({"key":"language","verlauf":[)";
  const std::string_view eins = R"({"role":"user","content":"Wie steht BTC heute?"})";
  while (body.size() + eins.size() + 3 < 20'000'000) body.append(body.back() == '[' ? "" : ",").append(eins);
  body += "]}";
  std::atomic<bool> ende{false};
  std::atomic<int> gelesen{0};
  std::thread gross([&] {
    httplib::Client c("127.0.0.1", u.server->port());
    c.set_read_timeout(std::chrono::seconds(120));
    httplib::Headers k{{"X-Zelkor-Token", u.server->token()}};
    while (!ende)
      if (auto r = c.Post("/ipc/get_setting", k, body, "application/json"); r && r->status == 200) ++gelesen;
  });
  httplib::Client c("127.0.0.1", u.server->port());
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  httplib::Headers k{{"X-Zelkor-Token", u.server->token()}};
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/ipc/get_setting", k, R"({"key":"language"})", "application/json");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!r || r->status != 200) state.SkipWithError("Aufruf fehlgeschlagen");
    // One call per millisecond: the body is read beside many calls.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ende = true;
  gross.join();
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
  state.counters["koerper_gelesen"] = gelesen.load();
}

BENCHMARK(BM_get_setting_neben_20MB)->Unit(benchmark::kMillisecond)->Iterations(3000);
BENCHMARK(BM_get_setting)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_set_setting)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_get_recent_activity)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
