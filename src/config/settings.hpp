#pragma once
#include <expected>
#include <optional>
#include <string>

#include "kern/app_state.hpp"

namespace config::settings {

// An absent key reads as "".
std::expected<std::string, std::string> get_setting(AppState& zustand, const std::string& key);
// get_setting from memory, without the database: nothing when the key was
// not read since its last change (or the database lock is poisoned).
std::optional<std::expected<std::string, std::string>> get_setting_sofort(AppState& zustand, const std::string& key);
// Answers "ok". A change of theme, language, claude_model or direction_colors
// is logged as "setting_changed" in the same transaction as the write.
std::expected<std::string, std::string> set_setting(AppState& zustand, const std::string& key,
                                                    const std::string& value);

// The same two operations for code that already holds the lock.
std::expected<std::string, std::string> lesen(db::Verbindung& v, const std::string& key);
// The stored value, or nothing when the key is absent.
std::expected<std::optional<std::string>, std::string> gespeichert(db::Verbindung& v, const std::string& key);
std::expected<void, std::string> schreiben(db::Verbindung& v, const std::string& key, const std::string& value);
// An absent key counts as deleted.
std::expected<void, std::string> loeschen(db::Verbindung& v, const std::string& key);

}  // namespace config::settings
