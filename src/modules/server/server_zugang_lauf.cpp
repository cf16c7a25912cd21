// The remote-script runner: one ssh process per script.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "kern/app.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"
#include "platform/utf8.hpp"

namespace server_zugang {
namespace {

using leerraum::trimmen_ascii;

// ssh expands %-tokens and ${VAR} in IdentityFile and UserKnownHostsFile, and
// the -o value is parsed with quotes and backslashes. A path is therefore
// passed with % doubled; $, " and \ cannot be passed safely at all.
std::expected<std::string, std::string> fuer_ssh(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (s.find_first_of("$\"\\") != std::string::npos)
    return std::unexpected(
        fmt::format("Der Datenordner „{}“ enthält $, \" oder \\; ssh kann so einen Pfad nicht sicher verwenden. "
                    "Bitte die App mit einem anderen Datenordner starten.",
                    s));
  // A folder named 100% leaves here as 100%%, which ssh turns back into 100% when it expands the
  // value. Other characters, spaces and umlauts included, are copied unchanged.
  std::string aus;
  for (char c : s) {
    if (c == '%') aus += '%';
    aus += c;
  }
  return aus;
}

// The limit, or nothing when it cannot be represented.
std::optional<std::chrono::nanoseconds> frist_aus(std::uint64_t sekunden) {
  // 64-bit nanoseconds reach about 9,223,372,036 seconds, so the largest limit accepted is half of
  // that, 4,611,686,018. The other half leaves room for adding the limit to a clock reading
  // without overflow.
  constexpr auto grenze = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count() / 2);
  // Must stand before the conversion below, which would otherwise overflow. Zero passes and yields
  // a duration of zero seconds, not "no limit".
  if (sekunden > grenze) return std::nullopt;
  return std::chrono::seconds(static_cast<std::int64_t>(sekunden));
}

// Has to stay the same word that kVerbunden echoes. If only one of them changed, a connection lost
// after the login would be explained as a failed login.
constexpr std::string_view kMarke = "ZELKOR_VERBUNDEN";

// The error output without the login marker, and whether it came.
std::pair<std::string, bool> ohne_marke(std::string err) {
  std::string aus;
  bool gesehen = false;
  std::size_t pos = 0;
  while (pos < err.size()) {
    auto ende = err.find('\n', pos);
    auto zeile = std::string_view(err).substr(pos, ende == std::string::npos ? std::string::npos : ende - pos);
    // Only the first line equal to the marker is dropped, with surrounding whitespace ignored.
    // Server banners before it and a later line with the same word stay in the text: "warn",
    // marker, "x" becomes "warn", "x" and true.
    if (!gesehen && trimmen_ascii(zeile) == kMarke)
      gesehen = true;
    else
      aus.append(err, pos, ende == std::string::npos ? std::string::npos : ende - pos + 1);
    // A last line without a newline has to end the loop here: npos + 1 wraps to 0 and would start
    // again at the beginning.
    if (ende == std::string::npos) break;
    pos = ende + 1;
  }
  return {std::move(aus), gesehen};
}

}  // namespace

// The kind stays as it was, so callers can still decide by it; other errors pass through
// untouched. ausfuehren does not call this itself, because it cannot know whether a script changes
// the server.
fehler::Fehler nach_lauf(fehler::Fehler f) {
  if (f.art == fehler::Art::zeitueberschreitung)
    f.text +=
        " Was das Skript auf dem Server bis dahin geändert hat, ist unbekannt — bitte „Verbindung prüfen“ "
        "und in der Bot-Liste nachsehen.";
  return f;
}

// The sentence tells the user to repeat the step, and ausfuehren uses it for whatever script it
// was given. Scripts run through it therefore have to tolerate a second run after stopping
// anywhere.
std::string abgerissen(std::string_view host) {
  return fmt::format(
      "Die Verbindung zu {} ist mitten im Lauf abgerissen. Was auf dem Server schon geändert wurde, ist unbekannt. "
      "Bitte den Schritt noch einmal ausführen — er lässt sich gefahrlos wiederholen.",
      host);
}

std::string beendet(std::string_view host, int signal) {
  return fmt::format(
      "Die Verbindung zu {} endete mitten im Lauf, weil ssh beendet wurde (Signal {}). Was auf dem Server schon "
      "geändert wurde, ist unbekannt. Bitte den Schritt noch einmal ausführen — er lässt sich gefahrlos wiederholen.",
      host, signal);
}

// A program that is not found is no error here: its bare name is kept, and the caller learns the
// outcome when the process is started.
prozess::Aufruf befehl(std::string_view programm) {
  prozess::Aufruf a;
  auto pfad = prozess::finde_programm(programm);
  a.programm = pfad ? pfad->string() : std::string(programm);
  return a;
}

std::expected<std::vector<std::string>, std::string> ssh_argumente(const std::filesystem::path& schluessel,
                                                                   const std::filesystem::path& known_hosts,
                                                                   std::string_view user, std::string_view host) {
  auto s = fuer_ssh(schluessel);
  if (!s) return std::unexpected(s.error());
  auto k = fuer_ssh(known_hosts);
  if (!k) return std::unexpected(k.error());
  // -F /dev/null keeps the user's own ssh configuration out, and BatchMode makes ssh fail instead
  // of asking a question nobody could answer. accept-new records an unknown host's key but refuses
  // a changed one, which erklaere reports as ssh_hostschluessel. The known-hosts value is quoted
  // because ssh splits that option at spaces; the path after -i is an argument of its own and
  // needs no quotes.
  return std::vector<std::string>{
      "-F",
      "/dev/null",
      "-i",
      *s,
      "-o",
      "BatchMode=yes",
      "-o",
      "IdentitiesOnly=yes",
      "-o",
      "ConnectTimeout=10",
      "-o",
      "ServerAliveInterval=15",
      "-o",
      "StrictHostKeyChecking=accept-new",
      "-o",
      fmt::format("UserKnownHostsFile=\"{}\"", *k),
      fmt::format("{}@{}", user, host),
      "bash -s",
  };
}

fehler::Fehler erklaere(std::string_view fehlerausgabe, std::string_view host) {
  using fehler::Art;
  // The search runs on a lower-case copy, so the patterns below must be lower case too. The first
  // match wins: "Connection timed out" passes the first three tests and ends as
  // ssh_nicht_erreichbar.
  std::string klein = ascii::klein(fehlerausgabe);
  auto hat = [&](std::string_view teil) { return klein.find(teil) != std::string::npos; };
  if (hat("permission denied"))
    return {Art::ssh_schluessel_abgelehnt,
            fmt::format("{} lässt den Schlüssel der App nicht herein. Er muss einmal auf dem Server eingetragen werden "
                        "(Bots → Server-Zugang).",
                        host)};
  if (hat("host key verification failed") || hat("remote host identification has changed"))
    return {Art::ssh_hostschluessel,
            fmt::format("{} meldet sich mit einem anderen Server-Schlüssel als beim ersten Kontakt. Die App bricht ab, "
                        "statt einem fremden Rechner zu vertrauen.",
                        host)};
  if (hat("could not resolve")) return {Art::ssh_adresse_unbekannt, fmt::format("Die Adresse {} ist unbekannt.", host)};
  if (hat("timed out") || hat("connection refused") || hat("no route"))
    return {Art::ssh_nicht_erreichbar, fmt::format("{} ist nicht erreichbar (SSH, Port 22).", host)};
  // Unrecognised output is shown in ssh's own words, taken from the original text rather than the
  // lower-case copy.
  return {Art::ssh_anmeldung, fmt::format("Anmeldung bei {} gescheitert: {}", host, trimmen_ascii(fehlerausgabe))};
}

asio::awaitable<std::expected<SshErgebnis, fehler::Fehler>> ausfuehren(std::string skript, std::uint64_t frist_s,
                                                                       App& app) {
  using fehler::Art;
  using fehler::Fehler;
  // ziel() checks nothing, so host and user are checked here before they become part of an ssh
  // argument. No process starts until address, key and folder are settled.
  auto z = ziel();
  if (!z) co_return std::unexpected(z.error());
  if (z->host.empty()) co_return std::unexpected(Fehler(Art::keine_adresse, kKeineAdresse));
  if (auto r = pruefe_host(z->host); !r) co_return std::unexpected(r.error());
  if (auto r = pruefe_user(z->user); !r) co_return std::unexpected(r.error());

  auto schluessel = schluessel_pfad(app);
  if (!schluessel) co_return std::unexpected(schluessel.error());
  struct stat st {};
  // A missing key gets its own kind here; ssh would otherwise go on without it and report a
  // refused login.
  if (::stat(schluessel->c_str(), &st) != 0) co_return std::unexpected(Fehler(Art::kein_schluessel, kKeinSchluessel));
  auto ordner = ssh_ordner(app);
  if (!ordner) co_return std::unexpected(ordner.error());
  auto argumente = ssh_argumente(*schluessel, *ordner / "known_hosts", z->user, z->host);
  if (!argumente) co_return std::unexpected(argumente.error());

  prozess::Aufruf a = befehl("ssh");
  a.argumente = std::move(*argumente);
  // The first line the server runs says that the login worked: a later 255
  // is then a connection lost under way, not a refused login.
  a.eingabe = std::string(kVerbunden) + std::move(skript);
  a.frist = frist_aus(frist_s);
  // Large scripts are read by the remote bash while it runs, so the writing
  // is bounded by the same limit, and the limit starts again once the script
  // is fully sent.
  a.frist_ab_eingabe_ende = true;

  auto r = co_await prozess::ausfuehren(std::move(a));
  if (!r) {
    // Each failure of the local process gets a kind callers can tell apart; warten leaves the
    // switch and becomes the general kind system.
    switch (r.error().art) {
      case prozess::Art::start:
        co_return std::unexpected(
            Fehler(Art::ssh_start, fmt::format("ssh ließ sich nicht starten: {}", r.error().text)));
      case prozess::Art::senden:
        co_return std::unexpected(
            Fehler(Art::ssh_senden, fmt::format("Skript ließ sich nicht senden: {}", r.error().text)));
      case prozess::Art::frist:
        co_return std::unexpected(
            Fehler(Art::zeitueberschreitung, fmt::format("Der Server hat nach {} s nicht geantwortet.", frist_s)));
      case prozess::Art::abgebrochen:
        co_return std::unexpected(Fehler(Art::abgebrochen, "Abgebrochen."));
      case prozess::Art::warten:
        break;
    }
    co_return std::unexpected(Fehler(Art::system, r.error().text));
  }

  // Killed (not a lost link): like a connection that broke off, it may have
  // ended the script anywhere.
  if (r->signal != 0) co_return std::unexpected(Fehler(Art::signal, beendet(z->host, r->signal)));
  // The marker is taken out before anything reads the error output, so neither erklaere nor the
  // caller sees it.
  auto [ausgabe, verbunden] = ohne_marke(utf8::ersetzen(r->err));
  SshErgebnis e{utf8::ersetzen(r->aus), std::move(ausgabe), r->code};
  // With the marker seen, 255 means the script had begun and the server's state is unknown;
  // without it, ssh's output explains the failed login. A script must not use 255 as its own exit
  // code, since it would be reported as a lost connection. Other non-zero codes go back to the
  // caller as a result.
  if (e.code == 255)
    co_return std::unexpected(verbunden ? Fehler(Art::verbindung_abgerissen, abgerissen(z->host))
                                        : erklaere(e.stderr, z->host));
  co_return e;
}

}  // namespace server_zugang
