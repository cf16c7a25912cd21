#include "platform/oeffner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/leerraum.hpp"
#include "platform/tls_pin.hpp"
#include "platform/weburl.hpp"

extern char** environ;

namespace oeffner {

std::expected<void, std::string> starten(const std::string& programm, const std::string& argument) {
  posix_spawn_file_actions_t aktionen;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&aktionen);
  posix_spawnattr_init(&attr);
  // No standard input, no output into the application's own standard output
  // (it carries the bridge address), and none of its sockets or files.
  posix_spawn_file_actions_addopen(&aktionen, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&aktionen, 3);
  // The application blocks SIGINT/SIGTERM for its own wait and may ignore
  // SIGPIPE; the browser must not inherit either, nor die with our terminal.
  sigset_t leer, standard;
  sigemptyset(&leer);
  sigemptyset(&standard);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP}) sigaddset(&standard, s);
  posix_spawnattr_setsigmask(&attr, &leer);
  posix_spawnattr_setsigdefault(&attr, &standard);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  std::string p = programm, a = argument;
  char* argv[] = {p.data(), a.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, p.c_str(), &aktionen, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&aktionen);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));

  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  }).detach();
  return {};
}

}  // namespace oeffner

std::expected<void, std::string> browser_oeffnen(std::string_view adresse) {
  auto url = weburl::parse(leerraum::trimmen(adresse));
  if (!url) return std::unexpected(std::string("Ungültige Adresse"));
  const std::string text = url->text();
  if (!tls_pin::adresse_erlaubt(text)) return std::unexpected(std::string("Die Adresse muss mit https:// beginnen."));
  if (auto r = oeffner::starten("xdg-open", text); !r)
    return std::unexpected("Browser ließ sich nicht öffnen: " + r.error());
  return {};
}
