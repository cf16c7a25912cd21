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

Sperre::Sperre(Sperre&& o) noexcept
    : ordner_fd_(std::exchange(o.ordner_fd_, -1)), datei_fd_(std::exchange(o.datei_fd_, -1)) {}
Sperre::~Sperre() {
  if (datei_fd_ >= 0) ::close(datei_fd_);
  if (ordner_fd_ >= 0) ::close(ordner_fd_);
}

namespace {

// flock without waiting: 0, or the errno (EWOULDBLOCK: another holder).
int sperren(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

}  // namespace

std::expected<Sperre, SperrFehler> Sperre::nehmen(const std::filesystem::path& ordner) {
  if (auto r = anlegen_privat(ordner); !r) return std::unexpected(SperrFehler{false, r.error()});
  auto fehler = [](const std::filesystem::path& p, int e) {
    return SperrFehler{false, p.string() + ": " + std::strerror(e)};
  };
  // The folder itself first: it cannot be deleted away under the holder
  // while the database lies in it, as the lock file can.
  Sperre s(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1);
  if (s.ordner_fd_ < 0) return std::unexpected(fehler(ordner, errno));
  // A file system that locks no folder (NFS answers EBADF for a folder
  // opened to read) leaves the lock file alone, as before.
  if (int e = sperren(s.ordner_fd_); e == EWOULDBLOCK)
    return std::unexpected(SperrFehler{true, ""});
  else if (e != 0 && e != EBADF && e != ENOLCK && e != EINVAL && e != EOPNOTSUPP)
    return std::unexpected(fehler(ordner, e));
  // The lock file as well, which earlier versions lock: a running one of
  // those and this one keep each other out.
  auto datei = ordner / "zelkor-core.lock";
  s.datei_fd_ = ::open(datei.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (s.datei_fd_ < 0) return std::unexpected(fehler(datei, errno));
  if (int e = sperren(s.datei_fd_); e == EWOULDBLOCK)
    return std::unexpected(SperrFehler{true, ""});
  else if (e != 0)
    return std::unexpected(fehler(datei, e));
  return s;
}

}  // namespace ordner
