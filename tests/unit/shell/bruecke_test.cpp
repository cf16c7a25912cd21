#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "hilfen.hpp"
#include "kern/version.hpp"
#include "schluesselbund_hilfe.hpp"
#include "shell/bruecke.hpp"

namespace {

using befehle::json;

struct Bruecke : ::testing::Test {
  test::TestApp t;
  bruecke::Server server{t.app};
  std::unique_ptr<httplib::Client> client;
  std::string host;

  void SetUp() override {
    ASSERT_TRUE(server.starten(0));
    host = "127.0.0.1:" + std::to_string(server.port());
    client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
    // Large bodies take their time in an unoptimised sanitizer build; the
    // limit only decides how long a broken bridge takes to fail.
    client->set_read_timeout(std::chrono::seconds(60));
  }

  httplib::Result ipc(const std::string& name, const std::string& body, httplib::Headers koepfe) {
    return client->Post(("/ipc/" + name).c_str(), koepfe, body, "application/json");
  }
  httplib::Headers mit_token() { return {{"X-Zelkor-Token", server.token()}}; }
};

TEST_F(Bruecke, BefehlMitTokenUndAntwortform) {
  auto r = ipc("get_app_version", "{}", mit_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, std::string(R"({"ok":")") + zelkor::kVersion + "\"}");
  EXPECT_EQ(r->get_header_value("Content-Security-Policy").substr(0, 19), "default-src 'self';");

  r = ipc("gibt_es_nicht", "{}", mit_token());
  EXPECT_EQ(r->body, R"({"fehler":"Command gibt_es_nicht not found"})");
  r = ipc("get_setting", "", mit_token());
  EXPECT_EQ(
      r->body,
      R"({"fehler":"invalid args `key` for command `get_setting`: command get_setting missing required key key"})");
  for (auto kein_objekt : {"[1]", "\"text\"", "null", " 12 "}) {
    r = ipc("get_setting", kein_objekt, mit_token());
    EXPECT_EQ(r->status, 400) << kein_objekt;
    EXPECT_EQ(r->body, R"({"fehler":"Argumente müssen ein JSON-Objekt sein"})");
  }

  // A failure with a kind names it beside the text, for the page to decide by.
  test::ImSchluesselbund leer;
  r = ipc("server_pruefen", "{}", mit_token());
  EXPECT_EQ(r->body, R"({"fehler":"Keine Server-Adresse hinterlegt. Bots → Server-Zugang.","art":"keine_adresse"})");
}

TEST_F(Bruecke, KaputteArgumenteSagenWasIhnenFehlt) {
  // Each once answered "Argumente müssen ein JSON-Objekt sein"; twenty
  // million digits took seconds and 167 MB before that.
  const std::string ziffern(20'000'000, '7');
  struct Fall {
    std::string body;
    std::string fehler;  // empty: read as it is
  };
  const Fall faelle[] = {
      {R"({"key":)", "Argumente sind kein gültiges JSON (Zeichen 8)"},
      {R"({"key":"language",})", "Argumente sind kein gültiges JSON (Zeichen 19)"},
      {R"({"ä":"ö" "x"})", "Argumente sind kein gültiges JSON (Zeichen 12)"},          // the end of "x"
      {"{\"ä\":\"\xed\xa0\x80\"}", "Argumente sind kein gültiges UTF-8 (Zeichen 7)"},  // a surrogate
      {"{\"key\":\"\xff\"}", "Argumente sind kein gültiges UTF-8 (Zeichen 9)"},
      {"{\"key\":\"\xc3\"}", "Argumente sind kein gültiges UTF-8 (Zeichen 9)"},
      {R"({"key":"language","n":1e999})", "Argumente enthalten eine zu große Zahl"},
      {R"({"key":"language","n":-1e400})", "Argumente enthalten eine zu große Zahl"},
      {R"({"key":"language","n":)" + ziffern + "}", "Argumente enthalten eine Zahl mit mehr als 400 Zeichen"},
      {R"({"key":"language","n":0.)" + std::string(399, '0') + "1}",
       "Argumente enthalten eine Zahl mit mehr als 400 Zeichen"},
      {R"({"key":"language","n":0.)" + std::string(397, '0') + "1}", ""},
      {R"({"key":"language","n":")" + ziffern + "\"}", ""},
      {"[1]", "Argumente müssen ein JSON-Objekt sein"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.body.substr(0, 40));
    auto r = ipc("get_setting", f.body, mit_token());
    ASSERT_TRUE(r);
    if (f.fehler.empty()) {
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, R"({"ok":"de"})");
    } else {
      EXPECT_EQ(r->status, 400);
      EXPECT_EQ(r->body, json({{"fehler", f.fehler}}).dump());
    }
  }
}

TEST_F(Bruecke, FremdeAnfragenWerdenAbgewiesenUndNichtsLaeuft) {
  struct Fall {
    const char* was;
    httplib::Headers koepfe;
  };
  std::string falsch = server.token();
  falsch.back() = falsch.back() == '0' ? '1' : '0';
  const Fall faelle[] = {
      {"ohne Token", {}},
      {"falsches Token", {{"X-Zelkor-Token", falsch}}},
      {"gekürztes Token", {{"X-Zelkor-Token", server.token().substr(0, 63)}}},
      {"fremder Origin", {{"X-Zelkor-Token", server.token()}, {"Origin", "http://evil.example"}}},
      {"Origin anderer Port", {{"X-Zelkor-Token", server.token()}, {"Origin", "http://127.0.0.1:1"}}},
      {"fremder Host", {{"X-Zelkor-Token", server.token()}, {"Host", "evil.example:" + std::to_string(server.port())}}},
  };
  for (const auto& f : faelle) {
    auto r = ipc("set_setting", R"({"key":"theme","value":"dark"})", f.koepfe);
    ASSERT_TRUE(r) << f.was;
    EXPECT_EQ(r->status, 403) << f.was;
  }
  auto ev = client->Get("/events");
  EXPECT_EQ(ev->status, 403);
  EXPECT_EQ(test::rufe(t.app, "get_setting", {{"key", "theme"}}).wert, "system");
  EXPECT_EQ(test::wert(t.ohne_sperre(), "SELECT count(*) FROM activity_log"), "0");
}

TEST_F(Bruecke, SeiteNurMitTokenOderCookie) {
  EXPECT_EQ(client->Get("/")->status, 403);
  EXPECT_EQ(client->Get("/app.js")->status, 403);
  auto r = client->Get(("/?token=" + server.token()).c_str());
  ASSERT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("<!doctype html>"), std::string::npos);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto cookie = r->get_header_value("Set-Cookie");
  ASSERT_NE(cookie.find("HttpOnly"), std::string::npos);
  std::string paar = cookie.substr(0, cookie.find(';'));
  auto js = client->Get("/app.js", {{"Cookie", paar}});
  EXPECT_EQ(js->status, 200);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(client->Get("/fehlt.js", {{"Cookie", paar}})->status, 404);
  // The cookie opens only the page's files, never the command bridge.
  auto mit_cookie = ipc("get_app_version", "{}", {{"Cookie", paar}});
  ASSERT_TRUE(mit_cookie);
  EXPECT_EQ(mit_cookie->status, 403);
  // Browsers send it to every port of this computer: it is not the token
  // and works nowhere as one.
  std::string wert = paar.substr(paar.find('=') + 1);
  EXPECT_EQ(wert.size(), 64u);
  EXPECT_NE(wert, server.token());
  EXPECT_EQ(ipc("get_app_version", "{}", {{"X-Zelkor-Token", wert}})->status, 403);
  EXPECT_EQ(client->Get(("/events?token=" + wert).c_str())->status, 403);
  EXPECT_EQ(client->Get(("/?token=" + wert).c_str())->status, 403);
}

TEST_F(Bruecke, EreignisseKommenAlsServerSentEvents) {
  std::string empfangen;
  std::atomic<bool> fertig{false};
  std::thread leser([&] {
    httplib::Client c("127.0.0.1", server.port());
    c.Get(("/events?token=" + server.token()).c_str(), [&](const char* d, size_t n) {
      empfangen.append(d, n);
      return empfangen.find("event: probe") == std::string::npos;
    });
    fertig = true;
  });
  for (int i = 0; i < 200 && empfangen.find("bruecke-bereit") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  nlohmann::ordered_json p;
  p["z"] = 1;
  p["a"] = "ä";
  t.app.ereignisse().senden("probe", p);
  leser.join();
  EXPECT_NE(empfangen.find("event: bruecke-bereit\ndata: {}\n\n"), std::string::npos);
  EXPECT_NE(empfangen.find("event: probe\ndata: {\"z\":1,\"a\":\"ä\"}\n\n"), std::string::npos);
}

TEST(BrueckePruefung, Regeln) {
  const std::string tok(64, 'a'), seite(64, 'b');
  struct Fall {
    bruecke::Anfrage a;
    bool erlaubt;
  };
  const std::string c = "x=1; zelkor_4000=" + seite, anderer_port = "zelkor_4001=" + seite,
                    mit_token = "zelkor_4000=" + tok;
  const Fall faelle[] = {
      {{"127.0.0.1", "127.0.0.1:4000", "", tok, "", false}, true},
      {{"127.0.0.1", "localhost:4000", "http://localhost:4000", tok, "", false}, true},
      {{"::1", "127.0.0.1:4000", "http://127.0.0.1:4000", tok, "", false}, true},
      {{"10.0.0.5", "127.0.0.1:4000", "", tok, "", false}, false},
      {{"192.168.1.2", "127.0.0.1:4000", "", tok, "", false}, false},
      {{"127.0.0.1", "127.0.0.1:4001", "", tok, "", false}, false},
      {{"127.0.0.1", "127.0.0.1", "", tok, "", false}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "null", tok, "", false}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", "", "", false}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", "", c, true}, true},
      {{"127.0.0.1", "127.0.0.1:4000", "", "", c, false}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", "", anderer_port, true}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", "", mit_token, true}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", seite, "", false}, false},
      {{"127.0.0.1", "127.0.0.1:4000", "", seite, "", true}, false},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(bruecke::erlaubt(f.a, tok, seite, 4000), f.erlaubt)
        << f.a.remote_addr << " " << f.a.host << " " << f.a.origin << " " << f.a.cookie;
  EXPECT_EQ(bruecke::neues_token().size(), 64u);
  EXPECT_NE(bruecke::neues_token(), bruecke::neues_token());
}

}  // namespace

namespace {

// A raw connection to the bridge, for what a well-behaved client never sends.
struct Roh {
  int fd = -1;
  explicit Roh(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval zehn{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &zehn, sizeof zehn);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~Roh() { ::close(fd); }
  void warte_hoechstens(std::chrono::seconds s) {
    timeval t{static_cast<time_t>(s.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  void senden(std::string_view s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  // Everything until the peer closes (or the wait passes, 10 s unless told).
  std::string alles() {
    std::string r;
    char b[65536];
    for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) r.append(b, n);
    return r;
  }
};

std::string post(int port, const std::string& token, const std::string& name, const std::string& body,
                 bool schliessen) {
  return "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Zelkor-Token: " + token +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         (schliessen ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
}

}  // namespace

TEST_F(Bruecke, MehrereAnfragenAufEinerVerbindungUndStueckweiseKoerper) {
  Roh r(server.port());
  // Two calls sent at once, the second with a chunked body and split
  // across writes; the answers come in order.
  r.senden(post(server.port(), server.token(), "get_app_version", "{}", false) +
           "POST /ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
           "\r\nX-Zelkor-Token: " + server.token() +
           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n6\r\n{\"key\"");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  r.senden("\r\nc\r\n:\"language\"}\r\n0\r\n\r\n");
  auto alles = r.alles();
  auto erste = alles.find(std::string(R"({"ok":")") + zelkor::kVersion + "\"}");
  auto zweite = alles.find(R"({"ok":"de"})");
  EXPECT_NE(erste, std::string::npos) << alles;
  EXPECT_NE(zweite, std::string::npos) << alles;
  EXPECT_LT(erste, zweite);
}

TEST_F(Bruecke, AntwortenVerschiedenerGroesseAufEinerVerbindung) {
  // One connection writes every answer from the same buffer: a large page
  // file, then short answers, then an error, each whole and in order.
  Roh r(server.port());
  r.senden("GET /assistent/texte/ru.js?token=" + server.token() +
           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n" +
           post(server.port(), server.token(), "get_setting", R"({"key":"language"})", false) +
           post(server.port(), server.token(), "get_setting", "{}", false) +
           post(server.port(), server.token(), "get_app_version", "{}", true));
  std::string rest = r.alles();
  std::vector<std::pair<std::string, std::string>> antworten;  // status line, body
  while (!rest.empty()) {
    auto kopfende = rest.find("\r\n\r\n");
    ASSERT_NE(kopfende, std::string::npos) << rest.substr(0, 200);
    auto kopf = rest.substr(0, kopfende);
    auto l = kopf.find("Content-Length: ");
    ASSERT_NE(l, std::string::npos) << kopf;
    std::size_t n = std::stoul(kopf.substr(l + 16));
    ASSERT_GE(rest.size(), kopfende + 4 + n);
    antworten.emplace_back(kopf.substr(0, kopf.find("\r\n")), rest.substr(kopfende + 4, n));
    rest.erase(0, kopfende + 4 + n);
  }
  ASSERT_EQ(antworten.size(), 4u);
  for (const auto& [zeile, _] : antworten) EXPECT_EQ(zeile, "HTTP/1.1 200 OK");
  EXPECT_GT(antworten[0].second.size(), 30'000u);
  EXPECT_EQ(antworten[1].second, R"({"ok":"de"})");
  EXPECT_EQ(
      antworten[2].second,
      R"({"fehler":"invalid args `key` for command `get_setting`: command get_setting missing required key key"})");
  EXPECT_EQ(antworten[3].second, std::string(R"({"ok":")") + zelkor::kVersion + "\"}");
}

TEST_F(Bruecke, AnfragenJederLaengeAuchHalbGeschlossen) {
  // A request is read into a small buffer first and the rest after it; the
  // lengths around both buffers, sent at once and followed by the end of
  // the sender's stream, still get their whole answer.
  auto anfrage = [&](std::size_t laenge, bool schliessen) {
    std::string body = R"({"key":"language"})";
    for (;;) {
      // Blanks inside the object; the length's own digits may shift it.
      auto a = post(server.port(), server.token(), "get_setting", body, schliessen);
      if (a.size() == laenge) return a;
      if (a.size() < laenge)
        body.insert(body.size() - 1, laenge - a.size(), ' ');
      else
        body.erase(body.size() - 1 - (a.size() - laenge), a.size() - laenge);
    }
  };
  for (std::size_t laenge : {2047u, 2048u, 2049u, 4096u, 2048u + 65536u, 2049u + 65536u, 300000u}) {
    SCOPED_TRACE(laenge);
    Roh r(server.port());
    auto a = anfrage(laenge, true);
    ASSERT_EQ(a.size(), laenge);
    r.senden(a);
    ::shutdown(r.fd, SHUT_WR);
    auto antwort = r.alles();
    EXPECT_TRUE(antwort.starts_with("HTTP/1.1 200")) << antwort.substr(0, 80);
    EXPECT_TRUE(antwort.ends_with(R"({"ok":"de"})")) << antwort.substr(0, 80);

    // The same length kept alive, with a second call right behind it.
    Roh zwei(server.port());
    zwei.senden(anfrage(laenge, false) + post(server.port(), server.token(), "get_app_version", "{}", true));
    auto beide = zwei.alles();
    auto erste = beide.find(R"({"ok":"de"})");
    EXPECT_NE(erste, std::string::npos);
    EXPECT_NE(beide.find(std::string(R"({"ok":")") + zelkor::kVersion, erste), std::string::npos);
  }
}

TEST(BrueckeArgumente, ZuVieleWerteWerdenAbgewiesenBevorSieEntstehen) {
  // Twenty megabytes of small values took gigabytes as a tree; commas and
  // brackets inside texts are no values.
  auto viele = [](std::size_t n) {
    std::string s = R"({"a":[0)";
    s.reserve(2 * n + 10);
    for (std::size_t i = 1; i < n; ++i) s += ",0";
    return s + "]}";
  };
  std::string stueck(199, '[');
  stueck.append("0,0,0,0").append(199, ']').append(",");
  std::string tief200 = R"({"a":[)";
  while (tief200.size() < 20'000'000) tief200 += stueck;
  tief200.back() = ']';
  tief200 += '}';
  const std::string zeichen = R"({"a":")" + std::string(20'000'000, ',') + R"([{\")" + std::string(1000, '{') + R"("})";
  struct Fall {
    const char* was;
    std::string body;
    bool gut;
  } faelle[] = {
      {"zwei Millionen Zahlen", viele(2'000'000), true},
      {"zehn Millionen Zahlen", viele(10'000'000), false},
      {"20 MB, 200 Ebenen tief", tief200, false},
      {"Kommas und Klammern in einem Text", zeichen, true},
  };
  for (const auto& f : faelle) {
    auto r = bruecke::lies_argumente(f.body);
    EXPECT_EQ(r.has_value(), f.gut) << f.was;
    if (!f.gut && !r) {
      EXPECT_EQ(r.error(), "Argumente enthalten mehr als 2500000 Werte") << f.was;
    }
  }
}

TEST(BrueckeGrenzen, VerbindungenLassenDemKernDateien) {
  // Whatever the limit of open files, the bridge leaves room for the
  // database, the keyring, HTTPS requests and ssh.
  for (std::uint64_t dateien : {64ull, 256ull, 1024ull, 4096ull, 20000ull, 1ull << 20}) {
    const std::size_t n = bruecke::verbindungsgrenze(dateien);
    EXPECT_GT(n, 0u) << dateien;
    EXPECT_LE(n, bruecke::kMaxVerbindungen) << dateien;
    EXPECT_GE(dateien - n, std::min<std::uint64_t>(256, dateien / 2)) << dateien;
    if (dateien >= 4096) {
      EXPECT_GE(dateien - n, dateien / 4) << dateien;
    }
  }
  EXPECT_EQ(bruecke::verbindungsgrenze(1ull << 20), bruecke::kMaxVerbindungen);
}

TEST_F(Bruecke, TiefeUndGroesseDerArgumenteSindBegrenzt) {
  auto tief = [](int n) { return "{\"a\":" + std::string(n - 1, '[') + std::string(n - 1, ']') + "}"; };
  EXPECT_TRUE(bruecke::lies_argumente(tief(bruecke::kMaxTiefe)));
  EXPECT_EQ(bruecke::lies_argumente(tief(bruecke::kMaxTiefe + 1)).error(),
            "Argumente sind tiefer als 256 Ebenen verschachtelt");
  // Sixty million brackets once took 2.3 GB to build; now it stops at once.
  std::string riesig(1'000'000, '[');
  EXPECT_FALSE(bruecke::lies_argumente(riesig));
  auto r = ipc("get_setting", tief(bruecke::kMaxTiefe + 1), mit_token());
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body, R"({"fehler":"Argumente sind tiefer als 256 Ebenen verschachtelt"})");

  // A body over the limit is refused from its announced length, unread.
  Roh roh(server.port());
  roh.senden("POST /ipc/get_setting HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
             "\r\nX-Zelkor-Token: " + server.token() +
             "\r\nContent-Length: " + std::to_string(bruecke::kMaxKoerper + 1) + "\r\n\r\n{");
  EXPECT_TRUE(roh.alles().starts_with("HTTP/1.1 413 "));
  // The largest real body (three images of 6,900,000 base64 characters) passes.
  std::string bild = "data:image/png;base64," + std::string(6'900'000, 'A');
  std::string drei = R"({"key":"language","bilder":[")" + bild + "\",\"" + bild + "\",\"" + bild + "\"]}";
  ASSERT_LT(drei.size(), bruecke::kMaxKoerper);
  auto gross = ipc("get_setting", drei, mit_token());
  ASSERT_TRUE(gross) << httplib::to_string(gross.error());
  EXPECT_EQ(gross->body, R"({"ok":"de"})");
}

TEST_F(Bruecke, AbweisungenSagenIhrenGrundAlsJson) {
  // The page reads {"fehler": …}; in plain text it could only say
  // "Keine Antwort vom Kern (HTTP 413)".
  const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(server.port());
  const std::string token = "\r\nX-Zelkor-Token: " + server.token();
  std::string viele_felder;
  for (int i = 0; i < 101; ++i) viele_felder += "\r\nX-" + std::to_string(i) + ": 1";
  struct Fall {
    std::string anfrage;
    int status;
    const char* fehler;
  };
  const Fall faelle[] = {
      {"POST /ipc/get_setting HTTP/1.1" + host + token +
           "\r\nContent-Length: " + std::to_string(bruecke::kMaxKoerper + 1) + "\r\n\r\n{",
       413, "Anfrage zu groß"},
      {"POST /ipc/get_setting HTTP/1.1" + host + token + "\r\nX-Lang: " + std::string(70'000, 'x') + "\r\n\r\n", 431,
       "Anfragekopf zu groß"},
      {"POST /ipc/get_setting HTTP/1.1" + host + token + viele_felder + "\r\n\r\n", 431, "zu viele Kopfzeilen"},
      {"KAPUTT\r\n\r\n", 400, "Ungültige Anfrage"},
      {"GET /ipc/get_setting HTTP/1.1" + host + token + "\r\n\r\n", 404, "Nicht gefunden"},
      {"GET /fehlt.js?token=" + server.token() + " HTTP/1.1" + host + "\r\nConnection: close\r\n\r\n", 404,
       "Nicht gefunden"},
      {"POST /ipc/get_setting HTTP/1.1" + host + "\r\nContent-Length: 2\r\n\r\n{}", 403, "Zugriff verweigert"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.anfrage.substr(0, 30));
    Roh roh(server.port());
    roh.senden(f.anfrage);
    const std::string antwort = roh.alles();
    const auto kopfende = antwort.find("\r\n\r\n");
    ASSERT_NE(kopfende, std::string::npos) << antwort.substr(0, 200);
    const std::string kopf = antwort.substr(0, kopfende);
    EXPECT_TRUE(kopf.starts_with("HTTP/1.1 " + std::to_string(f.status) + " ")) << kopf;
    EXPECT_NE(kopf.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << kopf;
    EXPECT_EQ(antwort.substr(kopfende + 4), json({{"fehler", f.fehler}}).dump());
  }
}

TEST_F(Bruecke, AbgewieseneAnfragenStehenEntschaerftImLog) {
  test::LogMitschnitt log;
  Roh r(server.port());
  r.senden("GET /%1b%5b2J%1b%5d0;titel%07%c2%9bx?token=geheim HTTP/1.1\r\nHost: 127.0.0.1:" +
           std::to_string(server.port()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(r.alles().starts_with("HTTP/1.1 403 "));
  std::string zeile;
  for (auto& z : log.zeilen())
    if (z.find("Anfrage abgewiesen") != std::string::npos) zeile = z.substr(0, z.find_last_not_of('\n') + 1);
  EXPECT_EQ(zeile, "warning Anfrage abgewiesen: GET /\\x1b[2J\\x1b]0;titel\\x07\\u009bx von 127.0.0.1");
}

TEST_F(Bruecke, LangsamerKopfHaeltKeinenAufruf) {
  // Connections that never finish their head hold no thread: a call made
  // beside them is answered at once.
  std::vector<std::unique_ptr<Roh>> haengend;
  for (int i = 0; i < 200; ++i) {
    haengend.push_back(std::make_unique<Roh>(server.port()));
    haengend.back()->senden("GET / HTTP/1.1\r\nHost: 127.0.0.1");
  }
  for (int i = 0; i < 70; ++i) {
    haengend.push_back(std::make_unique<Roh>(server.port()));
    haengend.back()->senden("GET /events?token=" + server.token() +
                            " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");
  }
  auto r = ipc("get_app_version", "{}", mit_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(Bruecke, GrosserKoerperHaeltKeinenAufrufAuf) {
  // An array of a million objects (chat history, archive) is read beside the
  // bridge's thread and beside the pool of the other commands: while the
  // reading of several such bodies is held, a call made beside them is
  // answered, and the held bodies are answered once they go on.
  std::string objekte;
  objekte.reserve(3'000'000);
  for (int i = 0; i < 1'000'000; ++i) objekte += i ? ",{}" : "{}";
  const std::string body = R"({"key":"language","verlauf":[)" + objekte + "]}";
  EXPECT_TRUE(bruecke::lies_argumente(body));
  // The hook may still run on a reading thread after this test returns: it
  // holds what it needs itself.
  std::promise<void> los;
  struct Halt {
    std::atomic<int> angehalten{0};
    std::shared_future<void> frei;
  };
  auto halt = std::make_shared<Halt>();
  halt->frei = los.get_future().share();
  auto& angehalten = halt->angehalten;
  server.beim_grossen_koerper([halt] {
    ++halt->angehalten;
    halt->frei.wait();
  });
  // More bodies than the pool of sync commands has threads.
  std::vector<std::unique_ptr<Roh>> grosse;
  for (int i = 0; i < 6; ++i) {
    grosse.push_back(std::make_unique<Roh>(server.port()));
    grosse.back()->senden(post(server.port(), server.token(), "get_setting", body, true));
  }
  for (int i = 0; i < 6000 && angehalten == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GT(angehalten.load(), 0);
  client->set_read_timeout(std::chrono::seconds(20));
  auto r = ipc("get_app_version", "{}", mit_token());
  los.set_value();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  for (auto& g : grosse) {
    // Reading a million objects takes long in the sanitizer build.
    g->warte_hoechstens(std::chrono::seconds(120));
    std::string antwort = g->alles();
    EXPECT_NE(antwort.find(R"({"ok":"de"})"), std::string::npos) << antwort.substr(0, 200);
  }
}

TEST_F(Bruecke, AbgewieseneOhneTokenMachenPlatz) {
  // A refused request's connection stays a moment to drain what the peer
  // still sends; a flood of such requests left open must not lock out the
  // page: a connection that never showed the token always makes room.
  rlimit grenze{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &grenze), 0);
  grenze.rlim_cur = grenze.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &grenze);
  if (grenze.rlim_cur < 9000) GTEST_SKIP() << "zu wenige Dateideskriptoren erlaubt: " << grenze.rlim_cur;
  std::vector<std::unique_ptr<Roh>> flut;
  for (int i = 0; i < 4300; ++i) {
    flut.push_back(std::make_unique<Roh>(server.port()));
    flut.back()->senden(post(server.port(), "", "get_app_version", "{}", false));
  }
  // Every one was answered (or, past the limit, closed) before the call.
  char b[64];
  for (auto& f : flut) ::recv(f->fd, b, sizeof b, 0);
  auto r = ipc("get_app_version", "{}", mit_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST_F(Bruecke, VerbindungMitTokenUeberlebtFlutOhneToken) {
  // The page's kept-alive connection has shown the token; past the limit of
  // connections, those that never did make room first.
  rlimit grenze{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &grenze), 0);
  grenze.rlim_cur = grenze.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &grenze);
  if (grenze.rlim_cur < 9000) GTEST_SKIP() << "zu wenige Dateideskriptoren erlaubt: " << grenze.rlim_cur;
  Roh seite(server.port());
  seite.senden(post(server.port(), server.token(), "get_app_version", "{}", false));
  char b[4096];
  ASSERT_GT(::recv(seite.fd, b, sizeof b, 0), 0);
  std::vector<std::unique_ptr<Roh>> flut;
  for (int i = 0; i < 4200; ++i) flut.push_back(std::make_unique<Roh>(server.port()));
  // Every one of them reached the bridge once this call is answered.
  ASSERT_TRUE(ipc("get_app_version", "{}", mit_token()));
  seite.senden(post(server.port(), server.token(), "get_setting", R"({"key":"language"})", true));
  EXPECT_NE(seite.alles().find(R"({"ok":"de"})"), std::string::npos);
  // The oldest connections without the token were closed to make room.
  EXPECT_EQ(::recv(flut.front()->fd, b, sizeof b, 0), 0);
}

TEST(BrueckeStart, SeiteSofortBefehleErstNachDerFreigabe) {
  // The bridge listens before the start-up work is done: the page loads at
  // once, a call waits until the core is ready and is answered then.
  test::TestApp t;
  bruecke::Server s(t.app);
  s.zurueckhalten();
  ASSERT_TRUE(s.starten(0));
  Roh befehl(s.port());
  befehl.senden(post(s.port(), s.token(), "get_setting", R"({"key":"language"})", true));
  httplib::Client c("127.0.0.1", s.port());
  auto seite = c.Get(("/?token=" + s.token()).c_str());
  ASSERT_TRUE(seite);
  EXPECT_EQ(seite->status, 200);
  // The call reached the bridge before the page did, and still has no answer.
  char b[16];
  EXPECT_EQ(::recv(befehl.fd, b, sizeof b, MSG_DONTWAIT), -1);
  s.freigeben();
  EXPECT_NE(befehl.alles().find(R"({"ok":"de"})"), std::string::npos);
}

TEST_F(Bruecke, GetSettingWartetAufDieBelegteDatenbank) {
  // A key not read since its last change is read beside the bridge: while
  // another holds the database, that call waits and other calls go on.
  Roh befehl(server.port());
  {
    auto db = t.app.zustand().db.sperren();
    ASSERT_TRUE(db);
    befehl.senden(post(server.port(), server.token(), "get_setting", R"({"key":"language"})", true));
    auto r = ipc("get_app_version", "{}", mit_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    char b[16];
    EXPECT_EQ(::recv(befehl.fd, b, sizeof b, MSG_DONTWAIT), -1);
  }
  EXPECT_NE(befehl.alles().find(R"({"ok":"de"})"), std::string::npos);

  // Read once, it answers from memory, also while the database is held …
  {
    auto db = t.app.zustand().db.sperren();
    ASSERT_TRUE(db);
    auto r = ipc("get_setting", R"({"key":"language"})", mit_token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"ok":"de"})");
  }
  // … and a change is what the next call sees.
  auto r = ipc("set_setting", R"({"key":"language","value":"ru"})", mit_token());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->body, R"({"ok":"ok"})");
  r = ipc("get_setting", R"({"key":"language"})", mit_token());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, R"({"ok":"ru"})");
}

TEST(LogEntschaerfen, Steuerzeichen) {
  struct Fall {
    std::string ein, aus;
  };
  const Fall faelle[] = {
      {"ganz normal", "ganz normal"},
      {"Ümlaut und 中文 bleiben", "Ümlaut und 中文 bleiben"},
      {"Zeile\nzwei\r", "Zeile\\x0azwei\\x0d"},
      {"\x1b[31mrot\x7f", "\\x1b[31mrot\\x7f"},
      {"Tab\tbleibt", "Tab\tbleibt"},
      {"C1 \xc2\x9b"
       "31m",
       "C1 \\u009b31m"},
      {"kaputt \xff\x9b", "kaputt \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& f : faelle) EXPECT_EQ(logbuch::entschaerfen(f.ein), f.aus) << f.ein;
}
