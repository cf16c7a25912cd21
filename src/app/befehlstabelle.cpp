// The command table, read in one place: the application core's own rows
// here, then each subsystem's rows from its folder
// (src/modules/<subsystem>/befehle.cpp). Every row names its body; a command
// is added when its body exists.
#include <algorithm>
#include <iterator>

#include "app/connection_monitor.hpp"
#include "commands/controlpanel.hpp"
#include "commands/dispatcher.hpp"
#include "commands/kern.hpp"
#include "config/settings.hpp"
#include "modules/abgleich/befehle.hpp"
#include "modules/assistent/befehle.hpp"
#include "modules/bots/befehle.hpp"
#include "modules/briefing/befehle.hpp"
#include "modules/einrichtung/befehle.hpp"
#include "modules/journal/befehle.hpp"
#include "modules/konten/befehle.hpp"
#include "modules/scan/befehle.hpp"
#include "modules/server/befehle.hpp"
#include "modules/sprache/befehle.hpp"
#include "modules/update/befehle.hpp"

namespace befehle {
namespace {

std::vector<Befehl> anwendungskern() {
  using std::optional;
  using std::string;
  return {
      sync("set_setting", &config::settings::set_setting, zustand, arg<string>("key"), arg<string>("value")),
      // The page's most frequent call: answered on the bridge's thread when
      // the database is free.
      sofort(sync("get_setting", &config::settings::get_setting, zustand, arg<string>("key")),
             &config::settings::get_setting_sofort, zustand, arg<string>("key")),
      sync("get_recent_activity", &controlpanel::get_recent_activity, zustand, arg<optional<std::uint32_t>>("limit")),
      sync("clear_activity_log", &controlpanel::clear_activity_log, zustand),
      sync("get_connection_status", &connection_monitor::get_connection_status),
      sync("get_app_version", &kern::get_app_version),
      sync("get_bot_status", &kern::nicht_umgesetzt),
      sync("start_bot", &kern::start_bot, arg<string>("config")),
      sync("stop_bot", &kern::nicht_umgesetzt),
      sync("bildschirm_schuetzen", &kern::bildschirm_schuetzen, arg<bool>("an")),
  };
}

}  // namespace

std::span<const Befehl> tabelle() {
  static const std::vector<Befehl> t = [] {
    std::vector<Befehl> alle;
    for (auto teil : {anwendungskern, konten, server, bots, einrichtung, assistent, sprache, scan, journal, briefing,
                      abgleich, update})
      std::ranges::move(teil(), std::back_inserter(alle));
    return alle;
  }();
  return t;
}

}  // namespace befehle
