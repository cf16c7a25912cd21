#include "modules/update/updater.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "kern/version.hpp"
#include "modules/update/entpacken.hpp"
#include "modules/update/minisign.hpp"
#include "platform/datei.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace updater {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::string_view kPaketart = "bundle";
constexpr std::string_view kFeedPfad = "/updates/app-b/latest.json";
constexpr std::size_t kFeedHoechstens = 1 << 20;
constexpr std::size_t kPaketHoechstens = 512u << 20;
constexpr auto kFeedFrist = std::chrono::seconds(30);
constexpr auto kPaketFrist = std::chrono::minutes(15);

auto log() { return logbuch::modul("zelkor_core::updater"); }

std::string user_agent() { return fmt::format("{}/{} (linux-x86_64)", zelkor::kProdukt, zelkor::kVersion); }

bool zahl_lesen(std::string_view t, std::uint64_t& aus) {
  if (t.empty() || (t.size() > 1 && t[0] == '0') || t.size() > 19) return false;
  aus = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    aus = aus * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool kennung_gueltig(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// RFC 3339 date-time: 2026-12-16T15:50:00Z, with optional fraction and offset.
bool rfc3339(std::string_view t) {
  auto ziffern = [&](std::size_t von, std::size_t n) {
    if (von + n > t.size()) return false;
    for (std::size_t i = von; i < von + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  if (!(ziffern(0, 4) && t.size() > 19 && t[4] == '-' && ziffern(5, 2) && t[7] == '-' && ziffern(8, 2) &&
        (t[10] == 'T' || t[10] == 't' || t[10] == ' ') && ziffern(11, 2) && t[13] == ':' && ziffern(14, 2) &&
        t[16] == ':' && ziffern(17, 2)))
    return false;
  int monat = (t[5] - '0') * 10 + (t[6] - '0'), tag = (t[8] - '0') * 10 + (t[9] - '0');
  int stunde = (t[11] - '0') * 10 + (t[12] - '0'), minute = (t[14] - '0') * 10 + (t[15] - '0');
  if (monat < 1 || monat > 12 || tag < 1 || tag > 31 || stunde > 23 || minute > 59) return false;
  std::size_t i = 19;
  if (t[i] == '.') {
    std::size_t a = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == a) return false;
  }
  auto rest = t.substr(i);
  if (rest == "Z" || rest == "z") return true;
  return rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && ziffern(i + 1, 2) && rest[3] == ':' &&
         ziffern(i + 4, 2);
}

std::string letzter_pfadteil(std::string_view url) {
  auto ende = url.find_first_of("?#");
  url = url.substr(0, ende);
  auto s = url.rfind('/');
  return std::string(s == std::string_view::npos ? url : url.substr(s + 1));
}

Pruefung fehler(Pruefung::Art art, std::string text) { return Pruefung{art, {}, std::move(text)}; }

// The platform entry: url and signature as texts.
std::optional<Angebot> eintrag(const json& j) {
  if (!j.is_object() || !j.contains("url") || !j["url"].is_string() || !j.contains("signature") ||
      !j["signature"].is_string())
    return std::nullopt;
  return Angebot{{}, {}, j["url"].get<std::string>(), j["signature"].get<std::string>()};
}

std::string schluessel_text() {
  if (!zelkor::kTestnaehte) return zelkor::kUpdateSchluessel;
  return testnaht::umgebung().update_schluessel.value_or(zelkor::kUpdateSchluessel);
}

std::vector<std::string> endpunkte() { return {dienste::update_server() + std::string(kFeedPfad)}; }

}  // namespace

std::optional<Version> version_lesen(std::string_view t) {
  if (auto plus = t.find('+'); plus != std::string_view::npos) {
    auto bau = t.substr(plus + 1);
    for (std::string_view rest = bau;;) {
      auto p = rest.find('.');
      if (!kennung_gueltig(rest.substr(0, p))) return std::nullopt;
      if (p == std::string_view::npos) break;
      rest.remove_prefix(p + 1);
    }
    t = t.substr(0, plus);
  }
  Version v;
  std::string_view kern = t, vor;
  if (auto m = t.find('-'); m != std::string_view::npos) kern = t.substr(0, m), vor = t.substr(m + 1);
  std::uint64_t* ziele[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto p = kern.find('.');
    if ((i < 2) == (p == std::string_view::npos)) return std::nullopt;
    if (!zahl_lesen(kern.substr(0, p), *ziele[i])) return std::nullopt;
    kern.remove_prefix(i < 2 ? p + 1 : kern.size());
  }
  if (t.find('-') != std::string_view::npos) {
    for (;;) {
      auto p = vor.find('.');
      auto k = vor.substr(0, p);
      std::uint64_t n;
      bool numerisch = !k.empty() && k.find_first_not_of("0123456789") == std::string_view::npos;
      if (!kennung_gueltig(k) || (numerisch && !zahl_lesen(k, n))) return std::nullopt;
      v.vor.emplace_back(k);
      if (p == std::string_view::npos) break;
      vor.remove_prefix(p + 1);
    }
  }
  return v;
}

int vergleichen(const Version& a, const Version& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  if (a.vor.empty() || b.vor.empty()) return a.vor.empty() == b.vor.empty() ? 0 : (a.vor.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.vor.size(), b.vor.size()); ++i) {
    const auto &x = a.vor[i], &y = b.vor[i];
    bool nx = x.find_first_not_of("0123456789") == std::string::npos;
    bool ny = y.find_first_not_of("0123456789") == std::string::npos;
    if (nx && ny) {
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (x != y) return x < y ? -1 : 1;
    } else if (nx != ny) {
      return nx ? -1 : 1;
    } else if (x != y) {
      return x < y ? -1 : 1;
    }
  }
  if (a.vor.size() == b.vor.size()) return 0;
  return a.vor.size() < b.vor.size() ? -1 : 1;
}

std::vector<std::string> plattformen(bool aus_paket) {
  std::vector<std::string> r;
  if (aus_paket) r.push_back(fmt::format("linux-x86_64-{}", kPaketart));
  r.push_back("linux-x86_64");
  return r;
}

Pruefung feed_lesen(std::string_view koerper, const Version& laufend, const std::vector<std::string>& namen) {
  json j = json::parse(koerper, nullptr, false);
  if (j.is_discarded()) return fehler(Pruefung::Art::fehler, "Antwort des Update-Servers ist kein JSON");
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
    return fehler(Pruefung::Art::fehler, "Update-Angebot ohne Versionsangabe");
  std::string text = j["version"].get<std::string>();
  if (text.starts_with('v')) text.erase(0, 1);
  auto v = version_lesen(text);
  if (!v) return fehler(Pruefung::Art::fehler, "Update-Angebot mit unlesbarer Version: " + text.substr(0, 64));
  if (j.contains("pub_date") && !j["pub_date"].is_null() &&
      !(j["pub_date"].is_string() && rfc3339(j["pub_date"].get<std::string>())))
    return fehler(Pruefung::Art::fehler, "Update-Angebot mit unlesbarem Datum");
  if (vergleichen(*v, laufend) <= 0) return {};

  std::optional<Angebot> a;
  if (j.contains("platforms") && j["platforms"].is_object()) {
    for (const auto& n : namen)
      if (j["platforms"].contains(n) && (a = eintrag(j["platforms"][n]))) break;
  } else {
    a = eintrag(j);
  }
  if (!a) {
    std::string liste;
    for (const auto& n : namen) liste += (liste.empty() ? "" : ", ") + n;
    return fehler(Pruefung::Art::keine_plattform,
                  "Keine Fassung für diese Plattform angeboten (gesucht: " + liste + ")");
  }
  a->version = text;
  if (j.contains("notes") && j["notes"].is_string()) a->notes = j["notes"].get<std::string>();
  return Pruefung{Pruefung::Art::update, std::move(*a), {}};
}

Pruefung pruefen(const tls_pin::Client& client, const std::vector<std::string>& liste, std::string_view laufend_text,
                 const std::vector<std::string>& namen) {
  auto laufend = version_lesen(laufend_text);
  if (!laufend) return fehler(Pruefung::Art::fehler, "Eigene Version unlesbar");
  std::optional<Pruefung> gemerkt;
  for (const auto& url : liste) {
    auto r = client.senden(tls_pin::Anfrage{
        "GET", url, {{"Accept", "application/json"}, {"User-Agent", user_agent()}}, std::nullopt, kFeedHoechstens});
    if (!r) {
      gemerkt = fehler(Pruefung::Art::fehler, r.error());
      continue;
    }
    if (r->status == 204) return {};
    if (r->status < 200 || r->status > 299) continue;
    if (r->abgeschnitten) {
      gemerkt = fehler(Pruefung::Art::fehler, "Update-Angebot zu groß");
      continue;
    }
    auto p = feed_lesen(r->koerper, *laufend, namen);
    // JSON that is no feed: remembered, the next endpoint may do better.
    if (p.art == Pruefung::Art::fehler && json::accept(r->koerper)) {
      gemerkt = std::move(p);
      continue;
    }
    return p;
  }
  if (gemerkt) return std::move(*gemerkt);
  return fehler(Pruefung::Art::kein_release, "Keine gültige Versionsangabe vom Update-Server erhalten");
}

std::expected<void, std::string> kommentar_pruefen(std::string_view kommentar, const Angebot& angebot) {
  std::optional<std::string_view> version, datei;
  for (std::string_view rest = kommentar; !rest.empty();) {
    auto p = rest.find_first_of(" \t");
    auto wort = rest.substr(0, p);
    if (wort.starts_with("version:")) version = wort.substr(8);
    if (wort.starts_with("file:")) datei = wort.substr(5);
    if (p == std::string_view::npos) break;
    rest.remove_prefix(p + 1);
  }
  if (!version || *version != angebot.version)
    return std::unexpected(fmt::format("Die Signatur gehört nicht zu Version {} (signiert für: {})", angebot.version,
                                       version ? std::string(*version) : std::string("keine Angabe")));
  auto name = letzter_pfadteil(angebot.url);
  if (!datei || *datei != name) return std::unexpected(fmt::format("Die Signatur gehört nicht zur Datei {}", name));
  return {};
}

namespace {

std::optional<fs::path> wurzel_ermitteln() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  auto wurzel = exe.parent_path().parent_path();
  if (exe.parent_path().filename() != "bin" || !fs::is_regular_file(wurzel / kVersionsdatei, ec)) return std::nullopt;
  return wurzel;
}

// The version an install swapped in while this process runs on.
std::mutex eingespielt_sperre;
std::optional<std::string> eingespielt;

std::optional<std::string> eingespielte_version() {
  std::lock_guard l(eingespielt_sperre);
  return eingespielt;
}

}  // namespace

std::optional<fs::path> paket_wurzel() {
  // Taken once, at start: after a swap /proc/self/exe names the old folder,
  // and a second install must still go where the user installed.
  static const std::optional<fs::path> wurzel = wurzel_ermitteln();
  return wurzel;
}

fs::path alte_fassung(const fs::path& wurzel) { return wurzel.parent_path() / (wurzel.filename().string() + ".alt"); }

std::expected<void, std::string> schreibbar(const fs::path& wurzel) {
  auto probe = (wurzel.parent_path() / ("." + wurzel.filename().string() + ".probe-XXXXXX")).string();
  if (::mkdtemp(probe.data())) {
    ::rmdir(probe.c_str());
    return {};
  }
  return std::unexpected(
      fmt::format("Der Ordner {} ist nicht beschreibbar ({}). Zelkor·Core kann sich dort nicht selbst aktualisieren; "
                  "bitte das neue "
                  "Paket von Hand installieren oder Zelkor·Core in einen eigenen Ordner verschieben.",
                  wurzel.parent_path().string(), std::strerror(errno)));
}

std::expected<void, std::string> einspielen(std::string_view archiv, const fs::path& wurzel,
                                            const std::string& version) {
  if (auto r = schreibbar(wurzel); !r) return r;
  auto vorlage = (wurzel.parent_path() / ("." + wurzel.filename().string() + ".neu-XXXXXX")).string();
  if (!::mkdtemp(vorlage.data())) return std::unexpected(std::string("Update-Ordner: ") + std::strerror(errno));
  fs::path neu = vorlage;
  auto aufraeumen_neu = [&] {
    std::error_code ec;
    fs::remove_all(neu, ec);
  };

  if (auto r = entpacken::tar_gz(archiv, neu); !r) {
    aufraeumen_neu();
    return r;
  }
  // Exactly one folder: the bundle, holding the program and its version.
  std::error_code ec;
  std::vector<fs::path> inhalt;
  for (const auto& e : fs::directory_iterator(neu, ec)) inhalt.push_back(e.path());
  fs::path paket = inhalt.size() == 1 ? inhalt[0] : fs::path{};
  auto fassung = paket.empty() ? std::expected<std::string, std::string>(std::unexpected(std::string()))
                               : datei::lesen(paket / kVersionsdatei);
  if (paket.empty() || fs::is_symlink(paket, ec) || !fs::is_regular_file(paket / "bin/zelkor-core-b", ec) ||
      fs::is_symlink(paket / "bin/zelkor-core-b", ec) || !fassung) {
    aufraeumen_neu();
    return std::unexpected(std::string("Paket unvollständig: kein Zelkor·Core-Programm darin"));
  }
  auto f = *fassung;
  while (!f.empty() && (f.back() == '\n' || f.back() == '\r' || f.back() == ' ')) f.pop_back();
  if (f != version) {
    aufraeumen_neu();
    return std::unexpected(fmt::format("Paket enthält Version {} statt {}", f.substr(0, 64), version));
  }

  // An old folder of an earlier swap that never started is gone now.
  auto alt = alte_fassung(wurzel);
  fs::remove_all(alt, ec);
  if (::syscall(SYS_renameat2, AT_FDCWD, paket.c_str(), AT_FDCWD, wurzel.c_str(), RENAME_EXCHANGE) != 0) {
    auto text = std::string(std::strerror(errno));
    aufraeumen_neu();
    return std::unexpected("Austausch des Programmordners fehlgeschlagen: " + text);
  }
  // `paket` now holds the old version.
  if (::rename(paket.c_str(), alt.c_str()) != 0)
    log()->warn("Alte Fassung bleibt in {}: {}", paket.string(), std::strerror(errno));
  else
    aufraeumen_neu();
  datei::sync(wurzel.parent_path());
  log()->info("Version {} in {} eingespielt", version, wurzel.string());
  return {};
}

void aufraeumen(const fs::path& wurzel) {
  auto alt = alte_fassung(wurzel);
  std::error_code ec;
  if (!fs::exists(alt, ec)) return;
  fs::remove_all(alt, ec);
  if (ec)
    log()->warn("Alte Fassung {} bleibt: {}", alt.string(), ec.message());
  else
    log()->info("Alte Fassung {} entfernt", alt.string());
}

asio::awaitable<ojson> check_for_update(App& app) {
  std::string laufend = zelkor::kVersion;
  // After an install only a newer version than the one waiting counts.
  auto wartend = eingespielte_version();
  auto arbeit = [vergleich = wartend.value_or(laufend)] {
    auto client = tls_pin::eigene_server(kFeedFrist);
    if (!client) return fehler(Pruefung::Art::fehler, client.error());
    return pruefen(*client, endpunkte(), vergleich, plattformen(paket_wurzel().has_value()));
  };
  auto p = co_await auf_blockierend(app, std::move(arbeit));
  bool da = p.art == Pruefung::Art::update;
  bool offline = p.art == Pruefung::Art::fehler;
  ojson r;
  r["available"] = da;
  r["version"] = da ? ojson(p.angebot.version) : ojson(nullptr);
  r["notes"] = da ? json_hilfe::opt(p.angebot.notes) : ojson(nullptr);
  r["current_version"] = laufend;
  r["offline"] = offline;
  r["error"] = offline ? ojson(p.text) : ojson(nullptr);
  // Installed, waiting for the restart.
  r["pending_version"] = wartend ? ojson(*wartend) : ojson(nullptr);
  co_return r;
}

namespace {

// The whole install, blocking: check again, download, verify, swap.
std::expected<bool, std::string> installieren(const std::string& schluessel_text) {
  // The card and the banner each have an install button: one install at a time.
  static std::mutex einer;
  std::lock_guard sperre(einer);
  auto wurzel = paket_wurzel();
  auto client = tls_pin::eigene_server(kFeedFrist);
  if (!client) return std::unexpected(client.error());
  auto p =
      pruefen(*client, endpunkte(), eingespielte_version().value_or(zelkor::kVersion), plattformen(wurzel.has_value()));
  if (p.art == Pruefung::Art::kein_update) return false;
  if (p.art != Pruefung::Art::update) return std::unexpected(p.text);
  if (!wurzel)
    return std::unexpected(std::string(
        "Diese Installation stammt nicht aus dem Zelkor·Core-Paket und kann sich nicht selbst aktualisieren."));
  if (auto r = schreibbar(*wurzel); !r) return std::unexpected(r.error());
  auto schluessel = minisign::schluessel_lesen(schluessel_text);
  if (!schluessel) return std::unexpected(schluessel.error());

  auto laden = tls_pin::eigene_server(kPaketFrist);
  if (!laden) return std::unexpected(laden.error());
  auto a = laden->senden(tls_pin::Anfrage{"GET",
                                          p.angebot.url,
                                          {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}},
                                          std::nullopt,
                                          kPaketHoechstens});
  if (!a) return std::unexpected("Download fehlgeschlagen: " + a.error().text);
  if (a->status < 200 || a->status > 299)
    return std::unexpected(fmt::format("Download fehlgeschlagen: HTTP {}", a->status));
  if (a->abgeschnitten) return std::unexpected(std::string("Update-Paket ist zu groß"));

  auto kommentar = minisign::pruefen(a->koerper, p.angebot.signatur, *schluessel);
  if (!kommentar) return std::unexpected(kommentar.error());
  if (auto r = kommentar_pruefen(*kommentar, p.angebot); !r) return std::unexpected(r.error());
  if (auto r = einspielen(a->koerper, *wurzel, p.angebot.version); !r) return std::unexpected(r.error());
  std::lock_guard l(eingespielt_sperre);
  eingespielt = p.angebot.version;
  return true;
}

}  // namespace

asio::awaitable<std::expected<bool, std::string>> install_update(App& app) {
  // A named callable: g++ 12 destroys captures of a temporary lambda inside
  // co_await twice.
  auto arbeit = [schluessel = schluessel_text()] { return installieren(schluessel); };
  co_return co_await auf_blockierend(app, std::move(arbeit));
}

std::string current_version(App&) { return zelkor::kVersion; }

std::string update_endpoint(App&) {
  auto e = endpunkte();
  return e.empty() ? std::string("—") : e.front();
}

bool neuer_als(std::string_view a, std::string_view b) {
  auto zerlegen = [](std::string_view t) {
    std::vector<std::uint64_t> r;
    for (;;) {
      auto p = t.find('.');
      auto teil = t.substr(0, p);
      if (teil.starts_with('+')) teil.remove_prefix(1);
      std::uint64_t n = 0;
      bool gut = !teil.empty();
      for (char c : teil) {
        if (c < '0' || c > '9' || n > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) {
          gut = false;
          break;
        }
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
      }
      r.push_back(gut ? n : 0);
      if (p == std::string_view::npos) return r;
      t.remove_prefix(p + 1);
    }
  };
  auto x = zerlegen(a), y = zerlegen(b);
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
    if (x[i] != y[i]) return x[i] > y[i];
  return x.size() > y.size();
}

}  // namespace updater
