/*
 * Checks the settings of one bot and turns them, with its access values, into the text of a
 * config.json. config_json runs pruefe first, so no text is built from refused settings; pruefe in
 * turn goes through the kennung, the symbols, the timeframe and the numeric limits. Numbers take
 * one shared path: zerlege splits a double into digits and exponent, and fest lays them out,
 * either for a message (kurz) or in Python's notation (python_zahl). markt_name is not called from
 * here, so a coin typed as "btc" has to go through it before pruefe, which accepts capitals only.
 * There is no mutable shared state, and failures come back as message strings.
 */
#include "modules/programme/bot_vorlage.hpp"
#include "platform/ascii.hpp"
#include "platform/leerraum.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "config/dienste.hpp"
#include "platform/json_hilfe.hpp"

namespace bot_vorlage {
namespace {

// Explicit ASCII ranges instead of isalnum keep the answer independent of the locale. The bytes of
// a UTF-8 umlaut are all above 'z' and therefore fail.
bool klein_oder_ziffer(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool gross_oder_ziffer(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool buchstabe_oder_ziffer(unsigned char c) { return klein_oder_ziffer(c) || gross_oder_ziffer(c); }

// True if every byte satisfies the rule. Empty text passes too, so callers that need content must
// test for emptiness themselves, as the checks below do.
template <class Regel>
bool nur(std::string_view s, Regel regel) {
  // Reading as unsigned char keeps bytes from 128 up positive, whatever the signedness of char on
  // the platform.
  for (unsigned char c : s)
    if (!regel(c)) return false;
  return true;
}

// Accepts NAME or dex:NAME, at most 24 bytes including the colon. "BTC" and "xyz:GOLD" pass;
// "btc", "xyz:" and ":BTC" fail.
bool symbol_gueltig(std::string_view s) {
  if (s.size() > 24) return false;
  // The split is at the first colon. A second one ends up in the name, where the
  // capitals-or-digits rule refuses it, so "a:b:C" fails.
  auto doppelpunkt = s.find(':');
  std::string_view dex = doppelpunkt == std::string_view::npos ? std::string_view{} : s.substr(0, doppelpunkt);
  std::string_view name = doppelpunkt == std::string_view::npos ? s : s.substr(doppelpunkt + 1);
  if (name.empty() || !nur(name, gross_oder_ziffer)) return false;
  // The prefix is tested only if a colon was present, because an empty dex means "no prefix"
  // without one but a missing prefix with one.
  if (doppelpunkt != std::string_view::npos && (dex.empty() || dex.size() > 8 || !nur(dex, klein_oder_ziffer)))
    return false;
  return true;
}

// The shortest decimal digits of a finite double and its decimal exponent
// (value = d.ddd × 10^exponent).
struct Ziffern {
  bool negativ = false;
  std::string ziffern;
  int exponent = 0;
};

// Splits a finite double by parsing the scientific text that to_chars writes. 100 becomes "1e+02",
// giving digits "1" and exponent 2; -2.5 becomes "-2.5e+00", giving negativ, "25" and 0. NaN and
// infinity have no such form, so both callers handle them beforehand.
Ziffern zerlege(double wert) {
  char puffer[64];
  // Without a precision argument to_chars yields the fewest digits that read back as the same
  // double. That takes well under 64 characters, so the buffer suffices.
  auto [ende, fehler] = std::to_chars(puffer, puffer + sizeof puffer, wert, std::chars_format::scientific);
  std::string_view text(puffer, static_cast<std::size_t>(ende - puffer));
  Ziffern z;
  if (!text.empty() && text.front() == '-') {
    z.negativ = true;
    text.remove_prefix(1);
  }
  auto e = text.find('e');
  // Dropping the point leaves bare digits; its place is recoverable because scientific form always
  // has exactly one digit before it.
  for (char c : text.substr(0, e))
    if (c != '.') z.ziffern += c;
  std::string_view exp = text.substr(e + 1);
  // from_chars accepts a leading minus but not a plus, so "+02" would otherwise leave the exponent
  // at 0.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), z.exponent);
  return z;
}

// Plain decimal form of the digits, without exponent.
std::string fest(const Ziffern& z, bool punkt_null) {
  const int n = static_cast<int>(z.ziffern.size());
  const int punkt = z.exponent + 1;  // digits before the decimal point
  std::string aus = z.negativ ? "-" : "";
  // The value is below 1, so zeros fill the gap after the point. For 0.05 the digits are "5" and
  // the exponent is -2, punkt is -1, and one zero goes in: "0." + "0" + "5".
  if (punkt <= 0) {
    aus += "0." + std::string(static_cast<std::size_t>(-punkt), '0') + z.ziffern;
  } else if (punkt >= n) {
    aus += z.ziffern + std::string(static_cast<std::size_t>(punkt - n), '0');
    if (punkt_null) aus += ".0";
  } else {
    // The point falls inside the digits: 12.5 has "125" and punkt 2, giving "12" + "." + "5".
    aus +=
        z.ziffern.substr(0, static_cast<std::size_t>(punkt)) + "." + z.ziffern.substr(static_cast<std::size_t>(punkt));
  }
  return aus;
}

// Shortest form for messages: 100 shows as 100, -2.5 as -2.5, never an exponent.
std::string kurz(double wert) {
  // Must come before zerlege, which can only take finite values. A refused NaN or infinite setting
  // can still reach this function through the stop-loss message.
  if (std::isnan(wert)) return "NaN";
  if (std::isinf(wert)) return wert < 0 ? "-inf" : "inf";
  return fest(zerlege(wert), false);
}

// Going through a JSON string value leaves quotes and escapes to the JSON library, so text
// containing a quote or backslash cannot break the hand-built object. The string copy is needed
// because the argument is only a view.
std::string text_json(std::string_view s) { return json_hilfe::kompakt(nlohmann::json(std::string(s))); }

}  // namespace

// Non-finite values get the spellings Python's json module uses, which are not standard JSON.
// config_json never writes them, because pruefe refuses such numbers first.
std::string python_zahl(double wert) {
  if (std::isnan(wert)) return "NaN";
  if (std::isinf(wert)) return wert < 0 ? "-Infinity" : "Infinity";
  Ziffern z = zerlege(wert);
  const int punkt = z.exponent + 1;
  // These bounds are Python's switch to exponent form, expressed in digits before the point.
  // 0.0001 has punkt -3 and stays plain, 0.00001 has -4 and becomes "1e-05"; 1e15 has 16 and stays
  // plain, 1e16 has 17 and becomes "1e+16".
  if (punkt > -4 && punkt <= 16) return fest(z, true);
  std::string aus = z.negativ ? "-" : "";
  aus += z.ziffern.substr(0, 1);
  // A single digit gets no point, so the result is "1e+16" and not "1.0e+16", while 1.5e-7 gives
  // "1.5e-07".
  if (z.ziffern.size() > 1) aus += "." + z.ziffern.substr(1);
  // The sign is always written and the exponent padded to at least two digits, as Python does;
  // three-digit exponents keep their full length.
  aus += fmt::format("e{}{:02d}", z.exponent < 0 ? '-' : '+', std::abs(z.exponent));
  return aus;
}

namespace {
// Compared exactly and in lower case. That is enough because the character check runs first and
// already refuses "Venv".
constexpr std::string_view vergeben[] = {"venv", "panel", "status", "config", "control", "updates", "webhook"};
}  // namespace

// Length and characters are checked before the reserved names, so a malformed kennung gets the
// message about its form and not the one about being taken.
std::expected<void, std::string> pruefe_bestehende_kennung(std::string_view k) {
  if (k.empty() || k.size() > 24 || !nur(k, klein_oder_ziffer))
    return std::unexpected(
        fmt::format("Die Kennung „{}“ geht nicht: 1–24 Zeichen, nur Kleinbuchstaben und Ziffern.", k));
  for (auto name : vergeben)
    if (k == name) return std::unexpected(fmt::format("Die Kennung „{}“ ist schon vergeben.", k));
  return {};
}

std::expected<void, std::string> pruefe_kennung(std::string_view k) {
  // Python's standard library (sys.stdlib_module_names) as far as a kennung
  // can spell it, with the modules newer versions added.
  static constexpr std::string_view python[] = {"abc",          "aifc",        "annotationlib",
                                                "antigravity",  "argparse",    "array",
                                                "ast",          "asynchat",    "asyncio",
                                                "asyncore",     "atexit",      "audioop",
                                                "base64",       "bdb",         "binascii",
                                                "bisect",       "builtins",    "bz2",
                                                "calendar",     "cgi",         "cgitb",
                                                "chunk",        "cmath",       "cmd",
                                                "code",         "codecs",      "codeop",
                                                "collections",  "colorsys",    "compileall",
                                                "compression",  "concurrent",  "configparser",
                                                "contextlib",   "contextvars", "copy",
                                                "copyreg",      "crypt",       "csv",
                                                "ctypes",       "curses",      "dataclasses",
                                                "datetime",     "dbm",         "decimal",
                                                "difflib",      "dis",         "distutils",
                                                "doctest",      "email",       "encodings",
                                                "ensurepip",    "enum",        "errno",
                                                "faulthandler", "fcntl",       "filecmp",
                                                "fileinput",    "fnmatch",     "fractions",
                                                "ftplib",       "functools",   "gc",
                                                "genericpath",  "getopt",      "getpass",
                                                "gettext",      "glob",        "graphlib",
                                                "grp",          "gzip",        "hashlib",
                                                "heapq",        "hmac",        "html",
                                                "http",         "idlelib",     "imaplib",
                                                "imghdr",       "imp",         "importlib",
                                                "inspect",      "io",          "ipaddress",
                                                "itertools",    "json",        "keyword",
                                                "lib2to3",      "linecache",   "locale",
                                                "logging",      "lzma",        "mailbox",
                                                "mailcap",      "marshal",     "math",
                                                "mimetypes",    "mmap",        "modulefinder",
                                                "msilib",       "msvcrt",      "multiprocessing",
                                                "netrc",        "nis",         "nntplib",
                                                "nt",           "ntpath",      "nturl2path",
                                                "numbers",      "opcode",      "operator",
                                                "optparse",     "os",          "ossaudiodev",
                                                "pathlib",      "pdb",         "pickle",
                                                "pickletools",  "pipes",       "pkgutil",
                                                "platform",     "plistlib",    "poplib",
                                                "posix",        "posixpath",   "pprint",
                                                "profile",      "pstats",      "pty",
                                                "pwd",          "pyclbr",      "pydoc",
                                                "pyexpat",      "queue",       "quopri",
                                                "random",       "re",          "readline",
                                                "reprlib",      "resource",    "rlcompleter",
                                                "runpy",        "sched",       "secrets",
                                                "select",       "selectors",   "shelve",
                                                "shlex",        "shutil",      "signal",
                                                "site",         "smtpd",       "smtplib",
                                                "sndhdr",       "socket",      "socketserver",
                                                "spwd",         "sqlite3",     "ssl",
                                                "stat",         "statistics",  "string",
                                                "stringprep",   "struct",      "subprocess",
                                                "sunau",        "symtable",    "sys",
                                                "sysconfig",    "syslog",      "tabnanny",
                                                "tarfile",      "telnetlib",   "tempfile",
                                                "termios",      "textwrap",    "this",
                                                "threading",    "time",        "timeit",
                                                "tkinter",      "token",       "tokenize",
                                                "tomllib",      "trace",       "traceback",
                                                "tracemalloc",  "tty",         "turtle",
                                                "turtledemo",   "types",       "typing",
                                                "unicodedata",  "unittest",    "urllib",
                                                "uu",           "uuid",        "venv",
                                                "warnings",     "wave",        "weakref",
                                                "webbrowser",   "winreg",      "winsound",
                                                "wsgiref",      "xdrlib",      "xml",
                                                "xmlrpc",       "zipapp",      "zipfile",
                                                "zipimport",    "zlib",        "zoneinfo"};
  // The basic rules come first and their message is passed on unchanged; the module list is
  // searched only for a well-formed kennung.
  if (auto ok = pruefe_bestehende_kennung(k); !ok) return ok;
  // Only a whole-word match counts: "json" is refused, "json2" is allowed. Module names with an
  // underscore or capitals need no entry, since the character rule already excludes them.
  for (auto name : python)
    if (k == name) return std::unexpected(fmt::format("Die Kennung „{}“ ist schon vergeben.", k));
  return {};
}

// Stops at the first failure, so the order of the checks decides which message appears. sprache is
// not checked, because bot_sprache maps every input to a supported code.
std::expected<void, std::string> pruefe(const BotEinstellung& e) {
  if (auto ok = pruefe_kennung(e.slug); !ok) return ok;
  if (!symbol_gueltig(e.symbol))
    return std::unexpected(
        fmt::format("„{}“ ist keine Münze, wie Hyperliquid sie nennt (z. B. BTC oder xyz:GOLD).", e.symbol));
  auto signalzeichen = [](unsigned char c) {
    return gross_oder_ziffer(c) || c == '!' || c == '-' || c == '.' || c == '_';
  };
  if (e.signal_symbol.empty() || !nur(e.signal_symbol, signalzeichen))
    return std::unexpected(
        fmt::format("„{}“ ist kein Symbol, wie Zelkor·Signal es schickt (z. B. BTCUSDT).", e.signal_symbol));
  if (e.expected_timeframe.empty() || e.expected_timeframe.size() > 6 ||
      !nur(e.expected_timeframe, buchstabe_oder_ziffer))
    return std::unexpected(
        fmt::format("„{}“ ist kein Zeitrahmen, wie Zelkor·Signal ihn schickt (z. B. 60).", e.expected_timeframe));
  if (e.leverage < 1 || e.leverage > 20)
    return std::unexpected(fmt::format("Hebel {} liegt außerhalb von 1–20.", e.leverage));
  // Written as a negated range so that NaN, for which every comparison is false, is refused. Both
  // ends are allowed.
  if (!(e.reserve_pct >= 0 && e.reserve_pct <= 90))
    return std::unexpected(fmt::format("Reserve {:.1f} % liegt außerhalb von 0–90 %.", e.reserve_pct));
  // An absent cap passes. A present one must be positive and finite: NaN fails the first
  // comparison, infinity the second.
  if (e.max_usdt && !(*e.max_usdt > 0 && std::isfinite(*e.max_usdt)))
    return std::unexpected("Max Position muss größer als null sein — oder leer für keine Obergrenze.");
  // Both ends are excluded here, unlike the reserve: 0 and 100 are refused, 99.9 passes. kurz
  // shows the value as entered, without rounding.
  if (e.sl_pct && !(*e.sl_pct > 0 && *e.sl_pct < 100))
    return std::unexpected(fmt::format("Stop-Loss {} % liegt außerhalb von 0–100 %.", kurz(*e.sl_pct)));
  // Ports below 1024 are the privileged range on Unix systems. The upper end needs no test because
  // the type stops at 65535, and the default of 0 is refused. The port is checked here but does
  // not appear in config.json.
  if (e.port < 1024) return std::unexpected(fmt::format("Port {} ist zu klein.", e.port));
  return {};
}

// Only trims and changes case; it does not validate. ":" alone stays ":", which pruefe then
// refuses.
std::string markt_name(std::string_view text) {
  text = leerraum::trimmen_ascii(text);
  auto doppelpunkt = text.find(':');
  if (doppelpunkt == std::string_view::npos) return ascii::gross(text);
  // Each side is trimmed separately, so spaces around the colon disappear as well.
  return ascii::klein(leerraum::trimmen_ascii(text.substr(0, doppelpunkt))) + ":" +
         ascii::gross(leerraum::trimmen_ascii(text.substr(doppelpunkt + 1)));
}

std::string bot_sprache(std::string_view text) {
  static constexpr std::string_view codes[] = {"de", "en", "es", "fr", "it", "pt", "ru", "tr", "zh"};
  // Only the first two letters count, so "de-DE" and " DE " both give "de". Empty text stays empty
  // here, matches no code and falls through to "en".
  std::string code = ascii::klein(leerraum::trimmen_ascii(text)).substr(0, 2);
  for (auto c : codes)
    if (code == c) return code;
  return "en";
}

// Only the settings are checked; the access values are written as they come, apart from the two
// marked defaults for boerse and api_gueltig_bis.
std::expected<std::string, std::string> config_json(const BotEinstellung& e, const BotZugang& z) {
  if (auto ok = pruefe(e); !ok) return std::unexpected(ok.error());

  // Written by hand in the layout of Python's json.dumps(indent=2,
  // ensure_ascii=False), numbers included, so the server sees its own form.
  std::string aus = "{";
  bool erstes = true;
  // Appends one member. The value must already be JSON text, since only the name is encoded here;
  // plain text has to go through text() first. The separator is written before each member, so no
  // comma follows the last one.
  auto glied = [&](std::string_view name, const std::string& wert) {
    aus += erstes ? "\n  " : ",\n  ";
    erstes = false;
    aus += text_json(name) + ": " + wert;
  };
  auto text = [](std::string_view s) { return text_json(s); };
  auto wahr = [](bool b) { return std::string(b ? "true" : "false"); };
  // A missing cap or stop-loss is written as null, which keeps it distinct from a number and
  // leaves the key present in every file.
  auto zahl_oder_null = [](const std::optional<double>& v) { return v ? python_zahl(*v) : std::string("null"); };

  // The list is a value inside the object, so its entries are indented by four spaces and its
  // closing bracket by two, matching indent=2 at the second level.
  std::string adressen = "[";
  for (std::size_t i = 0; i < dienste::kWeckerAdressen.size(); ++i)
    adressen += (i ? ",\n    " : "\n    ") + text_json(dienste::kWeckerAdressen[i]);
  adressen += "\n  ]";
  // Trimmed up front so that a value of blanks counts as absent and becomes null below.
  auto bis = leerraum::trimmen_ascii(z.api_gueltig_bis);

  // The order of these calls is the order of the keys in the file.
  glied("slug", text(e.slug));
  glied("symbol", text(e.symbol));
  glied("signal_symbol", text(e.signal_symbol));
  glied("expected_timeframe", text(e.expected_timeframe));
  // An integer, so it is written without a fraction: leverage 5 gives 5, whereas reserve_pct 10
  // gives 10.0.
  glied("leverage", std::to_string(e.leverage));
  glied("reserve_pct", python_zahl(e.reserve_pct));
  glied("max_usdt", zahl_oder_null(e.max_usdt));
  glied("sl_pct", zahl_oder_null(e.sl_pct));
  glied("margin_mode", text(e.cross ? "cross" : "isolated"));
  glied("dry_run", wahr(e.dry_run));
  glied("testnet", wahr(e.testnet));
  glied("sprache", text(bot_sprache(e.sprache)));
  glied("webhook_secret", text(z.webhook_secret));
  glied("control_secret", text(z.control_secret));
  glied("private_key", text(z.private_key));
  glied("master_address", text(z.master_address));
  glied("account_address", text(z.account_address));
  // An empty exchange name falls back to hyperliquid, so callers may leave the field unset for it.
  glied("boerse", text(z.boerse.empty() ? "hyperliquid" : z.boerse));
  glied("api_key", text(z.api_key));
  glied("api_secret", text(z.api_secret));
  glied("api_passphrase", text(z.api_passphrase));
  glied("wecker_adressen", adressen);
  glied("telegram_token", text(z.telegram_token));
  glied("telegram_chat_id", text(z.telegram_chat_id));
  // The bare word null is JSON's null, not a string, so it must not pass through text().
  glied("api_gueltig_bis", bis.empty() ? "null" : text(bis));
  aus += "\n}";
  return aus;
}

}  // namespace bot_vorlage
