#include "modules/sprache/erkennung.hpp"

#include <whisper.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kern/app.hpp"
#include "platform/kerne.hpp"
#include "platform/logbuch.hpp"
#include "platform/utf8.hpp"

namespace spracherkennung {

namespace {

auto log() { return logbuch::modul("zelkor_core::spracherkennung"); }

// The library reports through one process-wide callback; its last error on
// this thread becomes the text after "modell: " or "erkennung: ".
thread_local std::string t_letzter_fehler;

void bibliothek_meldet(ggml_log_level stufe, const char* text, void*) {
  if (!text) return;
  std::string_view t(text);
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
  if (t.empty()) return;
  if (stufe == GGML_LOG_LEVEL_ERROR) {
    t_letzter_fehler = std::string(t);
    log()->warn("whisper: {}", t);
  } else {
    log()->debug("whisper: {}", t);
  }
}

void bibliothek_einrichten() {
  static std::once_flag einmal;
  std::call_once(einmal, [] { whisper_log_set(bibliothek_meldet, nullptr); });
}

std::string bibliothekstext(std::string_view ersatz) {
  std::string t = std::exchange(t_letzter_fehler, {});
  return t.empty() ? std::string(ersatz) : t;
}

bool wortzeichen(char32_t c) { return utf8::buchstabe_oder_ziffer(c); }

// Replaces each whole-word occurrence, left to right without overlap; an
// occurrence that begins right where the previous one ended counts as
// having nothing before it.
std::u32string ersetzen(const std::u32string& text, const std::u32string& gehoert, const std::u32string& richtig) {
  std::u32string aus;
  std::size_t pos = 0, ende_vorher = std::u32string::npos;
  for (;;) {
    std::size_t f = text.find(gehoert, pos);
    if (f == std::u32string::npos) break;
    std::size_t e = f + gehoert.size();
    bool davor_frei = f == 0 || f == ende_vorher || !wortzeichen(text[f - 1]);
    bool danach_frei = e >= text.size() || !wortzeichen(text[e]);
    aus.append(text, pos, f - pos);
    aus += davor_frei && danach_frei ? richtig : gehoert;
    pos = e;
    ende_vorher = e;
  }
  aus.append(text, pos);
  return aus;
}

}  // namespace

std::expected<std::shared_ptr<Modell>, std::string> Modell::laden(const std::filesystem::path& p) {
  bibliothek_einrichten();
  whisper_context_params cp = whisper_context_default_params();
  cp.use_gpu = false;
  cp.flash_attn = false;
  cp.dtw_token_timestamps = false;
  t_letzter_fehler.clear();
  whisper_context* c = whisper_init_from_file_with_params_no_state(p.c_str(), cp);
  if (!c) return std::unexpected("modell: " + bibliothekstext("Die Modelldatei ließ sich nicht laden."));
  return std::shared_ptr<Modell>(new Modell(c));
}

Modell::~Modell() { whisper_free(ctx_); }

std::expected<std::unique_ptr<Erkenner>, std::string> Erkenner::neu(std::shared_ptr<Modell> m) {
  t_letzter_fehler.clear();
  whisper_state* s = whisper_init_state(m->ctx());
  if (!s) return std::unexpected("modell: " + bibliothekstext("Kein Erkennungszustand anlegbar."));
  return std::unique_ptr<Erkenner>(new Erkenner(std::move(m), s));
}

Erkenner::~Erkenner() { whisper_free_state(s_); }

std::expected<std::string, std::string> Erkenner::roh(std::span<const float> samples, const std::string& sprache,
                                                      const std::string& prompt) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  p.greedy.best_of = 1;
  p.language = sprache.c_str();
  p.detect_language = false;
  p.n_threads = threads_fuer(static_cast<unsigned>(kerne::nutzbar()));
  p.initial_prompt = prompt.c_str();
  p.audio_ctx = audio_ctx_fuer(samples.size());
  p.no_context = true;
  p.no_timestamps = true;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.print_special = false;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  t_letzter_fehler.clear();
  int rc = whisper_full_with_state(m_->ctx(), s_, p, samples.data(), static_cast<int>(samples.size()));
  if (rc != 0) return std::unexpected("erkennung: " + bibliothekstext("Fehler " + std::to_string(rc)));
  std::string text;
  int n = whisper_full_n_segments_from_state(s_);
  for (int i = 0; i < n; ++i) {
    if (whisper_full_get_segment_no_speech_prob_from_state(s_, i) > 0.6f) continue;
    if (const char* t = whisper_full_get_segment_text_from_state(s_, i)) text += t;
  }
  return text;
}

std::vector<float> auf_16k(std::span<const float> x, std::uint32_t rate) {
  const std::size_t n = x.size();
  const double r = static_cast<double>(rate) / 16000.0;
  if (n == 0 || std::fabs(r - 1.0) < 0.001) return {x.begin(), x.end()};
  const auto m = static_cast<std::size_t>(static_cast<double>(n) / r);
  std::vector<float> y(m);
  for (std::size_t i = 0; i < m; ++i) {
    std::size_t a = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(i) * r)), n - 1);
    std::size_t b = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * r));
    b = std::min(std::max(b, a + 1), n);
    double summe = 0;
    for (std::size_t j = a; j < b; ++j) summe += x[j];
    y[i] = static_cast<float>(summe / static_cast<double>(b - a));
  }
  return y;
}

std::string prompt_fuer(const std::string& sitzungstext) {
  std::u32string z = utf8::zeichen(sitzungstext);
  if (z.size() > 200) z.erase(0, z.size() - 200);
  std::string p = fmt::format("{} {}", kPrompt, utf8::text(z));
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t' || p.back() == '\n' || p.back() == '\r')) p.pop_back();
  return p;
}

int threads_fuer(unsigned prozessoren) {
  if (prozessoren == 0) return 2;
  return std::clamp(static_cast<int>(prozessoren / 2), 2, 8);
}

int audio_ctx_fuer(std::size_t samples16k) {
  double sekunden = static_cast<double>(samples16k) / 16000.0;
  int ctx = static_cast<int>(std::ceil(sekunden * 50.0)) + 64;
  return std::clamp(ctx, 256, 1500);
}

std::string korrigieren(std::string_view text) {
  std::u32string z = utf8::zeichen(text);
  z = ersetzen(z, U"Claud", U"Claude");
  z = ersetzen(z, U"Zelkor·Cor", U"Zelkor·Core");
  return utf8::text(z);
}

std::optional<std::string> bereinigen(std::string_view roh, const std::string& sitzungstext) {
  // Annotations: (…), […] and *…* never reach the text.
  std::u32string ohne;
  int tiefe = 0;
  bool stern = false;
  for (char32_t c : utf8::zeichen(roh)) {
    if (c == U'(' || c == U'[') {
      ++tiefe;
    } else if (c == U')' || c == U']') {
      tiefe = std::max(0, tiefe - 1);
    } else if (c == U'*') {
      stern = !stern;
    } else if (tiefe == 0 && !stern) {
      ohne.push_back(c);
    }
  }
  std::string text;
  std::string wort;
  for (char32_t c : ohne) {
    if (utf8::leerraum(c)) {
      if (!wort.empty()) text += (text.empty() ? "" : " ") + wort;
      wort.clear();
    } else {
      utf8::anhaengen(wort, c);
    }
  }
  if (!wort.empty()) text += (text.empty() ? "" : " ") + wort;
  if (text.empty() || text == kPrompt) return std::nullopt;
  text = korrigieren(text);
  if (utf8::zeichen(text).size() >= 12 && sitzungstext.ends_with(text)) return std::nullopt;
  return text;
}

std::expected<std::optional<std::string>, std::string> erkennen(App& app, Erkenner& e, std::span<const float> samples,
                                                                std::uint32_t rate, const std::string& sprache,
                                                                std::string& sitzungstext, std::uint64_t sitzung) {
  const auto beginn = std::chrono::steady_clock::now();
  const std::string prompt = prompt_fuer(sitzungstext);
  std::vector<float> x = auf_16k(samples, rate);
  if (x.size() < 19'200) x.resize(19'200, 0.0f);
  auto roh = e.roh(x, sprache, prompt);
  if (!roh) return std::unexpected(roh.error());
  auto text = bereinigen(*roh, sitzungstext);

  const double ton_s = rate ? static_cast<double>(samples.size()) / rate : 0.0;
  const auto dauer = std::chrono::steady_clock::now() - beginn;
  log()->info("Spracherkennung: {:.1f} s Sprache in {:.2f} s", ton_s, std::chrono::duration<double>(dauer).count());
  if (!text) return std::nullopt;

  if (!sitzungstext.empty()) sitzungstext += ' ';
  sitzungstext += *text;
  const double ton_ms = std::floor(ton_s * 1000.0);
  nlohmann::ordered_json erkannt{
      {"sitzung", sitzung},
      {"text", *text},
      {"ton_ms", static_cast<std::uint32_t>(std::min(ton_ms, 4294967295.0))},
      {"rechen_ms",
       static_cast<std::uint32_t>(std::min<long long>(
           std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - beginn).count(),
           4294967295LL))}};
  app.ereignisse().senden("diktat-text", erkannt);
  return text;
}

}  // namespace spracherkennung
