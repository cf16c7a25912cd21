#pragma once
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

// Reading command arguments out of the call's JSON object, with the exact
// texts the page relies on.
namespace argumente {

using json = nlohmann::json;

// "invalid type: string \"7\", expected i64" and the like.
std::string beschreibe(const json& wert);
std::string falscher_typ(const json& wert, std::string_view erwartet);
std::string falscher_wert(const json& wert, std::string_view erwartet);

std::string fehler_text(std::string_view key, std::string_view befehl, std::string_view grund);
std::string fehlt_text(std::string_view key, std::string_view befehl);

// Leser<T>::lies(wert) reads one present value; Leser<T>::typ names the type
// as the command table writes it. Records of other modules add their own
// specialisation next to the record.
template <class T, class = void>
struct Leser;

template <>
struct Leser<std::string> {
  static constexpr std::string_view typ = "text";
  static std::expected<std::string, std::string> lies(const json& w) {
    if (!w.is_string()) return std::unexpected(falscher_typ(w, "a string"));
    return w.get<std::string>();
  }
};

template <>
struct Leser<bool> {
  static constexpr std::string_view typ = "flag";
  static std::expected<bool, std::string> lies(const json& w) {
    if (!w.is_boolean()) return std::unexpected(falscher_typ(w, "a boolean"));
    return w.get<bool>();
  }
};

template <>
struct Leser<double> {
  static constexpr std::string_view typ = "f64";
  static std::expected<double, std::string> lies(const json& w) {
    if (!w.is_number()) return std::unexpected(falscher_typ(w, "f64"));
    return w.get<double>();
  }
};

template <class T>
constexpr std::string_view ganzzahl_name() {
  if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
}

template <class T>
struct Leser<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view typ = ganzzahl_name<T>();
  static std::expected<T, std::string> lies(const json& w) {
    if (w.is_number_unsigned()) {
      auto u = w.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::unexpected(falscher_wert(w, typ));
      return static_cast<T>(u);
    }
    if (w.is_number_integer()) {
      auto i = w.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max())
          return std::unexpected(falscher_wert(w, typ));
      } else {
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max())
          return std::unexpected(falscher_wert(w, typ));
      }
      return static_cast<T>(i);
    }
    return std::unexpected(falscher_typ(w, typ));
  }
};

// Any JSON value, taken as it comes.
template <>
struct Leser<json> {
  static constexpr std::string_view typ = "json";
  static std::expected<json, std::string> lies(const json& w) { return w; }
};

template <class T>
struct Leser<std::vector<T>> {
  static inline const std::string typ = "[" + std::string(Leser<T>::typ) + "]";
  static std::expected<std::vector<T>, std::string> lies(const json& w) {
    if (!w.is_array()) return std::unexpected(falscher_typ(w, "a sequence"));
    std::vector<T> r;
    r.reserve(w.size());
    for (const auto& e : w) {
      auto x = Leser<T>::lies(e);
      if (!x) return std::unexpected(x.error());
      r.push_back(std::move(*x));
    }
    return r;
  }
};

template <class T>
struct Leser<std::map<std::string, T>> {
  static inline const std::string typ = "{text: " + std::string(Leser<T>::typ) + "}";
  static std::expected<std::map<std::string, T>, std::string> lies(const json& w) {
    if (!w.is_object()) return std::unexpected(falscher_typ(w, "a map"));
    std::map<std::string, T> r;
    for (const auto& [k, v] : w.items()) {
      auto x = Leser<T>::lies(v);
      if (!x) return std::unexpected(x.error());
      r.emplace(k, std::move(*x));
    }
    return r;
  }
};

template <class T>
struct IstOptional : std::false_type {};
template <class T>
struct IstOptional<std::optional<T>> : std::true_type {};

// One argument by key: missing or null make an optional absent; a required
// one must be present and of its type.
template <class T>
std::expected<T, std::string> lies(const json& args, std::string_view key, std::string_view befehl) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if constexpr (IstOptional<T>::value) {
    using W = typename T::value_type;
    if (it == args.end() || it->is_null()) return T{};
    auto w = Leser<W>::lies(*it);
    if (!w) return std::unexpected(fehler_text(key, befehl, w.error()));
    return T{std::move(*w)};
  } else {
    if (it == args.end()) return std::unexpected(fehler_text(key, befehl, fehlt_text(key, befehl)));
    auto w = Leser<T>::lies(*it);
    if (!w) return std::unexpected(fehler_text(key, befehl, w.error()));
    return std::move(*w);
  }
}

}  // namespace argumente
