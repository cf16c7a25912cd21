#pragma once
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class App;

// The bridge between page and core: a loopback HTTP server that serves the
// embedded page, carries command calls (POST /ipc/<name>) and streams events
// (GET /events). Every request must carry the per-start token.
namespace bruecke {

struct Anfrage {
  std::string_view remote_addr;
  std::string_view host;
  std::string_view origin;       // empty when absent
  std::string_view token;        // header X-Zelkor-Token, or ?token= where a header is impossible
  std::string_view cookie;       // the Cookie header, for the page's own files
  bool seite = false;            // a static file of the page (cookie accepted)
};

// Whether a request may reach the core at all.
bool erlaubt(const Anfrage& a, std::string_view token, int port);
bool token_gleich(std::string_view a, std::string_view b);
// The body of a command call: one JSON object (an empty body counts as {}).
std::expected<nlohmann::json, std::string> lies_argumente(std::string_view body);
std::string neues_token();

class Server {
 public:
  explicit Server(App& app);
  ~Server();
  // port 0 chooses a free one.
  std::expected<void, std::string> starten(int port);
  void stoppen();
  int port() const;
  const std::string& token() const;
  std::string url() const;

 private:
  struct Innen;
  std::unique_ptr<Innen> innen_;
};

}  // namespace bruecke
