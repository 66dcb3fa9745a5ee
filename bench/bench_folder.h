// A private folder for a benchmark's documents, made on first use and removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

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
