#include "platform/mikrofon.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace mikrofon {

std::string_view kurzname(Format f) {
  switch (f) {
    case Format::I8:
      return "I8";
    case Format::I16:
      return "I16";
    case Format::I32:
      return "I32";
    case Format::I64:
      return "I64";
    case Format::U8:
      return "U8";
    case Format::U16:
      return "U16";
    case Format::U32:
      return "U32";
    case Format::U64:
      return "U64";
    case Format::F32:
      return "F32";
    case Format::F64:
      return "F64";
  }
  return "?";
}

std::size_t bytes_je_wert(Format f) {
  switch (f) {
    case Format::I8:
    case Format::U8:
      return 1;
    case Format::I16:
    case Format::U16:
      return 2;
    case Format::I32:
    case Format::U32:
    case Format::F32:
      return 4;
    case Format::I64:
    case Format::U64:
    case Format::F64:
      return 8;
  }
  return 4;
}

namespace {

std::mutex g_m;
std::shared_ptr<Audio> g_aktiv;

// ZELKOR_TEST_MIKROFON: "keins" (no input device at all) or a WAV file that
// a device "Testmikrofon" plays from the start of every stream, then silence.
std::shared_ptr<Audio> aus_testnaht(const std::string& wert) {
  logbuch::modul("zelkor_core::mikrofon")->warn("Testmikrofon aus ZELKOR_TEST_MIKROFON statt der Soundanlage");
  if (wert == "keins") return skript(Skript{{}, std::nullopt, std::nullopt});
  SkriptGeraet g;
  g.id = "test";
  g.name = "Testmikrofon";
  if (auto w = wav_lesen(wert)) {
    g.konfiguration = Konfiguration{w->rate, w->kanaele, Format::I16};
    g.samples = std::move(w->samples);
  } else {
    g.konfiguration = std::unexpected(w.error());
  }
  return skript(Skript{{std::move(g)}, 0, std::nullopt});
}

// Writes one float sample in the device's format (what a real device would
// deliver), so that the conversion to float is exercised as well.
void kodieren(float x, Format f, std::byte* ziel) {
  double v = std::clamp(static_cast<double>(x), -1.0, 1.0);
  auto schreibe = [&](auto w) { std::memcpy(ziel, &w, sizeof w); };
  switch (f) {
    case Format::I8:
      schreibe(static_cast<std::int8_t>(std::lround(v * 127)));
      break;
    case Format::I16:
      schreibe(static_cast<std::int16_t>(std::clamp(std::lround(v * 32768), -32768L, 32767L)));
      break;
    case Format::I32:
      schreibe(
          static_cast<std::int32_t>(std::clamp<double>(std::round(v * 2147483648.0), -2147483648.0, 2147483647.0)));
      break;
    case Format::I64:
      schreibe(static_cast<std::int64_t>(v * 9.2e18));
      break;
    case Format::U8:
      schreibe(static_cast<std::uint8_t>(std::lround(v * 127 + 128)));
      break;
    case Format::U16:
      schreibe(static_cast<std::uint16_t>(std::clamp(std::lround(v * 32768 + 32768), 0L, 65535L)));
      break;
    case Format::U32:
      schreibe(static_cast<std::uint32_t>(v * 2147483647.0 + 2147483648.0));
      break;
    case Format::U64:
      schreibe(static_cast<std::uint64_t>(v * 9.2e18 + 9.2e18));
      break;
    case Format::F32:
      schreibe(static_cast<float>(v));
      break;
    case Format::F64:
      schreibe(v);
      break;
  }
}

class SkriptStrom : public Strom {
 public:
  SkriptStrom(const SkriptGeraet& g, Konfiguration k, DatenFn daten, FehlerFn fehler)
      : g_(g), k_(k), daten_(std::move(daten)), fehler_(std::move(fehler)) {}
  ~SkriptStrom() override {
    {
      std::lock_guard l(m_);
      ende_ = true;
    }
    cv_.notify_all();
    if (t_.joinable()) t_.join();
  }
  std::expected<void, std::string> starten() override {
    if (g_.startfehler) return std::unexpected(*g_.startfehler);
    if (t_.joinable()) return {};
    t_ = std::thread([this] { laufen(); });
    return {};
  }

 private:
  void laufen() {
    const std::size_t je_block = std::max<std::size_t>(1, k_.rate / 100) * k_.kanaele;
    const std::size_t b = bytes_je_wert(k_.format);
    const auto takt = std::chrono::duration<double>(0.01 / std::max(g_.tempo, 1e-3));
    std::vector<std::byte> block;
    std::size_t pos = 0;
    auto naechster = std::chrono::steady_clock::now();
    for (;;) {
      if (pos >= g_.samples.size() && g_.danach != SkriptGeraet::Danach::stille) {
        if (g_.danach == SkriptGeraet::Danach::verloren) fehler_(std::string(kVerloren));
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return ende_; });
        return;
      }
      block.assign(je_block * b, std::byte{0});
      for (std::size_t i = 0; i < je_block; ++i) {
        float x = pos < g_.samples.size() ? g_.samples[pos] : 0.0f;
        ++pos;
        kodieren(x, k_.format, block.data() + i * b);
      }
      daten_(block);
      naechster += std::chrono::duration_cast<std::chrono::steady_clock::duration>(takt);
      std::unique_lock l(m_);
      if (cv_.wait_until(l, naechster, [&] { return ende_; })) return;
    }
  }

  SkriptGeraet g_;
  Konfiguration k_;
  DatenFn daten_;
  FehlerFn fehler_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ende_ = false;
  std::thread t_;
};

class SkriptAudio : public Audio {
 public:
  explicit SkriptAudio(Skript s) : s_(std::move(s)) {}
  std::optional<Geraet> standard_eingang() override {
    if (!s_.standard || *s_.standard >= s_.geraete.size()) return std::nullopt;
    return Geraet{s_.geraete[*s_.standard].id};
  }
  std::expected<std::vector<Geraet>, std::string> eingaenge() override {
    if (s_.listenfehler) return std::unexpected(*s_.listenfehler);
    std::vector<Geraet> r;
    for (const auto& g : s_.geraete) r.push_back({g.id});
    return r;
  }
  std::expected<std::string, std::string> name(const Geraet& g) override {
    auto* d = finde(g);
    if (!d) return std::unexpected(std::string(kVerloren));
    if (!d->name) return std::unexpected(std::string("Name nicht lesbar"));
    return *d->name;
  }
  std::expected<Konfiguration, std::string> standard_konfiguration(const Geraet& g) override {
    auto* d = finde(g);
    if (!d) return std::unexpected(std::string(kVerloren));
    return d->konfiguration;
  }
  std::expected<std::unique_ptr<Strom>, std::string> strom(const Geraet& g, const Konfiguration& k, DatenFn daten,
                                                           FehlerFn fehler) override {
    auto* d = finde(g);
    if (!d) return std::unexpected(std::string(kVerloren));
    if (d->baufehler) return std::unexpected(*d->baufehler);
    return std::make_unique<SkriptStrom>(*d, k, std::move(daten), std::move(fehler));
  }

 private:
  const SkriptGeraet* finde(const Geraet& g) const {
    for (const auto& d : s_.geraete)
      if (d.id == g.id) return &d;
    return nullptr;
  }
  Skript s_;
};

std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

std::shared_ptr<Audio> aktiv() {
  std::lock_guard l(g_m);
  if (!g_aktiv) {
    if (const auto& seam = testnaht::umgebung().mikrofon)
      g_aktiv = aus_testnaht(*seam);
    else
      g_aktiv = pulse();
  }
  return g_aktiv;
}

void installieren(std::shared_ptr<Audio> a) {
  std::lock_guard l(g_m);
  g_aktiv = std::move(a);
}

std::shared_ptr<Audio> skript(Skript s) { return std::make_shared<SkriptAudio>(std::move(s)); }

std::expected<Wav, std::string> wav_lesen(const std::filesystem::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(ein)), {});
  if (!ein && !ein.eof()) return std::unexpected("WAV-Datei unlesbar: " + p.string());
  auto* u = reinterpret_cast<const unsigned char*>(d.data());
  if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0 || d.compare(8, 4, "WAVE") != 0)
    return std::unexpected("Keine WAV-Datei: " + p.string());
  Wav w;
  std::uint16_t art = 0, bits = 0;
  std::size_t pos = 12;
  while (pos + 8 <= d.size()) {
    std::string_view id(d.data() + pos, 4);
    std::size_t n = le32(u + pos + 4);
    std::size_t start = pos + 8;
    n = std::min(n, d.size() - start);
    if (id == "fmt " && n >= 16) {
      art = le16(u + start);
      w.kanaele = le16(u + start + 2);
      w.rate = le32(u + start + 4);
      bits = le16(u + start + 14);
    } else if (id == "data") {
      if (art == 1 && bits == 16) {
        for (std::size_t i = 0; i + 1 < n; i += 2)
          w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(le16(u + start + i))) / 32768.0f);
      } else if (art == 3 && bits == 32) {
        for (std::size_t i = 0; i + 3 < n; i += 4) {
          float f;
          std::memcpy(&f, u + start + i, 4);
          w.samples.push_back(f);
        }
      } else {
        return std::unexpected("WAV-Format nicht unterstützt: " + p.string());
      }
    }
    pos = start + n + (n & 1);
  }
  if (!w.rate || !w.kanaele) return std::unexpected("WAV-Datei ohne Formatangabe: " + p.string());
  return w;
}

}  // namespace mikrofon
