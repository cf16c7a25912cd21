// Dictation sessions end to end in the process: the scripted microphone,
// the voice-activity detection and whisper.cpp on the small test model.
#include <cmath>

#include "hilfen.hpp"
#include "kleines_sprachmodell.hpp"
#include "modules/sprache/lade_datei.hpp"
#include "modules/sprache/spracherkennung.hpp"
#include "platform/mikrofon.hpp"
#include "platform/testnaht.hpp"

namespace {

using namespace std::chrono_literals;
using mikrofon::SkriptGeraet;

// Words of 200 ms at a speaking level, 60 ms apart.
std::vector<float> rede(double sekunden_still, double sekunden_rede, std::uint32_t rate = 16000) {
  std::vector<float> r(static_cast<std::size_t>(sekunden_still * rate), 0.0005f);
  std::size_t n = static_cast<std::size_t>(sekunden_rede * rate);
  for (std::size_t i = 0; i < n; ++i) {
    bool luecke = (i % (rate * 26 / 100)) >= rate * 20 / 100;
    r.push_back(luecke ? 0.0005f : static_cast<float>(0.2 * std::sin(0.2 * static_cast<double>(i))));
  }
  return r;
}

struct Diktat : testing::Test {
  test::TestApp t;
  std::shared_ptr<Ereignisbus::Abo> abo = t.app.ereignisse().abonnieren();

  void SetUp() override {
    auto pfad = t.daten / "modelle" / "sprachmodell-1.bin";
    std::filesystem::create_directories(pfad.parent_path());
    ASSERT_TRUE(kleines_modell::schreiben(pfad.string()));
    auto sha = spracherkennung::sha256_datei(pfad);
    ::setenv("ZELKOR_TEST_SPRACHMODELL", (std::to_string(std::filesystem::file_size(pfad)) + ":" + *sha).c_str(), 1);
    testnaht::neu_lesen();
  }
  void TearDown() override {
    spracherkennung::diktat_stop();
    ::unsetenv("ZELKOR_TEST_SPRACHMODELL");
    testnaht::neu_lesen();
    mikrofon::installieren(mikrofon::skript({{}, std::nullopt, std::nullopt}));
  }

  void mikrofon_mit(std::vector<float> samples, SkriptGeraet::Danach danach = SkriptGeraet::Danach::stille,
                    std::uint32_t rate = 16000, std::uint16_t kanaele = 1) {
    SkriptGeraet g;
    g.id = "m";
    g.name = "Testmikrofon";
    g.konfiguration = mikrofon::Konfiguration{rate, kanaele, mikrofon::Format::I16};
    g.samples = std::move(samples);
    g.danach = danach;
    g.tempo = 2;
    mikrofon::installieren(mikrofon::skript({{g}, 0, std::nullopt}));
  }

  befehle::Antwort start(std::uint64_t sitzung, bool einzeln, std::string sprache = "de") {
    return test::rufe(t.app, "diktat_start", {{"sprache", sprache}, {"einzeln", einzeln}, {"sitzung", sitzung}});
  }

  // Events until the end of the given session (or the time runs out).
  std::vector<std::string> bis_ende(std::uint64_t sitzung, std::chrono::seconds frist = 20s) {
    std::vector<std::string> r;
    auto ende = std::chrono::steady_clock::now() + frist;
    const std::string marke = "event: diktat-ende\ndata: {\"sitzung\":" + std::to_string(sitzung) + ",";
    while (std::chrono::steady_clock::now() < ende) {
      auto e = abo->naechstes(100ms);
      if (!e) continue;
      r.push_back(*e);
      if (e->starts_with(marke)) break;
    }
    return r;
  }
  static std::vector<std::string> kurz(const std::vector<std::string>& ev) {
    std::vector<std::string> r;
    for (const auto& e : ev) {
      auto a = e.find("\ndata: ");
      std::string name = e.substr(7, a - 7);
      if (name == "diktat-zustand") {
        auto z = e.find("\"zustand\":\"");
        r.push_back(e.substr(z + 11, e.find('"', z + 11) - z - 11));
      } else if (name == "diktat-text") {
        r.push_back("text");
      } else {
        r.push_back(e.substr(a + 7, e.size() - a - 9));
      }
    }
    return r;
  }
};

TEST_F(Diktat, EinzelnerBefehlWirdErkanntUndBeendet) {
  mikrofon_mit(rede(0.5, 1.2), SkriptGeraet::Danach::stille, 48000, 2);
  auto r = start(7, true);
  ASSERT_TRUE(r.ok) << r.wert.dump();
  EXPECT_EQ(r.wert, nullptr);
  auto ev = bis_ende(7);
  EXPECT_EQ(kurz(ev), (std::vector<std::string>{"hoert", "spricht", "rechnet", "text",
                                                R"({"sitzung":7,"grund":"einzeln","fehler":null})"}));
}

TEST_F(Diktat, StopBeimZuhoerenOhneRechnen) {
  mikrofon_mit({});
  ASSERT_TRUE(start(8, false).ok);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(test::rufe(t.app, "diktat_stop").ok);
  EXPECT_EQ(kurz(bis_ende(8)),
            (std::vector<std::string>{"hoert", R"({"sitzung":8,"grund":"gestoppt","fehler":null})"}));
}

TEST_F(Diktat, VerlorenesGeraetMittenImSatz) {
  test::LogMitschnitt log;
  mikrofon_mit(rede(0.3, 1.0), SkriptGeraet::Danach::verloren);
  ASSERT_TRUE(start(9, false).ok);
  auto ev = kurz(bis_ende(9, 5s));
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back(), R"({"sitzung":9,"grund":"fehler","fehler":"mikrofon: Das Gerät ist nicht mehr verfügbar."})");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "rechnet"), 0);
  EXPECT_EQ(log.zaehle("Spracherkennung: mikrofon: Das Gerät ist nicht mehr verfügbar."), 1);
}

TEST_F(Diktat, ZweiterStartBeendetDenErsten) {
  mikrofon_mit({});
  ASSERT_TRUE(start(10, false).ok);
  std::this_thread::sleep_for(200ms);
  auto zweiter = start(11, false);
  EXPECT_TRUE(zweiter.ok);
  auto ev = kurz(bis_ende(10));
  EXPECT_EQ(ev.back(), R"({"sitzung":10,"grund":"gestoppt","fehler":null})");
  spracherkennung::diktat_stop();
  EXPECT_EQ(kurz(bis_ende(11)).back(), R"({"sitzung":11,"grund":"gestoppt","fehler":null})");
}

TEST_F(Diktat, OhneModellOderGeraet) {
  std::filesystem::remove(t.daten / "modelle" / "sprachmodell-1.bin");
  EXPECT_EQ(start(12, true).wert, "modell_fehlt");
  SetUp();
  mikrofon::installieren(mikrofon::skript({{}, std::nullopt, std::nullopt}));
  ASSERT_TRUE(start(13, true).ok);
  EXPECT_EQ(kurz(bis_ende(13)).back(), R"({"sitzung":13,"grund":"fehler","fehler":"mikrofon: kein Gerät"})");
}

TEST(Diktatsprache, NurDieNeunCodes) {
  for (auto [ein, aus] : std::vector<std::pair<std::string, std::string>>{{"de", "de"},
                                                                          {"en", "en"},
                                                                          {"zh", "zh"},
                                                                          {"tr", "tr"},
                                                                          {"EN", "de"},
                                                                          {"", "de"},
                                                                          {"xx", "de"},
                                                                          {"en-US", "de"}})
    EXPECT_EQ(spracherkennung::sitzungssprache(ein), aus) << ein;
}

}  // namespace
