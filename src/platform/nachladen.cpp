/*
 * Opens shared libraries on demand and looks up their functions, with one process-wide instance
 * for each library.
 */
#include "platform/nachladen.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace nachladen {

std::expected<void, std::string> Bibliothek::laden() {
  std::call_once(einmal_, [this] {
    griff_ = dlopen(datei_, RTLD_NOW | RTLD_LOCAL);
    if (!griff_) {
      // Fetched at once, as dlerror() forgets its message after reading; the stored text answers
      // later calls.
      const char* grund = dlerror();
      fehler_ = std::string("Bibliothek ") + datei_ + " fehlt oder ist unbrauchbar" +
                (grund ? std::string(": ") + grund : "");
    }
  });
  if (!griff_) return std::unexpected(fehler_);
  return {};
}

void* Bibliothek::symbol(const char* name) {
  // Calls laden() itself, so a lookup also works as the first use.
  void* p = laden() ? dlsym(griff_, name) : nullptr;
  if (!p) {
    std::fprintf(stderr, "Zelkor·Core: %s aus %s nicht verfügbar\n", name, datei_);
    std::abort();
  }
  return p;
}

Bibliothek& pulse() {
  static Bibliothek b("libpulse.so.0");
  return b;
}

Bibliothek& secret() {
  static Bibliothek b("libsecret-1.so.0");
  return b;
}

Bibliothek& curl() {
  static Bibliothek b("libcurl.so.4");
  return b;
}

}  // namespace nachladen
