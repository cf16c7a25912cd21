#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct whisper_context;
struct whisper_state;
class App;

// The recognition of one utterance with whisper.cpp, and the cleaning of its
// text.
namespace spracherkennung {

inline constexpr std::string_view kPrompt =
    "Zelkor·Core, Zelkor·Scan, Hyperliquid, Binance, Bybit, OKX, Bitget, KuCoin, MEXC, Telegram, Claude.";

// The loaded model, shared by every session of the process.
class Modell {
 public:
  // "modell: " and the library's text on failure.
  static std::expected<std::shared_ptr<Modell>, std::string> laden(const std::filesystem::path& p);
  ~Modell();
  whisper_context* ctx() const { return ctx_; }

 private:
  explicit Modell(whisper_context* c) : ctx_(c) {}
  whisper_context* ctx_;
};

// The recognition state of one session.
class Erkenner {
 public:
  static std::expected<std::unique_ptr<Erkenner>, std::string> neu(std::shared_ptr<Modell> m);
  ~Erkenner();
  // The joined texts of the segments with a no-speech probability of at
  // most 0.6; "erkennung: …" when the library fails.
  std::expected<std::string, std::string> roh(std::span<const float> samples16k, const std::string& sprache,
                                              const std::string& prompt);

 private:
  Erkenner(std::shared_ptr<Modell> m, whisper_state* s) : m_(std::move(m)), s_(s) {}
  std::shared_ptr<Modell> m_;
  whisper_state* s_;
};

// Recognises one utterance of mono samples at the device rate. A text that
// remains after cleaning is appended to the session text and sent as
// "diktat-text" before this returns.
std::expected<std::optional<std::string>, std::string> erkennen(App& app, Erkenner& e, std::span<const float> samples,
                                                                std::uint32_t rate, const std::string& sprache,
                                                                std::string& sitzungstext, std::uint64_t sitzung);

// The pieces, each on its own for the tests.
std::vector<float> auf_16k(std::span<const float> samples, std::uint32_t rate);
std::string prompt_fuer(const std::string& sitzungstext);
int threads_fuer(unsigned prozessoren);
int audio_ctx_fuer(std::size_t samples16k);
// Annotations, white space, the empty text and the prompt's echo, the two
// known mishearings, and a repetition of the session text's end.
std::optional<std::string> bereinigen(std::string_view roh, const std::string& sitzungstext);
std::string korrigieren(std::string_view text);

}  // namespace spracherkennung
