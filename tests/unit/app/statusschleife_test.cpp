// The status loop's cycle with stand-in probes, the connection watch's
// thresholds, and the assistant access it reads. The real probes run against
// stand-in servers in tests/integration/test_status.py.
#include "app/statusschleife.hpp"
#include "platform/testnaht.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fstream>
#include <future>
#include <thread>

#include "app/connection_monitor.hpp"
#include "hilfen.hpp"
#include "modules/assistent/claude.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "platform/blockierend.hpp"

namespace {

using namespace std::chrono_literals;

template <class T>
T warte(App& app, std::function<asio::awaitable<T>()> f) {
  std::promise<T> p;
  auto fut = p.get_future();
  auto aufgabe = [&]() -> asio::awaitable<void> { p.set_value(co_await f()); };
  asio::co_spawn(app.aufgaben(), std::move(aufgabe), asio::detached);
  return fut.get();
}

// Bots as the stand-in probe sees them: reachable and running flags per row id.
struct Bild {
  std::map<std::int64_t, std::pair<bool, bool>> bots;
  std::size_t wecker = 2;
  bool claude = false;
  int bot_runden = 0, wecker_runden = 0;
};

statusschleife::Proben proben(Bild& b) {
  return {[&b](App&) -> asio::awaitable<bool> { co_return b.claude; },
          [&b](App&) -> asio::awaitable<std::size_t> {
            ++b.wecker_runden;
            co_return b.wecker;
          },
          [&b](std::vector<bot_monitor::BotConfig> cs) -> asio::awaitable<std::vector<bot_monitor::BotStatus>> {
            ++b.bot_runden;
            std::vector<bot_monitor::BotStatus> r;
            for (auto& c : cs) {
              auto [erreichbar, laeuft] = b.bots[c.id];
              auto s = erreichbar ? bot_monitor::BotStatus{} : bot_monitor::offline(c, {"weg", std::nullopt});
              s.id = std::to_string(c.id);
              s.reachable = erreichbar;
              s.running = laeuft;
              r.push_back(s);
            }
            co_return r;
          }};
}

struct Schleife : testing::Test {
  test::TestApp t;
  Bild bild;
  statusschleife::Proben p = proben(bild);
  statusschleife::Lage lage;

  nlohmann::ordered_json zyklus() {
    return warte<nlohmann::ordered_json>(t.app, [&] { return statusschleife::zyklus(t.app, lage, p); });
  }
  std::int64_t bot(const char* name, bool aktiv = true) {
    auto& v = t.ohne_sperre();
    auto st = v.bereite("INSERT INTO bot_instances (name, base_url, active) VALUES (?1, ?2, ?3)");
    st->binde(1, name).binde(2, std::string("https://h/") + name).binde(3, std::int64_t{aktiv});
    EXPECT_TRUE(st->ausfuehren());
    return v.letzte_id();
  }
};

TEST_F(Schleife, ErsterZyklusProbtUndDieElfDanachWiederholen) {
  auto a = bot("a"), b = bot("b"), c = bot("c");
  bot("aus", false);
  bild.bots = {{a, {true, false}}, {b, {false, false}}, {c, {true, false}}};
  bild.wecker = 1;
  auto e = zyklus();
  EXPECT_EQ(e.dump(), R"({"tradingview":false,"claude":false,"vps":"warn","db":"ok","cdp":"off","vps_detail":"2/3",)"
                      R"("wecker":"warn","wecker_detail":"1/2"})");
  // Between probe cycles the last values are sent again, whatever changed.
  bild.bots = {{a, {false, false}}, {b, {false, false}}, {c, {false, false}}};
  bild.wecker = 2;
  bild.claude = true;
  for (int i = 1; i < 12; ++i) {
    auto w = zyklus();
    EXPECT_EQ(w["vps_detail"], "2/3");
    EXPECT_EQ(w["wecker_detail"], "1/2");
    EXPECT_EQ(w["claude"], true) << "the assistant is asked on every cycle";
  }
  EXPECT_EQ(bild.bot_runden, 1);
  auto z = zyklus();
  EXPECT_EQ(z["vps"], "error");
  EXPECT_EQ(z["vps_detail"], "0/3");
  EXPECT_EQ(z["wecker"], "ok");
  EXPECT_EQ(z["wecker_detail"], "2/2");
  EXPECT_EQ(bild.wecker_runden, 2);
  EXPECT_TRUE(t.app.zustand().claude_connected->load());
}

TEST_F(Schleife, ZaehlungenDerBotsUndSignalServer) {
  struct Fall {
    std::vector<std::pair<bool, bool>> bots;
    std::size_t wecker;
    const char* vps;
    const char* detail;  // nullptr: null
    const char* wecker_lage;
  } faelle[] = {
      {{}, 0, "off", nullptr, "error"},
      {{{true, true}, {true, false}, {true, false}}, 2, "ok", "3/3", "ok"},
      {{{true, false}, {false, false}, {true, false}}, 1, "warn", "2/3", "warn"},
      {{{false, false}, {false, false}, {false, false}}, 0, "error", "0/3", "error"},
  };
  for (auto& f : faelle) {
    test::TestApp frisch;
    Bild b;
    b.wecker = f.wecker;
    auto pr = proben(b);
    statusschleife::Lage l;
    auto& v = frisch.ohne_sperre();
    for (std::size_t i = 0; i < f.bots.size(); ++i) {
      ASSERT_TRUE(v.batch(
          ("INSERT INTO bot_instances (name, base_url) VALUES ('b', 'https://h/" + std::to_string(i) + "')").c_str()));
      b.bots[v.letzte_id()] = f.bots[i];
    }
    auto e = warte<nlohmann::ordered_json>(frisch.app, [&] { return statusschleife::zyklus(frisch.app, l, pr); });
    EXPECT_EQ(e["vps"], f.vps) << f.bots.size();
    EXPECT_EQ(e["vps_detail"], f.detail ? nlohmann::ordered_json(f.detail) : nlohmann::ordered_json()) << f.vps;
    EXPECT_EQ(e["wecker"], f.wecker_lage);
    EXPECT_EQ(e["wecker_detail"], std::to_string(f.wecker) + "/2");
  }
}

TEST_F(Schleife, GestartetHeisstLaufend) {
  auto a = bot("a"), b = bot("b"), c = bot("c");
  bild.bots = {{a, {true, false}}, {b, {true, true}}, {c, {false, true}}};
  zyklus();
  auto& v = t.ohne_sperre();
  EXPECT_EQ(claude_stand::merker(v, "bot_gestartet"), true);
  EXPECT_EQ(claude_stand::merker(v, "bot_" + std::to_string(b) + "_gestartet"), true);
  EXPECT_EQ(claude_stand::merker(v, "bot_" + std::to_string(a) + "_gestartet"), std::nullopt)
      << "reachable but stopped is not started";
  EXPECT_EQ(claude_stand::merker(v, "bot_" + std::to_string(c) + "_gestartet"), std::nullopt);

  test::TestApp keiner;
  Bild still;
  auto pr = proben(still);
  statusschleife::Lage l;
  ASSERT_TRUE(keiner.ohne_sperre().batch("INSERT INTO bot_instances (name, base_url) VALUES ('x', 'https://h/x')"));
  warte<nlohmann::ordered_json>(keiner.app, [&] { return statusschleife::zyklus(keiner.app, l, pr); });
  EXPECT_EQ(claude_stand::merker(keiner.ohne_sperre(), "bot_gestartet"), std::nullopt);
}

TEST_F(Schleife, VergifteteSperreMachtDbUndVpsZumFehler) {
  bot("a");
  t.app.zustand().db.vergiften();
  auto e = zyklus();
  EXPECT_EQ(e["db"], "error");
  EXPECT_EQ(e["vps"], "error");
  EXPECT_TRUE(e["vps_detail"].is_null());
  EXPECT_EQ(e["wecker"], "ok");
  EXPECT_EQ(bild.bot_runden, 0) << "no bot is asked";
  EXPECT_EQ(zyklus()["db"], "error");
  EXPECT_EQ(statusschleife::lage_von(0, 0), "off");
}

TEST(SchleifeLaeuft, SendetEreignisse) {
  Bild b;
  auto pr = proben(b);
  test::TestApp t;  // ends (and stops the loop) before the stand-ins above go
  auto abo = t.app.ereignisse().abonnieren();
  statusschleife::spawn_status_task(t.app, pr, 5ms);
  int n = 0;
  for (int i = 0; i < 200 && n < 3; ++i)
    if (auto r = abo->naechstes(100ms); r && r->starts_with("event: connection-status\n")) ++n;
  EXPECT_EQ(n, 3);
}

// --- Connection watch ---

TEST(Verbindungswache, SchwelleUndTakt) {
  connection_monitor::Wache w;
  struct Schritt {
    bool erfolg;
    bool zustand;
    std::chrono::milliseconds pause;
  } folge[] = {
      {true, true, 30s},   {false, true, 10s}, {false, true, 10s},  {false, false, 10s},
      {false, false, 10s}, {true, true, 30s},  {false, true, 10s},  {true, true, 30s},
      {false, true, 10s},  {false, true, 10s}, {false, false, 10s},
  };
  for (std::size_t i = 0; i < std::size(folge); ++i) {
    EXPECT_EQ(w.nach_probe(folge[i].erfolg), folge[i].zustand) << "Probe " << i;
    EXPECT_EQ(w.pause(), folge[i].pause) << "Probe " << i;
  }
}

TEST(Verbindungswache, ErsteProbeMeldetWasSieFand) {
  connection_monitor::Wache w;
  EXPECT_FALSE(w.nach_probe(false)) << "no grace for a connection never seen";
  EXPECT_FALSE(w.nach_probe(false));
  EXPECT_FALSE(w.nach_probe(false));
  EXPECT_TRUE(w.nach_probe(true));
}

TEST(Verbindungswache, ZelleUndBefehl) {
  test::TestApp t;
  connection_monitor::vergessen();
  EXPECT_TRUE(test::rufe(t.app, "get_connection_status").wert.is_null());
  EXPECT_EQ(connection_monitor::tauschen(true), std::nullopt);
  EXPECT_EQ(test::rufe(t.app, "get_connection_status").wert, true);
  EXPECT_EQ(connection_monitor::tauschen(false), true);
  EXPECT_EQ(test::rufe(t.app, "get_connection_status").wert, false);
  connection_monitor::vergessen();
}

// --- The assistant access the loop reads ---

TEST(ClaudeZugang, GespeicherteArt) {
  test::TestApp t;
  struct Fall {
    const char* inhalt;
    const char* erwartet;
  } faelle[] = {
      {"{}", "keiner"},
      {R"({"claude_auth":{"kind":"ApiKey"}})", "ApiKey"},
      {R"({"claude_auth":{"kind":"ApiKey","value":"sk-alt"}})", "ApiKey"},
      {R"({"claude_auth":["LocalCli"]})", "LocalCli"},
      {R"({"claude_auth":{"kind":"apikey"}})", "hinterlegter Zugang ist unlesbar: "},
      {R"({"claude_auth":{"value":"x"}})", "hinterlegter Zugang ist unlesbar: "},
      {R"({"claude_auth":"ApiKey"})", "hinterlegter Zugang ist unlesbar: "},
  };
  for (auto& f : faelle) {
    test::TestApp frisch;  // the store file is read once per folder
    std::ofstream(frisch.daten / "auth.json") << f.inhalt;
    auto r = api::claude::load_auth(frisch.app);
    std::string gelesen = !r                                       ? r.error()
                          : !*r                                    ? "keiner"
                          : **r == api::claude::ClaudeAuth::ApiKey ? "ApiKey"
                                                                   : "LocalCli";
    EXPECT_TRUE(gelesen.starts_with(f.erwartet)) << f.inhalt << " → " << gelesen;
  }
  // Without a stored key (or as LocalCli) no request is made: false at once.
  EXPECT_FALSE(warte<bool>(t.app, [] { return api::claude::check_connection(api::claude::ClaudeAuth::LocalCli); }));
  EXPECT_FALSE(warte<bool>(t.app, [] { return api::claude::check_connection(api::claude::ClaudeAuth::ApiKey); }));
}

// --- Blocking work from a task without the handle ---

TEST(Blockierend, FindetDenPoolDerAnwendung) {
  test::TestApp t;
  auto task_faden = warte<std::thread::id>(t.app, []() -> asio::awaitable<std::thread::id> {
    auto wer = [] { return std::this_thread::get_id(); };
    auto blockiert = co_await auf_blockierend(std::move(wer));
    EXPECT_NE(blockiert, std::this_thread::get_id()) << "ran on the pool for blocking work";
    co_return std::this_thread::get_id();
  });
  EXPECT_NE(task_faden, std::this_thread::get_id());
}

}  // namespace

namespace {

TEST(Zeitraffer, WartenUndFristen) {
  using std::chrono::milliseconds;
  struct Fall {
    const char* wert;  // nullptr: not set
    milliseconds warten, frist;
  } faelle[] = {{nullptr, 30000ms, 8000ms}, {"20", 1500ms, 1000ms}, {"2.5", 12000ms, 3200ms},
                {"0.5", 30000ms, 8000ms},   {"x", 30000ms, 8000ms}, {"", 30000ms, 8000ms}};
  for (auto& f : faelle) {
    if (f.wert)
      ::setenv("ZELKOR_TEST_ZEITRAFFER", f.wert, 1);
    else
      ::unsetenv("ZELKOR_TEST_ZEITRAFFER");
    testnaht::neu_lesen();
    EXPECT_EQ(testnaht::gerafft(30000ms), f.warten) << (f.wert ? f.wert : "-");
    EXPECT_EQ(testnaht::gerafft_frist(8000ms), f.frist) << (f.wert ? f.wert : "-");
  }
  ::setenv("ZELKOR_TEST_ZEITRAFFER", "1000", 1);
  testnaht::neu_lesen();
  EXPECT_EQ(testnaht::gerafft_frist(500ms), 500ms) << "a limit under a second stays as it is";
  ::unsetenv("ZELKOR_TEST_ZEITRAFFER");
  testnaht::neu_lesen();
}

}  // namespace
