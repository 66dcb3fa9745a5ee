// Scratch streams of the document writers. See spool_stream.h.
#include "io/formats/spool_stream.h"

#include <exception>
#include <filesystem>
#include <string>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "core/ietempfiles.h"

std::unique_ptr<TStream> IECreateSpoolStream() {
  const std::string name = IEGetTempFileName();
  if (!name.empty()) {
    try {
      auto file = std::make_unique<TIEWideFileStream>(name, fmOpenReadWrite | fmShareExclusive);
      std::error_code ignored;
      std::filesystem::remove(name, ignored);
      return file;
    } catch (const std::exception&) {
      std::error_code ignored;
      std::filesystem::remove(name, ignored);
    }
  }
  return std::make_unique<TMemoryStream>();
}
