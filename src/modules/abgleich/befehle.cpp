/*
 * Builds the table of commands for syncing and pairing. All handlers receive the app handle;
 * abgleich_status alone is registered with sync, and kopplung_einloesen also takes adresse and
 * code, in that order.
 */
#include "modules/abgleich/befehle.hpp"

#include "modules/abgleich/abgleich.hpp"
#include "modules/abgleich/kopplung.hpp"

namespace befehle {

std::vector<Befehl> abgleich() {
  using std::string;
  return {
      async("abgleich_jetzt", &abgleich::abgleich_jetzt, handle),
      sync("abgleich_status", &abgleich::abgleich_status, handle),
      async("abgleich_loesen", &abgleich::abgleich_loesen, handle),
      async("kopplung_starten", &kopplung::kopplung_starten, handle),
      async("kopplung_einloesen", &kopplung::kopplung_einloesen, arg<string>("adresse"), arg<string>("code"), handle),
  };
}

}  // namespace befehle
