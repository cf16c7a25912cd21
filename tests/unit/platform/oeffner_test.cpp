// browser_oeffnen against a recording stand-in for xdg-open first on PATH.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string_view>
#include <thread>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "platform/oeffner.hpp"

namespace {

using test::lies;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Children of this process started as `programm`: running, or ended and not
// yet reaped (zombies).
int kinder(std::string_view programm) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc")) {
    auto name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while it is read: then it counts no more.
    std::ifstream f(e.path() / "stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    auto zu = stat.rfind(')');
    if (zu == std::string::npos) continue;
    char zustand = 0;
    int eltern = 0;
    auto auf = stat.find('(');
    if (auf == std::string::npos || std::string_view(stat).substr(auf + 1, zu - auf - 1) != programm) continue;
    if (std::sscanf(stat.c_str() + zu + 1, " %c %d", &zustand, &eltern) == 2 && eltern == ::getpid()) ++n;
  }
  return n;
}

struct Oeffner : testing::Test {
  test::TempOrdner t;
  fs::path protokoll = t.pfad / "aufrufe";
  std::string alter_pfad = std::getenv("PATH") ? std::getenv("PATH") : "";

  void SetUp() override {
    fs::create_directories(t.pfad / "bin");
    // Writes its argument count, each argument on a line, and what its open
    // file descriptors point to; then the line "ENDE".
    std::ofstream(t.pfad / "bin" / "xdg-open")
        << "#!/bin/sh\n"
           "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done;"
           " ls -l /proc/$$/fd/ | tr '\\n' ' '; echo; echo ENDE; } > \"$ZELKOR_STUB_PROTOKOLL.tmp\"\n"
           "mv \"$ZELKOR_STUB_PROTOKOLL.tmp\" \"$ZELKOR_STUB_PROTOKOLL\"\n";
    fs::permissions(t.pfad / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((t.pfad / "bin").string() + ":" + alter_pfad).c_str(), 1);
    ::setenv("ZELKOR_STUB_PROTOKOLL", protokoll.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", alter_pfad.c_str(), 1);
    ::unsetenv("ZELKOR_STUB_PROTOKOLL");
  }
  // The stand-in's record, once it has written it.
  std::string aufruf() {
    for (int i = 0; i < 1500 && !fs::exists(protokoll); ++i) std::this_thread::sleep_for(20ms);
    auto r = lies(protokoll);
    fs::remove(protokoll);
    return r;
  }
};

TEST_F(Oeffner, UebergibtDieNormalisierteAdresseAlsEinzigesArgument) {
  struct Fall {
    const char* adresse;
    const char* argument;
  };
  for (auto [adresse, argument] : std::initializer_list<Fall>{
           {"  https://Example.COM  ", "https://example.com/"},
           {"http://localhost:8080/panel?x=1#oben", "http://localhost:8080/panel?x=1#oben"},
           {"https://h/$(touch boese); `id` 'x'", "https://h/$(touch%20boese);%20%60id%60%20'x'"},
           {"https://203.0.113.7:8443/zelkor/", "https://203.0.113.7:8443/zelkor/"},
       }) {
    ASSERT_TRUE(browser_oeffnen(adresse)) << adresse;
    auto r = aufruf();
    EXPECT_TRUE(r.starts_with("1\n" + std::string(argument) + "\n")) << adresse << "\n" << r;
  }
  EXPECT_FALSE(fs::exists("boese"));
}

TEST_F(Oeffner, LehntUnerlaubteAdressenAbOhneZuStarten) {
  struct Fall {
    const char* adresse;
    const char* fehler;
  };
  for (auto [adresse, fehler] : std::initializer_list<Fall>{
           {"http://192.168.1.5/", "Die Adresse muss mit https:// beginnen."},
           {"file:///etc/passwd", "Die Adresse muss mit https:// beginnen."},
           {"javascript:alert(1)", "Die Adresse muss mit https:// beginnen."},
           {"-a https://x", "Ungültige Adresse"},
           {"www.example.com", "Ungültige Adresse"},
           {"https://exa mple.com", "Ungültige Adresse"},
       }) {
    auto r = browser_oeffnen(adresse);
    ASSERT_FALSE(r) << adresse;
    EXPECT_EQ(r.error(), fehler) << adresse;
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(protokoll));
}

TEST_F(Oeffner, GibtKeineDateienWeiterUndRaeumtAuf) {
  // Deliberately inheritable. Judged by its file, not its number: the
  // stand-in's shell has descriptors of its own (its script, pipes) that
  // may have any number.
  const fs::path geerbt = t.pfad / "geerbt";
  std::ofstream(geerbt) << "x";
  int fd = ::open(geerbt.c_str(), O_RDONLY);
  ASSERT_GE(fd, 3);
  ASSERT_TRUE(browser_oeffnen("https://example.com"));
  auto r = aufruf();
  ::close(fd);
  auto zeile = r.substr(0, r.find("\nENDE"));
  zeile = zeile.substr(zeile.rfind('\n') + 1);
  EXPECT_NE(zeile.find(" 0 -> /dev/null"), std::string::npos) << r;
  EXPECT_EQ(zeile.find(geerbt.string()), std::string::npos) << "open descriptors: " << zeile;
  // The stand-in may still be ending after its record, and is reaped on a
  // thread of its own: waited for until it is gone, not merely until it is
  // not (yet) a zombie. One never reaped stays a zombie and fails here.
  for (int i = 0; i < 1500 && kinder("xdg-open") > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kinder("xdg-open"), 0);
}

TEST_F(Oeffner, FehlendesProgrammIstEinFehler) {
  ::setenv("PATH", (t.pfad / "leer").c_str(), 1);
  auto r = browser_oeffnen("https://example.com");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Browser ließ sich nicht öffnen: No such file or directory");
}

}  // namespace
