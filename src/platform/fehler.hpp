#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

// An error as a kind beside its German sentence: callers decide by the kind,
// the user reads the text, so rewording a sentence changes no behaviour. The
// kinds are those the ssh runner, the HTTPS client and the database report,
// and the few a command adds; each has a name that reaches the page as the
// answer's "art".
namespace fehler {

enum class Art : std::uint8_t {
  keine,  // a sentence alone: nothing to decide by

  // Settings the user has yet to make.
  keine_adresse,    // no server address stored
  kein_schluessel,  // the application's key pair is missing

  // The ssh runner.
  ssh_start,                 // ssh could not be started
  ssh_senden,                // the script could not be sent
  ssh_nicht_erreichbar,      // no connection to port 22
  ssh_adresse_unbekannt,     // the name does not resolve
  ssh_schluessel_abgelehnt,  // the server refuses the application's key
  ssh_hostschluessel,        // the server shows another host key
  ssh_anmeldung,             // any other failed login
  verbindung_abgerissen,     // the connection broke off after the login
  signal,                    // ssh ended by a signal (killed, not a lost link)

  // Any layer.
  zeitueberschreitung,  // the time limit ran out
  abgebrochen,          // the caller gave up
  system,               // a system call failed

  // The HTTPS client.
  keine_antwort,  // no answer: no connection, or it broke off
  zertifikat,     // the server's certificate is refused
  ungueltig,      // the request cannot be sent as asked
  fehlerstatus,   // an answer with a status outside 200–299
  unlesbar,       // an answer that cannot be read

  // Answers read by the modules.
  gebremst,               // HTTP 429: asked too often
  kopplung_unerreichbar,  // the pairing server gives no answer
  schon_vorhanden,        // what was to be created is there already
  unbekannter_lauf,       // a scan run that neither the core nor the service knows

  // The database.
  eindeutig,  // a UNIQUE constraint refused the row
  datenbank,  // any other database failure

  // Reading JSON.
  doppeltes_feld,  // an object names a field twice
};

// The kind as the page sees it; empty for Art::keine.
std::string_view name(Art art);

// Whether what a run on the server did is unknown: it may have done all,
// part or none of its work.
constexpr bool ausgang_unbekannt(Art art) {
  return art == Art::zeitueberschreitung || art == Art::verbindung_abgerissen || art == Art::signal;
}

struct Fehler {
  Art art = Art::keine;
  std::string text;

  Fehler() = default;
  Fehler(Art a, std::string t) : art(a), text(std::move(t)) {}
  // A sentence without a kind.
  Fehler(std::string t) : text(std::move(t)) {}
  Fehler(const char* t) : text(t) {}

  // Where a caller only passes the sentence on.
  operator const std::string&() const { return text; }
  friend bool operator==(const Fehler& f, std::string_view t) { return f.text == t; }
};

std::ostream& operator<<(std::ostream& aus, const Fehler& f);

}  // namespace fehler

template <>
struct fmt::formatter<fehler::Fehler> : fmt::formatter<std::string_view> {
  template <class Kontext>
  auto format(const fehler::Fehler& f, Kontext& k) const {
    return fmt::formatter<std::string_view>::format(f.text, k);
  }
};
