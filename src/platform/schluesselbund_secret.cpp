#include "platform/schluesselbund_secret.hpp"

#include <libsecret/secret.h>

namespace schluesselbund {
namespace {

const SecretSchema* schema() {
  // DONT_MATCH_NAME: entries written by other tools with the same two
  // attributes are the same entries.
  static const SecretSchema s = {"com.zelkor.core.b.Zugang",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

std::string fehlertext(GError* e) {
  std::string grund = e && e->message ? e->message : "unbekannter Fehler";
  // No session bus or no Secret Service on it: say what is missing.
  bool unerreichbar = e && (e->domain == G_IO_ERROR || e->domain == G_DBUS_ERROR || e->domain == G_SPAWN_ERROR);
  if (e) g_error_free(e);
  if (unerreichbar)
    return "Schlüsselbund nicht erreichbar (läuft ein Secret-Service-Dienst wie GNOME Keyring?): " + grund;
  return "Schlüsselbund: " + grund;
}

bool gueltiger_text(const std::string& s) {
  return s.find('\0') == std::string::npos && g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// D-Bus carries only UTF-8 without NUL; a name that is cut or mangled on the
// way would address another entry, so such names are refused.
std::optional<std::string> konto_pruefen(const std::string& konto) {
  if (konto.empty() || !gueltiger_text(konto)) return "Schlüsselbund: ungültiger Name eines Eintrags";
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretSpeicher::lesen(const std::string& konto) {
  if (auto f = konto_pruefen(konto)) return std::unexpected(*f);
  std::lock_guard l(m_);
  GError* e = nullptr;
  gchar* wert = secret_password_lookup_sync(schema(), nullptr, &e, "service", kDienst, "account", konto.c_str(),
                                            nullptr);
  if (e) {
    if (wert) secret_password_free(wert);
    return std::unexpected(fehlertext(e));
  }
  if (!wert) return std::optional<std::string>{};
  std::optional<std::string> r{std::string(wert)};
  secret_password_free(wert);
  return r;
}

std::expected<void, std::string> SecretSpeicher::schreiben(const std::string& konto, const std::string& wert) {
  if (auto f = konto_pruefen(konto)) return std::unexpected(*f);
  if (!gueltiger_text(wert)) return std::unexpected(std::string("Schlüsselbund: der Wert ist kein gültiger Text"));
  std::lock_guard l(m_);
  GError* e = nullptr;
  std::string etikett = "Zelkor·Core: " + konto;
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, etikett.c_str(), wert.c_str(), nullptr,
                                           &e, "service", kDienst, "account", konto.c_str(), nullptr);
  if (e || !ok) return std::unexpected(fehlertext(e));
  return {};
}

std::expected<bool, std::string> SecretSpeicher::loeschen(const std::string& konto) {
  if (auto f = konto_pruefen(konto)) return std::unexpected(*f);
  std::lock_guard l(m_);
  GError* e = nullptr;
  gboolean weg = secret_password_clear_sync(schema(), nullptr, &e, "service", kDienst, "account", konto.c_str(),
                                            nullptr);
  if (e) return std::unexpected(fehlertext(e));
  return weg != FALSE;
}

}  // namespace schluesselbund
