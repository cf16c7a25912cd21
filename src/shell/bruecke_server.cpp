// The bridge's HTTP server: one thread drives every connection with Asio, so
// that idle or slow connections and open event streams hold no thread; sync
// command bodies run on a small pool of their own, async ones as tasks, and
// large bodies are read on a thread of their own.
#include <malloc.h>
#include <sys/resource.h>

#include <fmt/format.h>
#include <asio/bind_executor.hpp>
#include <asio/buffer.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/write.hpp>

#include <array>
#include <charconv>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "kern/app.hpp"
#include "kern/pruefen.hpp"
#include "platform/eingebettet.hpp"
#include "platform/http_status.hpp"
#include "platform/json_hilfe.hpp"
#include "platform/logbuch.hpp"
#include "platform/testnaht.hpp"
#include "shell/bruecke.hpp"

namespace bruecke {

using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// The page talks only to its own origin.
constexpr const char* kCsp =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// A connection must deliver a request's line and head within kKopfFrist
// (faster under the time-lapse seam) of its first byte (or of the connect); a kept-alive connection may rest
// kRuheFrist between requests. Bodies (sent only once the head passed the
// check) and answers the peer does not take have kUebertragFrist.
constexpr auto kKopfFrist = 10s;
constexpr auto kRuheFrist = 60s;
constexpr auto kUebertragFrist = 60s;
// An idle event stream gets a comment now and then, so that a dead peer shows.
constexpr auto kWach = 15s;
constexpr std::size_t kMaxKopf = 64 * 1024;
constexpr std::size_t kSyncFaeden = 4;
constexpr std::size_t kLesepuffer = 64 * 1024;
// Bodies up to this size are read on the bridge's thread (microseconds);
// larger ones, up to kMaxKoerper, one after the other on a thread of their
// own, so that neither the bridge nor the pool of sync commands waits for them.
constexpr std::size_t kKleinerKoerper = 16 * 1024;

std::string_view mime(std::string_view pfad) {
  auto endet = [&](std::string_view e) { return pfad.ends_with(e); };
  if (endet(".html")) return "text/html; charset=utf-8";
  if (endet(".js") || endet(".mjs")) return "text/javascript; charset=utf-8";
  if (endet(".css")) return "text/css; charset=utf-8";
  if (endet(".json")) return "application/json; charset=utf-8";
  if (endet(".svg")) return "image/svg+xml";
  if (endet(".png")) return "image/png";
  if (endet(".woff2")) return "font/woff2";
  if (endet(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

// Lets other threads (command bodies, the event bus) hand work to the
// bridge's thread while it runs; after the end, such work is dropped.
struct Posteingang {
  std::mutex m;
  asio::io_context* io = nullptr;
  template <class F>
  void post(F f) {
    std::lock_guard l(m);
    if (io) asio::post(*io, std::move(f));
  }
};

std::string kopfzeilen(int status, std::string_view typ, bool schliessen) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Security-Policy: {}\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: "
      "no-referrer\r\nCache-Control: no-store\r\nContent-Type: {}\r\nConnection: {}\r\n",
      http_status::text(status), kCsp, typ, schliessen ? "close" : "keep-alive");
}

// The head of a command's answer, made once: almost every answer is one.
std::string_view json_kopf(bool schliessen) {
  static const std::string offen = kopfzeilen(200, "application/json", false),
                           zu = kopfzeilen(200, "application/json", true);
  return schliessen ? zu : offen;
}

std::string stueck(std::string_view daten) { return fmt::format("{:x}\r\n{}\r\n", daten.size(), daten); }

}  // namespace

class Verbindung;

struct Server::Innen {
  App& app;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> arbeit = asio::make_work_guard(io);
  tcp::acceptor annehmer{io};
  asio::steady_timer annahme_pause{io};
  asio::thread_pool sync{kSyncFaeden};
  asio::thread_pool grosse{1};
  std::shared_ptr<Posteingang> eingang = std::make_shared<Posteingang>();
  std::thread faden;
  std::string token = neues_token();
  // The page cookie's value: the page's files hold no secret, and a cookie
  // reaches every port of this computer, so it never opens anything else.
  std::string seitenwert = neues_token();
  int port = 0;
  // Past this many connections, one that never showed the token makes room;
  // set from the limit of open files at the start.
  std::size_t max_verbindungen = kMaxVerbindungen;
  const std::chrono::milliseconds kopf_frist = app.umgebung().gerafft(kKopfFrist);
  // The bridge's thread, once it runs. The members below it, and every
  // Verbindung, are used only there (before the start, by the starting thread).
  std::atomic<std::thread::id> faden_id{};
  std::list<std::shared_ptr<Verbindung>> verbindungen;
  bool befehle_frei = true;
  std::vector<std::weak_ptr<Verbindung>> wartende;  // calls held until then
  // What does not fit a connection's small buffer (a large body) and what
  // closing connections still send land here; left uninitialised so that
  // untouched pages take no memory.
  std::unique_ptr<char[]> lesepuffer{new char[kLesepuffer]};
  std::shared_ptr<spdlog::logger> log = logbuch::modul("zelkor_core::bruecke");
  // Tests hold a large body's reading here (Server::beim_grossen_koerper).
  std::mutex haken_m;
  std::function<void()> haken;
  void grosser_koerper() {
    std::function<void()> h;
    {
      std::lock_guard l(haken_m);
      h = haken;
    }
    if (h) h();
  }
  explicit Innen(App& a) : app(a) { eingang->io = &io; }
  void auf_dem_faden() const {
    const auto id = faden_id.load(std::memory_order_relaxed);
    ZELKOR_PRUEFEN(id == std::this_thread::get_id() || id == std::thread::id());
  }
  // After a large body's call: the memory its text and tree took goes back to
  // the system (glibc keeps freed heap pages otherwise). On the thread of the
  // large bodies, after what it is reading now.
  void speicher_zurueckgeben() {
    asio::post(grosse, [] { malloc_trim(0); });
  }
  void annehmen();
  bool platz_machen();
};

// One accepted connection; lives in Innen::verbindungen until it closes.
// Used only on the bridge's thread: other threads reach it through
// Innen::eingang and a weak pointer.
class Verbindung : public std::enable_shared_from_this<Verbindung> {
 public:
  // What a connection does, and what may follow (wechseln() checks it):
  //   kopf    reads a request's head (the first at the connect)
  //           → koerper (the head passed the check), strom (an event stream),
  //             antwort (refused, or a bad request), zu
  //   ruhe    kept alive between requests, nothing received
  //           → kopf (the next request's first bytes), zu
  //   koerper reads the body
  //           → befehl (a command call is complete), antwort (a page file, a
  //             body over the limit), zu
  //   befehl  a command runs (or waits for the start-up work), without deadline
  //           → antwort, zu
  //   antwort sends an answer; after one that ends the connection, drains
  //           what the peer still sends
  //           → ruhe, kopf (a request that came with the last), zu
  //   strom   an open event stream
  //           → antwort (the bus closed: the stream's last piece), zu
  //   zu      closed; nothing follows
  enum class Zustand { ruhe, kopf, koerper, befehl, antwort, strom, zu };

  static constexpr bool wechsel_erlaubt(Zustand von, Zustand nach) {
    using enum Zustand;
    if (nach == zu) return von != zu;
    switch (von) {
      case kopf:
        return nach == koerper || nach == strom || nach == antwort;
      case ruhe:
        return nach == kopf;
      case koerper:
        return nach == befehl || nach == antwort;
      case befehl:
        return nach == antwort;
      case antwort:
        return nach == ruhe || nach == kopf;
      case strom:
        return nach == antwort;
      case zu:
        return false;
    }
    return false;
  }

  Verbindung(Server::Innen& s, tcp::socket sock) : s_(s), sock_(std::move(sock)), uhr_(s.io) {}
  std::list<std::shared_ptr<Verbindung>>::iterator platz;

  void los() {
    std::error_code ec;
    sock_.non_blocking(true, ec);
    auto ende = sock_.remote_endpoint(ec);
    if (!ec) remote_ = ende.address().to_string();
    frist(s_.kopf_frist);
    verarbeiten();
  }

  // Never showed the token: makes room for others in any state (a refused
  // request's connection that drains included), the oldest first.
  bool entbehrlich() const { return !beglaubigt_ && zustand_ != Zustand::zu; }

  void schliessen() {
    if (zustand_ == Zustand::zu) return;
    auto halt = shared_from_this();
    wechseln(Zustand::zu);
    std::error_code ec;
    sock_.shutdown(tcp::socket::shutdown_both, ec);
    sock_.close(ec);
    uhr_.cancel();
    if (abo_) {
      abo_->wecken_mit(nullptr);
      abo_.reset();
    }
    s_.verbindungen.erase(platz);
  }

  void weiter_nach_start() {
    if (zustand_ == Zustand::befehl) befehl_geben();
  }

  void befehl_fertig(int status, std::string text) {
    if (zustand_ != Zustand::befehl) return;
    antworten(status, "application/json", text);
  }

  void pumpen() {
    if (zustand_ != Zustand::strom || schreibt_) return;
    std::string raus;
    while (raus.size() < 64 * 1024)
      if (auto f = abo_->naechstes(0ms))
        raus += stueck(*f);
      else
        break;
    if (raus.empty() && abo_->geschlossen()) {
      wechseln(Zustand::antwort);
      schreiben("0\r\n\r\n", true);
      return;
    }
    if (!raus.empty()) strom_schreiben(std::move(raus));
  }

 private:
  using Uhr = std::chrono::steady_clock;

  void wechseln(Zustand nach) {
    s_.auf_dem_faden();
    ZELKOR_PRUEFEN(wechsel_erlaubt(zustand_, nach));
    zustand_ = nach;
  }

  // Sets the phase's deadline. The timer is moved only when the deadline
  // comes before the time it is set for; a later one is taken up when it
  // rings, so a request on a kept-alive connection rarely touches it.
  void frist(Uhr::duration d) {
    frist_ = Uhr::now() + d;
    if (!uhr_wartet_ || frist_ < uhr_.expiry()) stellen();
  }
  // No deadline (a command runs, however long).
  void keine_frist() { frist_ = Uhr::time_point::max(); }

  void stellen() {
    uhr_.expires_at(frist_);
    uhr_wartet_ = true;
    uhr_.async_wait([self = shared_from_this()](std::error_code ec) {
      // Aborted: the timer was set anew, or the connection closed.
      if (ec == asio::error::operation_aborted) return;
      self->uhr_wartet_ = false;
      if (self->zustand_ == Zustand::zu || self->frist_ == Uhr::time_point::max()) return;
      if (Uhr::now() < self->frist_) return self->stellen();
      self->abgelaufen();
    });
  }

  void abgelaufen() {
    if (zustand_ == Zustand::strom && !schreibt_) {
      strom_schreiben(stueck(": wach\n\n"));
      return;
    }
    schliessen();
  }

  // Reads into the connection's small buffer, which holds a usual request
  // whole: the reactor reads as soon as the socket is readable, without
  // asking the kernel again for every request. When it fills, the rest that
  // waits comes at once through the bridge's large buffer.
  void lesen() {
    sock_.async_read_some(asio::buffer(klein_), [self = shared_from_this()](std::error_code ec, std::size_t n) {
      if (self->zustand_ == Zustand::zu) return;
      if (ec) return self->schliessen();
      self->eingang_.append(self->klein_.data(), n);
      if (n == self->klein_.size()) {
        // An end or error here shows again at the next read, after what came.
        std::size_t mehr = self->sock_.read_some(self->lesepuffer(), ec);
        if (!ec) self->eingang_.append(static_cast<const char*>(self->lesepuffer().data()), mehr);
      }
      if (self->zustand_ == Zustand::ruhe) {
        self->wechseln(Zustand::kopf);
        self->frist(self->s_.kopf_frist);
      }
      self->verarbeiten();
    });
  }

  asio::mutable_buffer lesepuffer() {
    s_.auf_dem_faden();
    return asio::buffer(s_.lesepuffer.get(), kLesepuffer);
  }

  void verarbeiten() {
    auto schritt = leser_.lesen(eingang_);
    eingang_.erase(0, schritt.gelesen);
    switch (schritt.stand) {
      case http_leser::Stand::mehr:
        return lesen();
      case http_leser::Stand::fehler:
        return abweisen(leser_.fehler_status(), leser_.fehler_status() == 400 ? "Ungültige Anfrage" : leser_.fehler(),
                        true);
      case http_leser::Stand::kopf:
        return kopf_da();
      case http_leser::Stand::fertig:
        return anfrage_da();
    }
  }

  void kopf_da() {
    const auto& k = leser_.kopf();
    ziel_ = ziel_von(k);
    if (!erlaubt(k, remote_, s_.token, s_.seitenwert, s_.port)) {
      // The path without the query, which may carry a token; the log escapes
      // control characters of whatever it is given.
      s_.log->warn("Anfrage abgewiesen: {} {} von {}", k.methode, k.pfad, remote_);
      return abweisen(403, "Zugriff verweigert", true);
    }
    beglaubigt_ = true;
    const bool post = ziel_.art == Art::befehl;
    if (k.methode != (post ? "POST" : "GET")) return abweisen(404, "Nicht gefunden", true);
    if (ziel_.art == Art::ereignisse) return strom_beginnen();
    wechseln(Zustand::koerper);
    frist(kUebertragFrist);
    // A caller with the token gets room for its announced body at once: a
    // large one then grows without copies on this thread.
    if (auto laenge = k.feld("content-length")) {
      std::size_t n = 0;
      auto [_, fehler] = std::from_chars(laenge->data(), laenge->data() + laenge->size(), n);
      if (fehler == std::errc() && n <= kMaxKoerper) leser_.koerper().reserve(n);
    }
    leser_.weiter();
    if (!k.will_fortsetzung) return verarbeiten();
    asio::async_write(sock_, asio::buffer(std::string_view("HTTP/1.1 100 Continue\r\n\r\n")),
                      [self = shared_from_this()](std::error_code ec, std::size_t) {
                        if (self->zustand_ == Zustand::zu) return;
                        if (ec) return self->schliessen();
                        self->verarbeiten();
                      });
  }

  void anfrage_da() {
    if (ziel_.art == Art::seite) return seite();
    wechseln(Zustand::befehl);
    // The call stays open while its body runs, however long.
    keine_frist();
    befehl_geben();
  }

  void befehl_geben() {
    s_.auf_dem_faden();
    if (!s_.befehle_frei) {
      s_.wartende.push_back(weak_from_this());
      return;
    }
    const befehle::Befehl* b = befehle::finde(ziel_.name);
    std::string body = std::exchange(leser_.koerper(), std::string());
    auto zurueck = [w = weak_from_this(), eingang = s_.eingang](int status, std::string text) {
      eingang->post([w, status, text = std::move(text)]() mutable {
        if (auto v = w.lock()) v->befehl_fertig(status, std::move(text));
      });
    };
    if (body.size() > kKleinerKoerper) return gross_geben(b, std::move(body), std::move(zurueck));
    if (b && b->sofort) {
      // A command that can answer from memory answers here, without two
      // thread hand-offs; otherwise it goes the usual way with the arguments read.
      auto args = lies_argumente(body);
      if (!args) return rufen(b, ziel_.name, s_.app, std::move(args), std::move(zurueck));
      if (auto a = sofort(*b, *args)) return befehl_fertig(200, antworttext(*a));
      return asio::post(s_.sync, [b, name = ziel_.name, &app = s_.app, args = std::move(args),
                                  zurueck = std::move(zurueck)]() mutable {
        rufen(b, name, app, std::move(args), std::move(zurueck));
      });
    }
    if (!b || b->modus != befehle::Modus::sync)
      return rufen(b, ziel_.name, s_.app, lies_argumente(body), std::move(zurueck));
    asio::post(s_.sync,
               [b, name = ziel_.name, &app = s_.app, body = std::move(body), zurueck = std::move(zurueck)]() mutable {
                 rufen(b, name, app, lies_argumente(body), std::move(zurueck));
               });
  }

  // A large body is read, and its sync command run, on the thread of the
  // large bodies; its text is freed before the command runs, and the memory
  // of both is given back once the answer went out.
  template <class Zurueck>
  void gross_geben(const befehle::Befehl* b, std::string body, Zurueck zurueck) {
    auto innen = &s_;
    asio::post(s_.grosse,
               [b, name = ziel_.name, innen, body = std::move(body), zurueck = std::move(zurueck)]() mutable {
                 innen->grosser_koerper();
                 auto args = lies_argumente(body);
                 std::string().swap(body);
                 auto danach = [innen, zurueck = std::move(zurueck)](int status, std::string text) {
                   zurueck(status, std::move(text));
                   innen->speicher_zurueckgeben();
                 };
                 rufen(b, name, innen->app, std::move(args), std::move(danach));
               });
  }

  std::optional<befehle::Antwort> sofort(const befehle::Befehl& b, const nlohmann::json& args) {
    try {
      return b.sofort(s_.app, args);
    } catch (const std::exception&) {
      return std::nullopt;  // the usual way reports it
    }
  }

  // {"ok":…} or {"fehler":…} (with "art" beside it where the failure has a
  // kind), without building the object around the value.
  static std::string antworttext(const befehle::Antwort& a) {
    std::string text = a.ok ? R"({"ok":)" : R"({"fehler":)";
    text += json_hilfe::kompakt(a.wert);
    if (!a.ok && !a.art.empty()) {
      text += R"(,"art":)";
      text += json_hilfe::kompakt(nlohmann::ordered_json(a.art));
    }
    text += '}';
    return text;
  }

  // Reads the body and runs the command; the answer (status, JSON text) goes
  // to `zurueck` from whichever thread finished it.
  template <class Zurueck>
  static void rufen(const befehle::Befehl* b, std::string_view name, App& app,
                    std::expected<nlohmann::json, std::string> args, Zurueck zurueck) {
    if (!args) {
      nlohmann::ordered_json j;
      j["fehler"] = args.error();
      return zurueck(400, json_hilfe::kompakt(j));
    }
    auto fertig = [zurueck = std::move(zurueck)](befehle::Antwort a) mutable { zurueck(200, antworttext(a)); };
    if (!b) return fertig(befehle::Antwort::fehler(befehle::nicht_gefunden(name)));
    befehle::ausfuehren(*b, app, std::move(*args), std::move(fertig));
  }

  void seite() {
    auto inhalt = eingebettet::finde(eingebettet::ui_dateien(), ziel_.name);
    if (!inhalt) return abweisen(404, "Nicht gefunden");
    std::string extra;
    if (token_gleich(leser_.kopf().parameter("token").value_or(""), s_.token))
      extra =
          fmt::format("Set-Cookie: {}={}; Path=/; HttpOnly; SameSite=Strict\r\n", cookie_name(s_.port), s_.seitenwert);
    antworten(200, mime(ziel_.name), *inhalt, false, extra);
  }

  // A refusal in the form of a command's failure, so the page can show why.
  void abweisen(int status, std::string_view grund, bool schliessen = false) {
    nlohmann::ordered_json j;
    j["fehler"] = grund;
    antworten(status, "application/json", json_hilfe::kompakt(j), schliessen);
  }

  void antworten(int status, std::string_view typ, std::string_view body, bool schliessen = false,
                 std::string_view extra = {}) {
    schliessen = schliessen || !leser_.kopf().keep_alive;
    std::string anderer;
    std::string_view kopf = status == 200 && typ == "application/json"
                                ? json_kopf(schliessen)
                                : std::string_view(anderer = kopfzeilen(status, typ, schliessen));
    char laenge[24];
    auto ende = std::to_chars(laenge, laenge + sizeof laenge, body.size()).ptr;
    raus_.clear();
    raus_.reserve(kopf.size() + 40 + extra.size() + body.size());
    raus_.append(kopf).append("Content-Length: ").append(laenge, ende).append("\r\n");
    raus_.append(extra).append("\r\n").append(body);
    wechseln(Zustand::antwort);
    frist(kUebertragFrist);
    raus_schreiben(schliessen);
  }

  void schreiben(std::string_view text, bool danach_schliessen) {
    raus_.assign(text);
    raus_schreiben(danach_schliessen);
  }

  // Sends raus_; a connection has at most one write under way, so its one
  // buffer serves every answer without an allocation per answer.
  void raus_schreiben(bool danach_schliessen) {
    asio::async_write(sock_, asio::buffer(raus_),
                      [self = shared_from_this(), danach_schliessen](std::error_code ec, std::size_t) {
                        self->raus_freigeben();
                        if (self->zustand_ == Zustand::zu) return;
                        if (ec) return self->schliessen();
                        if (danach_schliessen) return self->ausklingen();
                        self->naechste_anfrage();
                      });
  }

  // A page file's room is not kept for the connection's life.
  void raus_freigeben() {
    if (raus_.capacity() > 64 * 1024) std::string().swap(raus_);
  }

  // After an answer that ends the connection: stop sending and drop what the
  // peer still sends (a refused body, say) for a moment, so that unread bytes
  // do not turn the close into a reset that swallows the answer.
  void ausklingen() {
    std::error_code ec;
    sock_.shutdown(tcp::socket::shutdown_send, ec);
    frist(2s);
    verwerfen();
  }

  void verwerfen() {
    sock_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](std::error_code ec) {
      if (self->zustand_ == Zustand::zu) return;
      std::size_t n = ec ? 0 : self->sock_.read_some(self->lesepuffer(), ec);
      if (ec == asio::error::would_block || (!ec && n > 0)) return self->verwerfen();
      self->schliessen();
    });
  }

  void naechste_anfrage() {
    leser_.weiter();
    wechseln(eingang_.empty() ? Zustand::ruhe : Zustand::kopf);
    frist(eingang_.empty() ? std::chrono::milliseconds(kRuheFrist) : s_.kopf_frist);
    verarbeiten();
  }

  // --- event stream ---

  void strom_beginnen() {
    wechseln(Zustand::strom);
    abo_ = s_.app.ereignisse().abonnieren();
    abo_->wecken_mit([w = weak_from_this(), eingang = s_.eingang] {
      eingang->post([w] {
        if (auto v = w.lock()) v->pumpen();
      });
    });
    std::string text = kopfzeilen(200, "text/event-stream", false);
    text += "X-Accel-Buffering: no\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Tells the page that the stream is live before any other event.
    text += stueck("retry: 1000\nevent: bruecke-bereit\ndata: {}\n\n");
    strom_schreiben(std::move(text));
    // The peer sends nothing more; a read that ends tells that it left.
    strom_horchen();
  }

  void strom_horchen() {
    sock_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](std::error_code ec) {
      if (self->zustand_ != Zustand::strom) return;
      std::size_t n = ec ? 0 : self->sock_.read_some(self->lesepuffer(), ec);
      if (ec == asio::error::would_block) return self->strom_horchen();
      if (ec || n == 0) return self->schliessen();
      self->strom_horchen();
    });
  }

  void strom_schreiben(std::string text) {
    schreibt_ = true;
    frist(kUebertragFrist);
    raus_ = std::move(text);
    asio::async_write(sock_, asio::buffer(raus_), [self = shared_from_this()](std::error_code ec, std::size_t) {
      self->raus_freigeben();
      if (self->zustand_ != Zustand::strom) return;
      if (ec) return self->schliessen();
      self->schreibt_ = false;
      self->frist(kWach);
      self->pumpen();
    });
  }

  Server::Innen& s_;
  tcp::socket sock_;
  asio::steady_timer uhr_;
  http_leser::Leser leser_{kMaxKopf, kMaxKoerper};
  std::string eingang_;  // received, not yet read
  std::array<char, 2048> klein_;
  std::string raus_;  // the answer or stream piece being sent
  std::string remote_;
  Zustand zustand_ = Zustand::kopf;
  Ziel ziel_;
  std::shared_ptr<Ereignisbus::Abo> abo_;
  bool schreibt_ = false;
  bool beglaubigt_ = false;  // a request of this connection passed the check
  bool uhr_wartet_ = false;
  Uhr::time_point frist_ = Uhr::time_point::max();
};

// Past the limit, the oldest connection that waits for a request and never
// showed the token makes room; the page's own kept-alive connections are never
// closed for strangers. When there is none, the new connection is refused.
bool Server::Innen::platz_machen() {
  auf_dem_faden();
  if (verbindungen.size() < max_verbindungen) return true;
  // The list runs from the newest to the oldest connection.
  for (auto it = verbindungen.rbegin(); it != verbindungen.rend(); ++it)
    if ((*it)->entbehrlich()) {
      (*it)->schliessen();
      return true;
    }
  return false;
}

void Server::Innen::annehmen() {
  annehmer.async_accept([this](std::error_code ec, tcp::socket sock) {
    if (!annehmer.is_open()) return;
    if (ec) {
      // Out of file descriptors, say: try again shortly instead of spinning.
      annahme_pause.expires_after(50ms);
      annahme_pause.async_wait([this](std::error_code e) {
        if (!e) annehmen();
      });
      return;
    }
    std::error_code egal;
    // Small request/answer pairs: without this, delayed ACKs add ~40 ms each.
    sock.set_option(tcp::no_delay(true), egal);
    if (!platz_machen()) {
      sock.close(egal);
      return annehmen();
    }
    auto v = std::make_shared<Verbindung>(*this, std::move(sock));
    verbindungen.push_front(v);
    v->platz = verbindungen.begin();
    v->los();
    annehmen();
  });
}

Server::Server(App& app) : innen_(std::make_unique<Innen>(app)) {}
Server::~Server() { stoppen(); }

int Server::port() const { return innen_->port; }
const std::string& Server::token() const { return innen_->token; }
std::string Server::url() const {
  return "http://127.0.0.1:" + std::to_string(innen_->port) + "/?token=" + innen_->token;
}

std::expected<void, std::string> Server::starten(int port) {
  auto& in = *innen_;
  std::error_code ec;
  tcp::endpoint ende(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  in.annehmer.open(ende.protocol(), ec);
  if (!ec) in.annehmer.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) in.annehmer.bind(ende, ec);
  // A burst of connects must not wait for a short queue.
  if (!ec) in.annehmer.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    in.annehmer.close(ec);
    if (port == 0) return std::unexpected(std::string("Kein freier Port auf 127.0.0.1"));
    return std::unexpected("Port " + std::to_string(port) + " auf 127.0.0.1 ist belegt");
  }
  in.port = in.annehmer.local_endpoint().port();
  // Read once: the process sets its limit before anything else starts.
  if (rlimit r{}; getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
    in.max_verbindungen = verbindungsgrenze(r.rlim_cur);
  in.annehmen();
  in.faden = std::thread([&in] {
    in.faden_id = std::this_thread::get_id();
    in.io.run();
  });
  return {};
}

void Server::beim_grossen_koerper(std::function<void()> haken) {
  std::lock_guard l(innen_->haken_m);
  innen_->haken = std::move(haken);
}

void Server::zurueckhalten() { innen_->befehle_frei = false; }

void Server::freigeben() {
  auto& in = *innen_;
  in.eingang->post([&in] {
    in.auf_dem_faden();
    in.befehle_frei = true;
    for (auto& w : std::exchange(in.wartende, {}))
      if (auto v = w.lock()) v->weiter_nach_start();
  });
}

void Server::stoppen() {
  if (!innen_ || !innen_->faden.joinable()) return;
  auto& in = *innen_;
  in.app.ereignisse().schliessen();
  {
    std::lock_guard l(in.eingang->m);
    in.eingang->io = nullptr;
  }
  asio::post(in.io, [&in] {
    std::error_code ec;
    in.annehmer.close(ec);
    in.annahme_pause.cancel();
    while (!in.verbindungen.empty()) in.verbindungen.front()->schliessen();
    in.arbeit.reset();
    in.io.stop();
  });
  in.faden.join();
  in.sync.join();
  in.grosse.join();
}

}  // namespace bruecke
