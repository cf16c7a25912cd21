#pragma once
// Reading back what the code under test wrote to disk.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string lies(const std::filesystem::path& p) {
  std::ifstream ein(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(ein), {});
}

// Permission bits, setuid, setgid and sticky included; 0 when missing.
inline unsigned modus(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace test
