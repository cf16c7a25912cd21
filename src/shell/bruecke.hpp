#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/http_leser.hpp"

class App;

// The bridge between page and core: a loopback HTTP server that serves the
// embedded page, carries command calls (POST /ipc/<name>) and streams events
// (GET /events). Every request must carry the per-start token.
namespace bruecke {

// The largest command body: the assistant's question with three images of
// at most 6,900,000 base64 characters each (20.7 MB), the chat history and
// the chart context beside them.
inline constexpr std::size_t kMaxKoerper = 22 * 1024 * 1024;
// Nesting deeper than any command's arguments; a deeper body is refused
// before it is built.
inline constexpr int kMaxTiefe = 256;
// About one per value (containers and commas): a million chat entries pass,
// a body of ten million small values, which would take gigabytes as a tree,
// is refused before it is built.
inline constexpr std::size_t kMaxWerte = 2'500'000;
// The longest number: the page writes none longer than 25 characters, and
// a double has at most 309 digits before its point.
inline constexpr std::size_t kMaxZahl = 400;
// Connections held at most, whatever the limit of open files allows.
inline constexpr std::size_t kMaxVerbindungen = 4096;

struct Anfrage {
  std::string_view remote_addr;
  std::string_view host;
  std::string_view origin;  // empty when absent
  std::string_view token;   // header X-Zelkor-Token, or ?token= where a header is impossible
  std::string_view cookie;  // the Cookie header, for the page's own files
  bool seite = false;       // a static file of the page (cookie accepted)
};

// What a request asks for.
enum class Art { befehl, ereignisse, seite };
struct Ziel {
  Art art = Art::seite;
  std::string name;  // the command, or the page file ("index.html" for "/")
};
Ziel ziel_von(const http_leser::Kopf& k);

// The request check for one head, as the server makes it: Host, Origin and
// the token from the header (commands) or the query (events, page) — or, for
// the page's own files, the page cookie. A header given twice counts as wrong.
bool erlaubt(const http_leser::Kopf& k, std::string_view remote_addr, std::string_view token,
             std::string_view seitenwert, int port);

// Whether a request may reach the core at all. The page cookie carries
// `seitenwert`, a value of its own: it opens the page's files only, never a
// command or the event stream.
bool erlaubt(const Anfrage& a, std::string_view token, std::string_view seitenwert, int port);
// "zelkor_<port>": the page cookie of one bridge.
std::string cookie_name(int port);
bool token_gleich(std::string_view a, std::string_view b);
// The body of a command call: one JSON object (an empty body counts as {})
// nested at most kMaxTiefe deep, of at most kMaxWerte values, no number
// longer than kMaxZahl characters. The error says which rule it broke.
std::expected<nlohmann::json, std::string> lies_argumente(std::string_view body);
std::string neues_token();
// How many connections the bridge holds with `dateien` open files allowed
// (RLIMIT_NOFILE): the rest stays for the database, the keyring, HTTPS
// requests and ssh, which fail (or abort the process, in GLib) without one.
std::size_t verbindungsgrenze(std::uint64_t dateien);

class Server {
 public:
  explicit Server(App& app);
  ~Server();
  // port 0 chooses a free one.
  std::expected<void, std::string> starten(int port);
  // Before starten(): the page's files are served at once, command calls wait
  // until freigeben() (the start-up work still runs).
  void zurueckhalten();
  void freigeben();
  void stoppen();
  // For tests: runs on the thread that reads a large command body, before
  // it reads it.
  void beim_grossen_koerper(std::function<void()> haken);
  int port() const;
  const std::string& token() const;
  std::string url() const;

  struct Innen;  // the server's own, in bruecke_server.cpp

 private:
  std::unique_ptr<Innen> innen_;
};

}  // namespace bruecke
