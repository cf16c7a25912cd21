#pragma once
// Pieces shared by the files of tls_pin (trust, transport, bot clients); not
// for other modules.
#include <openssl/x509.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/fehler.hpp"
#include "platform/tls_pin.hpp"

namespace tls_pin {

class Wurzeln {
 public:
  explicit Wurzeln(X509_STORE* s, std::size_t n) : store(s), anzahl(n) {}
  ~Wurzeln() { X509_STORE_free(store); }
  Wurzeln(const Wurzeln&) = delete;
  Wurzeln& operator=(const Wurzeln&) = delete;
  X509_STORE* store;
  std::size_t anzahl;
};

struct Client::Innen {
  Dauer zeitlimit;
  std::shared_ptr<const Wurzeln> wurzeln;  // eigene_server: the only trust
  std::optional<Pruefer> pruefer;          // bot servers
};

namespace intern {

// What the certificate check of one request needs.
struct Pruefung {
  const Client::Innen* innen;
  std::string host;  // IPv6 without brackets
  bool ip = false;
  std::optional<std::string> abgelehnt;
};

// The certificate check libcurl's TLS context runs; arg is the Pruefung.
int zertifikat_pruefen(X509_STORE_CTX* sctx, void* arg);

// The system's roots (Debian's ca-certificates), plus the test root.
std::expected<std::shared_ptr<const Wurzeln>, std::string> system_wurzeln();

struct Ausgang {
  std::expected<Antwort, fehler::Fehler> antwort = std::unexpected(std::string("nicht gesendet"));
  bool unklar = false;
};

// Every request at once on this thread; results in the order of the list.
std::vector<Ausgang> alle_ausfuehren(const std::vector<std::pair<const Client::Innen*, const Anfrage*>>& auftraege);

}  // namespace intern
}  // namespace tls_pin
