#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/tls_pin.hpp"

class App;

// The application's own updater: the signed feed on the maker's update host,
// the bundle's download and minisign check, and the swap of the installed
// folder.
namespace updater {

// Semantic versions: only these compare; build metadata is ignored.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> vor;  // pre-release identifiers
};
std::optional<Version> version_lesen(std::string_view text);
// <0, 0, >0 by semantic-version precedence.
int vergleichen(const Version& a, const Version& b);

struct Angebot {
  std::string version;  // canonical text
  std::optional<std::string> notes;
  std::string url;
  std::string signatur;
};

// The outcome of a check, by kind.
struct Pruefung {
  enum class Art { kein_update, update, kein_release, keine_plattform, fehler } art = Art::kein_update;
  Angebot angebot;
  std::string text;  // for the three failure kinds
};

// The platform names tried, in order: with the package kind when this runs
// from an installed bundle, then without.
std::vector<std::string> plattformen(bool aus_paket);

// One feed body read against the running version.
Pruefung feed_lesen(std::string_view koerper, const Version& laufend, const std::vector<std::string>& plattformen);
// Fetches the endpoints in turn (blocking) and reads the first usable feed.
Pruefung pruefen(const tls_pin::Client& client, const std::vector<std::string>& endpunkte, std::string_view laufend,
                 const std::vector<std::string>& plattformen);

// The trusted comment must name the offered version and the bundle's file
// name ("version:<v>" and "file:<name>" among its words), so an old signed
// bundle cannot be offered as a new one.
std::expected<void, std::string> kommentar_pruefen(std::string_view kommentar, const Angebot& angebot);

// The root of the installed bundle this process was started from (the
// folder above bin/, as at the first call, which the start makes), or nothing
// when it runs from elsewhere (a build tree).
std::optional<std::filesystem::path> paket_wurzel();
// The file inside a bundle that names its version.
inline constexpr std::string_view kVersionsdatei = "share/zelkor-core-b/version";
// The old folder kept beside the root after a swap.
std::filesystem::path alte_fassung(const std::filesystem::path& wurzel);

// Whether the folder holding the root lets us create the new one beside it;
// a German sentence when not.
std::expected<void, std::string> schreibbar(const std::filesystem::path& wurzel);
// Unpacks the (verified) archive beside the root, checks that it holds a
// bundle of `version`, and swaps it in with one rename; the old folder stays
// as alte_fassung(wurzel) until the new version has started once.
std::expected<void, std::string> einspielen(std::string_view archiv, const std::filesystem::path& wurzel,
                                            const std::string& version);
// At start: removes the folder an earlier swap kept.
void aufraeumen(const std::filesystem::path& wurzel);

// The key bundles are checked against is built in (zelkor::kUpdateSchluessel);
// no setting can replace it, so this one is refused.
inline constexpr std::string_view kSchluesselEinstellung = "update_pubkey";

// Commands. check_for_update adds `pending_version` to the record: the
// version an install swapped in that waits for the restart, or null; only a
// newer one than that is offered then.
asio::awaitable<nlohmann::ordered_json> check_for_update(App& app);
asio::awaitable<std::expected<bool, std::string>> install_update(App& app);
std::string current_version(App& app);
std::string update_endpoint(App& app);

// The phone edition's comparison: dotted unsigned numbers, the longer list
// wins on a tie.
bool neuer_als(std::string_view a, std::string_view b);

}  // namespace updater
