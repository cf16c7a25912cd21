// Server address and user, the application's key pair and its known-hosts
// file.
#include "modules/server/server_zugang.hpp"
#include "platform/leerraum.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "config/merker.hpp"
#include "kern/app.hpp"
#include "modules/konten/credential_store.hpp"
#include "modules/server/web_panel.hpp"
#include "platform/ascii.hpp"
#include "platform/base64.hpp"
#include "platform/blockierend.hpp"
#include "platform/datei.hpp"
#include "platform/ordner.hpp"
#include "platform/utf8.hpp"
#include "platform/weburl.hpp"

namespace server_zugang {
namespace {

constexpr const char* kSchluesselname = "zelkor_core_ed25519";

using leerraum::trimmen_ascii;

std::string systemfehler(int e = errno) { return std::strerror(e); }

bool existiert(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// The host of the VPS address, read as the pinning client reads it (an
// address stored without a scheme counts as https): no user, password, port
// or path, an IPv6 address without its brackets. An address that does not
// parse is given back as it is, for the check to name it.
std::string host_aus_basis(std::string_view url) {
  std::string s(trimmen_ascii(url));
  auto u = weburl::parse(s.find("://") == std::string::npos ? "https://" + s : s);
  if (!u || !u->hat_host()) return s;
  std::string host = *u->host;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  return host;
}

// Key types ssh may record for a server, and the name their key blob starts
// with.
constexpr std::array<std::string_view, 6> kHostSchluesseltypen{
    "ssh-ed25519", "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"};

// "type base64" whose blob names the same known type.
bool host_schluessel_gueltig(std::string_view typ, std::string_view b64) {
  bool bekannt = false;
  for (auto t : kHostSchluesseltypen) bekannt = bekannt || t == typ;
  if (!bekannt) return false;
  auto blob = base64::dekodieren(b64);
  if (!blob || blob->size() < 4) return false;
  auto* p = reinterpret_cast<const unsigned char*>(blob->data());
  std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  return n == typ.size() && blob->size() >= 4 + n && blob->compare(4, n, typ) == 0;
}

std::vector<std::string_view> felder(std::string_view zeile) {
  std::vector<std::string_view> f;
  std::size_t i = 0;
  while (i < zeile.size()) {
    while (i < zeile.size() && std::isspace(static_cast<unsigned char>(zeile[i]))) ++i;
    std::size_t a = i;
    while (i < zeile.size() && !std::isspace(static_cast<unsigned char>(zeile[i]))) ++i;
    if (i > a) f.push_back(zeile.substr(a, i - a));
  }
  return f;
}

std::mutex& schluessel_sperre() {
  static std::mutex m;
  return m;
}

// Creates the key pair; runs on the blocking pool. ssh-keygen writes into a
// fresh 0700 folder of its own, then the public and the private file are
// renamed into place, so that no half-written or foreign-readable key is ever
// at the final path.
std::expected<void, std::string> schluessel_anlegen(const std::filesystem::path& ordner,
                                                    const std::filesystem::path& privat) {
  std::lock_guard sperre(schluessel_sperre());
  if (existiert(privat)) return {};

  std::string vorlage = (ordner / ".neu-XXXXXX").string();
  if (!::mkdtemp(vorlage.data())) return std::unexpected(systemfehler());
  std::filesystem::path neu(vorlage);
  auto wegraeumen = [&] {
    std::error_code ec;
    std::filesystem::remove_all(neu, ec);
  };

  prozess::Aufruf a = befehl("ssh-keygen");
  a.argumente = {"-t", "ed25519", "-N", "", "-C", "zelkor-core", "-q", "-f", (neu / kSchluesselname).string()};
  auto r = prozess::ausfuehren_jetzt(std::move(a));
  if (!r) {
    wegraeumen();
    return std::unexpected(fmt::format("ssh-keygen ließ sich nicht starten: {}", r.error().text));
  }
  if (r->code != 0) {
    wegraeumen();
    return std::unexpected(
        fmt::format("Der Schlüssel der App ließ sich nicht anlegen: {}", trimmen_ascii(utf8::ersetzen(r->err))));
  }
  auto privat_neu = neu / kSchluesselname;
  auto oeffentlich_neu = neu / (std::string(kSchluesselname) + ".pub");
  datei::sync(privat_neu);
  datei::sync(oeffentlich_neu);
  auto oeffentlich = privat;
  oeffentlich += ".pub";
  // The private file decides whether a key exists, so it moves last.
  if (::rename(oeffentlich_neu.c_str(), oeffentlich.c_str()) != 0 ||
      ::rename(privat_neu.c_str(), privat.c_str()) != 0) {
    int e = errno;
    wegraeumen();
    return std::unexpected(fmt::format("Der Schlüssel der App ließ sich nicht anlegen: {}", systemfehler(e)));
  }
  datei::sync(ordner);
  wegraeumen();
  return {};
}

}  // namespace

// ------------------------------------------------------------ address

std::expected<Ziel, std::string> ziel() {
  Ziel z;
  auto host = credential_store::get_credential("server_host");
  if (!host) return std::unexpected(host.error());
  if (*host && !trimmen_ascii(**host).empty()) {
    z.host = std::string(trimmen_ascii(**host));
  } else {
    auto basis = credential_store::get_credential("vps_base_url");
    if (basis && *basis) z.host = std::string(trimmen_ascii(host_aus_basis(**basis)));
  }
  auto user = credential_store::get_credential("server_user");
  if (!user) return std::unexpected(user.error());
  z.user = *user && !trimmen_ascii(**user).empty() ? std::string(trimmen_ascii(**user)) : "root";
  return z;
}

std::expected<Ziel, fehler::Fehler> ziel_lesen() {
  auto z = ziel();
  if (!z) return std::unexpected(z.error());
  if (z->host.empty()) return std::unexpected(fehler::Fehler(fehler::Art::keine_adresse, kKeineAdresse));
  if (auto r = pruefe_host(z->host); !r) return std::unexpected(r.error());
  if (auto r = pruefe_user(z->user); !r) return std::unexpected(r.error());
  return z;
}

std::expected<std::string, fehler::Fehler> server_host() {
  auto z = ziel();
  if (!z) return std::unexpected(z.error());
  if (z->host.empty()) return std::unexpected(fehler::Fehler(fehler::Art::keine_adresse, kKeineAdresse));
  if (auto r = pruefe_host(z->host); !r) return std::unexpected(r.error());
  return z->host;
}

namespace {

// Addresses no server can have: "this network" (0.0.0.0/8, the unspecified
// one included), multicast, the reserved block and the broadcast address.
bool ipv4_moeglich(std::uint32_t a) {
  auto oben = a >> 24;
  return oben != 0 && oben < 224;
}

// The same for IPv6: unspecified, multicast, link-local (unreachable without
// an interface, which the address may not name), and IPv4 in an IPv6 form
// (mapped or compatible) when it hides loopback or an impossible address.
bool ipv6_moeglich(const in6_addr& a) {
  const auto* b = a.s6_addr;
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_MULTICAST(&a) || IN6_IS_ADDR_LINKLOCAL(&a)) return false;
  bool zehn_null = std::all_of(b, b + 10, [](unsigned char c) { return c == 0; });
  bool gemappt = zehn_null && b[10] == 0xff && b[11] == 0xff;
  bool kompatibel = zehn_null && b[10] == 0 && b[11] == 0 && !IN6_IS_ADDR_LOOPBACK(&a);
  if (gemappt || kompatibel) {
    std::uint32_t v4 =
        (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
    return ipv4_moeglich(v4) && (v4 >> 24) != 127;
  }
  return true;
}

}  // namespace

std::expected<void, std::string> pruefe_host(std::string_view host) {
  auto nein = [&] { return std::unexpected(fmt::format("„{}“ ist keine Server-Adresse (z. B. 203.0.113.10).", host)); };
  if (host.empty() || host.size() > 253) return nein();
  std::string text(host);
  // An IPv6 address, bare: ssh always uses port 22, so no port may follow.
  if (host.find(':') != std::string_view::npos) {
    in6_addr a{};
    if (::inet_pton(AF_INET6, text.c_str(), &a) != 1 || !ipv6_moeglich(a)) return nein();
    return {};
  }
  if (in_addr a{}; ::inet_pton(AF_INET, text.c_str(), &a) == 1 && !ipv4_moeglich(ntohl(a.s_addr))) return nein();
  // A host name of letters, digits and hyphens in labels of 1 to 63, or an
  // IPv4 address in dotted-decimal form …
  std::size_t label = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    char c = i < host.size() ? host[i] : '.';
    if (c == '.') {
      if (label == 0 || label > 63 || host[i - 1] == '-' || host[i - label] == '-') return nein();
      label = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      ++label;
    } else {
      return nein();
    }
  }
  // … that reads back as itself: no short or hexadecimal IPv4 forms, and
  // labels "xn--…" only when they decode to a valid name.
  auto u = weburl::parse("https://" + text + "/");
  if (!u || u->host != ascii::klein(text)) return nein();
  return {};
}

std::expected<void, std::string> pruefe_user(std::string_view user) {
  bool gut = !user.empty() && user.size() <= 32 && ((user[0] >= 'a' && user[0] <= 'z') || user[0] == '_');
  for (std::size_t i = 1; gut && i < user.size(); ++i) {
    char c = user[i];
    gut = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }
  if (!gut) return std::unexpected(fmt::format("„{}“ ist kein Benutzername für den Server (meist root).", user));
  return {};
}

// ------------------------------------------------------------ folder and key

std::expected<std::filesystem::path, std::string> ssh_ordner(App& app) {
  const auto& daten = app.datenordner();
  if (daten.empty() || !daten.is_absolute()) return std::unexpected(std::string("Kein Datenordner gefunden."));
  auto ordner = daten / "ssh";
  if (auto r = ordner::anlegen_privat(ordner); !r) return std::unexpected(r.error());
  // The folder holds the private key: nobody else may even list it.
  struct stat st {};
  if (::stat(ordner.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(ordner.c_str(), 0700);
  return ordner;
}

std::expected<std::filesystem::path, std::string> schluessel_pfad(App& app) {
  auto o = ssh_ordner(app);
  if (!o) return o;
  return *o / kSchluesselname;
}

asio::awaitable<std::expected<std::string, std::string>> oeffentlicher_schluessel(App& app) {
  auto privat = schluessel_pfad(app);
  if (!privat) co_return std::unexpected(privat.error());
  if (!existiert(*privat)) {
    auto arbeit = [ordner = privat->parent_path(), pfad = *privat] { return schluessel_anlegen(ordner, pfad); };
    auto r = co_await auf_blockierend(app, std::move(arbeit));
    if (!r) co_return std::unexpected(r.error());
  }
  auto pub = *privat;
  pub += ".pub";
  auto text = datei::lesen(pub);
  if (!text) co_return std::unexpected(fmt::format("Öffentlicher Schlüssel unlesbar: {}", text.error()));
  co_return std::string(trimmen_ascii(*text));
}

std::optional<std::string> abdruck_aus_keygen(std::string_view ausgabe, std::optional<std::string_view> typ) {
  for (std::string_view zeile : leerraum::zeilen(ausgabe)) {
    if (!zeile.empty() && zeile.front() == '#') continue;
    if (typ && zeile.find(*typ) == std::string_view::npos) continue;
    for (auto f : felder(zeile))
      if (f.size() >= 7 && f.starts_with("SHA256:")) return std::string(f);
  }
  return std::nullopt;
}

asio::awaitable<std::string> rechner_abdruck(std::string host, std::filesystem::path known_hosts) {
  if (!existiert(known_hosts)) co_return "";
  // Only a checked host reaches ssh-keygen's argument list.
  if (!pruefe_host(host)) co_return "";
  prozess::Aufruf a = befehl("ssh-keygen");
  a.argumente = {"-l", "-F", host, "-f", known_hosts.string()};
  auto r = co_await prozess::ausfuehren(std::move(a));
  if (!r) co_return "";
  auto aus = utf8::ersetzen(r->aus);
  if (auto f = abdruck_aus_keygen(aus, "ED25519")) co_return *f;
  if (auto f = abdruck_aus_keygen(aus, std::nullopt)) co_return *f;
  co_return "";
}

// ------------------------------------------------------------ pairing helpers

std::expected<std::optional<std::string>, std::string> privat_lesen(App& app) {
  auto privat = schluessel_pfad(app);
  if (!privat) return std::unexpected(privat.error());
  struct stat st {};
  if (::stat(privat->c_str(), &st) != 0) return std::optional<std::string>{};
  auto text = datei::lesen(*privat);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>{std::move(*text)};
}

std::expected<void, std::string> schluessel_setzen(App& app, std::string_view privat, std::string_view oeffentlich) {
  if (privat.find("PRIVATE KEY") == std::string_view::npos || !oeffentlich.starts_with("ssh-"))
    return std::unexpected(std::string("Kopplung: Der übernommene Schlüssel ist unvollständig."));
  auto pfad = schluessel_pfad(app);
  if (!pfad) return std::unexpected(pfad.error());

  std::string text(privat);
  if (text.empty() || text.back() != '\n') text += '\n';
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  std::lock_guard sperre(schluessel_sperre());
  if (auto r = datei::ersetzen(*pfad, lf, 0600); !r) return r;
  auto pub = *pfad;
  pub += ".pub";
  return datei::ersetzen(pub, std::string(trimmen_ascii(oeffentlich)) + "\n", 0644);
}

std::expected<std::string, std::string> host_schluessel_pruefen(std::string_view zeile) {
  auto f = felder(zeile);
  if (f.size() < 2 || !(f[0].starts_with("ssh-") || f[0].starts_with("ecdsa-")) || !host_schluessel_gueltig(f[0], f[1]))
    return std::unexpected(std::string("Kopplung: Server-Schlüssel unlesbar."));
  return std::string(f[0]) + " " + std::string(f[1]);
}

std::expected<void, std::string> host_schluessel_merken(App& app, std::string_view host, std::string_view zeile) {
  if (auto r = pruefe_host(host); !r) return r;
  auto geprueft = host_schluessel_pruefen(zeile);
  if (!geprueft) return std::unexpected(geprueft.error());
  const std::string& schluessel = *geprueft;

  auto ordner = ssh_ordner(app);
  if (!ordner) return std::unexpected(ordner.error());
  auto bekannte = *ordner / "known_hosts";
  std::string alt = datei::lesen(bekannte).value_or("");

  std::vector<std::string> zeilen;
  if (!alt.empty()) {
    std::size_t anfang = 0;
    for (;;) {
      std::size_t ende = alt.find('\n', anfang);
      std::string_view z(alt.data() + anfang, (ende == std::string::npos ? alt.size() : ende) - anfang);
      // The final line end does not make an extra empty line.
      if (ende == std::string::npos && z.empty()) break;
      auto zf = felder(z);
      if (zf.empty() || zf[0] != host) zeilen.emplace_back(z);
      if (ende == std::string::npos) break;
      anfang = ende + 1;
    }
  }
  zeilen.push_back(std::string(host) + " " + schluessel);
  std::string neu;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    if (i) neu += '\n';
    neu += zeilen[i];
  }
  neu += '\n';
  return datei::ersetzen(bekannte, neu, 0600);
}

// ------------------------------------------------------------ commands

void to_json(nlohmann::ordered_json& j, const ServerZugang& z) {
  j = nlohmann::ordered_json::object();
  j["host"] = z.host;
  j["user"] = z.user;
  j["public_key"] = z.public_key;
  j["abdruck"] = z.abdruck;
}

asio::awaitable<std::expected<ServerZugang, std::string>> get_server_zugang(App& app) {
  auto z = ziel();
  if (!z) co_return std::unexpected(z.error());
  ServerZugang antwort{z->host, z->user, "", ""};
  if (!z->host.empty()) {
    auto ordner = ssh_ordner(app);
    if (!ordner) co_return std::unexpected(ordner.error());
    auto abdruck = rechner_abdruck(z->host, *ordner / "known_hosts");
    antwort.abdruck = co_await std::move(abdruck);
  }
  auto pub = co_await oeffentlicher_schluessel(app);
  if (!pub) co_return std::unexpected(pub.error());
  antwort.public_key = std::move(*pub);
  co_return antwort;
}

std::expected<void, std::string> save_server_zugang(std::string host, std::string user, App& app) {
  std::string h(trimmen_ascii(host));
  std::string u(trimmen_ascii(user));
  if (u.empty()) u = "root";
  if (auto r = pruefe_host(h); !r) return r;
  if (auto r = pruefe_user(u); !r) return r;
  auto vorher = ziel();
  if (auto r = credential_store::set_credential("server_host", h); !r) return r;
  if (auto r = credential_store::set_credential("server_user", u); !r) return r;
  // A new address: what the guide knew about the old server no longer holds.
  claude_stand::merke_server(app, std::nullopt, std::nullopt);
  claude_stand::merke_app(app, "server_ipv4", std::nullopt);
  // The panel stays on the old server; this one has none until installed.
  if (!vorher || vorher->host != h) web_panel::adresse_gewechselt(app);
  return {};
}

}  // namespace server_zugang
