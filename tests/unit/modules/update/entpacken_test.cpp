#include "modules/update/entpacken.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hilfen.hpp"
#include "platform/datei.hpp"
#include "tar_bau.hpp"

namespace {

namespace fs = std::filesystem;
using test::Tar;

TEST(Entpacken, PaketMitOrdnernLangemNamenUndInnererVerknuepfung) {
  test::TempOrdner o;
  std::string lang = "w/" + std::string(150, 'n') + ".txt";
  auto gz = Tar()
                .ordner("w")
                .datei("./w/bin/prog", "#!/bin/sh\necho hi\n", 0755)
                .datei("w/liesmich", "text")
                .langer_name(lang, "lang")
                .verweis("w/bin/auch", "../liesmich")
                // Chains that stay inside, and a link to a later entry.
                .verweis("w/oben", "bin/..")
                .verweis("w/bin/nochmal", "../oben/liesmich")
                .verweis("w/bin/spaeter", "../zuletzt")
                .datei("w/zuletzt", "z")
                .gz();
  ASSERT_TRUE(entpacken::tar_gz(gz, o.pfad).has_value());
  EXPECT_EQ(*datei::lesen(o.pfad / "w/bin/prog"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(*datei::lesen(o.pfad / lang), "lang");
  EXPECT_EQ(*datei::lesen(o.pfad / "w/bin/auch"), "text");
  EXPECT_EQ(*datei::lesen(o.pfad / "w/bin/nochmal"), "text");
  EXPECT_EQ(*datei::lesen(o.pfad / "w/bin/spaeter"), "z");
  struct stat st {};
  ASSERT_EQ(::stat((o.pfad / "w/bin/prog").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((o.pfad / "w/liesmich").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// Entries that must never be written, each refused with its reason and
// nothing outside the target touched.
TEST(Entpacken, FeindlicheEintraegeWerdenAbgelehnt) {
  struct Fall {
    const char* name;
    Tar tar;
    const char* fehler;
  };
  std::vector<Fall> faelle{
      {"absolut", Tar().datei("/tmp/zelkor-entpacken-absolut", "x"), "unzulässigen Pfad"},
      {"hinauf", Tar().datei("w/../../zelkor-entpacken-hinauf", "x"), "unzulässigen Pfad"},
      {"verweis absolut", Tar().verweis("w", "/etc"), "nach außerhalb"},
      {"verweis hinaus", Tar().ordner("w").verweis("w/l", "../../x"), "nach außerhalb"},
      {"durch verweis", Tar().verweis("w", ".").datei("w/x", "x"), "hinter einer Verknüpfung"},
      {"durch datei", Tar().datei("w", "x").datei("w/x", "x"), "hinter einer Verknüpfung oder Datei"},
      {"feste verknuepfung", Tar().eintrag('1', "w", {}, "/etc/passwd"), "feste Verknüpfung"},
      {"zeichengeraet", Tar().eintrag('3', "w"), "Gerät"},
      {"blockgeraet", Tar().eintrag('4', "w"), "Gerät"},
      {"pipe", Tar().eintrag('6', "w"), "Pipe"},
      {"doppelt", Tar().datei("w", "x").datei("w", "y"), "doppelt"},
      // Links resolved through the links already unpacked, not as text:
      // p/d/l → .. is p, so l/../.. from p/d is above the root.
      {"kette", Tar().ordner("p").ordner("p/d").verweis("p/d/l", "..").verweis("p/d/m", "l/../.."), "nach außerhalb"},
      {"kette ueber zwei",
       Tar().ordner("p").ordner("p/d").verweis("p/d/l", "..").verweis("p/d/k", "l").verweis("p/d/m", "k/../../x"),
       "nach außerhalb"},
      // Through a name a later entry could still make a link.
      {"durch fehlendes", Tar().ordner("p").ordner("p/d").verweis("p/d/m", "x/../..").verweis("p/d/x", ".."),
       "nach außerhalb"},
      {"durch datei", Tar().ordner("p").datei("p/f", "x").verweis("p/m", "f/.."), "nach außerhalb"},
      {"kreis", Tar().ordner("p").verweis("p/a", "b").verweis("p/b", "a").verweis("p/c", "a/x"), "nach außerhalb"},
      // Sparse files: their stored data is not their content.
      {"pax sparse",
       Tar()
           .pax({{"GNU.sparse.major", "1"},
                 {"GNU.sparse.minor", "0"},
                 {"GNU.sparse.name", "w"},
                 {"GNU.sparse.realsize", "4096"}})
           .datei("GNUSparseFile.0/w", "1\n0\n512\n"),
       "Lücken"},
      {"pax sparse alt", Tar().pax({{"GNU.sparse.size", "4096"}, {"GNU.sparse.numblocks", "1"}}).datei("w", "x"),
       "Lücken"},
      {"gnu sparse", Tar().eintrag('S', "w", "x"), "Lücken"},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::TempOrdner aussen;
    fs::path ziel = aussen.pfad / "a" / "b";
    fs::create_directories(ziel);
    auto r = entpacken::tar_gz(f.tar.gz(), ziel);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(f.fehler), std::string::npos) << r.error();
    EXPECT_FALSE(fs::exists(aussen.pfad / "zelkor-entpacken-hinauf"));
    EXPECT_FALSE(fs::exists(aussen.pfad / "a" / "x"));
  }
  EXPECT_FALSE(fs::exists("/tmp/zelkor-entpacken-absolut"));
}

TEST(Entpacken, KaputteUndZuGrosseArchive) {
  auto gut = test::paket("0.4.20").gz();
  std::string kopf_kaputt = test::paket("0.4.20").tar();
  kopf_kaputt[10] ^= 0x20;
  struct Fall {
    const char* name;
    std::string archiv;
    entpacken::Grenzen grenzen;
    const char* fehler;
  };
  std::vector<Fall> faelle{
      {"abgeschnitten", gut.substr(0, gut.size() / 2), {}, "unvollständig"},
      {"ohne gzip-ende", gut.substr(0, gut.size() - 4), {}, "unvollständig"},
      {"kein gzip", "das ist kein archiv", {}, "gzip"},
      {"leer", "", {}, "unvollständig"},
      {"kopf verfaelscht", Tar::packen(kopf_kaputt), {}, "Kopfblock"},
      {"zu gross", Tar().datei("w", std::string(5000, 'x')).gz(), {4096, 100}, "zu groß"},
      {"zu viele", Tar().datei("a", "").datei("b", "").datei("c", "").gz(), {1 << 20, 2}, "zu viele"},
  };
  for (auto& f : faelle) {
    SCOPED_TRACE(f.name);
    test::TempOrdner o;
    auto r = entpacken::tar_gz(f.archiv, o.pfad, f.grenzen);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(f.fehler), std::string::npos) << r.error();
  }
}

}  // namespace
