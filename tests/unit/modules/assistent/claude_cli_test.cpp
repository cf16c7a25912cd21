// The probe of the vendor's command-line client against a recording fake
// client: where it is looked for, what it is asked, and how each answer reads.
#include <fstream>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "modules/assistent/claude.hpp"
#include "platform/testnaht.hpp"

namespace {

using test::lies;

using befehle::json;
using test::rufe;
namespace fs = std::filesystem;

struct CliProbe : testing::Test {
  test::TestApp t;
  fs::path heim = t.ordner.pfad / "heim";
  fs::path bin = t.ordner.pfad / "bin";
  fs::path protokoll = t.ordner.pfad / "aufrufe";
  std::string alter_pfad = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string altes_heim = std::getenv("HOME") ? std::getenv("HOME") : "";

  void SetUp() override {
    if (fs::exists("/usr/local/bin/claude") || fs::exists("/opt/homebrew/bin/claude"))
      GTEST_SKIP() << "a real client is installed on this machine";
    fs::create_directories(heim);
    fs::create_directories(bin);
    ::setenv("HOME", heim.c_str(), 1);
    ::setenv("PATH", bin.c_str(), 1);
    ::setenv("ZELKOR_STUB_PROTOKOLL", protokoll.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", alter_pfad.c_str(), 1);
    ::setenv("HOME", altes_heim.c_str(), 1);
    ::unsetenv("ZELKOR_STUB_PROTOKOLL");
    ::unsetenv("ZELKOR_TEST_ZEITRAFFER");
    testnaht::neu_lesen();
  }

  // A fake client: records its folder and arguments, then answers the
  // version query and the login status as told.
  void client(const fs::path& wo, const std::string& version, const std::string& login,
              const std::string& version_code = "0", const std::string& login_code = "0") {
    fs::create_directories(wo.parent_path());
    std::ofstream(wo) << "#!/bin/sh\n"
                         "echo \"$(pwd) $*\" >> \"$ZELKOR_STUB_PROTOKOLL\"\n"
                         "if [ \"$1\" = --version ]; then "
                      << version << "; exit " << version_code << "; fi\n"
                      << login << "\nexit " << login_code << "\n";
    fs::permissions(wo, fs::perms::owner_all);
  }

  json status() { return rufe(t.app, "get_claude_cli_status").wert; }
};

const json kNicht = {{"installed", false}, {"logged_in", false}, {"method", "none"}, {"version", nullptr}};

TEST_F(CliProbe, NichtsGefunden) {
  EXPECT_EQ(status().dump(), kNicht.dump()) << "members in order";
  EXPECT_FALSE(fs::exists(protokoll));
}

TEST_F(CliProbe, AntwortenLesen) {
  struct Fall {
    const char* version;
    const char* login;
    const char* version_code;
    const char* login_code;
    json erwartet;
  } faelle[] = {
      {"echo ' 2.1.0 (Claude Code) '",
       R"(echo '{"loggedIn":true,"authMethod":"claude.ai"}')",
       "0",
       "0",
       {{"installed", true}, {"logged_in", true}, {"method", "claude.ai"}, {"version", "2.1.0 (Claude Code)"}}},
      {"echo '   '",
       R"(echo '{"loggedIn":true}')",
       "0",
       "0",
       {{"installed", true}, {"logged_in", true}, {"method", "none"}, {"version", ""}}},
      {"echo 2.0",
       "echo 'bitte anmelden'",
       "0",
       "0",
       {{"installed", true}, {"logged_in", false}, {"method", "none"}, {"version", "2.0"}}},
      {"echo 2.0",
       R"(echo '{"loggedIn":"true","authMethod":""}')",
       "0",
       "0",
       {{"installed", true}, {"logged_in", false}, {"method", ""}, {"version", "2.0"}}},
      {"echo 2.0",
       R"(echo '{"loggedIn":false,"authMethod":"api_key"}')",
       "0",
       "3",
       {{"installed", true}, {"logged_in", false}, {"method", "api_key"}, {"version", "2.0"}}},
      {"echo 2.0",
       R"(echo '[true]')",
       "0",
       "0",
       {{"installed", true}, {"logged_in", false}, {"method", "none"}, {"version", "2.0"}}},
      {"echo 2.0", "true", "1", "0", kNicht},
  };
  for (const auto& f : faelle) {
    client(bin / "claude", f.version, f.login, f.version_code, f.login_code);
    EXPECT_EQ(status(), f.erwartet) << f.version << " / " << f.login;
  }
  // Asked in the data folder, the version first, then the login state.
  const std::string ordner = t.daten.string();
  EXPECT_NE(lies(protokoll).find(ordner + " --version\n" + ordner + " auth status --json\n"), std::string::npos)
      << lies(protokoll);
}

TEST_F(CliProbe, OrteInIhrerReihenfolge) {
  // A stored path that names nothing is passed over.
  fs::create_directories(t.daten);
  std::ofstream(t.daten / "auth.json") << R"({"claude_cli_path":")" + (t.ordner.pfad / "fehlt").string() + R"("})";
  // A relative PATH entry is passed over even when the folder holds a client.
  fs::create_directories(t.ordner.pfad / "rel");
  client(t.ordner.pfad / "rel" / "claude", "echo relativ", "true");
  ::setenv("PATH", ("rel:" + bin.string()).c_str(), 1);
  auto alt = fs::current_path();
  fs::current_path(t.ordner.pfad);
  EXPECT_EQ(status(), kNicht);
  fs::current_path(alt);

  client(bin / "claude", "echo pfad", "true");
  EXPECT_EQ(status()["version"], "pfad");
  client(heim / ".npm-global/lib/node_modules/@anthropic-ai/claude-code/bin/claude", "echo npm", "true");
  EXPECT_EQ(status()["version"], "npm");
  client(heim / ".local/bin/claude", "echo lokal", "true");
  EXPECT_EQ(status()["version"], "lokal");
}

TEST_F(CliProbe, GespeicherterPfadZuerst) {
  client(bin / "claude", "echo pfad", "true");
  client(t.ordner.pfad / "eigen" / "claude", "echo eigen", "true");
  fs::create_directories(t.daten);
  std::ofstream(t.daten / "auth.json") << R"({"claude_cli_path":")" + (t.ordner.pfad / "eigen" / "claude").string() +
                                              R"("})";
  EXPECT_EQ(status()["version"], "eigen");
}

TEST_F(CliProbe, HaengenderClientZaehltAlsNichtDa) {
  ::setenv("ZELKOR_TEST_ZEITRAFFER", "8", 1);  // the 8-second limit becomes one second
  testnaht::neu_lesen();
  for (auto [version, login] : {std::pair{"exec /bin/sleep 30", "true"}, std::pair{"echo 2.0", "exec /bin/sleep 30"}}) {
    client(bin / "claude", version, login);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(status(), kNicht) << version << " / " << login;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
