#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The application's view of its bots. This part: the reader of a bot's
// answer to /status.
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

}  // namespace bot_monitor
