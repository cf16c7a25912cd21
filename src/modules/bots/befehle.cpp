#include "modules/bots/befehle.hpp"

#include "modules/bots/bot_monitor.hpp"
#include "modules/bots/telegram.hpp"
#include "modules/bots/trade_history.hpp"
#include "modules/bots/vps_client.hpp"

namespace befehle {

std::vector<Befehl> bots() {
  using std::int64_t;
  using std::optional;
  using std::string;
  using std::uint32_t;
  using std::vector;
  return {
      // The bot list and live status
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

      // The control channel to each bot
      async("vps_bot_status", &vps_client::vps_bot_status, zustand, arg<int64_t>("botId")),
      async("send_bot_signal", &vps_client::send_bot_signal, zustand, arg<int64_t>("botId"), arg<string>("direction")),
      async("send_bot_control", &vps_client::send_bot_control, zustand, arg<int64_t>("botId"), arg<string>("action")),
      async("push_bot_config", &vps_client::push_bot_config, zustand, arg<int64_t>("botId"), arg<uint32_t>("leverage"),
            arg<double>("reservePct"), arg<optional<double>>("maxUsdt")),
      sync("set_bot_signal_profile", &vps_client::set_bot_signal_profile, zustand, arg<int64_t>("botId"),
           arg<string>("symbol"), arg<string>("timeframe")),
      sync("get_vps_credentials", &vps_client::get_vps_credentials),
      sync("save_vps_credentials", &vps_client::save_vps_credentials, arg<string>("baseUrl"),
           arg<optional<string>>("controlSecret"), arg<optional<string>>("webhookSecret")),

      // Telegram notices and the trade history
      sync("get_telegram_status", &telegram::get_telegram_status),
      sync("save_telegram_credentials", &telegram::save_telegram_credentials, arg<string>("botToken"),
           arg<string>("chatId")),
      async("test_telegram", &telegram::test_telegram),
      sync("get_trade_history", &trade_history::get_trade_history, handle),
  };
}

}  // namespace befehle
