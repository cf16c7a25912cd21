#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace ordner {

inline constexpr const char* kBundle = "com.zelkor.core.b";

// ZELKOR_DATA_DIR, else $XDG_DATA_HOME/com.zelkor.core.b, else
// ~/.local/share/com.zelkor.core.b. Not created here.
std::expected<std::filesystem::path, std::string> daten();

// Creates a folder and its missing parents; new folders get mode 0700.
std::expected<void, std::string> anlegen_privat(const std::filesystem::path& p);

}  // namespace ordner
