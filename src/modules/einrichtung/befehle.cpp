#include "modules/einrichtung/befehle.hpp"

#include "modules/einrichtung/bot_einrichtung.hpp"

namespace befehle {

std::vector<Befehl> einrichtung() {
  using std::int64_t;
  using std::string;
  using std::vector;
  namespace be = bot_einrichtung;
  return {
      async("bot_einrichten", &be::bot_einrichten, arg<be::NeuerBot>("eingabe"), handle, zustand),
      async("bot_aktualisieren", &be::bot_aktualisieren, arg<int64_t>("id"), handle, zustand),
      async("bot_entfernen", &be::bot_entfernen, arg<int64_t>("id"), handle, zustand),
      async("bot_uebernehmen", &be::bot_uebernehmen, arg<string>("kennung"), arg<string>("name"), handle, zustand),
      async("bot_vom_server_entfernen", &be::bot_vom_server_entfernen, arg<string>("kennung"), handle, zustand),
      async("konto_an_bots", &be::konto_an_bots, arg<string>("accountId"), handle, zustand),
      async("bot_strategie_uebertragen", &be::bot_strategie_uebertragen, arg<int64_t>("botId"),
            arg<vector<double>>("eingaben"), arg<string>("zeitrahmen"), handle, zustand),
  };
}

}  // namespace befehle
