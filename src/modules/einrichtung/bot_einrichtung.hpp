#pragma once
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include <nlohmann/json.hpp>
#include "platform/fehler.hpp"

#include "commands/argumente.hpp"
#include "modules/journal/hyperliquid.hpp"
#include "modules/server/server_zugang.hpp"

class App;
struct AppState;

// Setting up bots on the user's server and keeping them: the setup command
// with its checks, the port choice, the messages, and the commands that
// update, remove, feed and re-key a bot.
namespace bot_einrichtung {

inline constexpr std::string_view kNichtsAngelegt = "Auf dem Server ist nichts angelegt worden.";

// What the creation form sends.
struct NeuerBot {
  std::string name;
  std::string slug;
  std::string symbol;
  std::string signal_symbol;
  std::string timeframe;
  std::uint32_t leverage = 1;
  double reserve_pct = 0;
  std::optional<double> max_usdt;
  std::optional<double> sl_pct;
  std::string account_id;
  bool cross = false;
  bool dry_run = false;
  bool testnet = false;
  std::optional<std::vector<double>> eingaben;
};

struct EingerichteterBot {
  std::int64_t bot_id = 0;
  std::string name;
  std::string base_url;
  std::uint16_t port = 0;
  // What the server did not manage beside the bot itself, for the user.
  std::vector<std::string> warnungen;
};
void to_json(nlohmann::ordered_json& j, const EingerichteterBot& b);

// The account as the setup writes it into the bot's configuration.
struct KontoWerte {
  std::string kontoname;
  std::string boerse;
  bool andere_boerse = false;
  bool testnet = false;
  bool ohne_schluessel = false;
  std::string private_key, master_address, account_address;
  std::string api_key, api_secret, api_passphrase;
};

// Which account each bot uses, and the accounts' display names.
struct Belegung {
  std::vector<std::pair<std::string, std::string>> bots;  // (account id, bot name)
  std::map<std::string, std::string> namen;               // account id → display name
  static std::expected<Belegung, std::string> lesen(App& app);
  std::string name(const std::string& account_id) const;
};

// A bot the server holds, as its configuration names it ("-" where it names
// nothing).
struct ServerBot {
  std::string kennung, boerse, konto, muenze;
  bool operator==(const ServerBot&) const = default;
};

// ---------------------------------------------------------------- readers

// The "BOT" lines of kBotUmfrage; lines with an invalid kennung are skipped.
std::vector<ServerBot> server_bots(std::string_view ausgabe);

// The first port from 8100 to 8199 that the survey does not list.
std::optional<std::uint16_t> freier_port(std::string_view ausgabe);
// The account's key expiry as stored; empty on any failure.
std::string gueltig_bis(App& app, const std::string& account_id);

// ---------------------------------------------------------------- messages

std::string erklaere_einrichten(std::int32_t code, std::string_view ausgabe, std::string_view kennung,
                                std::string_view host);
std::optional<std::string> muenze_fehler(std::string_view coin, const std::optional<hyperliquid::Muenze>& eintrag,
                                         std::uint32_t hebel, bool cross);
std::optional<std::string> adresse_fehler(std::string_view master, std::string_view konto);
std::string konto_belegt_fehler(std::string_view konto, std::string_view bot);
std::string gleiche_adresse_fehler(std::string_view konto, std::string_view anderes, std::string_view bot);
std::optional<std::string> fremde_positionen_fehler(std::string_view coin, const std::vector<std::string>& offen);
std::string unified_fehler(std::string_view art);
// A bot on the server that trades on the account address (any coin), listed
// by the app or not: another bot there would share its balance.
std::optional<std::string> server_bot_fehler(const std::vector<ServerBot>& bots, std::string_view konto_adresse,
                                             std::string_view kontoname, std::string_view host);

// A runner error of a long remote step: the time-limit message learns that
// the server's state is unknown.
using server_zugang::nach_lauf;

// ---------------------------------------------------------------- setup

asio::awaitable<std::expected<KontoWerte, std::string>> konto_pruefen(const NeuerBot& eingabe, App& app);
asio::awaitable<std::expected<EingerichteterBot, fehler::Fehler>> einrichten(App& app, NeuerBot eingabe);
// Command: the procedure and its activity entry.
asio::awaitable<std::expected<EingerichteterBot, fehler::Fehler>> bot_einrichten(NeuerBot eingabe, App& app,
                                                                                 AppState& zustand);

// ---------------------------------------------------------------- upkeep

// The bot's kennung when its base address lies on this server.
std::optional<std::string> kennung_auf_server(std::string_view basis, std::string_view host);

// Answers the warnings of a run that succeeded (possibly none).
asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> bot_aktualisieren(std::int64_t id, App& app,
                                                                                           AppState& zustand);
// The warnings a successful install or update printed: the control panel not
// renewed, the rate limit left out.
std::vector<std::string> warnungen_aus(std::string_view ausgabe, std::string_view name);
asio::awaitable<std::expected<bool, fehler::Fehler>> bot_entfernen(std::int64_t id, App& app, AppState& zustand);
// A bot the server holds and the list lacks (a setup that broke off): taken
// into the list once the server shows it whole and answering (answers its
// id), bound like a new bot to the account and signal profile its
// configuration names; or removed from the server as the list's removal does
// it, activity entries included.
asio::awaitable<std::expected<std::int64_t, fehler::Fehler>> bot_uebernehmen(std::string kennung, std::string name,
                                                                             App& app, AppState& zustand);
asio::awaitable<std::expected<void, fehler::Fehler>> bot_vom_server_entfernen(std::string kennung, App& app,
                                                                              AppState& zustand);

// The account's exchange ("hyperliquid" or another) and the fields to merge
// into its bots' configuration.
struct KontoFelder {
  std::string boerse;
  nlohmann::ordered_json felder;
};
std::expected<KontoFelder, std::string> konto_felder(App& app, const std::string& account_id);
asio::awaitable<std::expected<std::vector<std::string>, fehler::Fehler>> konto_an_bots(std::string account_id, App& app,
                                                                                       AppState& zustand);

asio::awaitable<std::expected<void, fehler::Fehler>> bot_strategie_uebertragen(std::int64_t bot_id,
                                                                               std::vector<double> eingaben,
                                                                               std::string zeitrahmen, App& app,
                                                                               AppState& zustand);

}  // namespace bot_einrichtung

// The record as the command bridge reads it: an object by key, or the values
// as an array in the order of the form (the strategy values may be left off).
template <>
struct argumente::Leser<bot_einrichtung::NeuerBot> {
  static constexpr std::string_view typ = "NeuerBot";
  static std::expected<bot_einrichtung::NeuerBot, std::string> lies(const json& w);
};
