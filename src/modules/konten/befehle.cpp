#include "modules/konten/befehle.hpp"

#include "modules/konten/credential_store.hpp"

namespace befehle {

std::vector<Befehl> konten() {
  using std::optional;
  using std::string;
  return {
      // Secrets in the keychain
      sync("store_credential", &credential_store::store_credential, arg<string>("key"), arg<string>("value")),
      sync("load_credential", &credential_store::load_credential, arg<string>("key")),
      sync("remove_credential", &credential_store::remove_credential, arg<string>("key")),
      sync("credential_exists", &credential_store::credential_exists, arg<string>("key")),
      sync("credential_overview", &credential_store::credential_overview),
      sync("clear_telegram_credentials", &credential_store::clear_telegram_credentials),
      sync("clear_vps_credentials", &credential_store::clear_vps_credentials),

      // Exchange accounts
      sync("hl_account_list", &credential_store::hl_account_list, zustand),
      sync("hl_account_add", &credential_store::hl_account_add, zustand, arg<string>("name")),
      sync("hl_account_rename", &credential_store::hl_account_rename, zustand, arg<string>("id"), arg<string>("name")),
      sync("hl_account_remove", &credential_store::hl_account_remove, zustand, arg<string>("id")),
      sync("hl_account_set_testnet", &credential_store::hl_account_set_testnet, zustand, arg<string>("id"),
           arg<bool>("testnet")),
      sync("hl_account_set_valid_until", &credential_store::hl_account_set_valid_until, zustand, arg<string>("id"),
           arg<optional<string>>("date")),
      sync("hl_account_credential_status", &credential_store::hl_account_credential_status, arg<string>("id")),
      sync("set_bot_account", &credential_store::set_bot_account, zustand, arg<std::int64_t>("botId"),
           arg<optional<string>>("accountId")),
      async("boersen_status", &credential_store::boersen_status, zustand),
  };
}

}  // namespace befehle
