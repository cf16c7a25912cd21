// What the scripts are built from: the templates and programs built into the
// application, and the fixed texts the scripts write.
#include "modules/programme/skripte.hpp"

#include <mutex>

#include <fmt/format.h>

#include "platform/eingebettet.hpp"
#include "platform/leerraum.hpp"

namespace programme {

// ---------------------------------------------------------------- templates

std::expected<std::string, std::string> eingebaut(std::string_view pfad) {
  // The embedded text is returned as a copy, so callers may fill in placeholders without touching
  // the original. A missing file is an error that names its path.
  auto text = eingebettet::finde(eingebettet::server_dateien(), pfad);
  if (!text) return std::unexpected(fmt::format("Diese Fassung der App enthält die Server-Datei „{}“ nicht.", pfad));
  return std::string(*text);
}

// The search text includes the line feed, so an empty inhalt removes the whole line and a
// non-empty one must end in a line feed or the next template line joins it. Just the first
// occurrence is replaced, and a template without the placeholder stays unchanged without an error.
void block(std::string& text, std::string_view name, std::string_view inhalt) {
  std::string zeile = fmt::format("#@{}@\n", name);
  auto i = text.find(zeile);
  if (i == std::string::npos) return;
  text.replace(i, zeile.size(), inhalt);
}

// The search resumes behind the inserted value, so a value containing its own placeholder is not
// replaced again and the loop ends. With "__PORT__" and "8101" it goes on at i + 4. The
// placeholder must not be empty, since an empty one matches everywhere.
void setze(std::string& text, std::string_view platzhalter, std::string_view wert) {
  for (auto i = text.find(platzhalter); i != std::string::npos; i = text.find(platzhalter, i + wert.size()))
    text.replace(i, platzhalter.size(), wert);
}

std::expected<std::string, std::string> vorlage(std::string_view name) {
  auto text = eingebaut(fmt::format("skripte/{}", name));
  if (!text) return text;
  auto kopf = eingebaut("skripte/kopf.sh");
  if (!kopf) return kopf;
  block(*text, "KOPF", *kopf);
  return text;
}

std::expected<std::string, std::string> vorlage(
    std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> werte) {
  auto text = vorlage(name);
  if (!text) return text;
  // Replacement follows the order given, so a later placeholder occurring inside an earlier value
  // would be replaced too.
  for (auto [platzhalter, wert] : werte) setze(*text, platzhalter, wert);
  return text;
}

// This is stricter than the shell, which ends a here-document only at an exact match: the marker
// followed by a blank or carriage return counts as well. Leading blanks are kept, so an indented
// marker does not count.
bool enthaelt_marke(std::string_view inhalt, std::string_view marke) {
  for (std::string_view z : leerraum::zeilen(inhalt)) {
    while (!z.empty() &&
           (z.back() == ' ' || z.back() == '\t' || z.back() == '\r' || z.back() == '\v' || z.back() == '\f'))
      z.remove_suffix(1);
    if (z == marke) return true;
  }
  return false;
}

std::expected<std::string, std::string> panel_funktion() {
  // The program travels in a here-document and python3 reads it from standard input through "-",
  // leaving "$@" for its arguments. The marker is appended directly, so panel.py must end in a
  // line feed.
  auto prog = eingebaut("skripte/panel.py");
  if (!prog) return prog;
  if (enthaelt_marke(*prog, "ZELKOR_PY")) return std::unexpected(std::string("panel.py: Ende-Markierung im Programm."));
  // Isolated: root's Python reads nothing from the session's folder or
  // environment.
  return "zelkor_panel() {\n  timeout 30 python3 -I - \"$@\" <<'ZELKOR_PY'\n" + *prog + "ZELKOR_PY\n}\n";
}

// ---------------------------------------------------------------- programs

namespace {
// Guards ersatz, which installieren may replace while another thread reads it in eingebaut.
std::mutex ersatz_sperre;
std::optional<Programme> ersatz;
}  // namespace

void Programme::installieren(std::optional<Programme> neu) {
  std::lock_guard l(ersatz_sperre);
  ersatz = std::move(neu);
}

std::expected<Programme, std::string> Programme::eingebaut() {
  {
    // The replacement is copied out while the lock is held. The lock is released before the
    // built-in texts are gathered.
    std::lock_guard l(ersatz_sperre);
    if (ersatz) return *ersatz;
  }
  Programme p;
  for (auto [name, ziel] : {std::pair<std::string_view, std::string*>{"bot.py", &p.bot},
                            {"webhook.py", &p.webhook},
                            {"texte.py", &p.texte},
                            {"boerse.py", &p.boerse},
                            {"wecker_abfrage.py", &p.wecker_abfrage},
                            {"waechter.py", &p.waechter},
                            {"boerse_lesen.py", &p.boerse_lesen},
                            {"requirements.txt", &p.requirements}}) {
    // The namespace is spelled out because inside this class plain eingebaut means the static
    // member without parameters. One missing file fails the whole call, and the partly filled p is
    // dropped.
    auto text = programme::eingebaut(name);
    if (!text) return std::unexpected(text.error());
    *ziel = std::move(*text);
  }
  // The control panel's page, once the application holds one.
  if (auto seite = eingebettet::finde(eingebettet::server_dateien(), "panel/index.html"))
    p.panel_seite = std::string(*seite);
  return p;
}

// ---------------------------------------------------------------- fixed texts

std::string dienst(const bot_vorlage::BotEinstellung& e) {
  // The bot's folder serves as home, working directory and sole ReadWritePaths entry.
  // ProtectSystem=strict makes the file system read-only, so without that entry the bot could not
  // write its own files. uvicorn finds webhook.py through the working directory and listens on the
  // loopback address, so e.port must be the port ort_block forwards to.
  std::string dir = fmt::format("{}/{}", kWurzel, e.slug);
  return fmt::format(
      "[Unit]\n"
      "Description=Zelkor·Core Bot {0}\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "User=zelkor\n"
      "Group=zelkor\n"
      "Environment=HOME={1}\n"
      "WorkingDirectory={1}\n"
      "ExecStart=/opt/zelkor-bots/venv/bin/python -m uvicorn webhook:app --host 127.0.0.1 --port {2}\n"
      "Restart=always\n"
      "RestartSec=5\n"
      "NoNewPrivileges=yes\n"
      "ProtectSystem=strict\n"
      "ProtectHome=yes\n"
      "PrivateTmp=yes\n"
      "ReadWritePaths={1}\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      e.slug, dir, e.port);
}

// For "abc" the exact path /abc uses the tighter zone and everything below /abc/ the wider one,
// while /abcd matches neither. proxy_pass has no path of its own, so the bot receives the request
// path unchanged.
std::string ort_block(std::string_view k, std::uint16_t port) {
  return fmt::format(
      "    # Zelkor·Core Bot {0}\n"
      "    location = /{0} {{\n"
      "        limit_req zone=zelkor_bots burst=20 nodelay;\n"
      "        proxy_pass http://127.0.0.1:{1};\n"
      "        proxy_set_header Host $host;\n"
      "        proxy_set_header X-Real-IP $remote_addr;\n"
      "    }}\n"
      "    location /{0}/ {{\n"
      "        limit_req zone=zelkor_status burst=60 nodelay;\n"
      "        proxy_pass http://127.0.0.1:{1};\n"
      "        proxy_set_header Host $host;\n"
      "        proxy_set_header X-Real-IP $remote_addr;\n"
      "    }}\n",
      k, port);
}

// 30r/m is one request every two seconds and 180r/m three per second, counted per client address
// across all bots together. With ort_block's burst=20 nodelay, 21 requests at once pass to a bot,
// and the next gets 429 until a place frees up.
std::string nginx_bremse() {
  return "# Zelkor·Core: Mengenbremse für die Bots\n"
         "limit_req_zone $binary_remote_addr zone=zelkor_bots:10m rate=30r/m;\n"
         "limit_req_zone $binary_remote_addr zone=zelkor_status:10m rate=180r/m;\n"
         "limit_req_status 429;\n";
}

// With the random delay the check starts between 07:00 and 07:15 on Sunday. Persistent makes up
// for a Sunday on which the server was off.
std::string woche_timer() {
  return "[Unit]\n"
         "Description=Zelkor·Core Wochenprüfung, sonntags\n"
         "\n"
         "[Timer]\n"
         "OnCalendar=Sun *-*-* 07:00:00\n"
         "Persistent=true\n"
         "RandomizedDelaySec=15min\n"
         "\n"
         "[Install]\n"
         "WantedBy=timers.target\n";
}

}  // namespace programme
