#pragma once
#include <cstddef>

namespace kerne {

// The processors the calling thread may run on (its affinity mask, as
// `taskset` or a container's cpuset narrow it), at least 1. Not
// std::thread::hardware_concurrency(): that counts every processor of the
// machine, and threads beyond the allowed ones only wait for each other.
std::size_t nutzbar();

}  // namespace kerne
