#pragma once
// Libraries that only some work needs (sound, the keyring, outside HTTPS) are
// opened at their first use instead of at every start: loading and relocating
// them costs start time and resident memory even when nothing calls them.
//
// The library's own functions are defined here under their own names and
// forward to the real ones, so callers keep the library's interface; each
// entry point asks `laden()` first and reports a missing library as an error.
#include <expected>
#include <mutex>
#include <string>

namespace nachladen {

class Bibliothek {
 public:
  explicit Bibliothek(const char* datei) : datei_(datei) {}
  Bibliothek(const Bibliothek&) = delete;
  Bibliothek& operator=(const Bibliothek&) = delete;

  // Opens the library once; later calls answer the first outcome.
  std::expected<void, std::string> laden();

  // A function of the loaded library. Only reached after laden() succeeded:
  // a missing library or function ends the process with the reason.
  void* symbol(const char* name);

 private:
  const char* datei_;
  std::once_flag einmal_;
  void* griff_ = nullptr;
  std::string fehler_;
};

// Sound (PulseAudio), the keyring (libsecret) and the HTTPS client (libcurl).
Bibliothek& pulse();
Bibliothek& secret();
Bibliothek& curl();

}  // namespace nachladen

// Defines the library function `name` with the given parameter list and
// argument list, forwarding to the real one.
#define ZELKOR_WEITER(bibliothek, rueck, name, parameter, argumente)                                   \
  extern "C" rueck name parameter {                                                                    \
    static const auto ziel = reinterpret_cast<decltype(&name)>(nachladen::bibliothek().symbol(#name)); \
    return ziel argumente;                                                                             \
  }
