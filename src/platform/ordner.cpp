#include "platform/ordner.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/leerraum.hpp"
#include "platform/prozess.hpp"

namespace ordner {

std::expected<std::filesystem::path, std::string> daten() {
  if (const char* d = std::getenv("ZELKOR_DATA_DIR"); d && *d) return std::filesystem::path(d);
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x && x[0] == '/') return std::filesystem::path(x) / kBundle;
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share" / kBundle;
  return std::unexpected(std::string("weder ZELKOR_DATA_DIR, XDG_DATA_HOME noch HOME gesetzt"));
}

std::optional<std::filesystem::path> download() {
  const char* h = std::getenv("HOME");
  if (!h || h[0] != '/') return std::nullopt;
  const std::filesystem::path heim(h);
  auto r = prozess::ausfuehren_jetzt({"xdg-user-dir", {"DOWNLOAD"}, std::nullopt, std::chrono::seconds(5)});
  if (r && r->code == 0) {
    std::filesystem::path p(std::string(leerraum::trimmen_ascii(r->aus)));
    // xdg-user-dir answers the home folder for a folder that is not set.
    if (p.is_absolute() && p.lexically_normal() != heim.lexically_normal()) return p;
  }
  return heim / "Downloads";
}

std::optional<std::filesystem::path> ressourcen() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto p = exe.parent_path().parent_path() / "share" / "zelkor-core";
  if (!std::filesystem::is_directory(p, ec)) return std::nullopt;
  return p;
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

Sperre::Sperre(Sperre&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
Sperre::~Sperre() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Sperre, SperrFehler> Sperre::nehmen(const std::filesystem::path& ordner) {
  if (auto r = anlegen_privat(ordner); !r) return std::unexpected(SperrFehler{false, r.error()});
  auto datei = ordner / "zelkor-core.lock";
  int fd = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(SperrFehler{false, datei.string() + ": " + std::strerror(errno)});
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) return std::unexpected(SperrFehler{true, ""});
    return std::unexpected(SperrFehler{false, datei.string() + ": " + std::strerror(e)});
  }
  return Sperre(fd);
}

}  // namespace ordner
