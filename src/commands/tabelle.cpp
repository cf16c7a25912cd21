// The command table: one declaration per command. A command is added here
// when its body exists.
#include "app/connection_monitor.hpp"
#include "commands/dispatcher.hpp"
#include "commands/kern.hpp"
#include "config/settings.hpp"
#include "modules/bot_monitor.hpp"
#include "modules/controlpanel.hpp"
#include "modules/credential_store.hpp"
#include "modules/telegram.hpp"
#include "modules/trade_history.hpp"
#include "modules/vps_client.hpp"
#include "modules/server_zugang.hpp"

namespace befehle {

std::span<const Befehl> tabelle() {
  static const std::vector<Befehl> t = [] {
    using std::int64_t;
    using std::optional;
    using std::string;
    using std::uint32_t;
    using std::vector;
    return std::vector<Befehl>{
        // Application core
        sync("set_setting", &config::settings::set_setting, zustand, arg<string>("key"), arg<string>("value")),
        sync("get_setting", &config::settings::get_setting, zustand, arg<string>("key")),
        sync("get_recent_activity", &controlpanel::get_recent_activity, zustand,
             arg<optional<std::uint32_t>>("limit")),
        sync("clear_activity_log", &controlpanel::clear_activity_log, zustand),
        sync("get_connection_status", &connection_monitor::get_connection_status),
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

        // Bot monitoring and control
        async("add_bot", &bot_monitor::add_bot, zustand, arg<string>("name"), arg<string>("baseUrl")),
        sync("get_bot_configs", &bot_monitor::get_bot_configs, zustand),
        async("get_all_bot_statuses", &bot_monitor::get_all_bot_statuses, zustand),
        async("get_bot_monitor_status", &bot_monitor::get_bot_monitor_status, zustand, arg<int64_t>("botId")),
        sync("toggle_bot", &bot_monitor::toggle_bot, zustand, arg<int64_t>("id"), arg<bool>("active")),
        sync("rename_bot", &bot_monitor::rename_bot, zustand, arg<int64_t>("id"), arg<string>("name")),
        sync("remove_bot", &bot_monitor::remove_bot, zustand, arg<int64_t>("id")),
        sync("reorder_bots", &bot_monitor::reorder_bots, zustand, arg<vector<int64_t>>("ids")),
        sync("get_bot_events", &bot_monitor::get_bot_events, zustand, arg<string>("botId"),
             arg<optional<uint32_t>>("limit")),
        sync("get_control_panel_url", &bot_monitor::get_control_panel_url, zustand),
        sync("open_control_panel", &bot_monitor::open_control_panel, zustand),
        async("vps_bot_status", &vps_client::vps_bot_status, zustand, arg<int64_t>("botId")),
        async("send_bot_signal", &vps_client::send_bot_signal, zustand, arg<int64_t>("botId"),
              arg<string>("direction")),
        async("send_bot_control", &vps_client::send_bot_control, zustand, arg<int64_t>("botId"),
              arg<string>("action")),
        async("push_bot_config", &vps_client::push_bot_config, zustand, arg<int64_t>("botId"),
              arg<uint32_t>("leverage"), arg<double>("reservePct"), arg<optional<double>>("maxUsdt")),
        sync("set_bot_signal_profile", &vps_client::set_bot_signal_profile, zustand, arg<int64_t>("botId"),
             arg<string>("symbol"), arg<string>("timeframe")),
        sync("get_vps_credentials", &vps_client::get_vps_credentials),
        sync("save_vps_credentials", &vps_client::save_vps_credentials, arg<string>("baseUrl"),
             arg<optional<string>>("controlSecret"), arg<optional<string>>("webhookSecret")),
        sync("get_telegram_status", &telegram::get_telegram_status),
        sync("save_telegram_credentials", &telegram::save_telegram_credentials, arg<string>("botToken"),
             arg<string>("chatId")),
        async("test_telegram", &telegram::test_telegram),
        sync("get_trade_history", &trade_history::get_trade_history, handle),
    };
  }();
  return t;
}

}  // namespace befehle
