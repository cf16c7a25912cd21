#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/fehler.hpp"
#include "platform/prozess.hpp"

class App;

// How the application reaches the user's server: the address and user from
// the keychain, its own key pair and known-hosts file, one ssh run per
// script, and the server check.
namespace server_zugang {

// ------------------------------------------------------------ the runner

// A run that reached the server and ended by itself. A non-zero code is data
// for the caller.
struct SshErgebnis {
  std::string stdout;  // lossy UTF-8
  std::string stderr;  // the script's and ssh's own, lossy UTF-8
  std::int32_t code = 0;
};

// The line sent ahead of every script: it tells the login apart from the
// script (its output never reaches the caller).
inline constexpr std::string_view kVerbunden = "echo ZELKOR_VERBUNDEN >&2\n";

// Runs the script with `bash -s` on the server, sent on standard input byte
// for byte after kVerbunden. The limit counts from the moment the script is fully written; a
// limit too large to represent means none. Exit code 255 is ssh's own failure
// and comes back as the explanation of erklaere(); ssh ended by a signal is
// an error of the kind signal (what the script did is unknown). Callers
// decide by the error's kind, never by its text.
asio::awaitable<std::expected<SshErgebnis, fehler::Fehler>> ausfuehren(std::string skript, std::uint64_t frist_s,
                                                                       App& app);

// A child-process command for the program, found in PATH now (absolute
// entries only); no arguments, no environment changes.
prozess::Aufruf befehl(std::string_view programm);

// The 18 arguments of one ssh run. Paths go through ssh's own expansion of
// %-tokens and ${…}: % is doubled, and paths holding $, " or \ are refused.
std::expected<std::vector<std::string>, std::string> ssh_argumente(const std::filesystem::path& schluessel,
                                                                   const std::filesystem::path& known_hosts,
                                                                   std::string_view user, std::string_view host);

// One German sentence for ssh's error output (exit code 255), with its kind.
fehler::Fehler erklaere(std::string_view fehlerausgabe, std::string_view host);
// The sentence for a connection lost after the login (exit code 255 once the
// script had begun): the server's state is unknown, the step may run again.
std::string abgerissen(std::string_view host);
// The same for ssh ended by a signal.
std::string beendet(std::string_view host, int signal);
// A runner's error for a script that changes the server: the time limit's
// text says that what the script did is unknown and where to look.
fehler::Fehler nach_lauf(fehler::Fehler f);

inline constexpr const char* kKeineAdresse = "Keine Server-Adresse hinterlegt. Bots → Server-Zugang.";
inline constexpr const char* kKeinSchluessel = "Die App hat noch keinen Schlüssel. Bots → Server-Zugang.";

// ------------------------------------------------- address, key, known hosts

struct Ziel {
  std::string host;
  std::string user;
};

// server_host, else derived from vps_base_url; server_user, else "root". No
// checks.
std::expected<Ziel, std::string> ziel();
// ziel() with a host that is present and both values checked (no host: the
// kind keine_adresse).
std::expected<Ziel, fehler::Fehler> ziel_lesen();
// The checked host alone.
std::expected<std::string, fehler::Fehler> server_host();

std::expected<void, std::string> pruefe_host(std::string_view host);
std::expected<void, std::string> pruefe_user(std::string_view user);

// The folder "ssh" in the data folder, created 0700 (an existing one is
// tightened to 0700).
std::expected<std::filesystem::path, std::string> ssh_ordner(App& app);
std::expected<std::filesystem::path, std::string> schluessel_pfad(App& app);

// Creates the key pair when the private key is missing (ssh-keygen into a
// private temporary folder, then renamed into place) and answers the public
// key line.
asio::awaitable<std::expected<std::string, std::string>> oeffentlicher_schluessel(App& app);

// The SHA-256 fingerprint of the host's key in the known-hosts file, ED25519
// first; the empty text when none is known or anything fails.
asio::awaitable<std::string> rechner_abdruck(std::string host, std::filesystem::path known_hosts);
std::optional<std::string> abdruck_aus_keygen(std::string_view ausgabe, std::optional<std::string_view> typ);

// Pairing: the private key's text (nothing when there is none), taking over
// another device's pair, recording a host key before the first contact.
std::expected<std::optional<std::string>, std::string> privat_lesen(App& app);
std::expected<void, std::string> schluessel_setzen(App& app, std::string_view privat, std::string_view oeffentlich);
std::expected<void, std::string> host_schluessel_merken(App& app, std::string_view host, std::string_view zeile);
// The key line of a known type whose key names that type, as "type base64".
std::expected<std::string, std::string> host_schluessel_pruefen(std::string_view zeile);

struct ServerZugang {
  std::string host;
  std::string user;
  std::string public_key;
  std::string abdruck;
};
void to_json(nlohmann::ordered_json& j, const ServerZugang& z);

// Commands.
asio::awaitable<std::expected<ServerZugang, std::string>> get_server_zugang(App& app);
std::expected<void, std::string> save_server_zugang(std::string host, std::string user, App& app);

// ------------------------------------------------------------ server check

struct ServerInfo {
  std::string hostname;
  std::string system;
  std::uint64_t ram_mb = 0;
  std::uint64_t ram_frei_mb = 0;
  std::string platte_frei;
  std::string python;
  bool venv = false;
  bool nginx = false;
  bool systemd = false;
  bool root = false;
  std::vector<std::string> bots;
  bool vorbereitet = false;
  bool waechter = false;
  std::vector<std::string> ipv4;
  bool adresse_ipv6 = false;
  bool ipv4_ok = false;
};
void to_json(nlohmann::ordered_json& j, const ServerInfo& i);

// The fixed information script; it changes nothing on the server.
extern const std::string_view kInfoSkript;

// Reads the script's "key=value" lines (adresse_ipv6 and ipv4_ok stay false).
ServerInfo lies_info(std::string_view ausgabe);
// A public IPv4 address in dotted-decimal form (not private, loopback,
// link-local, shared address space or 0.0.0.0).
bool oeffentliche_ipv4(std::string_view text);

// Command.
asio::awaitable<std::expected<ServerInfo, fehler::Fehler>> server_pruefen(App& app);

// ------------------------------------------------------------ preparation

// The base address under which a server's certificate is pinned.
std::string pin_basis(std::string_view host);
// Command: prepares the server for bots; answers the progress lines.
asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> server_vorbereiten(App& app);
// Command: removes the server's recorded host key (a server rebuilt under
// the same address); the next contact records the new one.
asio::awaitable<std::expected<void, fehler::Fehler>> server_hostschluessel_vergessen(App& app);

}  // namespace server_zugang
