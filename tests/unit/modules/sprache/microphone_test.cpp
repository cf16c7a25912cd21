// The microphone: sample conversion, mono mixing, the level test and the
// diagnosis against the scripted source, and the voice settings.
#include <cmath>
#include <cstring>

#include <gmock/gmock.h>

#include "hilfen.hpp"
#include "modules/sprache/microphone.hpp"
#include "platform/mikrofon.hpp"

namespace {

using namespace microphone;
using mikrofon::Format;
using mikrofon::SkriptGeraet;

// Packs typed values into the raw bytes a device would deliver, in host byte order. Name T at the
// call: plain literals such as 0 would otherwise deduce int and give four bytes per sample instead
// of two.
template <class T>
std::vector<std::byte> bytes(std::initializer_list<T> werte) {
  std::vector<std::byte> r(werte.size() * sizeof(T));
  std::memcpy(r.data(), std::data(werte), r.size());
  return r;
}

// Integer formats scale to -1..1 by half their range: 16384 / 32768 = 0.5 for I16, (49152 - 32768)
// / 32768 = 0.5 for U16, 2^30 / 2^31 = 0.5 for I32. Floats pass through unclamped, so -2.0 stays
// -2.0.
TEST(Mikrofon, UmwandlungInFloat) {
  EXPECT_EQ(*als_float(bytes<std::int16_t>({-32768, 0, 16384}), Format::I16), (std::vector<float>{-1.0f, 0.0f, 0.5f}));
  EXPECT_EQ(*als_float(bytes<std::uint16_t>({32768, 0, 49152}), Format::U16), (std::vector<float>{0.0f, -1.0f, 0.5f}));
  EXPECT_EQ(*als_float(bytes<std::int32_t>({INT32_MIN, 1073741824}), Format::I32), (std::vector<float>{-1.0f, 0.5f}));
  EXPECT_EQ(*als_float(bytes<float>({0.25f, -2.0f}), Format::F32), (std::vector<float>{0.25f, -2.0f}));
  // The input is empty here, so the refusal must come from the format alone and not from the data.
  for (Format f : {Format::I8, Format::I64, Format::U8, Format::U32, Format::U64, Format::F64}) {
    auto r = als_float({}, f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Nicht unterstütztes Abtastformat: " + std::string(mikrofon::kurzname(f)));
  }
}

TEST(Mikrofon, MonoMischung) {
  using testing::FloatEq;
  using testing::Pointwise;
  // Each interleaved frame becomes its mean: (0.2 + 0.4) / 2 = 0.3. FloatEq absorbs the rounding
  // that an exact comparison would trip over.
  EXPECT_THAT(mono(std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f}, 2),
              Pointwise(FloatEq(), std::vector<float>{0.3f, 0.7f}));
  // An incomplete last frame is still divided by the channel count, not by the samples present:
  // 0.6 / 2 = 0.3.
  EXPECT_THAT(mono(std::vector<float>{0.2f, 0.4f, 0.6f}, 2), Pointwise(FloatEq(), std::vector<float>{0.3f, 0.3f}));
  EXPECT_EQ(mono(std::vector<float>{0.5f}, 1), std::vector<float>{0.5f});
}

// Interleaved sine in which i / kanaele gives every channel of a frame the same value, so mixing
// to mono keeps the amplitude. The phase advances 0.05 rad per frame whatever the rate; one period
// is about 126 frames.
std::vector<float> sinus(double amplitude, double sekunden, std::uint32_t rate, int kanaele = 1) {
  // The frame count is truncated before it is multiplied by the channels, so the buffer never ends
  // inside a frame.
  std::vector<float> r(static_cast<std::size_t>(sekunden * rate) * kanaele);
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<float>(amplitude * std::sin(0.05 * static_cast<double>(i / kanaele)));
  return r;
}

SkriptGeraet geraet(std::string name, Format f = Format::I16, std::uint16_t kanaele = 1, double amplitude = 0.5) {
  SkriptGeraet g;
  // The id has to be copied first, because the next line moves the string away.
  g.id = name;
  g.name = std::move(name);
  g.konfiguration = mikrofon::Konfiguration{16000, kanaele, f};
  g.samples = sinus(amplitude, 5, 16000, kanaele);
  g.tempo = 4;  // the test measures for wall-clock seconds; the source may run ahead
  return g;
}

// Each row scripts one device state and the verdict expected from the level test. A Skript holds
// the devices, the index of the default one (nullopt for none) and an error for the device list.
TEST(Mikrofon, PegeltestUrteile) {
  struct Fall {
    const char* was;
    mikrofon::Skript skript;
    const char* status;
    const char* message_key;
    std::optional<std::string> action;
    // Whether a peak above zero is expected. The quiet row has one too: low_signal means measured
    // but weak, while in_use rows never get as far as samples.
    bool pegel;
  };
  auto mit = [](SkriptGeraet g) { return mikrofon::Skript{{std::move(g)}, 0, std::nullopt}; };
  auto ohne_name = geraet("x");
  // A device without a readable name is still measured and reported as "Unbekannt".
  ohne_name.name.reset();
  auto unlesbar = geraet("x");
  unlesbar.konfiguration = std::unexpected(std::string("Format nicht lesbar"));
  auto belegt = geraet("x");
  // A failure to build the stream and a failure to start it share the status in_use but not the
  // message: the first gives m_in_use with the error in brackets after the advice, the second
  // m_open_failed with the bare error as the action.
  belegt.baufehler = "Gerät belegt";
  auto startet_nicht = geraet("x");
  startet_nicht.startfehler = "Start verweigert";
  Fall faelle[] = {
      {"kein Gerät",
       {{}, std::nullopt, std::nullopt},
       "no_device",
       "m_no_device",
       "Headset oder Mikrofon anschließen.",
       false},
      {"Signal", mit(geraet("Headset")), "ok", "m_signal", std::nullopt, true},
      {"Stereo", mit(geraet("Headset", Format::F32, 2)), "ok", "m_signal", std::nullopt, true},
      {"leise", mit(geraet("Headset", Format::I16, 1, 0.01)), "low_signal", "m_low_signal",
       "Eingangslautstärke in den Sound-Einstellungen anheben, Stummschalter am Gerät prüfen und beim Test sprechen.",
       true},
      {"F64", mit(geraet("Headset", Format::F64)), "in_use", "m_in_use",
       "Eine andere Anwendung greift darauf zu. Diese schließen und erneut testen. (Nicht unterstütztes "
       "Abtastformat: F64)",
       false},
      {"unlesbar", mit(unlesbar), "in_use", "m_open_failed", "Format nicht lesbar", false},
      {"belegt", mit(belegt), "in_use", "m_in_use",
       "Eine andere Anwendung greift darauf zu. Diese schließen und erneut testen. (Gerät belegt)", false},
      {"startet nicht", mit(startet_nicht), "in_use", "m_open_failed", "Start verweigert", false},
      {"ohne Namen", mit(ohne_name), "ok", "m_signal", std::nullopt, true},
  };
  for (auto& f : faelle) {
    auto audio = mikrofon::skript(f.skript);
    auto t = test_blockierend(*audio, 0);  // 0 seconds measure one
    EXPECT_EQ(t.status, f.status) << f.was;
    EXPECT_EQ(t.message_key, f.message_key) << f.was;
    EXPECT_EQ(t.action, f.action) << f.was;
    EXPECT_EQ(t.peak > 0, f.pegel) << f.was;
    // The extra checks find their row by its label, so renaming a label in the table silently
    // drops them. The std::string makes this a comparison of text rather than of pointers.
    if (std::string(f.was) == "ohne Namen") {
      EXPECT_EQ(t.device_name, "Unbekannt");
    }
    if (std::string(f.was) == "kein Gerät") {
      EXPECT_EQ(t.device_name, std::nullopt);
    }
    // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354. The tolerance covers
    // quantisation to I16 and a window that cuts through a period.
    if (std::string(f.was) == "Signal") {
      EXPECT_NEAR(t.peak, 0.5, 0.01);
      EXPECT_NEAR(t.rms, 0.5 / std::sqrt(2.0), 0.01);
    }
  }
}

// The device opens but delivers no block. The RMS must then be exactly 0; a mean over zero samples
// would be NaN and fail the comparison.
TEST(Mikrofon, PegeltestOhneBlockIstLeise) {
  auto g = geraet("Stumm");
  g.samples.clear();
  g.danach = SkriptGeraet::Danach::nichts;
  auto t = test_blockierend(*mikrofon::skript({{g}, 0, std::nullopt}), 1);
  EXPECT_EQ(t.status, "low_signal");
  EXPECT_EQ(t.rms, 0);
  EXPECT_EQ(t.peak, 0);
}

// The device vanishes after 0.3 s of a one-second measurement. What arrived before counts, so the
// verdict stays ok, and the loss shows up only as a single log entry.
TEST(Mikrofon, AbgezogenBeimTestWirdProtokolliertUndBewertet) {
  test::LogMitschnitt log;
  auto g = geraet("Headset");
  g.samples = sinus(0.5, 0.3, 16000);
  g.danach = SkriptGeraet::Danach::verloren;
  auto t = test_blockierend(*mikrofon::skript({{g}, 0, std::nullopt}), 1);
  EXPECT_EQ(t.status, "ok");
  EXPECT_EQ(log.zaehle("Mikrofon-Strom: Das Gerät ist nicht mehr verfügbar."), 1);
}

// Compares the whole JSON text, so key order and nulls are fixed as well. Some states are judged
// differently from the level test: an unreadable format is permission_denied here, with its error
// in config, and a default device without a name counts as no device. A failing device list only
// empties devices and leaves the verdict ok.
TEST(Mikrofon, Diagnose) {
  auto stumm = geraet("Stumm");
  stumm.samples.clear();
  stumm.danach = SkriptGeraet::Danach::nichts;
  auto unlesbar = geraet("Headset");
  unlesbar.konfiguration = std::unexpected(std::string("Zugriff verweigert"));
  auto ohne_name = geraet("x");
  ohne_name.name.reset();
  auto f64 = geraet("Headset", Format::F64);

  struct Fall {
    const char* was;
    mikrofon::Skript skript;
    const char* json;
  } faelle[] = {
      {"bereit",
       {{geraet("Headset"), geraet("Webcam")}, 0, std::nullopt},
       R"j({"status":"ok","device_name":"Headset","message":"Mikrofon einsatzbereit.","action":null,"message_key":"m_ok","action_key":null,"devices":["Headset","Webcam"],"config":"16000 Hz · 1 ch · I16"})j"},
      {"kein Standard, andere da",
       {{geraet("Webcam")}, std::nullopt, std::nullopt},
       R"j({"status":"no_device","device_name":null,"message":"Kein Mikrofon erkannt.","action":"Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen.","message_key":"m_no_device","action_key":"a_connect","devices":["Webcam"],"config":null})j"},
      {"Name unlesbar, Liste leer",
       {{ohne_name}, 0, std::nullopt},
       R"j({"status":"no_device","device_name":null,"message":"Kein Mikrofon erkannt.","action":"Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen.","message_key":"m_no_device","action_key":"a_connect","devices":[],"config":null})j"},
      {"Format unlesbar",
       {{unlesbar}, 0, std::nullopt},
       R"j({"status":"permission_denied","device_name":"Headset","message":"Zugriff auf das Mikrofon verweigert.","action":"Mikrofonberechtigung in den Systemeinstellungen freigeben.","message_key":"m_permission_denied","action_key":"a_permission_other","devices":["Headset"],"config":"Zugriff verweigert"})j"},
      {"F64",
       {{f64}, 0, std::nullopt},
       R"j({"status":"in_use","device_name":"Headset","message":"Das Mikrofon ist belegt.","action":"Eine andere Anwendung greift gerade auf das Mikrofon zu — häufig ein Besprechungs- oder Aufnahmeprogramm. Diese schließen und erneut versuchen. (Nicht unterstütztes Abtastformat: F64)","message_key":"m_in_use","action_key":"a_in_use","devices":["Headset"],"config":"16000 Hz · 1 ch · F64"})j"},
      {"keine Daten",
       {{stumm}, 0, std::nullopt},
       R"j({"status":"low_signal","device_name":"Stumm","message":"Mikrofon erkannt, aber es kommen keine Daten an.","action":"Prüfen, ob das richtige Gerät ausgewählt ist und ob ein Stummschalter am Mikrofon oder Headset aktiv ist.","message_key":"m_no_data","action_key":"a_check_mute","devices":["Stumm"],"config":"16000 Hz · 1 ch · I16"})j"},
      {"Liste nicht lesbar",
       {{geraet("Headset")}, 0, "Liste kaputt"},
       R"j({"status":"ok","device_name":"Headset","message":"Mikrofon einsatzbereit.","action":null,"message_key":"m_ok","action_key":null,"devices":[],"config":"16000 Hz · 1 ch · I16"})j"},
  };
  // The temporary source lives until the end of the full expression, which is long enough because
  // the diagnosis blocks until it has its result.
  for (auto& f : faelle) EXPECT_EQ(to_json(diagnose_blockierend(*mikrofon::skript(f.skript))).dump(), f.json) << f.was;
}

TEST(Mikrofon, BefehleLaufenNebenher) {
  test::TestApp t;
  // The commands take no source as an argument, so the scripted one has to be installed before
  // they are called.
  mikrofon::installieren(mikrofon::skript({{geraet("Headset")}, 0, std::nullopt}));
  auto d = test::rufe(t.app, "diagnose_microphone", {{"fragen", false}});
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.wert["status"], "ok");
  auto m = test::rufe(t.app, "test_microphone", {{"seconds", 1}});
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.wert["status"], "ok");
  // The key order must be the one written by the code; sorting would put names such as action or
  // device_name ahead of status.
  EXPECT_EQ(m.wert.begin().key(), "status");
  // Leaves a source without devices behind, so that later tests do not find this headset.
  mikrofon::installieren(mikrofon::skript({{}, std::nullopt, std::nullopt}));
}

TEST(Sprachwahl, EinstellungenBleibenLokal) {
  test::TestApp t;
  auto einstellungen = [&] { return test::rufe(t.app, "voice_settings").wert.dump(); };
  EXPECT_EQ(einstellungen(),
            R"({"enabled":false,"engine":"Zelkor·Core","sends_audio":false,"endpoint":null,"shortcut":"Strg + M"})");
  // Switching on twice succeeds both times and writes two log entries, which the count below
  // expects: the log records calls, not changes.
  for (int i = 0; i < 2; ++i) {
    auto r = test::rufe(t.app, "set_voice_enabled", {{"enabled", true}});
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.wert["enabled"], true);
  }
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key='voice_enabled'"), "1");
  EXPECT_EQ(
      test::wert(
          t.ohne_sperre(),
          "SELECT count(*) FROM activity_log WHERE category='system' AND message='t:{\"k\":\"voice_on\",\"p\":{}}'"),
      "2");
  ASSERT_TRUE(test::rufe(t.app, "set_voice_enabled", {{"enabled", false}}).ok);
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key='voice_enabled'"), "0");

  // These values go in through the general set_setting, past set_voice_enabled. Reading accepts
  // exactly "1" and "true", case included; "yes" and "TRUE" count as off.
  struct Fall {
    const char* wert;
    bool an;
  } faelle[] = {{"1", true}, {"true", true}, {"yes", false}, {"TRUE", false}, {"", false}};
  for (auto f : faelle) {
    ASSERT_TRUE(test::rufe(t.app, "set_setting", {{"key", "voice_enabled"}, {"value", f.wert}}).ok);
    EXPECT_EQ(test::rufe(t.app, "voice_settings").wert["enabled"], f.an) << f.wert;
  }
  // A stored engine choice of "web" must have no effect: the path stays local and the reported
  // engine stays the same.
  ASSERT_TRUE(test::rufe(t.app, "set_setting", {{"key", "sprach_engine"}, {"value", "web"}}).ok);
  EXPECT_EQ(test::rufe(t.app, "sprach_weg").wert, "lokal");
  EXPECT_EQ(test::rufe(t.app, "voice_settings").wert["engine"], "Zelkor·Core");

  // Has to come last, since from here on the voice commands answer with kVergiftet.
  t.app.zustand().db.vergiften();
  for (const char* b : {"voice_settings", "sprach_weg"}) EXPECT_EQ(test::rufe(t.app, b).wert, kVergiftet);
  EXPECT_EQ(test::rufe(t.app, "set_voice_enabled", {{"enabled", true}}).wert, kVergiftet);
}

}  // namespace
