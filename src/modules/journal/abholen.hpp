#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "kern/app.hpp"
#include "modules/journal/lesezugang.hpp"

// The fetch that fills the journal: every exchange account a bot uses,
// Hyperliquid accounts directly at the exchange's Info endpoint, accounts on
// other exchanges through their bot's /handel route.
namespace bot_handel {

// What one account's fetch brought in.
struct Abholung {
  std::string konto;
  std::string name;
  std::uint32_t neue_trades = 0;
  std::uint32_t neue_finanzierungen = 0;
  std::uint32_t unlesbar = 0;
  std::optional<std::string> fehler;
  // The request limit of one fetch stopped the paging: the exchange holds
  // more, which the next fetch continues with.
  bool mehr = false;
};
void to_json(nlohmann::ordered_json& j, const Abholung& a);

inline constexpr const char* kNichtLesbar = "Die Datenbank war nicht lesbar.";

// The accounts of the bots, each with its display name.
std::expected<std::vector<std::pair<std::string, std::string>>, std::string> bot_konten(db::Verbindung& v);
// The names of the account's bots joined by " / ", else the account's own
// name, else its id. Never fails.
std::string anzeigename(db::Verbindung& v, const std::string& konto);
// The base address of the account's first bot; none without a bot.
std::expected<std::optional<std::string>, std::string> bot_adresse(db::Verbindung& v, const std::string& konto);

// The exchange id when the account is not on Hyperliquid.
std::optional<std::string> andere_boerse(const std::string& konto);
// The account's wallet address, normalised and in lower case.
std::expected<std::string, std::string> adresse_des_kontos(const std::string& konto);

// The start of the next page, or none when paging ends.
std::optional<std::int64_t> weiter_ab(const nlohmann::ordered_json& seite, std::int64_t vorher, std::size_t groesse);

// One database step under the application's lock; a poisoned lock answers
// kNichtLesbar instead of running it.
template <class F>
auto mit_db(App& app, F schritt) -> decltype(schritt(std::declval<db::Verbindung&>())) {
  auto db = app.zustand().db.sperren();
  if (!db) return std::unexpected(std::string(kNichtLesbar));
  return schritt(**db);
}

// One step on the journal's own connection (Schreibzugang): stores and the
// look-ups of start times. A poisoned application lock answers kNichtLesbar
// as mit_db does.
template <class F>
auto mit_journal(App& app, F schritt) -> decltype(schritt(std::declval<db::Verbindung&>())) {
  using R = decltype(schritt(std::declval<db::Verbindung&>()));
  if (app.zustand().db.vergiftet()) return std::unexpected(std::string(kNichtLesbar));
  std::optional<R> r;
  if (auto offen = Schreibzugang::mit(app, [&](db::Verbindung& v) { r.emplace(schritt(v)); }); !offen)
    return std::unexpected(offen.error());
  return std::move(*r);
}

// Where the first fetch through a bot begins: a year back. The exchanges
// keep no more for their own trades, and a walk from 1970 in the week-long
// windows they allow would never finish.
inline constexpr std::int64_t kErsterAbrufZurueckMs = 365LL * 86'400'000LL;

// Command body.
asio::awaitable<std::expected<std::vector<Abholung>, std::string>> bot_handel_abholen(App& app);

}  // namespace bot_handel
