// The server check: one fixed information script, read into ServerInfo.
#include <algorithm>
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "config/merker.hpp"
#include "kern/app.hpp"
#include "modules/server/server_zugang.hpp"
#include "platform/leerraum.hpp"
#include "platform/weburl.hpp"

namespace server_zugang {
namespace {

using leerraum::trimmen_ascii;

std::vector<std::string> worte(std::string_view s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  auto leer = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && leer(s[i])) ++i;
    std::size_t a = i;
    while (i < s.size() && !leer(s[i])) ++i;
    if (i > a) w.emplace_back(s.substr(a, i - a));
  }
  return w;
}

std::uint64_t zahl(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return 0;
  return n;
}

}  // namespace

const std::string_view kInfoSkript =
    "\n"
    "echo \"hostname=$(hostname)\"\n"
    "echo \"system=$( (. /etc/os-release 2>/dev/null && echo \"$PRETTY_NAME\") || uname -sr)\"\n"
    "echo \"ram_mb=$(awk '/MemTotal/ {print int($2/1024)}' /proc/meminfo)\"\n"
    "echo \"ram_frei_mb=$(awk '/MemAvailable/ {print int($2/1024)}' /proc/meminfo)\"\n"
    "echo \"platte_frei=$(df -h / | awk 'NR==2 {print $4}')\"\n"
    "echo \"python=$(python3 --version 2>/dev/null | awk '{print $2}')\"\n"
    "echo \"venv=$(python3 -c 'import ensurepip, venv' >/dev/null 2>&1 && echo ja || echo nein)\"\n"
    "echo \"nginx=$(command -v nginx >/dev/null 2>&1 && echo ja || echo nein)\"\n"
    "echo \"systemd=$(command -v systemctl >/dev/null 2>&1 && echo ja || echo nein)\"\n"
    "echo \"root=$([ \"$(id -u)\" -eq 0 ] && echo ja || echo nein)\"\n"
    "echo \"bots=$(ls /opt/zelkor-bots 2>/dev/null | grep -vE '^(venv|requirements\\.txt)$' | tr '\\n' ' ')\"\n"
    "echo \"vorbereitet=$([ -x /opt/zelkor-bots/venv/bin/python ] && grep -Rqs 'zelkor-bots.d' "
    "/etc/nginx/sites-enabled/ /etc/nginx/conf.d/ && systemctl is-enabled --quiet zelkor-waechter.timer "
    "2>/dev/null && echo ja || echo nein)\"\n"
    "echo \"waechter=$(systemctl is-enabled --quiet zelkor-waechter.timer 2>/dev/null && echo ja || echo nein)\"\n"
    "echo \"ipv4=$(ip -4 -o addr show scope global 2>/dev/null | awk '{print $4}' | cut -d/ -f1 | tr '\\n' ' ')\"\n";

bool oeffentliche_ipv4(std::string_view text) {
  auto a = weburl::ipv4_punktiert(text);
  if (!a) return false;
  auto [x, y, z, w] = *a;
  if (x == 0 && y == 0 && z == 0 && w == 0) return false;
  if (x == 10 || x == 127) return false;
  if (x == 172 && y >= 16 && y <= 31) return false;
  if (x == 192 && y == 168) return false;
  if (x == 169 && y == 254) return false;
  if (x == 100 && y >= 64 && y <= 127) return false;
  return true;
}

ServerInfo lies_info(std::string_view ausgabe) {
  ServerInfo i;
  for (std::string_view zeile : leerraum::zeilen(ausgabe)) {
    auto gleich = zeile.find('=');
    if (gleich == std::string_view::npos) continue;
    auto key = trimmen_ascii(zeile.substr(0, gleich));
    auto wert = trimmen_ascii(zeile.substr(gleich + 1));
    if (key == "hostname")
      i.hostname = wert;
    else if (key == "system")
      i.system = wert;
    else if (key == "platte_frei")
      i.platte_frei = wert;
    else if (key == "python")
      i.python = wert;
    else if (key == "ram_mb")
      i.ram_mb = zahl(wert);
    else if (key == "ram_frei_mb")
      i.ram_frei_mb = zahl(wert);
    else if (key == "venv")
      i.venv = wert == "ja";
    else if (key == "nginx")
      i.nginx = wert == "ja";
    else if (key == "systemd")
      i.systemd = wert == "ja";
    else if (key == "root")
      i.root = wert == "ja";
    else if (key == "vorbereitet")
      i.vorbereitet = wert == "ja";
    else if (key == "waechter")
      i.waechter = wert == "ja";
    else if (key == "bots")
      i.bots = worte(wert);
    else if (key == "ipv4") {
      i.ipv4.clear();
      for (auto& a : worte(wert))
        if (oeffentliche_ipv4(a)) i.ipv4.push_back(a);
    }
  }
  return i;
}

void to_json(nlohmann::ordered_json& j, const ServerInfo& i) {
  j = nlohmann::ordered_json::object();
  j["hostname"] = i.hostname;
  j["system"] = i.system;
  j["ram_mb"] = i.ram_mb;
  j["ram_frei_mb"] = i.ram_frei_mb;
  j["platte_frei"] = i.platte_frei;
  j["python"] = i.python;
  j["venv"] = i.venv;
  j["nginx"] = i.nginx;
  j["systemd"] = i.systemd;
  j["root"] = i.root;
  j["bots"] = i.bots;
  j["vorbereitet"] = i.vorbereitet;
  j["waechter"] = i.waechter;
  j["ipv4"] = i.ipv4;
  j["adresse_ipv6"] = i.adresse_ipv6;
  j["ipv4_ok"] = i.ipv4_ok;
}

asio::awaitable<std::expected<ServerInfo, fehler::Fehler>> server_pruefen(App& app) {
  auto laeuft = ausfuehren(std::string(kInfoSkript), 30, app);
  auto lauf = co_await std::move(laeuft);
  if (!lauf) {
    claude_stand::merke_server(app, false, std::nullopt);
    co_return std::unexpected(lauf.error());
  }
  if (lauf->code != 0) {
    claude_stand::merke_server(app, false, std::nullopt);
    co_return std::unexpected(fmt::format("Der Server meldet einen Fehler: {}", trimmen_ascii(lauf->stderr)));
  }
  ServerInfo info = lies_info(lauf->stdout);
  auto z = ziel();
  if (!z) co_return std::unexpected(z.error());
  info.adresse_ipv6 = z->host.find(':') != std::string::npos;
  // Clouds map a public address onto a private one of the interface: the
  // public address the app reached the server over is the server's own.
  if (oeffentliche_ipv4(z->host) && std::find(info.ipv4.begin(), info.ipv4.end(), z->host) == info.ipv4.end())
    info.ipv4.insert(info.ipv4.begin(), z->host);
  info.ipv4_ok = !info.adresse_ipv6 && !info.ipv4.empty();
  claude_stand::merke_server(app, true, info.vorbereitet);
  claude_stand::merke_app(app, "server_ipv4", info.ipv4_ok);
  claude_stand::merke_app(app, "waechter_aktiv", info.waechter);
  co_return info;
}

}  // namespace server_zugang
