#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "db/sqlite.hpp"
#include "kern/gesperrt.hpp"

// Settings as read last, by key: the page asks for the same few again and
// again, and a value from here needs neither the database lock nor a read.
// Filled only under that lock outside transactions and emptied by the
// connection at every change of the table, so what it holds is committed.
class Einstellungsvorrat {
 public:
  std::optional<std::string> finden(std::string_view key) const {
    std::lock_guard l(m_);
    auto it = werte_.find(key);
    if (it == werte_.end()) return std::nullopt;
    return it->second;
  }
  void merken(std::string_view key, std::string_view wert) {
    // Small values under a few keys: a stranger asking for many keys or a
    // large value costs no memory.
    if (key.size() + wert.size() > kGroesster) return;
    std::lock_guard l(m_);
    if (werte_.size() >= kSchluessel && !werte_.contains(key)) werte_.clear();
    werte_.insert_or_assign(std::string(key), std::string(wert));
  }
  void vergessen() {
    std::lock_guard l(m_);
    werte_.clear();
  }

 private:
  static constexpr std::size_t kSchluessel = 64, kGroesster = 16 * 1024;
  struct Hash : std::hash<std::string_view> {
    using is_transparent = void;
  };
  mutable std::mutex m_;
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> werte_;
};

// The state every command and task shares: the one database connection, the
// settings read from it, and two flags the status loop writes on every cycle.
struct AppState {
  explicit AppState(db::Verbindung v) : db(std::move(v)) {
    if (auto z = db.sperren()) (*z)->beobachten("app_settings", [e = einstellungen] { e->vergessen(); });
  }

  std::shared_ptr<Einstellungsvorrat> einstellungen = std::make_shared<Einstellungsvorrat>();
  Gesperrt<db::Verbindung> db;
  std::shared_ptr<std::atomic<bool>> tradingview_connected = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> claude_connected = std::make_shared<std::atomic<bool>>(false);
};
