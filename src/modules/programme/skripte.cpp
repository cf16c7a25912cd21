// The scripts that set up, update, feed and remove bots and prepare the
// server, the fragments in them that write a file, and the readers of what
// the scripts print.
#include "modules/programme/skripte.hpp"

#include <cmath>

#include <fmt/format.h>

#include "platform/json_hilfe.hpp"
#include "platform/leerraum.hpp"
#include "platform/weburl.hpp"

namespace programme {
namespace {

using leerraum::trimmen_ascii;

// Path characters are limited to ASCII letters, digits and "/._-", so a checked path holds no
// quote, blank or dollar sign and can stand between single quotes in a shell line. Bytes of an
// umlaut fail as well.
bool pfad_zeichen(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
         c == '_' || c == '-';
}

// The pieces of one file write, kept apart because datei puts them on separate lines while
// datei_glied joins them with &&. Both keep the order anfang, weg, here-document, modus,
// umbenennen.
struct Teile {
  std::string anfang;      // mktemp, up to the here-document
  std::string modus;       // chmod of the temporary file
  std::string weg;         // the temporary file goes however the script ends
  std::string umbenennen;  // mv over the target
  std::string inhalt;      // the body, marker line included
};

std::expected<Teile, std::string> datei_teile(std::string_view pfad, std::string_view inhalt, std::string_view modus) {
  // The length test comes first, so front() and back() are not reached for an empty path. "/"
  // alone, a path ending in "/" and any ".." are refused, even inside a name such as "/a..b".
  bool plain =
      pfad.size() > 1 && pfad.front() == '/' && pfad.back() != '/' && pfad.find("..") == std::string_view::npos;
  for (char c : pfad) plain = plain && pfad_zeichen(c);
  // The mode goes unquoted into the chmod line, so just these two literal values are let through.
  if (!plain || (modus != "644" && modus != "600"))
    return std::unexpected(fmt::format("{}: kein gültiger Pfad für eine Datei auf dem Server.", pfad));
  // A content line equal to the marker would close the here-document early, and the shell would
  // run the rest of the content as commands.
  if (enthaelt_marke(inhalt, kEndeMarke))
    return std::unexpected(fmt::format("{}: Inhalt enthält die Ende-Markierung.", pfad));
  // For "/etc/nginx/conf.d/zelkor-bremse.conf" the last slash is at 17, giving the folder
  // "/etc/nginx/conf.d" and the name "zelkor-bremse.conf". For "/x" it is at 0, and the folder
  // stays "/" instead of becoming empty.
  auto schnitt = pfad.rfind('/');
  std::string_view ordner = pfad.substr(0, schnitt == 0 ? 1 : schnitt);
  std::string_view name = pfad.substr(schnitt + 1);
  // Below the bots' root the folders may belong to a bot's user: the file is
  // made in root's own folder and only renamed into place.
  std::string wurzel_mit = std::string(kWurzel) + "/";
  // "/opt/zelkor-bots/abc/bot.py" gets its temporary file directly in /opt/zelkor-bots. The slash
  // at the end of wurzel_mit keeps a sibling such as "/opt/zelkor-bots2/x" from matching.
  if (pfad.starts_with(wurzel_mit)) ordner = kWurzel;
  Teile t;
  // mktemp replaces the X's with random characters, so the temporary name does not end in ".conf"
  // and an nginx include of "*.conf" passes over it. The root folder is written as nothing here to
  // avoid "//.name".
  t.anfang = fmt::format("zelkor_neu=$(mktemp '{}/.{}.XXXXXX')", ordner == "/" ? "" : ordner, name);
  // A failed write must not leave a root-only copy behind (it may be a
  // half-written config.json with keys): the script's exit removes it.
  t.weg = "zelkor_weg+=(\"$zelkor_neu\")";
  // The mode is set before the rename, so the target never appears under its final name with
  // mktemp's owner-only mode when 644 is wanted.
  t.modus = fmt::format("chmod {} \"$zelkor_neu\"", modus);
  // With -T a target that is an existing directory makes mv fail instead of moving the file into
  // it.
  t.umbenennen = fmt::format("mv -fT \"$zelkor_neu\" '{}'", pfad);
  t.inhalt = std::string(inhalt);
  // The marker has to start its own line. Content "abc" therefore arrives as "abc" plus a line
  // feed, and empty content as a file with one empty line.
  if (t.inhalt.empty() || t.inhalt.back() != '\n') t.inhalt += '\n';
  t.inhalt += std::string(kEndeMarke) + "\n";
  return t;
}

// The file written as links of an AND-chain, for places where the shell does
// not stop on a failure (conditions): every link after the here-document
// line waits for the one before. The chain must be continued by a command.
std::expected<std::string, std::string> datei_glied(std::string_view pfad, std::string_view inhalt,
                                                    std::string_view modus) {
  auto t = datei_teile(pfad, inhalt, modus);
  if (!t) return std::unexpected(t.error());
  // The body of a here-document starts on the line after its "<<", so every link of this file
  // stands on that first line and the body follows. The && before the line break then carries the
  // chain on to whatever command comes after the marker line.
  return fmt::format("{} && {} && cat > \"$zelkor_neu\" <<'{}' && {} && {} &&\n{}", t->anfang, t->weg, kEndeMarke,
                     t->modus, t->umbenennen, t->inhalt);
}

// A server address a script may carry: a host name or an IPv4 address. IPv6
// addresses are refused; every address the setup builds would need brackets.
bool host_tauglich(std::string_view host) {
  // 253 characters is the longest DNS name. A leading "-" is refused because a command line would
  // read the address as an option.
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
      return false;
  return true;
}

// The control panel's part: its page written anew (when this version holds
// one) and its bot list rebuilt, both only where the panel is installed. A
// failure here never fails the script around it.
std::expected<std::string, std::string> panel_block(const Programme& p, bool liste) {
  // The page's links are built first and the surrounding condition is added at the end. `liste`
  // says whether the bot list is rebuilt too.
  std::string kette;
  if (p.panel_seite) {
    auto g = datei_glied(std::string(kWurzel) + "/panel/index.html", *p.panel_seite, "644");
    if (!g) return g;
    kette += *g;
  }
  // With no page and no list there is nothing to do. The empty text makes block() drop the
  // placeholder line altogether.
  if (!liste && kette.empty()) return std::string();
  std::string aus;
  // The shell function has to be defined before the condition below calls it, so its text goes in
  // front.
  if (liste) {
    auto funktion = panel_funktion();
    if (!funktion) return funktion;
    aus += *funktion;
  }
  // kette is empty or ends in "&&", so a command must follow: the list rebuild or a plain "true".
  // The failing group is the condition of an if, so its failure prints a FEHLER line and the
  // script goes on.
  aus += "if [ -f /opt/zelkor-bots/panel/index.html ]; then\n  if ! { " + kette +
         (liste ? "zelkor_panel liste" : "true") + "; }; then echo \"FEHLER Control Center nicht erneuert\"; fi\nfi\n";
  return aus;
}

std::string wurzel_pfad(std::string_view kennung, std::string_view name) {
  return fmt::format("{}/{}/{}", kWurzel, kennung, name);
}

// The five programs of one bot, in their order.
std::expected<std::string, std::string> bot_programme(std::string_view kennung, const Programme& p) {
  std::string aus;
  // The pairs hold pointers, so the program texts are not copied before they are written. The
  // first one that datei refuses ends the whole build with its error.
  for (auto [name, text] : {std::pair<std::string_view, const std::string*>{"bot.py", &p.bot},
                            {"webhook.py", &p.webhook},
                            {"texte.py", &p.texte},
                            {"boerse.py", &p.boerse},
                            {"wecker_abfrage.py", &p.wecker_abfrage}}) {
    auto f = datei(wurzel_pfad(kennung, name), *text, "644");
    if (!f) return f;
    aus += *f;
  }
  return aus;
}

// A comma goes before every value but the first, so an empty list gives "[]".
std::string python_zahl_liste(const std::vector<double>& werte) {
  std::string aus = "[";
  for (std::size_t i = 0; i < werte.size(); ++i) aus += (i ? "," : "") + bot_vorlage::python_zahl(werte[i]);
  return aus + "]";
}

}  // namespace

// ---------------------------------------------------------------- files

std::expected<std::string, std::string> datei(std::string_view pfad, std::string_view inhalt, std::string_view modus) {
  // The commands stand on lines of their own without &&, so this form belongs where the shell
  // itself stops at a failed command. Inside a condition datei_glied is the one to use.
  auto t = datei_teile(pfad, inhalt, modus);
  if (!t) return std::unexpected(t.error());
  return fmt::format("umask 077\n{}\n{}\ncat > \"$zelkor_neu\" <<'{}'\n{}{}\n{}\n", t->anfang, t->weg, kEndeMarke,
                     t->inhalt, t->modus, t->umbenennen);
}

// ---------------------------------------------------------------- watchdog

std::expected<std::string, std::string> waechter_teil(const Programme& p) {
  // A oneshot service makes a single pass and ends, and the timer of the same name starts the
  // next. A pass still running when the timer fires is not started a second time.
  const std::string waechter_dienst =
      "[Unit]\n"
      "Description=Zelkor·Core Wächter — startet stehende Bots neu und meldet es über Telegram\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart=/usr/bin/python3 -I /opt/zelkor-bots/waechter.py\n";
  // Without AccuracySec systemd may shift a timer by up to a minute, which would make the gaps
  // between one-minute passes uneven.
  const std::string waechter_timer =
      "[Unit]\n"
      "Description=Zelkor·Core Wächter, jede Minute\n"
      "\n"
      "[Timer]\n"
      "OnCalendar=minutely\n"
      "AccuracySec=5s\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n";
  // The same program as the watchdog's; just the argument "woche" selects the weekly check. The
  // unit has no [Install] section because its timer starts it.
  const std::string woche_dienst =
      "[Unit]\n"
      "Description=Zelkor·Core Wochenprüfung — trägt die Einstellung der Bots noch?\n"
      "\n"
      "[Service]\n"
      "Type=oneshot\n"
      "ExecStart=/usr/bin/python3 -I /opt/zelkor-bots/waechter.py woche\n";

  // Inside a condition the shell does not stop at a failure: each file is a
  // link of one chain, so a failed write ends the chain and reports FEHLER,
  // and no half-written file is ever moved into place.
  auto kette = [](std::initializer_list<std::tuple<std::string, std::string_view, std::string_view>> dateien)
      -> std::expected<std::string, std::string> {
    // The result ends in "&&" and a line break, so every use below has to put a command right
    // after it.
    std::string aus;
    for (auto& [pfad, inhalt, modus] : dateien) {
      auto g = datei_glied(pfad, inhalt, modus);
      if (!g) return g;
      aus += *g;
    }
    return aus;
  };
  // The programs come before the units that start them, and the timer is enabled only after the
  // whole chain, so it cannot fire for a file that failed to arrive.
  auto erste = kette({{"/opt/zelkor-bots/waechter.py", p.waechter, "644"},
                      {"/opt/zelkor-bots/texte.py", p.texte, "644"},
                      {"/opt/zelkor-bots/boerse_lesen.py", p.boerse_lesen, "644"},
                      {"/etc/systemd/system/zelkor-waechter.service", waechter_dienst, "644"},
                      {"/etc/systemd/system/zelkor-waechter.timer", waechter_timer, "644"}});
  if (!erste) return erste;
  // These four files are overwritten with a one-line comment whether or not they were there
  // before. The chain is valid only where the engine folder exists, because mv cannot create the
  // folder.
  auto maschine =
      kette({{"/opt/zelkor-bots/engine/optimizer.py", "# entfernt: Rechnung auf dem Server von Zelkor-Core\n", "644"},
             {"/opt/zelkor-bots/engine/optimizer.cpython-312-x86_64-linux-gnu.so", "# entfernt\n", "644"},
             {"/opt/zelkor-bots/engine/optimizer.cpython-313-x86_64-linux-gnu.so", "# entfernt\n", "644"},
             {"/opt/zelkor-bots/engine/optimizer.cpython-314-x86_64-linux-gnu.so", "# entfernt\n", "644"}});
  if (!maschine) return maschine;
  auto zweite = kette({{"/etc/systemd/system/zelkor-woche.service", woche_dienst, "644"},
                       {"/etc/systemd/system/zelkor-woche.timer", woche_timer(), "644"}});
  if (!zweite) return zweite;
  // Both conditions end in daemon-reload, then enable: systemd must read the new units before the
  // timer is started. The timeouts turn a hanging systemctl into a failure. In the second, the
  // braces around the engine chain matter: without them a missing folder would skip just the first
  // link after || and the remaining links would still run. The two parts report separately, so a
  // failed weekly check does not mark the watchdog as failed.
  return "if { " + *erste +
         "timeout 30 systemctl daemon-reload && timeout 30 systemctl enable --now zelkor-waechter.timer >/dev/null "
         "2>&1; "
         "}; then\n"
         "  echo \"SCHRITT Wächter: prüft jede Minute die Bots\"\n"
         "else\n"
         "  echo \"FEHLER Wächter nicht eingeschaltet\"\n"
         "fi\n"
         "if { { [ ! -d /opt/zelkor-bots/engine ] || { " +
         *maschine + "true; }; } && " + *zweite +
         "timeout 30 systemctl daemon-reload && timeout 30 systemctl enable --now zelkor-woche.timer >/dev/null 2>&1; "
         "}; then\n"
         "  echo \"SCHRITT Wochenprüfung: rechnet sonntags die Einstellung der Bots nach\"\n"
         "else\n"
         "  echo \"FEHLER Wochenprüfung nicht eingeschaltet\"\n"
         "fi\n";
}

// A failure line decides at once, while a success is just remembered, because a later failure must
// still override it. "SCHRITT Wochenprüfung" matches neither prefix, so output holding that line
// alone gives none.
std::optional<bool> waechter_aus(std::string_view ausgabe) {
  bool ein = false;
  for (auto z : leerraum::zeilen(ausgabe)) {
    if (z.starts_with("FEHLER Wächter")) return false;
    ein = ein || z.starts_with("SCHRITT Wächter");
  }
  if (ein) return true;
  return std::nullopt;
}

bool hat_zeile(std::string_view ausgabe, std::string_view zeile) {
  for (auto z : leerraum::zeilen(ausgabe))
    if (z == zeile) return true;
  return false;
}

// ---------------------------------------------------------------- install

std::expected<std::string, std::string> einrichtungs_skript(const bot_vorlage::BotEinstellung& e,
                                                            std::string_view config_json, std::string_view host,
                                                            const Programme& p) {
  // Settings and host are checked before any text is built, since slug and port go into file
  // paths, a systemd unit and an nginx block.
  if (auto ok = bot_vorlage::pruefe(e); !ok) return std::unexpected(ok.error());
  if (!host_tauglich(host))
    return std::unexpected(fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host));
  auto text = vorlage("einrichten.sh");
  if (!text) return text;

  auto dateien = bot_programme(e.slug, p);
  if (!dateien) return dateien;
  // All four fragments are built first and then checked in this order. The limit file belongs with
  // the location block: ort_block names the zones that nginx_bremse declares, and nginx rejects a
  // configuration that uses an undeclared zone. config.json gets 600 because it may hold keys.
  for (auto& f : {datei(wurzel_pfad(e.slug, "config.json"), config_json, "600"),
                  datei(fmt::format("/etc/systemd/system/zelkor-bot-{}.service", e.slug), dienst(e), "644"),
                  datei("/etc/nginx/conf.d/zelkor-bremse.conf", nginx_bremse(), "644"),
                  datei(fmt::format("/etc/nginx/zelkor-bots.d/{}.conf", e.slug), ort_block(e.slug, e.port), "644")}) {
    if (!f) return f;
    *dateien += *f;
  }
  auto panel = panel_block(p, true);
  if (!panel) return panel;
  auto waechter = waechter_teil(p);
  if (!waechter) return waechter;

  // Inline placeholders are replaced before the blocks go in. The other way round, a configuration
  // value that happens to contain "__PORT__" would be rewritten inside config.json.
  setze(*text, "__KENNUNG__", e.slug);
  setze(*text, "__PORT__", std::to_string(e.port));
  setze(*text, "__HOST__", host);
  block(*text, "DATEIEN", *dateien);
  block(*text, "PANEL", *panel);
  block(*text, "WAECHTER", *waechter);
  return text;
}

// ---------------------------------------------------------------- prepare

std::expected<std::string, std::string> vorbereitungs_skript(std::optional<std::string_view> host, const Programme& p) {
  auto text = vorlage("vorbereiten.sh");
  if (!text) return text;

  std::string zertifikat;
  std::string sni;
  // An unsuitable address is not an error here, unlike in einrichtungs_skript: it takes the same
  // branch as no address at all.
  if (host && host_tauglich(*host)) {
    auto funktion = eingebaut("skripte/zertifikat.sh");
    if (!funktion) return funktion;
    zertifikat = std::move(*funktion);
    const std::string h(*host);
    // Port 80 answers just the path that ACME HTTP validation asks for, and 404 for everything
    // else. nginx appends the full request path to root, so the challenge files lie under
    // /var/www/zelkor-acme/.well-known/acme-challenge/. Doubled braces are fmt's escape for one.
    auto acme = datei("/etc/nginx/sites-available/zelkor-acme",
                      fmt::format("server {{\n"
                                  "    listen 80;\n"
                                  "    server_name {};\n"
                                  "    location /.well-known/acme-challenge/ {{\n"
                                  "        root /var/www/zelkor-acme;\n"
                                  "    }}\n"
                                  "    location / {{\n"
                                  "        return 404;\n"
                                  "    }}\n"
                                  "}}\n",
                                  h),
                      "644");
    // nginx will not load a server block whose certificate file is missing, so this page has its
    // own placeholder, apart from the port 80 page that serves the validation. Certbot's live
    // folder points to the newest certificate, so the paths stay the same after a renewal.
    auto ip_seite = datei("/etc/nginx/sites-available/zelkor-ip",
                          fmt::format("server {{\n"
                                      "    listen 443 ssl;\n"
                                      "    server_name {};\n"
                                      "    ssl_certificate     /etc/zelkor-certbot/live/zelkor/fullchain.pem;\n"
                                      "    ssl_certificate_key /etc/zelkor-certbot/live/zelkor/privkey.pem;\n"
                                      "    include /etc/nginx/zelkor-bots.d/*.conf;\n"
                                      "}}\n",
                                      h),
                          "644");
    // Renewal finds a certificate only in the configuration folder it was issued into. This folder
    // must stay the one the ssl_certificate paths above start with.
    const std::string ordner =
        "--config-dir /etc/zelkor-certbot --work-dir /var/lib/zelkor-certbot --logs-dir /var/log/zelkor-certbot";
    auto dienst_text = datei("/etc/systemd/system/zelkor-zertifikat.service",
                             "[Unit]\nDescription=Zelkor-Core: Zertifikat erneuern\n[Service]\nType=oneshot\n"
                             "ExecStart=/opt/zelkor-certbot/bin/certbot renew --quiet " +
                                 ordner + "\n",
                             "644");
    // Runs start at 04:23 and 16:23 plus a random delay, so between 04:23 and 05:08 and between
    // 16:23 and 17:08. Persistent makes up for a run missed while the server was off.
    auto timer_text = datei("/etc/systemd/system/zelkor-zertifikat.timer",
                            "[Unit]\nDescription=Zelkor-Core: Zertifikat zweimal taeglich pruefen\n[Timer]\n"
                            "OnCalendar=*-*-* 04,16:23:00\nRandomizedDelaySec=45min\nPersistent=true\n"
                            "[Install]\nWantedBy=timers.target\n",
                            "644");
    for (auto* f : {&acme, &ip_seite, &dienst_text, &timer_text})
      if (!*f) return *f;
    setze(zertifikat, "__ART__",
          weburl::ipv4_punktiert(h) ? fmt::format("--preferred-profile shortlived --ip-address {}", h)
                                    : fmt::format("-d {}", h));
    // As with the main template, the inline values go in before the blocks, so the finished file
    // fragments are not searched for placeholders.
    setze(zertifikat, "__HOST__", h);
    block(zertifikat, "ACME_SEITE", *acme);
    block(zertifikat, "IP_SEITE", *ip_seite);
    block(zertifikat, "ERNEUERUNG", *dienst_text + *timer_text);
    // A host name is asked for by name, as the application will ask.
    if (!weburl::ipv4_punktiert(h)) sni = fmt::format("-servername {}", h);
  } else {
    // The stub prints one step and succeeds, so preparing the server does not fail for want of an
    // address.
    zertifikat =
        "zelkor_zertifikat() { echo \"SCHRITT Zertifikat: keine Server-Adresse, es bleibt beim eigenen Zertifikat\"; "
        "}\n";
  }

  auto anforderungen = datei("/opt/zelkor-bots/requirements.txt", p.requirements, "644");
  if (!anforderungen) return anforderungen;
  auto waechter = waechter_teil(p);
  if (!waechter) return waechter;
  // The name "_" matches no real host, so this block answers only as the default server of port
  // 443. It includes the same bot locations as the page for the named address.
  auto eigene = datei("/etc/nginx/sites-available/zelkor-bots",
                      "server {\n"
                      "    listen 443 ssl;\n"
                      "    server_name _;\n"
                      "    ssl_certificate     /etc/ssl/zelkor/bots.crt;\n"
                      "    ssl_certificate_key /etc/ssl/zelkor/bots.key;\n"
                      "    include /etc/nginx/zelkor-bots.d/*.conf;\n"
                      "}\n",
                      "644");
  if (!eigene) return eigene;

  // pip checks every package against its hash once the list carries them.
  setze(*text, "__HASHPRUEFUNG__", p.requirements.find("--hash=") != std::string::npos ? "--require-hashes" : "");
  // sni stays empty for an IPv4 address or no address, which removes the placeholder: TLS server
  // names may not be IP addresses.
  setze(*text, "__SNI__", sni);
  block(*text, "ZERTIFIKAT", zertifikat);
  block(*text, "ANFORDERUNGEN", *anforderungen);
  block(*text, "WAECHTER", *waechter);
  block(*text, "EIGENE_SEITE", *eigene);
  return text;
}

std::vector<std::string> schritt_zeilen(std::string_view ausgabe) {
  std::vector<std::string> liste;
  for (auto z : leerraum::zeilen(ausgabe)) {
    // Repeated prefixes are all removed, so "SCHRITT SCHRITT Pakete" gives "Pakete". FEHLER lines
    // keep their prefix below, which is how a caller tells a failure from a step.
    if (z.starts_with("SCHRITT ")) {
      while (z.starts_with("SCHRITT ")) z.remove_prefix(8);
      liste.emplace_back(z);
    } else if (z == "FERTIG" || z.starts_with("FEHLER ")) {
      liste.emplace_back(z);
    }
  }
  return liste;
}

std::optional<std::string> tls_abdruck_aus(std::string_view ausgabe) {
  for (auto z : leerraum::zeilen(ausgabe)) {
    if (!z.starts_with("TLSABDRUCK ")) continue;
    std::string hex;
    // The prefix "TLSABDRUCK " is 11 characters long. A SHA-256 digest printed as "AB:CD:…" has 32
    // pairs, and dropping the colons and lowering the letters leaves 64 digits.
    for (char c : trimmen_ascii(z.substr(11)))
      if (c != ':') hex += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    // A malformed first line ends the search with none; later TLSABDRUCK lines are not tried in
    // its place.
    if (hex.size() != 64) return std::nullopt;
    for (char c : hex)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return hex;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- update, remove

std::expected<std::string, std::string> aktualisierungs_skript(std::string_view kennung, const Programme& p) {
  // Just the programs, the request limits, the panel page and the watchdog are built here. No
  // config.json, service unit or location block is generated, so this function needs no settings
  // beyond the kennung.
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) return std::unexpected(ok.error());
  auto text = vorlage("aktualisieren.sh");
  if (!text) return text;
  auto programme = bot_programme(kennung, p);
  if (!programme) return programme;
  auto bremse = datei("/etc/nginx/conf.d/zelkor-bremse.conf", nginx_bremse(), "644");
  if (!bremse) return bremse;
  // No list rebuild is asked for here. Without a built-in page the result is empty and the PANEL
  // line disappears.
  auto panel = panel_block(p, false);
  if (!panel) return panel;
  auto waechter = waechter_teil(p);
  if (!waechter) return waechter;
  setze(*text, "__KENNUNG__", kennung);
  block(*text, "PROGRAMME", *programme);
  block(*text, "PANEL", *panel);
  block(*text, "BREMSE", *bremse);
  block(*text, "WAECHTER", *waechter);
  return text;
}

std::expected<std::string, std::string> entfernungs_skript(std::string_view kennung, bool halb) {
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) return std::unexpected(ok.error());
  auto text = vorlage("entfernen.sh");
  if (!text) return text;
  setze(*text, "__HALB__", halb ? "1" : "0");
  auto position = eingebaut("skripte/position.py");
  if (!position) return position;
  // An empty Programme has no page, so the panel's page stays untouched and just its bot list is
  // rebuilt.
  auto panel = panel_block(Programme{}, true);
  if (!panel) return panel;
  setze(*text, "__KENNUNG__", kennung);
  block(*text, "POSITION", *position);
  block(*text, "PANEL", *panel);
  return text;
}

std::expected<std::string, std::string> nachschau_skript(std::string_view kennung) {
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) return std::unexpected(ok.error());
  // Read with eingebaut rather than vorlage, so no common head is put into this script.
  auto text = eingebaut("skripte/nachschau.sh");
  if (!text) return text;
  setze(*text, "__KENNUNG__", kennung);
  return text;
}

// ---------------------------------------------------------------- account, strategy

std::expected<std::string, std::string> konto_skript(const std::vector<std::string>& kennungen, std::string_view boerse,
                                                     const nlohmann::ordered_json& felder) {
  // The kennungen become one blank-separated word list, such as "a1 b2". Each is checked before it
  // is added, and one bad entry refuses the whole push, so no script for part of the list results.
  std::string liste;
  for (auto& k : kennungen) {
    if (!bot_vorlage::pruefe_bestehende_kennung(k)) return std::unexpected(fmt::format("Ungültige Kennung „{}“.", k));
    liste += (liste.empty() ? "" : " ") + k;
  }
  nlohmann::ordered_json zugang;
  zugang["kennungen"] = kennungen;
  zugang["boerse"] = std::string(boerse);
  zugang["felder"] = felder;
  std::string inhalt = json_hilfe::kompakt(zugang);
  // The account data goes in through block(), not datei(), so the marker check that datei would
  // make has to be made here.
  if (enthaelt_marke(inhalt, kEndeMarke))
    return std::unexpected(fmt::format("{}/.zugang-neu.json: Inhalt enthält die Ende-Markierung.", kWurzel));
  auto text = vorlage("konto.sh");
  if (!text) return text;
  auto programm = eingebaut("skripte/konto.py");
  if (!programm) return programm;
  // The order protects the account fields: inline replacement is over before they enter, and
  // ZUGANG is the last block, so nothing searches or changes their text afterwards.
  setze(*text, "__KENNUNGEN__", liste);
  block(*text, "ZUSAMMENFUEHREN", *programm);
  block(*text, "ZUGANG", inhalt + "\n");
  return text;
}

std::expected<std::string, std::string> strategie_json(const std::vector<double>& eingaben,
                                                       std::string_view zeitrahmen) {
  bool gut = eingaben.size() == 12;
  // JSON has no form for NaN or infinity, so one such value refuses the set just as eleven values
  // would.
  for (double w : eingaben) gut = gut && std::isfinite(w);
  if (!gut) return std::unexpected(std::string("Die Strategie braucht genau zwölf Werte."));
  auto tf = trimmen_ascii(zeitrahmen);
  if (tf.empty()) return std::unexpected(std::string("Die Strategie braucht einen Zeitrahmen."));
  // The timeframe passes through the JSON writer for quoting and escaping. " 1h " is trimmed first
  // and ends up as "zeitrahmen":"1h".
  return fmt::format("{{\"eingaben\":{},\"zeitrahmen\":{}}}", python_zahl_liste(eingaben),
                     json_hilfe::kompakt(nlohmann::json(std::string(tf))));
}

// The strategy text is taken as it is: apart from the marker check in datei nothing here tests it
// as JSON, so callers should pass the result of strategie_json.
std::expected<std::string, std::string> strategie_skript(std::string_view kennung, std::string_view strategie) {
  if (auto ok = bot_vorlage::pruefe_kennung(kennung); !ok) return std::unexpected(ok.error());
  auto f = datei(wurzel_pfad(kennung, "strategie.json"), strategie, "644");
  if (!f) return f;
  auto kopf = eingebaut("skripte/kopf.sh");
  if (!kopf) return kopf;
  return *kopf + *f + "echo \"FERTIG\"\n";
}

// The test for config.json comes before the write, so a bot without a configuration gets no
// strategie.json. FEHLT leaves with exit code 0, which lets the caller tell a missing bot from a
// script that failed.
std::expected<std::string, std::string> uebertragungs_skript(std::string_view kennung, std::string_view strategie) {
  if (auto ok = bot_vorlage::pruefe_bestehende_kennung(kennung); !ok) return std::unexpected(ok.error());
  auto f = datei(wurzel_pfad(kennung, "strategie.json"), strategie, "644");
  if (!f) return f;
  auto kopf = eingebaut("skripte/kopf.sh");
  if (!kopf) return kopf;
  // FERTIG only once the file is in place.
  return fmt::format("{}if [ ! -f '{}/{}/config.json' ]; then echo \"FEHLT\"; exit 0; fi\n{}echo \"FERTIG\"\n", *kopf,
                     kWurzel, kennung, *f);
}

// Two sources, because a stopped bot does not listen but its port is still taken in nginx's files.
// The sed pattern cuts up to the last colon, so "[::]:443" gives 443. Ports can repeat: ort_block
// names its port twice, and a running bot's port also appears among the sockets.
const std::string_view kPortUmfrage =
    "\n"
    "ss -ltnH 2>/dev/null | awk '{print $4}' | sed 's/.*://'\n"
    "cat /etc/nginx/zelkor-bots.d/*.conf 2>/dev/null | grep -oE '127\\.0\\.0\\.1:[0-9]+' | sed 's/.*://'\n";

// Each configuration value loses every character outside the listed set, so a blank or line break
// in it cannot shift the columns: "BTC/USDT" prints as BTCUSDT. Values are cut at 100 characters.
// An unreadable config.json still gives a line, with "-" three times, and a failure or timeout of
// the query does not fail the script around it.
const std::string_view kBotUmfrage =
    "\n"
    "timeout 20 python3 - <<'ZELKOR_PY' 2>/dev/null || true\n"
    "import glob, json, os, re\n"
    "def wort(c, n):\n"
    "    v = c.get(n) if isinstance(c, dict) else None\n"
    "    v = re.sub(r'[^A-Za-z0-9._:-]', '', v) if isinstance(v, str) else ''\n"
    "    return v[:100] or '-'\n"
    "for pfad in sorted(glob.glob('/opt/zelkor-bots/*/config.json')):\n"
    "    k = os.path.basename(os.path.dirname(pfad))\n"
    "    try:\n"
    "        with open(pfad, encoding='utf-8') as f:\n"
    "            c = json.load(f)\n"
    "    except Exception:\n"
    "        c = None\n"
    "    print('BOT', k, wort(c, 'boerse'), wort(c, 'account_address'), wort(c, 'symbol'))\n"
    "ZELKOR_PY\n";

}  // namespace programme
