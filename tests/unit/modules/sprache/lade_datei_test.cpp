// The large-file download against a stand-in file server on 127.0.0.1, and
// the speech model's state rules built on it.
#include <httplib.h>
#include <openssl/evp.h>
#include <asio/co_spawn.hpp>

#include <fstream>
#include <thread>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "modules/sprache/lade_datei.hpp"
#include "modules/sprache/spracherkennung.hpp"
#include "platform/testnaht.hpp"

namespace {

using namespace spracherkennung;
using namespace std::chrono_literals;

std::string sha(const std::string& d) {
  unsigned char h[32];
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), h, &n, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string r;
  for (unsigned i = 0; i < n; ++i) r += {kHex[h[i] >> 4], kHex[h[i] & 15]};
  return r;
}

// Serves DATEI in pieces of 16 KiB at a chosen pace, or misbehaves as asked.
struct Dateiserver {
  std::string datei;
  httplib::Server server;
  std::thread faden;
  int port = 0;
  std::atomic<int> anfragen{0};
  std::chrono::milliseconds pause_je_stueck{0};

  explicit Dateiserver(std::string d) : datei(std::move(d)) {
    auto stueckweise = [this](const std::string& body, std::size_t abbruch_bei, std::chrono::milliseconds haenger) {
      return [this, body, abbruch_bei, haenger](std::size_t ab, std::size_t, httplib::DataSink& s) {
        if (ab >= abbruch_bei) {
          if (haenger.count()) std::this_thread::sleep_for(haenger);
          return false;  // drops the connection
        }
        std::size_t n = std::min<std::size_t>({16384, body.size() - ab, abbruch_bei - ab});
        std::this_thread::sleep_for(pause_je_stueck);
        s.write(body.data() + ab, n);
        return true;
      };
    };
    server.Get("/datei", [this, stueckweise](const httplib::Request&, httplib::Response& a) {
      ++anfragen;
      a.set_content_provider(datei.size(), "application/octet-stream", stueckweise(datei, datei.size(), 0ms));
    });
    server.Get("/ohne-laenge", [this](const httplib::Request&, httplib::Response& a) {
      ++anfragen;
      a.set_chunked_content_provider("application/octet-stream", [this](std::size_t ab, httplib::DataSink& s) {
        if (ab >= datei.size()) {
          s.done();
          return true;
        }
        std::this_thread::sleep_for(pause_je_stueck);
        s.write(datei.data() + ab, std::min<std::size_t>(16384, datei.size() - ab));
        return true;
      });
    });
    server.Get("/falsch", [this](const httplib::Request&, httplib::Response& a) {
      std::string anders = datei;
      anders[anders.size() / 2] ^= 1;
      a.set_content(anders, "application/octet-stream");
    });
    server.Get("/kurz", [this](const httplib::Request&, httplib::Response& a) {
      a.set_content(datei.substr(0, datei.size() - 1), "application/octet-stream");
    });
    server.Get("/lang", [this](const httplib::Request&, httplib::Response& a) {
      a.set_content(datei + "x", "application/octet-stream");
    });
    server.Get("/abbruch", [this, stueckweise](const httplib::Request&, httplib::Response& a) {
      a.set_content_provider(datei.size(), "application/octet-stream", stueckweise(datei, datei.size() / 2, 0ms));
    });
    server.Get("/haengt", [this, stueckweise](const httplib::Request&, httplib::Response& a) {
      a.set_content_provider(datei.size(), "application/octet-stream", stueckweise(datei, datei.size() / 2, 3s));
    });
    port = server.bind_to_any_port("127.0.0.1");
    faden = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Dateiserver() {
    server.stop();
    faden.join();
  }
  std::string url(const std::string& pfad) const { return "http://127.0.0.1:" + std::to_string(port) + pfad; }
};

struct Laden : testing::Test {
  test::TestApp t;
  std::string datei = [] {
    std::string d(300'000, '\0');
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 7919) >> 3);
    return d;
  }();
  Dateiserver server{datei};
  std::filesystem::path ziel = t.ordner.pfad / "modelle" / "sprachmodell-1.bin";
  std::shared_ptr<Ereignisbus::Abo> abo = t.app.ereignisse().abonnieren();

  std::expected<void, std::string> laden(const std::string& pfad, Ladefristen f = {}) {
    std::promise<std::expected<void, std::string>> p;
    asio::co_spawn(t.app.aufgaben(),
                   lade_datei(t.app, server.url(pfad), ziel, datei.size(), sha(datei), "test-fortschritt", f),
                   [&](std::exception_ptr, std::expected<void, std::string> r) { p.set_value(std::move(r)); });
    return p.get_future().get();
  }
  std::vector<std::string> ereignisse() {
    std::vector<std::string> r;
    while (auto e = abo->naechstes(0ms)) r.push_back(*e);
    return r;
  }
  static std::string fortschritt(std::uint64_t g, std::uint64_t n) {
    return "event: test-fortschritt\ndata: {\"geladen\":" + std::to_string(g) + ",\"gesamt\":" + std::to_string(n) +
           "}\n\n";
  }
};

TEST_F(Laden, TeilDateiName) {
  EXPECT_EQ(teil_pfad("/a/sprachmodell-1.bin"), "/a/sprachmodell-1.teil");
  EXPECT_EQ(teil_pfad("/a/edge.tar.gz"), "/a/edge.tar.teil");
  EXPECT_EQ(teil_pfad("/a/ohne"), "/a/ohne.teil");
}

TEST_F(Laden, SchnellerErfolgMeldetGenauEinmal) {
  auto r = laden("/datei");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(test::lies(ziel), datei);
  EXPECT_FALSE(std::filesystem::exists(teil_pfad(ziel)));
  EXPECT_EQ(ereignisse(), std::vector<std::string>{fortschritt(datei.size(), datei.size())});
}

TEST_F(Laden, LangsamerErfolgMeldetFortschrittGedrosselt) {
  for (const char* pfad : {"/datei", "/ohne-laenge"}) {
    server.pause_je_stueck = 60ms;  // 19 pieces, about 1.1 s
    std::filesystem::remove(ziel);
    ASSERT_TRUE(laden(pfad));
    auto e = ereignisse();
    ASSERT_GE(e.size(), 3u) << pfad;
    ASSERT_LE(e.size(), 8u) << pfad;
    // Without a length the expected size is the total (a 0 would be no total).
    for (std::size_t i = 0; i + 1 < e.size(); ++i)
      EXPECT_NE(e[i].find(",\"gesamt\":300000}"), std::string::npos) << e[i];
    EXPECT_EQ(e.back(), fortschritt(datei.size(), datei.size()));
  }
}

TEST_F(Laden, JederFehlerLaesstZielUndTeilDateiSoWieVorher) {
  struct Fall {
    const char* pfad;
    std::string fehler;
  } faelle[] = {
      {"/falsch", "pruefsumme"},         {"/kurz", "pruefsumme"}, {"/lang", "pruefsumme"},
      {"/fehlt", "netz: 404 Not Found"}, {"/abbruch", "netz: "},  {"/haengt", "netz: "},
  };
  std::filesystem::create_directories(ziel.parent_path());
  std::ofstream(ziel) << "altes Modell";
  for (const auto& f : faelle) {
    std::ofstream(teil_pfad(ziel)) << "Rest eines früheren Versuchs";
    auto r = laden(f.pfad, Ladefristen{2s, 1s});
    ASSERT_FALSE(r) << f.pfad;
    EXPECT_TRUE(r.error().starts_with(f.fehler)) << f.pfad << ": " << r.error();
    EXPECT_FALSE(std::filesystem::exists(teil_pfad(ziel))) << f.pfad;
    EXPECT_EQ(test::lies(ziel), "altes Modell") << f.pfad;
  }
  // A working download replaces the old file and leaves no part behind.
  std::ofstream(teil_pfad(ziel)) << std::string(500'000, 'r');
  ASSERT_TRUE(laden("/datei"));
  EXPECT_EQ(test::lies(ziel), datei);
  EXPECT_FALSE(std::filesystem::exists(teil_pfad(ziel)));
}

TEST_F(Laden, GrossgeschriebenePruefsummePasstNie) {
  std::promise<std::expected<void, std::string>> p;
  std::string gross = sha(datei);
  for (char& c : gross) c = static_cast<char>(std::toupper(c));
  asio::co_spawn(t.app.aufgaben(), lade_datei(t.app, server.url("/datei"), ziel, datei.size(), gross, "x"),
                 [&](std::exception_ptr, std::expected<void, std::string> r) { p.set_value(std::move(r)); });
  auto r = p.get_future().get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "pruefsumme");
}

TEST_F(Laden, OrdnerNichtAnlegbar) {
  std::ofstream(t.ordner.pfad / "blockiert") << "eine Datei, kein Ordner";
  ziel = t.ordner.pfad / "blockiert" / "modell.bin";
  auto r = laden("/datei");
  ASSERT_FALSE(r);
  EXPECT_EQ(server.anfragen.load(), 0);
  EXPECT_FALSE(r.error().starts_with("netz"));
}

// The speech model: where it lives, when it counts as present, its download.
struct Sprachmodell : Laden {
  std::filesystem::path modell = t.daten / "modelle" / "sprachmodell-1.bin";
  void SetUp() override {
    ::setenv("ZELKOR_TEST_SPRACHMODELL", (std::to_string(datei.size()) + ":" + sha(datei)).c_str(), 1);
    ::setenv("ZELKOR_TEST_UPDATE_URL", server.url("").c_str(), 1);
    testnaht::neu_lesen();
  }
  void TearDown() override {
    ::unsetenv("ZELKOR_TEST_SPRACHMODELL");
    ::setenv("ZELKOR_TEST_UPDATE_URL", "http://127.0.0.1:9", 1);
    testnaht::neu_lesen();
  }
  void lege(std::size_t n, char c = 'm') {
    std::filesystem::create_directories(modell.parent_path());
    std::ofstream(modell, std::ios::binary) << std::string(n, c);
  }
};

TEST_F(Sprachmodell, StandNachGroesse) {
  server.server.Get("/updates/sprachmodell-1.bin", [this](const httplib::Request&, httplib::Response& a) {
    a.set_content(datei, "application/octet-stream");
  });
  auto stand = [&] { return test::rufe(t.app, "sprachmodell_stand").wert.dump(); };
  EXPECT_EQ(stand(), R"({"vorhanden":false,"bytes":300000})");
  lege(datei.size() - 1);
  EXPECT_EQ(stand(), R"({"vorhanden":false,"bytes":300000})");
  std::filesystem::remove(modell);
  std::filesystem::create_directories(modell);  // a folder is no model
  EXPECT_EQ(stand(), R"({"vorhanden":false,"bytes":300000})");
  std::filesystem::remove(modell);
  lege(datei.size() - 1);
  // Too short: downloaded and replaced.
  auto r = test::rufe(t.app, "sprachmodell_laden");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  EXPECT_EQ(r.wert, nullptr);
  EXPECT_EQ(test::lies(modell), datei);
  EXPECT_EQ(stand(), R"({"vorhanden":true,"bytes":300000})");
}

TEST_F(Sprachmodell, VorhandenHeisstKeinNetz) {
  lege(datei.size());
  auto r = test::rufe(t.app, "sprachmodell_laden");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(server.anfragen.load(), 0);
}

TEST_F(Sprachmodell, ZweiterAufrufLaeuftSchonUndDanachWiederFrei) {
  server.server.Get("/updates/sprachmodell-1.bin", [this](const httplib::Request&, httplib::Response& a) {
    std::string d = datei;
    a.set_content_provider(d.size(), "application/octet-stream",
                           [d](std::size_t ab, std::size_t, httplib::DataSink& s) {
                             std::this_thread::sleep_for(50ms);
                             s.write(d.data() + ab, std::min<std::size_t>(16384, d.size() - ab));
                             return true;
                           });
  });
  std::promise<befehle::Antwort> erste;
  befehle::behandle(t.app, "sprachmodell_laden", befehle::json::object(),
                    [&](befehle::Antwort a) { erste.set_value(std::move(a)); });
  std::this_thread::sleep_for(150ms);
  auto zweite = test::rufe(t.app, "sprachmodell_laden");
  EXPECT_FALSE(zweite.ok);
  EXPECT_EQ(zweite.wert, "laeuft_schon");
  EXPECT_TRUE(erste.get_future().get().ok);
  EXPECT_TRUE(test::rufe(t.app, "sprachmodell_laden").ok);
}

TEST_F(Sprachmodell, FalschePruefsummeHinterlaesstNichts) {
  server.server.Get("/updates/sprachmodell-1.bin", [this](const httplib::Request&, httplib::Response& a) {
    std::string d = datei;
    d[0] ^= 1;
    a.set_content(d, "application/octet-stream");
  });
  auto r = test::rufe(t.app, "sprachmodell_laden");
  EXPECT_EQ(r.wert, "pruefsumme");
  EXPECT_FALSE(std::filesystem::exists(modell));
  EXPECT_FALSE(std::filesystem::exists(teil_pfad(modell)));
}

TEST_F(Sprachmodell, BeschaedigtesModellDerRichtigenGroesseWirdEntfernt) {
  dienste::Modelldatei m{"", datei.size(), sha(datei)};
  lege(datei.size(), 'x');
  EXPECT_FALSE(modell_geprueft(modell, m));
  EXPECT_FALSE(std::filesystem::exists(modell));
  // The right file is checked once; the check is kept for its size and time.
  std::ofstream(modell, std::ios::binary) << datei;
  EXPECT_TRUE(modell_geprueft(modell, m));
  EXPECT_TRUE(modell_geprueft(modell, m));
  // Changed afterwards: checked again.
  std::this_thread::sleep_for(10ms);
  lege(datei.size(), 'y');
  EXPECT_FALSE(modell_geprueft(modell, m));
  EXPECT_FALSE(std::filesystem::exists(modell));
}

}  // namespace
