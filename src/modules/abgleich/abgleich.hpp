#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "platform/fehler.hpp"

class App;

// The sync of shared state between the user's installations: one sealed file
// on the user's server holding a map from entry key to {t, v}, the local
// snapshot of what this installation carries, applying what other
// installations changed, and the local index of what the last run agreed on.
namespace abgleich {

using Json = nlohmann::ordered_json;
using Schluessel = std::array<unsigned char, 32>;

// ------------------------------------------------------------ the file

// One entry of the shared map: the time stamp of the change that made it and
// the value; no value is a deletion (a tombstone). A tombstone names the
// fingerprint of the value it removed in `w`, so that a device meeting the
// key for the first time (paired again) can tell that very value from one
// changed since; files without it stay as they are.
struct Eintrag {
  std::int64_t t = 0;
  std::optional<Json> v;
  std::optional<std::string> w;
};
// Entry key → entry, ascending by the bytes of the key.
using Karte = std::map<std::string, Eintrag>;

// What the last run agreed on for one key: the fingerprint of the value this
// installation holds and the entry's time stamp. `q` is the fingerprint of
// the file's value when it reads back differently once stored (a JSON true
// stored as 1): both forms then count as the same state.
struct IndexEintrag {
  std::string h;
  std::int64_t t = 0;
  std::optional<std::string> q;
};
using Index = std::map<std::string, IndexEintrag>;

// Entry key → value, as this installation holds it now.
using Schnappschuss = std::map<std::string, Json>;

inline constexpr std::string_view kOrdner = "/opt/zelkor-bots/abgleich";
inline constexpr std::string_view kDatei = "/opt/zelkor-bots/abgleich/stand.bin";
inline constexpr std::string_view kGuteDatei = "/opt/zelkor-bots/abgleich/stand.bin.gut";

// Unix time in milliseconds (0 before 1970).
std::int64_t jetzt_ms();

// AES-256-GCM: nonce (12 bytes), ciphertext, tag (16 bytes); no associated data.
std::expected<std::string, std::string> verschluesseln(const Schluessel& schluessel, std::string_view daten);
std::expected<std::string, std::string> entschluesseln(const Schluessel& schluessel, std::string_view daten);
// The first n bytes in lower-case hexadecimal.
std::string kurz_hash(std::string_view bytes, std::size_t n);
// SHA-256, 32 raw bytes.
std::string sha256(std::string_view bytes);
// HMAC-SHA256 of the value's compact JSON ("null" for none), 32 hex digits.
std::string fingerabdruck(const Schluessel& geheimnis, const std::optional<Json>& wert);
// JSON values as values: objects by their members, whatever their order.
bool gleich(const std::optional<Json>& a, const std::optional<Json>& b);

// The compact JSON forms of the shared map and of the index, and their readers.
std::string karte_text(const Karte& k);
std::expected<Karte, std::string> karte_lesen(std::string_view text);
std::string index_text(const Index& i);
std::expected<Index, std::string> index_lesen(std::string_view text);

// ------------------------------------------------------------ the secret

// "abgleich_geheimnis" in the keychain, standard base64 of 32 bytes.
// Nothing when missing, unreadable or of another length.
std::optional<Schluessel> geheimnis();
std::optional<Schluessel> geheimnis_aus_text(std::string_view text);
std::string geheimnis_text(const Schluessel& s);
std::expected<Schluessel, std::string> zufall_schluessel();
std::expected<void, std::string> geheimnis_setzen(const Schluessel& s);

// ------------------------------------------------------------ the server

// The read script for one of the two files (the file, or the copy of the last
// file a writer sealed).
std::string lese_skript(std::string_view pfad);
// Reads its output: the hash text ("leer", or 64 lower-case hex digits) and
// the file's bytes, checked against that hash.
struct Rohstand {
  std::string hash;
  std::optional<std::string> bytes;  // nothing: no file
};
std::expected<Rohstand, std::string> lese_antwort(std::string_view aus, std::string_view err);

// The write script: replaces the file only while its hash is still
// `erwartet`, keeps a copy of the new file as the last good one, and with
// `defekt_aufheben` keeps the file it replaces under a name of its own.
std::expected<std::string, std::string> schreib_skript(std::string_view erwartet, std::string_view neue_bytes,
                                                       bool defekt_aufheben);

// The file (or its copy) as the read script printed it.
asio::awaitable<std::expected<Rohstand, fehler::Fehler>> server_roh(App& app, std::string_view pfad);

struct Gelesen {
  std::string hash;
  Karte karte;
  // The file did not open although it arrived whole; `karte` is then the last
  // good copy, and the next write keeps the damaged file aside.
  std::optional<std::string> schaden;
};
// `ersatz_erlaubt`: a damaged file may be replaced by the last good copy.
asio::awaitable<std::expected<Gelesen, fehler::Fehler>> server_lesen(App& app, const Schluessel& geheimnis,
                                                                     bool ersatz_erlaubt);
enum class Geschrieben { geschrieben, geaendert };
asio::awaitable<std::expected<Geschrieben, fehler::Fehler>> server_schreiben(App& app, const Schluessel& geheimnis,
                                                                             const std::string& hash,
                                                                             const Karte& karte, bool defekt_aufheben);

// ------------------------------------------------------------ the snapshot

inline constexpr std::array<std::string_view, 12> kEinstellungen = {"language",
                                                                    "claude_model",
                                                                    "direction_colors",
                                                                    "direction_color_up",
                                                                    "direction_color_down",
                                                                    "server_verbunden",
                                                                    "server_vorbereitet",
                                                                    "server_ipv4",
                                                                    "waechter_aktiv",
                                                                    "bot_gestartet",
                                                                    "web_panel_eingerichtet",
                                                                    "web_panel_benutzer"};
inline constexpr std::array<std::string_view, 11> kGeheimnisse = {
    "telegram_token", "telegram_chat_id", "vps_base_url", "vps_control_secret", "vps_webhook_secret", "server_host",
    "server_user",    "claude_api_key",   "fmp_key",      "fred_key",           "databento_key"};
inline constexpr std::array<std::string_view, 7> kKontoGeheimnisse = {
    "hl_private_key", "hl_master_address", "hl_account_address", "bx_boerse",
    "bx_api_key",     "bx_api_secret",     "bx_api_passphrase"};
inline constexpr std::array<std::string_view, 3> kMerker = {"gestartet", "LONG", "SHORT"};

bool erlaubtes_geheimnis(std::string_view key);
std::string bot_merker_name(std::int64_t bot_id, std::string_view name);
// The kind of an entry key: the text before its first colon, or the whole key.
std::string_view art(std::string_view key);
// Bookkeeping entries older versions wrote ("abgleich:…", "geraet:…"): never
// snapshot, never applied, carried in the file as they are.
bool eigener_eintrag(std::string_view key);

// The key of a saved analysis: 20 hex digits of SHA-256("name|gespeichert_am").
std::string analyse_hash(const Json& zeile);

std::expected<std::vector<std::string>, std::string> spalten(db::Verbindung& v, std::string_view tabelle);
std::expected<std::vector<Json>, std::string> zeilen(db::Verbindung& v, std::string_view tabelle,
                                                     const std::vector<std::string_view>& ohne);

// The database's part of the snapshot (caller holds the lock) and the
// keychain keys to read for it. Any failed read is an error: a value that
// could not be read must never look deleted.
struct DbStand {
  Schnappschuss werte;
  std::vector<std::string> geheimnis_schluessel;
};
std::expected<DbStand, std::string> lokal_db(db::Verbindung& v);
// The keychain's part, read without the database lock.
std::expected<Schnappschuss, std::string> lokal_geheimnisse(const std::vector<std::string>& schluessel);

// ------------------------------------------------------------ applying

using SqlWert = std::variant<std::monostate, std::int64_t, double, std::string>;
SqlWert json_zu_sql(const Json& j);
Json sql_zu_json(const db::Anweisung& st, int spalte);

// What applying did: changed this installation (or found it already so), or
// left it alone on purpose (a key, address or kind this installation does not
// take).
enum class Wirkung { angewandt, uebergangen };
// Entries kept in the database; the caller holds the lock. The kind
// "geheimnis" is applied by geheimnis_anwenden, without the lock.
std::expected<Wirkung, std::string> anwenden(db::Verbindung& v, const std::string& key, const Eintrag& e);
std::expected<Wirkung, std::string> geheimnis_anwenden(const std::string& key, const Eintrag& e);
std::expected<void, std::string> zeile_schreiben(db::Verbindung& v, std::string_view tabelle,
                                                 std::string_view schluesselspalte, const Json& objekt);

// ------------------------------------------------------------ one attempt, pure

struct Eingang {
  const Karte& entfernt;
  const Schnappschuss& lokal;
  const Index& index;
  std::int64_t jetzt = 0;
  const Schluessel& geheimnis;
};

struct Plan {
  Karte lokal;                           // this installation's entries, stamped
  Karte zusammen;                        // merged data entries
  std::vector<std::string> uebernehmen;  // in the order they are applied
  std::size_t gesendet = 0;
};
Plan planen(const Eingang& e);

// The map to write, or nothing when the file already says it all. Nothing
// is ever removed from the file: deletions stay as tombstones.
std::optional<Karte> zu_schreiben(const Eingang& e, const Plan& p);
// The index after applying: `gespeichert` holds, for every entry that was
// applied, the value as it reads back now; tombstones the write cleans up
// (missing from `neu`) leave the index with it.
Index neuer_index(const Eingang& e, const Plan& p, const std::map<std::string, std::optional<Json>>& gespeichert,
                  const std::optional<Karte>& neu);

// ------------------------------------------------------------ the run

// The run put the last good copy in place of a file that did not open:
// why it did not, and where the damaged file lies now.
struct Ersetzt {
  std::string grund;
  std::string beiseite;
};

struct AbgleichErgebnis {
  bool gekoppelt = false;
  std::uint64_t uebernommen = 0;
  std::uint64_t gesendet = 0;
  std::optional<std::int64_t> zuletzt;
  // In the answer only when it happened (the member "ersetzt").
  std::optional<Ersetzt> ersetzt;
};
void to_json(nlohmann::ordered_json& j, const AbgleichErgebnis& e);

struct AbgleichStatus {
  bool gekoppelt = false;
  std::optional<std::int64_t> zuletzt;
};
void to_json(nlohmann::ordered_json& j, const AbgleichStatus& s);

// One run with the stored secret; runs of the process wait for each other.
asio::awaitable<std::expected<AbgleichErgebnis, fehler::Fehler>> abgleichen(App& app);

// The background task: 8 s after the start, then 60 s after each run.
void hintergrund_starten(App& app);

// Commands.
asio::awaitable<std::expected<AbgleichErgebnis, fehler::Fehler>> abgleich_jetzt(App& app);
std::expected<AbgleichStatus, std::string> abgleich_status(App& app);
// Leaves the set: secret, index and device id go; this device's data stays.
asio::awaitable<std::expected<void, std::string>> abgleich_loesen(App& app);

}  // namespace abgleich
