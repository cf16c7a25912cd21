#include "modules/server/befehle.hpp"

#include "modules/server/server_zugang.hpp"
#include "modules/server/web_panel.hpp"

namespace befehle {

std::vector<Befehl> server() {
  using std::string;
  return {
      async("get_server_zugang", &server_zugang::get_server_zugang, handle),
      sync("save_server_zugang", &server_zugang::save_server_zugang, arg<string>("host"), arg<string>("user"), handle),
      async("server_pruefen", &server_zugang::server_pruefen, handle),
      async("server_vorbereiten", &server_zugang::server_vorbereiten, handle),
      async("server_hostschluessel_vergessen", &server_zugang::server_hostschluessel_vergessen, handle),
      async("web_panel_einrichten", &web_panel::web_panel_einrichten, arg<string>("benutzer"),
            arg<std::optional<string>>("passwort"), handle, zustand),
      sync("web_panel_stand", &web_panel::web_panel_stand, zustand),
  };
}

}  // namespace befehle
