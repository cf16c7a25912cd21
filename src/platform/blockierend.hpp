#pragma once
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/execution_context.hpp>
#include <asio/thread_pool.hpp>

// Registered on a task pool, so that a task can find the pool for blocking
// work from its own executor: code that receives no handle still must not
// block a task thread.
struct BlockierendVerweis : asio::execution_context::service {
  static inline asio::execution_context::id id;
  explicit BlockierendVerweis(asio::execution_context& c, asio::thread_pool* p = nullptr) : service(c), pool(p) {}
  void shutdown() override {}
  asio::thread_pool* pool;
};

// Runs blocking work (keychain, libcurl, files) on the application's pool for
// blocking work and resumes the awaiting task on its own executor, so that
// the task pool never stalls on it.
//
// g++ 12 destroys a lambda with captures (or any brace-initialised temporary)
// twice when it is created inside a co_await expression: name the work first,
// then `co_await auf_blockierend(pool, std::move(arbeit))`.
template <class F>
auto auf_blockierend(asio::thread_pool& blockierend, F f) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "die Arbeit liefert ein Ergebnis");
  auto pool = blockierend.get_executor();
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

// The same for a task that has no pool at hand: the blocking pool registered
// on the task pool that runs this coroutine. Name the work before the
// co_await here as well.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> auf_blockierend(F f) {
  auto ex = co_await asio::this_coro::executor;
  auto& kontext = asio::query(ex, asio::execution::context);
  asio::thread_pool* pool = asio::use_service<BlockierendVerweis>(kontext).pool;
  if (!pool) co_return f();  // not an application's task pool (never in the application)
  co_return co_await auf_blockierend(*pool, std::move(f));
}
