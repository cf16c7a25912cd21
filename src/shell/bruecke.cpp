// The bridge's rules: who may call, what a request names, how a command body
// is read. The server itself is in bruecke_server.cpp.
#include "shell/bruecke.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace bruecke {
namespace {

bool loopback(std::string_view a) { return a.starts_with("127.") || a == "::1" || a.starts_with("::ffff:127."); }

std::string_view cookie_wert(std::string_view cookies, std::string_view name) {
  while (!cookies.empty()) {
    auto ende = cookies.find(';');
    auto teil = cookies.substr(0, ende);
    while (!teil.empty() && teil.front() == ' ') teil.remove_prefix(1);
    if (teil.starts_with(name) && teil.size() > name.size() && teil[name.size()] == '=')
      return teil.substr(name.size() + 1);
    if (ende == std::string_view::npos) break;
    cookies.remove_prefix(ende + 1);
  }
  return {};
}

bool zahlzeichen(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The checks made before anything is built, in one pass over the text
// (brackets, commas and digits inside strings do not count): nesting deeper
// than kMaxTiefe (the parser's own callback would rescan a parent array at
// each closing object, quadratic in an array of objects), more than
// kMaxWerte values (each takes 16 to 80 bytes as a tree), and a number longer
// than kMaxZahl (the parser's conversion of millions of digits takes seconds).
std::optional<std::string> vorpruefung(std::string_view text) {
  int tiefe = 0;
  std::size_t werte = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if ((c >= '0' && c <= '9') || c == '-') {
      std::size_t ende = i + 1;
      while (ende < text.size() && zahlzeichen(text[ende])) ++ende;
      if (ende - i > kMaxZahl)
        return "Argumente enthalten eine Zahl mit mehr als " + std::to_string(kMaxZahl) + " Zeichen";
      i = ende - 1;
    } else if (c == '{' || c == '[') {
      if (++tiefe > kMaxTiefe)
        return "Argumente sind tiefer als " + std::to_string(kMaxTiefe) + " Ebenen verschachtelt";
      if (++werte > kMaxWerte) break;
    } else if ((c == '}' || c == ']') && tiefe > 0) {
      --tiefe;
    } else if (c == ',' && ++werte > kMaxWerte) {
      break;
    }
  }
  if (werte > kMaxWerte) return "Argumente enthalten mehr als " + std::to_string(kMaxWerte) + " Werte";
  return std::nullopt;
}

}  // namespace

std::string cookie_name(int port) { return "zelkor_" + std::to_string(port); }

bool token_gleich(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool erlaubt(const Anfrage& a, std::string_view token, std::string_view seitenwert, int port) {
  if (!loopback(a.remote_addr)) return false;
  const std::string p = ":" + std::to_string(port);
  if (a.host != "127.0.0.1" + p && a.host != "localhost" + p) return false;
  if (!a.origin.empty() && a.origin != "http://127.0.0.1" + p && a.origin != "http://localhost" + p) return false;
  if (token_gleich(a.token, token)) return true;
  return a.seite && token_gleich(cookie_wert(a.cookie, cookie_name(port)), seitenwert);
}

Ziel ziel_von(const http_leser::Kopf& k) {
  if (k.pfad.starts_with("/ipc/")) return {Art::befehl, k.pfad.substr(5)};
  if (k.pfad == "/events") return {Art::ereignisse, ""};
  std::string datei = k.pfad.empty() ? "" : k.pfad.substr(1);
  return {Art::seite, datei.empty() ? "index.html" : datei};
}

bool erlaubt(const http_leser::Kopf& k, std::string_view remote_addr, std::string_view token,
             std::string_view seitenwert, int port) {
  bool doppelt = false;
  auto einmal = [&](std::string_view name) {
    bool d = false;
    auto w = k.feld(name, &d);
    doppelt = doppelt || d;
    return w.value_or("");
  };
  const Ziel z = ziel_von(k);
  const std::string query = k.parameter("token").value_or("");
  Anfrage a{remote_addr,      einmal("host"),
            einmal("origin"), z.art == Art::befehl ? einmal("x-zelkor-token") : std::string_view(query),
            einmal("cookie"), z.art == Art::seite};
  return !doppelt && !k.pfad.empty() && erlaubt(a, token, seitenwert, port);
}

std::expected<nlohmann::json, std::string> lies_argumente(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return nlohmann::json::object();
  if (auto fehler = vorpruefung(body)) return std::unexpected(std::move(*fehler));
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& e) {
    // Where the reader stopped (past the end: one after the last character),
    // or the first byte that is not UTF-8 when the reader got that far,
    // counted in characters.
    const std::size_t gueltig = utf8::gueltig_bis(body);
    const bool kein_utf8 = gueltig < body.size() && gueltig < e.byte;
    const std::size_t bis = kein_utf8 ? gueltig : std::clamp<std::size_t>(e.byte, 1, body.size() + 1) - 1;
    std::size_t zeichen = 1;
    for (std::size_t i = 0; i < bis && i < body.size(); ++i)
      if ((static_cast<unsigned char>(body[i]) & 0xC0) != 0x80) ++zeichen;
    return std::unexpected(
        fmt::format("Argumente sind kein gültiges {} (Zeichen {})", kein_utf8 ? "UTF-8" : "JSON", zeichen));
  } catch (const nlohmann::json::out_of_range&) {
    // A number beyond a double (1e999).
    return std::unexpected(std::string("Argumente enthalten eine zu große Zahl"));
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(std::string("Argumente sind kein gültiges JSON"));
  }
  if (!j.is_object()) return std::unexpected(std::string("Argumente müssen ein JSON-Objekt sein"));
  return j;
}

std::size_t verbindungsgrenze(std::uint64_t dateien) {
  const std::uint64_t reserve = std::max<std::uint64_t>(256, dateien / 4);
  if (dateien <= 2 * reserve) return static_cast<std::size_t>(dateien / 2);
  return static_cast<std::size_t>(std::min<std::uint64_t>(kMaxVerbindungen, dateien - reserve));
}

std::string neues_token() {
  // The kernel's generator: the bridge listens before anything else has
  // set up the crypto library, which costs milliseconds of the start.
  unsigned char b[32];
  for (std::size_t n = 0; n < sizeof b;) {
    ssize_t r = getrandom(b + n, sizeof b - n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::runtime_error("Zufallszahlen des Systems nicht verfügbar");
    n += static_cast<std::size_t>(r);
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) {
    t += hex[c >> 4];
    t += hex[c & 15];
  }
  return t;
}

}  // namespace bruecke
