#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads HTTP/1.1 requests from a byte stream with Debian's http-parser: the
// head first (so that a request can be refused before its body is read),
// then the body, then the next request on the same connection.
namespace http_leser {

struct Kopf {
  std::string methode;
  std::string ziel;     // the request target as sent
  std::string pfad;     // its path, percent-decoded
  std::string abfrage;  // its query, as sent (without '?')
  // Names lower-case, in order; only the first `anzahl` belong to this
  // request (the rest keep their room for the next).
  std::vector<std::pair<std::string, std::string>> felder;
  std::size_t anzahl = 0;
  bool keep_alive = false;
  bool will_fortsetzung = false;  // Expect: 100-continue

  // Back to an empty head, keeping the strings' room for the next request.
  void leeren();

  // The value of a header that occurs exactly once; nothing when it is
  // missing, "" … and `doppelt` when it occurs more than once.
  std::optional<std::string_view> feld(std::string_view name, bool* doppelt = nullptr) const;
  // The percent-decoded value of a query parameter (first occurrence).
  std::optional<std::string> parameter(std::string_view name) const;
};

enum class Stand {
  mehr,    // everything given was read; more bytes are needed
  kopf,    // a head is complete; call weiter() to read its body
  fertig,  // a request is complete; call weiter() for the next one
  fehler,  // not HTTP, or over a limit: the connection ends
};

struct Schritt {
  std::size_t gelesen = 0;  // bytes of the input taken; the rest belongs to what follows
  Stand stand = Stand::mehr;
};

class Leser {
 public:
  // Largest head (request line and fields) and body accepted.
  Leser(std::size_t max_kopf, std::size_t max_koerper, std::size_t max_felder = 100);
  ~Leser();
  Leser(const Leser&) = delete;
  Leser& operator=(const Leser&) = delete;

  Schritt lesen(std::string_view daten);
  void weiter();

  const Kopf& kopf() const { return kopf_; }
  std::string& koerper() { return koerper_; }
  // Why the stream was refused; the HTTP status to answer with, if any.
  const std::string& fehler() const { return fehler_; }
  int fehler_status() const { return fehler_status_; }

 private:
  struct Innen;
  friend struct Innen;
  std::unique_ptr<Innen> innen_;
  Kopf kopf_;
  std::string koerper_;
  std::string fehler_;
  int fehler_status_ = 400;
};

// %XX decoded; a malformed escape stays as it is. '+' is not a blank.
std::string prozent_dekodieren(std::string_view s);

}  // namespace http_leser
