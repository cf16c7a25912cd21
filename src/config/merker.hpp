#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

class App;

// The progress markers the subsystems record for the setup guide: one-word
// rows of app_settings holding "ja", "nein" or the empty text, read as yes,
// no or none. The guide itself reads them (modules/assistent).
namespace claude_stand {

using Merker = std::optional<bool>;

// Upserts the marker on a connection whose lock the caller holds. Failures
// are dropped: a marker is a hint for the guide, never worth failing for.
void setze(db::Verbindung& v, const std::string& key, Merker wert);
// Exactly "ja" is yes and exactly "nein" is no; anything else, a missing row
// or a failed query is none.
Merker merker(db::Verbindung& v, const std::string& key);

// Take the lock themselves; a poisoned lock writes nothing.
void merke_app(App& app, const std::string& key, Merker wert);
void merke_server(App& app, Merker verbunden, Merker vorbereitet);

// "alarm_{id}_{SIDE}", the side trimmed and upper-cased.
std::string alarm_merker(std::int64_t bot_id, std::string_view seite);

}  // namespace claude_stand
