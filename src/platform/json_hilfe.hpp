#pragma once
#include <algorithm>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/fehler.hpp"

// Small helpers around nlohmann::json, used wherever JSON is built or read.
namespace json_hilfe {

// Compact JSON that never throws: invalid UTF-8 is replaced.
template <class J>
std::string kompakt(const J& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Compact JSON of many values in turn, into one buffer that is reused (a
// page of two thousand fills costs no allocation per fill). Never throws on
// bad UTF-8 either.
template <class J>
class KompaktSchreiber {
 public:
  KompaktSchreiber()
      : s_(nlohmann::detail::output_adapter<char>(text_), ' ', nlohmann::json::error_handler_t::replace) {}
  KompaktSchreiber(const KompaktSchreiber&) = delete;
  KompaktSchreiber& operator=(const KompaktSchreiber&) = delete;
  // Valid until the next call.
  const std::string& operator()(const J& j) {
    text_.clear();
    s_.dump(j, false, false, 0);
    return text_;
  }

 private:
  std::string text_;
  nlohmann::detail::serializer<J> s_;
};

// nlohmann's messages begin with "[json.exception.…] "; the user sees the rest.
inline std::string ohne_vorsilbe(std::string text) {
  if (!text.empty() && text.front() == '[') {
    auto ende = text.find("] ");
    if (ende != std::string::npos) text.erase(0, ende + 2);
  }
  return text;
}

// An optional value as JSON: the value, or null when absent.
template <class T>
nlohmann::ordered_json opt(const std::optional<T>& w) {
  return w ? nlohmann::ordered_json(*w) : nlohmann::ordered_json(nullptr);
}

// Which objects strict reading checks for a member given twice. An object's
// place is its path from the document: "" the document itself, "/wecker" a
// member, "/log/[]" any element of a list. Objects whose members lie deeper
// than `bis_tiefe` (the document's members lie at 1) and, when `nur_an` names
// places, objects elsewhere are read as they come.
struct Pruefung {
  int bis_tiefe = std::numeric_limits<int>::max();
  std::vector<std::string_view> nur_an = {};
};

// The kind doppeltes_feld when a member is given twice, with its name.
struct Lesefehler : fehler::Fehler {
  std::string doppelt;  // the member given twice; empty for any other fault
};

// Strict reading: besides nlohmann's own rules (nothing but white space after
// the document), a member given twice in a checked object makes the text
// unreadable instead of the last one silently winning.
template <class J = nlohmann::json>
std::expected<J, Lesefehler> streng_lesen(std::string_view text, Pruefung pruefung = {}) {
  struct Rahmen {
    bool objekt;
    bool geprueft;
    std::string ort;
    std::set<std::string> namen;
    std::string letzter;
  };
  struct Stand {
    std::vector<Rahmen> rahmen;
    std::optional<std::string> doppelt;
  };
  auto stand = std::make_shared<Stand>();
  auto wache = [stand, pruefung = std::move(pruefung)](int tiefe, typename J::parse_event_t e, J& w) {
    using E = typename J::parse_event_t;
    auto& rahmen = stand->rahmen;
    switch (e) {
      case E::object_start:
      case E::array_start: {
        // Places are only spelled out when they are asked for.
        std::string ort;
        if (!pruefung.nur_an.empty() && !rahmen.empty())
          ort = rahmen.back().ort + "/" + (rahmen.back().objekt ? rahmen.back().letzter : "[]");
        const bool objekt = e == E::object_start;
        const bool geprueft =
            objekt && tiefe < pruefung.bis_tiefe &&
            (pruefung.nur_an.empty() || std::ranges::find(pruefung.nur_an, ort) != pruefung.nur_an.end());
        rahmen.push_back({objekt, geprueft, std::move(ort), {}, {}});
        break;
      }
      case E::key:
        if (!rahmen.empty()) {
          auto& oben = rahmen.back();
          oben.letzter = w.template get<std::string>();
          if (oben.geprueft && !oben.namen.insert(oben.letzter).second && !stand->doppelt)
            stand->doppelt = oben.letzter;
        }
        break;
      case E::object_end:
      case E::array_end:
        if (!rahmen.empty()) rahmen.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    J j = J::parse(text.begin(), text.end(), wache);
    if (stand->doppelt)
      return std::unexpected(
          Lesefehler{{fehler::Art::doppeltes_feld, "duplicate field `" + *stand->doppelt + "`"}, *stand->doppelt});
    return j;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(Lesefehler{{ohne_vorsilbe(e.what())}, {}});
  }
}

// The same with the fault as text only.
template <class J = nlohmann::json>
std::expected<J, std::string> ohne_doppelte(std::string_view text, int bis_tiefe = std::numeric_limits<int>::max()) {
  auto j = streng_lesen<J>(text, {.bis_tiefe = bis_tiefe});
  if (!j) return std::unexpected(std::move(j.error().text));
  return std::move(*j);
}

}  // namespace json_hilfe
