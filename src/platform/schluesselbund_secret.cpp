#include "platform/schluesselbund_secret.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "platform/nachladen.hpp"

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

// The error domains of GIO, D-Bus and process start, by name: GIO itself is
// loaded only with the keyring library.
bool dienst_fehlt(const GError* e) {
  if (!e) return false;
  std::string_view d = g_quark_to_string(e->domain);
  return d == "g-io-error-quark" || d == "g-dbus-error-quark" || d == "g-exec-error-quark";
}

std::string fehlertext(GError* e) {
  std::string grund = e && e->message ? e->message : "unbekannter Fehler";
  // No session bus or no Secret Service on it: say what is missing.
  bool unerreichbar = dienst_fehlt(e);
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

// The two attributes of an entry.
struct Attribute {
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> t{g_hash_table_new(g_str_hash, g_str_equal),
                                                               &g_hash_table_unref};
  explicit Attribute(const std::string& konto) {
    g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(kDienst));
    g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(konto.c_str()));
  }
};

std::optional<std::string> bibliothek_fehlt() {
  if (auto l = nachladen::secret().laden(); !l) return "Schlüsselbund: " + l.error();
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> SecretSpeicher::lesen(const std::string& konto) {
  if (auto f = konto_pruefen(konto)) return std::unexpected(*f);
  if (auto f = bibliothek_fehlt()) return std::unexpected(*f);
  std::lock_guard l(m_);
  GError* e = nullptr;
  gchar* wert = secret_password_lookupv_sync(schema(), Attribute(konto).t.get(), nullptr, &e);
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
  if (auto f = bibliothek_fehlt()) return std::unexpected(*f);
  std::lock_guard l(m_);
  GError* e = nullptr;
  std::string etikett = "Zelkor·Core: " + konto;
  gboolean ok = secret_password_storev_sync(schema(), Attribute(konto).t.get(), SECRET_COLLECTION_DEFAULT,
                                            etikett.c_str(), wert.c_str(), nullptr, &e);
  if (e || !ok) return std::unexpected(fehlertext(e));
  return {};
}

std::expected<bool, std::string> SecretSpeicher::loeschen(const std::string& konto) {
  if (auto f = konto_pruefen(konto)) return std::unexpected(*f);
  if (auto f = bibliothek_fehlt()) return std::unexpected(*f);
  std::lock_guard l(m_);
  GError* e = nullptr;
  gboolean weg = secret_password_clearv_sync(schema(), Attribute(konto).t.get(), nullptr, &e);
  if (e) return std::unexpected(fehlertext(e));
  return weg != FALSE;
}

std::expected<std::map<std::string, std::string>, std::string> SecretSpeicher::alle() {
  if (auto f = bibliothek_fehlt()) return std::unexpected(*f);
  std::lock_guard l(m_);
  std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> nur_dienst{g_hash_table_new(g_str_hash, g_str_equal),
                                                                        &g_hash_table_unref};
  g_hash_table_insert(nur_dienst.get(), const_cast<char*>("service"), const_cast<char*>(kDienst));
  GError* e = nullptr;
  const auto art =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* gefunden = secret_service_search_sync(nullptr, schema(), nur_dienst.get(), art, nullptr, &e);
  // GObject is reached through the keyring library, not linked in.
  static const auto freigeben = reinterpret_cast<void (*)(gpointer)>(nachladen::secret().symbol("g_object_unref"));
  std::unique_ptr<GList, void (*)(GList*)> liste{gefunden, [](GList* g) { g_list_free_full(g, freigeben); }};
  if (e) return std::unexpected(fehlertext(e));
  std::map<std::string, std::string> r;
  bool gesperrt = false;
  for (GList* i = liste.get(); i; i = i->next) {
    auto* eintrag = static_cast<SecretItem*>(i->data);
    std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)> attribute{secret_item_get_attributes(eintrag),
                                                                         &g_hash_table_unref};
    const auto* konto = attribute ? static_cast<const char*>(g_hash_table_lookup(attribute.get(), "account")) : nullptr;
    if (!konto) continue;
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> wert{secret_item_get_secret(eintrag),
                                                                     &secret_value_unref};
    if (!wert) {
      // Still locked: the unlock was refused. Counting it as missing would
      // hide it for the rest of the run.
      gesperrt = true;
      continue;
    }
    gsize laenge = 0;
    const gchar* text = secret_value_get(wert.get(), &laenge);
    // The first one wins, as with a lookup: the search lists unlocked
    // entries first.
    r.try_emplace(konto, text ? std::string(text, laenge) : std::string());
  }
  if (gesperrt) return std::unexpected(std::string("Schlüsselbund ist gesperrt – bitte entsperren."));
  return r;
}

}  // namespace schluesselbund
