// One sync run: read the file, collect this installation's state, merge,
// apply and record what was taken over in one transaction, then write the
// merged map back with a compare-and-swap. Runs of the process wait for each
// other; the background task starts one 8 s after launch and then 60 s after
// each run.
#include <unistd.h>

#include <charconv>
#include <deque>
#include <functional>
#include <mutex>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "config/settings.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "modules/abgleich/abgleich.hpp"
#include "modules/konten/credential_store.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"

namespace abgleich {
namespace {

constexpr const char* kIndexKey = "abgleich_index";
constexpr const char* kZuletztKey = "abgleich_zuletzt";
// The device id older versions listed in the file; removed with the pairing.
constexpr const char* kGeraetKey = "abgleich_geraet";
constexpr int kVersuche = 3;

std::shared_ptr<spdlog::logger> log() { return logbuch::modul("zelkor_core::abgleich"); }

// One run at a time in the process; waiting runs resume in turn on their own
// executors.
class Laufsperre {
 public:
  class Halter {
   public:
    explicit Halter(Laufsperre* s) : s_(s) {}
    Halter(Halter&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Halter& operator=(Halter&&) = delete;
    ~Halter() {
      if (s_) s_->freigeben();
    }

   private:
    Laufsperre* s_;
  };

  asio::awaitable<Halter> nehmen() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
          auto ex = asio::get_associated_executor(handler);
          std::unique_lock l(m_);
          if (!belegt_) {
            belegt_ = true;
            l.unlock();
            asio::post(ex, std::move(handler));
            return;
          }
          wartend_.push_back([h = std::move(handler), ex]() mutable { asio::post(ex, std::move(h)); });
        },
        asio::use_awaitable);
    co_return Halter(this);
  }

 private:
  void freigeben() {
    std::move_only_function<void()> weiter;
    {
      std::lock_guard l(m_);
      if (wartend_.empty()) {
        belegt_ = false;
        return;
      }
      weiter = std::move(wartend_.front());
      wartend_.pop_front();
    }
    weiter();
  }

  std::mutex m_;
  bool belegt_ = false;
  std::deque<std::move_only_function<void()>> wartend_;
};

Laufsperre& laeuft() {
  static Laufsperre s;
  return s;
}

std::optional<std::int64_t> zahl_aus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t n = 0;
  auto [ende, fehler] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (fehler != std::errc() || ende != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

struct Hier {
  DbStand db;
  Index index;
};

// The database's part under one hold of the lock; the keychain is read after.
std::expected<Hier, std::string> hier_db(App& app) {
  auto db = app.zustand().db.sperren();
  if (!db) return std::unexpected(db.error());
  Hier h;
  auto text = config::settings::gespeichert(**db, kIndexKey);
  if (!text) return std::unexpected(text.error());
  if (*text) {
    auto index = index_lesen(**text);
    // A damaged index only forgets what was agreed: the next merge takes the
    // file's values for every key it holds.
    if (index)
      h.index = std::move(*index);
    else
      log()->warn("Abgleich: Der Index ist unlesbar und gilt als leer: {}", index.error());
  }
  auto stand = lokal_db(**db);
  if (!stand) return std::unexpected(stand.error());
  h.db = std::move(*stand);
  return h;
}

struct Angewandt {
  std::map<std::string, std::optional<Json>> gespeichert;
};

// The secrets taken over, without the database lock. A secret changed here
// since the snapshot is left alone: the next run sends it.
Angewandt geheimnisse_anwenden(const Plan& p, const Schnappschuss& lokal) {
  Angewandt a;
  for (const auto& k : p.uebernehmen) {
    if (art(k) != "geheimnis") continue;
    const Eintrag& e = p.zusammen.at(k);
    auto jetzt = credential_store::get_credential(k.substr(k.find(':') + 1));
    std::optional<Json> gerade;
    if (jetzt && *jetzt && !(*jetzt)->empty()) gerade = **jetzt;
    auto vorher = lokal.find(k);
    if (!jetzt || !gleich(gerade, vorher == lokal.end() ? std::nullopt : std::optional<Json>(vorher->second))) continue;
    auto r = geheimnis_anwenden(k, e);
    if (!r)
      log()->warn("Abgleich: {}: {}", k, r.error());
    else if (*r == Wirkung::angewandt)
      a.gespeichert[k] = e.v;
  }
  return a;
}

// Crash seam for tests: ends the process between the secrets and the
// database part of applying.
void vielleicht_absturz(const App& app) {
  const auto& datei = app.umgebung().abgleich_absturz;
  if (!datei) return;
  std::error_code ec;
  if (!std::filesystem::remove(*datei, ec)) return;
  ::_exit(137);
}

// The database part of applying and the new index, in one transaction;
// answers the map to write, if any.
std::expected<std::optional<Karte>, std::string> db_anwenden(App& app, const Eingang& ein, const Plan& p,
                                                             Angewandt& a) {
  auto db = app.zustand().db.sperren();
  if (!db) return std::unexpected(db.error());
  db::Verbindung& v = **db;
  auto einheit = db::Einheit::beginne(v);
  if (!einheit) return std::unexpected(einheit.error());
  auto vorher = lokal_db(v);
  if (!vorher) return std::unexpected(vorher.error());
  auto fp = [&](const Schnappschuss& s, const std::string& k) {
    auto f = s.find(k);
    return fingerabdruck(ein.geheimnis, f == s.end() ? std::nullopt : std::optional<Json>(f->second));
  };
  std::vector<std::string> getan;
  for (const auto& k : p.uebernehmen) {
    if (art(k) == "geheimnis") continue;
    // Changed here since the snapshot: left alone, the next run sends it.
    if (fp(vorher->werte, k) != fp(ein.lokal, k)) continue;
    auto r = anwenden(v, k, p.zusammen.at(k));
    if (!r)
      log()->warn("Abgleich: {}: {}", k, r.error());
    else if (*r == Wirkung::angewandt)
      getan.push_back(k);
  }
  auto nachher = lokal_db(v);
  if (!nachher) return std::unexpected(nachher.error());
  for (const auto& k : getan) {
    auto f = nachher->werte.find(k);
    a.gespeichert[k] = f == nachher->werte.end() ? std::nullopt : std::optional<Json>(f->second);
  }
  auto karte = zu_schreiben(ein, p);
  Index index = neuer_index(ein, p, a.gespeichert, karte);
  if (auto r = config::settings::schreiben(v, kIndexKey, index_text(index)); !r) return std::unexpected(r.error());
  if (auto r = einheit->bestaetigen(); !r) return std::unexpected(r.error());
  return karte;
}

void melden(App& app, const std::string& text) {
  log()->warn("{}", text);
  app.ereignisse().senden("abgleich-fehler", Json(text));
}

asio::awaitable<std::expected<AbgleichErgebnis, fehler::Fehler>> lauf(App& app, const Schluessel& g) {
  auto halter = co_await laeuft().nehmen();
  AbgleichErgebnis erg{true, 0, 0, std::nullopt};
  int konflikte = 0;
  for (;;) {
    if (konflikte >= kVersuche)
      co_return std::unexpected(
          std::string("Abgleich: Der Stand auf dem Server änderte sich dreimal hintereinander. Gleich noch einmal."));
    auto gelesen = co_await server_lesen(app, g, true);
    if (!gelesen) co_return std::unexpected(gelesen.error());

    auto hier_arbeit = [&app] { return hier_db(app); };
    auto hier = co_await auf_blockierend(app, std::move(hier_arbeit));
    if (!hier) co_return std::unexpected(hier.error());
    auto schluessel = hier->db.geheimnis_schluessel;
    auto geheim_arbeit = [schluessel] { return lokal_geheimnisse(schluessel); };
    auto geheim = co_await auf_blockierend(app, std::move(geheim_arbeit));
    if (!geheim) co_return std::unexpected(geheim.error());
    Schnappschuss lokal = std::move(hier->db.werte);
    lokal.merge(*geheim);

    Eingang ein{gelesen->karte, lokal, hier->index, jetzt_ms(), g};
    Plan plan = planen(ein);
    bool aufheben = gelesen->schaden.has_value();
    // Once the damaged file is replaced, the user learns of it: in the answer
    // and, for a run nobody waits for, through the event. The write script
    // names it after the hash it found.
    auto ersetzt = [&] {
      if (!gelesen->schaden) return;
      Ersetzt e{*gelesen->schaden, fmt::format("{}.defekt-{}", kDatei, gelesen->hash.substr(0, 16))};
      melden(app, fmt::format("Abgleich: Die Datei auf dem Server ließ sich nicht öffnen ({}). Der letzte gute Stand "
                              "ersetzt sie; die beschädigte liegt daneben als {}.",
                              e.grund, e.beiseite));
      erg.ersetzt = std::move(e);
    };

    auto anwenden_arbeit = [&plan, &lokal] { return geheimnisse_anwenden(plan, lokal); };
    Angewandt angewandt = co_await auf_blockierend(app, std::move(anwenden_arbeit));
    vielleicht_absturz(app);
    auto db_arbeit = [&app, &ein, &plan, &angewandt] { return db_anwenden(app, ein, plan, angewandt); };
    auto karte = co_await auf_blockierend(app, std::move(db_arbeit));
    if (!karte) co_return std::unexpected(karte.error());
    erg.uebernommen = angewandt.gespeichert.size();
    // A damaged file is replaced by the last good copy even when this device
    // has nothing to add to it.
    if (!*karte && aufheben) *karte = gelesen->karte;

    if (*karte) {
      erg.gesendet = plan.gesendet;
      auto w = co_await server_schreiben(app, g, gelesen->hash, **karte, aufheben);
      if (!w) co_return std::unexpected(w.error());
      if (*w == Geschrieben::geaendert) {
        ++konflikte;
        continue;
      }
      ersetzt();
    }

    std::int64_t ende = jetzt_ms();
    if (auto db = app.zustand().db.sperren()) {
      (void)config::settings::schreiben(**db, kZuletztKey, std::to_string(ende));
    } else {
      co_return std::unexpected(db.error());
    }
    erg.zuletzt = ende;
    if (erg.uebernommen > 0) app.ereignisse().senden("abgleich-neu", Json(erg.uebernommen));
    co_return erg;
  }
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const AbgleichErgebnis& e) {
  j = nlohmann::ordered_json::object();
  j["gekoppelt"] = e.gekoppelt;
  j["uebernommen"] = e.uebernommen;
  j["gesendet"] = e.gesendet;
  j["zuletzt"] = e.zuletzt ? nlohmann::ordered_json(*e.zuletzt) : nlohmann::ordered_json(nullptr);
  if (e.ersetzt) j["ersetzt"] = {{"grund", e.ersetzt->grund}, {"beiseite", e.ersetzt->beiseite}};
}

void to_json(nlohmann::ordered_json& j, const AbgleichStatus& s) {
  j = nlohmann::ordered_json::object();
  j["gekoppelt"] = s.gekoppelt;
  j["zuletzt"] = s.zuletzt ? nlohmann::ordered_json(*s.zuletzt) : nlohmann::ordered_json(nullptr);
}

asio::awaitable<std::expected<AbgleichErgebnis, fehler::Fehler>> abgleichen(App& app) {
  auto lesen = [] { return geheimnis(); };
  auto g = co_await auf_blockierend(app, std::move(lesen));
  if (!g) co_return AbgleichErgebnis{};
  co_return co_await lauf(app, *g);
}

asio::awaitable<std::expected<AbgleichErgebnis, fehler::Fehler>> abgleich_jetzt(App& app) {
  co_return co_await abgleichen(app);
}

std::expected<AbgleichStatus, std::string> abgleich_status(App& app) {
  AbgleichStatus s;
  {
    auto db = app.zustand().db.sperren();
    if (!db) return std::unexpected(db.error());
    auto text = config::settings::gespeichert(**db, kZuletztKey);
    if (text && *text) s.zuletzt = zahl_aus(**text);
  }
  // The keychain only after the database lock is given back.
  s.gekoppelt = geheimnis().has_value();
  return s;
}

asio::awaitable<std::expected<void, std::string>> abgleich_loesen(App& app) {
  auto halter = co_await laeuft().nehmen();
  auto loeschen = [] { return credential_store::delete_credential("abgleich_geheimnis"); };
  if (auto r = co_await auf_blockierend(app, std::move(loeschen)); !r) co_return std::unexpected(r.error());
  auto db = app.zustand().db.sperren();
  if (!db) co_return std::unexpected(db.error());
  for (const char* key : {kIndexKey, kZuletztKey, kGeraetKey})
    if (auto r = config::settings::loeschen(**db, key); !r) co_return std::unexpected(r.error());
  db::log_aktivitaet(**db, "system", "abgleich_geloest", nlohmann::ordered_json::object());
  co_return std::expected<void, std::string>{};
}

void hintergrund_starten(App& app) {
  asio::co_spawn(
      app.aufgaben(),
      [&app]() -> asio::awaitable<void> {
        asio::steady_timer uhr(co_await asio::this_coro::executor);
        uhr.expires_after(app.umgebung().gerafft(std::chrono::seconds(8)));
        co_await uhr.async_wait(asio::use_awaitable);
        for (;;) {
          auto lesen = [] { return geheimnis(); };
          auto g = co_await auf_blockierend(app, std::move(lesen));
          if (g) {
            auto r = co_await lauf(app, *g);
            if (!r) melden(app, r.error());
          }
          uhr.expires_after(app.umgebung().gerafft(std::chrono::seconds(60)));
          co_await uhr.async_wait(asio::use_awaitable);
        }
      },
      asio::detached);
}

}  // namespace abgleich
