/*
 * Finds the window module at run time and turns it into a Schale. erstellen() goes through the
 * places from orte() in order, opens the first module that loads, looks up its entry point by name
 * and passes it melden(), through which the window writes to the core's log. Failures come back as
 * text.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "platform/logbuch.hpp"
#include "shell/fenster.hpp"

namespace fenster {
namespace {

void melden(const char* nachricht) { logbuch::modul("zelkor_core::fenster")->info("{}", nachricht); }

// Next to the executable (build tree), then the installed module folder.
std::vector<std::filesystem::path> orte() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  return {exe / "zelkor-fenster.so", exe / "../lib/zelkor-core/zelkor-fenster.so"};
}

}  // namespace

std::expected<std::unique_ptr<Schale>, std::string> erstellen(int& argc, char**& argv) {
  std::string fehler = "Fenstermodul zelkor-fenster.so nicht gefunden";
  for (const auto& ort : orte()) {
    if (!std::filesystem::exists(ort)) continue;
    void* modul = dlopen(ort.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!modul) {
      // Read at once, since a later dl call replaces it. If no other place loads, this text is
      // returned in place of "nicht gefunden".
      fehler = dlerror();
      continue;
    }
    auto* erzeuge = reinterpret_cast<decltype(&zelkor_fenster_erstellen)>(dlsym(modul, "zelkor_fenster_erstellen"));
    if (!erzeuge) return std::unexpected(std::string("Fenstermodul unvollständig"));
    Schale* s = erzeuge(&argc, &argv, &melden);
    if (!s) return std::unexpected(std::string("keine Anzeige verfügbar (ohne Anzeige: --kein-fenster)"));
    // The module stays loaded for the life of the process.
    return std::unique_ptr<Schale>(s);
  }
  return std::unexpected(fehler);
}

}  // namespace fenster
