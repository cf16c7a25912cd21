/*
 * Runs shell scripts through the application's SSH runner against a real sshd that the tests start
 * in their own network and mount namespace. A test obtains a ServerTestApp from starte(), calls
 * ausfuehren() on it and compares exit code, output, error text, the stored flags or the files
 * below the server's root. The application and its known-hosts file outlive a stopped server, so a
 * test can put another server at the same address and see how the runner reacts. The address and
 * port 22 are shared, so one server has to stop before the next one starts.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "../testserver/testserver.hpp"
#include "modules/assistent/claude_stand.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/server/server_zugang.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so scans of /proc survive
// processes that end in between.
std::string lies(const fs::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(ein)), {});
}

// Runs locally, not over SSH. A failing command marks the test as failed but does not stop it, and
// its output is still returned; the result is empty when the command could not be run at all.
std::string sh(const std::string& befehl) {
  auto r = prozess::ausfuehren_jetzt({"sh", {"-c", befehl}, std::nullopt, 30s, false});
  EXPECT_TRUE(r && r->code == 0) << befehl << ": " << (r ? r->err : r.error().text);
  return r ? r->aus : "";
}

// ssh-keygen -l prints length, fingerprint, comment and type; awk keeps the second field, and the
// cut drops the newline that follows it.
std::string abdruck(const fs::path& pub) {
  auto a = sh("ssh-keygen -l -f '" + pub.string() + "' | awk '{print $2}'");
  return a.substr(0, a.find('\n'));
}

// ssh processes that are children of this test process.
int ssh_kinder() {
  int n = 0;
  for (auto& e : fs::directory_iterator("/proc")) {
    auto status = lies(e.path() / "status");
    // Both patterns include their line ends: "ssh" must not match sshd or ssh-keygen, and parent
    // 12 must not match parent 123.
    if (status.starts_with("Name:\tssh\n") &&
        status.find("\nPPid:\t" + std::to_string(::getpid()) + "\n") != std::string::npos)
      ++n;
  }
  return n;
}

class Sshd : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so without the namespace no test here mounts
  // anything or starts a server.
  void SetUp() override {
    if (auto g = test::ohne_server()) GTEST_SKIP() << *g;
  }
  // ASSERT macros cannot leave a function that returns a value, so a failed start is recorded here
  // and handed on as null. A test has to check the pointer before it uses it.
  std::unique_ptr<test::ServerTestApp> starte(test::TestServer::Optionen o = {}) {
    auto s = test::ServerTestApp::starten(std::move(o));
    if (!s) ADD_FAILURE() << s.error();
    return s ? std::move(*s) : nullptr;
  }
};

TEST_F(Sshd, ErsterKontaktNimmtDenSchluesselAufUndLaesstDasEigeneSshInRuhe) {
  // The user's own ssh setup points elsewhere; the runner must ignore it.
  test::TempOrdner heim;
  fs::create_directories(heim.pfad / ".ssh");
  // With these settings a connection would go to port 2222 as nobody, so a runner that read the
  // file could not reach the test's sshd.
  std::ofstream(heim.pfad / ".ssh" / "config") << "Host *\n  Port 2222\n  User nobody\n";
  std::ofstream(heim.pfad / ".ssh" / "known_hosts")
      << "127.0.0.1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIOtherKeyOtherKeyOtherKeyOtherKeyOther1\n";
  auto vorher_config = lies(heim.pfad / ".ssh" / "config");
  auto vorher_kh = lies(heim.pfad / ".ssh" / "known_hosts");

  // The test server starts first: with the checkout under /root, the home
  // mounted over it would hide the server's own script.
  auto s = starte();
  ASSERT_TRUE(s);
  // OpenSSH takes the home folder from the user database and not from HOME, so the prepared folder
  // has to be mounted over /root itself. The mount stays inside the test's private mount
  // namespace.
  ASSERT_EQ(::mount(heim.pfad.c_str(), "/root", nullptr, MS_BIND, nullptr), 0);
  // Unmounts on an early return from an ASSERT too. Declared after heim, it is destroyed first, so
  // the mount is gone before the temporary folder is deleted; MNT_DETACH works even while a
  // process still uses the mount.
  struct Aushaengen {
    ~Aushaengen() { ::umount2("/root", MNT_DETACH); }
  } aushaengen;
  auto kh = s->t.daten / "ssh" / "known_hosts";
  // The file must not exist yet, otherwise the entry checked below would not prove that the first
  // run wrote it.
  EXPECT_FALSE(fs::exists(kh));

  // A script's own exit code is part of a successful result; the error side is for runs that
  // failed as such.
  auto r = s->ausfuehren("echo hallo\necho fehler >&2\nexit 3");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 3);
  EXPECT_EQ(r->stdout, "hallo\n");
  EXPECT_NE(r->stderr.find("fehler\n"), std::string::npos);

  auto hostpub = lies(s->server->hostschluessel().string() + ".pub");
  // The inner find stops at the space after the key type, the outer one at the space after the
  // key, so "ssh-ed25519 AAAA comment" becomes "ssh-ed25519 AAAA". The known-hosts line carries no
  // such comment.
  auto teile = hostpub.substr(0, hostpub.find(' ', hostpub.find(' ') + 1));
  EXPECT_NE(lies(kh).find("127.0.0.1 " + teile), std::string::npos) << lies(kh);

  auto z = test::rufe(s->t.app, "get_server_zugang");
  ASSERT_TRUE(z.ok) << z.wert;
  EXPECT_EQ(z.wert["host"], "127.0.0.1");
  EXPECT_EQ(z.wert["abdruck"], abdruck(s->server->hostschluessel().string() + ".pub"));
  EXPECT_EQ(z.wert["public_key"], s->oeffentlich);

  EXPECT_EQ(lies(heim.pfad / ".ssh" / "config"), vorher_config);
  EXPECT_EQ(lies(heim.pfad / ".ssh" / "known_hosts"), vorher_kh);
}

TEST_F(Sshd, GeaenderterServerSchluesselWirdAbgewiesen) {
  auto s = starte();
  ASSERT_TRUE(s);
  // This run stores the first server's host key, which the later refusal is measured against.
  ASSERT_TRUE(s->ausfuehren("true"));
  s->server->stoppen();

  // Same address, new machine.
  auto neu = test::TestServer::starten({{s->oeffentlich}, std::nullopt});
  // The new server accepts the application's key, so a refusal can only come from its different
  // host key.
  ASSERT_TRUE(neu) << neu.error();
  // The script leaves a trace on the server, so the absent file below shows that nothing was
  // executed before the refusal.
  auto r = s->ausfuehren("touch /opt/gelaufen");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "127.0.0.1 meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. Die App bricht ab, "
            "statt einem fremden Rechner zu vertrauen.");
  EXPECT_FALSE(fs::exists((*neu)->wurzel() / "opt" / "gelaufen"));

  // The host key the known-hosts file holds works again.
  (*neu)->stoppen();
  // Works only if the refused run left the stored entry alone: had it taken over the new key, the
  // old one would now be turned away.
  auto alt = test::TestServer::starten({{s->oeffentlich}, s->server->hostschluessel()});
  ASSERT_TRUE(alt) << alt.error();
  auto wieder = s->ausfuehren("touch /opt/gelaufen");
  ASSERT_TRUE(wieder) << wieder.error();
  EXPECT_TRUE(fs::exists((*alt)->wurzel() / "opt" / "gelaufen"));
}

TEST_F(Sshd, FremderSchluesselUndVerschlossenerPort) {
  auto s = starte();
  ASSERT_TRUE(s);
  s->server->stoppen();
  auto ohne = test::TestServer::starten();  // the app's key is not authorised
  ASSERT_TRUE(ohne) << ohne.error();
  // No run came before this one, so there is no stored host key to contradict the server and the
  // failure comes from the login.
  auto r = s->ausfuehren("true");
  EXPECT_EQ(r.error(),
            "127.0.0.1 lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden "
            "(Bots → Server-Zugang).");
  (*ohne)->stoppen();

  // Nothing listens on port 22 any more, so the connection itself is refused.
  r = s->ausfuehren("true");
  EXPECT_EQ(r.error(), "127.0.0.1 ist nicht erreichbar (SSH, Port 22).");

  (void)credential_store::set_credential("server_host", "zelkor-test.invalid");
  // The top-level domain .invalid is reserved and never resolves. The new address applies to the
  // next run without a new application, so the runner looks it up per run.
  r = s->ausfuehren("true");
  EXPECT_EQ(r.error(), "Die Adresse zelkor-test.invalid ist unbekannt.");
}

TEST_F(Sshd, SkriptErgebnisse) {
  auto s = starte();
  ASSERT_TRUE(s);
  auto leer = s->ausfuehren("");
  ASSERT_TRUE(leer) << leer.error();
  EXPECT_EQ(leer->code, 0);
  EXPECT_EQ(leer->stdout, "");

  // Once the script has begun, 255 is no failed login: the connection was
  // lost under way (here the server's side of it ends a moment later: killed
  // at once, it may die before it passed the login marker on).
  for (std::string_view abbruch :
       {"echo 'eigener Abbruch' >&2; exit 255", "echo halb; sleep 1; kill -9 $PPID; sleep 5"}) {
    // ssh reports its own failures with 255, so a script that exits with 255 cannot be told from a
    // broken connection and counts as one. The second script kills its parent, the server process
    // that holds the session.
    auto weg = s->ausfuehren(std::string(abbruch));
    ASSERT_FALSE(weg) << abbruch;
    EXPECT_EQ(weg.error(), server_zugang::abgerissen("127.0.0.1")) << abbruch;
  }
  auto marke = s->ausfuehren("echo fehler >&2");
  ASSERT_TRUE(marke);
  EXPECT_EQ(marke->stderr, "fehler\n") << "the login marker is not part of the script's output";

  // Octal 377 is the byte 0xFF, which is not valid UTF-8. It arrives as the three bytes of U+FFFD
  // while its neighbours a and b stay as they are.
  auto bytes = s->ausfuehren("printf 'a\\377b\\n'");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->stdout,
            "a\xEF\xBF\xBD"
            "b\n");
}

TEST_F(Sshd, FristBeendetSshOhneRest) {
  auto s = starte();
  ASSERT_TRUE(s);
  auto start = std::chrono::steady_clock::now();
  // The limit is 1 second and the script needs 6. The bound of 5 seconds below lies between them,
  // so it fails if the runner waits for the script's natural end.
  auto r = s->ausfuehren("echo los; sleep 6", 1);
  EXPECT_EQ(r.error(), "Der Server hat nach 1 s nicht geantwortet.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A zombie keeps its name and parent in /proc, so an ssh that was ended but not reaped would be
  // counted too.
  EXPECT_EQ(ssh_kinder(), 0);
}

TEST_F(Sshd, SshEndetMitDerAnwendungAuchWennSieGetoetetWird) {
  // A killed application once left its ssh running against the server until
  // the remote script ended.
  auto s = starte();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ausfuehren("true"));  // the host key is known from here on
  auto z = server_zugang::ziel_lesen();
  auto schluessel = server_zugang::schluessel_pfad(s->t.app);
  auto ordner = server_zugang::ssh_ordner(s->t.app);
  ASSERT_TRUE(z && schluessel && ordner);
  // The arguments come from the application's own functions, so the ssh started here is built like
  // the one the runner uses.
  auto args = server_zugang::ssh_argumente(*schluessel, *ordner / "known_hosts", z->user, z->host);
  ASSERT_TRUE(args);
  // The test binary is started again through /proc/self/exe to play the application, with ssh as
  // its child. It can be killed without ending the test.
  std::vector<std::string> aufruf{"--halten", "ssh"};
  aufruf.insert(aufruf.end(), args->begin(), args->end());
  auto anwendung = prozess::Kind::starten("/proc/self/exe", aufruf, {});
  ASSERT_TRUE(anwendung) << anwendung.error();

  // Its ssh, and the remote script's sleep under the test's sshd.
  auto finde = [](const std::string& name, pid_t eltern) -> pid_t {
    for (auto& e : fs::directory_iterator("/proc")) {
      auto status = lies(e.path() / "status");
      if (status.starts_with("Name:\t" + name + "\n") &&
          (eltern == 0 || status.find("\nPPid:\t" + std::to_string(eltern) + "\n") != std::string::npos))
        return std::atoi(e.path().filename().c_str());
    }
    return 0;
  };
  pid_t ssh = 0;
  // Polls every 20 ms for up to 30 seconds, since ssh appears some time after the application has
  // started.
  for (auto frist = std::chrono::steady_clock::now() + 30s; !ssh && std::chrono::steady_clock::now() < frist;
       std::this_thread::sleep_for(20ms))
    ssh = finde("ssh", anwendung->pid());
  ASSERT_NE(ssh, 0) << "ssh wurde nicht gestartet";

  anwendung->toeten();
  // The kernel ends it with the application (a zombie waiting for its new
  // parent counts as ended).
  auto lebt = [](pid_t pid) {
    // The name in parentheses may itself contain spaces or brackets, so the search runs from the
    // end. In "4711 (ssh) Z 1" the bracket is at index 9 and the state at 11. A process that is
    // gone has no file and counts as ended.
    auto stat = lies("/proc/" + std::to_string(pid) + "/stat");
    auto zu = stat.rfind(')');
    return zu != std::string::npos && zu + 2 < stat.size() && stat[zu + 2] != 'Z';
  };
  auto frist = std::chrono::steady_clock::now() + 30s;
  while (lebt(ssh) && std::chrono::steady_clock::now() < frist) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(lebt(ssh));
  // Leaves no ssh behind when the check above has failed.
  if (lebt(ssh)) ::kill(ssh, SIGKILL);
}

TEST_F(Sshd, GrossesSkriptMitVielAusgabe) {
  // The remote bash floods both outputs while most of the script is still
  // unsent (more than ssh and the pipes can buffer); only then does it read
  // the rest, in one go.
  auto s = starte();
  ASSERT_TRUE(s);
  // A runner that sent the whole script before reading any output would block here: the remote
  // side stops reading while its outputs are full. The last head reads from the same input as bash
  // and so swallows the next 4000000 bytes of the script.
  std::string skript =
      "head -c 5000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2; "
      "head -c 4000000 >/dev/null\n";
  // Exactly as many characters as that head consumes. If some were left over, they would turn the
  // final echo into a comment and ENDE would be missing.
  skript += std::string(4000000, '#');
  skript += "echo ENDE\n";
  auto r = s->ausfuehren(skript, 60);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0);
  // 5000000 times a plus the five bytes of "ENDE" and its newline.
  EXPECT_EQ(r->stdout.size(), 5000005u);
  EXPECT_TRUE(r->stdout.ends_with("aaENDE\n"));
  EXPECT_EQ(std::count(r->stderr.begin(), r->stderr.end(), 'b'), 1000000);
}

TEST_F(Sshd, GleichzeitigeLaeufe) {
  auto s = starte();
  ASSERT_TRUE(s);
  // No run comes before these five, so they also meet the server's host key for the first time at
  // once. The futures are destroyed before s, and their destructors wait, so no thread outlives
  // the application it uses.
  std::vector<std::future<std::expected<server_zugang::SshErgebnis, std::string>>> laeufe;
  for (int i = 0; i < 5; ++i)
    laeufe.push_back(std::async(std::launch::async, [&, i] { return s->ausfuehren("echo " + std::to_string(i)); }));
  for (int i = 0; i < 5; ++i) {
    auto r = laeufe[static_cast<std::size_t>(i)].get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stdout, std::to_string(i) + "\n");
  }
}

TEST_F(Sshd, ServerPruefenFiltertIpv4UndSetztMerker) {
  auto s = starte();
  ASSERT_TRUE(s);
  // The server's addresses live in this test's own network namespace.
  sh("ip addr add 10.9.8.7/8 dev lo && ip addr add 100.64.1.1/10 dev lo && ip addr add 192.168.7.7/24 dev lo");
  // Reads the flag afresh at each call. The result is true, false, or empty when the state is
  // unknown.
  auto merker = [&](const char* k) { return claude_stand::merker(s->t.ohne_sperre(), k); };

  auto a = test::rufe(s->t.app, "server_pruefen");
  ASSERT_TRUE(a.ok) << a.wert;
  // The private ranges 10/8 and 192.168/16 and the shared range 100.64/10 do not count as public,
  // and neither does loopback.
  EXPECT_EQ(a.wert["ipv4"], befehle::json::array());
  EXPECT_EQ(a.wert["ipv4_ok"], false);
  EXPECT_EQ(a.wert["root"], true);
  EXPECT_EQ(a.wert["nginx"], true);
  EXPECT_EQ(a.wert["systemd"], true);
  EXPECT_EQ(a.wert["vorbereitet"], false);
  EXPECT_EQ(a.wert["bots"], befehle::json::array());
  EXPECT_GT(a.wert["ram_mb"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(merker("server_verbunden"), true);
  EXPECT_EQ(merker("server_vorbereitet"), false);
  EXPECT_EQ(merker("server_ipv4"), false);
  EXPECT_EQ(merker("waechter_aktiv"), false);

  // A prepared server with one public address.
  sh("ip addr add 203.0.113.7/24 dev lo");
  auto w = s->server->wurzel();
  // The folders and files below make the same check report a prepared server; before them it was
  // false.
  fs::create_directories(w / "opt/zelkor-bots/venv/bin");
  fs::create_directories(w / "opt/zelkor-bots/alpha");
  fs::create_directories(w / "opt/zelkor-bots/panel");
  std::ofstream(w / "opt/zelkor-bots/requirements.txt") << "fastapi\n";
  std::ofstream(w / "opt/zelkor-bots/venv/bin/python") << "#!/bin/sh\n";
  fs::permissions(w / "opt/zelkor-bots/venv/bin/python", fs::perms::owner_all);
  std::ofstream(w / "etc/nginx/sites-enabled/zelkor") << "include /etc/nginx/zelkor-bots.d/*.conf;\n";
  s->server->einschalten("zelkor-waechter.timer");

  a = test::rufe(s->t.app, "server_pruefen");
  ASSERT_TRUE(a.ok) << a.wert;
  EXPECT_EQ(a.wert["ipv4"], befehle::json::array({"203.0.113.7"}));
  EXPECT_EQ(a.wert["ipv4_ok"], true);
  EXPECT_EQ(a.wert["vorbereitet"], true);
  EXPECT_EQ(a.wert["waechter"], true);
  // alpha and panel are listed although both are empty folders, while venv beside them is not
  // taken for a bot.
  EXPECT_EQ(a.wert["bots"], befehle::json::array({"alpha", "panel"}));
  EXPECT_EQ(merker("server_verbunden"), true);
  EXPECT_EQ(merker("server_vorbereitet"), true);
  EXPECT_EQ(merker("server_ipv4"), true);
  EXPECT_EQ(merker("waechter_aktiv"), true);
  auto aufrufe = s->server->aufrufe();
  EXPECT_NE(std::find(aufrufe.begin(), aufrufe.end(), "systemctl is-enabled --quiet zelkor-waechter.timer"),
            aufrufe.end());

  // The server goes away: not connected, preparation unknown, the rest kept.
  s->server->stoppen();
  a = test::rufe(s->t.app, "server_pruefen");
  // After a failed call the value is the error text itself instead of an object.
  EXPECT_EQ(a.wert, "127.0.0.1 ist nicht erreichbar (SSH, Port 22).");
  EXPECT_EQ(merker("server_verbunden"), false);
  EXPECT_EQ(merker("server_vorbereitet"), std::nullopt);
  EXPECT_EQ(merker("server_ipv4"), true);
  EXPECT_EQ(merker("waechter_aktiv"), true);
}

}  // namespace

namespace {

// Tests the test server itself: scripts write to absolute server paths, and these must end up
// below wurzel() and not on the machine.
TEST_F(Sshd, TestserverLenktDieServerpfadeUmUndZeichnetAufrufeAuf) {
  auto s = starte();
  ASSERT_TRUE(s);
  // The journal file is named after the unit; its lines are what journalctl prints for that unit
  // further down.
  std::ofstream(s->server->zustand() / "journal" / "zelkor-bot-x.service") << "zeile 1\nzeile 2\n";
  s->server->ausgang("certbot", 7);
  // The sed call keeps the matched line and adds the include below it with the same indentation,
  // so nginx -t also reads x.conf. Under set -e the || branch catches certbot's exit code 7 and
  // keeps the script going.
  auto r = s->ausfuehren(R"SH(set -e
mkdir -p /opt/zelkor-bots/x /etc/nginx/zelkor-bots.d /var/www/zelkor
echo 'location /x/ { return 204; }' > /etc/nginx/zelkor-bots.d/x.conf
sed -i 's|^\(\s*\)server_name _;|&\n\1include /etc/nginx/zelkor-bots.d/*.conf;|' /etc/nginx/sites-enabled/default
nginx -t 2>&1
echo '[Unit]' > /etc/systemd/system/zelkor-bot-x.service
systemctl daemon-reload
systemctl enable --now zelkor-bot-x
systemctl is-active zelkor-bot-x
journalctl -u zelkor-bot-x -n 12 --no-pager
apt-get install -y -q python3-venv
certbot --version || echo "certbot $?"
echo "home=$HOME $(ls -A /root | wc -l)"
)SH");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->code, 0) << r->stderr;
  // The systemctl calls other than is-active and the apt-get call add nothing to the output. The
  // final 0 counts the entries in /root, which the server sees as empty.
  EXPECT_EQ(r->stdout,
            "nginx: the configuration file /etc/nginx/nginx.conf syntax is ok\n"
            "nginx: configuration file /etc/nginx/nginx.conf test is successful\n"
            "active\nzeile 1\nzeile 2\ncertbot 7\nhome=/root 0\n");
  auto w = s->server->wurzel();
  EXPECT_TRUE(fs::exists(w / "opt/zelkor-bots/x"));
  EXPECT_TRUE(fs::exists(w / "etc/nginx/zelkor-bots.d/x.conf"));
  EXPECT_TRUE(fs::exists(w / "etc/systemd/system/zelkor-bot-x.service"));
  EXPECT_TRUE(fs::exists(w / "var/www/zelkor"));
  // Nothing reached the machine's own folders.
  EXPECT_FALSE(fs::exists("/etc/nginx/zelkor-bots.d"));
  EXPECT_FALSE(fs::exists("/opt/zelkor-bots"));
  // Also holds on a machine without nginx, because a missing file reads as empty.
  EXPECT_EQ(lies("/etc/nginx/sites-enabled/default").find("zelkor-bots.d"), std::string::npos);
  EXPECT_NE(lies(w / "etc/nginx/sites-enabled/default").find("zelkor-bots.d"), std::string::npos);
  // The comparison is exact, so order and number of calls count. certbot is recorded although it
  // was told to fail; nginx, sed and mkdir are not recorded.
  EXPECT_EQ(s->server->aufrufe(), (std::vector<std::string>{
                                      "systemctl daemon-reload",
                                      "systemctl enable --now zelkor-bot-x",
                                      "systemctl is-active zelkor-bot-x",
                                      "journalctl -u zelkor-bot-x -n 12 --no-pager",
                                      "apt-get install -y -q python3-venv",
                                      "certbot --version",
                                  }));
}

}  // namespace
