#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "modules/abgleich/abgleich.hpp"

class App;

// Pairing: the first device places a package sealed with a key derived from
// a one-time code on the user's server, where the web server hands it out for
// ten minutes; the second device fetches it with the code, takes over the
// server access and the sync secret, and syncs.
namespace kopplung {

inline constexpr std::string_view kZeichen = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
inline constexpr std::string_view kPostfach = "/var/www/zelkor-kopplung";
inline constexpr std::int64_t kGueltigMs = 600'000;

// Twelve characters drawn evenly from kZeichen, shown as XXXX-XXXX-XXXX.
std::expected<std::string, std::string> code_neu();
// Letters and digits only, upper-cased; a code only when exactly twelve of
// them, all from kZeichen.
std::optional<std::string> code_normal(std::string_view text);
// PBKDF2-HMAC-SHA256 of the normalised code, 200,000 rounds, fixed salt.
abgleich::Schluessel code_schluessel(std::string_view normal);
// The package's name on the server, from the slow key: the name alone
// tells nothing about the code faster than trying codes against the key.
std::string kennung(const abgleich::Schluessel& code_schluessel);
// The host of a typed address: scheme, path and port cut off, an IPv6
// address without its brackets.
std::string host_aus_eingabe(std::string_view text);

struct Paket {
  std::string host, user, ssh_privat, ssh_oeffentlich, host_schluessel, geheimnis;
};
std::string paket_text(const Paket& p);
std::expected<Paket, std::string> paket_lesen(std::string_view text);

std::expected<std::string, std::string> ablage_skript(std::string_view kennung, std::string_view versiegelt);

struct KopplungCode {
  std::string code;
  std::int64_t gueltig_bis_ms = 0;
};
void to_json(nlohmann::ordered_json& j, const KopplungCode& c);
struct KopplungErgebnis {
  std::uint64_t uebernommen = 0;
};
void to_json(nlohmann::ordered_json& j, const KopplungErgebnis& e);

// Commands.
asio::awaitable<std::expected<KopplungCode, fehler::Fehler>> kopplung_starten(App& app);
asio::awaitable<std::expected<KopplungErgebnis, fehler::Fehler>> kopplung_einloesen(std::string adresse,
                                                                                    std::string code, App& app);

}  // namespace kopplung
