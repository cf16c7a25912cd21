#pragma once
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "kern/app_state.hpp"
#include "modules/konten/bot_expiry.hpp"

class App;

// The only way any part reads or writes a secret.
namespace credential_store {

// The value, nothing when no entry exists, or the keychain's error text.
std::expected<std::optional<std::string>, std::string> get_credential(const std::string& key);
// Creates or replaces.
std::expected<void, std::string> set_credential(const std::string& key, const std::string& value);
// A missing entry counts as deleted.
std::expected<void, std::string> delete_credential(const std::string& key);

// "{base}__{account id}".
std::string account_key(std::string_view base, std::string_view account_id);

// The keys the page may write and delete, in the order credential_overview
// reports them. A key is protected when it is one of these, or one of these
// followed by "__" and anything.
inline constexpr std::array<std::string_view, 11> kGeschuetzt = {
    "hl_private_key",    "bx_boerse",          "bx_api_key",         "bx_api_secret",
    "bx_api_passphrase", "hl_master_address",  "hl_account_address", "telegram_token",
    "telegram_chat_id",  "vps_control_secret", "vps_webhook_secret"};

inline constexpr std::array<std::string_view, 10> kBoersen = {
    "okx", "gate", "mexc", "bybit", "bingx", "bitget", "kucoin", "binance", "cryptocom", "hyperliquid"};

bool is_protected_key(std::string_view key);

// A wallet address as users paste it ("HL:", blanks, "0x" in any case) to
// "0x" and 40 hexadecimal digits as typed; otherwise a German error.
std::expected<std::string, std::string> normalisiere_adresse(std::string_view text);
// A private key to "0x" and 64 hexadecimal digits as typed; otherwise a
// German error that tells an address apart from garbage.
std::expected<std::string, std::string> normalisiere_schluessel(std::string_view text);

// Commands of the page. Only load_credential hands out a value, and only the
// server's base address.
std::expected<void, std::string> store_credential(const std::string& key, const std::string& value);
std::expected<nlohmann::json, std::string> load_credential(const std::string& key);
std::expected<void, std::string> remove_credential(const std::string& key);
bool credential_exists(const std::string& key);
std::vector<std::pair<std::string, bool>> credential_overview();
std::expected<void, std::string> clear_telegram_credentials();
std::expected<void, std::string> clear_vps_credentials();

// Start-up moves of keys from older storage. Neither fails its caller.
// A string under `store_key` in the store file moves to `keychain_key`.
bool migrate_from_store(App& app, std::string_view datei, std::string_view store_key, std::string_view keychain_key);
// The three Hyperliquid keys move from the plain names (no source) or from
// one account to another; answers how many moved.
std::size_t migrate_account_keys(std::optional<std::string_view> quelle, std::string_view ziel);
// The schema step's move when it creates the default account "main".
std::size_t kontoschluessel_nach_main();

// --- Exchange accounts --------------------------------------------------------
//
// An account is a row of hl_accounts plus up to seven keychain entries named
// after its id. The database lock is never held while the keychain works: a
// keyring prompt would otherwise stall every other user of the database.

// One account as the page and the setup guide see it. No key value ever
// leaves the store through it, only whether each key is held.
struct HlAccountInfo {
  std::string id;
  std::string name;
  bool has_private_key = false;
  bool has_master_address = false;
  bool has_account_address = false;
  std::int64_t sort_order = 0;
  std::optional<std::string> api_valid_until;  // as stored
  std::optional<bot_expiry::Ampel> api_ablauf;
  bool testnet = false;
  std::string boerse = "hyperliquid";
  bool has_api_key = false;
  bool has_api_secret = false;
  bool has_api_passphrase = false;

  // The keys the account's exchange needs are all held.
  bool vollstaendig() const;
  // Ready for a bot: complete, and on Hyperliquid also an API-wallet date.
  bool fertig() const;
};
void to_json(nlohmann::ordered_json& j, const HlAccountInfo& a);
void to_json(nlohmann::json& j, const HlAccountInfo& a);

// What the database knows of an account.
struct KontoZeile {
  std::string id;
  std::string name;
  std::int64_t sort_order = 0;
  std::optional<std::string> api_valid_until;
  bool testnet = false;
};
// Under the caller's lock, in list order (sort order, id); no partial list.
std::expected<std::vector<KontoZeile>, std::string> kontozeilen(db::Verbindung& v);
// The keychain half, without any lock; a keychain error counts as not held.
HlAccountInfo mit_schluesseln(KontoZeile zeile, bot_expiry::Datum heute);
// An account's exchange: exactly one of the ten ids as stored, else "hyperliquid".
std::string boerse_von(const std::string& account_id);
// Both halves: locks for the rows, releases, then reads the keychain.
std::expected<std::vector<HlAccountInfo>, std::string> accounts_of(AppState& zustand);

// The id stem of a display name: lower-case ASCII letters, digits and "_",
// at most 40 characters, "konto" when nothing is left.
std::string slugify(std::string_view name);
// Non-zero testnet flag; a missing row or any database error is false.
bool ist_testnetz(db::Verbindung& v, const std::string& account_id);

// Commands of the page.
std::expected<std::vector<HlAccountInfo>, std::string> hl_account_list(AppState& zustand);
std::expected<std::string, std::string> hl_account_add(AppState& zustand, const std::string& name);
std::expected<void, std::string> hl_account_rename(AppState& zustand, const std::string& id, const std::string& name);
std::expected<void, std::string> hl_account_remove(AppState& zustand, const std::string& id);
std::expected<void, std::string> hl_account_set_testnet(AppState& zustand, const std::string& id, bool testnet);
std::expected<void, std::string> hl_account_set_valid_until(AppState& zustand, const std::string& id,
                                                            const std::optional<std::string>& date);
std::vector<std::pair<std::string, bool>> hl_account_credential_status(const std::string& id);
std::expected<void, std::string> set_bot_account(AppState& zustand, std::int64_t bot_id,
                                                 const std::optional<std::string>& account_id);

// --- Exchange reachability ------------------------------------------------------

struct BoersenStand {
  std::string boerse;
  bool erreichbar = false;
};
void to_json(nlohmann::ordered_json& j, const BoersenStand& b);
void to_json(nlohmann::json& j, const BoersenStand& b);

// A small public request without credentials.
struct Probe {
  std::string methode;
  std::string url;
  std::optional<std::string> koerper;  // JSON, for a POST
};
// Nothing for an id without a probe.
std::optional<Probe> boersen_ping(std::string_view boerse);

// The exchanges that matter: those of accounts bound to a bot, else those of
// all accounts; each probed once, all at the same time.
asio::awaitable<std::expected<std::vector<BoersenStand>, std::string>> boersen_status(AppState& zustand);

}  // namespace credential_store
