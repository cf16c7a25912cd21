#pragma once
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
  KompaktSchreiber() : s_(nlohmann::detail::output_adapter<char>(text_), ' ', nlohmann::json::error_handler_t::replace) {}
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

// Strict reading: besides nlohmann's own rules (nothing but white space after
// the document), a member given twice in an object makes the text unreadable
// instead of the last one silently winning (the kind doppeltes_feld).
// Objects nested deeper than `bis_tiefe` are read as they come.
template <class J = nlohmann::json>
std::expected<J, fehler::Fehler> ohne_doppelte(std::string_view text, int bis_tiefe = std::numeric_limits<int>::max()) {
  auto rahmen = std::make_shared<std::vector<std::set<std::string>>>();
  auto doppelt = std::make_shared<std::optional<std::string>>();
  auto wache = [rahmen, doppelt, bis_tiefe](int tiefe, typename J::parse_event_t e, J& w) {
    using E = typename J::parse_event_t;
    if (e == E::object_start) rahmen->emplace_back();
    if (e == E::object_end && !rahmen->empty()) rahmen->pop_back();
    if (e == E::key && tiefe <= bis_tiefe && !rahmen->empty() &&
        !rahmen->back().insert(w.template get<std::string>()).second && !*doppelt)
      *doppelt = w.template get<std::string>();
    return true;
  };
  try {
    J j = J::parse(text.begin(), text.end(), wache);
    if (*doppelt)
      return std::unexpected(fehler::Fehler(fehler::Art::doppeltes_feld, "duplicate field `" + **doppelt + "`"));
    return j;
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(ohne_vorsilbe(e.what()));
  }
}

}  // namespace json_hilfe
