#include "api/claude.hpp"

#include "app/app.hpp"
#include "modules/credential_store.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "shell/speicherdatei.hpp"

namespace api::claude {

void migrate_api_key(App& app) {
  auto log = logbuch::modul("zelkor_core::api::claude");
  auto speicher = speicherdatei::oeffnen(app.datenordner(), kAuthDatei);
  if (!speicher) return;
  auto auth = (*speicher)->lesen("claude_auth");
  if (!auth || !auth->is_object()) return;
  auto wert = auth->find("value");
  if (wert == auth->end() || !wert->is_string()) return;
  const auto& schluessel = wert->get_ref<const std::string&>();
  if (leerraum::ist_leer(schluessel)) return;
  // Stored exactly as it stood; the old form remains until the keychain has it.
  if (!credential_store::set_credential("claude_api_key", schluessel)) return;

  speicherdatei::json neu = speicherdatei::json::object();
  neu["kind"] = "ApiKey";
  (*speicher)->setzen("claude_auth", std::move(neu));
  if (auto r = (*speicher)->speichern(); !r) log->warn("{}", r.error());
  log->info("API-Schlüssel in den Schlüsselbund übernommen");
}

}  // namespace api::claude
