// Texts about a file (see file_info.h).
#include "app/model/file_info.h"

#include <filesystem>

#include "app/model/messages.h"

// Asks the file system for a size and words it in whole units, rounding down: 1,048,575 bytes give
// 1023 kilobytes. Failed queries, folders and empty files all end in the fallback, which is
// returned without the label.
std::string FileSizeText(const std::string& file, const std::string& fallback, bool withLabel) {
  constexpr uintmax_t kKilo = 1024;
  constexpr uintmax_t kMega = 1024 * 1024;
  std::error_code ec;
  const uintmax_t size = std::filesystem::is_regular_file(file, ec) ? std::filesystem::file_size(file, ec) : 0;
  if (ec || size == 0) return fallback;
  std::string text;
  if (size < kKilo) {
    text = std::to_string(size) + " " + MsgText("IE_bytes");
  } else if (size >= kMega) {
    text = std::to_string(size / kMega) + " MB";
  } else {
    text = std::to_string(size / kKilo) + " " + MsgText("IE_KB");
  }
  return withLabel ? MsgText("IE_FileSize") + ": " + text : text;
}
