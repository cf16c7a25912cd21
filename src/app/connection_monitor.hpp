#pragma once
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

class App;

// Watches whether the exchange's public information endpoint answers: every
// 30 s, every 10 s after a failed probe. A reachable exchange is reported
// lost only at the third failed probe in a row; every change of the
// reported state is logged and sent to the user over Telegram once.
namespace connection_monitor {

// The reported state from probe to probe.
class Wache {
 public:
  // Answers the state to report after a probe.
  bool nach_probe(bool erfolg);
  // The wait before the next probe.
  std::chrono::milliseconds pause() const;
  std::uint32_t fehlschlaege() const { return fehlschlaege_; }

 private:
  std::uint32_t fehlschlaege_ = 0;
  std::optional<bool> zustand_;
};

// One probe (blocking): true when the exchange answered at all.
bool check();
// Log line and Telegram notice for a changed state.
void announce(App& app, bool erreichbar);
// Stores the new state and answers the one before (none before the first
// probe or when the cell is unusable).
std::optional<bool> tauschen(bool neu);
// Forgets the stored state, as at start (tests).
void vergessen();

// The watch; never returns.
asio::awaitable<void> start(App& app);
void spawn(App& app);

// Command body: the stored state, or null before the first probe.
nlohmann::ordered_json get_connection_status();

}  // namespace connection_monitor
