// The read and write scripts of the sync file and the pairing upload:
// shellcheck, the reader of their output, and the write script run by bash
// on a local folder, whole and cut short at every point.
#include <sys/stat.h>

#include <fstream>

#include "dateien.hpp"
#include "hilfen.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/abgleich/abgleich_intern.hpp"
#include "modules/abgleich/kopplung.hpp"
#include "modules/programme/skripte.hpp"
#include "platform/base64.hpp"
#include "platform/leerraum.hpp"
#include "platform/prozess.hpp"

namespace {

using test::lies;
using test::modus;

using namespace abgleich;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

prozess::Ergebnis laufen(const std::string& programm, std::vector<std::string> argumente, std::string eingabe) {
  auto r = prozess::ausfuehren_jetzt({programm, std::move(argumente), std::move(eingabe), 60s, false});
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return r ? *r : prozess::Ergebnis{};
}

std::string hex_sha(std::string_view b) { return kurz_hash(sha256(b), 32); }

// The write script with a local folder in place of the server's.
std::string schreiben_nach(const fs::path& ordner, std::string_view erwartet, std::string_view bytes, bool aufheben) {
  auto s = programme::vorlage("abgleich_schreiben.sh", {{"__ORDNER__", ordner.string()},
                                                        {"__ERWARTET__", erwartet},
                                                        {"__NEU__", hex_sha(bytes)},
                                                        {"__AUFHEBEN__", aufheben ? "ja" : "nein"},
                                                        {"__INHALT__", base64::zeilen(bytes)}});
  EXPECT_TRUE(s);
  return *s;
}

TEST(AbgleichSkripte, Shellcheck) {
  if (!prozess::finde_programm("shellcheck")) GTEST_SKIP() << "shellcheck fehlt (scripts/install-deps)";
  std::map<std::string, std::string> skripte = {
      {"lesen", lese_skript(kDatei)},
      {"schreiben", *schreib_skript("leer", std::string(100, 'x'), false)},
      {"schreiben aufheben", *schreib_skript(std::string(64, 'a'), std::string(100, 'x'), true)},
      {"ablegen", *kopplung::ablage_skript(std::string(32, 'f'), std::string(90, 'y'))},
      {"entfernen", *programme::vorlage("kopplung_entfernen.sh", {{"__KENNUNG__", std::string(32, 'f')}})},
  };
  for (auto& [name, skript] : skripte) {
    EXPECT_EQ(skript.find("#@"), std::string::npos) << name;
    EXPECT_EQ(skript.find("__"), std::string::npos) << name;
    auto r = laufen("shellcheck", {"-s", "bash", "-"}, skript);
    EXPECT_EQ(r.code, 0) << name << ":\n" << r.aus;
  }
  // Every base64 line is at most 76 characters; the end marker stands alone.
  for (const char* name : {"ablegen", "schreiben"}) {
    bool drin = false;
    for (auto z : leerraum::zeilen(skripte[name])) {
      if (z.starts_with("ZELKOR_")) drin = false;
      if (drin) {
        EXPECT_LE(z.size(), 76u) << name;
      }
      if (z.find("<<'ZELKOR_") != std::string_view::npos) drin = true;
    }
  }
  EXPECT_NE(skripte["ablegen"].find("\nZELKOR_KOPPLUNG_ENDE\n"), std::string::npos);
  EXPECT_NE(skripte["schreiben"].find("\nZELKOR_STAND_ENDE\n"), std::string::npos);
}

TEST(AbgleichSkripte, Verweigerungen) {
  // Only a SHA-256 or "leer" enters the write script.
  for (const char* hash : {"", "LEER", "abc", "x'; rm -rf /; '"})
    EXPECT_FALSE(schreib_skript(hash, "daten", false)) << hash;
  EXPECT_FALSE(schreib_skript(std::string(64, 'A'), "daten", false));
  EXPECT_FALSE(kopplung::ablage_skript("../../etc/x", "p"));
  EXPECT_FALSE(kopplung::ablage_skript(std::string(31, 'a'), "p"));
}

TEST(AbgleichSkripte, AntwortLesen) {
  std::string bytes = "\x01\x02versiegelt";
  std::string gut = "HASH " + hex_sha(bytes) + "\n" + base64::kodieren(bytes) + "\n";
  auto r = lese_antwort(gut, "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->bytes, bytes);
  EXPECT_EQ(lese_antwort("HASH leer\r\n", "")->hash, "leer");
  EXPECT_FALSE(lese_antwort("HASH leer\n", "")->bytes);

  struct Fall {
    std::string aus, fehler;
  };
  for (const auto& f : std::vector<Fall>{
           {"Willkommen!\n" + gut, "Abgleich: unerwartete Antwort vom Server. Fehlt"},
           {"", "Abgleich: unerwartete Antwort vom Server. Fehlt"},
           {"HASH \n", "Abgleich: unerwartete Antwort vom Server. Fehlt"},
           {"HASH leer\"; rm -rf /\n", "Abgleich: unerwartete Antwort vom Server. Fehlt"},
           {"HASH " + hex_sha(bytes) + "\n!!!\n", "Abgleich: Der Stand vom Server ist kein gültiges base64."},
           // Cut short on the way: never taken for a damaged file.
           {"HASH " + hex_sha(bytes) + "\n" + base64::kodieren(bytes.substr(0, 6)) + "\n",
            "Abgleich: Die Antwort des Servers kam unvollständig an."},
       }) {
    auto a = lese_antwort(f.aus, "  Fehlt \n");
    ASSERT_FALSE(a) << f.aus;
    EXPECT_EQ(a.error(), f.fehler) << f.aus;
  }
}

TEST(AbgleichSkripte, SchreibenMitVergleich) {
  test::TempOrdner t;
  auto d = t.pfad / "abgleich";
  auto f = d / "stand.bin";
  // No file yet: written, folder 700, file 600, copy as the last good one.
  auto r = laufen("bash", {"-s"}, schreiben_nach(d, "leer", "eins", false));
  EXPECT_EQ(r.aus, "GESCHRIEBEN\n") << r.err;
  EXPECT_EQ(lies(f), "eins");
  EXPECT_EQ(lies(d / "stand.bin.gut"), "eins");
  EXPECT_EQ(modus(d), 0700u);
  EXPECT_EQ(modus(f), 0600u);
  EXPECT_TRUE(fs::exists(d / ".sperre"));
  EXPECT_FALSE(fs::exists(d / "stand.bin.neu"));

  // A writer that read an older file changes nothing.
  r = laufen("bash", {"-s"}, schreiben_nach(d, "leer", "zwei", false));
  EXPECT_EQ(r.aus, "GEAENDERT\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lies(f), "eins");

  // The right hash: replaced; a damaged file is kept aside on request.
  r = laufen("bash", {"-s"}, schreiben_nach(d, hex_sha("eins"), "drei", true));
  EXPECT_EQ(r.aus, "GESCHRIEBEN\n") << r.err;
  EXPECT_EQ(lies(f), "drei");
  EXPECT_EQ(lies(d / ("stand.bin.defekt-" + hex_sha("eins").substr(0, 16))), "eins");

  // Content that does not decode to the announced hash is never moved in.
  auto falsch = schreiben_nach(d, hex_sha("drei"), "vier", false);
  falsch.replace(falsch.find(hex_sha("vier")), 64, std::string(64, '0'));
  r = laufen("bash", {"-s"}, falsch);
  EXPECT_EQ(r.aus, "UNVOLLSTAENDIG\n");
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.code, 255);
  EXPECT_EQ(lies(f), "drei");
  EXPECT_FALSE(fs::exists(d / "stand.bin.neu"));
}

// A connection cut while the script arrives: bash gets a prefix of it. No
// prefix may change the file.
TEST(AbgleichSkripte, AbgeschnittenLaeuftNichts) {
  test::TempOrdner t;
  auto d = t.pfad / "abgleich";
  ASSERT_EQ(laufen("bash", {"-s"}, schreiben_nach(d, "leer", "alt", false)).aus, "GESCHRIEBEN\n");
  std::string bytes(3000, 'n');
  auto skript = schreiben_nach(d, hex_sha("alt"), bytes, false);
  std::vector<std::size_t> schnitte;
  for (std::size_t i = 0; i < skript.size(); ++i)
    if (skript[i] == '\n') schnitte.push_back(i), schnitte.push_back(i + 1);
  for (std::size_t i = 0; i < skript.size(); i += 97) schnitte.push_back(i);
  for (auto n : schnitte) {
    // Only the final line feed missing is the whole script.
    if (n >= skript.size() - 1) continue;
    auto r = laufen("bash", {"-s"}, skript.substr(0, n));
    EXPECT_EQ(r.aus.find("GESCHRIEBEN"), std::string::npos) << n;
    ASSERT_EQ(lies(d / "stand.bin"), "alt") << "geschnitten bei " << n;
  }
  EXPECT_EQ(laufen("bash", {"-s"}, skript).aus, "GESCHRIEBEN\n");
  EXPECT_EQ(lies(d / "stand.bin"), bytes);
}

TEST(AbgleichSkripte, LesenLokal) {
  test::TempOrdner t;
  auto f = t.pfad / "stand.bin";
  auto r = laufen("bash", {"-s"}, lese_skript(f.string()));
  EXPECT_EQ(r.aus, "HASH leer\n");
  std::ofstream(f, std::ios::binary) << std::string("\0\1\2 bytes", 9);
  r = laufen("bash", {"-s"}, lese_skript(f.string()));
  auto roh = lese_antwort(r.aus, r.err);
  ASSERT_TRUE(roh) << roh.error();
  EXPECT_EQ(roh->bytes, std::string("\0\1\2 bytes", 9));
}

}  // namespace
