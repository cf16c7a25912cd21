#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "dateien.hpp"
#include "db/speicherdatei.hpp"
#include "hilfen.hpp"
#include "platform/datei.hpp"

namespace {

using test::lies;
using test::modus;

using ojson = speicherdatei::json;

TEST(Speicherdatei, FehlendeDateiIstLeerUndEntstehtErstBeimSpeichern) {
  test::TempOrdner t;
  auto ordner = t.pfad / "neu" / "daten";
  auto s = speicherdatei::oeffnen(ordner, "auth.json");
  ASSERT_TRUE(s) << s.error();
  EXPECT_FALSE((*s)->lesen("claude_auth"));
  EXPECT_FALSE(std::filesystem::exists(ordner));

  (*s)->setzen("claude_auth", ojson{{"kind", "ApiKey"}});
  ASSERT_TRUE((*s)->speichern());
  EXPECT_EQ(lies(ordner / "auth.json"), "{\n  \"claude_auth\": {\n    \"kind\": \"ApiKey\"\n  }\n}\n");
  EXPECT_EQ(modus(ordner / "auth.json"), 0600u);
  EXPECT_EQ(modus(ordner), 0700u);
  // Only the file itself remains; no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ordner), {}), 1);
}

TEST(Speicherdatei, AlleAufruferTeilenSichEinenSpeicher) {
  test::TempOrdner t;
  auto a = speicherdatei::oeffnen(t.pfad, "briefing.json");
  auto b = speicherdatei::oeffnen(t.pfad / "." / "x" / "..", "briefing.json");
  ASSERT_TRUE(a && b);
  (*a)->setzen("fmp_key", "k");
  EXPECT_EQ((*b)->lesen("fmp_key"), ojson("k"));
  EXPECT_TRUE((*b)->loeschen("fmp_key"));
  EXPECT_FALSE((*a)->loeschen("fmp_key"));
}

TEST(Speicherdatei, UnlesbareDateiIstEinFehlerUndBleibtUnberuehrt) {
  struct Fall {
    const char* inhalt;
    const char* fehler;
  };
  for (auto [inhalt, fehler] :
       std::initializer_list<Fall>{{"{\"a\":", "Speicherdatei briefing.json ist unlesbar: kein gültiges JSON"},
                                   {"[1,2]", "Speicherdatei briefing.json ist unlesbar: kein JSON-Objekt"},
                                   {"", "Speicherdatei briefing.json ist unlesbar: kein gültiges JSON"}}) {
    test::TempOrdner t;
    std::ofstream(t.pfad / "briefing.json") << inhalt;
    auto s = speicherdatei::oeffnen(t.pfad, "briefing.json");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), fehler);
    EXPECT_EQ(lies(t.pfad / "briefing.json"), inhalt);
  }
}

TEST(Speicherdatei, SpeichernErsetztDieDateiUndMachtSiePrivat) {
  test::TempOrdner t;
  auto pfad = t.pfad / "auth.json";
  std::ofstream(pfad) << R"({"claude_auth":{"kind":"ApiKey","value":"sk-alt"},"claude_model":"opus"})";
  ::chmod(pfad.c_str(), 0644);
  auto s = speicherdatei::oeffnen(t.pfad, "auth.json");
  ASSERT_TRUE(s);
  (*s)->setzen("claude_auth", ojson{{"kind", "ApiKey"}});
  ASSERT_TRUE((*s)->speichern());
  EXPECT_EQ(modus(pfad), 0600u);
  EXPECT_EQ(ojson::parse(lies(pfad)), ojson::parse(R"({"claude_auth":{"kind":"ApiKey"},"claude_model":"opus"})"));
  EXPECT_EQ(lies(pfad).find("sk-alt"), std::string::npos);
}

TEST(Speicherdatei, SpeichernSchreibtNieDurchEinenVerweis) {
  test::TempOrdner t;
  std::ofstream(t.pfad / "anderswo.json") << "{}";
  std::filesystem::create_symlink(t.pfad / "anderswo.json", t.pfad / "briefing.json");
  auto s = speicherdatei::oeffnen(t.pfad, "briefing.json");
  ASSERT_TRUE(s);
  (*s)->setzen("fmp_key", "geheim");
  ASSERT_TRUE((*s)->speichern());
  EXPECT_EQ(lies(t.pfad / "anderswo.json"), "{}");
  EXPECT_FALSE(std::filesystem::is_symlink(t.pfad / "briefing.json"));
  EXPECT_EQ(modus(t.pfad / "briefing.json"), 0600u);
}

TEST(Speicherdatei, SpeicherfehlerWirdGemeldet) {
  test::TempOrdner t;
  auto s = speicherdatei::oeffnen(t.pfad / "ordner", "auth.json");
  ASSERT_TRUE(s) << "the folder is only needed for saving";
  std::ofstream(t.pfad / "ordner") << "eine Datei, wo der Ordner hingehört";
  (*s)->setzen("a", 1);
  auto r = (*s)->speichern();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Speicherdatei auth.json ließ sich nicht speichern: ")) << r.error();
}

TEST(Speicherdatei, NamenMuessenSchlichteDateinamenSein) {
  test::TempOrdner t;
  for (const char* name : {"", ".", "..", "../auth.json", "a/b.json"}) {
    auto s = speicherdatei::oeffnen(t.pfad, name);
    ASSERT_FALSE(s) << name;
    EXPECT_EQ(s.error(), "Ungültiger Name einer Speicherdatei: " + std::string(name));
  }
}

TEST(Speicherdatei, GleichzeitigesSchreibenVerliertNichts) {
  test::TempOrdner t;
  std::vector<std::thread> faeden;
  for (int i = 0; i < 8; ++i)
    faeden.emplace_back([&, i] {
      auto s = speicherdatei::oeffnen(t.pfad, "briefing.json");
      for (int k = 0; k < 20; ++k) {
        (*s)->setzen("k" + std::to_string(i) + "_" + std::to_string(k), k);
        ASSERT_TRUE((*s)->speichern());
      }
    });
  for (auto& f : faeden) f.join();
  auto j = ojson::parse(lies(t.pfad / "briefing.json"));
  EXPECT_EQ(j.size(), 160u);
}

}  // namespace
