#include "commands/dispatcher.hpp"

#include <fmt/format.h>
#include <asio/co_spawn.hpp>

#include <unordered_map>

#include "platform/logbuch.hpp"

namespace befehle {
namespace {

Antwort interner_fehler(std::string_view name, std::string_view was) {
  logbuch::modul("zelkor_core::befehle")->error("Befehl {} abgebrochen: {}", name, was);
  return Antwort::fehler(fmt::format("Interner Fehler in {}: {}", name, was));
}

}  // namespace

const Befehl* finde(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Befehl*> m;
    for (const auto& b : tabelle()) m.emplace(b.name, &b);
    return m;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::string nicht_gefunden(std::string_view name) { return fmt::format("Command {} not found", name); }

bool behandle(App& app, std::string_view name, json args, Antwortkanal antworte) {
  const Befehl* b = finde(name);
  if (!b) return false;
  ausfuehren(*b, app, std::move(args), std::move(antworte));
  return true;
}

void ausfuehren(const Befehl& befehl, App& app, json args, Antwortkanal antworte) {
  const Befehl* b = &befehl;
  if (b->modus == Modus::sync) {
    Antwort a;
    // Exceptions never cross the bridge; a lock held while one unwinds is
    // poisoned by its guard.
    try {
      a = b->sync(app, args);
    } catch (const std::exception& e) {
      a = interner_fehler(b->name, e.what());
    } catch (...) {
      a = interner_fehler(b->name, "unbekannte Ausnahme");
    }
    antworte(std::move(a));
    return;
  }

  asio::co_spawn(app.aufgaben(), b->async(app, std::move(args)),
                 [antworte = std::move(antworte), name = b->name](std::exception_ptr e, Antwort a) {
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& x) {
                       a = interner_fehler(name, x.what());
                     } catch (...) {
                       a = interner_fehler(name, "unbekannte Ausnahme");
                     }
                   }
                   antworte(std::move(a));
                 });
}

}  // namespace befehle
