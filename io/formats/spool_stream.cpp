// Scratch streams of the document writers. See spool_stream.h.
#include "io/formats/spool_stream.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>

#include "core/iefiles.h"
#include "core/iereason.h"
#include "core/iestreams.h"
#include "core/ietempfiles.h"

namespace {

// A spool file in the temporary folder. A write that falls short (a full disk, a file larger
// than the disk takes) is noted with the folder, so that the save that stops on it says why.
class TSpoolFileStream final : public TIEWideFileStream {
 public:
  TSpoolFileStream(const std::string& name, std::string folder)
      : TIEWideFileStream(name, fmOpenReadWrite | fmShareExclusive), Folder(std::move(folder)) {}

  int64_t Write(const void* buffer, int64_t count) override {
    errno = 0;
    const int64_t written = TIEWideFileStream::Write(buffer, count);
    if (written < count && errno != 0) {
      const int error = errno;
      IENoteFileWriteFailure(IEFileNotWritten(error, Folder));
      errno = error;
    }
    return written;
  }

 private:
  std::string Folder;
};

}  // namespace

std::unique_ptr<TStream> IECreateSpoolStream() {
  const std::string name = IEGetTempFileName();
  if (!name.empty()) {
    try {
      auto file = std::make_unique<TSpoolFileStream>(
          name, std::filesystem::path(name).parent_path().string());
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
