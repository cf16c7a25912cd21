#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace ordner {

inline constexpr const char* kBundle = "com.zelkor.core.b";

// ZELKOR_DATA_DIR, else $XDG_DATA_HOME/com.zelkor.core.b, else
// ~/.local/share/com.zelkor.core.b. Not created here.
std::expected<std::filesystem::path, std::string> daten();

// The user's download folder: what `xdg-user-dir DOWNLOAD` names (when it
// names more than the home folder), else ~/Downloads; none without HOME.
// Not created here.
std::optional<std::filesystem::path> download();

// The application's resource folder, <prefix>/share/zelkor-core beside the
// executable's bin folder; none when it does not exist.
std::optional<std::filesystem::path> ressourcen();

// Creates a folder and its missing parents; new folders get mode 0700.
std::expected<void, std::string> anlegen_privat(const std::filesystem::path& p);

struct SperrFehler {
  bool belegt = false;  // another process holds the lock
  std::string text;
};

// The exclusive lock of one data folder (flock on the folder itself and on
// its file "zelkor-core.lock"), held until the object goes, at the latest
// when the process ends. Children never inherit it.
class Sperre {
 public:
  Sperre(Sperre&& o) noexcept;
  Sperre& operator=(Sperre&&) = delete;
  ~Sperre();

  // Creates the folder when missing. Another holder of the lock answers
  // `belegt` at once, without waiting and without changing anything.
  static std::expected<Sperre, SperrFehler> nehmen(const std::filesystem::path& ordner);

 private:
  Sperre(int ordner_fd, int datei_fd) : ordner_fd_(ordner_fd), datei_fd_(datei_fd) {}
  int ordner_fd_;
  int datei_fd_;
};

}  // namespace ordner
