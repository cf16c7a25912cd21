/*
 * Tests how a report becomes an HTML file in the download folder and how it is opened again. File
 * name and page are checked as plain functions, then saving and opening run through the app's
 * commands. For these the fixture redirects HOME and PATH, so files land in a temporary folder and
 * a recording script takes the place of xdg-open. Saving never overwrites a different report of
 * the same title, and opening accepts only files that count as saved reports once their path is
 * resolved.
 */
#include "modules/journal/report_datei.hpp"
#include "dateien.hpp"

#include <chrono>
#include <fstream>
#include <thread>

#include "hilfen.hpp"

namespace {

using test::lies;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::rufe;

// Letters and digits of any script stay, and every other character becomes one dash, so ": " turns
// into two. As slashes and dots are replaced as well, a title cannot lead out of the folder.
TEST(Berichtsdatei, Dateinamen) {
  struct Fall {
    std::string titel, name;
  } faelle[] = {
      {"BTC 1h 2024/01", "Zelkor-Core-Abschlussbericht-BTC-1h-2024-01.html"},
      {"Übersicht: März", "Zelkor-Core-Abschlussbericht-Übersicht--März.html"},
      {"", "Zelkor-Core-Abschlussbericht-.html"},
      {"../../etc/passwd", "Zelkor-Core-Abschlussbericht-------etc-passwd.html"},
      {"x²_ß.日本", "Zelkor-Core-Abschlussbericht-x²-ß-日本.html"},
      {"a\nb\x01", "Zelkor-Core-Abschlussbericht-a-b-.html"},
  };
  for (const auto& f : faelle) EXPECT_EQ(report::dateiname(f.titel), f.name) << f.titel;
  // Capped: a file name stays far below the 255 bytes a folder entry may hold.
  EXPECT_EQ(report::dateiname(std::string(400, 'a')),
            "Zelkor-Core-Abschlussbericht-" + std::string(150, 'a') + ".html");
  // Bytes that are not valid UTF-8 must not get around the cap either.
  EXPECT_LE(report::dateiname(std::string(100, 'x') + std::string(300, '\xE4')).size(), 200u);
  std::string umlaute;
  for (int i = 0; i < 100; ++i) umlaute += "ä";
  // The prefix has 29 bytes, the ending 5, and the title gets 150 between them. At two bytes each,
  // 75 of the 100 umlauts fit.
  EXPECT_EQ(report::dateiname(umlaute).size(), 29u + 150u + 5u) << "cut at a character boundary";
}

TEST(Berichtsdatei, Seite) {
  // Only the title is escaped; the style and the body go in as they are. The given style stands
  // before the print rules, so those win where both set the same property with equal weight.
  auto s = report::seite("BTC <b>&\"x\"</b>", ".k{color:red}", "<div class=\"bericht\">Hallo</div>");
  EXPECT_EQ(s,
            "<!doctype html>\n"
            "<html lang=\"de\">\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
            "<title>Zelkor·Core — Abschlussbericht BTC &lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;</title>\n"
            "<style>\n"
            "body { margin:0; background:#0d1520; color:#d6e2ef;\n"
            "font:14px/1.6 -apple-system,\"Segoe UI\",Roboto,sans-serif; }\n"
            ".blatt { max-width:960px; margin:0 auto; padding:26px 22px 60px; }\n"
            "@media screen and (max-width:560px) { .blatt { padding:16px 12px 40px; } }\n"
            ".k{color:red}\n"
            "@media print {\n"
            "@page { margin:12mm; }\n"
            "body { background:#fff; }\n"
            ".blatt { max-width:none; padding:0; }\n"
            "}\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<div class=\"blatt\">\n"
            "<div class=\"bericht\">Hallo</div>\n"
            "</div>\n"
            "</body>\n"
            "</html>\n");
}

// A home folder of the test's own, and a recording xdg-open first on PATH.
struct Datei : testing::Test {
  test::TestApp t;
  test::TempOrdner heim;
  // Both paths are built from the temporary folder and must stay declared after it.
  fs::path downloads = heim.pfad / "Downloads";
  fs::path protokoll = heim.pfad / "geoeffnet";
  // The old values are saved while the fixture is constructed, before SetUp changes them. A
  // variable that is not set gives a null pointer, which a string must not be built from.
  std::string alter_pfad = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string altes_heim = std::getenv("HOME") ? std::getenv("HOME") : "";

  void SetUp() override {
    fs::create_directories(heim.pfad / "bin");
    // The script writes its arguments one per line to a temporary file and then renames it. The
    // record thus appears complete or not at all, and geoeffnet can go by its existence alone.
    std::ofstream(heim.pfad / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << protokoll.string() << ".tmp\"\nmv \"" << protokoll.string()
        << ".tmp\" \"" << protokoll.string() << "\"\n";
    // Without the execute bit the search through PATH would pass over the script and could reach
    // the system's own xdg-open.
    fs::permissions(heim.pfad / "bin" / "xdg-open", fs::perms::owner_all);
    ::setenv("PATH", ((heim.pfad / "bin").string() + ":" + alter_pfad).c_str(), 1);
    ::setenv("HOME", heim.pfad.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (heim.pfad / ".config").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", alter_pfad.c_str(), 1);
    ::setenv("HOME", altes_heim.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  befehle::Antwort speichern(const std::string& titel, const std::string& html = "<p>x</p>") {
    return rufe(t.app, "bericht_als_datei", {{"html", html}, {"css", ""}, {"titel", titel}});
  }
  befehle::Antwort oeffnen(const fs::path& p) { return rufe(t.app, "bericht_oeffnen", {{"pfad", p.string()}}); }
  // The opener may still be running when the command returns, so this waits up to 250 * 20 ms,
  // five seconds, for the record. Removing it afterwards keeps the next call from reading an old
  // one.
  std::string geoeffnet() {
    for (int i = 0; i < 250 && !fs::exists(protokoll); ++i) std::this_thread::sleep_for(20ms);
    auto r = lies(protokoll);
    fs::remove(protokoll);
    return r;
  }
};

// SetUp creates no download folder, so the first save has to. The test then follows one title
// through saves of equal and of different content.
TEST_F(Datei, SpeichernImDownloadOrdnerUndErsetzen) {
  auto a = speichern("BTC 1h 2024/01", "<p>eins</p>");
  ASSERT_TRUE(a.ok) << a.wert;
  const fs::path pfad = downloads / "Zelkor-Core-Abschlussbericht-BTC-1h-2024-01.html";
  EXPECT_EQ(a.wert, pfad.string());
  EXPECT_NE(lies(pfad).find("<title>Zelkor·Core — Abschlussbericht BTC 1h 2024/01</title>"), std::string::npos);
  // The same page again replaces its own file.
  EXPECT_EQ(speichern("BTC 1h 2024/01", "<p>eins</p>").wert, a.wert);
  // One entry in the folder proves that saving the same page again left no numbered copy behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 1);
  // Another report under the same title never replaces it: it takes the
  // next free number, and saved again, keeps that one.
  auto b = speichern("BTC 1h 2024/01", "<p>zwei</p>");
  ASSERT_TRUE(b.ok) << b.wert;
  const fs::path zweiter = downloads / "Zelkor-Core-Abschlussbericht-BTC-1h-2024-01-2.html";
  EXPECT_EQ(b.wert, zweiter.string());
  EXPECT_NE(lies(pfad).find("<p>eins</p>"), std::string::npos);
  EXPECT_NE(lies(zweiter).find("<p>zwei</p>"), std::string::npos);
  EXPECT_EQ(speichern("BTC 1h 2024/01", "<p>zwei</p>").wert, b.wert);
  // The third different page gets number 3, as the plain name and number 2 are held by other
  // reports.
  EXPECT_EQ(speichern("BTC 1h 2024/01", "<p>drei</p>").wert,
            (downloads / "Zelkor-Core-Abschlussbericht-BTC-1h-2024-01-3.html").string());
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 3);
  // Opening works for numbered files as well.
  EXPECT_TRUE(oeffnen(zweiter).ok);
  EXPECT_EQ(geoeffnet(), zweiter.string() + "\n");
}

// Bytes this process has read so far, by any thread.
std::uint64_t gelesen() {
  std::ifstream io("/proc/self/io");
  std::string name;
  std::uint64_t n = 0;
  while (io >> name >> n)
    if (name == "rchar:") return n;
  return 0;
}

TEST_F(Datei, FruehereBerichteDesTitelsWerdenNichtGanzGelesen) {
  // Saving once read every earlier report of the title in full: with 0.5 MB
  // reports, save 100 read 50 MB. One of another size is not read at all,
  // one of the same size only up to where it differs.
  const std::size_t gross = 500'000;
  std::vector<std::string> pfade;
  for (int i = 0; i < 20; ++i) {
    // The first ten pages differ in length by one byte each. The other ten are three digits plus
    // the same filler, so they are equally long and differ only within those digits.
    std::string html = i < 10 ? std::string(gross + i, 'x') : std::to_string(100 + i) + std::string(gross, 'x');
    auto a = speichern("BTC", html);
    ASSERT_TRUE(a.ok) << a.wert;
    pfade.push_back(a.wert.get<std::string>());
  }
  const auto vorher = gelesen();
  // The new page has 500003 filler and digit bytes, as long as eleven of the earlier ones: the ten
  // with digits and the fourth of the others. Reading those in full would take about 5.5 MB; the
  // limit below is less than a single report.
  auto neu = speichern("BTC", "999" + std::string(gross, 'x'));
  const auto danach = gelesen();
  ASSERT_TRUE(neu.ok) << neu.wert;
  EXPECT_EQ(neu.wert, (downloads / "Zelkor-Core-Abschlussbericht-BTC-21.html").string());
  EXPECT_LT(danach - vorher, gross) << "bytes read for one save beside 20 earlier reports";

  // The same page again still finds its own file, of either kind.
  EXPECT_EQ(speichern("BTC", std::string(gross + 4, 'x')).wert, pfade[4]);
  EXPECT_EQ(speichern("BTC", "115" + std::string(gross, 'x')).wert, pfade[15]);
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 21);
}

// The folder named in user-dirs.dirs takes precedence over Downloads, with $HOME in it replaced by
// the test's home.
TEST_F(Datei, DownloadOrdnerAusDenBenutzerordnern) {
  fs::create_directories(heim.pfad / ".config");
  std::ofstream(heim.pfad / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Heruntergeladen\"\n";
  auto a = speichern("x");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert, (heim.pfad / "Heruntergeladen" / "Zelkor-Core-Abschlussbericht-x.html").string());
}

// A folder that holds the wanted name is an error and does not make the save move on to the next
// number. Only the start of the message is fixed, since a reason follows it.
TEST_F(Datei, NichtSchreibbar) {
  fs::create_directories(downloads / "Zelkor-Core-Abschlussbericht-x.html");  // a folder in the way
  auto a = speichern("x");
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.wert.get<std::string>().rfind("Datei nicht schreibbar: ", 0), 0u) << a.wert;
}

TEST_F(Datei, OeffnenNurEigeneBerichte) {
  const fs::path pfad = speichern("ETH").wert.get<std::string>();
  auto a = oeffnen(pfad);
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(geoeffnet(), pfad.string() + "\n");

  // Judged by the resolved path: through ".." and through a link.
  fs::create_directories(downloads / "unter");
  // The subfolder must exist for ".." to be resolved through it. The record shows that the opener
  // gets the resolved path and not the one passed in.
  EXPECT_TRUE(oeffnen(downloads / "unter" / ".." / pfad.filename()).ok);
  EXPECT_EQ(geoeffnet(), pfad.string() + "\n");
  fs::create_symlink(pfad, heim.pfad / "verweis.html");
  EXPECT_TRUE(oeffnen(heim.pfad / "verweis.html").ok);
  EXPECT_EQ(geoeffnet(), pfad.string() + "\n");

  // The ending is compared without regard to case.
  std::ofstream(downloads / "Zelkor-Core-Abschlussbericht-y.HTML") << "x";
  EXPECT_TRUE(oeffnen(downloads / "Zelkor-Core-Abschlussbericht-y.HTML").ok);
  EXPECT_EQ(geoeffnet(), (downloads / "Zelkor-Core-Abschlussbericht-y.HTML").string() + "\n");

  const std::string nur = "Nur gespeicherte Berichte lassen sich hier öffnen.";
  std::ofstream(downloads / "Zelkor-Core-Abschlussbericht-y.htm") << "x";
  std::ofstream(downloads / "fremd.html") << "<script>";
  std::ofstream(heim.pfad / "Zelkor-Core-Abschlussbericht-z.html") << "x";
  // The reverse of the link above: it lies in the right folder under a fitting name, but its
  // target is outside, and the target decides.
  fs::create_symlink(heim.pfad / "Zelkor-Core-Abschlussbericht-z.html",
                     downloads / "Zelkor-Core-Abschlussbericht-link.html");
  // Each path breaks one condition: the ending, the name's beginning, the folder, the target of
  // the link, and last a folder in place of a file.
  for (auto p : {downloads / "Zelkor-Core-Abschlussbericht-y.htm", downloads / "fremd.html",
                 heim.pfad / "Zelkor-Core-Abschlussbericht-z.html",
                 downloads / "Zelkor-Core-Abschlussbericht-link.html", downloads})
    EXPECT_EQ(oeffnen(p).wert, nur) << p;
  // This name lacks the report prefix too, so the message shows that existence is checked before
  // the name.
  EXPECT_EQ(oeffnen(downloads / "gibt-es-nicht.html").wert, "Bericht nicht gefunden.");
  EXPECT_FALSE(fs::exists(protokoll)) << "nothing else was opened";
}

}  // namespace
