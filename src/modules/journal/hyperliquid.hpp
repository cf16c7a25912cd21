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

class App;

// The client of the exchange's public Info endpoint and the readers of its
// replies. No state: every request builds its own client.
namespace hyperliquid {

// One listed coin of a "meta" reply.
struct Muenze {
  std::string name;
  std::uint32_t hoechster_hebel = 0;  // 0: no limit known
  bool delistet = false;
  bool nur_isoliert = false;
};

// One open position of a "clearinghouseState" reply.
struct Position {
  std::string coin;
  std::string side;  // "Long" or "Short"
  double size = 0;
  double entry_px = 0;
  double mark_px = 0;
  double unrealized_pnl = 0;
  double leverage = 0;
  double margin_used = 0;
  std::optional<double> liquidation_px;
  double roe_pct = 0;
  double position_value = 0;
};

// POST {base}/info with the body; the parsed reply or a German error that
// begins "Hyperliquid nicht erreichbar: ", "Hyperliquid antwortet mit <status>: "
// or "Antwort unlesbar: ".
asio::awaitable<std::expected<nlohmann::json, std::string>> ask_info_bei(bool testnet, nlohmann::json body);
// Always the main network.
asio::awaitable<std::expected<nlohmann::json, std::string>> ask_info(nlohmann::json body);
// The same under a time limit of the caller's.
asio::awaitable<std::expected<nlohmann::json, std::string>> ask_info(nlohmann::json body,
                                                                     std::chrono::milliseconds frist);
// The same keeping members in order, both ways: the journal sends its bodies
// member by member and keeps every entry exactly as it came. The error's kind
// tells a rate limit (gebremst) from other failures.
asio::awaitable<std::expected<nlohmann::ordered_json, fehler::Fehler>> ask_info_geordnet(nlohmann::ordered_json body);

// The body with "dex" set to the market, unchanged for the main market ("").
nlohmann::json mit_boerse(nlohmann::json body, std::string_view markt);

// Is the coin listed (BTC, or xyz:GOLD in the market "xyz")? Absent: not listed.
asio::awaitable<std::expected<std::optional<Muenze>, std::string>> muenze(std::string coin);
std::optional<Muenze> muenze_aus_meta(const nlohmann::json& meta, std::string_view coin);

// Coins with an open position on the main market, then on "xyz".
asio::awaitable<std::expected<std::vector<std::string>, std::string>> offene_positionen(std::string adresse);
std::vector<std::string> positionen_aus(const nlohmann::json& antwort);
std::optional<Position> read_position(const nlohmann::json& eintrag);

// The account is marked as a testnet account; false on any failure.
bool konto_im_testnetz(App& app, const std::string& account_id);

// "0x1234…abcd" for a long address; short texts unchanged.
std::string shorten(std::string_view adresse);

}  // namespace hyperliquid
