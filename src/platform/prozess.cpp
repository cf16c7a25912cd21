#include "platform/prozess.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

extern char** environ;

namespace prozess {
namespace {

std::string systemfehler(int e) { return std::strerror(e); }

void fd_schliessen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A write into a pipe whose reader is gone must come back as EPIPE instead of
// ending the whole application.
void sigpipe_ignorieren() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Called directly: glibc 2.36 declares these without C linkage for C++.
int pidfd_oeffnen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfd_signal(int fd, int sig) { ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0); }

// Everything the child needs, prepared before the fork: between fork and
// exec only system calls run.
struct Plan {
  Kind::Strom::Art art[3];
  int rohr[3];
  const char* datei[3];
  const char* ordner = nullptr;
  const char* prog = nullptr;
  char** argv = nullptr;
  pid_t eltern = -1;
  int meldung = -1;
};

[[noreturn]] void kind_scheitert(const Plan& p) {
  int e = errno;
  (void)!::write(p.meldung, &e, sizeof e);
  ::_exit(127);
}

[[noreturn]] void im_kind(const Plan& p) {
  // Ends with the application, however it ends (SIGKILL included): the
  // kernel sends this when the starting thread, which lives as long as the
  // process, is gone. If the application ended already, no start at all.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != p.eltern) ::_exit(127);
  // A session of its own (no terminal to prompt on, one group to kill),
  // default dispositions (we ignore SIGPIPE) and a clean signal mask (our
  // threads block SIGINT/SIGTERM/SIGHUP).
  ::setsid();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &standard, nullptr);
  sigset_t leer;
  sigemptyset(&leer);
  ::sigprocmask(SIG_SETMASK, &leer, nullptr);
  for (int i = 0; i < 3; ++i) {
    int fd = -1;
    switch (p.art[i]) {
      case Kind::Strom::Art::erben:
        continue;
      case Kind::Strom::Art::null:
        fd = ::open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
        break;
      case Kind::Strom::Art::rohr:
        if (::dup2(p.rohr[i], i) < 0) kind_scheitert(p);
        continue;
      case Kind::Strom::Art::datei:
        fd = ::open(p.datei[i], O_WRONLY | O_CREAT | O_APPEND, 0600);
        break;
    }
    if (fd < 0) kind_scheitert(p);
    if (fd != i) {
      if (::dup2(fd, i) < 0) kind_scheitert(p);
      ::close(fd);
    }
  }
  if (p.ordner && ::chdir(p.ordner) != 0) kind_scheitert(p);
  // Nothing else of ours leaks into the program, whatever its close-on-exec flag.
  ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
  ::execve(p.prog, p.argv, environ);
  kind_scheitert(p);
}

// The one thread that starts children. A child's death signal follows the
// thread that started it, and this one never ends before the process does.
class Starter {
 public:
  static Starter& der() {
    static Starter* s = new Starter();  // never destroyed: its thread runs to the end
    return *s;
  }
  void ausfuehren(const std::function<void()>& f) {
    std::lock_guard einer(einer_);
    std::unique_lock l(m_);
    auftrag_ = &f;
    fertig_ = false;
    cv_.notify_all();
    cv_.wait(l, [&] { return fertig_; });
  }

 private:
  Starter() {
    // No signal is ever delivered to this thread.
    sigset_t alle, vorher;
    sigfillset(&alle);
    ::pthread_sigmask(SIG_SETMASK, &alle, &vorher);
    std::thread([this] { schleife(); }).detach();
    ::pthread_sigmask(SIG_SETMASK, &vorher, nullptr);
  }
  void schleife() {
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [&] { return auftrag_ != nullptr; });
      auto* f = std::exchange(auftrag_, nullptr);
      l.unlock();
      (*f)();
      l.lock();
      fertig_ = true;
      cv_.notify_all();
    }
  }
  std::mutex einer_, m_;
  std::condition_variable cv_;
  const std::function<void()>* auftrag_ = nullptr;
  bool fertig_ = false;
};

bool ausfuehrbar(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Every child not yet reaped. A pid stays here until it is reaped under this
// lock, so a signal sent under it never reaches a process that merely got a
// reused number.
struct Register {
  std::mutex m;
  std::set<pid_t> kinder;
  bool ende = false;
};

Register& reg() {
  static Register r;
  return r;
}

// The child has ended (waited for without reaping): reap it now, unless
// alle_beenden() did already. Answers its waitpid status.
int ernten(pid_t pid) {
  auto& r = reg();
  std::lock_guard l(r.m);
  if (r.kinder.erase(pid) == 0) return SIGKILL;  // killed and reaped at the end: "ended by SIGKILL"
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return status;
}

}  // namespace

void alle_beenden() {
  auto& r = reg();
  std::lock_guard l(r.m);
  r.ende = true;
  for (pid_t pid : r.kinder) ::kill(-pid, SIGKILL);
  for (pid_t pid : r.kinder)
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
  r.kinder.clear();
}

int code_aus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

std::optional<std::filesystem::path> finde_programm(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path p(name);
    if (ausfuehrbar(p)) return p;
    return std::nullopt;
  }
  std::string suchpfad;
  if (const char* p = std::getenv("PATH")) {
    suchpfad = p;
  } else {
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    suchpfad.resize(n);
    if (n) ::confstr(_CS_PATH, suchpfad.data(), n);
    if (!suchpfad.empty() && suchpfad.back() == '\0') suchpfad.pop_back();
  }
  std::size_t anfang = 0;
  while (anfang <= suchpfad.size()) {
    std::size_t ende = suchpfad.find(':', anfang);
    if (ende == std::string::npos) ende = suchpfad.size();
    std::string_view eintrag(suchpfad.data() + anfang, ende - anfang);
    // Relative entries ("", ".") would make the program depend on the
    // current folder; they are skipped.
    if (!eintrag.empty() && eintrag.front() == '/') {
      auto kandidat = std::filesystem::path(eintrag) / name;
      if (ausfuehrbar(kandidat)) return kandidat;
    }
    anfang = ende + 1;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- Kind

std::expected<Kind, std::string> Kind::starten(const std::string& programm, const std::vector<std::string>& argumente,
                                               Optionen o) {
  sigpipe_ignorieren();
  auto pfad = finde_programm(programm);
  if (!pfad) return std::unexpected(systemfehler(ENOENT));

  Kind k;
  int kind_ende[3] = {-1, -1, -1};
  int* eltern_ende[3] = {&k.ein_, &k.aus_, &k.err_};
  const Strom* stroeme[3] = {&o.ein, &o.aus, &o.err};
  auto aufraeumen = [&] {
    for (int& fd : kind_ende) fd_schliessen(fd);
  };

  for (int i = 0; i < 3; ++i) {
    if (stroeme[i]->art != Strom::Art::rohr) continue;
    int r[2];
    if (::pipe2(r, O_CLOEXEC) != 0) {
      int e = errno;
      aufraeumen();
      return std::unexpected(systemfehler(e));
    }
    // Index 0 is the child's input: the child reads, the parent writes.
    kind_ende[i] = i == 0 ? r[0] : r[1];
    *eltern_ende[i] = i == 0 ? r[1] : r[0];
  }

  std::vector<char*> argv;
  std::string prog = pfad->string();
  argv.push_back(prog.data());
  std::vector<std::string> kopie = argumente;
  for (auto& a : kopie) argv.push_back(a.data());
  argv.push_back(nullptr);

  Plan plan;
  plan.prog = prog.c_str();
  plan.argv = argv.data();
  plan.ordner = o.ordner ? o.ordner->c_str() : nullptr;
  for (int i = 0; i < 3; ++i) {
    plan.art[i] = stroeme[i]->art;
    plan.rohr[i] = kind_ende[i];
    plan.datei[i] = stroeme[i]->datei.c_str();
  }
  // The child reports a failed start (chdir, open, exec) by its errno here;
  // at a successful exec the pipe closes without a word.
  int meldung[2];
  if (::pipe2(meldung, O_CLOEXEC) != 0) {
    int e = errno;
    aufraeumen();
    return std::unexpected(systemfehler(e));
  }
  plan.meldung = meldung[1];
  plan.eltern = ::getpid();

  pid_t pid = -1;
  int rc = 0;
  Starter::der().ausfuehren([&] {
    // Started and registered in one step: the end of the application sees
    // every child, and no child starts after it.
    auto& r = reg();
    std::lock_guard l(r.m);
    if (r.ende) {
      rc = ECANCELED;
      return;
    }
    pid = ::_Fork();
    if (pid == 0) im_kind(plan);
    if (pid < 0)
      rc = errno;
    else
      r.kinder.insert(pid);
  });
  ::close(meldung[1]);
  aufraeumen();
  if (rc == 0) {
    int e = 0;
    ssize_t n;
    while ((n = ::read(meldung[0], &e, sizeof e)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof e)) {
      rc = e;
      int status = 0;
      auto& r = reg();
      std::lock_guard l(r.m);
      if (r.kinder.erase(pid) != 0)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
  }
  ::close(meldung[0]);
  if (rc != 0) return std::unexpected(systemfehler(rc));
  k.pid_ = pid;

  k.pidfd_ = pidfd_oeffnen(pid);
  if (k.pidfd_ < 0) {
    int e = errno;
    k.toeten();
    return std::unexpected(systemfehler(e));
  }
  ::fcntl(k.pidfd_, F_SETFD, FD_CLOEXEC);
  return k;
}

Kind::Kind(Kind&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      pidfd_(std::exchange(o.pidfd_, -1)),
      ein_(std::exchange(o.ein_, -1)),
      aus_(std::exchange(o.aus_, -1)),
      err_(std::exchange(o.err_, -1)) {}

Kind& Kind::operator=(Kind&& o) noexcept {
  if (this != &o) {
    if (pid_ > 0) toeten();
    schliessen();
    pid_ = std::exchange(o.pid_, -1);
    pidfd_ = std::exchange(o.pidfd_, -1);
    ein_ = std::exchange(o.ein_, -1);
    aus_ = std::exchange(o.aus_, -1);
    err_ = std::exchange(o.err_, -1);
  }
  return *this;
}

Kind::~Kind() {
  if (pid_ > 0) toeten();
  schliessen();
}

void Kind::schliessen() {
  fd_schliessen(pidfd_);
  fd_schliessen(ein_);
  fd_schliessen(aus_);
  fd_schliessen(err_);
}

void Kind::signal(int sig) {
  if (pid_ <= 0) return;
  {
    // Until it is reaped, the pid (and so the group id) cannot be reused.
    auto& r = reg();
    std::lock_guard l(r.m);
    if (r.kinder.contains(pid_)) ::kill(-pid_, sig);
  }
  if (pidfd_ >= 0) pidfd_signal(pidfd_, sig);
}

int Kind::warten() {
  if (pid_ <= 0) return 0;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {}
  int status = ernten(pid_);
  pid_ = -1;
  fd_schliessen(pidfd_);
  return status;
}

std::optional<int> Kind::fertig() {
  if (pid_ <= 0) return std::nullopt;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
    return std::nullopt;
  int status = ernten(pid_);
  pid_ = -1;
  fd_schliessen(pidfd_);
  return status;
}

void Kind::toeten() {
  signal(SIGKILL);
  warten();
}

// ---------------------------------------------------------------- one run

namespace {

using asio::use_awaitable;
using Rohr = asio::posix::stream_descriptor;

// now + d, saturated: a limit too large to represent is no limit.
asio::steady_timer::time_point ab_jetzt(std::chrono::nanoseconds d) {
  using Zeit = asio::steady_timer::time_point;
  auto jetzt = asio::steady_timer::clock_type::now();
  if (d > Zeit::max() - jetzt) return Zeit::max();
  return jetzt + std::chrono::duration_cast<Zeit::duration>(d);
}

struct Lauf {
  Ergebnis e;
  std::optional<std::string> sendefehler, lesefehler, wartefehler;
  // Only ever moved later; the deadline's waiter rechecks it when it wakes.
  asio::steady_timer::time_point frist_ende = asio::steady_timer::time_point::max();
  bool abgelaufen = false;
};

asio::awaitable<void> schreiben(Rohr& ein, const std::string& daten, Kind& kind, const Aufruf& a, Lauf& l) {
  std::error_code ec;
  if (!daten.empty()) co_await asio::async_write(ein, asio::buffer(daten), asio::redirect_error(use_awaitable, ec));
  ein.close();
  if (ec == asio::error::operation_aborted) co_return;
  if (ec == asio::error::broken_pipe) {
    // The reader is gone: the child ended or is ending; its exit status
    // says whether that is a failure.
    l.e.eingabe_unvollstaendig = true;
  } else if (ec) {
    l.sendefehler = ec.message();
    kind.signal(SIGKILL);  // ends the reads and the wait below
    co_return;
  }
  if (a.frist && a.frist_ab_eingabe_ende) l.frist_ende = ab_jetzt(*a.frist);
}

asio::awaitable<void> lesen(Rohr& r, std::string& ziel, Lauf& l) {
  std::array<char, 65536> puffer;
  for (;;) {
    std::error_code ec;
    std::size_t n = co_await r.async_read_some(asio::buffer(puffer), asio::redirect_error(use_awaitable, ec));
    ziel.append(puffer.data(), n);
    if (ec == asio::error::eof || ec == asio::error::operation_aborted) break;
    if (ec) {
      if (!l.lesefehler) l.lesefehler = ec.message();
      break;
    }
  }
  r.close();
}

asio::awaitable<void> ende_abwarten(Rohr& pidfd, Lauf& l) {
  std::error_code ec;
  co_await pidfd.async_wait(Rohr::wait_read, asio::redirect_error(use_awaitable, ec));
  if (ec && ec != asio::error::operation_aborted) l.wartefehler = ec.message();
}

asio::awaitable<void> frist_abwarten(asio::steady_timer& uhr, Lauf& l) {
  for (;;) {
    uhr.expires_at(l.frist_ende);
    std::error_code ec;
    co_await uhr.async_wait(asio::redirect_error(use_awaitable, ec));
    if (ec) co_return;  // cancelled: the work ended first
    if (asio::steady_timer::clock_type::now() >= l.frist_ende) {
      l.abgelaufen = true;
      co_return;
    }
    // The writer moved the deadline meanwhile: wait for the new one.
  }
}

asio::awaitable<void> nichts() { co_return; }

// Runs on a strand: every part of one run touches the same state.
asio::awaitable<std::expected<Ergebnis, Fehler>> lauf_auf_strang(Aufruf a) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;

  Kind::Optionen o;
  o.ein.art = a.eingabe ? Kind::Strom::Art::rohr : Kind::Strom::Art::null;
  o.aus.art = Kind::Strom::Art::rohr;
  o.err.art = Kind::Strom::Art::rohr;
  o.ordner = a.ordner;
  auto gestartet = Kind::starten(a.programm, a.argumente, o);
  if (!gestartet) co_return std::unexpected(Fehler{Art::start, gestartet.error()});
  // Declared first, destroyed last: an abandoned run kills and reaps here.
  Kind kind = std::move(*gestartet);

  Lauf l;
  asio::steady_timer uhr(ex);
  if (a.frist) l.frist_ende = ab_jetzt(*a.frist);

  std::optional<Rohr> ein;
  if (a.eingabe) ein.emplace(ex, std::exchange(kind.ein_fd(), -1));
  Rohr aus(ex, std::exchange(kind.aus_fd(), -1));
  Rohr err(ex, std::exchange(kind.err_fd(), -1));
  int wartefd = ::fcntl(kind.pidfd(), F_DUPFD_CLOEXEC, 3);
  if (wartefd < 0) co_return std::unexpected(Fehler{Art::warten, systemfehler(errno)});
  Rohr ende(ex, wartefd);

  // Built outside the co_await: g++ 12 may destroy temporaries of a
  // co_await expression twice.
  auto schreibe = a.eingabe ? schreiben(*ein, *a.eingabe, kind, a, l) : nichts();
  auto arbeit = std::move(schreibe) && lesen(aus, l.e.aus, l) && lesen(err, l.e.err, l) && ende_abwarten(ende, l);
  auto alles = std::move(arbeit) || frist_abwarten(uhr, l);
  auto sieger = co_await std::move(alles);

  asio::cancellation_state cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none) {
    kind.toeten();
    co_return std::unexpected(Fehler{Art::abgebrochen, ""});
  }
  if (sieger.index() == 1 && l.abgelaufen) {
    kind.toeten();
    co_return std::unexpected(Fehler{Art::frist, ""});
  }
  if (l.sendefehler) {
    kind.toeten();
    co_return std::unexpected(Fehler{Art::senden, *l.sendefehler});
  }
  if (l.wartefehler || l.lesefehler) {
    kind.toeten();
    co_return std::unexpected(Fehler{Art::warten, l.wartefehler ? *l.wartefehler : *l.lesefehler});
  }
  int status = kind.warten();
  l.e.code = code_aus(status);
  l.e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  co_return std::move(l.e);
}

}  // namespace

asio::awaitable<std::expected<Ergebnis, Fehler>> ausfuehren(Aufruf aufruf) {
  auto ex = co_await asio::this_coro::executor;
  auto strang = asio::make_strand(ex);
  auto lauf = asio::co_spawn(strang, lauf_auf_strang(std::move(aufruf)), use_awaitable);
  co_return co_await std::move(lauf);
}

std::expected<Ergebnis, Fehler> ausfuehren_jetzt(Aufruf aufruf) {
  asio::io_context io(1);
  std::optional<std::expected<Ergebnis, Fehler>> r;
  asio::co_spawn(io, lauf_auf_strang(std::move(aufruf)),
                 [&r](std::exception_ptr e, std::expected<Ergebnis, Fehler> wert) {
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& x) {
                       r = std::unexpected(Fehler{Art::warten, x.what()});
                     } catch (...) {
                       r = std::unexpected(Fehler{Art::warten, "unbekannter Fehler"});
                     }
                   } else {
                     r = std::move(wert);
                   }
                 });
  io.run();
  if (!r) return std::unexpected(Fehler{Art::warten, "Lauf endete ohne Ergebnis"});
  return std::move(*r);
}

}  // namespace prozess
