#include "modules/sprache/microphone.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "kern/app.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"

namespace microphone {

namespace {

auto log() { return logbuch::modul("zelkor_core_lib::modules::microphone"); }

template <class T>
void wandeln(std::span<const std::byte> b, std::vector<float>& aus, double versatz, double teiler) {
  std::size_t n = b.size() / sizeof(T);
  aus.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    T w;
    std::memcpy(&w, b.data() + i * sizeof(T), sizeof(T));
    aus[i] = static_cast<float>((static_cast<double>(w) - versatz) / teiler);
  }
}

MicrophoneTest test_urteil(std::string status, std::optional<std::string> geraet, std::string message,
                           std::optional<std::string> action, std::string mkey, std::optional<std::string> akey) {
  return {std::move(status), std::move(geraet), 0, 0, std::move(message), std::move(action),
          std::move(mkey),   std::move(akey)};
}

MicrophoneDiagnostic diagnose_urteil(std::string status, std::string message, std::string mkey,
                                     std::optional<std::string> action = std::nullopt,
                                     std::optional<std::string> akey = std::nullopt) {
  return {std::move(status), std::nullopt, std::move(message), std::move(action), std::move(mkey),
          std::move(akey),   {},           std::nullopt};
}

// Data arrived within 1.2 s: true; none: false.
std::expected<bool, std::string> probe_stream(mikrofon::Audio& audio, const mikrofon::Geraet& g) {
  auto k = audio.standard_konfiguration(g);
  if (!k) return std::unexpected(k.error());
  std::mutex m;
  std::uint32_t aufrufe = 0;
  auto s = build_f32_stream(audio, g, *k, [&](std::span<const float> b) {
    if (b.empty()) return;
    std::lock_guard l(m);
    ++aufrufe;
  });
  if (!s) return std::unexpected(s.error());
  if (auto st = (*s)->starten(); !st) return std::unexpected(st.error());
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  s->reset();
  std::lock_guard l(m);
  return aufrufe >= 1;
}

}  // namespace

std::expected<std::vector<float>, std::string> als_float(std::span<const std::byte> block, mikrofon::Format f) {
  std::vector<float> aus;
  switch (f) {
    case mikrofon::Format::F32:
      wandeln<float>(block, aus, 0, 1);
      break;
    case mikrofon::Format::I16:
      wandeln<std::int16_t>(block, aus, 0, 32768.0);
      break;
    case mikrofon::Format::U16:
      wandeln<std::uint16_t>(block, aus, 32768.0, 32768.0);
      break;
    case mikrofon::Format::I32:
      wandeln<std::int32_t>(block, aus, 0, 2147483648.0);
      break;
    default:
      return std::unexpected("Nicht unterstütztes Abtastformat: " + std::string(mikrofon::kurzname(f)));
  }
  return aus;
}

std::vector<float> mono(std::span<const float> block, std::uint16_t kanaele) {
  if (kanaele <= 1) return {block.begin(), block.end()};
  std::vector<float> r;
  r.reserve(block.size() / kanaele + 1);
  for (std::size_t i = 0; i < block.size(); i += kanaele) {
    float summe = 0;
    for (std::size_t j = i; j < std::min(block.size(), i + kanaele); ++j) summe += block[j];
    r.push_back(summe / static_cast<float>(kanaele));
  }
  return r;
}

std::expected<std::unique_ptr<mikrofon::Strom>, std::string> build_f32_stream(
    mikrofon::Audio& audio, const mikrofon::Geraet& g, const mikrofon::Konfiguration& k, Handler h,
    std::function<void(const std::string&)> bei_fehler) {
  if (auto probe = als_float({}, k.format); !probe) return std::unexpected(probe.error());
  auto format = k.format;
  auto daten = [format, h = std::move(h)](std::span<const std::byte> b) {
    if (auto f = als_float(b, format)) h(*f);
  };
  auto fehler = [bei_fehler = std::move(bei_fehler)](const std::string& text) {
    log()->warn("Mikrofon-Strom: {}", text);
    if (bei_fehler) bei_fehler(text);
  };
  return audio.strom(g, k, std::move(daten), std::move(fehler));
}

nlohmann::ordered_json to_json(const MicrophoneTest& t) {
  return {{"status", t.status},
          {"device_name", json_hilfe::opt(t.device_name)},
          {"peak", t.peak},
          {"rms", t.rms},
          {"message", t.message},
          {"action", json_hilfe::opt(t.action)},
          {"message_key", t.message_key},
          {"action_key", json_hilfe::opt(t.action_key)}};
}

nlohmann::ordered_json to_json(const MicrophoneDiagnostic& d) {
  return {{"status", d.status},           {"device_name", json_hilfe::opt(d.device_name)},
          {"message", d.message},         {"action", json_hilfe::opt(d.action)},
          {"message_key", d.message_key}, {"action_key", json_hilfe::opt(d.action_key)},
          {"devices", d.devices},         {"config", json_hilfe::opt(d.config)}};
}

MicrophoneTest test_blockierend(mikrofon::Audio& audio, std::optional<std::uint64_t> seconds) {
  std::uint64_t sekunden = std::clamp<std::uint64_t>(seconds.value_or(3), 1, 10);
  auto g = audio.standard_eingang();
  if (!g)
    return test_urteil("no_device", std::nullopt, "Kein Mikrofon erkannt.", "Headset oder Mikrofon anschließen.",
                       "m_no_device", "a_connect");
  std::string name = audio.name(*g).value_or("Unbekannt");
  auto k = audio.standard_konfiguration(*g);
  if (!k)
    return test_urteil("in_use", name, "Das Mikrofon ließ sich nicht öffnen.", k.error(), "m_open_failed", "a_in_use");

  std::mutex spitze_m, summe_m;
  float spitze = 0;
  double quadrate = 0;
  std::uint64_t anzahl = 0;
  auto s = build_f32_stream(audio, *g, *k, [&](std::span<const float> b) {
    float groesste = 0;
    double q = 0;
    for (float x : b) {
      groesste = std::max(groesste, std::fabs(x));
      q += static_cast<double>(x) * x;
    }
    {
      std::lock_guard l(spitze_m);
      spitze = std::max(spitze, groesste);
    }
    std::lock_guard l(summe_m);
    quadrate += q;
    anzahl += b.size();
  });
  if (!s)
    return test_urteil(
        "in_use", name, "Das Mikrofon ist belegt.",
        fmt::format("Eine andere Anwendung greift darauf zu. Diese schließen und erneut testen. ({})", s.error()),
        "m_in_use", "a_in_use");
  if (auto st = (*s)->starten(); !st)
    return test_urteil("in_use", name, "Das Mikrofon ließ sich nicht starten.", st.error(), "m_open_failed",
                       "a_in_use");
  std::this_thread::sleep_for(std::chrono::seconds(sekunden));
  s->reset();

  double rms = anzahl ? std::sqrt(quadrate / static_cast<double>(anzahl)) : 0.0;
  MicrophoneTest t;
  if (spitze >= 0.05f && rms >= 0.004)
    t = test_urteil("ok", name, "Signal empfangen.", std::nullopt, "m_signal", std::nullopt);
  else
    t = test_urteil("low_signal", name, "Mikrofon erkannt, aber kein Signal.",
                    "Eingangslautstärke in den Sound-Einstellungen anheben, Stummschalter am Gerät prüfen und beim "
                    "Test sprechen.",
                    "m_low_signal", "a_raise_level");
  t.peak = spitze;
  t.rms = static_cast<float>(rms);
  return t;
}

MicrophoneDiagnostic diagnose_blockierend(mikrofon::Audio& audio) {
  std::vector<std::string> geraete;
  if (auto liste = audio.eingaenge())
    for (const auto& g : *liste)
      if (auto n = audio.name(g)) geraete.push_back(*n);

  static constexpr const char* kAnschliessen =
      "Headset oder Mikrofon anschließen, danach die Diagnose erneut ausführen.";
  auto kein_geraet = [&](std::vector<std::string> liste) {
    auto d = diagnose_urteil("no_device", "Kein Mikrofon erkannt.", "m_no_device", kAnschliessen, "a_connect");
    d.devices = std::move(liste);
    return d;
  };
  auto g = audio.standard_eingang();
  if (!g) return kein_geraet(std::move(geraete));
  auto name = audio.name(*g);
  if (!name && geraete.empty()) return kein_geraet({});
  std::string geraetename = name.value_or("Unbekannt");

  auto k = audio.standard_konfiguration(*g);
  if (!k) {
    // On this system a closed door to the sound server reads the same way:
    // the settings of the desktop, not those of one vendor, let it through.
    auto d = diagnose_urteil("permission_denied", "Zugriff auf das Mikrofon verweigert.", "m_permission_denied",
                             "Mikrofonberechtigung in den Systemeinstellungen freigeben.", "a_permission_other");
    d.device_name = geraetename;
    d.devices = std::move(geraete);
    d.config = k.error();
    return d;
  }
  std::string config = fmt::format("{} Hz · {} ch · {}", k->rate, k->kanaele, mikrofon::kurzname(k->format));

  auto probe = probe_stream(audio, *g);
  MicrophoneDiagnostic d;
  if (!probe)
    d = diagnose_urteil("in_use", "Das Mikrofon ist belegt.", "m_in_use",
                        fmt::format("Eine andere Anwendung greift gerade auf das Mikrofon zu — häufig ein "
                                    "Besprechungs- oder Aufnahmeprogramm. Diese schließen und erneut versuchen. ({})",
                                    probe.error()),
                        "a_in_use");
  else if (!*probe)
    d = diagnose_urteil("low_signal", "Mikrofon erkannt, aber es kommen keine Daten an.", "m_no_data",
                        "Prüfen, ob das richtige Gerät ausgewählt ist und ob ein Stummschalter am Mikrofon oder "
                        "Headset aktiv ist.",
                        "a_check_mute");
  else
    d = diagnose_urteil("ok", "Mikrofon einsatzbereit.", "m_ok");
  d.device_name = geraetename;
  d.devices = std::move(geraete);
  d.config = config;
  return d;
}

asio::awaitable<nlohmann::ordered_json> test_microphone(App& app, std::optional<std::uint64_t> seconds) {
  auto arbeit = [audio = mikrofon::aktiv(), seconds] { return to_json(test_blockierend(*audio, seconds)); };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

asio::awaitable<nlohmann::ordered_json> diagnose_microphone(App& app, std::optional<bool>) {
  auto arbeit = [audio = mikrofon::aktiv()] { return to_json(diagnose_blockierend(*audio)); };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

}  // namespace microphone
