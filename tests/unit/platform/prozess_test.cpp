#include "platform/prozess.hpp"
#include "dateien.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "hilfen.hpp"

namespace {

using test::lies;

using namespace std::chrono_literals;
using prozess::Aufruf;

Aufruf sh(std::string skript, std::optional<std::string> eingabe = std::nullopt) {
  return Aufruf{"sh", {"-c", std::move(skript)}, std::move(eingabe), std::nullopt, false};
}

// Alive means: exists and is not a zombie waiting to be reaped by us.
bool lebt(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string zeile;
  std::getline(stat, zeile);
  auto zu = zeile.rfind(')');
  return zu != std::string::npos && zeile.size() > zu + 2 && zeile[zu + 2] != 'Z';
}

bool existiert(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

std::vector<pid_t> pids_aus(const std::filesystem::path& datei) {
  for (int i = 0; i < 500 && test::leer_oder_fehlt(datei); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  std::istringstream ein(lies(datei));
  std::vector<pid_t> p;
  for (pid_t x; ein >> x;) p.push_back(x);
  return p;
}

TEST(Prozess, SchreibtUndLiestGleichzeitigOhneVerklemmung) {
  // Far more than any pipe buffer in both directions at once: a wrapper that
  // writes first and reads afterwards would hang here.
  std::string gross(6 << 20, '\0');
  for (std::size_t i = 0; i < gross.size(); ++i) gross[i] = static_cast<char>(i * 7 % 251);
  auto r = prozess::ausfuehren_jetzt(sh("tee /dev/stderr", gross));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->code, 0);
  EXPECT_TRUE(r->aus == gross);
  EXPECT_TRUE(r->err == gross);
  EXPECT_FALSE(r->eingabe_unvollstaendig);
}

TEST(Prozess, AustrittsCodesUndSignale) {
  struct Fall {
    const char* skript;
    int code, signal;
  } faelle[] = {
      {"exit 0", 0, 0}, {"exit 3", 3, 0}, {"exit 255", 255, 0}, {"kill -9 $$", -1, 9}, {"kill -15 $$", -1, 15}};
  for (auto& f : faelle) {
    auto r = prozess::ausfuehren_jetzt(sh(f.skript));
    ASSERT_TRUE(r) << f.skript;
    EXPECT_EQ(r->code, f.code) << f.skript;
    EXPECT_EQ(r->signal, f.signal) << f.skript;
  }
}

TEST(Prozess, KurzerLaufWartetNichtAufDieFrist) {
  // The input is written before the deadline's waiter starts: the run must
  // still end when the child does, not when the limit would.
  for (auto ab_ende : {false, true}) {
    auto start = std::chrono::steady_clock::now();
    auto r = prozess::ausfuehren_jetzt(Aufruf{"cat", {}, std::string("x"), 20s, ab_ende});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->aus, "x");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  auto r = prozess::ausfuehren_jetzt(Aufruf{"true", {}, std::nullopt, std::chrono::nanoseconds::max(), true});
  ASSERT_TRUE(r);
}

TEST(Prozess, OhneEingabeIstStdinLeer) {
  auto r = prozess::ausfuehren_jetzt(Aufruf{"cat", {}, std::nullopt, 5s, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->aus, "");
  EXPECT_EQ(r->code, 0);
}

TEST(Prozess, KindBeendetSichVorDemEndeDerEingabe) {
  // The child exits without reading: its exit status is the answer, not a
  // failure to send.
  auto r = prozess::ausfuehren_jetzt(sh("echo frueh; exit 3", std::string(4 << 20, 'x')));
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->aus, "frueh\n");
  EXPECT_TRUE(r->eingabe_unvollstaendig);
}

TEST(Prozess, UnbekanntesProgramm) {
  auto r = prozess::ausfuehren_jetzt(Aufruf{"zelkor-gibt-es-nicht", {}, std::nullopt, std::nullopt, false});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, prozess::Art::start);
  EXPECT_EQ(r.error().text, "No such file or directory");
}

TEST(Prozess, FristToetetDieGanzeGruppeUndErntet) {
  test::TempOrdner t;
  auto datei = t.pfad / "pids";
  auto start = std::chrono::steady_clock::now();
  auto a = sh("sleep 30 & echo $$ $! > '" + datei.string() + "'; wait");
  a.frist = 300ms;
  auto r = prozess::ausfuehren_jetzt(a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, prozess::Art::frist);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  auto pids = pids_aus(datei);
  ASSERT_EQ(pids.size(), 2u);
  EXPECT_FALSE(existiert(pids[0])) << "der Kindprozess ist nicht geerntet";
  EXPECT_FALSE(lebt(pids[1])) << "ein Enkel lebt weiter";
}

TEST(Prozess, FristBeginntNachDemEndeDerEingabe) {
  // The child reads its input after 2.5 s and then works 2.5 s more: 5 s in
  // all, past the limit of 4 s, but each part well inside it (the margins
  // hold on a loaded machine).
  std::string eingabe(1 << 20, 'x');
  auto a = sh("sleep 2.5; cat >/dev/null; sleep 2.5; echo fertig", eingabe);
  a.frist = 4s;
  a.frist_ab_eingabe_ende = true;
  auto r = prozess::ausfuehren_jetzt(a);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->aus, "fertig\n");

  a.frist_ab_eingabe_ende = false;
  auto r2 = prozess::ausfuehren_jetzt(a);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().art, prozess::Art::frist);
}

TEST(Prozess, AbgebrochenerLaufToetetDasKind) {
  test::TempOrdner t;
  auto datei = t.pfad / "pid";
  asio::io_context io;
  asio::cancellation_signal abbruch;
  auto f = asio::co_spawn(io, prozess::ausfuehren(sh("echo $$ > '" + datei.string() + "'; exec sleep 30")),
                          asio::bind_cancellation_slot(abbruch.slot(), asio::use_future));
  std::thread faden([&] { io.run(); });
  auto pids = pids_aus(datei);
  ASSERT_EQ(pids.size(), 1u);
  asio::post(io, [&] { abbruch.emit(asio::cancellation_type::terminal); });
  auto r = f.get();
  faden.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().art, prozess::Art::abgebrochen);
  EXPECT_FALSE(existiert(pids[0]));
}

TEST(Prozess, VerworfenerLaufToetetDasKind) {
  // The awaiting task disappears (its executor is torn down mid-run): the
  // coroutine frame is destroyed, and with it the child.
  test::TempOrdner t;
  auto datei = t.pfad / "pid";
  std::vector<pid_t> pids;
  {
    asio::io_context io;
    asio::co_spawn(io, prozess::ausfuehren(sh("echo $$ > '" + datei.string() + "'; exec sleep 30")), asio::detached);
    std::thread faden([&] { io.run_for(3s); });
    pids = pids_aus(datei);
    io.stop();
    faden.join();
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_TRUE(existiert(pids[0]));
  }
  EXPECT_FALSE(existiert(pids[0]));
}

TEST(Prozess, KindBekommtSauberesSignalUmfeld) {
  // Our threads block SIGINT/SIGTERM and ignore SIGPIPE; a child must start
  // with neither, or `ssh` and scripts behave differently.
  sigset_t alt, term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &alt);
  auto r = prozess::ausfuehren_jetzt(sh("grep -E '^Sig(Blk|Ign):' /proc/self/status"));
  pthread_sigmask(SIG_SETMASK, &alt, nullptr);
  ASSERT_TRUE(r);
  auto maske = [&](const char* name) {
    auto i = r->aus.find(name);
    return i == std::string::npos ? ~0ull : std::stoull(r->aus.substr(i + std::strlen(name)), nullptr, 16);
  };
  EXPECT_EQ(maske("SigBlk:\t"), 0u) << r->aus;
  EXPECT_EQ(maske("SigIgn:\t") & (1ull << (SIGPIPE - 1)), 0u) << r->aus;
}

TEST(Prozess, ProgrammSucheNurUeberAbsolutePfade) {
  test::TempOrdner t;
  auto bin = t.pfad / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "zk-probe") << "#!/bin/sh\n";
  std::filesystem::permissions(bin / "zk-probe", std::filesystem::perms::owner_all);
  std::string alt = std::getenv("PATH") ? std::getenv("PATH") : "";
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(bin);
  ::setenv("PATH", (".:" + alt).c_str(), 1);
  EXPECT_FALSE(prozess::finde_programm("zk-probe"));
  ::setenv("PATH", (alt + ":" + bin.string()).c_str(), 1);
  EXPECT_EQ(prozess::finde_programm("zk-probe"), bin / "zk-probe");
  ::setenv("PATH", alt.c_str(), 1);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(prozess::finde_programm("/bin/sh"), std::filesystem::path("/bin/sh"));
}

}  // namespace

TEST(ProzessEnde, AmEndeDerAnwendungStirbtJedeGruppe) {
  // alle_beenden() holds for the rest of the process: checked in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempOrdner t;
  auto datei = t.pfad / "pids";
  EXPECT_EXIT(
      {
        asio::io_context io;
        auto f = asio::co_spawn(io, prozess::ausfuehren(sh("sleep 30 & echo $$ $! > '" + datei.string() + "'; wait")),
                                asio::use_future);
        std::thread faden([&] { io.run(); });
        auto pids = pids_aus(datei);
        prozess::alle_beenden();
        // The awaiting run ends at once; the child and its grandchild are gone.
        bool beendet = f.wait_for(5s) == std::future_status::ready;
        faden.join();
        bool weg = pids.size() == 2 && !existiert(pids[0]) && !lebt(pids[1]);
        // Nothing starts afterwards.
        bool verweigert = !prozess::ausfuehren_jetzt(sh("true"));
        // The death test's child made a folder of its own and leaves by
        // exit(), which runs no destructor.
        std::error_code ec;
        std::filesystem::remove_all(t.pfad, ec);
        std::exit(beendet && weg && verweigert ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
