/*
 * Provides the server side of the SSH tests: a private network and mount namespace, an sshd on
 * port 22 started by a script, and an application set up to reach it. The namespace has to be
 * prepared first and its result stored, because the tests ask for it before they start a server.
 * After that the server is steered and observed through files in its state folder, which hold
 * keys, exit codes, enabled units, recorded calls and logs. Stopping ends the processes and waits
 * for the ports, so that servers can follow each other in one test.
 */
#include "testserver.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "modules/konten/credential_store.hpp"
#include "platform/schluesselbund.hpp"

namespace test {
namespace {

// Holds the reason for skipping; empty means the tests may run. The initial text makes them skip
// as long as no result was stored.
std::optional<std::string>& grund_ablage() {
  static std::optional<std::string> g = std::string("eigener_namensraum() wurde nicht aufgerufen");
  return g;
}

std::string lies(const std::filesystem::path& p) {
  std::ifstream ein(p, std::ios::binary);
  std::ostringstream s;
  s << ein.rdbuf();
  return s.str();
}

// Tries a real connection to loopback. A socket that cannot be created counts as a closed port.
bool port_offen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// Ends every process the server started besides sshd (nginx, bots): all
// that live in sshd's mount namespace.
void namensraum_leeren(pid_t sshd) {
  // The link text names the namespace, so equal texts mean the same one. A process that has ended
  // in the meantime gives an empty string.
  auto ns = [](const std::string& pid) {
    std::error_code ec;
    auto ziel = std::filesystem::read_symlink("/proc/" + pid + "/ns/mnt", ec);
    return ec ? std::string() : ziel.string();
  };
  // Relies on sshd having a mount namespace of its own: if it shared the test's, the loop below
  // would end the test process too.
  const std::string eigenes = ns(std::to_string(sshd));
  // An empty value would equal that of each process whose link cannot be read, and those would be
  // killed.
  if (eigenes.empty()) return;
  // A process can start another one while the list is being read, so the scan is repeated up to
  // three times and stops once a round finds nothing.
  for (int runde = 0; runde < 3; ++runde) {
    bool gefunden = false;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      auto name = e.path().filename().string();
      // Only names made of digits are processes. sshd itself is left out, since stoppen() ends it
      // with SIGTERM.
      if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(sshd)) continue;
      if (ns(name) != eigenes) continue;
      ::kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
      gefunden = true;
    }
    if (!gefunden) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

// Returns nothing when all is ready, otherwise the reason for skipping. It changes the calling
// process, so it belongs before the first server start.
std::optional<std::string> eigener_namensraum() {
  if (::geteuid() != 0)
    return std::string("Server-Tests übersprungen: sie brauchen root (sshd auf Port 22 in eigenem Netz-Namensraum)");
  if (::access("/usr/sbin/sshd", X_OK) != 0)
    return std::string("Server-Tests übersprungen: /usr/sbin/sshd fehlt (openssh-server, scripts/install-deps)");
  // Applies to the calling thread and to threads and processes created from it later, so it must
  // run before other threads exist.
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
    return std::string("Server-Tests übersprungen: kein eigener Netz-/Mount-Namensraum möglich: ") +
           std::strerror(errno);
  // Mounts are often shared between namespaces. Without this step a mount made by a test would
  // spread to the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("Server-Tests übersprungen: Mounts nicht privat: ") + std::strerror(errno);
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  // In a new network namespace loopback is down. The flags are read first and only IFF_UP is
  // added, so the others stay set.
  ifr.ifr_flags |= IFF_UP;
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  if (s >= 0) ::close(s);
  if (!ok) return std::string("Server-Tests übersprungen: Loopback nicht einschaltbar: ") + std::strerror(errno);
  return std::nullopt;
}

std::optional<std::string> ohne_server() { return grund_ablage(); }
void merke_namensraum(std::optional<std::string> grund) { grund_ablage() = std::move(grund); }

std::expected<std::unique_ptr<TestServer>, std::string> TestServer::starten(Optionen o) {
  std::unique_ptr<TestServer> s(new TestServer());
  const auto& z = s->zustand();
  {
    // The inner block closes the file, so the keys are on disk before sshd is started.
    std::ofstream aus(z / "authorized_keys");
    for (auto& k : o.schluessel) aus << k << "\n";
  }
  if (o.hostschluessel) {
    std::filesystem::copy_file(*o.hostschluessel, s->hostschluessel());
    // sshd refuses a private host key that other users can read.
    std::filesystem::permissions(s->hostschluessel(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Has to come before the start: the wait below only asks whether port 22 answers and would take
  // a foreign listener for this server.
  if (port_offen(22)) return std::unexpected(std::string("Port 22 ist schon belegt (anderer Testserver?)"));

  prozess::Kind::Optionen io;
  io.ein.art = prozess::Kind::Strom::Art::null;
  io.aus = {prozess::Kind::Strom::Art::datei, z / "start.log"};
  io.err = {prozess::Kind::Strom::Art::datei, z / "start.log"};
  auto k = prozess::Kind::starten(ZELKOR_TESTSERVER_SKRIPT, {z.string()}, io);
  if (!k) return std::unexpected("testserver.sh ließ sich nicht starten: " + k.error());
  s->sshd_.emplace(std::move(*k));

  auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!port_offen(22)) {
    // Gives up when the script has ended or 15 seconds have passed, and puts both logs into the
    // error text, since the folder goes away with the object.
    if (s->sshd_->fertig() || std::chrono::steady_clock::now() > bis) {
      s->sshd_.reset();
      return std::unexpected("Testserver startet nicht:\n" + lies(z / "start.log") + lies(z / "sshd.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s;
}

TestServer::~TestServer() { stoppen(); }

void TestServer::stoppen() {
  // Makes a second call do nothing, so a test may stop the server itself and the destructor still
  // runs.
  if (!sshd_) return;
  // Has to happen while sshd is alive, because its process is what identifies the namespace.
  namensraum_leeren(sshd_->pid());
  sshd_->signal(SIGTERM);
  auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Gives sshd up to 5 seconds to end by itself after SIGTERM.
  while (!sshd_->geerntet() && !sshd_->fertig() && std::chrono::steady_clock::now() < bis)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  sshd_.reset();  // kills and reaps what is left
  // The listeners are gone with the processes; wait until the kernel agrees,
  // so that the next server in this network finds its ports free.
  for (int port : {22, 80, 443})
    for (int i = 0; i < 200 && port_offen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One entry per recorded call, in the order of the file; without a file the list is empty.
std::vector<std::string> TestServer::aufrufe() const {
  std::vector<std::string> z;
  std::istringstream ein(lies(zustand() / "aufrufe"));
  for (std::string zeile; std::getline(ein, zeile);) z.push_back(zeile);
  return z;
}

// Sets the exit code of the named command for its next calls; a second call replaces the first
// value.
void TestServer::ausgang(const std::string& stub, int code) const {
  std::ofstream(zustand() / "ausgang" / stub) << code << "\n";
}

void TestServer::einschalten(const std::string& einheit) const {
  // Opening the file creates it; its existence marks the unit as enabled and the content stays
  // empty.
  std::ofstream(zustand() / "systemd" / "enabled" / einheit).flush();
}

// Appends, so the keys from the start remain valid. sshd reads the file at each login and needs no
// restart.
void TestServer::autorisieren(const std::string& zeile) const {
  std::ofstream(zustand() / "authorized_keys", std::ios::app) << zeile << "\n";
}

std::string TestServer::protokoll() const { return lies(zustand() / "sshd.log"); }

std::expected<std::unique_ptr<ServerTestApp>, std::string> ServerTestApp::starten(TestServer::Optionen o) {
  auto s = std::make_unique<ServerTestApp>();
  // The store in memory must be in place before the address and the key are written, so the tests
  // never touch the user's real keyring.
  schluesselbund::installieren(std::make_unique<schluesselbund::ImSpeicher>());
  if (auto r = credential_store::set_credential("server_host", "127.0.0.1"); !r) return std::unexpected(r.error());
  auto pub = warte(s->t.app, server_zugang::oeffentlicher_schluessel(s->t.app));
  if (!pub) return std::unexpected(pub.error());
  s->oeffentlich = *pub;
  // The key exists only after the application has made it, so the server is started last and knows
  // it from the beginning.
  o.schluessel.push_back(*pub);
  auto server = TestServer::starten(std::move(o));
  if (!server) return std::unexpected(server.error());
  s->server = std::move(*server);
  return s;
}

// Waits for the asynchronous run to finish. A script's exit code is part of the result, while a
// failed connection or an exceeded limit comes back as the error text.
std::expected<server_zugang::SshErgebnis, std::string> ServerTestApp::ausfuehren(std::string skript,
                                                                                 std::uint64_t frist) {
  return warte(t.app, server_zugang::ausfuehren(std::move(skript), frist, t.app));
}

}  // namespace test
