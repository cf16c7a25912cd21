#include "modules/scan/scan_dienst.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "config/dienste.hpp"
#include "kern/app.hpp"
#include "platform/blockierend.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "platform/tls_pin.hpp"

namespace scan_dienst {
namespace {

auto log() { return logbuch::modul("zelkor_core::scan_dienst"); }

// After 60 failed status requests in a row the loop gives up.
constexpr int kFehlversuche = 60;

std::chrono::milliseconds pause() { return testnaht::gerafft(std::chrono::seconds(3)); }

asio::awaitable<void> warten(std::chrono::milliseconds d) {
  asio::steady_timer uhr(co_await asio::this_coro::executor);
  uhr.expires_after(d);
  co_await uhr.async_wait(asio::use_awaitable);
}

ojson lauf_body(const std::string& lauf) {
  ojson b = ojson::object();
  b["lauf"] = lauf;
  return b;
}

const ojson* member(const ojson& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::uint64_t> ganzzahl(const ojson& j, std::string_view key) {
  const ojson* w = member(j, key);
  if (!w) return std::nullopt;
  if (w->is_number_unsigned()) return w->get<std::uint64_t>();
  if (w->is_number_integer() && w->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(w->get<std::int64_t>());
  return std::nullopt;
}

std::optional<double> zahl(const ojson& j, std::string_view key) {
  const ojson* w = member(j, key);
  if (!w || !w->is_number()) return std::nullopt;
  return w->get<double>();
}

bool ist_lauf(std::string_view t) {
  if (t.size() != 25 || t[0] != 's') return false;
  for (char c : t.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::expected<ojson, std::string> antwort_pruefen(ojson antwort) {
  const ojson* ok = member(antwort, "ok");
  if (ok && ok->is_boolean() && ok->get<bool>()) return antwort;
  const ojson* text = member(antwort, "text");
  if (text && text->is_string()) return std::unexpected(text->get<std::string>());
  return std::unexpected(std::string(kAbgelehnt));
}

std::expected<ojson, std::string> anfrage_blockierend(const std::string& pfad, const ojson& body,
                                                      unsigned zeitlimit_s) {
  auto client = tls_pin::eigene_server(testnaht::gerafft_frist(std::chrono::seconds(zeitlimit_s)));
  if (!client) return std::unexpected(client.error());
  tls_pin::Anfrage a{
      "POST", dienste::scan_dienst() + pfad, {{"Content-Type", "application/json"}}, json_hilfe::kompakt(body)};
  auto r = client->senden(a);
  if (!r) {
    log()->info("Zelkor·Scan {} nicht erreicht: {}", pfad, r.error());
    return std::unexpected(std::string(kNichtErreichbar));
  }
  auto j = ojson::parse(r->koerper, nullptr, false);
  if (j.is_discarded()) {
    log()->info("Zelkor·Scan {} antwortet unlesbar ({})", pfad, r->status);
    return std::unexpected("Zelkor·Scan hat unlesbar geantwortet (" + http_status::text(r->status) + ").");
  }
  return antwort_pruefen(std::move(j));
}

asio::awaitable<std::expected<ojson, std::string>> anfrage(std::string pfad, ojson body, unsigned zeitlimit_s) {
  auto arbeit = [pfad = std::move(pfad), body = std::move(body), zeitlimit_s] {
    return anfrage_blockierend(pfad, body, zeitlimit_s);
  };
  co_return co_await auf_blockierend(std::move(arbeit));
}

asio::awaitable<std::expected<std::pair<std::string, std::uint32_t>, std::string>> starten(ojson auftrag) {
  ojson body = ojson::object();
  body["auftrag"] = std::move(auftrag);
  auto r = co_await anfrage("/start", std::move(body), 30);
  if (!r) co_return std::unexpected(r.error());
  const ojson* lauf = member(*r, "lauf");
  std::string id = lauf && lauf->is_string() ? lauf->get<std::string>() : std::string();
  if (!ist_lauf(id)) co_return std::unexpected(std::string("Zelkor·Scan hat keinen Lauf angelegt."));
  auto platz = static_cast<std::uint32_t>(ganzzahl(*r, "platz").value_or(0));
  co_return std::pair{std::move(id), platz};
}

asio::awaitable<std::expected<ojson, std::string>> letzter() {
  co_return co_await anfrage("/letzter", ojson::object(), 20);
}

engine::OptimizerProgress fortschritt(const std::string& lauf, const ojson& stand, std::uint32_t erwartet) {
  static const ojson leer = ojson::object();
  const ojson* f = member(stand, "fortschritt");
  const ojson& fs = f ? *f : leer;
  engine::OptimizerProgress p;
  p.job_id = lauf;
  const ojson* status = member(stand, "status");
  if (status && status->is_string() && status->get<std::string>() == "wartet") {
    p.stage = "wartet:" + std::to_string(ganzzahl(stand, "platz").value_or(0));
  } else if (const ojson* s = member(fs, "stage"); s && s->is_string()) {
    p.stage = s->get<std::string>();
  } else {
    p.stage = "start";
  }
  p.current = static_cast<std::uint32_t>(ganzzahl(fs, "current").value_or(0));
  auto total = static_cast<std::uint32_t>(ganzzahl(fs, "total").value_or(0));
  p.total = total != 0 ? total : erwartet;
  p.percent = static_cast<float>(zahl(fs, "percent").value_or(0));
  p.best_holdout_pf = zahl(fs, "best_holdout_pf");
  return p;
}

asio::awaitable<std::expected<ojson, Fehlschlag>> abholen(App& app, std::string lauf, std::string ereignis,
                                                          std::uint32_t erwartet) {
  int fehlversuche = 0;
  for (;;) {
    if (engine::stop_verlangt(lauf)) {
      (void)co_await anfrage("/abbrechen", lauf_body(lauf), 20);
      co_return std::unexpected(Fehlschlag{kAbgebrochen});
    }
    auto stand = co_await anfrage("/stand", lauf_body(lauf), 20);
    if (!stand) {
      if (++fehlversuche >= kFehlversuche) {
        log()->warn("Lauf {}: {} Statusabfragen in Folge gescheitert, gebe auf", lauf, fehlversuche);
        co_return std::unexpected(Fehlschlag{stand.error(), true});
      }
      co_await warten(pause());
      continue;
    }
    fehlversuche = 0;
    const ojson* s = member(*stand, "status");
    std::string status = s && s->is_string() ? s->get<std::string>() : std::string();
    if (status == "fertig") {
      auto e = co_await anfrage("/ergebnis", lauf_body(lauf), 60);
      if (!e) co_return std::unexpected(Fehlschlag{e.error(), true});
      const ojson* doc = member(*e, "ergebnis");
      co_return doc ? *doc : ojson(nullptr);
    }
    if (status == "fehler") {
      const ojson* f = member(*stand, "fehler");
      co_return std::unexpected(
          Fehlschlag{f && f->is_string() ? f->get<std::string>() : std::string("Der Scan ist gescheitert.")});
    }
    if (status == "abgebrochen") co_return std::unexpected(Fehlschlag{kAbgebrochen});
    auto p = fortschritt(lauf, *stand, erwartet);
    engine::bericht_ablegen(lauf, p);
    try {
      app.ereignisse().senden(ereignis, ojson(p));
    } catch (...) {}
    co_await warten(pause());
  }
}

}  // namespace scan_dienst
