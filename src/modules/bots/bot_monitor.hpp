#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/fehler.hpp"
#include "platform/tls_pin.hpp"

struct AppState;
namespace db {
class Verbindung;
}

// The application's view of its bots: the list in bot_instances, their live
// status read over HTTPS, the online/offline history and the control-panel
// address.
namespace bot_monitor {

// One line of a bot's log.
struct BotLogEntry {
  std::string time;  // "HH:MM:SS", the server's local time
  std::string msg;
  std::string type;  // "", "info", "ok" or "warn"
};
// Written back out with the same three members, in this order.
void to_json(nlohmann::ordered_json& j, const BotLogEntry& e);

// Whether the bot's strategy is registered at a signal server.
struct WeckerStand {
  bool angemeldet = false;
};

// One parsed /status reply. Members absent from the reply take the defaults
// below; a member of another JSON type makes the whole reply unreadable.
struct RawStatus {
  bool running = false;
  bool paused = false;
  std::optional<std::string> position;
  std::optional<std::string> entry;  // text, or the number as the bot sent it
  double balance = 0;
  std::optional<std::string> waehrung;
  std::optional<std::string> heartbeat;
  std::vector<BotLogEntry> log;
  std::optional<double> size;
  std::optional<std::string> liq_price;  // text, or the number as the bot sent it
  std::optional<double> pnl_usdt;
  std::optional<double> pnl_pct;
  std::optional<std::string> symbol;
  std::optional<std::uint32_t> leverage;
  std::optional<double> sl_pct;
  std::optional<double> reserve_pct;
  std::optional<std::string> timeframe;
  std::optional<WeckerStand> wecker;
};

// Reads a status body; the error describes why it is unreadable.
std::expected<RawStatus, std::string> lies_raw_status(std::string_view body);

// --- Bot list ---

// One row of bot_instances.
struct BotConfig {
  std::int64_t id = 0;
  std::string name;
  std::string base_url;
  std::optional<std::string> symbol;
  std::int64_t sort_order = 0;
  bool active = true;
  std::optional<std::string> account_id;
  std::optional<std::string> signal_symbol;
  std::optional<std::string> signal_timeframe;
};
void to_json(nlohmann::ordered_json& j, const BotConfig& c);

// Trimmed of white space, then of every trailing slash; nothing else.
std::string normalize_url(std::string_view adresse);

// A bot's address is https://host[:port]/path (plain http only to this
// computer, as tls_pin::adresse_erlaubt admits) and nothing else: no query,
// fragment, user or password, blank or control character. The answer is its
// one stored form: the host as the URL parser gives it, no default port, no
// empty path segment.
std::expected<std::string, std::string> bot_adresse(std::string_view adresse);
std::expected<void, std::string> pruefe_bot_adresse(std::string_view adresse);

// Ordered by sort_order, id. The caller holds the database lock.
std::expected<std::vector<BotConfig>, std::string> read_configs(db::Verbindung& v, bool nur_aktive);

// Takes the lock itself; also called by bot removal after the server side.
std::expected<void, std::string> remove_bot(AppState& zustand, std::int64_t id);

// Command bodies.
asio::awaitable<std::expected<BotConfig, std::string>> add_bot(AppState& zustand, std::string name,
                                                               std::string base_url);
std::expected<void, std::string> rename_bot(AppState& zustand, std::int64_t id, std::string name);
std::expected<void, std::string> toggle_bot(AppState& zustand, std::int64_t id, bool active);
std::expected<void, std::string> reorder_bots(AppState& zustand, std::vector<std::int64_t> ids);
std::expected<std::vector<BotConfig>, std::string> get_bot_configs(AppState& zustand);

// --- Live status ---

// The live state of one listed bot.
struct BotStatus {
  std::string id;  // the row id as decimal text
  std::string name;
  std::optional<std::string> symbol;
  bool running = false;
  bool paused = false;
  std::optional<std::string> position;
  std::optional<std::string> entry;
  double balance = 0;
  std::optional<std::string> waehrung;
  std::optional<std::string> heartbeat;
  std::vector<BotLogEntry> log;
  std::optional<double> size;
  std::optional<std::string> liq_price;
  std::optional<double> pnl_usdt;
  std::optional<double> pnl_pct;
  std::optional<std::uint32_t> leverage;
  std::optional<double> sl_pct;
  std::optional<double> reserve_pct;
  std::optional<std::string> timeframe;
  bool reachable = false;
  std::optional<std::string> error;
  // The error's kind (fehler::name) and, for an answer outside 200–299, its
  // status: the page words the reason by them in the user's language.
  std::optional<std::string> error_art;
  std::optional<int> error_status;
  std::string last_checked;
};
void to_json(nlohmann::ordered_json& j, const BotStatus& s);

// Why a bot could not be read: the sentence with its kind, and the status of
// an answer outside 200–299.
struct Abruffehler {
  fehler::Fehler fehler;
  std::optional<int> status;
};
using Abruf = std::expected<RawStatus, Abruffehler>;

// The current UTC time, "2026-03-01T08:05:09Z".
std::string now_utc();
BotStatus offline(const BotConfig& c, Abruffehler fehler);
BotStatus aus_antwort(const BotConfig& c, const RawStatus& r);

// Time limit of one status read (5 s).
tls_pin::Dauer status_zeitlimit();

// GET {base}/status with the control password: "Bot nicht erreichbar: …",
// "Bot antwortet mit …" or "Antwort unlesbar: …" on failure.
asio::awaitable<Abruf> fetch_raw(std::string basis);
// The same for several bots at once; the answers keep the order of the list.
asio::awaitable<std::vector<Abruf>> fetch_raw_alle(std::vector<std::string> basen);
// The first contact with a new bot, without the password: pins the server's
// certificate (trust on first use) and shows that a bot answers there (its
// status route refuses with 401, or answers).
asio::awaitable<std::expected<void, std::string>> erster_kontakt(std::string basis);
// Never fails: a bot that cannot be read is offline with the reason.
asio::awaitable<BotStatus> fetch_one(BotConfig c);
// All bots at once; the answers keep the order of the list.
asio::awaitable<std::vector<BotStatus>> fetch_all(std::vector<BotConfig> bots);

asio::awaitable<std::expected<std::vector<BotStatus>, std::string>> get_all_bot_statuses(AppState& zustand);
asio::awaitable<std::expected<BotStatus, std::string>> get_bot_monitor_status(AppState& zustand, std::int64_t bot_id);

// --- Online and offline events ---

struct BotEvent {
  std::int64_t id = 0;
  std::string bot_id;
  std::string event_type;
  std::optional<std::string> details;
  // The kind and status of an offline event's reason (as in BotStatus).
  std::optional<std::string> art;
  std::optional<int> status;
  std::string created_at;
};
void to_json(nlohmann::ordered_json& j, const BotEvent& e);

// How long a new state must last before the activity log names it (30 s).
std::chrono::milliseconds meldefrist();

// Writes an event row at every change and, once a change has lasted the
// announcement delay, one activity entry per direction. Never fails.
void record_transitions(const std::vector<BotStatus>& statusse, AppState& zustand);
void record_transitions(const std::vector<BotStatus>& statusse, AppState& zustand,
                        std::chrono::steady_clock::time_point jetzt);
// Forgets what was announced, as after a restart (tests).
void gemeldet_vergessen();

std::expected<std::vector<BotEvent>, std::string> get_bot_events(AppState& zustand, std::string bot_id,
                                                                 std::optional<std::uint32_t> limit);

// --- Control panel address ---

// vps_base_url, else scheme and host of the first bot, with "/panel/".
std::optional<std::string> control_panel_url(AppState& zustand);
std::string get_control_panel_url(AppState& zustand);
std::expected<void, std::string> open_control_panel(AppState& zustand);

}  // namespace bot_monitor
