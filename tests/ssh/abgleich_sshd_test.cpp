// The sync file and the pairing package through the real runner against the
// real sshd: compare-and-swap, the last good copy and a damaged file, one
// whole run, and placing a package.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "../testserver/testserver.hpp"
#include "../unit/hilfen.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/abgleich/kopplung.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/base64.hpp"

namespace {

namespace fs = std::filesystem;
using namespace abgleich;
using namespace std::chrono_literals;

std::string lies(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(ein)), {});
}

void schreibe(const fs::path& p, std::string_view inhalt) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << inhalt;
}

mode_t modus(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

Schluessel schluessel(unsigned char b) {
  Schluessel s;
  s.fill(b);
  return s;
}

class AbgleichSshd : public testing::Test {
 protected:
  std::unique_ptr<test::ServerTestApp> s;
  void SetUp() override {
    if (auto g = test::ohne_server()) GTEST_SKIP() << *g;
    auto r = test::ServerTestApp::starten();
    ASSERT_TRUE(r) << r.error();
    s = std::move(*r);
  }
  App& app() { return s->t.app; }
  fs::path ordner() { return s->server->wurzel() / "opt/zelkor-bots/abgleich"; }
  Karte im_server(const Schluessel& g, const char* datei = "stand.bin") {
    auto klar = entschluesseln(g, lies(ordner() / datei));
    EXPECT_TRUE(klar) << (klar ? "" : klar.error());
    auto k = karte_lesen(klar ? *klar : "{}");
    return k ? *k : Karte{};
  }
  std::string hash(const char* datei = "stand.bin") { return kurz_hash(sha256(lies(ordner() / datei)), 32); }
};

TEST_F(AbgleichSshd, VergleichenUndTauschen) {
  auto g = schluessel(1);
  auto leer = test::warte(app(), server_lesen(app(), g, true));
  ASSERT_TRUE(leer) << leer.error();
  EXPECT_EQ(leer->hash, "leer");
  EXPECT_TRUE(leer->karte.empty());

  Karte eins{{"einstellung:language", {5, Json("de")}}};
  auto w = test::warte(app(), server_schreiben(app(), g, "leer", eins, false));
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(*w, Geschrieben::geschrieben);
  EXPECT_EQ(modus(ordner()), 0700u);
  EXPECT_EQ(modus(ordner() / "stand.bin"), 0600u);
  EXPECT_EQ(lies(ordner() / "stand.bin.gut"), lies(ordner() / "stand.bin"));
  auto gelesen = test::warte(app(), server_lesen(app(), g, true));
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(gelesen->hash, hash());
  EXPECT_EQ(karte_text(gelesen->karte), karte_text(eins));

  // A writer that read before this write changes nothing.
  w = test::warte(app(), server_schreiben(app(), g, "leer", {}, false));
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, Geschrieben::geaendert);
  EXPECT_EQ(karte_text(im_server(g)), karte_text(eins));
}

TEST_F(AbgleichSshd, BeschaedigteDateiBlockiertNiemanden) {
  auto g = schluessel(1);
  Karte eins{{"einstellung:language", {5, Json("de")}}};
  ASSERT_TRUE(test::warte(app(), server_schreiben(app(), g, "leer", eins, false)));
  // Cut short on the disk: the copy of the last good file takes its place.
  auto ganz = lies(ordner() / "stand.bin");
  schreibe(ordner() / "stand.bin", ganz.substr(0, ganz.size() / 2));
  auto kaputt = hash();
  auto gelesen = test::warte(app(), server_lesen(app(), g, true));
  ASSERT_TRUE(gelesen) << gelesen.error();
  EXPECT_EQ(gelesen->hash, kaputt);
  EXPECT_EQ(gelesen->schaden, "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)");
  EXPECT_EQ(karte_text(gelesen->karte), karte_text(eins));
  // Without leave to replace it, the damage is the answer.
  EXPECT_FALSE(test::warte(app(), server_lesen(app(), g, false)));
  // The next write replaces it and keeps the damaged file aside.
  ASSERT_EQ(*test::warte(app(), server_schreiben(app(), g, kaputt, gelesen->karte, true)), Geschrieben::geschrieben);
  EXPECT_EQ(lies(ordner() / ("stand.bin.defekt-" + kaputt.substr(0, 16))), ganz.substr(0, ganz.size() / 2));
  EXPECT_EQ(karte_text(im_server(g)), karte_text(eins));

  // A file and copy that neither open (another set's, or a wrong secret
  // here): never replaced by this device.
  auto fremd = test::warte(app(), server_lesen(app(), schluessel(2), true));
  ASSERT_FALSE(fremd);
  EXPECT_EQ(fremd.error(), "Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)");
  // An empty file is damaged too.
  schreibe(ordner() / "stand.bin", "");
  gelesen = test::warte(app(), server_lesen(app(), g, true));
  ASSERT_TRUE(gelesen);
  EXPECT_EQ(gelesen->schaden, "Daten zu kurz");
}

TEST_F(AbgleichSshd, EinLaufUeberDenBefehl) {
  {
    auto db = app().zustand().db.sperren();
    ASSERT_TRUE((*db)->batch("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('language', 'fr')"));
  }
  ASSERT_TRUE(credential_store::set_credential("telegram_token", "123:abc"));
  // Not paired: nothing runs.
  auto r = test::rufe(app(), "abgleich_jetzt");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  EXPECT_EQ(r.wert.dump(), R"({"gekoppelt":false,"uebernommen":0,"gesendet":0,"zuletzt":null})");
  EXPECT_FALSE(fs::exists(ordner()));

  auto g = *zufall_schluessel();
  ASSERT_TRUE(geheimnis_setzen(g));
  r = test::rufe(app(), "abgleich_jetzt");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  EXPECT_TRUE(r.wert["gekoppelt"].get<bool>());
  EXPECT_GE(r.wert["gesendet"].get<int>(), 3);  // language, the server address, the token, the account "main"
  auto k = im_server(g);
  EXPECT_EQ(k.at("einstellung:language").v, Json("fr"));
  EXPECT_EQ(k.at("geheimnis:telegram_token").v, Json("123:abc"));
  EXPECT_EQ(k.at("geheimnis:server_host").v, Json("127.0.0.1"));
  EXPECT_FALSE(k.contains("geheimnis:abgleich_geheimnis"));
  for (const auto& [key, _] : k) EXPECT_FALSE(eigener_eintrag(key)) << key;

  // Nothing new: nothing is written, the time of the run is kept.
  auto vorher = hash();
  r = test::rufe(app(), "abgleich_jetzt");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.wert["gesendet"], 0);
  EXPECT_EQ(r.wert["uebernommen"], 0);
  EXPECT_EQ(hash(), vorher);
  auto status = test::rufe(app(), "abgleich_status");
  EXPECT_EQ(status.wert["zuletzt"], r.wert["zuletzt"]);
  EXPECT_TRUE(status.wert["gekoppelt"].get<bool>());

  // Another device's change in the file arrives here and is announced.
  auto ereignisse = app().ereignisse().abonnieren();
  auto neu = k;
  neu["einstellung:language"] = {jetzt_ms() + 1000, Json("it")};
  ASSERT_EQ(*test::warte(app(), server_schreiben(app(), g, vorher, neu, false)), Geschrieben::geschrieben);
  r = test::rufe(app(), "abgleich_jetzt");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  EXPECT_EQ(r.wert["uebernommen"], 1);
  EXPECT_EQ(test::wert(**app().zustand().db.sperren(), "SELECT value FROM app_settings WHERE key = 'language'"), "it");
  auto rahmen = ereignisse->naechstes(1s);
  ASSERT_TRUE(rahmen);
  EXPECT_EQ(*rahmen, "event: abgleich-neu\ndata: 1\n\n");
}

// A run that finds the file damaged says so and puts the last good copy
// back, also when this device has nothing to send.
TEST_F(AbgleichSshd, LaufErsetztBeschaedigteDateiAuchOhneAenderung) {
  auto g = *zufall_schluessel();
  ASSERT_TRUE(geheimnis_setzen(g));
  auto r = test::rufe(app(), "abgleich_jetzt");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  auto gut = lies(ordner() / "stand.bin");
  auto vorher = karte_text(im_server(g));

  for (std::string kaputt : {gut.substr(0, gut.size() / 2), std::string("fremd")}) {
    schreibe(ordner() / "stand.bin", kaputt);
    auto kaputt_hash = hash();
    auto ereignisse = app().ereignisse().abonnieren();
    r = test::rufe(app(), "abgleich_jetzt");
    ASSERT_TRUE(r.ok) << r.wert.dump();
    EXPECT_EQ(r.wert["gesendet"], 0);
    EXPECT_EQ(karte_text(im_server(g)), vorher);
    EXPECT_EQ(lies(ordner() / ("stand.bin.defekt-" + kaputt_hash.substr(0, 16))), kaputt);
    // The answer says so: the run did not simply succeed.
    ASSERT_TRUE(r.wert.contains("ersetzt")) << r.wert.dump();
    EXPECT_EQ(r.wert["ersetzt"]["beiseite"], "/opt/zelkor-bots/abgleich/stand.bin.defekt-" + kaputt_hash.substr(0, 16));
    EXPECT_EQ(r.wert["ersetzt"]["grund"], kaputt.size() < 28 ? "Daten zu kurz"
                                                             : "Entschlüsseln gescheitert (falscher Schlüssel oder "
                                                               "veränderte Daten)");
    auto rahmen = ereignisse->naechstes(30s);
    ASSERT_TRUE(rahmen);
    EXPECT_THAT(*rahmen, testing::StartsWith("event: abgleich-fehler\ndata: \"Abgleich: Die Datei auf dem Server"));
    // The next run finds the file whole again: nothing more to say or write.
    auto h = hash();
    r = test::rufe(app(), "abgleich_jetzt");
    ASSERT_TRUE(r.ok) << r.wert.dump();
    EXPECT_EQ(hash(), h);
    EXPECT_FALSE(r.wert.contains("ersetzt")) << r.wert.dump();
    EXPECT_FALSE(ereignisse->naechstes(0s));
  }
}

TEST_F(AbgleichSshd, KopplungLegtDasPaketAb) {
  auto postfach = s->server->wurzel() / "var/www/zelkor-kopplung";
  // Another set's file on the server: no second set beside it.
  schreibe(ordner() / "stand.bin", "fremd");
  auto r = test::rufe(app(), "kopplung_starten");
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.wert.get<std::string>().starts_with("Auf dem Server liegt schon der Abgleich anderer Geräte"));
  EXPECT_FALSE(geheimnis());
  fs::remove_all(ordner());

  // Without the bots' web-server folder the package does not stay.
  r = test::rufe(app(), "kopplung_starten");
  ASSERT_FALSE(r.ok);
  EXPECT_TRUE(r.wert.get<std::string>().starts_with("Kopplung: Paket ließ sich nicht ablegen. ")) << r.wert.dump();
  EXPECT_TRUE(fs::is_empty(postfach));

  // A package whose ten minutes are long over is swept by the next upload.
  fs::create_directories(s->server->wurzel() / "etc/nginx/zelkor-bots.d");
  schreibe(postfach / "alt.bin", "x");
  fs::last_write_time(postfach / "alt.bin", fs::file_time_type::clock::now() - 11min);
  r = test::rufe(app(), "kopplung_starten");
  ASSERT_TRUE(r.ok) << r.wert.dump();
  auto code = r.wert["code"].get<std::string>();
  EXPECT_EQ(code.size(), 14u);
  EXPECT_NEAR(static_cast<double>(r.wert["gueltig_bis_ms"].get<std::int64_t>()),
              static_cast<double>(jetzt_ms() + 600000), 60000.0);
  EXPECT_FALSE(fs::exists(postfach / "alt.bin"));

  auto id = kopplung::kennung(kopplung::code_schluessel(*kopplung::code_normal(code)));
  auto datei = postfach / (id + ".bin");
  ASSERT_TRUE(fs::exists(datei));
  EXPECT_EQ(modus(datei), 0644u);
  auto klar = entschluesseln(kopplung::code_schluessel(*kopplung::code_normal(code)), lies(datei));
  ASSERT_TRUE(klar);
  auto paket = kopplung::paket_lesen(*klar);
  ASSERT_TRUE(paket);
  EXPECT_EQ(paket->host, "127.0.0.1");
  EXPECT_EQ(paket->user, "root");
  EXPECT_EQ(paket->ssh_oeffentlich, s->oeffentlich);
  EXPECT_EQ(geheimnis_aus_text(paket->geheimnis), geheimnis());
  EXPECT_TRUE(paket->host_schluessel.starts_with("ssh-ed25519 "));
  EXPECT_TRUE(lies(s->server->hostschluessel().string() + ".pub").starts_with(paket->host_schluessel));
  EXPECT_EQ(lies(s->server->wurzel() / "etc/nginx/zelkor-bots.d/kopplung.conf"),
            "    # Zelkor·Core: Kopplung eines weiteren Geräts\n    location /kopplung/ {\n"
            "        alias /var/www/zelkor-kopplung/;\n        autoindex off;\n"
            "        default_type application/octet-stream;\n    }\n");
  EXPECT_THAT(s->server->aufrufe(),
              testing::Contains("systemd-run --quiet --on-active=600 --unit=zelkor-kopplung-" + id.substr(0, 8) +
                                " /bin/rm -f /var/www/zelkor-kopplung/" + id + ".bin"));
  // The set was made with this code: its file exists and opens.
  EXPECT_TRUE(fs::exists(ordner() / "stand.bin"));
}

}  // namespace
