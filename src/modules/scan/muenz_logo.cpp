#include "modules/scan/muenz_logo.hpp"

#include <fstream>
#include <system_error>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "platform/datei.hpp"
#include "platform/leerraum.hpp"
#include "platform/logbuch.hpp"
#include "platform/ordner.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"
#include "platform/utf8.hpp"

namespace muenz_logo {
namespace {

namespace fs = std::filesystem;

auto log() { return logbuch::modul("zelkor_core::muenz_logo"); }

void markieren(const fs::path& marker) {
  { std::ofstream(marker, std::ios::binary | std::ios::trunc); }
  std::error_code ec;
  fs::last_write_time(marker, fs::file_time_type::clock::now(), ec);
}

}  // namespace

bool name_gueltig(std::string_view name) {
  if (name.empty() || name.size() > 20) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

std::optional<fs::path> ablage(App& app) {
  fs::path p = app.datenordner() / "logos";
  if (!ordner::anlegen_privat(p)) return std::nullopt;
  return p;
}

bool juenger_als(const fs::path& pfad, std::chrono::seconds alter) {
  std::error_code ec;
  auto t = fs::last_write_time(pfad, ec);
  if (ec) return false;
  auto jetzt = fs::file_time_type::clock::now();
  if (t > jetzt) return false;
  return jetzt - t < alter;
}

bool ist_svg(std::string_view t) {
  if (t.size() > kHoechstens) return false;
  // Leading white space only (Unicode's), the end stays.
  t.remove_prefix(static_cast<std::size_t>(leerraum::trimmen(t).data() - t.data()));
  if (t.size() <= 2) return false;
  if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
  if (t.size() < 4) return false;
  if (t.starts_with("<svg")) return true;
  if (t.size() == 4) return false;
  return t.starts_with("<?xml") && t.find("<svg") != std::string_view::npos;
}

std::optional<std::string> holen(App& app, std::string_view coin) {
  std::string name(leerraum::trimmen(coin));
  if (!name_gueltig(name)) return std::nullopt;
  auto ordner = ablage(app);
  if (!ordner) return std::nullopt;
  fs::path logo = *ordner / (name + ".svg");
  fs::path marker = *ordner / (name + ".fehlt");

  if (auto gespeichert = datei::lesen(logo); gespeichert && ist_svg(*gespeichert)) return *gespeichert;
  if (juenger_als(marker, kMarkerAlter)) return std::nullopt;

  auto client = tls_pin::standard(testnaht::gerafft_frist(std::chrono::seconds(10)));
  if (!client) {
    log()->info("Logo {} nicht geholt: {}", name, client.error());
    return std::nullopt;
  }
  tls_pin::Anfrage a{"GET", dienste::hl_app() + "/coins/" + name + ".svg", {}, std::nullopt};
  a.hoechstens = kHoechstens;
  auto r = client->senden(a);
  if (!r) {
    log()->info("Logo {} nicht geholt: {}", name, r.error());
    return std::nullopt;
  }
  bool gut = r->status >= 200 && r->status <= 299 && !r->abgeschnitten;
  if (gut && utf8::ersetzen(r->koerper) != r->koerper) {
    log()->info("Logo {} nicht geholt: Antwort ist kein Text", name);
    return std::nullopt;
  }
  if (!gut || !ist_svg(r->koerper)) {
    markieren(marker);
    return std::nullopt;
  }
  (void)datei::ersetzen(logo, r->koerper);
  std::error_code ec;
  fs::remove(marker, ec);
  return std::move(r->koerper);
}

asio::awaitable<nlohmann::ordered_json> muenz_logo(App& app, std::string coin) {
  auto arbeit = [&app, coin = std::move(coin)] { return holen(app, coin); };
  auto svg = co_await auf_blockierend(app, std::move(arbeit));
  co_return svg ? nlohmann::ordered_json(std::move(*svg)) : nlohmann::ordered_json(nullptr);
}

}  // namespace muenz_logo
