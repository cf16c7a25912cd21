#pragma once
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "app/app.hpp"

// Runs blocking work (keychain, libcurl, files) on the application's pool for
// blocking work and resumes the awaiting task on its own executor, so that
// the task pool never stalls on it.
//
// g++ 12 destroys a lambda with captures (or any brace-initialised temporary)
// twice when it is created inside a co_await expression: name the work first,
// then `co_await auf_blockierend(app, std::move(arbeit))`.
template <class F>
auto auf_blockierend(App& app, F f) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "die Arbeit liefert ein Ergebnis");
  auto pool = app.blockierend().get_executor();
  return asio::async_initiate<const asio::use_awaitable_t<>, void(R)>(
      [pool](auto handler, F arbeit) {
        asio::post(pool, [handler = std::move(handler), arbeit = std::move(arbeit)]() mutable {
          R ergebnis = arbeit();
          auto zurueck = asio::get_associated_executor(handler);
          asio::dispatch(zurueck, [handler = std::move(handler), ergebnis = std::move(ergebnis)]() mutable {
            std::move(handler)(std::move(ergebnis));
          });
        });
      },
      asio::use_awaitable, std::move(f));
}
