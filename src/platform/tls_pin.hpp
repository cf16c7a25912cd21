#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/fehler.hpp"

namespace asio {
class thread_pool;
}

// Whom the application trusts over HTTPS. Bot servers: a certificate that
// validates under the built-in Let's Encrypt roots, otherwise the server's own
// certificate, pinned in the keychain on first use ("tls_pin_{host}_{port}").
// The maker's services: the built-in roots only.
namespace tls_pin {

using Dauer = std::chrono::milliseconds;

// Exactly this text reaches the user when a pinned bot server shows another
// certificate.
inline constexpr std::string_view kGeaendert =
    "Das Zertifikat des Bot-Servers hat sich geändert – aus Sicherheit keine Verbindung. Wurde der Server neu "
    "eingerichtet: unter Bots → VPS-Verbindung die Verbindung einmal neu speichern.";

struct Anfrage {
  std::string methode = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> koepfe;
  std::optional<std::string> koerper;
  // More body than this many bytes is not read: the transfer stops and the
  // answer carries the first hoechstens + 1 bytes, marked abgeschnitten.
  // 0: no limit.
  std::size_t hoechstens = 0;
};

struct Antwort {
  long status = 0;
  std::string koerper;
  bool abgeschnitten = false;
  std::vector<std::pair<std::string, std::string>> koepfe;  // names lower-case, in order of arrival
  std::optional<std::string> kopf(std::string_view name) const;
};

// The root store of the built-in anchors (and a test root, see testnaht.hpp).
class Wurzeln;
std::expected<std::shared_ptr<const Wurzeln>, std::string> eigene_wurzeln();

// The fingerprint of the last certificate accepted by pin or on first use.
struct Gesehen {
  std::mutex m;
  std::optional<std::string> fingerabdruck;
};

// The certificate check a bot client installs.
struct Pruefer {
  std::shared_ptr<const Wurzeln> echt;  // standard validation; absent: the pin alone decides
  std::optional<std::string> erwartet;  // the pin stored when the client was built
  std::shared_ptr<Gesehen> gesehen;
  std::string anbieter = "OpenSSL (Standardanbieter)";
  std::string beschreibung() const;
};

// A GET whose body is handed over piece by piece as it arrives, for files
// too large to hold: no limit on the whole transfer, only on connecting and
// on a stall (no byte for that long). A handler that answers false stops the
// transfer at once.
struct Empfang {
  // Before the first piece, and once more at the end if no piece came: the
  // status and the announced length (nothing when none or 0).
  std::function<bool(long status, std::optional<std::uint64_t> laenge)> beginn;
  std::function<bool(std::span<const char> teil)> teil;
};
struct Empfangsfristen {
  Dauer verbinden;
  Dauer stille;
};
struct Empfangen {
  long status = 0;
  bool angehalten = false;  // a handler stopped it
};

// One HTTPS client with one overall time limit per request (connect to the
// end of the body). Cheap to copy; build one per task.
class Client {
 public:
  struct Innen;
  explicit Client(std::shared_ptr<const Innen> innen) : innen_(std::move(innen)) {}

  // Blocking. Any HTTP status is an answer; an error means no answer. Its
  // kind: zeitueberschreitung, zertifikat (refused or changed certificate),
  // ungueltig (a request that cannot be sent), system, or keine_antwort.
  std::expected<Antwort, fehler::Fehler> senden(const Anfrage& a) const;
  // The same on the pool for blocking work.
  asio::awaitable<std::expected<Antwort, fehler::Fehler>> senden(asio::thread_pool& blockierend, Anfrage a) const;
  // Blocking. The error text is the client's when the transfer broke off
  // (not when a handler stopped it).
  std::expected<Empfangen, fehler::Fehler> empfangen(const std::string& url, const Empfang& e, Empfangsfristen f) const;
  // Blocking. Every request at once on this thread, each under the client's
  // time limit, so that the slowest one sets the duration; answers in the
  // order of the list.
  std::vector<std::expected<Antwort, fehler::Fehler>> alle_senden(const std::vector<Anfrage>& anfragen) const;

 private:
  std::shared_ptr<const Innen> innen_;
};

// Returned beside each bot client: stores the pin after the first exchange.
struct Merker {
  std::optional<std::string> pin_schluessel;
  std::shared_ptr<Gesehen> gesehen;
  bool neu = false;
  // Call as soon as a response arrived, whatever its status. Never replaces
  // a stored pin; a failed keychain write only means trust on first use again.
  void merken() const;
};

struct BotClient {
  Client client;
  Merker merker;
  // Sends and, when a response arrived, remembers the pin.
  std::expected<Antwort, fehler::Fehler> anfragen(const Anfrage& a) const;
};

// The value of an Authorization header for HTTP Basic authentication.
std::string basis_anmeldung(std::string_view benutzer, std::string_view passwort);

// "tls_pin_{host}_{port}" of a base address, or nothing without a host.
std::optional<std::string> schluessel(std::string_view basis);
// HTTPS to any host, plain HTTP only to this computer.
bool adresse_erlaubt(std::string_view adresse);
// SHA-256 of the DER bytes, 64 lower-case hexadecimal digits.
std::string fingerabdruck(std::span<const unsigned char> der);

// Reads the pin from the keychain (blocking).
std::expected<BotClient, std::string> client(std::string_view basis, Dauer zeitlimit);
std::expected<Client, std::string> eigene_server(Dauer zeitlimit);
// The platform's trust (the system's roots, and the test root of
// testnaht.hpp), for the exchange, Telegram and the assistant vendor.
std::expected<Client, std::string> standard(Dauer zeitlimit);

// For tasks: builds the bot client, sends and remembers, all on the pool for
// blocking work.
asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(asio::thread_pool& blockierend, std::string basis,
                                                                    Anfrage a, Dauer zeitlimit);

// The same for bodies without the pool at hand: it is found from the
// running task.
asio::awaitable<std::expected<Antwort, fehler::Fehler>> bot_anfrage(std::string basis, Anfrage a, Dauer zeitlimit);

// Several bot requests at once, each with a client of its own under the same
// time limit (the pin is read once per host and port), sent together on one
// thread: the slowest bot sets the duration, not their number. Answers in
// the order of the list; each answered request is remembered as anfragen()
// does. Blocking (on the blocking pool already), and for tasks.
struct BotAuftrag {
  std::string basis;
  Anfrage anfrage;
};
struct BotErgebnis {
  std::expected<Antwort, fehler::Fehler> antwort;
  bool gesendet = false;  // false: the client could not be built (its text is the error)
  // No answer, but the request had gone out (time limit, connection lost):
  // the bot may have acted on it.
  bool unklar = false;
};
std::vector<BotErgebnis> bot_anfragen_blockierend(const std::vector<BotAuftrag>& auftraege, Dauer zeitlimit);
asio::awaitable<std::vector<BotErgebnis>> bot_anfragen(std::vector<BotAuftrag> auftraege, Dauer zeitlimit);

// The fingerprint the server preparation reported; replaces any stored pin.
std::expected<void, std::string> festlegen(std::string_view basis, std::string_view fingerabdruck);
// Removes the pin (saving the server connection anew).
std::expected<void, std::string> vergessen(std::string_view basis);

}  // namespace tls_pin
