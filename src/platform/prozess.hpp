#pragma once
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

// Child processes (ssh, ssh-keygen, xdg-open, …): started with argv only
// (never a shell), fed and drained through pipes at the same time, bounded by
// one deadline, and always killed and reaped when the caller gives up, so
// that no child and no zombie outlives its run. Each child is also killed by
// the kernel when the application ends in any way (SIGKILL included).
namespace prozess {

// What to start.
struct Aufruf {
  // An absolute path, or a bare name looked up in PATH (absolute entries only).
  std::string programm;
  std::vector<std::string> argumente;  // argv[1…]
  // Written to standard input, which is then closed. Nothing: standard input
  // is /dev/null.
  std::optional<std::string> eingabe;
  // Nothing: no limit.
  std::optional<std::chrono::nanoseconds> frist;
  // The deadline starts again once the whole input is written (for ssh, whose
  // remote side reads the script while it runs).
  bool frist_ab_eingabe_ende = false;
  // The child's working folder; nothing: ours.
  std::optional<std::filesystem::path> ordner;
};

struct Ergebnis {
  std::string aus;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
  int code = 0;     // exit status; -1 when ended by a signal
  int signal = 0;   // the signal, when one ended it
  // The child closed its input before it was fully written (it had finished
  // or was about to): the exit status above tells what happened.
  bool eingabe_unvollstaendig = false;
};

enum class Art {
  start,        // the program could not be started
  senden,       // writing the input failed (not counting a closed reader)
  frist,        // deadline reached; the child was killed
  warten,       // waiting or reading failed
  abgebrochen,  // the awaiting operation was cancelled; the child was killed
};

struct Fehler {
  Art art;
  std::string text;  // the system's error text where there is one
};

// One run to its end. Must be awaited on an executor that serves I/O (any
// asio pool or io_context).
asio::awaitable<std::expected<Ergebnis, Fehler>> ausfuehren(Aufruf aufruf);

// The same on the calling thread, with an io_context of its own (for the
// blocking pool).
std::expected<Ergebnis, Fehler> ausfuehren_jetzt(Aufruf aufruf);

// The absolute path of a program found in PATH (absolute entries only; the
// system default path when PATH is unset). A name with a slash is taken as
// it is when executable.
std::optional<std::filesystem::path> finde_programm(std::string_view name);

// A running child whose standard streams are what the caller chose. Killed
// (with its process group) and reaped on destruction unless reaped before.
class Kind {
 public:
  struct Strom {
    enum class Art { erben, null, rohr, datei } art = Art::erben;
    std::filesystem::path datei;  // for Art::datei (appended, created 0600)
  };
  struct Optionen {
    Strom ein{Strom::Art::null}, aus{}, err{};
    std::optional<std::filesystem::path> ordner;  // the working folder; nothing: ours
  };

  static std::expected<Kind, std::string> starten(const std::string& programm,
                                                  const std::vector<std::string>& argumente, Optionen o);
  Kind(Kind&& o) noexcept;
  Kind& operator=(Kind&& o) noexcept;
  Kind(const Kind&) = delete;
  ~Kind();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }
  // The parent's ends of pipes (-1 where no pipe was asked for). The caller
  // takes ownership by setting them to -1.
  int& ein_fd() { return ein_; }
  int& aus_fd() { return aus_; }
  int& err_fd() { return err_; }

  // Sends a signal to the child's process group (it leads one of its own).
  void signal(int sig);
  // Waits for the end (blocking) and reaps; the status as waitpid gives it.
  int warten();
  // Reaps when already ended; nothing when still running.
  std::optional<int> fertig();
  bool geerntet() const { return pid_ <= 0; }
  // SIGKILL to the group, then reap.
  void toeten();

 private:
  Kind() = default;
  void schliessen();
  pid_t pid_ = -1;
  int pidfd_ = -1, ein_ = -1, aus_ = -1, err_ = -1;
};

// Exit code from a waitpid status: the code, or -1 for a signal.
int code_aus(int status);

// At the application's end: kills the process group of every child still
// running (SIGKILL) and reaps it, as an abandoned run does; children started
// afterwards are killed at once. Whoever awaits such a run sees it end.
void alle_beenden();

}  // namespace prozess
