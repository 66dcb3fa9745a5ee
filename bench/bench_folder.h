// A private folder for a benchmark's documents, made on first use and removed at exit, and
// the small file helpers of the benchmarks that hand such documents to a peer tool.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline const std::filesystem::path& BenchFolder() {
  static const struct Holder {
    std::filesystem::path path;
    Holder() {
      std::string pattern = (std::filesystem::temp_directory_path() / "kestrava-bench-XXXXXX").string();
      path = mkdtemp(pattern.data());
    }
    ~Holder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } holder;
  return holder.path;
}

// A path in single quotes for the shell command that runs a peer tool (the folder's names
// hold no quote).
inline std::string ShellQuoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The whole file as bytes (empty when it cannot be read).
inline std::vector<uint8_t> BenchFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
