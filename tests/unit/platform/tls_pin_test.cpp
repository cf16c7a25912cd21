// Pinning and trust against real TLS servers (openssl s_server) on 127.0.0.1
// with certificates made by the openssl command in the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "hilfen.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"
#include "schluesselbund_hilfe.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the command through the shell and returns what it writes to standard output. A failed start
// gives an empty string and the exit status is dropped, so callers must judge the text itself.
std::string ausgabe(const std::string& befehl) {
  std::string r;
  FILE* f = ::popen(befehl.c_str(), "r");
  if (!f) return r;
  // A line longer than 511 characters arrives in several pieces; appending them restores it.
  char puffer[512];
  while (std::fgets(puffer, sizeof puffer, f)) r += puffer;
  ::pclose(f);
  return r;
}

// Throws on a non-zero exit status. Inside zertifikate() the exception leaves the static object
// uninitialised, so the next call to it tries again from the start.
void sh_muss(const std::string& befehl) {
  int rc = std::system((befehl + " >/dev/null 2>&1").c_str());
  if (rc != 0) throw std::runtime_error("fehlgeschlagen: " + befehl);
}

// What `openssl x509 -fingerprint -sha256` says, in the pin's form.
std::string fingerabdruck_laut_openssl(const fs::path& pem) {
  auto z = ausgabe("openssl x509 -in '" + pem.string() + "' -noout -fingerprint -sha256");
  std::string r;
  // The label before '=' contains hex digits of its own and has to go first. From "=AB:0C" the
  // loop keeps "ab0c": colons and the line end are no hex digits, and letters become lower case.
  for (char c : z.substr(z.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) r += static_cast<char>(std::tolower(c));
  return r;
}

// Binds to port 0, lets the kernel choose, and reads the choice back with getsockname. The socket
// is closed before returning so that s_server can bind the same number.
int freier_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  return ntohs(a.sin_port);
}

// A plain TCP connect, closed at once without a TLS handshake. On loopback it is refused
// immediately while nothing listens, which makes it cheap to poll.
bool erreichbar(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// One `openssl s_server -www` on 127.0.0.1:port with the given certificate.
class TlsServer {
 public:
  // Starts the server in a child process and returns once its port accepts connections or the wait
  // has run out. The argument list is built before the fork, so the child has only system calls
  // left to make before exec.
  TlsServer(int port, const fs::path& zert, const fs::path& schluessel) : port_(port) {
    std::vector<std::string> args = {"openssl", "s_server",    "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert",   zert.string(), "-key",    schluessel.string(),
                                     "-www",    "-quiet"};
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must not be changed or destroyed before
    // execvp has read them.
    for (auto& a : args) argv.push_back(a.data());
    // execvp finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test process, even when that one crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp("openssl", argv.data());
      ::_exit(127);
    }
    // Covers a failed fork. If exec fails instead, the child exits with 127 and the parent goes on
    // to the wait below.
    if (pid_ < 0) throw std::runtime_error("openssl s_server startet nicht");
    // At most 250 rounds of 20 ms, so about 5 s. The loop ends early on success and does not
    // report a timeout; the requests of the test would then fail.
    for (int i = 0; i < 250 && !erreichbar(port); ++i) std::this_thread::sleep_for(20ms);
  }
  // Waiting after the signal reaps the child and guarantees that it has let go of the port, which
  // Pinning::starte needs when it starts the next server on the same one.
  ~TlsServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string basis() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_ = 0;
};

// Certificates of one test process: two self-signed bot certificates for
// 127.0.0.1, a test authority and two certificates it issued.
struct Zertifikate {
  // Must stay declared before d, which is initialised from its path.
  test::TempOrdner ordner;
  fs::path d = ordner.pfad;
  Zertifikate() {
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    for (const char* n : {"a", "b"})
      sh_muss("openssl req -x509 " + ec + " -keyout " + (d / n).string() + ".key -out " + (d / n).string() +
              ".pem -days 2 -subj /CN=bot -addext subjectAltName=IP:127.0.0.1");
    sh_muss("openssl req -x509 " + ec + " -keyout " + (d / "ca.key").string() + " -out " + (d / "ca.pem").string() +
            " -days 2 -subj '/CN=Zelkor Test CA' -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign");
    // Makes a key and a signing request, then lets the test authority issue the certificate. The
    // subjectAltName goes into a separate extension file because the request does not carry it.
    auto ausstellen = [&](const char* n, const char* san) {
      // The temporary stream is destroyed at the end of this statement, so the file is written and
      // closed before openssl reads it.
      std::ofstream(d / (std::string(n) + ".ext")) << "subjectAltName=" << san << "\n";
      sh_muss("openssl req -new " + ec + " -keyout " + (d / n).string() + ".key -out " + (d / n).string() +
              ".csr -subj /CN=server");
      sh_muss("openssl x509 -req -in " + (d / n).string() + ".csr -CA " + (d / "ca.pem").string() + " -CAkey " +
              (d / "ca.key").string() + " -CAcreateserial -days 2 -out " + (d / n).string() + ".pem -extfile " +
              (d / n).string() + ".ext");
    };
    ausstellen("ip", "IP:127.0.0.1");
    ausstellen("lokal", "DNS:localhost");
  }
  fs::path zert(const char* n) const { return d / (std::string(n) + ".pem"); }
  fs::path schluessel(const char* n) const { return d / (std::string(n) + ".key"); }
};

// Built on first use and kept until the process ends, so the openssl runs happen once and not for
// each test.
const Zertifikate& zertifikate() {
  static Zertifikate z;
  return z;
}

// Trusts the test authority while it lives.
struct Testwurzel {
  Testwurzel() {
    ::setenv("ZELKOR_TEST_TLS_WURZEL", zertifikate().zert("ca").c_str(), 1);
    // The environment is changed first and neu_lesen() called second, here and in the destructor;
    // the other order would miss the change.
    testnaht::neu_lesen();
  }
  ~Testwurzel() {
    ::unsetenv("ZELKOR_TEST_TLS_WURZEL");
    testnaht::neu_lesen();
  }
};

tls_pin::Anfrage get(const std::string& url) { return tls_pin::Anfrage{"GET", url, {}, std::nullopt}; }

// Each test gets its own instance, hence an empty keychain, a port and no running server.
// Declaration order matters: basis and key are computed from port, and server, declared last, is
// stopped before the keychain is replaced.
struct Pinning : testing::Test {
  test::ImSchluesselbund kb;
  int port = freier_port();
  std::string basis = "https://127.0.0.1:" + std::to_string(port);
  std::string key = "tls_pin_127.0.0.1_" + std::to_string(port);
  std::unique_ptr<TlsServer> server;

  void starte(const char* n) {
    // The old server has to end first. Assignment alone would construct the new one while the old
    // still holds the port.
    server.reset();
    server = std::make_unique<TlsServer>(port, zertifikate().zert(n), zertifikate().schluessel(n));
  }
  // Builds a new client for each call, so a changed pin or certificate takes effect on the next
  // call. If the client cannot be made, *neu keeps its old value.
  std::expected<tls_pin::Antwort, fehler::Fehler> frage(bool* neu = nullptr) {
    auto c = tls_pin::client(basis, 5s);
    if (!c) return std::unexpected(c.error());
    // Read before the request, so it tells whether a pin was known before this contact, not
    // whether one was stored by it.
    if (neu) *neu = c->merker.neu;
    return c->anfragen(get(basis + "/"));
  }
};

TEST_F(Pinning, LebenslaufEinesPins) {
  const auto fp_a = fingerabdruck_laut_openssl(zertifikate().zert("a"));
  const auto fp_b = fingerabdruck_laut_openssl(zertifikate().zert("b"));
  // SHA-256 has 32 bytes, written as 64 hex digits. This also catches an openssl call that printed
  // nothing, which would make later comparisons meaningless.
  ASSERT_EQ(fp_a.size(), 64u);
  starte("a");

  // First contact: trusted and pinned.
  bool neu = false;
  auto r = frage(&neu);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(neu);
  // Comparing the whole map also proves that no second entry was written.
  EXPECT_EQ(kb.eintraege(), (std::map<std::string, std::string>{{key, fp_a}}));

  // Same certificate: accepted, the pin stays.
  r = frage(&neu);
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(neu);

  // Another certificate on the same address: refused with the exact text.
  starte("b");
  r = frage();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), tls_pin::kGeaendert);
  // size() counts bytes, so an umlaut in the text counts as two.
  EXPECT_EQ(r.error().text.size(), 188u);
  EXPECT_EQ(r.error().art, fehler::Art::zertifikat);
  // A refusal must leave the old pin in place; otherwise the next attempt would accept certificate
  // B.
  EXPECT_EQ(kb.eintraege().at(key), fp_a);

  // Saving the connection anew forgets the pin; the next contact pins B.
  ASSERT_TRUE(tls_pin::vergessen(basis + "/"));
  EXPECT_TRUE(kb.eintraege().empty());
  r = frage(&neu);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(neu);
  EXPECT_EQ(kb.eintraege().at(key), fp_b);

  // festlegen replaces the pin with what the server preparation reported.
  ASSERT_TRUE(tls_pin::festlegen(" HTTPS://127.0.0.1:" + std::to_string(port) + "/x ", fp_a));
  EXPECT_EQ(frage().error(), tls_pin::kGeaendert);
  ASSERT_TRUE(tls_pin::festlegen(basis, fp_b));
  EXPECT_TRUE(frage());
}

TEST_F(Pinning, LeererPinGiltAlsKeinPinUndWirdErsetzt) {
  starte("a");
  // Written past festlegen, straight into the keychain, to plant a value of blanks only.
  ASSERT_TRUE(credential_store::set_credential(key, " \t "));
  bool neu = false;
  auto r = frage(&neu);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(neu);
  EXPECT_EQ(kb.eintraege().at(key), fingerabdruck_laut_openssl(zertifikate().zert("a")));
}

TEST_F(Pinning, PinWirdExaktVerglichen) {
  starte("a");
  auto fp = fingerabdruck_laut_openssl(zertifikate().zert("a"));
  // Same digits, other case: the stored pin names the right certificate but is not the same
  // string.
  for (auto& c : fp) c = static_cast<char>(std::toupper(c));
  ASSERT_TRUE(credential_store::set_credential(key, fp));
  EXPECT_EQ(frage().error(), tls_pin::kGeaendert) << "no case folding";
}

// No server is started: the error has to come from client() itself, before a connection is tried,
// with the keychain's text unchanged.
TEST_F(Pinning, SchluesselbundFehlerVerhindertDieVerbindung) {
  kb->lesefehler = "Schlüsselbund: gesperrt";
  auto c = tls_pin::client(basis, 5s);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Schlüsselbund: gesperrt");
}

// A pin that cannot be stored does not fail the request. The price is that the following contact
// counts as the first one again, as the second half shows.
TEST_F(Pinning, MerkenIgnoriertSchreibfehler) {
  starte("a");
  kb->schreibfehler = "Schlüsselbund: voll";
  EXPECT_TRUE(frage());
  EXPECT_TRUE(kb.eintraege().empty());
  kb->schreibfehler.reset();
  bool neu = false;
  EXPECT_TRUE(frage(&neu));
  EXPECT_TRUE(neu) << "trust on first use again";
}

TEST_F(Pinning, ZertifikatUnterEinerWurzelBrauchtKeinenPin) {
  Testwurzel w;
  starte("ip");
  // Plants a pin other than the server's fingerprint. The request must succeed through the
  // authority alone and leave this entry untouched.
  ASSERT_TRUE(credential_store::set_credential(key, std::string(64, '0')));
  auto r = frage();
  ASSERT_TRUE(r) << "valid under an anchor: accepted despite another pin: " << r.error();
  EXPECT_EQ(kb.eintraege().at(key), std::string(64, '0'));

  ASSERT_TRUE(tls_pin::vergessen(basis));
  bool neu = false;
  ASSERT_TRUE(frage(&neu));
  // No pin was found, so neu is true, although nothing gets stored afterwards.
  EXPECT_TRUE(neu);
  EXPECT_TRUE(kb.eintraege().empty()) << "merken writes nothing for such a server";
}

// Counterpart to the test above: without the authority, the same certificate is accepted on first
// contact and its fingerprint is stored.
TEST_F(Pinning, OhneTestwurzelWirdDasSelbeZertifikatGepinnt) {
  starte("ip");
  ASSERT_TRUE(frage());
  EXPECT_EQ(kb.eintraege().at(key), fingerabdruck_laut_openssl(zertifikate().zert("ip")));
}

TEST_F(Pinning, EigeneServerVertrauenNurDenWurzeln) {
  starte("ip");
  // Made before the test authority is set, whereas mit is made after it; the two clients differ in
  // nothing else.
  auto ohne = tls_pin::eigene_server(5s);
  ASSERT_TRUE(ohne);
  auto r = ohne->senden(get(basis + "/"));
  ASSERT_FALSE(r) << "the test authority is no built-in root";
  EXPECT_NE(r.error().text.find("certificate"), std::string::npos) << r.error();

  Testwurzel w;
  auto mit = tls_pin::eigene_server(5s);
  ASSERT_TRUE(mit);
  r = mit->senden(get(basis + "/"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(kb.eintraege().empty()) << "no pin for the maker's services";

  // The client stays the same and only the server changes, so the authority is still trusted and
  // the refusal is due to the certificate.
  starte("a");
  EXPECT_FALSE(mit->senden(get(basis + "/"))) << "a self-signed certificate is never trusted here";
}

TEST_F(Pinning, EigeneServerPruefenDenNamen) {
  Testwurzel w;
  starte("lokal");
  auto c = tls_pin::eigene_server(5s);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->senden(get(basis + "/"))) << "certificate names localhost, not 127.0.0.1";
  // Same server and same client; only the name in the address now matches the certificate.
  auto r = c->senden(get("https://localhost:" + std::to_string(port) + "/"));
  EXPECT_TRUE(r) << r.error();
}

TEST_F(Pinning, AufgabenSendenAufDemBlockierendenPool) {
  starte("a");
  test::TestApp t;
  // Carries the result from the coroutine to the test thread. Waiting on its future also keeps the
  // locals alive that the coroutine holds by reference.
  std::promise<std::expected<tls_pin::Antwort, fehler::Fehler>> p;
  asio::co_spawn(
      t.app.aufgaben(),
      [&]() -> asio::awaitable<void> {
        p.set_value(co_await tls_pin::bot_anfrage(t.app.blockierend(), basis, get(basis + "/"), 5s));
      },
      asio::detached);
  auto r = p.get_future().get();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(kb.eintraege().count(key), 1u);
}

TEST(TlsPin, ZeitlimitGiltFuerDieGanzeAnfrage) {
  test::ImSchluesselbund kb;
  // Accepts the connection in the kernel, never answers the handshake.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing ever calls accept. The kernel completes the TCP connection from the backlog, so
  // connecting succeeds and the limit has to strike during the TLS handshake.
  ASSERT_EQ(::listen(s, 4), 0);
  socklen_t n = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  std::string basis = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  auto c = tls_pin::client(basis, 300ms);
  ASSERT_TRUE(c);
  auto start = std::chrono::steady_clock::now();
  auto r = c->anfragen(get(basis + "/status"));
  auto dauer = std::chrono::steady_clock::now() - start;
  ::close(s);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("timed out"), std::string::npos) << r.error();
  EXPECT_EQ(r.error().art, fehler::Art::zeitueberschreitung);
  // Far above the 300 ms limit to allow for slow machines; it only has to show that the request
  // does not hang.
  EXPECT_LT(dauer, 10s);
  EXPECT_TRUE(kb.eintraege().empty());
}

TEST(TlsPin, KlartextNurZumEigenenRechner) {
  test::ImSchluesselbund kb;
  auto c = tls_pin::eigene_server(1s);
  ASSERT_TRUE(c);
  // A foreign host in plain text, two wrong schemes and a text that is no address. Which of the
  // two messages appears depends on whether the address can be parsed.
  for (const char* url : {"http://203.0.113.7/", "ftp://127.0.0.1/", "file:///etc/passwd", "kein url"}) {
    auto r = c->senden(get(url));
    ASSERT_FALSE(r) << url;
    EXPECT_TRUE(r.error() == "Die Adresse muss mit https:// beginnen." || r.error() == "Ungültige Adresse")
        << r.error();
  }
  // The line break in the value would start a second header. The expected error names the header,
  // so it is rejected before the connection matters.
  auto k = c->senden(tls_pin::Anfrage{"GET", "https://127.0.0.1:1/", {{"X-Test", "a\r\nEvil: 1"}}, std::nullopt});
  EXPECT_EQ(k.error(), "Ungültiger Kopf in der Anfrage");
}

TEST(TlsPin, SchluesselDerAdresse) {
  struct Fall {
    const char* basis;
    const char* key;  // nullptr: none
  };
  // The key is host and port only: the host in lower case, the path dropped, a missing port filled
  // in from the scheme. An unfamiliar scheme such as gopher gets 443; an address without a host
  // gets no key.
  for (auto [basis, key] : std::initializer_list<Fall>{
           {"https://203.0.113.7", "tls_pin_203.0.113.7_443"},
           {"https://203.0.113.7:8443", "tls_pin_203.0.113.7_8443"},
           {"  HTTPS://Bot.Example.COM:443/  ", "tls_pin_bot.example.com_443"},
           {"https://bot.example.com/zelkor/", "tls_pin_bot.example.com_443"},
           {"http://h:8080", "tls_pin_h_8080"},
           {"http://h", "tls_pin_h_80"},
           {"ws://h", "tls_pin_h_80"},
           {"wss://h", "tls_pin_h_443"},
           {"ftp://h", "tls_pin_h_21"},
           {"gopher://h", "tls_pin_h_443"},
           {"https://[::1]:9000", "tls_pin_[::1]_9000"},
           {"nicht eine Adresse", nullptr},
           {"mailto:x@y", nullptr},
           {"file:///tmp/x", nullptr},
       }) {
    auto k = tls_pin::schluessel(basis);
    if (key)
      EXPECT_EQ(k, key) << basis;
    else
      EXPECT_FALSE(k) << basis;
  }
}

TEST(TlsPin, AdresseErlaubt) {
  struct Fall {
    const char* adresse;
    bool erlaubt;
  };
  for (auto [adresse, erlaubt] : std::initializer_list<Fall>{
           {"https://203.0.113.7:1234/x", true},
           {"HTTPS://example.com", true},
           {" https://[2001:db8::1]/ ", true},
           {"http://localhost:5173", true},
           {"http://LOCALHOST", true},
           {"http://127.0.0.1:9/x", true},
           {"http://[::1]:8080/", true},
           {"http://0x7f.0.0.1/", true},
           {"http://[0:0::1]/", true},
           {"http://192.168.1.10/", false},
           {"http://10.0.0.1:8080", false},
           {"http://localhost.evil.com/", false},
           {"http://127.0.0.2/", false},
           {"http://localhost./", false},
           {"file:///etc/passwd", false},
           {"javascript:alert(1)", false},
           {"ftp://example.com", false},
           {"https://", false},
           {"https:", false},
           {"nur text", false},
           {"", false},
       }) {
    EXPECT_EQ(tls_pin::adresse_erlaubt(adresse), erlaubt) << adresse;
  }
}

TEST(TlsPin, FestlegenUndVergessenOhneHost) {
  test::ImSchluesselbund kb;
  auto r = tls_pin::festlegen("kein url", std::string(64, 'a'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Adresse unlesbar.");
  // With this fault set, a deletion that reaches the keychain fails. The first call succeeds
  // because it has no host and never asks; the second shows that the fault works.
  kb->loeschfehler = "Schlüsselbund: dürfte nicht gefragt werden";
  EXPECT_TRUE(tls_pin::vergessen("kein url"));
  EXPECT_FALSE(tls_pin::vergessen("https://h"));
}

TEST(TlsPin, Fingerabdruck) {
  const std::string abc = "abc";
  auto fp = tls_pin::fingerabdruck({reinterpret_cast<const unsigned char*>(abc.data()), abc.size()});
  // Bytes below 16 keep their leading zero (…8f01cfea…, …f20015ad).
  EXPECT_EQ(fp, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An empty span is valid input and gives the SHA-256 of zero bytes, not an empty string.
  EXPECT_EQ(tls_pin::fingerabdruck({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(TlsPin, EigeneWurzeln) {
  auto w = tls_pin::eigene_wurzeln();
  ASSERT_TRUE(w) << w.error();
  tls_pin::Pruefer p{*w, "ab", std::make_shared<tls_pin::Gesehen>()};
  // The text gives the number of roots, not their contents. Two is the count without the test
  // authority, so this check must come before Testwurzel.
  EXPECT_EQ(p.beschreibung(),
            "Pruefer { echt: Some(2 Wurzeln), erwartet: Some(\"ab\"), gesehen: None, anbieter: \"OpenSSL "
            "(Standardanbieter)\" }");
  // Its destructor also clears the path set by hand below, so later tests do not inherit the
  // missing file.
  Testwurzel t;
  auto mit = tls_pin::eigene_wurzeln();
  ASSERT_TRUE(mit);
  ::setenv("ZELKOR_TEST_TLS_WURZEL", "/gibt/es/nicht.pem", 1);
  testnaht::neu_lesen();
  // An unreadable file is an error; the function does not fall back to the built-in roots.
  EXPECT_FALSE(tls_pin::eigene_wurzeln());
}

}  // namespace
