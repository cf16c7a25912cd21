#include "kern/neustart.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <filesystem>
#include <string>

namespace neustart {
namespace {
std::atomic<bool> gewuenscht{false};

// The program's path as it was at start: after an update swapped the folder,
// /proc/self/exe names the old program in <folder>.alt, this path the new one.
const std::string& programm() {
  static const std::string pfad = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return pfad;
}
}  // namespace

void programm_merken() { (void)programm(); }

void anfordern() {
  if (gewuenscht.exchange(true)) return;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(::getpid(), SIGTERM);
  }).detach();
}

bool angefordert() { return gewuenscht.load(); }

void ausfuehren(char** argv) {
  // Nothing but the standard streams reaches the new start: the bridge's
  // socket would otherwise hold its port.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  // The signals awaited without a window stay blocked across exec.
  sigset_t alle;
  sigemptyset(&alle);
  ::sigprocmask(SIG_SETMASK, &alle, nullptr);
  if (!programm().empty()) ::execv(programm().c_str(), argv);
  ::execv("/proc/self/exe", argv);
}

}  // namespace neustart
