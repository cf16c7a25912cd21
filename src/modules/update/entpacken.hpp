#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Unpacks a gzip-compressed tar archive from the update host, trusting none
// of its entries: only relative paths below the target, no "..", no entry
// behind a symbolic link, links only to places inside the top folder that
// holds them, no hard links, devices or pipes, and bounded sizes.
namespace entpacken {

struct Grenzen {
  std::uint64_t bytes = 2ull << 30;  // all files together, unpacked
  std::uint64_t eintraege = 20'000;
};

// `ziel` must be an existing empty folder. On failure its content is left
// for the caller to remove. Errors are German sentences.
std::expected<void, std::string> tar_gz(std::string_view archiv, const std::filesystem::path& ziel,
                                        Grenzen grenzen = {});

}  // namespace entpacken
