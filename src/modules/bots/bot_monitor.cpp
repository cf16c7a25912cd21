#include "modules/bots/bot_monitor.hpp"
#include "platform/json_hilfe.hpp"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

namespace bot_monitor {
namespace {

using json = nlohmann::json;

struct Unlesbar : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const char* typname(const json& j) {
  switch (j.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "Wahrheitswert";
    case json::value_t::string:
      return "Text";
    case json::value_t::array:
      return "Liste";
    case json::value_t::object:
      return "Objekt";
    case json::value_t::number_unsigned:
    case json::value_t::number_integer:
      return "ganze Zahl";
    case json::value_t::number_float:
      return "Zahl";
    default:
      return "Wert";
  }
}

[[noreturn]] void falsch(std::string_view feld, std::string_view erwartet, const json& j) {
  throw Unlesbar(fmt::format("Feld „{}“: {} erwartet, {} gefunden", feld, erwartet, typname(j)));
}

const json* glied(const json& objekt, const char* name) {
  auto it = objekt.find(name);
  return it == objekt.end() ? nullptr : &*it;
}

bool wahrheit(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j) return false;
  if (!j->is_boolean()) falsch(name, "Wahrheitswert", *j);
  return j->get<bool>();
}

double zahl(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j) return 0;
  if (!j->is_number()) falsch(name, "Zahl", *j);
  return j->get<double>();
}

std::optional<double> zahl_opt(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j || j->is_null()) return std::nullopt;
  if (!j->is_number()) falsch(name, "Zahl", *j);
  return j->get<double>();
}

std::optional<std::string> text_opt(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j || j->is_null()) return std::nullopt;
  if (!j->is_string()) falsch(name, "Text", *j);
  return j->get<std::string>();
}

// Bots on other exchanges send prices as numbers, Hyperliquid bots as text.
std::optional<std::string> preis_opt(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j || j->is_null()) return std::nullopt;
  if (j->is_string()) return j->get<std::string>();
  if (j->is_number()) return j->dump();
  falsch(name, "Text oder Zahl", *j);
}

std::optional<std::uint32_t> hebel_opt(const json& objekt, const char* name) {
  const json* j = glied(objekt, name);
  if (!j || j->is_null()) return std::nullopt;
  if (!j->is_number_unsigned() || j->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    falsch(name, "ganze Zahl ab 0", *j);
  return static_cast<std::uint32_t>(j->get<std::uint64_t>());
}

std::string text_pflicht(const json& objekt, const char* feld, const char* name) {
  const json* j = glied(objekt, name);
  if (!j) throw Unlesbar(fmt::format("Feld „{}“: „{}“ fehlt", feld, name));
  if (!j->is_string()) falsch(fmt::format("{}.{}", feld, name), "Text", *j);
  return j->get<std::string>();
}

using json_hilfe::ohne_vorsilbe;

}  // namespace

void to_json(nlohmann::ordered_json& j, const BotLogEntry& e) {
  j = nlohmann::ordered_json{{"time", e.time}, {"msg", e.msg}, {"type", e.type}};
}

std::expected<RawStatus, std::string> lies_raw_status(std::string_view body) {
  try {
    // Duplicate members are refused in the objects that are read: the reply
    // itself, `wecker` and each log line.
    auto gelesen = json_hilfe::streng_lesen(body, {.nur_an = {"", "/wecker", "/log/[]"}});
    if (!gelesen && gelesen.error().art == fehler::Art::doppeltes_feld)
      throw Unlesbar(fmt::format("Feld „{}“ kommt doppelt vor", gelesen.error().doppelt));
    if (!gelesen) return std::unexpected(std::move(gelesen.error().text));
    json j = std::move(*gelesen);
    if (!j.is_object()) throw Unlesbar(fmt::format("Objekt erwartet, {} gefunden", typname(j)));

    RawStatus s;
    s.running = wahrheit(j, "running");
    s.paused = wahrheit(j, "paused");
    s.position = text_opt(j, "position");
    s.entry = preis_opt(j, "entry");
    s.balance = zahl(j, "balance");
    s.waehrung = text_opt(j, "waehrung");
    s.heartbeat = text_opt(j, "heartbeat");
    if (const json* log = glied(j, "log")) {
      if (!log->is_array()) falsch("log", "Liste", *log);
      for (const json& zeile : *log) {
        if (!zeile.is_object()) falsch("log", "Liste von Objekten", zeile);
        s.log.push_back({text_pflicht(zeile, "log", "time"), text_pflicht(zeile, "log", "msg"),
                         text_pflicht(zeile, "log", "type")});
      }
    }
    s.size = zahl_opt(j, "size");
    s.liq_price = preis_opt(j, "liq_price");
    s.pnl_usdt = zahl_opt(j, "pnl_usdt");
    s.pnl_pct = zahl_opt(j, "pnl_pct");
    s.symbol = text_opt(j, "symbol");
    s.leverage = hebel_opt(j, "leverage");
    s.sl_pct = zahl_opt(j, "sl_pct");
    s.reserve_pct = zahl_opt(j, "reserve_pct");
    s.timeframe = text_opt(j, "timeframe");
    if (const json* w = glied(j, "wecker"); w && !w->is_null()) {
      if (!w->is_object()) falsch("wecker", "Objekt", *w);
      s.wecker = WeckerStand{wahrheit(*w, "angemeldet")};
    }
    return s;
  } catch (const Unlesbar& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const json::exception& e) {
    return std::unexpected(ohne_vorsilbe(e.what()));
  }
}

}  // namespace bot_monitor
