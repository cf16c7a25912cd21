#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "platform/fehler.hpp"

class App;
struct AppState;

// The password-protected browser control panel "Zelkor·Core Control" under
// /panel/ of the server's HTTPS site: its installation in one script through
// the runner, its state, and the settings that remember it.
namespace web_panel {

// Both commands answer it.
struct PanelStand {
  bool eingerichtet = false;
  std::optional<std::string> benutzer;  // the login name of the last installation
  std::optional<std::string> adresse;   // https://<server>/panel/, none without an address
};
void to_json(nlohmann::ordered_json& j, const PanelStand& s);

inline constexpr std::string_view kRealm = "Zelkor-Core Control";
// The runner's time limit: it covers the script's own waits (fail2ban's
// installation 300 s, the login checks 125 s, the other steps' limits).
inline constexpr std::uint64_t kFrist = 600;

// nothing, or the German refusal
std::expected<void, std::string> pruefe_benutzer(std::string_view benutzer);
std::expected<void, std::string> pruefe_passwort(std::string_view passwort);

// "https://<host>/panel/", an IPv6 address in brackets.
std::string adresse(std::string_view host);

// The fixed files the script writes.
std::string ort_block();
std::string bremse();
std::string sperre();

// The ban jail's part of the script (fail2ban installed when missing).
std::expected<std::string, std::string> sperre_teil();
// The whole installation script for the host the checks will ask for (a
// plain name or IPv4 address); the page is the one this version holds. A
// language that is not two lower-case letters becomes "de".
std::expected<std::string, std::string> panel_skript(std::string_view benutzer,
                                                     std::optional<std::string_view> passwort, std::string_view sprache,
                                                     std::string_view host);

// The German message for a run that did not end in FERTIG.
std::string erklaere(std::int32_t code, std::string_view ausgabe);

// Settings: one upsert, and the stored value or nothing.
void setze(AppState& zustand, const std::string& key, const std::string& wert);
std::optional<std::string> merker(db::Verbindung& v, const std::string& key);

// A new server address: the panel installed on the old one is not this one's.
void adresse_gewechselt(App& app);

// Commands.
asio::awaitable<std::expected<PanelStand, fehler::Fehler>> web_panel_einrichten(std::string benutzer,
                                                                                std::optional<std::string> passwort,
                                                                                App& app, AppState& zustand);
PanelStand web_panel_stand(AppState& zustand);

}  // namespace web_panel
