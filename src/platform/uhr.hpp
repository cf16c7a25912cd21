#pragma once
#include <chrono>
#include <cstdint>

// The wall clock, for every time stamp the system writes or compares: time
// since 1970 in UTC. A clock set before 1970 reads as 1970, so that no stamp
// is negative. Timers and time limits use the steady clock instead.
namespace uhr {

inline std::int64_t jetzt_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

inline std::int64_t jetzt_s() { return jetzt_ms() / 1000; }

}  // namespace uhr
