#pragma once
#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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
    "hl_private_key",     "bx_boerse",          "bx_api_key",     "bx_api_secret",
    "bx_api_passphrase",  "hl_master_address",  "hl_account_address", "telegram_token",
    "telegram_chat_id",   "vps_control_secret", "vps_webhook_secret"};

inline constexpr std::array<std::string_view, 10> kBoersen = {"okx",     "gate",   "mexc",    "bybit",     "bingx",
                                                              "bitget",  "kucoin", "binance", "cryptocom", "hyperliquid"};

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

}  // namespace credential_store
