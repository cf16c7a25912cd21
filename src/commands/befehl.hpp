#pragma once
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/argumente.hpp"
#include "kern/app.hpp"
#include "platform/fehler.hpp"

// How one command is declared: its name, mode, the keys and types it reads
// (in the order of its body's parameters) and the body. The declaration is the
// single source for dispatch and for the check of the command table.
namespace befehle {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

enum class Modus { sync, async };

struct Antwort {
  bool ok = true;
  ojson wert;
  // A failure's kind (fehler::name), beside the text; empty: none.
  std::string art;
  static Antwort erfolg(ojson w) { return {true, std::move(w), {}}; }
  static Antwort fehler(std::string text) { return {false, ojson(std::move(text)), {}}; }
  static Antwort fehler(::fehler::Fehler f) {
    return {false, ojson(std::move(f.text)), std::string(::fehler::name(f.art))};
  }
};

struct Parameter {
  std::string_view key;
  std::string typ;  // as the table writes it: text, u32?, [f64], …
};

struct Befehl {
  std::string_view name;
  Modus modus;
  std::vector<Parameter> parameter;
  bool zustand = false;
  bool handle = false;
  std::function<Antwort(App&, const json&)> sync;
  std::function<asio::awaitable<Antwort>(App&, json)> async;
  // Optional: the body run at once on the delivering thread, for a command
  // that can answer from memory, without waiting and without the disk:
  // nothing means "not now", and the call goes the usual way.
  std::function<std::optional<Antwort>(App&, const json&)> sofort;
  // Reads the arguments without running the body: the first error, if any.
  std::function<std::optional<std::string>(App&, const json&)> argumente_pruefen;
};

template <class T>
struct Arg {
  std::string_view key;
};
template <class T>
Arg<T> arg(std::string_view key) {
  return {key};
}
struct Zustand {};
struct Handle {};
inline constexpr Zustand zustand{};
inline constexpr Handle handle{};

namespace detail {

template <class P>
struct Wert;
template <class T>
struct Wert<Arg<T>> {
  using typ = T;
};
template <>
struct Wert<Zustand> {
  using typ = AppState*;
};
template <>
struct Wert<Handle> {
  using typ = App*;
};

template <class T>
std::expected<T, std::string> hole(App&, const json& args, std::string_view name, const Arg<T>& a) {
  return argumente::lies<T>(args, a.key, name);
}
inline std::expected<AppState*, std::string> hole(App& app, const json&, std::string_view, Zustand) {
  return &app.zustand();
}
inline std::expected<App*, std::string> hole(App& app, const json&, std::string_view, Handle) { return &app; }

// Reads the arguments in declaration order; the first failure wins.
template <class... P>
std::expected<std::tuple<typename Wert<P>::typ...>, std::string> lies_alle(App& app, const json& args,
                                                                           std::string_view name,
                                                                           const std::tuple<P...>& ps) {
  std::optional<std::string> fehler;
  auto eins = [&]<class Q>(const Q& q) -> std::optional<typename Wert<Q>::typ> {
    if (fehler) return std::nullopt;
    auto r = hole(app, args, name, q);
    if (!r) {
      fehler = r.error();
      return std::nullopt;
    }
    return std::move(*r);
  };
  auto teile = std::apply([&](const auto&... q) { return std::tuple{eins(q)...}; }, ps);
  if (fehler) return std::unexpected(*fehler);
  return std::apply([](auto&... o) { return std::tuple<typename Wert<P>::typ...>{std::move(*o)...}; }, teile);
}

template <class W>
decltype(auto) uebergib(W& w) {
  if constexpr (std::is_same_v<W, AppState*> || std::is_same_v<W, App*>)
    return *w;
  else
    return std::move(w);
}

template <class R>
struct IstErwartet : std::false_type {};
template <class T>
struct IstErwartet<std::expected<T, std::string>> : std::true_type {};
template <class T>
struct IstErwartet<std::expected<T, ::fehler::Fehler>> : std::true_type {};

template <class R>
Antwort zu_antwort(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (IstErwartet<D>::value) {
    if (!r) return Antwort::fehler(r.error());
    if constexpr (std::is_void_v<typename D::value_type>)
      return Antwort::erfolg(nullptr);
    else
      return Antwort::erfolg(ojson(std::move(*r)));
  } else {
    return Antwort::erfolg(ojson(std::forward<R>(r)));
  }
}

template <class P>
void beschreibe(std::vector<Parameter>&, bool& z, bool& h, const P&) {
  if constexpr (std::is_same_v<P, Zustand>) {
    z = true;
  } else if constexpr (std::is_same_v<P, Handle>) {
    h = true;
  }
}
template <class T>
void beschreibe(std::vector<Parameter>& ps, bool&, bool&, const Arg<T>& a) {
  if constexpr (argumente::IstOptional<T>::value)
    ps.push_back({a.key, std::string(argumente::Leser<typename T::value_type>::typ) + "?"});
  else
    ps.push_back({a.key, std::string(argumente::Leser<T>::typ)});
}

template <class... P>
Befehl kopf(std::string_view name, Modus modus, const P&... ps) {
  Befehl b{name, modus, {}, false, false, {}, {}, {}, {}};
  (beschreibe(b.parameter, b.zustand, b.handle, ps), ...);
  b.argumente_pruefen = [name, t = std::tuple<P...>(ps...)](App& app, const json& args) -> std::optional<std::string> {
    auto werte = lies_alle(app, args, name, t);
    if (!werte) return werte.error();
    return std::nullopt;
  };
  return b;
}

}  // namespace detail

// A command that runs at once on the delivering thread. The body returns a
// value or std::expected<value, German sentence or fehler::Fehler>.
template <class F, class... P>
Befehl sync(std::string_view name, F f, P... ps) {
  Befehl b = detail::kopf(name, Modus::sync, ps...);
  b.sync = [name, f, t = std::tuple<P...>(ps...)](App& app, const json& args) -> Antwort {
    auto werte = detail::lies_alle(app, args, name, t);
    if (!werte) return Antwort::fehler(werte.error());
    return std::apply(
        [&](auto&... w) {
          using R = decltype(std::invoke(f, detail::uebergib(w)...));
          if constexpr (std::is_void_v<R>) {
            std::invoke(f, detail::uebergib(w)...);
            return Antwort::erfolg(nullptr);
          } else {
            return detail::zu_antwort(std::invoke(f, detail::uebergib(w)...));
          }
        },
        *werte);
  };
  return b;
}

// Gives a sync command a body that never waits (returns std::optional of
// what the body returns; nothing when it would have to wait).
template <class F, class... P>
Befehl sofort(Befehl b, F f, P... ps) {
  b.sofort = [name = b.name, f, t = std::tuple<P...>(ps...)](App& app, const json& args) -> std::optional<Antwort> {
    auto werte = detail::lies_alle(app, args, name, t);
    if (!werte) return Antwort::fehler(werte.error());
    auto r = std::apply([&](auto&... w) { return std::invoke(f, detail::uebergib(w)...); }, *werte);
    if (!r) return std::nullopt;
    return detail::zu_antwort(std::move(*r));
  };
  return b;
}

// A command that runs as its own task; the body is a coroutine returning
// asio::awaitable<value or expected>. Arguments are read inside the task.
template <class F, class... P>
Befehl async(std::string_view name, F f, P... ps) {
  Befehl b = detail::kopf(name, Modus::async, ps...);
  b.async = [name, f, t = std::tuple<P...>(ps...)](App& app, json args) -> asio::awaitable<Antwort> {
    auto werte = detail::lies_alle(app, args, name, t);
    if (!werte) co_return Antwort::fehler(werte.error());
    auto aufruf = std::apply([&](auto&... w) { return std::invoke(f, detail::uebergib(w)...); }, *werte);
    using W = typename decltype(aufruf)::value_type;
    if constexpr (std::is_void_v<W>) {
      co_await std::move(aufruf);
      co_return Antwort::erfolg(nullptr);
    } else {
      co_return detail::zu_antwort(co_await std::move(aufruf));
    }
  };
  return b;
}

}  // namespace befehle
