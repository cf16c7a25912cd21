#include "platform/logbuch.hpp"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace logbuch {
namespace {

std::mutex mutex;
std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> logger;
// Loggers pass everything down to what the sinks want: the terminal gets the
// level from ZELKOR_LOG, an added destination (tests) gets everything.
bool alles_durchlassen = false;

spdlog::level::level_enum stufe();

std::shared_ptr<spdlog::sinks::dist_sink_mt> verteiler() {
  static auto v = [] {
    auto d = std::make_shared<spdlog::sinks::dist_sink_mt>();
    auto farbe = spdlog::color_mode::automatic;
    if (const char* f = std::getenv("ZELKOR_LOG_FARBE")) {
      if (std::string_view(f) == "nie") farbe = spdlog::color_mode::never;
      if (std::string_view(f) == "immer") farbe = spdlog::color_mode::always;
    }
    auto terminal = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(farbe);
    terminal->set_level(stufe());
    d->add_sink(terminal);
    d->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %n: %v");
    return d;
  }();
  return v;
}

spdlog::level::level_enum stufe() {
  const char* s = std::getenv("ZELKOR_LOG");
  if (!s || !*s) return spdlog::level::info;
  auto l = spdlog::level::from_str(s);
  return (l == spdlog::level::off && std::string_view(s) != "off") ? spdlog::level::info : l;
}

}  // namespace

void einrichten() { (void)verteiler(); }

std::shared_ptr<spdlog::logger> modul(const std::string& name) {
  std::lock_guard sperre(mutex);
  if (auto it = logger.find(name); it != logger.end()) return it->second;
  auto l = std::make_shared<spdlog::logger>(name, verteiler());
  l->set_level(alles_durchlassen ? spdlog::level::trace : stufe());
  logger.emplace(name, l);
  return l;
}

void ziel_hinzufuegen(spdlog::sink_ptr ziel) {
  verteiler()->add_sink(std::move(ziel));
  std::lock_guard sperre(mutex);
  alles_durchlassen = true;
  for (auto& [_, l] : logger) l->set_level(spdlog::level::trace);
}
void ziel_entfernen(const spdlog::sink_ptr& ziel) { verteiler()->remove_sink(ziel); }

}  // namespace logbuch
