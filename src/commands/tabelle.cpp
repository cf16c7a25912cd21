// The command table: one declaration per command. A command is added here
// when its body exists.
#include "commands/dispatcher.hpp"
#include "commands/kern.hpp"
#include "config/settings.hpp"
#include "modules/controlpanel.hpp"
#include "modules/credential_store.hpp"
#include "modules/server_zugang.hpp"

namespace befehle {

std::span<const Befehl> tabelle() {
  static const std::vector<Befehl> t = [] {
    using std::optional;
    using std::string;
    return std::vector<Befehl>{
        // Application core
        sync("set_setting", &config::settings::set_setting, zustand, arg<string>("key"), arg<string>("value")),
        sync("get_setting", &config::settings::get_setting, zustand, arg<string>("key")),
        sync("get_recent_activity", &controlpanel::get_recent_activity, zustand,
             arg<optional<std::uint32_t>>("limit")),
        sync("clear_activity_log", &controlpanel::clear_activity_log, zustand),
        sync("get_app_version", &kern::get_app_version),
        sync("get_bot_status", &kern::nicht_umgesetzt),
        sync("start_bot", &kern::start_bot, arg<string>("config")),
        sync("stop_bot", &kern::nicht_umgesetzt),
        sync("bildschirm_schuetzen", &kern::bildschirm_schuetzen, arg<bool>("an")),

        // Credentials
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
        sync("hl_account_rename", &credential_store::hl_account_rename, zustand, arg<string>("id"),
             arg<string>("name")),
        sync("hl_account_remove", &credential_store::hl_account_remove, zustand, arg<string>("id")),
        sync("hl_account_set_testnet", &credential_store::hl_account_set_testnet, zustand, arg<string>("id"),
             arg<bool>("testnet")),
        sync("hl_account_set_valid_until", &credential_store::hl_account_set_valid_until, zustand,
             arg<string>("id"), arg<optional<string>>("date")),
        sync("hl_account_credential_status", &credential_store::hl_account_credential_status, arg<string>("id")),
        sync("set_bot_account", &credential_store::set_bot_account, zustand, arg<std::int64_t>("botId"),
             arg<optional<string>>("accountId")),
        async("boersen_status", &credential_store::boersen_status, zustand),

        // Server access
        async("get_server_zugang", &server_zugang::get_server_zugang, handle),
        sync("save_server_zugang", &server_zugang::save_server_zugang, arg<string>("host"), arg<string>("user"),
             handle),
        async("server_pruefen", &server_zugang::server_pruefen, handle),
    };
  }();
  return t;
}

}  // namespace befehle
