#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Audio input: the default input device, device names, the list of input
// devices, a device's native format, and an input stream with a data and an
// error callback. Production speaks to the sound server (PulseAudio, or
// PipeWire in its place); unit tests install a scripted source.
namespace mikrofon {

enum class Format { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I16", "F32", …
std::string_view kurzname(Format f);
std::size_t bytes_je_wert(Format f);

struct Konfiguration {
  std::uint32_t rate = 0;
  std::uint16_t kanaele = 0;
  Format format = Format::F32;
};

// A device as the backend names it internally (never shown).
struct Geraet {
  std::string id;
};

// One block as delivered: interleaved by channel, in the stream's format,
// native byte order.
using DatenFn = std::function<void(std::span<const std::byte>)>;
// The stream failed or its device went away; no block follows.
using FehlerFn = std::function<void(const std::string&)>;

class Strom {
 public:
  virtual ~Strom() = default;  // stops: no callback runs after it returned
  virtual std::expected<void, std::string> starten() = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;
  virtual std::optional<Geraet> standard_eingang() = 0;
  // Devices that accept input, in the backend's order.
  virtual std::expected<std::vector<Geraet>, std::string> eingaenge() = 0;
  virtual std::expected<std::string, std::string> name(const Geraet& g) = 0;
  virtual std::expected<Konfiguration, std::string> standard_konfiguration(const Geraet& g) = 0;
  // Not yet started. The callbacks run on the backend's audio thread.
  virtual std::expected<std::unique_ptr<Strom>, std::string> strom(const Geraet& g, const Konfiguration& k,
                                                                   DatenFn daten, FehlerFn fehler) = 0;
};

// The backend every caller uses: the sound server, or the scripted source of
// the test seam ZELKOR_TEST_MIKROFON. Installing another one (unit tests)
// replaces it for the whole process; running streams keep theirs.
std::shared_ptr<Audio> aktiv();
void installieren(std::shared_ptr<Audio> a);

std::shared_ptr<Audio> pulse();

// A scripted source for tests: devices with names, formats and samples
// (floats, converted to the device format on delivery), paced in real time
// in blocks of 10 ms.
struct SkriptGeraet {
  std::string id;
  std::optional<std::string> name;  // nothing: unreadable
  std::expected<Konfiguration, std::string> konfiguration = Konfiguration{16000, 1, Format::F32};
  std::vector<float> samples;  // interleaved
  enum class Danach { stille, verloren, nichts } danach = Danach::stille;
  std::optional<std::string> baufehler, startfehler;
  double tempo = 1.0;  // 2.0: twice as fast as real time
};
struct Skript {
  std::vector<SkriptGeraet> geraete;
  std::optional<std::size_t> standard = 0;
  std::optional<std::string> listenfehler;
};
std::shared_ptr<Audio> skript(Skript s);

// Mono samples of a 16-bit PCM or 32-bit float WAV file and its rate.
struct Wav {
  std::uint32_t rate = 0;
  std::uint16_t kanaele = 0;
  std::vector<float> samples;  // interleaved
};
std::expected<Wav, std::string> wav_lesen(const std::filesystem::path& p);

// The text of a lost device, as the streams report it.
inline constexpr std::string_view kVerloren = "Das Gerät ist nicht mehr verfügbar.";

}  // namespace mikrofon
