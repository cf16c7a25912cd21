// The control panel's installation: the checks of login and password, the
// script built from server/skripte/panel.sh, the reading of its answer, and
// the two settings that remember the panel.
#include "modules/server/web_panel.hpp"

#include <fmt/format.h>

#include "config/settings.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/programme/skripte.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"

namespace web_panel {
namespace {

using leerraum::trimmen_ascii;

auto log() { return logbuch::modul("zelkor_core::web_panel"); }

// Holds "ja" while a panel counts as set up; a missing entry, the empty text or another value
// means it does not.
constexpr const char* kEingerichtet = "web_panel_eingerichtet";
constexpr const char* kBenutzer = "web_panel_benutzer";

// Compares ASCII ranges directly, so the bytes of an umlaut fail whatever the locale or the
// signedness of char.
bool buchstabe_oder_ziffer(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first line that begins with the marker: the rest of it, trimmed; "—"
// when there is none or it is empty.
std::string rest_nach(std::string_view ausgabe, std::string_view marke) {
  // The first matching line decides, even when nothing follows the marker; later ones are not
  // looked at. With the marker WEG_ANTWORTET_NICHT, the line "WEG_ANTWORTET_NICHT 502" gives
  // "502".
  for (auto z : leerraum::zeilen(ausgabe)) {
    if (!z.starts_with(marke)) continue;
    auto rest = trimmen_ascii(z.substr(marke.size()));
    return rest.empty() ? "—" : std::string(rest);
  }
  return "—";
}

// Exactly two lower-case ASCII letters: "en" passes, while "EN" and "de-AT" do not and make
// panel_skript fall back to "de".
bool ist_sprache(std::string_view s) {
  return s.size() == 2 && s[0] >= 'a' && s[0] <= 'z' && s[1] >= 'a' && s[1] <= 'z';
}

// An IPv6 literal: the script's checks cannot ask for it by name.
bool ipv6(std::string_view host) { return host.find(':') != std::string_view::npos; }

}  // namespace

// Missing values are written as null instead of being left out, so a reader finds all three keys
// in a fixed order.
void to_json(nlohmann::ordered_json& j, const PanelStand& s) {
  j = nlohmann::ordered_json::object();
  j["eingerichtet"] = s.eingerichtet;
  j["benutzer"] = s.benutzer ? nlohmann::ordered_json(*s.benutzer) : nullptr;
  j["adresse"] = s.adresse ? nlohmann::ordered_json(*s.adresse) : nullptr;
}

// Length counts bytes, and the allowed set has neither a quote nor a colon. panel_skript relies on
// this when it puts the name between single quotes in the shell text, and a colon would end the
// name in an htpasswd line.
std::expected<void, std::string> pruefe_benutzer(std::string_view b) {
  bool gut = !b.empty() && b.size() <= 32;
  for (char c : b) gut = gut && (buchstabe_oder_ziffer(c) || c == '.' || c == '-' || c == '_');
  if (!gut)
    return std::unexpected(
        std::string("Der Benutzername geht nicht: 1–32 Zeichen, nur Buchstaben, Ziffern, Punkt, Strich."));
  return {};
}

std::expected<void, std::string> pruefe_passwort(std::string_view p) {
  bool gut = p.size() >= 10 && p.size() <= 64;
  // 33 to 126 is printable ASCII without the space, so line breaks and bytes of non-ASCII
  // characters fail. The password therefore stays on one line of the here-document that
  // panel_skript writes.
  for (char c : p) gut = gut && c >= 33 && c <= 126 && c != '"' && c != '\'' && c != '\\' && c != '`';
  if (!gut)
    return std::unexpected(
        std::string("Das Passwort geht nicht: 10–64 Zeichen, ohne Leerzeichen und ohne Anführungszeichen."));
  return {};
}

// An IPv6 host needs brackets in a URL, because its colons would otherwise be read as the start of
// a port.
std::string adresse(std::string_view host) {
  if (ipv6(host)) return fmt::format("https://[{}]/panel/", host);
  return fmt::format("https://{}/panel/", host);
}

// The doubled braces are fmt's escape for single ones in the nginx text; only the realm is filled
// in. The zone name must match the one declared in bremse(), or nginx refuses its configuration.
// "always" puts the no-store header on error answers such as 401 as well.
std::string ort_block() {
  return fmt::format(
      "# Zelkor·Core Control Panel (Browser) — von der App angelegt\n"
      "location = /panel {{ return 301 /panel/; }}\n"
      "location /panel/ {{\n"
      "    limit_req zone=zelkor_panel burst=10 nodelay;\n"
      "    alias /opt/zelkor-bots/panel/;\n"
      "    index index.html;\n"
      "    auth_basic \"{}\";\n"
      "    auth_basic_user_file /etc/nginx/zelkor-panel.htpasswd;\n"
      "    add_header Cache-Control \"no-store\" always;\n"
      "}}\n",
      kRealm);
}

// nginx accepts limit_req_zone only at http level, which is why this is a file of its own, apart
// from the location block. 30 requests a minute is one every two seconds per client address; with
// burst=10 and nodelay, eleven can be served at once before further ones are rejected.
std::string bremse() {
  return "# Zelkor·Core: Mengenbremse für das Panel\n"
         "limit_req_zone $binary_remote_addr zone=zelkor_panel:1m rate=30r/m;\n";
}

// Counts failed logins from nginx's error log: the fifth from one address within 3600 seconds
// blocks it on the web ports for an hour.
std::string sperre() {
  return "[zelkor-panel]\n"
         "enabled = true\n"
         "port = http,https\n"
         "filter = nginx-http-auth\n"
         "logpath = /var/log/nginx/error.log\n"
         "backend = auto\n"
         "maxretry = 5\n"
         "findtime = 3600\n"
         "bantime = 3600\n";
}

// Builds the shell part that installs fail2ban when it is missing and then writes the jail.
// Install, start and reload have time limits and end in "|| true", so their failure does not stop
// the script. If the program is still absent, the line SPERRE_FEHLT reports it, and
// web_panel_einrichten turns that into a log warning.
std::expected<std::string, std::string> sperre_teil() {
  auto jail = programme::datei("/etc/fail2ban/jail.d/zelkor-panel.conf", sperre(), "644");
  if (!jail) return jail;
  return "if ! command -v fail2ban-client >/dev/null 2>&1; then\n"
         "  DEBIAN_FRONTEND=noninteractive timeout 300 apt-get install -y -q fail2ban >/dev/null 2>&1 || true\n"
         "fi\n"
         "if command -v fail2ban-client >/dev/null 2>&1; then\n"
         "  mkdir -p /etc/fail2ban/jail.d\n" +
         *jail +
         "  timeout 20 systemctl enable --now fail2ban >/dev/null 2>&1 || true\n"
         "  timeout 20 fail2ban-client reload >/dev/null 2>&1 || true\n"
         "else\n"
         "  echo \"SPERRE_FEHLT\"\n"
         "fi\n";
}

std::expected<std::string, std::string> panel_skript(std::string_view benutzer,
                                                     std::optional<std::string_view> passwort, std::string_view sprache,
                                                     std::string_view host) {
  // The checks are repeated here although callers may have made them, because these values become
  // shell text below.
  if (auto r = pruefe_benutzer(benutzer); !r) return std::unexpected(r.error());
  if (passwort)
    if (auto r = pruefe_passwort(*passwort); !r) return std::unexpected(r.error());
  if (auto r = server_zugang::pruefe_host(host); !r || ipv6(host))
    return std::unexpected(fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host));
  const std::string_view code = ist_sprache(sprache) ? sprache : "de";

  // The variable shares its name with the namespace. This works because lookup before :: ignores
  // variables, so programme::vorlage further down still means the namespace.
  auto programme = programme::Programme::eingebaut();
  if (!programme) return std::unexpected(programme.error());
  if (!programme->panel_seite)
    return std::unexpected(std::string("Diese Fassung der App enthält die Server-Datei „panel/index.html“ nicht."));
  auto text = programme::vorlage("panel.sh");
  if (!text) return text;
  auto funktion = programme::panel_funktion();
  if (!funktion) return funktion;
  std::string seite, nginx;
  // Each file becomes a piece of shell text, and the first one that cannot be built ends the
  // function with its error. No partly filled script is returned.
  for (auto& f : {programme::datei("/opt/zelkor-bots/panel/index.html", *programme->panel_seite, "644"),
                  programme::datei("/opt/zelkor-bots/panel-sprache", std::string(code) + "\n", "644")}) {
    if (!f) return f;
    seite += *f;
  }
  for (auto& f : {programme::datei("/etc/nginx/conf.d/zelkor-panel-bremse.conf", bremse(), "644"),
                  programme::datei("/etc/nginx/zelkor-bots.d/panel.conf", ort_block(), "644")}) {
    if (!f) return f;
    nginx += *f;
  }
  auto jail = sperre_teil();
  if (!jail) return jail;

  // The values go in last: nothing after them looks for a marker line, so
  // no value can stand in for one.
  std::string werte = fmt::format("benutzer='{}'\nhost='{}'\n", benutzer, host);
  if (passwort) {
    // A line holding just ZELKOR_PW would end the here-document early and leave the rest to be run
    // as commands.
    if (programme::enthaelt_marke(*passwort, "ZELKOR_PW")) return std::unexpected(std::string("Passwort unbrauchbar."));
    // The quoted delimiter stops the shell from expanding $ in the password, and $( ) drops the
    // newline after it. A password a$b-c$d-123 therefore arrives unchanged.
    werte += fmt::format("zelkor_pw=$(cat <<'ZELKOR_PW'\n{}\nZELKOR_PW\n)\n", *passwort);
  } else {
    // The variable is set even without a new password, so the script sees an empty value rather
    // than an undefined one.
    werte += "zelkor_pw=''\n";
  }
  programme::block(*text, "PANEL_PY", *funktion);
  programme::block(*text, "SEITE", seite);
  programme::block(*text, "NGINX", nginx);
  programme::block(*text, "SPERRE", *jail);
  programme::block(*text, "WERTE", werte);
  return text;
}

std::string erklaere(std::int32_t code, std::string_view ausgabe) {
  // Most codes count only together with their marker line: code 4 without NICHT_VORBEREITET falls
  // through to the general sentence with "Code 4". Codes 9, 10 and 12 are explained without that
  // test and show "—" when the marker's detail is missing.
  switch (code) {
    case 4:
      if (programme::hat_zeile(ausgabe, "NICHT_VORBEREITET"))
        return "Der Server ist noch nicht vorbereitet (Bots → Server-Zugang → Server vorbereiten).";
      break;
    case 5:
      if (programme::hat_zeile(ausgabe, "NGINX_FEHLER"))
        return "Nginx hat den Eintrag für /panel abgelehnt; er ist wieder entfernt.";
      break;
    case 8:
      if (programme::hat_zeile(ausgabe, "WEG_BELEGT"))
        return "Unter /panel antwortet auf dem Server schon etwas anderes. Die App nimmt diesen Weg nicht weg.";
      break;
    case 9:
      return fmt::format("Zelkor·Core Control antwortet unter /panel/ nicht wie erwartet (Antwort {}).",
                         rest_nach(ausgabe, "WEG_ANTWORTET_NICHT"));
    case 10:
      return fmt::format("Die Anmeldung an Zelkor·Core Control klappt nicht (Antwort {}).",
                         rest_nach(ausgabe, "ANMELDUNG_GEHT_NICHT"));
    case 11:
      if (programme::hat_zeile(ausgabe, "PASSWORT_FEHLT"))
        return "Für Zelkor·Core Control ist noch kein Passwort vergeben — bitte eines eintragen.";
      break;
    case 12:
      return fmt::format(
          "Die Gruppe „{}“, unter der Nginx auf dem Server läuft, gibt es dort nicht (Eintrag „user“ in "
          "/etc/nginx/nginx.conf). Ohne sie könnte jeder auf dem Server das Steuer-Passwort der Bots lesen — "
          "Zelkor·Core "
          "Control ist deshalb nicht eingerichtet.",
          rest_nach(ausgabe, "GRUPPE_FEHLT"));
    case 13:
      if (programme::hat_zeile(ausgabe, "BENUTZER_ANDERS"))
        return "Das Passwort auf dem Server gehört zu einem anderen Benutzernamen. Für einen neuen Namen bitte auch "
               "ein "
               "neues Passwort eintragen.";
      break;
    default:
      break;
  }
  // Also reached with code 0 when the script ended without the line FERTIG; the text then says
  // "Code 0".
  return fmt::format("Zelkor·Core Control einrichten gescheitert (Code {}).", code);
}

void setze(AppState& zustand, const std::string& key, const std::string& wert) {
  auto db = zustand.db.sperren();
  // Without a database the value is dropped silently, and a failed write is only logged. Callers
  // get no sign of either, so a finished installation is not turned into an error by a setting.
  if (!db) return;
  if (auto r = config::settings::schreiben(**db, key, wert); !r)
    log()->warn("{} nicht gespeichert: {}", key, r.error());
}

std::optional<std::string> merker(db::Verbindung& v, const std::string& key) {
  auto w = config::settings::gespeichert(v, key);
  if (!w) return std::nullopt;
  return *w;
}

// Clears only the mark that the panel is set up, since it belonged to the previous server. The
// stored user name stays and is still answered by web_panel_stand.
void adresse_gewechselt(App& app) {
  if (!app.hat_zustand()) return;
  setze(app.zustand(), kEingerichtet, "");
}

asio::awaitable<std::expected<PanelStand, fehler::Fehler>> web_panel_einrichten(std::string benutzer,
                                                                                std::optional<std::string> passwort,
                                                                                App& app, AppState& zustand) {
  auto host = server_zugang::server_host();
  if (!host) co_return std::unexpected(host.error());
  // panel_skript would refuse this host as well; testing here gives the user a message that says
  // what to enter instead.
  if (ipv6(*host))
    co_return std::unexpected(fmt::format(
        "Die Server-Adresse {} ist eine IPv6-Adresse. Zelkor·Core Control braucht die IPv4-Adresse des Servers: bitte "
        "unter Bots, „Server-Zugang“ eintragen und „Verbindung prüfen“.",
        *host));
  const std::string name(trimmen_ascii(benutzer));
  std::optional<std::string> neu;
  // A password of nothing but whitespace counts as none given, which leaves the decision to the
  // script: codes 11 and 13 answer that one is needed.
  if (passwort && !trimmen_ascii(*passwort).empty()) neu = std::string(trimmen_ascii(*passwort));
  std::string sprache = "de";
  // The database lock lasts only for this statement, so it is not held while the coroutine waits
  // for the server.
  if (auto db = zustand.db.sperren())
    if (auto s = merker(**db, "language")) sprache = *s;

  auto skript = panel_skript(name, neu ? std::optional<std::string_view>(*neu) : std::nullopt, sprache, *host);
  if (!skript) co_return std::unexpected(skript.error());
  auto lauf = co_await server_zugang::ausfuehren(std::move(*skript), kFrist, app);
  if (!lauf) co_return std::unexpected(lauf.error());

  const std::string url = adresse(*host);
  // Exit code 0 alone is not enough; the script must also have printed FERTIG, which shows that it
  // got to its end.
  const bool ok = lauf->code == 0 && programme::hat_zeile(lauf->stdout, "FERTIG");
  const std::string meldung = ok ? "" : erklaere(lauf->code, lauf->stdout);
  // Both outcomes are recorded, success with address and user, failure with the message. Runs that
  // ended in a runner error have already returned above and leave no entry here.
  if (auto db = zustand.db.sperren()) {
    nlohmann::ordered_json p;
    if (ok) {
      p["url"] = url;
      p["user"] = name;
    } else {
      p["error"] = meldung;
    }
    db::log_aktivitaet(**db, "bot", ok ? "panel_ok" : "panel_failed", p);
  }
  if (!ok) {
    log()->warn("Control Panel nicht eingerichtet (Code {}): {}", lauf->code, meldung);
    co_return std::unexpected(meldung);
  }
  // Missing fail2ban does not undo the success: the panel is in place and only the log mentions
  // it.
  if (programme::hat_zeile(lauf->stdout, "SPERRE_FEHLT"))
    log()->warn("fail2ban fehlt auf dem Server: keine Sperre für das Panel");
  // Written only after a confirmed success, so a failed attempt leaves the earlier settings as
  // they were. Each call takes the database lock for itself, after the block above has released
  // its own.
  setze(zustand, kEingerichtet, "ja");
  setze(zustand, kBenutzer, name);
  co_return PanelStand{true, name, url};
}

// Reads only local settings and does not contact the server. The address is filled in whenever a
// valid host is stored, even if no panel was set up; without a database, eingerichtet and benutzer
// keep their defaults.
PanelStand web_panel_stand(AppState& zustand) {
  PanelStand s;
  if (auto host = server_zugang::server_host()) s.adresse = adresse(*host);
  // Comparing the optional directly makes a missing entry count as false, just like the empty text
  // left by adresse_gewechselt.
  if (auto db = zustand.db.sperren()) s.eingerichtet = merker(**db, kEingerichtet) == "ja";
  if (auto db = zustand.db.sperren()) s.benutzer = merker(**db, kBenutzer);
  return s;
}

}  // namespace web_panel
