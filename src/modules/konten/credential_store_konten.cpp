// Exchange accounts: rows of hl_accounts and the keychain entries named after
// them. The database lock covers only the statements; keychain reads and
// deletes happen outside it, so a keyring prompt never stalls the rest of the
// application.
#include <algorithm>

#include "db/db.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"

namespace credential_store {
namespace {

auto log() { return logbuch::modul("zelkor_core::credential_store"); }

constexpr std::size_t kIdStamm = 40;
constexpr std::size_t kNameHoechstens = 60;
constexpr int kSuffixBis = 999;

// The seven per-account keys, in the order an account's removal deletes them.
constexpr std::array<std::string_view, 7> kKontoSchluessel = {
    "hl_private_key", "hl_master_address", "hl_account_address", "bx_boerse",
    "bx_api_key",     "bx_api_secret",     "bx_api_passphrase"};

std::string gibt_es_nicht(const std::string& id) { return "Das Konto „" + id + "“ gibt es nicht."; }

// One code point of valid UTF-8 (the bridge only passes valid JSON text);
// a stray byte is taken as a code point of its own that maps to nothing.
char32_t naechstes(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  int laenge = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (laenge == 0 || i + laenge > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = laenge == 1 ? b : laenge == 2 ? (b & 0x1F) : laenge == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < laenge; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += laenge;
  return c;
}

std::size_t zeichen(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) naechstes(s, i);
  return n;
}

bool gehalten(const std::string& key) {
  auto r = get_credential(key);
  return r && r->has_value();
}

std::expected<bool, std::string> id_belegt(db::Verbindung& v, const std::string& id) {
  auto st = v.bereite("SELECT COUNT(*) FROM hl_accounts WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  st->binde(1, id);
  auto r = st->schritt();
  if (!r) return std::unexpected(r.error());
  return *r && st->ganzzahl(0) > 0;
}

std::expected<std::string, std::string> freie_id(db::Verbindung& v, const std::string& stamm) {
  auto belegt = id_belegt(v, stamm);
  if (!belegt) return std::unexpected(belegt.error());
  if (!*belegt) return stamm;
  for (int n = 2; n <= kSuffixBis; ++n) {
    std::string id = stamm + "_" + std::to_string(n);
    belegt = id_belegt(v, id);
    if (!belegt) return std::unexpected(belegt.error());
    if (!*belegt) return id;
  }
  return std::unexpected(std::string("Zu viele Konten mit diesem Namen."));
}

template <class J>
void konto_json(J& j, const HlAccountInfo& a) {
  j = J::object();
  j["id"] = a.id;
  j["name"] = a.name;
  j["has_private_key"] = a.has_private_key;
  j["has_master_address"] = a.has_master_address;
  j["has_account_address"] = a.has_account_address;
  j["sort_order"] = a.sort_order;
  j["api_valid_until"] = a.api_valid_until ? J(*a.api_valid_until) : J(nullptr);
  j["api_ablauf"] = a.api_ablauf ? J(*a.api_ablauf) : J(nullptr);
  j["testnet"] = a.testnet;
  j["boerse"] = a.boerse;
  j["has_api_key"] = a.has_api_key;
  j["has_api_secret"] = a.has_api_secret;
  j["has_api_passphrase"] = a.has_api_passphrase;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const HlAccountInfo& a) { konto_json(j, a); }
void to_json(nlohmann::json& j, const HlAccountInfo& a) { konto_json(j, a); }

bool HlAccountInfo::vollstaendig() const {
  if (boerse.empty() || boerse == "hyperliquid") return has_private_key && has_master_address && has_account_address;
  if (boerse == "okx" || boerse == "bitget" || boerse == "kucoin")
    return has_api_key && has_api_secret && has_api_passphrase;
  return has_api_key && has_api_secret;
}

bool HlAccountInfo::fertig() const {
  if (boerse.empty() || boerse == "hyperliquid")
    return vollstaendig() && api_valid_until && !leerraum::ist_leer(*api_valid_until);
  return vollstaendig();
}

std::string slugify(std::string_view name) {
  const auto text = leerraum::trimmen(name);
  std::string r;
  bool trenner = false;
  auto anhaengen = [&](std::string_view teil) {
    if (trenner && !r.empty()) r += '_';
    trenner = false;
    r += teil;
  };
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = naechstes(text, i);
    // Full lower-casing first: only these code points lower-case into
    // something that is kept.
    if (c >= U'A' && c <= U'Z')
      c += 0x20;
    else if (c == U'\u00C4')
      c = U'\u00E4';
    else if (c == U'\u00D6')
      c = U'\u00F6';
    else if (c == U'\u00DC')
      c = U'\u00FC';
    else if (c == U'\u1E9E')
      c = U'\u00DF';
    else if (c == U'\u212A')
      c = U'k';  // KELVIN SIGN
    if ((c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9')) {
      const char a = static_cast<char>(c);
      anhaengen(std::string_view(&a, 1));
    } else if (c == U'\u00E4') {
      anhaengen("ae");
    } else if (c == U'\u00F6') {
      anhaengen("oe");
    } else if (c == U'\u00FC') {
      anhaengen("ue");
    } else if (c == U'\u00DF') {
      anhaengen("ss");
    } else if (c == U'\u0130') {
      // "İ" lower-cases to "i" and a combining dot, which separates.
      anhaengen("i");
      trenner = true;
    } else {
      trenner = true;
    }
  }
  while (!r.empty() && r.back() == '_') r.pop_back();
  if (r.empty()) r = "konto";
  if (r.size() > kIdStamm) r.resize(kIdStamm);
  return r;
}

bool ist_testnetz(db::Verbindung& v, const std::string& account_id) {
  auto st = v.bereite("SELECT testnet FROM hl_accounts WHERE id = ?1");
  if (!st) return false;
  st->binde(1, account_id);
  auto r = st->schritt();
  return r && *r && st->ganzzahl(0) != 0;
}

std::expected<std::vector<KontoZeile>, std::string> kontozeilen(db::Verbindung& v) {
  auto st = v.bereite("SELECT id, name, sort_order, api_valid_until, testnet FROM hl_accounts ORDER BY sort_order, id");
  if (!st) return std::unexpected(st.error());
  std::vector<KontoZeile> zeilen;
  for (;;) {
    auto r = st->schritt();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    KontoZeile z;
    z.id = st->text(0);
    z.name = st->text(1);
    z.sort_order = st->ganzzahl(2);
    if (!st->ist_null(3)) z.api_valid_until = st->text(3);
    z.testnet = st->ganzzahl(4) != 0;
    zeilen.push_back(std::move(z));
  }
  return zeilen;
}

std::string boerse_von(const std::string& account_id) {
  auto wert = get_credential(account_key("bx_boerse", account_id));
  if (wert && *wert && std::find(kBoersen.begin(), kBoersen.end(), **wert) != kBoersen.end()) return **wert;
  return "hyperliquid";
}

HlAccountInfo mit_schluesseln(KontoZeile z, bot_expiry::Datum heute) {
  HlAccountInfo a;
  a.id = std::move(z.id);
  a.name = std::move(z.name);
  a.has_private_key = gehalten(account_key("hl_private_key", a.id));
  a.has_master_address = gehalten(account_key("hl_master_address", a.id));
  a.has_account_address = gehalten(account_key("hl_account_address", a.id));
  a.boerse = boerse_von(a.id);
  a.has_api_key = gehalten(account_key("bx_api_key", a.id));
  a.has_api_secret = gehalten(account_key("bx_api_secret", a.id));
  a.has_api_passphrase = gehalten(account_key("bx_api_passphrase", a.id));
  a.sort_order = z.sort_order;
  a.api_ablauf = bot_expiry::ampel_heute(z.api_valid_until, heute);
  a.api_valid_until = std::move(z.api_valid_until);
  a.testnet = z.testnet;
  return a;
}

std::expected<std::vector<HlAccountInfo>, std::string> accounts_of(AppState& zustand) {
  std::vector<KontoZeile> zeilen;
  {
    auto db = zustand.db.sperren();
    if (!db) return std::unexpected(db.error());
    auto z = kontozeilen(**db);
    if (!z) return std::unexpected(z.error());
    zeilen = std::move(*z);
  }
  const auto heute = bot_expiry::heute();
  std::vector<HlAccountInfo> konten;
  konten.reserve(zeilen.size());
  for (auto& z : zeilen) konten.push_back(mit_schluesseln(std::move(z), heute));
  return konten;
}

std::expected<std::vector<HlAccountInfo>, std::string> hl_account_list(AppState& zustand) {
  return accounts_of(zustand);
}

std::expected<std::string, std::string> hl_account_add(AppState& zustand, const std::string& name) {
  const std::string getrimmt(leerraum::trimmen(name));
  if (getrimmt.empty()) return std::unexpected(std::string("Das Konto braucht einen Namen."));
  if (zeichen(getrimmt) > kNameHoechstens)
    return std::unexpected(std::string("Der Name ist zu lang (höchstens 60 Zeichen)."));

  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  auto id = freie_id(v, slugify(getrimmt));
  if (!id) return std::unexpected(id.error());

  std::int64_t position = 0;
  if (auto st = v.bereite("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM hl_accounts")) {
    auto r = st->schritt();
    if (r && *r) position = st->ganzzahl(0);
  }
  auto st = v.bereite("INSERT INTO hl_accounts (id, name, sort_order) VALUES (?1, ?2, ?3)");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, *id).binde(2, getrimmt).binde(3, position).ausfuehren(); !r)
    return std::unexpected(r.error());
  db::log_aktivitaet(v, "setup", "hl_account_added", nlohmann::ordered_json{{"name", getrimmt}});
  return *id;
}

std::expected<void, std::string> hl_account_rename(AppState& zustand, const std::string& id, const std::string& name) {
  const std::string getrimmt(leerraum::trimmen(name));
  if (getrimmt.empty()) return std::unexpected(std::string("Das Konto braucht einen Namen."));
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("UPDATE hl_accounts SET name = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, getrimmt).binde(2, id).ausfuehren(); !r) return std::unexpected(r.error());
  if ((*db)->geaendert() == 0) return std::unexpected(gibt_es_nicht(id));
  return {};
}

std::expected<void, std::string> hl_account_remove(AppState& zustand, const std::string& id) {
  std::string name;
  {
    auto db = zustand.db.sperren();
    if (!db) return std::unexpected(db.error());
    auto st = (*db)->bereite("SELECT name FROM hl_accounts WHERE id = ?1");
    if (!st) return std::unexpected(gibt_es_nicht(id));
    st->binde(1, id);
    auto r = st->schritt();
    if (!r || !*r) return std::unexpected(gibt_es_nicht(id));
    name = st->text(0);
  }

  // Keys first: should one fail, the account stays and can be removed again.
  for (auto basis : kKontoSchluessel)
    if (auto r = delete_credential(account_key(basis, id)); !r) return std::unexpected(r.error());

  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto st = v.bereite("DELETE FROM hl_accounts WHERE id = ?1");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, id).ausfuehren(); !r) return std::unexpected(r.error());
  // Removed meanwhile by another call: that call reported it.
  if (v.geaendert() == 0) return std::unexpected(gibt_es_nicht(id));
  // The bots keep running on the server, bound to no account.
  if (auto loesen = v.bereite("UPDATE bot_instances SET account_id = NULL WHERE account_id = ?1")) {
    if (auto r = loesen->binde(1, id).ausfuehren(); !r)
      log()->warn("Bots von Konto {} nicht gelöst: {}", id, r.error());
  }
  db::log_aktivitaet(v, "setup", "hl_account_deleted", nlohmann::ordered_json{{"name", name}});
  return einheit->bestaetigen();
}

std::expected<void, std::string> hl_account_set_testnet(AppState& zustand, const std::string& id, bool testnet) {
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  if (auto st = v.bereite("SELECT name FROM bot_instances WHERE account_id = ?1 LIMIT 1")) {
    st->binde(1, id);
    if (auto r = st->schritt(); r && *r)
      return std::unexpected("Auf diesem Konto handelt der Bot „" + st->text(0) +
                             "“. Für Testnetz oder echten Handel ein eigenes Konto anlegen.");
  }
  auto st = v.bereite("UPDATE hl_accounts SET testnet = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(st.error());
  if (auto r = st->binde(1, std::int64_t{testnet ? 1 : 0}).binde(2, id).ausfuehren(); !r)
    return std::unexpected(r.error());
  if (v.geaendert() == 0) return std::unexpected(gibt_es_nicht(id));
  return {};
}

std::expected<void, std::string> hl_account_set_valid_until(AppState& zustand, const std::string& id,
                                                            const std::optional<std::string>& date) {
  std::optional<std::string> ablage;
  if (date && !leerraum::ist_leer(*date)) {
    const auto getrimmt = leerraum::trimmen(*date);
    auto d = bot_expiry::datum_lesen(getrimmt);
    if (!d) return std::unexpected("Ungültiges Datum: " + std::string(getrimmt));
    ablage = bot_expiry::datum_text(*d);
  }
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto st = (*db)->bereite("UPDATE hl_accounts SET api_valid_until = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(st.error());
  if (ablage)
    st->binde(1, *ablage);
  else
    st->binde_null(1);
  if (auto r = st->binde(2, id).ausfuehren(); !r) return std::unexpected(r.error());
  if ((*db)->geaendert() == 0) return std::unexpected(gibt_es_nicht(id));
  return {};
}

std::vector<std::pair<std::string, bool>> hl_account_credential_status(const std::string& id) {
  std::vector<std::pair<std::string, bool>> r;
  for (std::string_view basis : {"hl_private_key", "hl_master_address", "hl_account_address"})
    r.emplace_back(std::string(basis), gehalten(account_key(basis, id)));
  return r;
}

std::expected<void, std::string> set_bot_account(AppState& zustand, std::int64_t bot_id,
                                                 const std::optional<std::string>& account_id) {
  std::optional<std::string> konto;
  if (account_id && !leerraum::ist_leer(*account_id)) konto = std::string(leerraum::trimmen(*account_id));
  auto db = zustand.db.sperren();
  if (!db) return std::unexpected(db.error());
  auto& v = **db;
  if (konto) {
    auto belegt = id_belegt(v, *konto);
    if (!belegt) return std::unexpected(belegt.error());
    if (!*belegt) return std::unexpected(gibt_es_nicht(*konto));
  }
  auto st = v.bereite("UPDATE bot_instances SET account_id = ?1 WHERE id = ?2");
  if (!st) return std::unexpected(st.error());
  if (konto)
    st->binde(1, *konto);
  else
    st->binde_null(1);
  if (auto r = st->binde(2, bot_id).ausfuehren(); !r) return std::unexpected(r.error());
  if (v.geaendert() == 0)
    return std::unexpected("Den Bot mit der Nummer " + std::to_string(bot_id) + " gibt es nicht.");
  return {};
}

}  // namespace credential_store
