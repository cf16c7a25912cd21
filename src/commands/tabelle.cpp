// The command table: one declaration per command. A command is added here
// when its body exists.
#include "commands/dispatcher.hpp"
#include "commands/kern.hpp"
#include "config/settings.hpp"
#include "modules/controlpanel.hpp"
#include "modules/credential_store.hpp"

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
    };
  }();
  return t;
}

}  // namespace befehle
