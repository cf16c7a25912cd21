#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// What the application knows about one bot before anything reaches the
// server: its settings, their check, and the text of its config.json.
// Pure functions: no network, database or keychain.
namespace bot_vorlage {

// The settings of one new bot as bot setup hands them over.
struct BotEinstellung {
  std::string slug;                // kennung: directory, URL path, unit name
  std::string symbol;              // coin as the exchange names it (BTC, xyz:GOLD)
  std::string signal_symbol;       // symbol of the signals (BTCUSDT)
  std::string expected_timeframe;  // timeframe of the signals (60)
  std::string sprache;             // interface language, possibly empty
  double reserve_pct = 0;          // percent of the balance not staked
  std::uint32_t leverage = 1;
  std::optional<double> max_usdt;  // stake cap; none: no cap
  std::optional<double> sl_pct;    // stop-loss distance; none: no stop-loss
  std::uint16_t port = 0;          // local port of the bot's web service
  bool cross = false;
  bool dry_run = false;
  bool testnet = false;
};

// The bot's access values, borrowed for the call.
struct BotZugang {
  std::string_view webhook_secret, control_secret, private_key, master_address, account_address, boerse, api_key,
      api_secret, api_passphrase, telegram_token, telegram_chat_id, api_gueltig_bis;
};

// The first failing check gives its German message.
std::expected<void, std::string> pruefe(const BotEinstellung& e);

// A kennung that may name a folder, a web path and a unit on the server: 1–24
// of a–z and 0–9, none of the server's own names, and no module of Python's
// standard library (the folders lie on the watchdog's import path).
std::expected<void, std::string> pruefe_kennung(std::string_view kennung);
// The same without the standard library's names: bots set up before that
// rule carry such kennungen and must still be updated, fed and removed.
std::expected<void, std::string> pruefe_bestehende_kennung(std::string_view kennung);

// The coin in exchange form: "XYZ: gold" gives "xyz:GOLD", "btc" gives "BTC".
std::string markt_name(std::string_view text);

// A supported two-letter language code; "en" for anything else.
std::string bot_sprache(std::string_view text);

// The text of config.json (no final newline), or the message of `pruefe`.
std::expected<std::string, std::string> config_json(const BotEinstellung& e, const BotZugang& z);

// A double as Python's repr writes it: shortest round trip, ".0" on whole
// values, exponent form below 1e-4 and from 1e16 on.
std::string python_zahl(double wert);

}  // namespace bot_vorlage
