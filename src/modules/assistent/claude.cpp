// The assistant's access (auth.json and the keychain) and the key check.
#include "modules/assistent/claude.hpp"

#include "config/dienste.hpp"
#include "config/settings.hpp"
#include "db/speicherdatei.hpp"
#include "db/sqlite.hpp"
#include "kern/app.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace api::claude {
namespace {

using speicherdatei::json;

const char* name_von(ClaudeAuth a) { return a == ClaudeAuth::LocalCli ? "LocalCli" : "ApiKey"; }

// Sets (or, without a value, removes) claude_auth and saves; a failed save
// puts the member back as it was, so that memory and file agree.
std::expected<void, std::string> auth_ersetzen(App& app, std::optional<json> neu) {
  auto speicher = speicherdatei::oeffnen(app.datenordner(), kAuthDatei);
  if (!speicher) return std::unexpected(speicher.error());
  auto& s = **speicher;
  auto alt = s.lesen("claude_auth");
  if (neu)
    s.setzen("claude_auth", std::move(*neu));
  else
    s.loeschen("claude_auth");
  auto r = s.speichern();
  if (!r) {
    if (alt)
      s.setzen("claude_auth", std::move(*alt));
    else
      s.loeschen("claude_auth");
    return std::unexpected(r.error());
  }
  return {};
}

}  // namespace

// --- Access -------------------------------------------------------------------

std::expected<std::optional<ClaudeAuth>, std::string> load_auth(App& app) {
  auto speicher = speicherdatei::oeffnen(app.datenordner(), kAuthDatei);
  if (!speicher) return std::unexpected(speicher.error());
  auto auth = (*speicher)->lesen("claude_auth");
  if (!auth) return std::optional<ClaudeAuth>{};
  // {"kind": name} (other members ignored: the old form carried the key in
  // "value"), or a list whose first element is the name.
  const json* name = nullptr;
  if (auth->is_object()) {
    auto it = auth->find("kind");
    if (it == auth->end())
      return std::unexpected(std::string("hinterlegter Zugang ist unlesbar: missing field `kind`"));
    name = &*it;
  } else if (auth->is_array() && !auth->empty()) {
    name = &auth->front();
  } else {
    return std::unexpected(std::string("hinterlegter Zugang ist unlesbar: ") + "invalid type: " + auth->type_name() +
                           ", expected internally tagged enum ClaudeAuth");
  }
  if (name->is_string() && *name == "LocalCli") return std::optional<ClaudeAuth>{ClaudeAuth::LocalCli};
  if (name->is_string() && *name == "ApiKey") return std::optional<ClaudeAuth>{ClaudeAuth::ApiKey};
  return std::unexpected("hinterlegter Zugang ist unlesbar: unknown variant " + json_hilfe::kompakt(*name) +
                         ", expected `LocalCli` or `ApiKey`");
}

std::expected<void, std::string> save_auth(App& app, ClaudeAuth auth) {
  json neu = json::object();
  neu["kind"] = name_von(auth);
  return auth_ersetzen(app, std::move(neu));
}

std::expected<void, std::string> clear_auth(App& app) { return auth_ersetzen(app, std::nullopt); }

std::optional<std::string> store_string(App& app, std::string_view member) {
  auto speicher = speicherdatei::oeffnen(app.datenordner(), kAuthDatei);
  if (!speicher) return std::nullopt;
  auto w = (*speicher)->lesen(member);
  if (!w || !w->is_string()) return std::nullopt;
  auto text = w->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> setting_string(App& app) {
  std::optional<std::string> wert;
  {
    auto db = app.zustand().db.sperren();
    if (!db) return std::nullopt;
    auto r = config::settings::gespeichert(**db, "claude_model");
    if (!r || !*r) return std::nullopt;
    wert = std::move(**r);
  }
  std::string getrimmt(leerraum::trimmen(*wert));
  if (getrimmt.empty()) return std::nullopt;
  return getrimmt;
}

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
  if (!credential_store::set_credential(kSchluessel, schluessel)) return;

  // Whatever "kind" said: the record is written anew with the one member, so
  // the clear-text key leaves the file with this write.
  json neu = json::object();
  neu["kind"] = "ApiKey";
  (*speicher)->setzen("claude_auth", std::move(neu));
  if (auto r = (*speicher)->speichern(); !r) log->warn("{}", r.error());
  log->info("API-Schlüssel in den Schlüsselbund übernommen");
}

// --- The vendor's interface ----------------------------------------------------

std::expected<tls_pin::Antwort, std::string> vendor_anfrage(const std::string& methode, const std::string& pfad,
                                                            const std::string& key,
                                                            const std::optional<std::string>& koerper,
                                                            std::chrono::milliseconds frist) {
  auto client = tls_pin::standard(testnaht::gerafft_frist(frist));
  if (!client) return std::unexpected(client.error());
  std::string basis = dienste::anthropic_api();
  while (!basis.empty() && basis.back() == '/') basis.pop_back();
  tls_pin::Anfrage a{methode, basis + pfad, {{"x-api-key", key}, {"anthropic-version", kApiVersion}}, koerper};
  if (koerper) a.koepfe.emplace_back("content-type", "application/json");
  return client->senden(a);
}

std::expected<bool, std::string> schluessel_pruefen(const std::string& key) {
  auto r = vendor_anfrage("GET", "/v1/models", key, std::nullopt, std::chrono::seconds(3));
  if (!r) return std::unexpected("Anthropic API nicht erreichbar: " + r.error());
  if (r->status >= 200 && r->status <= 299) return true;
  if (r->status == 401 || r->status == 403) return false;
  return std::unexpected("Anthropic API antwortet mit " + http_status::text(r->status));
}

bool check_api_key(const std::string& key) {
  auto r = schluessel_pruefen(key);
  return r && *r;
}

asio::awaitable<bool> check_connection(ClaudeAuth auth) {
  if (auth != ClaudeAuth::ApiKey) co_return false;
  auto arbeit = [] {
    auto key = credential_store::get_credential(kSchluessel);
    if (!key || !*key) return false;
    return check_api_key(**key);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::expected<bool, std::string>> check_claude_connection(App& app) {
  auto arbeit = [&app] { return load_auth(app); };
  auto auth = co_await auf_blockierend(app, std::move(arbeit));
  if (!auth) co_return std::unexpected(auth.error());
  if (!*auth) co_return false;
  co_return co_await check_connection(**auth);
}

}  // namespace api::claude
