#include "modules/server/server_zugang.hpp"

#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

#include "config/settings.hpp"
#include "hilfen.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/server/ssh_hilfen.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/prozess.hpp"
#include "platform/schluesselbund.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using befehle::json;
using namespace test::ssh;

// ------------------------------------------------------------ address checks

TEST(ServerZugang, PruefeHost) {
  struct Fall {
    std::string host;
    bool gut;
  } faelle[] = {
      {"203.0.113.10", true},
      {"vps.example.com", true},
      {"2001:db8::1", true},
      {"Server-1.Example.ORG", true},
      {"::1", true},
      {"xn--bcher-kva.example", true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'),
       true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
       false},
      {std::string(64, 'a') + ".example", false},
      // Only a name or an address: the runner always uses port 22.
      {"1.2.3.4:2222", false},
      {":::::", false},
      {"a:b:c", false},
      {"fe80::1%eth0", false},
      {"1.2.3", false},
      {"0x7f.1", false},
      {"256.1.1.1", false},
      {"host.", false},
      {"a..b", false},
      {"host-.example", false},
      {"xn--zz.example", false},
      {"bot.xn--abc-.de", false},
      {"", false},
      {"-oProxyCommand=x", false},
      {"-host", false},
      {"host name", false},
      {" 203.0.113.10", false},
      {"root@host", false},
      {"host/pfad", false},
      {"[2001:db8::1]", false},
      {"host;reboot", false},
      {"hôst", false},
      {"host\n", false},
      // Addresses no server can have, in any spelling.
      {"::", false},
      {"0::0", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:7f00:1", false},
      {"::127.0.0.1", false},
      {"::ffff:0.0.0.0", false},
      {"::ffff:224.0.0.1", false},
      {"ff02::1", false},
      {"fe80::1", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"127.0.0.1", true},
      {"::ffff:203.0.113.10", true},
      {"223.255.255.1", true},
  };
  for (auto& f : faelle) {
    auto r = server_zugang::pruefe_host(f.host);
    EXPECT_EQ(r.has_value(), f.gut) << "„" << f.host << "“";
    if (!f.gut) {
      EXPECT_EQ(r.error(), "„" + f.host + "“ ist keine Server-Adresse (z. B. 203.0.113.10).");
    }
  }
}

TEST(ServerZugang, PruefeUser) {
  struct Fall {
    std::string user;
    bool gut;
  } faelle[] = {
      {"root", true},
      {"_svc", true},
      {"deploy-2", true},
      {"a_b-c9", true},
      {std::string(32, 'u'), true},
      {std::string(33, 'u'), false},
      {"Root", false},
      {"", false},
      {"9user", false},
      {"-oUser", false},
      {"us er", false},
      {"user@host", false},
      {"ubuntu$", false},
  };
  for (auto& f : faelle) {
    auto r = server_zugang::pruefe_user(f.user);
    EXPECT_EQ(r.has_value(), f.gut) << f.user;
    if (!f.gut) {
      EXPECT_EQ(r.error(), "„" + f.user + "“ ist kein Benutzername für den Server (meist root).");
    }
  }
}

TEST(ServerZugang, ZielAusSchluesselbund) {
  struct Fall {
    std::optional<std::string> host, basis, user;
    std::string erwarteter_host, erwarteter_user;
  } faelle[] = {
      {"203.0.113.10", std::nullopt, std::nullopt, "203.0.113.10", "root"},
      {"  vps.example.com \n", "https://198.51.100.1", " deploy ", "vps.example.com", "deploy"},
      {"   ", "https://203.0.113.10:8443/bots/a", std::nullopt, "203.0.113.10", "root"},
      {std::nullopt, "203.0.113.10", "   ", "203.0.113.10", "root"},
      {std::nullopt, " https://bots.example.com/ ", std::nullopt, "bots.example.com", "root"},
      {std::nullopt, "https://bots.example.com:/x", std::nullopt, "bots.example.com", "root"},
      // Through the URL parser: no brackets, no user and password, no port.
      {std::nullopt, "https://[2001:db8::1]:8443/x", std::nullopt, "2001:db8::1", "root"},
      {std::nullopt, "https://root:geheim@VPS.example.com:8443/x?y#z", std::nullopt, "vps.example.com", "root"},
      {std::nullopt, "vps.example.com:2222/bots", std::nullopt, "vps.example.com", "root"},
      {std::nullopt, "https://host:abc/x", std::nullopt, "https://host:abc/x", "root"},
      {std::nullopt, std::nullopt, "ubuntu", "", "ubuntu"},
  };
  for (auto& f : faelle) {
    auto& s = frischer_speicher();
    if (f.host) (void)s.schreiben("server_host", *f.host);
    if (f.basis) (void)s.schreiben("vps_base_url", *f.basis);
    if (f.user) (void)s.schreiben("server_user", *f.user);
    auto z = server_zugang::ziel();
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(z->host, f.erwarteter_host) << f.basis.value_or("-");
    EXPECT_EQ(z->user, f.erwarteter_user);
  }
}

TEST(ServerZugang, ZielFehlerDesSchluesselbunds) {
  auto& s = frischer_speicher();
  s.lesefehler = "Schlüsselbund gesperrt";
  EXPECT_EQ(server_zugang::ziel().error(), "Schlüsselbund gesperrt");
  s.lesefehler.reset();
  EXPECT_EQ(server_zugang::server_host().error(), server_zugang::kKeineAdresse);
  (void)s.schreiben("vps_base_url", "https://[2001:db8::1]:8443/x");
  EXPECT_EQ(*server_zugang::server_host(), "2001:db8::1");
  (void)s.schreiben("vps_base_url", "https://xn--zz.example/x");
  EXPECT_EQ(server_zugang::server_host().error(),
            "„https://xn--zz.example/x“ ist keine Server-Adresse (z. B. 203.0.113.10).");
  (void)s.schreiben("server_host", "203.0.113.10");
  (void)s.schreiben("server_user", "Root");
  EXPECT_EQ(*server_zugang::server_host(), "203.0.113.10");
  EXPECT_EQ(server_zugang::ziel_lesen().error(), "„Root“ ist kein Benutzername für den Server (meist root).");
}

// ------------------------------------------------------------ saving

TEST(ServerZugang, SpeichernPrueftUndSetztMerkerZurueck) {
  test::TestApp t;
  auto& s = frischer_speicher();
  {
    auto db = t.app.zustand().db.sperren();
    for (auto k : {"server_verbunden", "server_vorbereitet", "server_ipv4", "waechter_aktiv"})
      claude_stand::setze(**db, k, true);
  }
  auto a = test::rufe(t.app, "save_server_zugang", {{"host", ""}, {"user", "root"}});
  EXPECT_EQ(a.wert, "„“ ist keine Server-Adresse (z. B. 203.0.113.10).");
  a = test::rufe(t.app, "save_server_zugang", {{"host", "203.0.113.10"}, {"user", "Root"}});
  EXPECT_EQ(a.wert, "„Root“ ist kein Benutzername für den Server (meist root).");
  EXPECT_TRUE(s.eintraege().empty());
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key = 'server_verbunden'"), "ja");

  a = test::rufe(t.app, "save_server_zugang", {{"host", "  203.0.113.10 "}, {"user", "  "}});
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert, nullptr);
  EXPECT_EQ(s.eintraege().at("server_host"), "203.0.113.10");
  EXPECT_EQ(s.eintraege().at("server_user"), "root");
  for (auto k : {"server_verbunden", "server_vorbereitet", "server_ipv4"})
    EXPECT_EQ(test::wert(t.ohne_sperre(), std::string("SELECT value FROM app_settings WHERE key = '") + k + "'"), "")
        << k;
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT value FROM app_settings WHERE key = 'waechter_aktiv'"), "ja");

  s.schreibfehler = "Schlüsselbund gesperrt";
  a = test::rufe(t.app, "save_server_zugang", {{"host", "198.51.100.2"}, {"user", "ubuntu"}});
  EXPECT_EQ(a.wert, "Schlüsselbund gesperrt");
}

// ------------------------------------------------------------ key pair

TEST(ServerZugang, ErsterAufrufLegtSchluesselpaarAn) {
  test::TestApp t;
  frischer_speicher();
  auto a = test::rufe(t.app, "get_server_zugang");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(
      a.wert.dump(),
      befehle::ojson({{"host", ""}, {"user", "root"}, {"public_key", a.wert["public_key"]}, {"abdruck", ""}}).dump());
  std::string pub = a.wert["public_key"];
  EXPECT_TRUE(pub.starts_with("ssh-ed25519 ")) << pub;
  EXPECT_TRUE(pub.ends_with(" zelkor-core")) << pub;

  auto ordner = t.daten / "ssh";
  EXPECT_EQ(modus(ordner), 0700u);
  EXPECT_EQ(modus(ordner / "zelkor_core_ed25519"), 0600u);
  // The pair belongs together, and nothing temporary is left behind.
  EXPECT_EQ(sh("ssh-keygen -y -f '" + (ordner / "zelkor_core_ed25519").string() + "'").substr(0, 80),
            pub.substr(0, 80));
  std::size_t dateien = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(ordner)) ++dateien;
  EXPECT_EQ(dateien, 2u);

  // The next call keeps the key.
  auto b = test::rufe(t.app, "get_server_zugang");
  EXPECT_EQ(b.wert["public_key"], pub);
}

TEST(ServerZugang, GleichzeitigeAufrufeErgebenEinPaar) {
  test::TestApp t;
  frischer_speicher();
  std::vector<std::future<befehle::Antwort>> f;
  for (int i = 0; i < 6; ++i)
    f.push_back(std::async(std::launch::async, [&] { return test::rufe(t.app, "get_server_zugang"); }));
  std::set<std::string> schluessel;
  for (auto& x : f) {
    auto a = x.get();
    ASSERT_TRUE(a.ok) << a.wert;
    schluessel.insert(a.wert["public_key"]);
  }
  ASSERT_EQ(schluessel.size(), 1u);
  auto privat = t.daten / "ssh" / "zelkor_core_ed25519";
  EXPECT_EQ(sh("ssh-keygen -y -f '" + privat.string() + "'").substr(0, 80), schluessel.begin()->substr(0, 80));
}

TEST(ServerZugang, FehlenderOeffentlicherSchluesselWirdNichtNeuAngelegt) {
  test::TestApp t;
  frischer_speicher();
  ASSERT_TRUE(test::rufe(t.app, "get_server_zugang").ok);
  auto privat = t.daten / "ssh" / "zelkor_core_ed25519";
  auto vorher = lies(privat);
  fs::remove(t.daten / "ssh" / "zelkor_core_ed25519.pub");
  auto a = test::rufe(t.app, "get_server_zugang");
  EXPECT_EQ(a.wert, "Öffentlicher Schlüssel unlesbar: No such file or directory");
  EXPECT_EQ(lies(privat), vorher);
}

TEST(ServerZugang, OrdnerWirdPrivat) {
  test::TestApp t;
  fs::create_directories(t.daten / "ssh");
  fs::permissions(t.daten / "ssh", fs::perms(0755));
  ASSERT_TRUE(server_zugang::ssh_ordner(t.app));
  EXPECT_EQ(modus(t.daten / "ssh"), 0700u);
  App ohne({});
  EXPECT_EQ(server_zugang::ssh_ordner(ohne).error(), "Kein Datenordner gefunden.");
}

TEST(ServerZugang, SchluesselSetzenUndLesen) {
  test::TestApp t;
  EXPECT_EQ(*server_zugang::privat_lesen(t.app), std::nullopt);
  auto privat = "-----BEGIN OPENSSH PRIVATE KEY-----\r\nAAAA\r\n-----END OPENSSH PRIVATE KEY-----";
  auto gesetzt = server_zugang::schluessel_setzen(t.app, privat, "ssh-ed25519 AAAAC3 zelkor-core \n");
  ASSERT_TRUE(gesetzt) << gesetzt.error();
  auto ordner = t.daten / "ssh";
  EXPECT_EQ(lies(ordner / "zelkor_core_ed25519"),
            "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
  EXPECT_EQ(modus(ordner / "zelkor_core_ed25519"), 0600u);
  EXPECT_EQ(lies(ordner / "zelkor_core_ed25519.pub"), "ssh-ed25519 AAAAC3 zelkor-core\n");
  EXPECT_EQ(**server_zugang::privat_lesen(t.app), lies(ordner / "zelkor_core_ed25519"));

  for (auto [p, o] : {std::pair{"kein Schlüssel", "ssh-ed25519 AAAA"}, std::pair{privat, "ecdsa AAAA"},
                      std::pair{privat, " ssh-ed25519 AAAA"}})
    EXPECT_EQ(server_zugang::schluessel_setzen(t.app, p, o).error(),
              "Kopplung: Der übernommene Schlüssel ist unvollständig.");
}

// ------------------------------------------------------------ known hosts

TEST(ServerZugang, AbdruckAusKeygen) {
  std::string aus =
      "# Host 203.0.113.10 found: line 1\n"
      "203.0.113.10 RSA SHA256:rsaRSArsa\r\n"
      "# Host 203.0.113.10 found: line 2\n"
      "203.0.113.10 ED25519 SHA256:edEDed\n";
  EXPECT_EQ(server_zugang::abdruck_aus_keygen(aus, "ED25519"), "SHA256:edEDed");
  EXPECT_EQ(server_zugang::abdruck_aus_keygen(aus, std::nullopt), "SHA256:rsaRSArsa");
  EXPECT_EQ(server_zugang::abdruck_aus_keygen(aus, "ECDSA"), std::nullopt);
  EXPECT_EQ(server_zugang::abdruck_aus_keygen("# SHA256:kommentar\nhost ED25519 SHA256\n", std::nullopt), std::nullopt);
  EXPECT_EQ(server_zugang::abdruck_aus_keygen("host ED25519 SHA256:", std::nullopt), "SHA256:");
  EXPECT_EQ(server_zugang::abdruck_aus_keygen("", std::nullopt), std::nullopt);
}

TEST(ServerZugang, AbdruckBevorzugtEd25519) {
  test::TestApp t;
  test::TempOrdner k;
  auto zeile = [&](const char* typ) {
    auto p = k.pfad / typ;
    sh(std::string("ssh-keygen -q -t ") + typ + " -N '' -f '" + p.string() + "'");
    auto pub = lies(p.string() + ".pub");
    auto abdruck = sh("ssh-keygen -l -f '" + p.string() + ".pub' | awk '{print $2}'");
    auto f = pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    return std::pair{f, abdruck.substr(0, abdruck.size() - 1)};
  };
  auto [rsa, rsa_abdruck] = zeile("rsa");
  auto [ed, ed_abdruck] = zeile("ed25519");
  auto kh = t.daten / "known_hosts";
  fs::create_directories(t.daten);
  EXPECT_EQ(warte(t.app, server_zugang::rechner_abdruck("203.0.113.10", kh)), "");
  schreibe(kh, "203.0.113.10 " + rsa + "\n198.51.100.1 " + ed + "\n");
  EXPECT_EQ(warte(t.app, server_zugang::rechner_abdruck("203.0.113.10", kh)), rsa_abdruck);
  schreibe(kh, "203.0.113.10 " + rsa + "\n203.0.113.10 " + ed + "\n");
  EXPECT_EQ(warte(t.app, server_zugang::rechner_abdruck("203.0.113.10", kh)), ed_abdruck);
  EXPECT_EQ(warte(t.app, server_zugang::rechner_abdruck("unbekannt.example", kh)), "");
  EXPECT_EQ(warte(t.app, server_zugang::rechner_abdruck("-oProxyCommand=x", kh)), "");
}

TEST(ServerZugang, HostSchluesselMerken) {
  test::TestApp t;
  test::TempOrdner k;
  sh("ssh-keygen -q -t ed25519 -N '' -C kommentar -f '" + (k.pfad / "h").string() + "'");
  std::string pub = lies(k.pfad / "h.pub");
  pub.pop_back();
  std::string ohne_kommentar = pub.substr(0, pub.rfind(' '));
  auto kh = t.daten / "ssh" / "known_hosts";
  fs::create_directories(kh.parent_path());
  schreibe(kh,
           "203.0.113.10 ssh-rsa AAAAalt\n\n198.51.100.1 ssh-ed25519 AAAAanders\n203.0.113.10,x ssh-rsa AAAAbleibt\n");

  ASSERT_TRUE(server_zugang::host_schluessel_merken(t.app, "203.0.113.10", pub));
  EXPECT_EQ(lies(kh), "\n198.51.100.1 ssh-ed25519 AAAAanders\n203.0.113.10,x ssh-rsa AAAAbleibt\n203.0.113.10 " +
                          ohne_kommentar + "\n");

  auto vorher = lies(kh);
  auto b64 = ohne_kommentar.substr(ohne_kommentar.find(' ') + 1);
  std::string faelle[] = {
      "",
      "ssh-ed25519",
      "ssh-ed25519 AAAA$(reboot)",
      "ssh-ed25519 nichtbase64!",
      "ssh-rsa " + b64,  // the blob says ed25519
      "x-ssh-ed25519 " + b64,
      "sk-ssh-ed25519@openssh.com " + b64,
  };
  for (auto& f : faelle)
    EXPECT_EQ(server_zugang::host_schluessel_merken(t.app, "203.0.113.10", f).error(),
              "Kopplung: Server-Schlüssel unlesbar.")
        << f;
  EXPECT_EQ(server_zugang::host_schluessel_merken(t.app, "evil\n* ssh-ed25519", pub).error(),
            "„evil\n* ssh-ed25519“ ist keine Server-Adresse (z. B. 203.0.113.10).");
  EXPECT_EQ(lies(kh), vorher);
}

// ------------------------------------------------------------ the runner

TEST(ServerZugangLauf, ArgumenteUndEingabeGenau) {
  FalschesSsh ssh;
  MitZiel m;
  (void)credential_store::set_credential("server_user", "deploy");
  ssh.spiele("FERTIG\n", "warnung\n", 0);
  std::string skript = "echo eins\r\nprintf 'ohne Zeilenende'";
  auto r = m.lauf(skript);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout, "FERTIG\n");
  EXPECT_EQ(r->stderr, "warnung\n");
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(lies(ssh.bin / "stdin"), std::string(server_zugang::kVerbunden) + skript);
  std::vector<std::string> erwartet{"-F",
                                    "/dev/null",
                                    "-i",
                                    (m.ssh / "zelkor_core_ed25519").string(),
                                    "-o",
                                    "BatchMode=yes",
                                    "-o",
                                    "IdentitiesOnly=yes",
                                    "-o",
                                    "ConnectTimeout=10",
                                    "-o",
                                    "ServerAliveInterval=15",
                                    "-o",
                                    "StrictHostKeyChecking=accept-new",
                                    "-o",
                                    "UserKnownHostsFile=\"" + (m.ssh / "known_hosts").string() + "\"",
                                    "deploy@203.0.113.10",
                                    "bash -s"};
  EXPECT_EQ(ssh.argv(), erwartet);
}

TEST(ServerZugangLauf, Ergebnisse) {
  FalschesSsh ssh;
  MitZiel m;
  struct Fall {
    std::string aus, err;
    int code;
    std::optional<std::string> fehler;
    std::string erwartet_aus;
    fehler::Art art = fehler::Art::keine;
  } faelle[] = {
      {"", "", 0, std::nullopt, ""},
      {"SCHON_DA\n", "", 3, std::nullopt, "SCHON_DA\n"},
      {"teil\n", "boom\n", 1, std::nullopt, "teil\n"},
      {"a\xff\xfe"
       "b\xe2\x82",
       "", 0, std::nullopt,
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"", "root@203.0.113.10: Permission denied (publickey).\r\n", 255,
       "203.0.113.10 lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden "
       "(Bots → Server-Zugang).",
       "", fehler::Art::ssh_schluessel_abgelehnt},
      {"", "@@@@\nWARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nHost key verification failed.\n", 255,
       "203.0.113.10 meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. Die App bricht ab, "
       "statt einem fremden Rechner zu vertrauen.",
       "", fehler::Art::ssh_hostschluessel},
      {"", "ssh: connect to host 203.0.113.10 port 22: Connection refused\n", 255,
       "203.0.113.10 ist nicht erreichbar (SSH, Port 22).", "", fehler::Art::ssh_nicht_erreichbar},
      {"ausgabe", "  \n nur ein Skript mit 255\t\n", 255,
       "Anmeldung bei 203.0.113.10 gescheitert: nur ein Skript mit 255", "", fehler::Art::ssh_anmeldung},
      {"ausgabe", "ZELKOR_VERBUNDEN\nweg\n", 255, server_zugang::abgerissen("203.0.113.10"), "",
       fehler::Art::verbindung_abgerissen},
  };
  for (auto& f : faelle) {
    ssh.spiele(f.aus, f.err, f.code);
    auto r = m.lauf("true");
    if (f.fehler) {
      ASSERT_FALSE(r) << f.code;
      EXPECT_EQ(r.error(), *f.fehler);
      EXPECT_EQ(r.error().art, f.art) << *f.fehler;
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->code, f.code);
      EXPECT_EQ(r->stdout, f.erwartet_aus);
      EXPECT_EQ(r->stderr, f.err);
    }
  }

  // ssh ended by a signal (killed, not a lost link): no result to read, and
  // what the script did is unknown.
  ssh.spiele("halb\n", "", 0);
  schreibe(ssh.bin / "signal", "TERM");
  auto weg = m.lauf("true");
  ASSERT_FALSE(weg);
  EXPECT_EQ(weg.error().art, fehler::Art::signal);
  EXPECT_EQ(weg.error(), server_zugang::beendet("203.0.113.10", SIGTERM));
  EXPECT_TRUE(fehler::ausgang_unbekannt(weg.error().art));
}

TEST(ServerZugangLauf, ErklaereReihenfolge) {
  struct Fall {
    const char* text;
    const char* beginn;
    fehler::Art art;
  } faelle[] = {
      {"Permission denied; host key verification failed", "h lässt den Schlüssel",
       fehler::Art::ssh_schluessel_abgelehnt},
      {"HOST KEY VERIFICATION FAILED", "h meldet sich mit einem anderen", fehler::Art::ssh_hostschluessel},
      {"ssh: Could not resolve hostname h: Name or service not known", "Die Adresse h ist unbekannt.",
       fehler::Art::ssh_adresse_unbekannt},
      {"connect to host h port 22: Connection timed out", "h ist nicht erreichbar", fehler::Art::ssh_nicht_erreichbar},
      {"connect to host h port 22: No route to host", "h ist nicht erreichbar", fehler::Art::ssh_nicht_erreichbar},
      {"kex_exchange_identification: read: Connection reset by peer", "Anmeldung bei h gescheitert: kex_exchange",
       fehler::Art::ssh_anmeldung},
  };
  for (auto& f : faelle) {
    auto e = server_zugang::erklaere(f.text, "h");
    EXPECT_TRUE(e.text.starts_with(f.beginn)) << f.text;
    EXPECT_EQ(e.art, f.art) << f.text;
  }
}

TEST(ServerZugangLauf, FristToetetSsh) {
  FalschesSsh ssh;
  MitZiel m;
  schreibe(ssh.bin / "schlaf", "60");
  auto start = std::chrono::steady_clock::now();
  auto r = m.lauf("sleep 60", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Der Server hat nach 1 s nicht geantwortet.");
  EXPECT_EQ(r.error().art, fehler::Art::zeitueberschreitung);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  pid_t pid = std::stoi(lies(ssh.bin / "pid"));
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "ssh lebt noch oder ist nicht geerntet";
}

TEST(ServerZugangLauf, UnbegrenzteFrist) {
  FalschesSsh ssh;
  MitZiel m;
  ssh.spiele("ok\n", "", 0);
  auto r = m.lauf("true", std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stdout, "ok\n");
}

TEST(ServerZugangLauf, AbweisungenVorDemStart) {
  struct Fall {
    std::optional<std::string> host, user;
    bool schluessel;
    std::string fehler;
    fehler::Art art = fehler::Art::keine;
  } faelle[] = {
      {std::nullopt, std::nullopt, true, server_zugang::kKeineAdresse, fehler::Art::keine_adresse},
      {"  ", std::nullopt, true, server_zugang::kKeineAdresse, fehler::Art::keine_adresse},
      {"-oProxyCommand=x", std::nullopt, true, "„-oProxyCommand=x“ ist keine Server-Adresse (z. B. 203.0.113.10)."},
      {"203.0.113.10 -p 2222", std::nullopt, true,
       "„203.0.113.10 -p 2222“ ist keine Server-Adresse (z. B. 203.0.113.10)."},
      {"203.0.113.10", "-oProxyCommand=x", true,
       "„-oProxyCommand=x“ ist kein Benutzername für den Server (meist root)."},
      {"203.0.113.10", std::nullopt, false, server_zugang::kKeinSchluessel, fehler::Art::kein_schluessel},
  };
  for (auto& f : faelle) {
    FalschesSsh ssh;
    MitZiel m("");
    if (f.host) (void)credential_store::set_credential("server_host", *f.host);
    if (f.user) (void)credential_store::set_credential("server_user", *f.user);
    if (!f.schluessel) fs::remove(m.ssh / "zelkor_core_ed25519");
    auto r = m.lauf("true");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), f.fehler);
    EXPECT_EQ(r.error().art, f.art) << f.fehler;
    EXPECT_FALSE(ssh.gestartet()) << f.fehler;
    EXPECT_FALSE(fs::exists(m.ssh / "zelkor_core_ed25519") && !f.schluessel) << "der Lauf hat einen Schlüssel angelegt";
  }
}

TEST(ServerZugangLauf, DatenordnerPfadeFuerSsh) {
  test::TempOrdner t;
  auto kh = [](fs::path p) { return p / "known_hosts"; };
  auto a = server_zugang::ssh_argumente("/home/a%b/.local/ssh/key", kh("/home/a%b/.local/ssh"), "root", "h");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[3], "/home/a%%b/.local/ssh/key");
  EXPECT_EQ((*a)[15], "UserKnownHostsFile=\"/home/a%%b/.local/ssh/known_hosts\"");
  for (auto boese : {"/home/$USER/x", "/home/a\"b/x", "/home/a\\b/x"}) {
    auto r = server_zugang::ssh_argumente(fs::path(boese) / "key", kh(boese), "root", "h");
    ASSERT_FALSE(r) << boese;
    EXPECT_NE(r.error().find(boese), std::string::npos);
  }

  // Through the runner: refused before ssh starts.
  FalschesSsh ssh;
  frischer_speicher();
  (void)credential_store::set_credential("server_host", "203.0.113.10");
  App app(t.pfad / "daten$HOME");
  fs::create_directories(t.pfad / "daten$HOME" / "ssh");
  schreibe(t.pfad / "daten$HOME" / "ssh" / "zelkor_core_ed25519", "x");
  auto r = warte(app, server_zugang::ausfuehren("true", 30, app));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text.starts_with("Der Datenordner „")) << r.error();
  EXPECT_FALSE(ssh.gestartet());
}

TEST(ServerZugangLauf, SshFehlt) {
  test::TempOrdner leer;
  MitZiel m;
  std::string alt = std::getenv("PATH");
  ::setenv("PATH", leer.pfad.c_str(), 1);
  auto r = m.lauf("true");
  ::setenv("PATH", alt.c_str(), 1);
  EXPECT_EQ(r.error(), "ssh ließ sich nicht starten: No such file or directory");
}

// ------------------------------------------------------------ server check

TEST(ServerPruefen, LiesInfo) {
  auto i = server_zugang::lies_info(
      "\nhostname=vps-1\r\n"
      "system=Ubuntu 26.04 LTS\n"
      "ram_mb=+1987\n"
      "ram_frei_mb=abc\n"
      "platte_frei=18G\n"
      "python=\n"
      "venv=nein\n"
      "nginx=ja\n"
      "systemd=Ja\n"
      "root=nein\n"
      "bots=alpha panel  \n"
      "Bots=falsch\n"
      "zeile ohne gleich\n"
      "waechter = ja \n"
      "vorbereitet=ja=ja\n"
      "ipv4=10.0.0.5 172.16.3.4 172.32.0.1 192.168.1.2 127.0.0.1 169.254.1.1 100.64.0.1 100.128.0.1 0.0.0.0 "
      "203.0.113.10 256.1.1.1 1.2.3 01.2.3.4 x\n"
      "hostname=vps-2\n");
  EXPECT_EQ(i.hostname, "vps-2");
  EXPECT_EQ(i.system, "Ubuntu 26.04 LTS");
  EXPECT_EQ(i.ram_mb, 1987u);
  EXPECT_EQ(i.ram_frei_mb, 0u);
  EXPECT_EQ(i.platte_frei, "18G");
  EXPECT_EQ(i.python, "");
  EXPECT_FALSE(i.venv);
  EXPECT_TRUE(i.nginx);
  EXPECT_FALSE(i.systemd);
  EXPECT_FALSE(i.root);
  EXPECT_EQ(i.bots, (std::vector<std::string>{"alpha", "panel"}));
  EXPECT_TRUE(i.waechter);
  EXPECT_FALSE(i.vorbereitet);
  EXPECT_EQ(i.ipv4, (std::vector<std::string>{"172.32.0.1", "100.128.0.1", "203.0.113.10"}));
  EXPECT_FALSE(i.adresse_ipv6);
  EXPECT_FALSE(i.ipv4_ok);
  auto leer = server_zugang::lies_info("");
  EXPECT_EQ(leer.ram_mb, 0u);
  EXPECT_TRUE(leer.bots.empty());
}

TEST(ServerPruefen, BefehlMitFalschemSsh) {
  FalschesSsh ssh;
  struct Fall {
    std::string host, aus, err;
    int code;
    std::string antwort, verbunden, vorbereitet, ipv4, waechter;
  } faelle[] = {
      {"203.0.113.10", "hostname=h\nvorbereitet=ja\nwaechter=nein\nipv4=10.1.1.1 203.0.113.10\n", "", 0,
       R"({"hostname":"h","system":"","ram_mb":0,"ram_frei_mb":0,"platte_frei":"","python":"","venv":false,"nginx":false,"systemd":false,"root":false,"bots":[],"vorbereitet":true,"waechter":false,"ipv4":["203.0.113.10"],"adresse_ipv6":false,"ipv4_ok":true})",
       "ja", "ja", "ja", "nein"},
      // Reached over a public address, that is the server's public address,
      // whatever its interfaces hold (a cloud's mapped address).
      {"203.0.113.10", "ipv4=10.1.1.1 192.168.0.2\nwaechter=ja\n", "", 0, "", "ja", "nein", "ja", "ja"},
      {"10.0.0.9", "ipv4=10.0.0.9 192.168.0.2\n", "", 0, "", "ja", "nein", "nein", "nein"},
      {"vps.example.org", "ipv4=10.0.0.9\n", "", 0, "", "ja", "nein", "nein", "nein"},
      {"2001:db8::1", "ipv4=203.0.113.10\n", "", 0, "", "ja", "nein", "nein", "nein"},
      {"203.0.113.10", "", "  kaputt \n", 2, R"("Der Server meldet einen Fehler: kaputt")", "nein", "", "alt", "alt"},
      {"203.0.113.10", "", "ssh: connect to host 203.0.113.10 port 22: Connection refused", 255,
       R"("203.0.113.10 ist nicht erreichbar (SSH, Port 22).")", "nein", "", "alt", "alt"},
  };
  for (auto& f : faelle) {
    MitZiel m(f.host);
    {
      auto db = m.t.app.zustand().db.sperren();
      for (auto k : {"server_verbunden", "server_vorbereitet", "server_ipv4", "waechter_aktiv"})
        (void)config::settings::schreiben(**db, k, "alt");
    }
    ssh.spiele(f.aus, f.err, f.code);
    auto a = test::rufe(m.t.app, "server_pruefen");
    if (!f.antwort.empty()) {
      EXPECT_EQ(json_hilfe::kompakt(a.wert), f.antwort);
    }
    EXPECT_EQ(a.ok, f.code == 0);
    EXPECT_EQ(lies(ssh.bin / "stdin"),
              std::string(server_zugang::kVerbunden) + std::string(server_zugang::kInfoSkript));
    EXPECT_EQ(m.merker("server_verbunden"), f.verbunden) << f.aus;
    EXPECT_EQ(m.merker("server_vorbereitet"), f.vorbereitet) << f.aus;
    EXPECT_EQ(m.merker("server_ipv4"), f.ipv4) << f.aus;
    EXPECT_EQ(m.merker("waechter_aktiv"), f.waechter) << f.aus;
    if (f.host.find(':') != std::string::npos) {
      EXPECT_TRUE(a.wert["adresse_ipv6"]);
      EXPECT_FALSE(a.wert["ipv4_ok"]);
    }
  }
}

TEST(ServerPruefen, InfoSkriptLaeuftLokal) {
  // The script itself, with bash on this machine: every key once, exit 0.
  auto r = prozess::ausfuehren_jetzt({"bash", {"-s"}, std::string(server_zugang::kInfoSkript), 30s, false});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  std::vector<std::string> keys;
  std::istringstream ein(r->aus);
  for (std::string z; std::getline(ein, z);)
    if (auto i = z.find('='); i != std::string::npos) keys.push_back(z.substr(0, i));
  EXPECT_EQ(keys,
            (std::vector<std::string>{"hostname", "system", "ram_mb", "ram_frei_mb", "platte_frei", "python", "venv",
                                      "nginx", "systemd", "root", "bots", "vorbereitet", "waechter", "ipv4"}));
  auto i = server_zugang::lies_info(r->aus);
  EXPECT_GT(i.ram_mb, 0u);
  EXPECT_FALSE(i.hostname.empty());

  // shellcheck, except for the listing of the bots' folder, whose form is
  // given, and the sourced os-release.
  auto pruefung = prozess::ausfuehren_jetzt(
      {"shellcheck", {"-s", "bash", "-e", "SC2010,SC1091", "-"}, std::string(server_zugang::kInfoSkript), 30s, false});
  ASSERT_TRUE(pruefung) << pruefung.error().text;
  EXPECT_EQ(pruefung->code, 0) << pruefung->aus;
}

}  // namespace
