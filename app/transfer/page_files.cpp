// Page files in the user's page folder (see page_files.h).
#include "app/transfer/page_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <set>

#include "app/model/undo_log.h"
#include "app/pages/page_properties.h"
#include "app/transfer/page_clipboard.h"
#include "app/transfer/page_extract.h"
#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ietempfiles.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_page_appender.h"
#include "io/tiff/tiff_read.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

namespace {

// The page folder's name below the instance folder.
constexpr char kPageFolderName[] = "pages";
// Batches drawn before a copy gives up finding free names.
constexpr int32_t kBatchAttempts = 32;
// Room for a page file's tags beside the pixels.
constexpr int64_t kPageFileTagRoom = int64_t{64} << 20;
// The largest TIFF page file whose bytes a reader keeps as the page's stored form (in memory).
constexpr int64_t kKeptPageFileBytes = int64_t{64} << 20;

// A descriptor closed when it goes.
class TFd {
 public:
  explicit TFd(int fd = -1) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd; }
  int Release() {
    const int fd = Fd;
    Fd = -1;
    return fd;
  }

 private:
  int Fd;
};

// The folder is a real folder (not a link) of this user alone.
bool IsPrivateFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
}

// The page folder opened for the calls relative to it, when it is ours alone.
TFd OpenPageFolder(const std::string& folder) {
  TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !IsPrivateFolder(info)) return TFd();
  return TFd(fd.Release());
}

uint32_t NewBatch() { return static_cast<uint32_t>(std::stoul(NewUndoKey())); }

std::vector<std::string> NamesOf(uint32_t window, uint32_t batch, const std::vector<int32_t>& pages, bool tiff) {
  std::vector<std::string> names;
  for (const int32_t page : pages) names.push_back(PageFileName(window, batch, page, tiff));
  return names;
}

// Opens a reserved page file of the folder for writing, when it is still the plain file it was
// made as.
TFd OpenForWriting(const std::string& folder, const std::string& name) {
  const TFd dir = OpenPageFolder(folder);
  if (dir.Get() < 0) return TFd();
  TFd fd(::openat(dir.Get(), name.c_str(), O_RDWR | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return TFd();
  return TFd(fd.Release());
}

}  // namespace

int64_t MaxPageFileBytes() { return IETIFFMaxImageBytes + kPageFileTagRoom; }

std::string PageFolder(const std::string& instanceFolder) {
  if (instanceFolder.empty()) return {};
  const std::string folder = instanceFolder + "/" + kPageFolderName;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0 || ::lstat(folder.c_str(), &info) != 0) return {};
  }
  return IsPrivateFolder(info) ? folder + "/" : std::string();
}

TPageFileBatch PageFileNames(uint32_t window, const std::vector<int32_t>& pages, bool tiff) {
  TPageFileBatch batch;
  batch.Batch = NewBatch();
  batch.Names = NamesOf(window, batch.Batch, pages, tiff);
  return batch;
}

TPageFileBatch ReservePageFiles(const std::string& folder, uint32_t window, const std::vector<int32_t>& pages,
                                bool tiff) {
  const TFd dir = OpenPageFolder(folder);
  if (dir.Get() < 0) return {};
  for (int32_t attempt = 0; attempt < kBatchAttempts; ++attempt) {
    TPageFileBatch batch = PageFileNames(window, pages, tiff);
    std::vector<std::string> made;
    bool taken = false;
    for (const std::string& name : batch.Names) {
      const int fd = ::openat(dir.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        taken = errno == EEXIST;
        break;
      }
      ::close(fd);
      made.push_back(name);
    }
    if (made.size() == batch.Names.size()) return batch;
    for (const std::string& name : made) ::unlinkat(dir.Get(), name.c_str(), 0);
    // Only a name in use is worth another batch; any other failure would fail again.
    if (!taken) break;
  }
  return {};
}

bool WritePageFile(const std::string& folder, const std::string& name, TIEMViewStore& strip, int32_t page,
                   TPageProperties* properties) {
  TIOParamsVals* record = strip.GetMIO().GetParams(page);
  TIETIFFHandler stored;
  // A page nobody changed goes as its file stores it, no pixel decoded and coded again.
  const bool asStored = record != nullptr && properties != nullptr &&
                        StoredPageAsIs(strip.GetMIO(), page, *properties, stored);
  TIEBitmap image;
  bool written = false;
  // A page that could not be read has only its stand-in picture, which is never written.
  if (record != nullptr && (asStored || (!strip.GetMIO().LacksOwnImage(page) && strip.CopyToIEBitmap(page, image)))) {
    TFd fd = OpenForWriting(folder, name);
    if (fd.Get() >= 0) {
      THandleStream file(fd.Release(), true);
      TVavodIvIO io(image);
      TIOParamsVals& p = io.Params();
      if (asStored) {
        try {
          written = TIFFPageAppender(file).AppendStored(stored);
        } catch (const std::exception&) {
          written = false;
        }
      } else if (properties != nullptr) {
        p.Assign(*record);
        p.ImagingAnnotTag = record->ImagingAnnotTag;
        WritePropertiesToRecord(*properties, p);
        if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1 && p.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE)
          p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
        io.SaveToStreamTIFF(file);
        written = !io.Aborting;
      } else {
        const bool bw = image.GetPixelFormat() == ie1g;
        if (!bw) image.SetPixelFormat(ie24RGB);
        p.BitsPerSample = bw ? 1 : 8;
        p.SamplesPerPixel = bw ? 1 : 3;
        p.SetDpiX(record->DpiX);
        p.SetDpiY(record->DpiY);
        io.SaveToStreamBMP(file);
        written = !io.Aborting;
      }
    }
  }
  if (!written) {
    const TFd dir = OpenPageFolder(folder);
    if (dir.Get() >= 0) ::unlinkat(dir.Get(), name.c_str(), 0);
  }
  return written;
}

std::vector<std::string> PresentPageFiles(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> present;
  TFd dir = OpenPageFolder(folder);
  if (dir.Get() < 0 || names.empty()) return present;
  const std::set<std::string_view> wanted(names.begin(), names.end());
  std::set<std::string> found;
  const int listed = ::dup(dir.Get());
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return present;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (wanted.contains(entry->d_name)) found.insert(entry->d_name);
  }
  ::closedir(entries);
  for (const std::string& name : names) {
    if (found.contains(name)) present.push_back(name);
  }
  return present;
}

bool ReadPageFile(const std::string& folder, const std::string& name, TIEBitmap& image, TIOParamsVals& params,
                  std::shared_ptr<TStream>* stored, TPageFileReading* reading) {
  if (stored != nullptr) stored->reset();
  if (reading != nullptr) {
    reading->Refusal = {};
    reading->Unreadable = false;
  }
  const std::optional<TPageFileParts> parts = PageFileParts(name);
  if (!parts) return false;
  const TFd dir = OpenPageFolder(folder);
  if (dir.Get() < 0) return false;
  // Non-blocking, so that a FIFO in the folder cannot hold the open; blocking again once the
  // file is known to be a plain one.
  TFd fd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info {};
  if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid() ||
      info.st_nlink != 1 || info.st_size > MaxPageFileBytes() || ::fcntl(fd.Get(), F_SETFL, 0) != 0)
    return false;
  THandleStream file(fd.Release(), true);
  // A TIFF page file is read from a copy in memory, which becomes the page's stored form: the
  // page is what those very bytes hold, whatever becomes of the file.
  std::shared_ptr<TMemoryStream> copy;
  if (stored != nullptr && parts->Tiff && info.st_size <= kKeptPageFileBytes) {
    copy = std::make_shared<TMemoryStream>();
    try {
      copy->LoadFromStream(file);
    } catch (const std::exception&) {
      return false;
    }
  }
  TStream& source = copy != nullptr ? static_cast<TStream&>(*copy) : file;
  TVavodIvIO io(image);
  // The page as it was copied: its own pixel format, its pixels not made square again.
  io.SetNativePixelFormat(true);
  io.AutoAdjustDPI = false;
  io.Params().SetPageIndex(0);
  if (reading != nullptr) {
    io.OnProgress = [reading](TVavodIvIO& reader, int32_t percent) {
      if (reading->Percent != nullptr) *reading->Percent = percent;
      if (reading->Cancel != nullptr && *reading->Cancel) reader.Aborting = true;
    };
  }
  // The budget keeps its reason per thread: taken before the read to start clean.
  IETakeBudgetRefusal();
  if (parts->Tiff) {
    io.LoadFromStreamTIFF(source);
  } else {
    io.LoadFromStreamBMP(source);
  }
  TIEReason refused = IETakeBudgetRefusal();
  if (io.Aborting || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
    if (reading == nullptr) return false;
    const bool cancelled = reading->Cancel != nullptr && *reading->Cancel;
    if (copy != nullptr && refused.Empty() && !cancelled && copy->Seek(0, soBeginning) == 0 &&
        CountTiffPages(*copy) == 1) {
      reading->Unreadable = true;
      *stored = std::move(copy);
    }
    reading->Refusal = std::move(refused);
    return false;
  }
  params.Assign(io.Params());
  params.ImagingAnnotTag = io.Params().ImagingAnnotTag;
  if (stored != nullptr) *stored = std::move(copy);
  return true;
}

int32_t RemoveAbandonedPageFiles(const std::string& folder, std::string_view clipboardText) {
  std::set<std::string> named;
  if (IsPageClipboardText(clipboardText)) {
    for (std::string& name : ReadPageList(clipboardText).Names) named.insert(std::move(name));
  }
  TFd dir = OpenPageFolder(folder);
  if (dir.Get() < 0) return 0;
  const int listed = ::dup(dir.Get());
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return 0;
  }
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    const std::optional<TPageFileParts> parts = PageFileParts(name);
    if (parts && !named.contains(name) && !IEProcessAlive(parts->Window)) abandoned.push_back(name);
  }
  ::closedir(entries);
  int32_t removed = 0;
  for (const std::string& name : abandoned) removed += ::unlinkat(dir.Get(), name.c_str(), 0) == 0 ? 1 : 0;
  return removed;
}
