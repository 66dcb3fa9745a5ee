// The files a mail carries (see mail_attachments.h).
#include "app/mail/mail_attachments.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/transfer/page_extract.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_handler.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

namespace fs = std::filesystem;

// The folder of the hand-overs in the program's cache folder.
constexpr const char* kMailHandOvers = "mail";
// How long the pages of a hand-over are kept for the mail program.
constexpr std::chrono::hours kMailHandOverKept{24};

// Whether the entry itself (a link is not followed) was last changed before limit.
bool ChangedBefore(const fs::path& entry, std::time_t limit) {
  struct stat st {};
  // An entry whose state cannot be read counts as not old, so it is kept.
  return ::lstat(entry.c_str(), &st) == 0 && st.st_mtime < limit;
}

}  // namespace

// Only the last extension goes: "a.b.tif" with page 0 gives "a.b-1.tif". The folder is put in
// front unchanged, so its closing '/' must be there.
std::string PageAttachmentName(const std::string& folder, const std::string& docFileName, int32_t page) {
  return folder + std::filesystem::path(docFileName).stem().string() + "-" + std::to_string(page + 1) + ".tif";
}

bool WritePageAttachment(TIEMViewStore& strip, int32_t page, TVavodIvIO& io, const std::string& file) {
  // Tried before anything else, because such a page cannot supply the image needed below; io is
  // not used on this path.
  if (TIETIFFHandler stored; UnreadPageAsStored(strip.GetMIO(), page, stored)) return WriteStoredPageFile(file, stored);
  TIOParamsVals* source = strip.GetMIO().GetParams(page);
  TIEBitmap& image = *io.GetIEBitmap();
  // Tested from left to right: the image is copied only for a page that has a parameter record and
  // an image of its own.
  if (source == nullptr || strip.GetMIO().LacksOwnImage(page) || !strip.CopyToIEBitmap(page, image) || image.IsEmpty())
    return false;
  if (image.GetPixelFormat() != ie1g) image.SetPixelFormat(ie24RGB);
  TIOParamsVals& p = io.Params();
  p.Assign(*source);
  // The copied record may carry the page's place in the strip; in its own file the page is the
  // first.
  p.SetPageIndex(0);
  if (p.BitsPerSample == 1 && p.SamplesPerPixel == 1 && p.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE)
    p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  io.SaveToFileTIFF(file);
  return !io.Aborting;
}

std::vector<std::string> MailProgramArguments(const std::vector<std::string>& files) {
  std::vector<std::string> arguments;
  for (const std::string& file : files) {
    arguments.push_back("--attach");
    arguments.push_back(file);
  }
  return arguments;
}

std::string NewMailHandOverFolder(const std::string& cache) {
  if (cache.empty()) return {};
  const fs::path folder = fs::path(cache) / kMailHandOvers;
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, mkdtemp fails below and the
  // result is "".
  fs::create_directories(folder, ec);
  ::chmod(folder.c_str(), 0700);
  // mkdtemp replaces the six X in place with a unique ending, so it needs a writable string, and
  // name then holds the real path.
  std::string name = (folder / "XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) return {};
  return name + "/";
}

void RemoveOldMailHandOvers(const std::string& cache) {
  if (cache.empty()) return;
  const std::time_t limit =
      std::time(nullptr) - std::chrono::duration_cast<std::chrono::seconds>(kMailHandOverKept).count();
  std::error_code ec;
  // Collected first and deleted after the loop, so that the folder does not change while it is
  // being iterated.
  std::vector<fs::path> old;
  // If the folder is missing, the error code form gives an empty range instead of throwing, and
  // nothing is deleted.
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(cache) / kMailHandOvers, ec)) {
    bool stale = ChangedBefore(entry.path(), limit);
    // One file changed two hours ago keeps its whole folder. A link to a folder is judged by its
    // own time only, and remove_all deletes the link, not its target.
    if (stale && entry.is_directory(ec) && !entry.is_symlink(ec)) {
      for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ec))
        stale = stale && ChangedBefore(file.path(), limit);
    }
    if (stale) old.push_back(entry.path());
  }
  for (const fs::path& entry : old) fs::remove_all(entry, ec);
}
