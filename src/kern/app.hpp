#pragma once
#include <filesystem>
#include <memory>

#include <asio/execution_context.hpp>
#include <asio/thread_pool.hpp>

#include "kern/app_state.hpp"
#include "kern/ereignisse.hpp"
#include "platform/blockierend.hpp"
#include "platform/testnaht.hpp"

// The application handle that command bodies and tasks receive: the managed
// state, the event bus, the runtime's two pools, the data folder and the test
// seams read at the start.
class App {
 public:
  // Without seams of its own, the application takes the process's copy as it
  // is at construction.
  App(std::filesystem::path datenordner, std::size_t aufgaben_threads = 4, std::size_t blockierend_threads = 8)
      : App(std::move(datenordner), testnaht::umgebung(), aufgaben_threads, blockierend_threads) {}
  App(std::filesystem::path datenordner, testnaht::Umgebung umgebung, std::size_t aufgaben_threads = 4,
      std::size_t blockierend_threads = 8)
      : datenordner_(std::move(datenordner)),
        umgebung_(std::move(umgebung)),
        aufgaben_(aufgaben_threads),
        blockierend_(blockierend_threads) {
    asio::make_service<BlockierendVerweis>(aufgaben_, &blockierend_);
  }
  ~App() {
    aufgaben_.stop();
    blockierend_.stop();
    aufgaben_.join();
    blockierend_.join();
  }

  // Present once the setup step has run; commands are served only then.
  AppState& zustand() { return *zustand_; }
  bool hat_zustand() const { return zustand_ != nullptr; }
  void setze_zustand(std::unique_ptr<AppState> z) { zustand_ = std::move(z); }

  Ereignisbus& ereignisse() { return bus_; }
  asio::thread_pool& aufgaben() { return aufgaben_; }
  asio::thread_pool& blockierend() { return blockierend_; }
  const std::filesystem::path& datenordner() const { return datenordner_; }
  const testnaht::Umgebung& umgebung() const { return umgebung_; }

 private:
  std::filesystem::path datenordner_;
  testnaht::Umgebung umgebung_;
  std::unique_ptr<AppState> zustand_;
  Ereignisbus bus_;
  asio::thread_pool aufgaben_;
  asio::thread_pool blockierend_;
};

// Blocking work on the application's pool; see platform/blockierend.hpp.
template <class F>
auto auf_blockierend(App& app, F f) {
  return auf_blockierend(app.blockierend(), std::move(f));
}
