// The program's temporary folder gone from under it, standing in for a temporary disk that
// takes no new file: the folder setting names one that does not exist, so that no backup or
// other new temporary file can be made, while the files opened before (the page strip's store)
// stay open. The setting is put back when the object goes.
#pragma once

#include <filesystem>
#include <string>

#include "core/ietempfiles.h"

namespace kestrava::test {

class TemporaryFolderGone {
 public:
  explicit TemporaryFolderGone(const std::filesystem::path& missing) : previous_(IETempFolder()) {
    IESetTempFolder(missing.string());
  }
  ~TemporaryFolderGone() { IESetTempFolder(previous_); }
  TemporaryFolderGone(const TemporaryFolderGone&) = delete;
  TemporaryFolderGone& operator=(const TemporaryFolderGone&) = delete;

 private:
  std::string previous_;
};

}  // namespace kestrava::test
