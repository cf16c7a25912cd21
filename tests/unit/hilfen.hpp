#pragma once
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "app/start.hpp"
#include "commands/dispatcher.hpp"
#include "db/db.hpp"
#include "kern/app.hpp"
#include "platform/logbuch.hpp"

namespace test {

// A fresh folder below /tmp, removed afterwards.
struct TempOrdner {
  std::filesystem::path pfad;
  TempOrdner() {
    std::string vorlage = (std::filesystem::temp_directory_path() / "zelkor-test-XXXXXX").string();
    pfad = ::mkdtemp(vorlage.data());
  }
  ~TempOrdner() {
    std::error_code ec;
    std::filesystem::permissions(pfad, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(pfad, ec);
  }
};

// Records every log line while it lives.
struct LogMitschnitt {
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ziel = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
  LogMitschnitt() {
    ziel->set_pattern("%l %v");
    logbuch::ziel_hinzufuegen(ziel);
  }
  ~LogMitschnitt() { logbuch::ziel_entfernen(ziel); }
  std::vector<std::string> zeilen() { return ziel->last_formatted(); }
  int zaehle(const std::string& teil) {
    int n = 0;
    for (auto& z : zeilen()) n += z.find(teil) != std::string::npos;
    return n;
  }
};

// An application with its database in a temporary folder.
struct TestApp {
  TempOrdner ordner;
  std::filesystem::path daten = ordner.pfad / "daten";
  App app{daten};
  TestApp() {
    auto v = db::open(daten);
    if (!v) throw std::runtime_error(v.error());
    app.setze_zustand(std::make_unique<AppState>(std::move(*v)));
  }
  // For single-threaded checks only: the lock is not held.
  db::Verbindung& ohne_sperre() { return **app.zustand().db.sperren(); }
};

// Calls a command as the bridge does and waits for its answer.
inline befehle::Antwort rufe(App& app, std::string_view name, befehle::json args = befehle::json::object()) {
  std::promise<befehle::Antwort> p;
  auto f = p.get_future();
  if (!befehle::behandle(app, name, std::move(args), [&p](befehle::Antwort a) { p.set_value(std::move(a)); }))
    return befehle::Antwort::fehler(befehle::nicht_gefunden(name));
  return f.get();
}

inline bool leer_oder_fehlt(const std::filesystem::path& p) {
  std::error_code ec;
  auto n = std::filesystem::file_size(p, ec);
  return ec || n == 0;
}

// One value of a query (first column of the first row), as text.
inline std::string wert(db::Verbindung& v, const std::string& sql) {
  auto st = v.bereite(sql);
  if (!st) return "FEHLER: " + st.error();
  auto r = st->schritt();
  if (!r) return "FEHLER: " + r.error().text;
  return *r ? st->text(0) : "<keine Zeile>";
}

}  // namespace test
