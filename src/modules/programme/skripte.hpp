#pragma once
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "modules/programme/bot_vorlage.hpp"

// The shell scripts that set up, update, feed and remove bots and prepare the
// server, built from the templates in server/skripte/ and the program texts
// in server/. Every builder checks each value it places: kennungen are
// [a-z0-9], hosts plain names or IPv4 addresses, file contents travel in
// quoted here-documents that cannot end early. Bot names never enter a
// script.
namespace programme {

// The texts written onto the server, as this version of the application
// holds them.
struct Programme {
  std::string bot, webhook, texte, boerse, wecker_abfrage;  // one bot's programs
  std::string waechter;                                     // watchdog and weekly check
  std::string boerse_lesen;                                 // the weekly check's reader of other exchanges
  std::string requirements;                                 // the bots' Python packages
  // The control panel's page; absent while this version holds none, and the
  // scripts then leave the page on the server as it is.
  std::optional<std::string> panel_seite;

  // From the files built into the application; a missing program is an error.
  static std::expected<Programme, std::string> eingebaut();
  // Puts other texts in place of the built-in ones for every later call of
  // eingebaut(), or the built-in ones back (nothing). For tests, as
  // schluesselbund::installieren is.
  static void installieren(std::optional<Programme> ersatz);
};

inline constexpr std::string_view kWurzel = "/opt/zelkor-bots";
inline constexpr std::string_view kEndeMarke = "ZELKOR_DATEI_ENDE";

// ---------------------------------------------------------------- files

// The fragment that writes one file (mode "644" or "600"): a private
// temporary file made by mktemp in a folder of root's (below the bots' root:
// that root, else the target's folder), filled through a quoted
// here-document, given its mode, then renamed over the target. Sets umask 077
// for the rest of the script. Refuses content with a line equal to the end
// marker, and any path that is not a plain absolute path.
std::expected<std::string, std::string> datei(std::string_view pfad, std::string_view inhalt, std::string_view modus);

// The fixed texts the scripts write.
std::string dienst(const bot_vorlage::BotEinstellung& e);
std::string ort_block(std::string_view kennung, std::uint16_t port);
std::string nginx_bremse();
std::string woche_timer();

// ---------------------------------------------------------------- scripts

// The part of the install, update and prepare scripts that installs the
// watchdog, the weekly check and the shared texts; it never ends its script.
std::expected<std::string, std::string> waechter_teil(const Programme& p);
// A line beginning "FEHLER Wächter" gives no, else one beginning
// "SCHRITT Wächter" yes, else none.
std::optional<bool> waechter_aus(std::string_view ausgabe);

// Installs one bot; `host` is the server address the reach test asks for.
std::expected<std::string, std::string> einrichtungs_skript(const bot_vorlage::BotEinstellung& e,
                                                            std::string_view config_json, std::string_view host,
                                                            const Programme& p);

// Prepares the server; the certificate part needs a host name or an IPv4
// address and is a stub otherwise.
std::expected<std::string, std::string> vorbereitungs_skript(std::optional<std::string_view> host, const Programme& p);
// "SCHRITT …" lines without their prefix, "FEHLER …" lines and "FERTIG".
std::vector<std::string> schritt_zeilen(std::string_view ausgabe);
// The first "TLSABDRUCK " line as 64 lower-case hexadecimal digits, or none.
std::optional<std::string> tls_abdruck_aus(std::string_view ausgabe);

std::expected<std::string, std::string> aktualisierungs_skript(std::string_view kennung, const Programme& p);
// `halb`: taking back a setup that broke off, whatever part of the bot is
// there (the configuration may be missing).
std::expected<std::string, std::string> entfernungs_skript(std::string_view kennung, bool halb = false);
// The look after a setup whose outcome is unknown: lines ORDNER, CONFIG,
// EINHEIT, ORT, EINGESCHALTET, AKTIV, ANTWORTET for what is there, then
// GESCHAUT. With the configuration also "KONTO <exchange> <account address>
// <testnet ja|nein>" and "SIGNAL <symbol> <timeframe>" ("-" for a value it
// lacks).
std::expected<std::string, std::string> nachschau_skript(std::string_view kennung);

// Account push: the fields are merged into each listed bot's config.json
// unless that bot trades on another exchange than `boerse`.
std::expected<std::string, std::string> konto_skript(const std::vector<std::string>& kennungen, std::string_view boerse,
                                                     const nlohmann::ordered_json& felder);

// strategie.json: {"eingaben": twelve numbers, "zeitrahmen": the timeframe}.
std::expected<std::string, std::string> strategie_json(const std::vector<double>& eingaben,
                                                       std::string_view zeitrahmen);
// Writes strategie.json right after the install, and later for a bot that
// still has its configuration ("FEHLT" otherwise).
std::expected<std::string, std::string> strategie_skript(std::string_view kennung, std::string_view strategie);
std::expected<std::string, std::string> uebertragungs_skript(std::string_view kennung, std::string_view strategie);

// Lists the ports of listening sockets and of the bots' web-server blocks.
extern const std::string_view kPortUmfrage;
// Lists the bots the server holds, one line "BOT <kennung> <exchange>
// <account address> <coin>" each ("-" for a value the configuration lacks).
extern const std::string_view kBotUmfrage;

// Whether the script output holds exactly this line (a carriage return
// before the line feed aside), as every caller reads it: the scripts echo
// their words alone on a line, and an indented or padded line is what some
// program the script ran printed, as schritt_zeilen reads it too.
bool hat_zeile(std::string_view ausgabe, std::string_view zeile);

// ---------------------------------------------------------------- for other scripts

// A template of server/skripte/ with the common head in place, and a program
// or text built into the application.
std::expected<std::string, std::string> vorlage(std::string_view name);
// The same with each inline placeholder replaced by its value; the caller
// checks the values before they come here.
std::expected<std::string, std::string> vorlage(
    std::string_view name, std::initializer_list<std::pair<std::string_view, std::string_view>> werte);
// Replaces every occurrence of an inline placeholder.
void setze(std::string& text, std::string_view platzhalter, std::string_view wert);
std::expected<std::string, std::string> eingebaut(std::string_view pfad);
// Replaces the line "#@NAME@" by a block of whole lines (or nothing).
void block(std::string& text, std::string_view name, std::string_view inhalt);
// A line of the content (trailing blanks ignored) that would end a
// here-document with this marker.
bool enthaelt_marke(std::string_view inhalt, std::string_view marke);
// The shell function zelkor_panel, which runs the control panel's
// generator (server/skripte/panel.py) as root: "zelkor_panel liste" rewrites
// panel/config.js and prints "PANEL_BOTS <n>"; "zelkor_panel gruppe" prints
// the group of nginx's workers. A missing group: "GRUPPE_FEHLT <name>", exit
// 12.
std::expected<std::string, std::string> panel_funktion();

}  // namespace programme
