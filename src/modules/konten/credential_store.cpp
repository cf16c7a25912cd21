#include "modules/konten/credential_store.hpp"
#include "platform/ascii.hpp"

#include <algorithm>

#include "db/speicherdatei.hpp"
#include "kern/app.hpp"
#include "platform/datei.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/schluesselbund.hpp"

namespace credential_store {
namespace {

auto log() { return logbuch::modul("zelkor_core::credential_store"); }

bool alle_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

bool ohne_0x(std::string_view& s) {
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    return true;
  }
  return false;
}

// The protected base a key belongs to, or nothing.
std::optional<std::string_view> geschuetzte_basis(std::string_view key) {
  for (auto basis : kGeschuetzt) {
    if (key == basis) return basis;
    if (key.size() >= basis.size() + 2 && key.substr(0, basis.size()) == basis && key.substr(basis.size(), 2) == "__")
      return basis;
  }
  return std::nullopt;
}

std::expected<void, std::string> nacheinander_loeschen(std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (auto r = delete_credential(k); !r) return r;
  return {};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> get_credential(const std::string& key) {
  return schluesselbund::aktiv().lesen(key);
}

std::expected<void, std::string> set_credential(const std::string& key, const std::string& value) {
  return schluesselbund::aktiv().schreiben(key, value);
}

std::expected<void, std::string> delete_credential(const std::string& key) {
  auto r = schluesselbund::aktiv().loeschen(key);
  if (!r) return std::unexpected(r.error());
  return {};
}

std::string account_key(std::string_view base, std::string_view account_id) {
  return std::string(base) + "__" + std::string(account_id);
}

bool is_protected_key(std::string_view key) { return geschuetzte_basis(key).has_value(); }

std::expected<std::string, std::string> normalisiere_adresse(std::string_view text) {
  auto s = leerraum::trimmen(text);
  if (s.size() >= 3 && ascii::klein(s.substr(0, 3)) == "hl:") s = leerraum::trimmen(s.substr(3));
  ohne_0x(s);
  if (s.size() == 40 && alle_hex(s)) return "0x" + std::string(s);
  if (s.size() == 64 && alle_hex(s))
    return std::unexpected(std::string(
        "Das ist ein Private Key, keine Adresse — eine Adresse hat nach 0x 40 Zeichen. Den Private Key bitte "
        "nirgends sonst eintragen als bei „Private Key“."));
  return std::unexpected(std::string("Keine gültige Adresse — erwartet wird 0x und 40 Zeichen (0–9, a–f)."));
}

std::expected<std::string, std::string> normalisiere_schluessel(std::string_view text) {
  auto getrimmt = leerraum::trimmen(text);
  auto s = getrimmt;
  ohne_0x(s);
  if (s.size() == 64 && alle_hex(s)) return "0x" + std::string(s);
  if (normalisiere_adresse(getrimmt))
    return std::unexpected(std::string(
        "Das ist eine Adresse, kein Private Key — der Private Key hat nach 0x 64 Zeichen, eine Adresse nur 40."));
  return std::unexpected(std::string("Kein gültiger Private Key — erwartet wird 0x und 64 Zeichen (0–9, a–f)."));
}

std::expected<void, std::string> store_credential(const std::string& key, const std::string& value) {
  auto basis = geschuetzte_basis(key);
  if (!basis) return std::unexpected(std::string("dieser Zugang wird hier nicht eingetragen"));
  auto wert = leerraum::trimmen(value);
  if (wert.empty()) return std::unexpected(std::string("kein Wert angegeben"));

  std::string ablage;
  if (*basis == "hl_master_address" || *basis == "hl_account_address") {
    auto a = normalisiere_adresse(wert);
    if (!a) return std::unexpected(a.error());
    ablage = std::move(*a);
  } else if (*basis == "hl_private_key") {
    auto k = normalisiere_schluessel(wert);
    if (!k) return std::unexpected(k.error());
    ablage = std::move(*k);
  } else if (*basis == "bx_boerse") {
    ablage = ascii::klein(wert);
    if (std::find(kBoersen.begin(), kBoersen.end(), ablage) == kBoersen.end())
      return std::unexpected("unbekannte Börse: " + std::string(wert));
  } else {
    ablage = std::string(wert);
  }
  return set_credential(key, ablage);
}

std::expected<nlohmann::json, std::string> load_credential(const std::string& key) {
  if (key != "vps_base_url") return std::unexpected(std::string("dieser Zugang wird nicht herausgegeben"));
  auto r = get_credential(key);
  if (!r) return std::unexpected(r.error());
  if (!*r) return nlohmann::json(nullptr);
  return nlohmann::json(**r);
}

std::expected<void, std::string> remove_credential(const std::string& key) {
  if (!is_protected_key(key)) return std::unexpected(std::string("dieser Zugang wird hier nicht gelöscht"));
  return delete_credential(key);
}

bool credential_exists(const std::string& key) {
  auto r = get_credential(key);
  return r && r->has_value();
}

std::vector<std::pair<std::string, bool>> credential_overview() {
  std::vector<std::pair<std::string, bool>> r;
  for (auto basis : kGeschuetzt) r.emplace_back(std::string(basis), credential_exists(std::string(basis)));
  return r;
}

std::expected<void, std::string> clear_telegram_credentials() {
  return nacheinander_loeschen({"telegram_token", "telegram_chat_id"});
}

std::expected<void, std::string> clear_vps_credentials() {
  return nacheinander_loeschen({"vps_base_url", "vps_control_secret", "vps_webhook_secret"});
}

bool migrate_from_store(App& app, std::string_view datei, std::string_view store_key, std::string_view keychain_key) {
  auto speicher = speicherdatei::oeffnen(app.datenordner(), datei);
  if (!speicher) return false;
  auto wert = (*speicher)->lesen(store_key);
  if (!wert || !wert->is_string()) return false;
  const auto& text = wert->get_ref<const std::string&>();
  if (leerraum::ist_leer(text)) return false;
  if (!set_credential(std::string(keychain_key), text)) return false;
  (*speicher)->loeschen(store_key);
  if (auto r = (*speicher)->speichern(); !r) log()->warn("{}", r.error());
  log()->info("Zugang {} in den Schlüsselbund übernommen", keychain_key);
  return true;
}

std::size_t migrate_account_keys(std::optional<std::string_view> quelle, std::string_view ziel) {
  std::size_t n = 0;
  for (std::string_view basis : {"hl_private_key", "hl_master_address", "hl_account_address"}) {
    std::string von = quelle ? account_key(basis, *quelle) : std::string(basis);
    std::string nach = account_key(basis, ziel);
    if (von == nach) continue;
    auto wert = get_credential(von);
    if (!wert || !*wert || leerraum::ist_leer(**wert)) continue;
    if (!set_credential(nach, **wert)) {
      log()->warn("Zugang {} ließ sich nicht nach {} umziehen", von, nach);
      continue;
    }
    (void)delete_credential(von);
    ++n;
  }
  return n;
}

std::size_t kontoschluessel_nach_main() { return migrate_account_keys(std::nullopt, "main"); }

}  // namespace credential_store
