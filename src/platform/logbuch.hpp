#pragma once
#include <spdlog/spdlog.h>

#include <memory>
#include <string>

// One process-wide log: the level comes from ZELKOR_LOG (default "info"),
// colouring from ZELKOR_LOG_FARBE ("nie", "immer", otherwise automatic);
// every record names its module.
namespace logbuch {

void einrichten();
std::shared_ptr<spdlog::logger> modul(const std::string& name);
// For tests: another destination for every module's records.
void ziel_hinzufuegen(spdlog::sink_ptr ziel);
void ziel_entfernen(const spdlog::sink_ptr& ziel);

}  // namespace logbuch
