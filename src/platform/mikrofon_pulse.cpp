// The microphone through the sound server's client library (PulseAudio;
// PipeWire serves the same protocol). Every query and every stream has a
// connection and a main-loop thread of its own: a stream lives for a few
// seconds or one dictation, and nothing is shared between callers.
#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>

#include "platform/mikrofon.hpp"
#include "platform/nachladen.hpp"

namespace mikrofon {
namespace {

// Three seconds in microseconds, counted from the start of the loop thread. The limit covers
// connecting only; abfragen() and starten() wait on the server's state without a timer.
constexpr pa_usec_t kVerbindenFrist = 3'000'000;
constexpr pa_usec_t kBlockDauer = 20'000;  // pieces of 20 ms: the detector works on 30 ms frames

// The context holds only its latest error, so callers fetch the text before they release the lock
// or tear the connection down.
std::string pa_text(pa_context* c) { return pa_strerror(pa_context_errno(c)); }

// One connection with its own main-loop thread. All calls into the library
// happen with the loop locked.
class Verbindung {
 public:
  // Also cleans up after an oeffnen() that gave up halfway, so its error paths just return. The
  // state callback goes first, because disconnecting changes the state and would call it. Stopping
  // waits for the loop thread to end and therefore happens unlocked: with the lock held, that
  // thread could not finish.
  ~Verbindung() {
    if (!loop_) return;
    if (ctx_) {
      pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      pa_threaded_mainloop_unlock(loop_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // Blocks the caller until the context is ready, has failed or the limit has passed. laden()
  // comes before the first library call, since a forwarded function ends the process when the
  // library is missing.
  std::expected<void, std::string> oeffnen() {
    if (auto l = nachladen::pulse().laden(); !l) return std::unexpected("Soundanlage: " + l.error());
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return std::unexpected(std::string("Soundanlage: kein Hauptschleifen-Thread"));
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    ctx_ = pa_context_new(api, "Zelkor·Core");
    if (!ctx_) return std::unexpected(std::string("Soundanlage: keine Verbindung anlegbar"));
    pa_context_set_state_callback(ctx_, &Verbindung::zustand, this);
    if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected("Soundanlage nicht erreichbar: " + pa_text(ctx_));
    // Taken before the thread starts, so no callback can change the state or signal before the
    // loop below is waiting.
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_unlock(loop_);
      return std::unexpected(std::string("Soundanlage: Hauptschleife startet nicht"));
    }
    pa_gettimeofday(&frist_tv_);
    pa_timeval_add(&frist_tv_, kVerbindenFrist);
    pa_time_event* frist = api->time_new(api, &frist_tv_, &Verbindung::abgelaufen, this);
    // A wake-up doesn't say what happened, so each round reads the state again. Readiness is
    // tested before the timer flag: a connection that became ready just as the time ran out still
    // counts.
    for (;;) {
      auto s = pa_context_get_state(ctx_);
      if (s == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(s) || abgelaufen_) {
        std::string grund = abgelaufen_ ? "Zeitüberschreitung" : pa_text(ctx_);
        if (frist) api->time_free(frist);
        pa_threaded_mainloop_unlock(loop_);
        return std::unexpected("Soundanlage nicht erreichbar: " + grund);
      }
      // Gives up the lock while sleeping and holds it again on return; without that the loop
      // thread could make no progress.
      pa_threaded_mainloop_wait(loop_);
    }
    if (frist) api->time_free(frist);
    pa_threaded_mainloop_unlock(loop_);
    return {};
  }

  // Runs one query and waits for its end; `los` starts the operation.
  template <class F>
  void abfragen(F los) {
    pa_threaded_mainloop_lock(loop_);
    // A query that can't be started or breaks off is not reported here; the caller's collected
    // data then simply stays as it was. The context is checked along with the operation so that a
    // lost connection ends the wait.
    if (pa_operation* op = los(ctx_)) {
      while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)))
        pa_threaded_mainloop_wait(loop_);
      pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  // The 0 means the signalling side doesn't wait for an acknowledgement. Nothing here gives one,
  // so another value would block the loop thread.
  void wecken() { pa_threaded_mainloop_signal(loop_, 0); }
  pa_threaded_mainloop* loop() { return loop_; }
  pa_context* ctx() { return ctx_; }

 private:
  static void zustand(pa_context*, void* selbst) { static_cast<Verbindung*>(selbst)->wecken(); }
  static void abgelaufen(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* selbst) {
    auto* v = static_cast<Verbindung*>(selbst);
    v->abgelaufen_ = true;
    v->wecken();
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  struct timeval frist_tv_ {};
  bool abgelaufen_ = false;
};

// Own copies of what the server reports, because the library's structure is valid only during the
// callback.
struct Quellinfo {
  std::string name, beschreibung;
  bool monitor = false;
  pa_sample_spec spec{};
};

// Target of the two query callbacks. `v` is needed just to wake the waiting thread and is null
// once bestand() has returned.
struct Sammler {
  Verbindung* v;
  std::vector<Quellinfo> quellen;
  std::string standard;
};

// Called once per source and then once more with `ende` set and no source; a failure also arrives
// with `ende` nonzero. Only that last call wakes the waiter.
void quelle_gesehen(pa_context*, const pa_source_info* i, int ende, void* z) {
  auto* s = static_cast<Sammler*>(z);
  if (ende || !i) {
    s->v->wecken();
    return;
  }
  s->quellen.push_back({i->name ? i->name : "", i->description ? i->description : "",
                        i->monitor_of_sink != PA_INVALID_INDEX, i->sample_spec});
}

void server_gesehen(pa_context*, const pa_server_info* i, void* z) {
  auto* s = static_cast<Sammler*>(z);
  if (i && i->default_source_name) s->standard = i->default_source_name;
  s->v->wecken();
}

// The sources and the default source's name, in one connection.
std::expected<Sammler, std::string> bestand() {
  // `s` is handed to the callbacks by address, so it must stay in place until both queries have
  // ended. The connection closes on return, hence the cleared pointer.
  auto v = std::make_unique<Verbindung>();
  if (auto o = v->oeffnen(); !o) return std::unexpected(o.error());
  Sammler s{v.get(), {}, {}};
  v->abfragen([&](pa_context* c) { return pa_context_get_server_info(c, server_gesehen, &s); });
  v->abfragen([&](pa_context* c) { return pa_context_get_source_info_list(c, quelle_gesehen, &s); });
  s.v = nullptr;
  return s;
}

// The result points into `s.quellen` and is valid only as long as that list is; null if no name
// matches exactly.
const Quellinfo* finde(const Sammler& s, const std::string& name) {
  for (const auto& q : s.quellen)
    if (q.name == name) return &q;
  return nullptr;
}

// The formats the conversion takes as they come; every other one the server
// converts to 32-bit float for us.
Format format_von(pa_sample_format_t f) {
  // NE is the machine's own byte order. A 24-bit source, or a 16-bit one in the opposite order,
  // lands in the default branch and is recorded as F32.
  switch (f) {
    case PA_SAMPLE_S16NE:
      return Format::I16;
    case PA_SAMPLE_S32NE:
      return Format::I32;
    case PA_SAMPLE_FLOAT32NE:
      return Format::F32;
    default:
      return Format::F32;
  }
}

// Accepts U8 as well, which format_von() never yields but a caller may ask for. I64, for example,
// gives nothing, and bauen() turns that into an error.
std::optional<pa_sample_format_t> pa_format(Format f) {
  switch (f) {
    case Format::I16:
      return PA_SAMPLE_S16NE;
    case Format::I32:
      return PA_SAMPLE_S32NE;
    case Format::F32:
      return PA_SAMPLE_FLOAT32NE;
    case Format::U8:
      return PA_SAMPLE_U8;
    default:
      return std::nullopt;
  }
}

// Used in the order bauen(), starten(), destruction. The callbacks get `this` as a bare pointer
// and run on the loop thread with the lock held, which is what guards `s_` and `laeuft_`.
class PulseStrom : public Strom {
 public:
  PulseStrom(std::string quelle, Konfiguration k, DatenFn d, FehlerFn f)
      : quelle_(std::move(quelle)), k_(k), daten_(std::move(d)), fehler_(std::move(f)) {}

  // Callbacks are removed before disconnecting; otherwise the stream's own end would be reported
  // as a lost device. `v_` is still null if bauen() refused the format.
  ~PulseStrom() override {
    if (!v_) return;
    pa_threaded_mainloop_lock(v_->loop());
    if (s_) {
      pa_stream_set_read_callback(s_, nullptr, nullptr);
      pa_stream_set_state_callback(s_, nullptr, nullptr);
      pa_stream_disconnect(s_);
      pa_stream_unref(s_);
    }
    pa_context_set_state_callback(v_->ctx(), nullptr, nullptr);
    pa_threaded_mainloop_unlock(v_->loop());
    v_.reset();  // stops the loop thread: no callback after this
  }

  std::expected<void, std::string> bauen() {
    auto pf = pa_format(k_.format);
    if (!pf) return std::unexpected("Nicht unterstütztes Abtastformat: " + std::string(kurzname(k_.format)));
    v_ = std::make_unique<Verbindung>();
    if (auto o = v_->oeffnen(); !o) return std::unexpected(o.error());
    spec_ = pa_sample_spec{*pf, k_.rate, static_cast<std::uint8_t>(k_.kanaele)};
    // Catches values such as a rate of 0 or no channels before a stream is created from them.
    if (!pa_sample_spec_valid(&spec_)) return std::unexpected(std::string("Ungültiges Aufnahmeformat"));
    pa_threaded_mainloop_lock(v_->loop());
    s_ = pa_stream_new(v_->ctx(), "Mikrofon", &spec_, nullptr);
    if (s_) {
      pa_stream_set_state_callback(s_, &PulseStrom::stromzustand, this);
      pa_stream_set_read_callback(s_, &PulseStrom::lesen, this);
      // Replaces the callback that oeffnen() had set. The new one must wake the waiter too,
      // because starten() sleeps on the same loop.
      pa_context_set_state_callback(v_->ctx(), &PulseStrom::verbindungszustand, this);
    }
    std::string fehler = s_ ? "" : pa_text(v_->ctx());
    pa_threaded_mainloop_unlock(v_->loop());
    if (!s_) return std::unexpected(fehler);
    return {};
  }

  // Returns once the server has accepted or refused the recording. The first blocks may reach
  // `daten_` before the caller sees the result.
  std::expected<void, std::string> starten() override {
    pa_threaded_mainloop_lock(v_->loop());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 20 ms as bytes: at 48000 Hz, mono and F32 that is 960 values of 4 bytes, so 3840. The value
    // -1 leaves a field to the server, and the three fields below matter only for playback.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kBlockDauer, &spec_));
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // Never moved to another device: when this one goes, the stream ends.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    std::string fehler;
    if (pa_stream_connect_record(s_, quelle_.c_str(), &attr, flags) < 0) {
      fehler = pa_text(v_->ctx());
    } else {
      for (;;) {
        auto z = pa_stream_get_state(s_);
        if (z == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(z)) {
          fehler = pa_text(v_->ctx());
          break;
        }
        pa_threaded_mainloop_wait(v_->loop());
      }
    }
    // Set under the lock, so the callbacks see it from the next event on. Until then a failure is
    // returned from here and not sent to `fehler_` as well.
    laeuft_ = fehler.empty();
    pa_threaded_mainloop_unlock(v_->loop());
    if (!fehler.empty()) return std::unexpected(fehler);
    return {};
  }

 private:
  // The first message wins. A dropped connection can fail both the context and the stream, yet the
  // caller hears of it once.
  void melden(std::string text) {
    if (gemeldet_.exchange(true)) return;
    fehler_(text);
  }

  static void stromzustand(pa_stream* s, void* selbst) {
    auto* p = static_cast<PulseStrom*>(selbst);
    auto z = pa_stream_get_state(s);
    if (p->laeuft_ && (z == PA_STREAM_FAILED || z == PA_STREAM_TERMINATED)) {
      int e = pa_context_errno(p->v_->ctx());
      // A killed stream, a missing device or an end without an error code all mean the device is
      // gone; other codes keep the library's text.
      p->melden(e == PA_ERR_KILLED || e == PA_ERR_NOENTITY || e == PA_OK ? std::string(kVerloren) : pa_strerror(e));
    }
    p->v_->wecken();
  }

  static void verbindungszustand(pa_context* c, void* selbst) {
    auto* p = static_cast<PulseStrom*>(selbst);
    if (p->laeuft_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
      p->melden("Verbindung zur Soundanlage verloren: " + pa_text(c));
    p->v_->wecken();
  }

  static void lesen(pa_stream* s, std::size_t, void* selbst) {
    auto* p = static_cast<PulseStrom*>(selbst);
    const void* daten = nullptr;
    std::size_t n = 0;
    // One call may find several pieces waiting, so it reads until nothing is left.
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &daten, &n) < 0) {
        p->melden(pa_text(p->v_->ctx()));
        return;
      }
      // An empty buffer must not be dropped. A hole has a null pointer but a length above 0, so it
      // does get dropped below.
      if (n == 0) return;
      // A hole (data lost by the server) carries no samples.
      if (daten && !p->gemeldet_) p->daten_({static_cast<const std::byte*>(daten), n});
      // Frees the piece just peeked at; the span given to `daten_` is invalid from here on.
      pa_stream_drop(s);
    }
  }

  std::string quelle_;
  Konfiguration k_;
  DatenFn daten_;
  FehlerFn fehler_;
  std::unique_ptr<Verbindung> v_;
  pa_stream* s_ = nullptr;
  pa_sample_spec spec_{};
  bool laeuft_ = false;
  std::atomic<bool> gemeldet_{false};
};

// Holds no state: each query asks the server anew, so a device listed earlier may be gone by the
// next call.
class PulseAudio : public Audio {
 public:
  std::optional<Geraet> standard_eingang() override {
    auto b = bestand();
    // An unreachable server and a default name missing from the source list both count as no
    // default device.
    if (!b || b->standard.empty() || !finde(*b, b->standard)) return std::nullopt;
    return Geraet{b->standard};
  }

  std::expected<std::vector<Geraet>, std::string> eingaenge() override {
    auto b = bestand();
    if (!b) return std::unexpected(b.error());
    // A monitor records what a loudspeaker plays: no microphone, unless the
    // user made it the default input.
    std::vector<Geraet> r;
    for (const auto& q : b->quellen)
      if (!q.monitor || q.name == b->standard) r.push_back({q.name});
    return r;
  }

  std::expected<std::string, std::string> name(const Geraet& g) override {
    auto q = info(g);
    if (!q) return std::unexpected(q.error());
    if (q->beschreibung.empty()) return q->name;
    return q->beschreibung;
  }

  std::expected<Konfiguration, std::string> standard_konfiguration(const Geraet& g) override {
    auto q = info(g);
    if (!q) return std::unexpected(q.error());
    return Konfiguration{q->spec.rate, q->spec.channels, format_von(q->spec.format)};
  }

  std::expected<std::unique_ptr<Strom>, std::string> strom(const Geraet& g, const Konfiguration& k, DatenFn daten,
                                                           FehlerFn fehler) override {
    // The id isn't looked up here; a device that has vanished shows only when starten() connects.
    auto s = std::make_unique<PulseStrom>(g.id, k, std::move(daten), std::move(fehler));
    if (auto b = s->bauen(); !b) return std::unexpected(b.error());
    return std::unique_ptr<Strom>(std::move(s));
  }

 private:
  // Returns a copy, since the list that finde() points into dies with `b`.
  std::expected<Quellinfo, std::string> info(const Geraet& g) {
    auto b = bestand();
    if (!b) return std::unexpected(b.error());
    auto* q = finde(*b, g.id);
    if (!q) return std::unexpected(std::string(kVerloren));
    return *q;
  }
};

}  // namespace

std::shared_ptr<Audio> pulse() { return std::make_shared<PulseAudio>(); }

}  // namespace mikrofon
