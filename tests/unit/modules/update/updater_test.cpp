#include "modules/update/updater.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hilfen.hpp"
#include "platform/datei.hpp"
#include "tar_bau.hpp"

namespace {

namespace fs = std::filesystem;
using Art = updater::Pruefung::Art;

TEST(Version, LesenUndVorrang) {
  for (const char* gut : {"0.4.19", "1.2.3-beta.1", "1.0.0-alpha+001", "10.20.30", "1.0.0+build.7"})
    EXPECT_TRUE(updater::version_lesen(gut).has_value()) << gut;
  for (const char* schlecht :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+", "v1.2.3", " 1.2.3"})
    EXPECT_FALSE(updater::version_lesen(schlecht).has_value()) << schlecht;

  // Each pair in ascending precedence (semver.org's own example chain).
  std::vector<const char*> kette{"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                 "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                                 "1.0.1",        "1.2.0",         "1.10.0",           "2.0.0"};
  for (std::size_t i = 0; i + 1 < kette.size(); ++i) {
    auto a = *updater::version_lesen(kette[i]), b = *updater::version_lesen(kette[i + 1]);
    EXPECT_LT(updater::vergleichen(a, b), 0) << kette[i] << " < " << kette[i + 1];
    EXPECT_GT(updater::vergleichen(b, a), 0);
  }
  EXPECT_EQ(updater::vergleichen(*updater::version_lesen("1.0.0+a"), *updater::version_lesen("1.0.0+b")), 0);
}

TEST(Feed, AuswertungGegenDieLaufendeVersion) {
  auto laufend = *updater::version_lesen("0.4.19");
  auto namen = updater::plattformen(true);
  ASSERT_EQ(namen, (std::vector<std::string>{"linux-x86_64-bundle", "linux-x86_64"}));
  const std::string plattform = R"("platforms":{"linux-x86_64":{"url":"https://h/b.tar.gz","signature":"S"}})";
  struct Fall {
    const char* name;
    std::string feed;
    Art art;
    std::string version_oder_text;
  };
  std::vector<Fall> faelle{
      {"neuer", R"({"version":"0.4.20","notes":"<b>neu</b>",)" + plattform + "}", Art::update, "0.4.20"},
      {"mit v", R"({"version":"v0.5.0",)" + plattform + "}", Art::update, "0.5.0"},
      {"paketart zuerst",
       R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"a","signature":"s"},"linux-x86_64-bundle":{"url":"b","signature":"s"}}})",
       Art::update, "0.5.0"},
      {"oben statt platforms", R"({"version":"0.5.0","url":"https://h/b","signature":"s"})", Art::update, "0.5.0"},
      {"gleich", R"({"version":"0.4.19",)" + plattform + "}", Art::kein_update, ""},
      {"aelter", R"({"version":"0.4.18",)" + plattform + "}", Art::kein_update, ""},
      {"vorabfassung der laufenden", R"({"version":"0.4.19-rc.1",)" + plattform + "}", Art::kein_update, ""},
      {"gueltiges datum", R"({"version":"0.4.20","pub_date":"2026-12-16T15:50:00.5+01:00",)" + plattform + "}",
       Art::update, "0.4.20"},
      {"keine plattform", R"({"version":"0.4.20","platforms":{"darwin-x86_64":{"url":"a","signature":"s"}}})",
       Art::keine_plattform, "linux-x86_64-bundle, linux-x86_64"},
      {"eintrag ohne signatur", R"({"version":"0.4.20","platforms":{"linux-x86_64":{"url":"a"}}})",
       Art::keine_plattform, "gesucht"},
      {"kein json", "<html>", Art::fehler, "kein JSON"},
      {"ohne version", R"({"platforms":{}})", Art::fehler, "ohne Versionsangabe"},
      {"version unlesbar", R"({"version":"neu",)" + plattform + "}", Art::fehler, "unlesbarer Version"},
      {"datum unlesbar", R"({"version":"0.4.20","pub_date":"gestern",)" + plattform + "}", Art::fehler,
       "unlesbarem Datum"},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto p = updater::feed_lesen(f.feed, laufend, namen);
    EXPECT_EQ(p.art, f.art) << p.text;
    if (f.art == Art::update)
      EXPECT_EQ(p.angebot.version, f.version_oder_text);
    else
      EXPECT_NE(p.text.find(f.version_oder_text), std::string::npos) << p.text;
  }
  auto p = updater::feed_lesen(faelle[0].feed, laufend, namen);
  EXPECT_EQ(p.angebot.notes, "<b>neu</b>");
  EXPECT_EQ(p.angebot.url, "https://h/b.tar.gz");
  EXPECT_EQ(updater::feed_lesen(faelle[2].feed, laufend, namen).angebot.url, "b");
  // A build tree knows no package kind and looks only for the plain name.
  EXPECT_EQ(updater::plattformen(false), std::vector<std::string>{"linux-x86_64"});
}

TEST(Feed, VertrauterKommentarBindetVersionUndDatei) {
  updater::Angebot a{"0.4.20", {}, "https://h/updates/zelkor-core-b-0.4.20-linux-x86_64.tar.gz?x=1", "s"};
  const std::string datei = "file:zelkor-core-b-0.4.20-linux-x86_64.tar.gz";
  EXPECT_TRUE(updater::kommentar_pruefen("timestamp:1 " + datei + " version:0.4.20 hashed", a).has_value());
  for (const std::string& k : {"timestamp:1 " + datei, "version:0.4.19 " + datei, "version:0.4.200 " + datei,
                               std::string("version:0.4.20 file:zelkor-core-b-0.4.18-linux-x86_64.tar.gz"),
                               std::string("version:0.4.20"), std::string("")})
    EXPECT_FALSE(updater::kommentar_pruefen(k, a).has_value()) << k;
}

TEST(Feed, NeuerAlsDerTelefonfassung) {
  struct Fall {
    const char *a, *b;
    bool neuer;
  };
  for (auto f : std::vector<Fall>{{"0.4.20", "0.4.19", true},
                                  {"1.2.0", "1.2", true},
                                  {"1.2", "1.2.0", false},
                                  {"1.10", "1.9", true},
                                  {"1.x", "1.0", false},
                                  {"1.0", "1.0", false},
                                  {"+2", "1", true},
                                  {"18446744073709551615", "18446744073709551614", true},
                                  {"18446744073709551616", "1", false}})
    EXPECT_EQ(updater::neuer_als(f.a, f.b), f.neuer) << f.a << " vs " << f.b;
}

// An installed bundle with its old version, beside which the new one lands.
class Einspielen : public ::testing::Test {
 protected:
  test::TempOrdner o;
  fs::path wurzel = o.pfad / "install" / "zelkor-core-b";
  void SetUp() override {
    fs::create_directories(wurzel / "bin");
    fs::create_directories(wurzel / "share/zelkor-core-b");
    (void)datei::ersetzen(wurzel / "bin/zelkor-core-b", "alt", 0755);
    (void)datei::ersetzen(wurzel / updater::kVersionsdatei, "0.4.19\n", 0644);
  }
  std::string inhalt(const fs::path& p) { return datei::lesen(p).value_or("<fehlt>"); }
  // Only the root (and, after a swap, the old folder) lie in the folder.
  std::vector<std::string> nachbarn() {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(wurzel.parent_path())) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
};

TEST_F(Einspielen, TauschtDenOrdnerUndBehaeltDenAltenBisZumStart) {
  auto r = updater::einspielen(test::paket("0.4.20", "neu").gz(), wurzel, "0.4.20");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), "neu");
  EXPECT_EQ(inhalt(wurzel / updater::kVersionsdatei), "0.4.20\n");
  EXPECT_EQ(inhalt(updater::alte_fassung(wurzel) / "bin/zelkor-core-b"), "alt");
  EXPECT_EQ(nachbarn(), (std::vector<std::string>{"zelkor-core-b", "zelkor-core-b.alt"}));

  // A second update replaces the kept folder; the start removes it.
  ASSERT_TRUE(updater::einspielen(test::paket("0.4.21", "neuer").gz(), wurzel, "0.4.21").has_value());
  EXPECT_EQ(inhalt(updater::alte_fassung(wurzel) / "bin/zelkor-core-b"), "neu");
  updater::aufraeumen(wurzel);
  EXPECT_EQ(nachbarn(), std::vector<std::string>{"zelkor-core-b"});
  EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), "neuer");
}

TEST_F(Einspielen, FalschesPaketLaesstDieInstallationUnberuehrt) {
  test::Tar zwei = test::paket("0.4.20");
  zwei.ordner("zweiter");
  struct Fall {
    const char* name;
    std::string archiv;
    const char* fehler;
  };
  std::vector<Fall> faelle{
      // An older bundle signed under the newer version's comment.
      {"aelteres paket", test::paket("0.4.18").gz(), "enthält Version 0.4.18 statt 0.4.20"},
      {"ohne programm", test::Tar().ordner("w").datei("w/share/zelkor-core-b/version", "0.4.20").gz(), "unvollständig"},
      {"zwei ordner", zwei.gz(), "unvollständig"},
      {"abgeschnitten", test::paket("0.4.20").gz().substr(0, 60), "unvollständig"},
      {"feindlich", test::Tar().verweis("w", "/").gz(), "außerhalb"},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto r = updater::einspielen(f.archiv, wurzel, "0.4.20");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(f.fehler), std::string::npos) << r.error();
    EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), "alt");
    EXPECT_EQ(nachbarn(), std::vector<std::string>{"zelkor-core-b"});
  }
}

// After the swap the bundle's folder is the installation, under the
// installation's name: a link may lead anywhere inside that folder, never to
// it from above or out of it.
TEST_F(Einspielen, VerknuepfungenBleibenImPaketordner) {
  const std::string w = "zelkor-core-b-0.4.20-linux-x86_64/";
  struct Fall {
    const char* name;
    std::vector<std::pair<std::string, std::string>> verweise;  // (entry below the bundle's folder, target)
    bool erlaubt;
  };
  std::vector<Fall> faelle{
      {"nebenan", {{"bin/auch", "zelkor-core-b"}}, true},
      {"hinauf und wieder hinein", {{"share/zelkor-core-b/prog", "../../bin/zelkor-core-b"}}, true},
      {"der paketordner selbst", {{"share/oben", ".."}}, true},
      {"kette innen", {{"share/l", ".."}, {"share/m", "l/bin"}}, true},
      {"eltern", {{"eltern", ".."}}, false},
      {"hinaus", {{"share/fremd", "../../irgendwas"}}, false},
      {"ueber den eigenen namen", {{"selbst", "../" + w + "bin"}}, false},
      {"kette hinaus", {{"share/l", ".."}, {"share/m", "l/.."}}, false},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const std::string vorher = inhalt(wurzel / "bin/zelkor-core-b");
    auto paket = test::paket("0.4.20", f.name);
    for (auto& [name, ziel] : f.verweise) paket.verweis(w + name, ziel);
    auto r = updater::einspielen(paket.gz(), wurzel, "0.4.20");
    if (!f.erlaubt) {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(r.error().find("nach außerhalb"), std::string::npos) << r.error();
      EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), vorher);
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), f.name);
    auto innen = fs::canonical(wurzel).string();
    auto wohin = fs::weakly_canonical(wurzel / f.verweise.back().first).string();
    EXPECT_TRUE(wohin == innen || wohin.starts_with(innen + "/")) << wohin;
  }
}

TEST_F(Einspielen, NichtBeschreibbarerOrdnerWirdKlarGemeldet) {
  // The folder holding the installation belongs to root and is closed to
  // others; the update runs as an ordinary user (root may write anywhere).
  fs::permissions(o.pfad, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(wurzel.parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  auto archiv = test::paket("0.4.20", "neu").gz();
  int rohr[2];
  ASSERT_EQ(::pipe(rohr), 0);
  pid_t kind = ::fork();
  if (kind == 0) {
    ::close(rohr[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    auto r = updater::einspielen(archiv, wurzel, "0.4.20");
    std::string text = r ? std::string("ERFOLG") : r.error();
    (void)!::write(rohr[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(rohr[1]);
  std::string text;
  char puffer[512];
  for (ssize_t n; (n = ::read(rohr[0], puffer, sizeof puffer)) > 0;) text.append(puffer, static_cast<std::size_t>(n));
  ::close(rohr[0]);
  int status = 0;
  ::waitpid(kind, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(text.find("Der Ordner " + wurzel.parent_path().string() + " ist nicht beschreibbar"), std::string::npos)
      << text;
  fs::permissions(wurzel.parent_path(), fs::perms::owner_all);
  EXPECT_EQ(inhalt(wurzel / "bin/zelkor-core-b"), "alt");
  EXPECT_EQ(nachbarn(), std::vector<std::string>{"zelkor-core-b"});
}

}  // namespace
