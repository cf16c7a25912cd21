#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "config/merker.hpp"
#include "db/sqlite.hpp"

class App;

// The setup guide: the progress markers the other subsystems record, one
// snapshot of how far the user has come, the twelve steps derived from it,
// the assistant's digest of it and the overview's bot cards.
namespace claude_stand {

// --- Markers ----------------------------------------------------------------
//
// Written and read through config/merker.hpp.

// The first column of the one row as a count; 0 for a negative value or any failure.
std::uint64_t zahl(db::Verbindung& v, const char* sql);

// --- Next bot and asset texts --------------------------------------------------

struct BotLage {
  std::int64_t id = 0;
  std::optional<std::string> signal_symbol;
  std::optional<std::string> signal_timeframe;
  bool gestartet = false;
  bool alarme = false;
  bool fertig() const { return gestartet && alarme; }
};

struct KontoLage {
  std::uint64_t anzahl = 0;
  std::uint64_t frei_fertig = 0;
  std::uint64_t frei_ohne_datum = 0;
  std::uint64_t frei_unvollstaendig = 0;
};
// Why no account is at hand for the next bot: "datum", "unvollstaendig",
// "kein_konto", "kein_freies", or none.
std::optional<std::string> konto_code(const KontoLage& k);

struct NaechsterBot {
  std::optional<std::string> asset;
  std::string lage = "erster";  // "erster", "weiterer", "in_arbeit", "fertig"
  std::string quelle;           // "bericht", "bot" or empty
  std::optional<std::string> konto_fehlt;
  bool strategie = false;
  bool bot = false;
  bool gestartet = false;
  bool alarm = false;
};

// The asset and timeframe of the last strategy report (setting
// optuna_last_report); the caller holds the lock.
std::optional<std::pair<std::string, std::string>> bericht_asset(db::Verbindung& v);
// "BTCUSDT · 4h" from ("BTCUSDT", "240").
std::string asset_text(std::string_view coin, std::string_view timeframe);
// "BTC" from "BINANCE:BTCUSDT.P".
std::string coin_aus(std::string_view symbol);
NaechsterBot naechster_bot(const std::optional<std::pair<std::string, std::string>>& bericht,
                           const std::vector<BotLage>& bots, const KontoLage& konten);

// --- The snapshot ---------------------------------------------------------------

struct Stand {
  std::string sprache;
  bool claude = false;
  bool telegram = false;
  bool server_adresse = false;
  bool bot_adresse = false;
  bool steuer_passwort = false;
  Merker server_verbunden, server_vorbereitet, server_ipv4, waechter_aktiv, engine_bereit;
  bool panel = false;
  std::uint64_t konten = 0, konten_vollstaendig = 0, konten_mit_datum = 0, konten_ablaufend = 0;
  KontoLage konto_lage;
  std::uint64_t bots_aktiv = 0, bots_mit_signal = 0, bots_mit_konto = 0, analysen = 0;
  NaechsterBot naechster;
};

// Never fails: every source that cannot be read counts as empty. The
// keychain is read while the database lock is not held.
Stand lesen(App& app);

// The Unix second of the last pass of alarme_nachsehen (0 at start).
inline std::atomic<std::uint64_t> LETZTER_ABGLEICH{0};
// Refreshes the alarm markers of every bot with an exchange account from the
// bots' live status, all asked at once; at most one pass per 60 seconds.
asio::awaitable<void> alarme_nachsehen(App& app);

// --- The setup path -------------------------------------------------------------

struct Schritt {
  std::uint8_t nr = 0;
  std::string id;
  bool erledigt = false;
  std::optional<std::string> fehlt;
  bool empfohlen = false;
  std::string teil;  // "einmal" or "bot"
  bool ruhend = false;
};
void to_json(nlohmann::ordered_json& j, const Schritt& s);

std::vector<Schritt> schritte(const Stand& s);
// The German title of a step id; empty for any other id.
std::string schritt_name(std::string_view id);

// The assistant's digest: nineteen lines of yes/no, counts and step titles.
std::string text(const Stand& s);

// --- The overview -------------------------------------------------------------

struct BotKarte {
  std::int64_t id = 0;
  std::string name;
  std::string coin;
  std::optional<std::string> signal;
  bool gestartet = false;
  bool alarme = false;
  bool ueberwacht = false;
};
void to_json(nlohmann::ordered_json& j, const BotKarte& k);
// Active bots with an exchange account, by id; the caller holds the lock.
std::vector<BotKarte> bot_karten(db::Verbindung& v);

// --- Commands ---------------------------------------------------------------

asio::awaitable<nlohmann::ordered_json> einrichtung_stand(App& app);
asio::awaitable<nlohmann::ordered_json> uebersicht_stand(App& app);
// Opens one of the fixed sign-up and help pages in the browser.
std::expected<void, std::string> einrichtung_link(const std::string& ziel);

}  // namespace claude_stand
