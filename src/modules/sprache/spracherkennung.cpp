#include "modules/sprache/spracherkennung.hpp"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "kern/app.hpp"
#include "kern/gesperrt.hpp"
#include "modules/sprache/erkennung.hpp"
#include "modules/sprache/lade_datei.hpp"
#include "modules/sprache/lauschen.hpp"
#include "modules/sprache/microphone.hpp"
#include "platform/logbuch.hpp"
#include "platform/mikrofon.hpp"

namespace spracherkennung {

namespace {

auto log() { return logbuch::modul("zelkor_core::spracherkennung"); }

std::atomic<bool> LADEN_LAEUFT{false};

// The running session's stop flag, or nothing.
std::mutex g_sitzung_m;
std::shared_ptr<std::atomic<bool>> g_sitzung;

// The model, loaded by the first session and kept for the process.
std::mutex g_kontext_m;
std::shared_ptr<Modell> g_kontext;

// Files whose digest this process has checked: path, size, modification time.
struct Geprueft {
  std::string pfad;
  std::uint64_t groesse;
  std::int64_t mtime_ns;
};
std::mutex g_geprueft_m;
std::optional<Geprueft> g_geprueft;

// Blocks from the capture callback to the session. Bounded: a recognition
// that falls far behind must not let memory grow without limit.
class Warteschlange {
 public:
  explicit Warteschlange(std::size_t max_samples) : max_(max_samples) {}

  void hinein(std::vector<float> b) {
    {
      std::lock_guard l(m_);
      if (samples_ + b.size() > max_) {
        if (!voll_) log()->warn("Spracherkennung: Warteschlange voll, Aufnahme wird verworfen");
        voll_ = true;
        return;
      }
      voll_ = false;
      samples_ += b.size();
      bloecke_.push_back(std::move(b));
    }
    cv_.notify_one();
  }

  void fehler(const std::string& text) {
    {
      std::lock_guard l(m_);
      if (!fehler_) fehler_ = text;
    }
    cv_.notify_one();
  }

  Block holen(std::chrono::milliseconds warten) {
    std::unique_lock l(m_);
    cv_.wait_for(l, warten, [&] { return !bloecke_.empty() || fehler_; });
    Block b;
    if (fehler_) {
      b.art = Block::Art::fehler;
      b.fehler = *fehler_;
    } else if (!bloecke_.empty()) {
      b.art = Block::Art::daten;
      b.samples = std::move(bloecke_.front());
      bloecke_.pop_front();
      samples_ -= b.samples.size();
    }
    return b;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<float>> bloecke_;
  std::size_t samples_ = 0;
  std::size_t max_;
  std::optional<std::string> fehler_;
  bool voll_ = false;
};

void zustand_senden(App& app, std::uint64_t sitzung, const char* z) {
  nlohmann::ordered_json p{{"sitzung", sitzung}, {"zustand", z}};
  app.ereignisse().senden("diktat-zustand", p);
}

std::expected<std::shared_ptr<Modell>, std::string> kontext(const std::filesystem::path& pfad) {
  std::lock_guard l(g_kontext_m);
  if (g_kontext) return g_kontext;
  auto m = Modell::laden(pfad);
  if (!m) return std::unexpected(m.error());
  g_kontext = *m;
  return g_kontext;
}

struct Auftrag {
  App& app;
  std::filesystem::path pfad;
  std::string sprache;
  bool einzeln;
  std::uint64_t sitzung;
  std::shared_ptr<std::atomic<bool>> stop;
};

// Set-up and detection; everything it opened (stream, state) is gone when
// it returns.
std::expected<std::string, std::string> sitzung_laufen(Auftrag& a) {
  auto m = kontext(a.pfad);
  if (!m) return std::unexpected(m.error());
  auto erkenner = Erkenner::neu(*m);
  if (!erkenner) return std::unexpected(erkenner.error());

  std::shared_ptr<mikrofon::Audio> audio = mikrofon::aktiv();
  auto geraet = audio->standard_eingang();
  if (!geraet) return std::unexpected(std::string("mikrofon: kein Gerät"));
  auto k = audio->standard_konfiguration(*geraet);
  if (!k) return std::unexpected("mikrofon: " + k.error());
  if (k->rate == 0 || k->kanaele == 0) return std::unexpected(std::string("mikrofon: Ungültiges Aufnahmeformat"));
  auto schlange = std::make_shared<Warteschlange>(static_cast<std::size_t>(k->rate) * kWarteschlangeSekunden);
  const std::uint16_t kanaele = k->kanaele;
  auto strom = microphone::build_f32_stream(
      *audio, *geraet, *k,
      [schlange, kanaele](std::span<const float> b) { schlange->hinein(microphone::mono(b, kanaele)); },
      [schlange](const std::string& text) { schlange->fehler(text); });
  if (!strom) return std::unexpected("mikrofon: " + strom.error());
  if (auto s = (*strom)->starten(); !s) return std::unexpected("mikrofon: " + s.error());
  zustand_senden(a.app, a.sitzung, "hoert");

  std::string sitzungstext;
  Lauschumgebung u{[&](std::chrono::milliseconds w) { return schlange->holen(w); },
                   [&](std::vector<float> samples) -> std::expected<bool, std::string> {
                     auto t = erkennen(a.app, **erkenner, samples, k->rate, a.sprache, sitzungstext, a.sitzung);
                     if (!t) return std::unexpected(t.error());
                     return t->has_value();
                   },
                   [&](const char* z) { zustand_senden(a.app, a.sitzung, z); }, [] { return Uhr::now(); },
                   a.stop.get()};
  return lauschen(u, k->rate, a.einzeln);
}

void sitzung_thread(Auftrag a) {
  auto r = sitzung_laufen(a);
  std::string grund = r ? *r : "fehler";
  if (!r) log()->warn("Spracherkennung: {}", r.error());
  {
    std::lock_guard l(g_sitzung_m);
    g_sitzung.reset();
  }
  nlohmann::ordered_json ende{{"sitzung", a.sitzung}, {"grund", grund}, {"fehler", nullptr}};
  if (!r) ende["fehler"] = r.error();
  a.app.ereignisse().senden("diktat-ende", ende);
}

}  // namespace

std::expected<std::filesystem::path, std::string> modell_pfad(App& app) {
  if (app.datenordner().empty()) return std::unexpected(std::string("Kein Datenordner der Anwendung"));
  return app.datenordner() / "modelle" / "sprachmodell-1.bin";
}

bool modell_da(const std::filesystem::path& p, std::uint64_t bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  auto n = std::filesystem::file_size(p, ec);
  return !ec && n == bytes;
}

bool modell_geprueft(const std::filesystem::path& p, const dienste::Modelldatei& m) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != m.bytes)
    return false;
  Geprueft jetzt{p.string(), static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  std::lock_guard l(g_geprueft_m);
  if (g_geprueft && g_geprueft->pfad == jetzt.pfad && g_geprueft->groesse == jetzt.groesse &&
      g_geprueft->mtime_ns == jetzt.mtime_ns)
    return true;
  auto summe = sha256_datei(p);
  if (summe && *summe == m.sha256) {
    g_geprueft = jetzt;
    return true;
  }
  // A damaged file would be loaded as it is, or fail for good: away with it,
  // so that the next download replaces it.
  log()->warn("Sprachmodell beschädigt ({}), wird entfernt", summe ? "Prüfsumme falsch" : summe.error());
  std::error_code ec;
  std::filesystem::remove(p, ec);
  return false;
}

std::expected<nlohmann::ordered_json, std::string> sprachmodell_stand(App& app) {
  auto p = modell_pfad(app);
  if (!p) return std::unexpected(p.error());
  auto m = dienste::sprachmodell();
  return nlohmann::ordered_json{{"vorhanden", modell_da(*p, m.bytes)}, {"bytes", m.bytes}};
}

asio::awaitable<std::expected<void, std::string>> sprachmodell_laden(App& app) {
  auto p = modell_pfad(app);
  if (!p) co_return std::unexpected(p.error());
  auto m = dienste::sprachmodell();
  if (modell_da(*p, m.bytes)) co_return std::expected<void, std::string>{};
  if (LADEN_LAEUFT.exchange(true)) co_return std::unexpected(std::string("laeuft_schon"));
  auto r = co_await lade_datei(app, m.url, *p, m.bytes, m.sha256, "sprachmodell-fortschritt");
  LADEN_LAEUFT.store(false);
  co_return r;
}

std::string sitzungssprache(const std::string& sprache) {
  for (const char* c : {"de", "en", "fr", "es", "it", "pt", "tr", "ru", "zh"})
    if (sprache == c) return sprache;
  return "de";
}

asio::awaitable<std::expected<void, std::string>> diktat_start(App& app, std::string sprache, bool einzeln,
                                                               std::uint64_t sitzung) {
  auto p = modell_pfad(app);
  if (!p) co_return std::unexpected(p.error());
  auto m = dienste::sprachmodell();
  if (!modell_da(*p, m.bytes)) co_return std::unexpected(std::string("modell_fehlt"));
  bool geladen = false;
  {
    std::lock_guard l(g_kontext_m);
    geladen = g_kontext != nullptr;
  }
  if (!geladen) {
    auto pruefen = [pfad = *p, m] { return modell_geprueft(pfad, m); };
    if (!co_await auf_blockierend(app, std::move(pruefen))) co_return std::unexpected(std::string("modell_fehlt"));
  }
  const std::string code = sitzungssprache(sprache);
  auto stop = std::make_shared<std::atomic<bool>>(false);

  asio::steady_timer uhr(co_await asio::this_coro::executor);
  for (int versuch = 0;; ++versuch) {
    {
      std::unique_lock l(g_sitzung_m);
      if (!g_sitzung) {
        g_sitzung = stop;
        try {
          std::thread(sitzung_thread, Auftrag{app, *p, code, einzeln, sitzung, stop}).detach();
        } catch (const std::system_error& e) {
          g_sitzung.reset();
          co_return std::unexpected("Die Spracheingabe ließ sich nicht starten: " + std::string(e.what()));
        }
        co_return std::expected<void, std::string>{};
      }
      g_sitzung->store(true);
    }
    if (versuch >= 100) co_return std::unexpected(std::string("laeuft_schon"));
    uhr.expires_after(std::chrono::milliseconds(100));
    co_await uhr.async_wait(asio::use_awaitable);
  }
}

void diktat_stop() {
  std::lock_guard l(g_sitzung_m);
  if (g_sitzung) g_sitzung->store(true);
}

}  // namespace spracherkennung
