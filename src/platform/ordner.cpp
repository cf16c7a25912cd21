#include "platform/ordner.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ordner {

std::expected<std::filesystem::path, std::string> daten() {
  if (const char* d = std::getenv("ZELKOR_DATA_DIR"); d && *d) return std::filesystem::path(d);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/')
    return std::filesystem::path(x) / kBundle;
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share" / kBundle;
  return std::unexpected(std::string("weder ZELKOR_DATA_DIR, XDG_DATA_HOME noch HOME gesetzt"));
}

std::expected<void, std::string> anlegen_privat(const std::filesystem::path& p) {
  std::filesystem::path teil;
  for (const auto& stueck : p) {
    teil /= stueck;
    if (teil == teil.root_path()) continue;
    if (::mkdir(teil.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return std::unexpected(std::string(teil.string() + ": " + std::strerror(errno)));
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(std::string(p.string() + ": kein Verzeichnis"));
  return {};
}

}  // namespace ordner
