#include "platform/kerne.hpp"

#include <sched.h>

#include <thread>

namespace kerne {

std::size_t nutzbar() {
  cpu_set_t menge;
  CPU_ZERO(&menge);
  if (::sched_getaffinity(0, sizeof menge, &menge) == 0) {
    const int n = CPU_COUNT(&menge);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  // More than CPU_SETSIZE processors, or no answer: the machine's count.
  const unsigned alle = std::thread::hardware_concurrency();
  return alle > 0 ? alle : 1;
}

}  // namespace kerne
