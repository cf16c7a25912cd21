// Fuzzes what the bridge reads from a connection: the request stream (heads,
// bodies, several requests in a row, in pieces of any size), the request
// check, the argument body, and every command's argument reading; commands
// that only touch the database also run their bodies.
//
// Input: the peer's address, a line feed, one byte for the piece size, then
// the bytes as they arrive on the connection.
#include <cstdint>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "shell/bruecke.hpp"
#include "shell/http_leser.hpp"

namespace {

App& anwendung() {
  static App* app = [] {
    setenv("ZELKOR_LOG", "off", 1);
    auto* a = new App("/nicht-benutzt", 2, 2);
    auto v = db::Verbindung::oeffnen(":memory:");
    if (!v || !db::schema::apply(*v)) std::abort();
    a->setze_zustand(std::make_unique<AppState>(std::move(*v)));
    return a;
  }();
  return *app;
}

const std::set<std::string_view> kNurDatenbank{"set_setting",        "get_setting",     "get_recent_activity",
                                               "clear_activity_log", "get_app_version", "get_bot_status",
                                               "start_bot",          "stop_bot",        "bildschirm_schuetzen"};

const std::string kToken(64, 'a'), kSeite(64, 'b');

void befehl(const http_leser::Kopf& k, std::string_view body) {
  auto ziel = bruecke::ziel_von(k);
  if (ziel.art != bruecke::Art::befehl) return;
  auto args = bruecke::lies_argumente(body);
  if (!args) return;
  App& app = anwendung();
  for (const auto& b : befehle::tabelle()) (void)b.argumente_pruefen(app, *args);
  const befehle::Befehl* b = befehle::finde(ziel.name);
  if (b && kNurDatenbank.contains(b->name)) {
    std::promise<befehle::Antwort> p;
    befehle::ausfuehren(*b, app, std::move(*args), [&p](befehle::Antwort x) { p.set_value(std::move(x)); });
    auto antwort = p.get_future().get();
    (void)antwort.wert.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* daten, size_t groesse) {
  std::string_view ein(reinterpret_cast<const char*>(daten), groesse);
  auto zeile = ein.find('\n');
  if (zeile == std::string_view::npos || zeile + 1 >= ein.size()) return 0;
  const std::string remote(ein.substr(0, zeile));
  const std::size_t stueck = static_cast<unsigned char>(ein[zeile + 1]) + 1;
  std::string_view strom = ein.substr(zeile + 2);

  http_leser::Leser leser(4096, 1 << 20, 20);
  std::string puffer;
  bool erlaubt = false;
  while (!strom.empty() || !puffer.empty()) {
    std::size_t n = std::min(stueck, strom.size());
    puffer.append(strom.substr(0, n));
    strom.remove_prefix(n);
    auto s = leser.lesen(puffer);
    puffer.erase(0, s.gelesen);
    if (s.stand == http_leser::Stand::fehler) return 0;
    if (s.stand == http_leser::Stand::kopf) {
      erlaubt = bruecke::erlaubt(leser.kopf(), remote, kToken, kSeite, 4711);
      (void)leser.kopf().parameter("token");
      leser.weiter();
    } else if (s.stand == http_leser::Stand::fertig) {
      if (erlaubt) befehl(leser.kopf(), leser.koerper());
      leser.weiter();
    } else if (n == 0) {
      break;  // everything given is read; the stream ends mid-request
    }
  }
  return 0;
}
