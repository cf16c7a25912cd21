// The recognition of one utterance: the real whisper.cpp on the small test
// model, and each cleaning step on its own.
#include <cmath>

#include <fmt/format.h>

#include "hilfen.hpp"
#include "kleines_sprachmodell.hpp"
#include "modules/sprache/erkennung.hpp"

namespace {

using namespace spracherkennung;

struct Ereignisliste {
  std::shared_ptr<Ereignisbus::Abo> abo;
  explicit Ereignisliste(App& app) : abo(app.ereignisse().abonnieren()) {}
  std::vector<std::string> alle() {
    std::vector<std::string> r;
    while (auto e = abo->naechstes(std::chrono::milliseconds(0))) r.push_back(*e);
    return r;
  }
};

TEST(Erkennung, KleinesModellErkenntEndeZuEnde) {
  test::TestApp t;
  auto pfad = (t.ordner.pfad / "modell.bin").string();
  ASSERT_TRUE(kleines_modell::schreiben(pfad));
  auto m = Modell::laden(pfad);
  ASSERT_TRUE(m) << m.error();
  auto e = Erkenner::neu(*m);
  ASSERT_TRUE(e) << e.error();
  Ereignisliste ev(t.app);
  test::LogMitschnitt log;

  // 0.3 s at 48 kHz: padded to 1.2 s at 16 kHz; the audio length stays 300 ms.
  std::vector<float> ton(14'400);
  for (std::size_t i = 0; i < ton.size(); ++i) ton[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
  std::string sitzungstext = "vorher";
  auto r = erkennen(t.app, **e, ton, 48'000, "de", sitzungstext, 42);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->empty());
  EXPECT_EQ(sitzungstext, "vorher " + **r);
  auto alle = ev.alle();
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_NE(alle[0].find("event: diktat-text"), std::string::npos);
  EXPECT_NE(alle[0].find(R"({"sitzung":42,"text":")"), std::string::npos);
  EXPECT_NE(alle[0].find(R"("ton_ms":300,"rechen_ms":)"), std::string::npos);
  EXPECT_EQ(log.zaehle("Spracherkennung: 0.3 s Sprache in "), 1);

  // The same text again is short: it is emitted once more.
  auto zweimal = erkennen(t.app, **e, ton, 48'000, "en", sitzungstext, 42);
  ASSERT_TRUE(zweimal && zweimal->has_value());
  EXPECT_EQ(ev.alle().size(), 1u);
}

TEST(Erkennung, KaputteModelldateiIstEinModellfehler) {
  test::TempOrdner o;
  auto pfad = o.pfad / "kaputt.bin";
  std::ofstream(pfad) << "kein Modell";
  auto m = Modell::laden(pfad);
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().starts_with("modell: ")) << m.error();
  EXPECT_FALSE(Modell::laden(o.pfad / "fehlt.bin"));
}

TEST(Erkennung, Bereinigen) {
  struct Fall {
    const char* roh;
    const char* sitzung;
    std::optional<std::string> aus;
  } faelle[] = {
      {"  Hallo   Welt \n", "", "Hallo Welt"},
      {"[Musik] (lacht) *hust*", "", std::nullopt},
      {"Text [mit (verschachtelt) Klammer] bleibt", "", "Text bleibt"},
      {"zu ) viele ] schliessende", "", "zu viele schliessende"},
      {" Zelkor·Core, Zelkor·Scan, Hyperliquid, Binance, Bybit, OKX, Bitget, KuCoin, MEXC, Telegram, Claude. ", "",
       std::nullopt},
      {"Claud", "", "Claude"},
      {"Claude und Claudia", "", "Claude und Claudia"},
      {"Frag Claud.", "", "Frag Claude."},
      {"Das ist Zelkor·Cor.", "", "Das ist Zelkor·Core."},
      {"ClaudClaud", "", "ClaudClaude"},
      {"Ein langer Satz.", "Vorher. Ein langer Satz.", std::nullopt},
      {"ja", "nein ja", "ja"},
      {"", "", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(bereinigen(f.roh, f.sitzung), f.aus) << f.roh;
}

TEST(Erkennung, PromptNimmtDieLetzten200Zeichen) {
  EXPECT_EQ(prompt_fuer(""), std::string(kPrompt));
  std::string lang;
  for (int i = 0; i < 250; ++i) lang += "ä";
  std::string p = prompt_fuer(lang);
  EXPECT_EQ(p, fmt::format("{} {}", kPrompt, std::string_view(lang).substr(lang.size() - 400)));
}

TEST(Erkennung, AufSechzehnKilohertz) {
  std::vector<float> x{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(auf_16k(x, 16'000), x);
  EXPECT_EQ(auf_16k(x, 16'010), x);  // within 0.1 %: left alone
  EXPECT_EQ(auf_16k(x, 48'000), (std::vector<float>{2, 5}));
  EXPECT_EQ(auf_16k(std::vector<float>{1, 2}, 8'000), (std::vector<float>{1, 1, 2, 2}));
  EXPECT_TRUE(auf_16k({}, 44'100).empty());
}

TEST(Erkennung, ThreadsUndKontext) {
  EXPECT_EQ(threads_fuer(0), 2);
  EXPECT_EQ(threads_fuer(1), 2);
  EXPECT_EQ(threads_fuer(8), 4);
  EXPECT_EQ(threads_fuer(64), 8);
  EXPECT_EQ(audio_ctx_fuer(19'200), 256);           // 1.2 s: 60 + 64, raised to 256
  EXPECT_EQ(audio_ctx_fuer(16'000 * 10), 564);      // 10 s
  EXPECT_EQ(audio_ctx_fuer(16'000 * 10 + 1), 565);  // rounded up
  EXPECT_EQ(audio_ctx_fuer(16'000 * 40), 1500);
}

}  // namespace
