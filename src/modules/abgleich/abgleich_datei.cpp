// The sealed file's contents: encryption, fingerprints, the JSON forms of the
// shared map and of the index, and the sync secret in the keychain.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "modules/abgleich/abgleich.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/base64.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/testnaht.hpp"
#include "platform/uhr.hpp"

namespace abgleich {
namespace {

// Sealed data is laid out as 12 bytes of nonce, the ciphertext, then 16 bytes of tag. Both
// directions compute their offsets from these two sizes, so changing either one makes files
// already written unreadable.
constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
// abgleich_loesen in abgleich_lauf.cpp spells this name out as a literal when it deletes the
// secret, so the two must change together.
constexpr const char* kGeheimnisKey = "abgleich_geheimnis";

// Frees the cipher context on every early return of the two functions that use it.
struct CtxWeg {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxWeg>;

const unsigned char* roh(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::expected<Json, std::string> json_lesen(std::string_view text) {
  // Only the map's own objects (the entries and their members) are checked;
  // values inside `v` are taken as they come.
  auto j = json_hilfe::streng_lesen<Json>(text, {.bis_tiefe = 2});
  // A repeated member gets its own message; other parse errors keep the parser's text.
  if (!j)
    return std::unexpected(j.error().art == fehler::Art::doppeltes_feld ? "Ein Eintrag nennt ein Feld zweimal."
                                                                        : j.error().text);
  if (!j->is_object()) return std::unexpected(std::string("Kein JSON-Objekt."));
  return std::move(*j);
}

std::optional<std::int64_t> ganzzahl(const Json& j) {
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  // Floats, strings and null end here. A time written as 5.0 is a float to the parser, so
  // karte_lesen and index_lesen refuse it.
  return std::nullopt;
}

// Matches the shape fingerabdruck produces: 16 bytes as 32 lower-case digits. Upper-case digits
// are refused.
bool ist_fingerabdruck(std::string_view s) {
  return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The file is opened anew on each call, so a test can move the clock while the program runs. No
// configured path, a file that won't open or text without a leading number all mean no shift.
std::optional<std::int64_t> uhr_versatz() {
  const auto& pfad = testnaht::umgebung().abgleich_uhr;
  if (!pfad) return std::nullopt;
  FILE* f = std::fopen(pfad->c_str(), "r");
  if (!f) return std::nullopt;
  long long ms = 0;
  bool gut = std::fscanf(f, "%lld", &ms) == 1;
  std::fclose(f);
  return gut ? std::optional<std::int64_t>(ms) : std::nullopt;
}

}  // namespace

std::int64_t jetzt_ms() {
  std::int64_t ms = uhr::jetzt_ms();
  // The shift is clamped before it is added, so the sum stays between 0 and INT64_MAX and cannot
  // overflow. With ms = 1000 and a shift of -5000, the clamp gives -1000 and the result is 0.
  if (auto v = uhr_versatz()) ms = std::clamp<std::int64_t>(*v, -ms, INT64_MAX - ms) + ms;
  return ms;
}

std::expected<std::string, std::string> verschluesseln(const Schluessel& schluessel, std::string_view daten) {
  // Allocated at its final size up front, since GCM ciphertext is as long as its plaintext: 5
  // bytes of input give 12 + 5 + 16 = 33.
  std::string aus(kNonce + daten.size() + kTag, '\0');
  auto* p = reinterpret_cast<unsigned char*>(aus.data());
  // Each call draws a new nonce straight into the front of the output. GCM loses its protection if
  // a nonce repeats under the same key, so it must not be fixed or reused.
  if (RAND_bytes(p, kNonce) != 1) return std::unexpected(std::string("Kein Zufall verfügbar."));
  Ctx ctx(EVP_CIPHER_CTX_new());
  // No nonce length is set because 12 bytes is OpenSSL's default for GCM; another kNonce would
  // need an extra ctrl call here. The key must supply the 32 bytes AES-256 reads.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, schluessel.data(), p) != 1)
    return std::unexpected(std::string("Schlüssel ungültig"));
  int n = 0, m = 0;
  // The order matters: the tag exists only once the final step has run, and it is then written
  // directly behind the ciphertext.
  if (EVP_EncryptUpdate(ctx.get(), p + kNonce, &n, roh(daten), static_cast<int>(daten.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), p + kNonce + n, &m) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, p + kNonce + daten.size()) != 1)
    return std::unexpected(std::string("Verschlüsseln gescheitert"));
  return aus;
}

std::expected<std::string, std::string> entschluesseln(const Schluessel& schluessel, std::string_view daten) {
  // Also keeps the subtraction below from wrapping around. Exactly 28 bytes is valid input and
  // stands for an empty plaintext.
  if (daten.size() < kNonce + kTag) return std::unexpected(std::string("Daten zu kurz"));
  const unsigned char* p = roh(daten);
  std::size_t laenge = daten.size() - kNonce - kTag;
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, schluessel.data(), p) != 1)
    return std::unexpected(std::string("Schlüssel ungültig"));
  std::string aus(laenge, '\0');
  unsigned char tag[kTag];
  // Copied out because the ctrl call takes a non-const pointer, while the input is read-only.
  std::memcpy(tag, p + kNonce + laenge, kTag);
  int n = 0, m = 0;
  // The update step already writes plaintext into aus, but only the final step compares the tag.
  // The buffer may therefore leave this function only when all three calls succeed.
  bool gut = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(aus.data()), &n, p + kNonce,
                               static_cast<int>(laenge)) == 1 &&
             EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
             EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(aus.data()) + n, &m) == 1;
  if (!gut) return std::unexpected(std::string("Entschlüsseln gescheitert (falscher Schlüssel oder veränderte Daten)"));
  return aus;
}

// n counts input bytes, not digits, so the result has 2 * n characters, or fewer when the input is
// shorter than n.
std::string kurz_hash(std::string_view bytes, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string aus;
  for (std::size_t i = 0; i < n && i < bytes.size(); ++i) {
    // char may be signed; without the cast a byte such as 0xAF could give a negative table index.
    // As unsigned it splits into 10 and 15, written "af".
    auto b = static_cast<unsigned char>(bytes[i]);
    aus += kHex[b >> 4];
    aus += kHex[b & 15];
  }
  return aus;
}

// Returns the 32 raw digest bytes, not hexadecimal text; analyse_hash passes them through
// kurz_hash for that.
std::string sha256(std::string_view bytes) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(d), n);
}

// Keyed with the sync secret, so a fingerprint can be recomputed only by a holder of that secret.
// The 32-byte HMAC is cut to 16 bytes.
std::string fingerabdruck(const Schluessel& geheimnis, const std::optional<Json>& wert) {
  // An absent value is hashed as the text "null", so it shares its fingerprint with a JSON null.
  // db_anwenden relies on absence having a fingerprint when it checks whether an entry changed
  // since the snapshot.
  std::string text = wert ? json_hilfe::kompakt(*wert) : std::string("null");
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), geheimnis.data(), static_cast<int>(geheimnis.size()), roh(text), text.size(), mac, &n);
  return kurz_hash(std::string_view(reinterpret_cast<const char*>(mac), n), 16);
}

namespace {
// Compares objects by key, so member order does not count: {"a":1,"b":2} equals {"b":2,"a":1}.
// Arrays are walked too, because their elements may be objects; their own order does count.
bool gleich_json(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    // With equal sizes, finding every key of a in b is enough; b cannot hold an extra one.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto f = b.find(it.key());
      if (f == b.end() || !gleich_json(*it, *f)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!gleich_json(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}
}  // namespace

bool gleich(const std::optional<Json>& a, const std::optional<Json>& b) {
  // Two absent values are equal, but an absent value differs from a present JSON null, unlike in
  // fingerabdruck.
  if (!a || !b) return !a && !b;
  return gleich_json(*a, *b);
}

// ------------------------------------------------------------ JSON forms

std::string karte_text(const Karte& k) {
  Json j = Json::object();
  for (const auto& [key, e] : k) {
    Json eintrag = Json::object();
    eintrag["t"] = e.t;
    // A deleted entry stays in the map as a null v with its time, which karte_lesen turns back
    // into an entry without a value.
    eintrag["v"] = e.v ? *e.v : Json(nullptr);
    // An extra member: readers that know only t and v pass over it.
    if (!e.v && e.w) eintrag["w"] = *e.w;
    j[key] = std::move(eintrag);
  }
  return json_hilfe::kompakt(j);
}

// All or nothing: one malformed entry fails the whole map. Unknown members are passed over.
std::expected<Karte, std::string> karte_lesen(std::string_view text) {
  auto j = json_lesen(text);
  if (!j) return std::unexpected(j.error());
  Karte k;
  for (auto it = j->begin(); it != j->end(); ++it) {
    const Json& e = *it;
    if (!e.is_object()) return std::unexpected("Eintrag „" + it.key() + "“ ist kein Objekt.");
    auto t = e.find("t");
    if (t == e.end()) return std::unexpected("Eintrag „" + it.key() + "“ hat keine Zeit.");
    auto zeit = ganzzahl(*t);
    if (!zeit) return std::unexpected("Eintrag „" + it.key() + "“: Zeit ist keine ganze Zahl.");
    Eintrag eintrag{*zeit, std::nullopt};
    // A missing v and a null v both make the entry a tombstone.
    if (auto v = e.find("v"); v != e.end() && !v->is_null()) eintrag.v = *v;
    // Only a tombstone names what it removed; anything else there is not ours.
    if (auto w = e.find("w"); !eintrag.v && w != e.end() && w->is_string() && ist_fingerabdruck(w->get<std::string>()))
      eintrag.w = w->get<std::string>();
    k[it.key()] = std::move(eintrag);
  }
  return k;
}

std::string index_text(const Index& i) {
  Json j = Json::object();
  for (const auto& [key, e] : i) {
    Json eintrag = Json::object();
    eintrag["h"] = e.h;
    eintrag["t"] = e.t;
    if (e.q) eintrag["q"] = *e.q;
    j[key] = std::move(eintrag);
  }
  return json_hilfe::kompakt(j);
}

// Strict about h and t, where one bad entry rejects the index; hier_db then carries on with an
// empty one. A q that is not a string is merely dropped.
std::expected<Index, std::string> index_lesen(std::string_view text) {
  auto j = json_lesen(text);
  if (!j) return std::unexpected(j.error());
  Index index;
  for (auto it = j->begin(); it != j->end(); ++it) {
    const Json& e = *it;
    if (!e.is_object()) return std::unexpected(std::string("Index: Eintrag ist kein Objekt."));
    auto h = e.find("h");
    auto t = e.find("t");
    if (h == e.end() || !h->is_string() || t == e.end() || !ganzzahl(*t))
      return std::unexpected(std::string("Index: h oder t fehlt."));
    IndexEintrag ie{h->get<std::string>(), *ganzzahl(*t), std::nullopt};
    if (auto q = e.find("q"); q != e.end() && q->is_string()) ie.q = q->get<std::string>();
    index[it.key()] = std::move(ie);
  }
  return index;
}

// ------------------------------------------------------------ the secret

std::optional<Schluessel> geheimnis_aus_text(std::string_view text) {
  auto bytes = base64::dekodieren(leerraum::trimmen_ascii(text));
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Schluessel s;
  std::memcpy(s.data(), bytes->data(), 32);
  return s;
}

std::string geheimnis_text(const Schluessel& s) {
  return base64::kodieren(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

// A keychain error, a missing entry and undecodable text all come back as nullopt, and abgleichen
// then does no run.
std::optional<Schluessel> geheimnis() {
  auto text = credential_store::get_credential(kGeheimnisKey);
  if (!text || !*text) return std::nullopt;
  return geheimnis_aus_text(**text);
}

// Fails outright when the generator does, since the key's bytes would otherwise be left
// uninitialised.
std::expected<Schluessel, std::string> zufall_schluessel() {
  Schluessel s;
  if (RAND_bytes(s.data(), static_cast<int>(s.size())) != 1)
    return std::unexpected(std::string("Kein Zufall verfügbar."));
  return s;
}

// Stores the base64 text form, which geheimnis decodes again.
std::expected<void, std::string> geheimnis_setzen(const Schluessel& s) {
  return credential_store::set_credential(kGeheimnisKey, geheimnis_text(s));
}

}  // namespace abgleich
