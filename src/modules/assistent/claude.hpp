#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/tls_pin.hpp"

class App;
namespace db {
class Verbindung;
}

// The assistant client. Its access record `claude_auth` lives in the store
// file auth.json; the key itself only ever in the keychain (claude_api_key),
// read at the moment of use.
namespace api::claude {

inline constexpr const char* kAuthDatei = "auth.json";
inline constexpr const char* kSchluessel = "claude_api_key";
inline constexpr const char* kApiVersion = "2023-06-01";
// The one text every path that would need the command-line client answers.
inline constexpr const char* kNurApiSchluessel =
    "Claude läuft nur noch über einen API-Schlüssel. Bitte im Setup unter Claude-Verbindung eintragen.";
inline constexpr const char* kKeinSchluessel = "kein API-Schlüssel hinterlegt — im Setup eintragen";

// --- Access -------------------------------------------------------------------

// The stored kind of access; the key itself only in the keychain.
enum class ClaudeAuth { LocalCli, ApiKey };

// The access in auth.json, none, or "hinterlegter Zugang ist unlesbar: …".
std::expected<std::optional<ClaudeAuth>, std::string> load_auth(App& app);
// Writes {"kind": …} alone; on a failed save the store keeps what it had.
std::expected<void, std::string> save_auth(App& app, ClaudeAuth auth);
std::expected<void, std::string> clear_auth(App& app);
// A non-empty string member of auth.json, unchanged; none otherwise.
std::optional<std::string> store_string(App& app, std::string_view member);
// The setting claude_model, trimmed; none when missing, blank or unreadable.
std::optional<std::string> setting_string(App& app);

// Start-up: an older auth.json kept the key itself in claude_auth.value.
// Moves it into the keychain and leaves {"kind":"ApiKey"}; never fails
// outwards, and leaves the file as it was when the keychain refuses.
void migrate_api_key(App& app);

// --- The vendor's interface ----------------------------------------------------

// One request to the vendor with the key; the platform's trust, a new client
// and the given overall time limit. An error text means no answer arrived.
std::expected<tls_pin::Antwort, std::string> vendor_anfrage(const std::string& methode, const std::string& pfad,
                                                            const std::string& key,
                                                            const std::optional<std::string>& koerper,
                                                            std::chrono::milliseconds frist);

// The key check (GET /v1/models, 3 s): true when accepted, false when the
// vendor refused it (401, 403), an error text for every other outcome (no
// answer, 429, 5xx …), which is no verdict on the key.
std::expected<bool, std::string> schluessel_pruefen(const std::string& key);
// True only for a 2xx answer.
bool check_api_key(const std::string& key);
// ApiKey with a stored key the vendor accepts; false in every other case.
asio::awaitable<bool> check_connection(ClaudeAuth auth);

// Command: load_auth, then check_connection; changes nothing.
asio::awaitable<std::expected<bool, std::string>> check_claude_connection(App& app);

// --- Model list and choice ------------------------------------------------------

struct ModellEintrag {
  std::string id;
  std::string display_name;
  std::string created_at;
};
void to_json(nlohmann::ordered_json& j, const ModellEintrag& m);

// One page of GET /v1/models; the error describes what is missing.
struct Seite {
  std::vector<ModellEintrag> data;
  bool has_more = false;
  std::optional<std::string> last_id;
};
std::expected<Seite, std::string> lies_seite(std::string_view body);

// Every page (at most 10) in the vendor's order (blocking).
std::expected<std::vector<ModellEintrag>, std::string> modelle_abrufen(const std::string& key);
// The process-wide copy, fetched on first need: one listing at a time, and a
// failed or empty listing is not kept (blocking).
std::expected<std::vector<ModellEintrag>, std::string> modelle_gemerkt(const std::string& key);
// A new key (or none) may see other models: the copy is dropped.
void modelle_vergessen();
// The id of the family whose created_at is greatest (the later of equals).
std::optional<std::string> neuestes_der_reihe(const std::vector<ModellEintrag>& liste, std::string_view reihe);
// The fixed id of a family word, none for any other text.
std::optional<std::string> rueckfall_id(std::string_view reihe);
// The model a request carries for the stored choice; never fails (blocking).
std::string api_model(App& app, const std::string& key);

// Command: the list for the setup card; [] without a key.
asio::awaitable<std::expected<std::vector<ModellEintrag>, std::string>> claude_modelle();

// --- Messages -----------------------------------------------------------------

struct ChatTurn {
  std::string role;
  std::string text;
};

struct PromptAnswer {
  std::string text;
  std::optional<std::string> session_id;
};
void to_json(nlohmann::ordered_json& j, const PromptAnswer& a);

struct Bild {
  std::string media_type;
  std::string data;
};

// A data URL ("data:image/png;base64,…") as an image for the vendor.
std::expected<Bild, std::string> bild_aus_data_url(std::string_view text);
// The image blocks, then one text block.
nlohmann::ordered_json inhalt_mit_bildern(const std::string& text, const std::vector<Bild>& bilder);
// One message per turn; the images ride on the last turn that is not the
// assistant's.
nlohmann::ordered_json api_nachrichten(const std::vector<ChatTurn>& turns, const std::vector<Bild>& bilder);
// The request body, compact, members in the vendor's documented order.
std::string anfrage_koerper(const std::string& modell, const std::string& system,
                            const nlohmann::ordered_json& nachrichten);
// One POST /v1/messages (180 s), the answer's text blocks joined (blocking).
std::expected<std::string, std::string> send_messages_api_key(const std::string& key, const std::string& modell,
                                                              const std::string& system,
                                                              const nlohmann::ordered_json& nachrichten);
// The whole request for one answer: access, key, model, messages.
asio::awaitable<std::expected<std::string, std::string>> send_prompt(ClaudeAuth auth, App& app, std::string system,
                                                                     std::vector<ChatTurn> turns,
                                                                     std::vector<Bild> bilder);

// --- The command-line client ------------------------------------------------------

struct CliStatus {
  bool installed = false;
  bool logged_in = false;
  std::string method = "none";
  std::optional<std::string> version;
};
void to_json(nlohmann::ordered_json& j, const CliStatus& s);

// The first place that holds an entry named like the client; none otherwise.
std::optional<std::string> resolve_cli(App& app);
// The data folder, created when missing.
std::optional<std::string> working_dir(App& app);
// Both runs of the probe are bounded by this; a hanging client is killed.
std::chrono::milliseconds cli_frist();
asio::awaitable<CliStatus> cli_status(App& app);

}  // namespace api::claude
