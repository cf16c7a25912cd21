// Voice-activity detection on fixtures: speech, silence, clicks, steady
// noise, a lost device, stops. Time is the audio's own (each block of 10 ms
// advances the clock by 10 ms, an empty wait by 100 ms), so hours of rules
// run in milliseconds.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "modules/sprache/lauschen.hpp"

namespace {

using namespace spracherkennung;
using namespace std::chrono_literals;

constexpr std::uint32_t kRate = 16'000;
constexpr std::size_t kFrame = 480;  // 30 ms

// Audio as a list of pieces: a level (RMS of a sine) and a duration. Speech
// (`rede`) comes in words of 200 ms with 60 ms gaps; anything else is steady.
struct Stueck {
  double pegel;
  int ms;
  bool rede = false;
};
constexpr double kLeise = 0.001;
constexpr double kLaut = 0.1;
Stueck rede(int ms) { return {kLaut, ms, true}; }
Stueck still(int ms) { return {kLeise, ms}; }

std::vector<float> ton(std::initializer_list<Stueck> stuecke) {
  std::vector<float> r;
  std::uint32_t x = 12345;
  for (auto s : stuecke) {
    std::size_t n = static_cast<std::size_t>(s.ms) * kRate / 1000;
    for (std::size_t i = 0; i < n; ++i) {
      double pegel = s.rede && (i % (260 * 16)) >= 200 * 16 ? kLeise : s.pegel;
      x = x * 1664525u + 1013904223u;
      float rausch = (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.2f;  // ±10 % wobble
      r.push_back(static_cast<float>(pegel * std::sqrt(2.0) * std::sin(0.3 * static_cast<double>(r.size()))) *
                  (1.0f + rausch));
    }
  }
  return r;
}

struct Lauf {
  std::vector<float> audio;
  std::size_t pos = 0;
  std::optional<std::size_t> verloren_bei;  // sample index at which the device goes
  std::optional<std::size_t> stop_bei;
  bool text_bei_erkennung = true;
  std::atomic<bool> stop{false};
  Uhr::time_point zeit{};
  std::vector<std::string> zustaende;
  std::vector<std::size_t> erkannt;  // lengths of the recognised utterances

  std::expected<std::string, std::string> los(bool einzeln) {
    Lauschumgebung u{[&](std::chrono::milliseconds warten) {
                       Block b;
                       if (verloren_bei && pos >= *verloren_bei) {
                         b.art = Block::Art::fehler;
                         b.fehler = "Das Gerät ist nicht mehr verfügbar.";
                         return b;
                       }
                       if (stop_bei && pos >= *stop_bei) stop = true;
                       if (pos >= audio.size()) {
                         zeit += warten;  // silence from a source that delivers nothing
                         return b;
                       }
                       std::size_t n = std::min<std::size_t>(160, audio.size() - pos);
                       b.art = Block::Art::daten;
                       b.samples.assign(audio.begin() + static_cast<long>(pos),
                                        audio.begin() + static_cast<long>(pos + n));
                       pos += n;
                       zeit += 10ms;
                       return b;
                     },
                     [&](std::vector<float> s) -> std::expected<bool, std::string> {
                       erkannt.push_back(s.size());
                       return text_bei_erkennung;
                     },
                     [&](const char* z) { zustaende.emplace_back(z); }, [&] { return zeit; }, &stop};
    return lauschen(u, kRate, einzeln);
  }
};

TEST(Lauschen, EineAeusserungMitVorlaufUndEinzelEnde) {
  Lauf l;
  l.audio = ton({still(1000), {kLaut, 600}, still(1000)});
  auto r = l.los(true);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "einzeln");
  EXPECT_EQ(l.zustaende, (std::vector<std::string>{"spricht", "rechnet"}));
  ASSERT_EQ(l.erkannt.size(), 1u);
  // 300 ms before the loud frames, the speech, and 24 quiet frames after it.
  EXPECT_NEAR(static_cast<double>(l.erkannt[0]), (300 + 600 + 720) * 16.0, 3 * kFrame);
}

TEST(Lauschen, KlickUndKurzeAeusserungenWerdenNichtErkannt) {
  Lauf l;
  // One loud frame, then 7 loud frames (an utterance too short), then silence.
  l.audio = ton({still(600), {kLaut, 30}, still(600), {kLaut, 210}, still(2000)});
  l.stop_bei = l.audio.size();
  auto r = l.los(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "gestoppt");
  EXPECT_TRUE(l.erkannt.empty());
  EXPECT_EQ(l.zustaende, (std::vector<std::string>{"spricht", "hoert"}));
}

TEST(Lauschen, PausenGrenzenJeModus) {
  struct Fall {
    bool einzeln;
    int sprache_ms;
    int pause_ms;
    std::size_t aeusserungen;
  } faelle[] = {
      {false, 1000, 990, 1},   // 33 quiet frames: still one utterance
      {false, 1000, 1100, 2},  // 34 quiet frames end it
      {false, 16000, 450, 2},  // longer than 15 s: 14 frames (0.42 s) are enough
      {true, 1000, 690, 1},    // single mode: 23 frames do not end it …
  };
  for (const auto& f : faelle) {
    Lauf l;
    l.text_bei_erkennung = false;
    l.audio = ton({still(500), rede(f.sprache_ms), still(f.pause_ms), rede(1000), still(3000)});
    l.stop_bei = l.audio.size();
    ASSERT_TRUE(l.los(f.einzeln));
    EXPECT_EQ(l.erkannt.size(), f.aeusserungen) << f.sprache_ms << " ms, Pause " << f.pause_ms;
  }
  Lauf einzeln;  // … 24 do
  einzeln.text_bei_erkennung = false;
  einzeln.audio = ton({still(500), rede(1000), still(750), rede(1000), still(3000)});
  einzeln.stop_bei = einzeln.audio.size();
  ASSERT_TRUE(einzeln.los(true));
  EXPECT_EQ(einzeln.erkannt.size(), 2u);
}

TEST(Lauschen, LangeRedeWirdNach27SekundenGeschnitten) {
  Lauf l;
  l.audio = ton({rede(40'000), still(2000)});
  l.stop_bei = l.audio.size();
  ASSERT_TRUE(l.los(false));
  ASSERT_EQ(l.erkannt.size(), 2u);
  EXPECT_EQ(l.erkannt[0], 27u * kRate);
}

TEST(Lauschen, StilleBeendetDieSitzung) {
  for (bool einzeln : {true, false}) {
    Lauf l;
    l.audio = ton({still(1000)});
    auto r = l.los(einzeln);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "stille");
    auto grenze = einzeln ? 8s : 30s;
    EXPECT_GT(l.zeit - Uhr::time_point{}, grenze);
    EXPECT_LT(l.zeit - Uhr::time_point{}, grenze + 200ms);
  }
}

TEST(Lauschen, StopWaehrendDerRedeErkenntErst) {
  Lauf l;
  l.audio = ton({still(500), rede(3000)});
  l.stop_bei = l.audio.size();
  auto r = l.los(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "gestoppt");
  EXPECT_EQ(l.zustaende, (std::vector<std::string>{"spricht", "rechnet"}));
  EXPECT_EQ(l.erkannt.size(), 1u);

  Lauf zuhoeren;
  zuhoeren.stop = true;
  EXPECT_EQ(*zuhoeren.los(false), "gestoppt");
  EXPECT_TRUE(zuhoeren.zustaende.empty());
}

TEST(Lauschen, VerlorenesGeraetEndetSofort) {
  for (int ms : {1000, 2500}) {  // while listening, and in the middle of an utterance
    Lauf l;
    l.audio = ton({still(2000), rede(3000)});
    l.verloren_bei = static_cast<std::size_t>(ms) * kRate / 1000;
    auto r = l.los(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "mikrofon: Das Gerät ist nicht mehr verfügbar.");
    EXPECT_TRUE(l.erkannt.empty());
  }
}

TEST(Lauschen, GleichmaessigesRauschenHaeltNichtEwig) {
  // A fan that starts and never stops: after some utterances of noise the
  // detector must settle and the session end by silence.
  Lauf l;
  l.text_bei_erkennung = false;
  l.audio = ton({still(1000), {0.05, 180'000}});
  l.stop_bei = l.audio.size();
  auto r = l.los(false);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "stille");
  EXPECT_LE(l.erkannt.size(), 3u);
  EXPECT_LT(l.pos, l.audio.size());  // ended while the noise still ran
}

TEST(Lauschen, GeschlossenerKanalIstEinFehler) {
  std::atomic<bool> stop{false};
  Lauschumgebung u{[](auto) {
                     return Block{Block::Art::geschlossen, {}, {}};
                   },
                   [](std::vector<float>) -> std::expected<bool, std::string> { return false; }, [](const char*) {},
                   [] { return Uhr::now(); }, &stop};
  auto r = lauschen(u, kRate, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "mikrofon: Aufnahme abgebrochen");
}

}  // namespace
