// WriteTiffPageFile (see tiff_write.h): the page is written into a private new file beside the
// target, which takes the target's name only once it is complete, so that a failed or aborted
// save never leaves the user with a damaged or half-written document.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/iestreams.h"
#include "io/ioprogress.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

namespace {

// Permission bits of a new file when the process's file-creation mask cannot be read.
constexpr mode_t kFallbackUmask = 022;

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return mode_t(std::stoul(line.substr(6), nullptr, 8));
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return kFallbackUmask;
}

// A new file made with mkstemp in a folder; removed on destruction unless kept.
class PendingFile {
 public:
  explicit PendingFile(const std::filesystem::path& target) {
    path_ = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    handle_ = mkstemp(path_.data());
    created_ = handle_ >= 0;
  }
  ~PendingFile() {
    if (handle_ >= 0) close(handle_);
    if (created_ && !kept_) unlink(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int Handle() const { return handle_; }
  // Flushes the file to disk and gives it the target's name; false when that fails.
  bool Commit(const std::filesystem::path& target) {
    const bool synced = fsync(handle_) == 0;
    const bool closed = close(handle_) == 0;
    handle_ = -1;
    kept_ = synced && closed && std::rename(path_.c_str(), target.c_str()) == 0;
    return kept_;
  }

 private:
  std::string path_;
  int handle_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// The file a name stands for: a symbolic link is followed so that the linked file is replaced,
// not the link.
std::filesystem::path ResolveTarget(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path target(fileName);
  if (std::filesystem::is_symlink(target, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(target, ec);
    if (!ec) return resolved;
  }
  if (target.parent_path().empty()) target = std::filesystem::path(".") / target;
  return target;
}

}  // namespace

int32_t WriteTiffPageFile(const std::string& fileName, bool insert, TIEBitmap* image,
                          TIOParamsVals& params, TIEProgressInfo& progress) {
  auto fail = [&progress] {
    progress.SetAborting();
    return 0;
  };
  const std::filesystem::path target = ResolveTarget(fileName);
  PendingFile pending(target);
  if (pending.Handle() < 0) return fail();
  THandleStream output(pending.Handle());

  struct stat existing {};
  const bool exists = stat(target.c_str(), &existing) == 0;
  if (insert) {
    const int source = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return fail();
    THandleStream input(source, true);
    try {
      const int64_t size = input.Size();
      if (size < 0 || IECopyStream(output, input, 0) != size) return fail();
    } catch (const EStreamError&) {
      return fail();
    }
    output.SetPosition(0);
  }
  const mode_t mode = exists ? existing.st_mode & 07777 : 0666 & ~CurrentUmask();
  if (fchmod(pending.Handle(), mode) != 0) return fail();

  const int32_t pages = WriteTiffPage(output, insert, image, params, progress);
  if (pages == 0 || !pending.Commit(target)) return fail();
  return pages;
}
