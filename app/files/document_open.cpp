// Write test, edit lock, open messages, load progress and error placeholders (see
// document_open.h).
#include "app/files/document_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "app/model/messages.h"
#include "core/iebitmap.h"

namespace {

// The placeholder of an unreadable page: an A4-shaped page small enough to cost nothing.
constexpr int32_t kPlaceholderWidth = 210;
constexpr int32_t kPlaceholderHeight = 297;
constexpr int32_t kPlaceholderFrame = 4;   // frame width in pixels
constexpr int32_t kPlaceholderStroke = 3;  // half the width of the cross's strokes
constexpr TColor kPlaceholderPaper = 0xE0E0E0;
constexpr TColor kPlaceholderFrameColor = 0x404040;
constexpr TColor kPlaceholderCross = 0x0000C0;  // red (TColor is 0x00BBGGRR)

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

bool HasReadOnlyAttribute(const std::string& file) {
  // stat follows links, so the mode is that of the file itself. Mode 0444 gives true and 0644
  // false; a file that stat can't reach gives false as well.
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool TDocumentLock::Acquire(const std::string& file) {
  // One object holds at most one lock. The old one is gone even when the new file then can't be
  // opened or locked.
  Release();
  // Close-on-exec matters for the lock: a started program that inherited the descriptor would
  // share the open file description and keep the lock alive after Release. Read access is enough
  // for a shared lock.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The zeroed start and length, counted from SEEK_SET, mean the whole file however it grows;
  // open-file-description locks also require the zero process id.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_SETLK doesn't wait: a conflicting write lock makes it fail at once, while other shared
  // locks do not conflict.
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  Descriptor = fd;
  LockedFile = file;
  return true;
}

void TDocumentLock::Release() {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
  LockedFile.clear();
}

bool TDocumentLock::LockedElsewhere(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  // Asks about a write lock because that conflicts with shared and exclusive locks alike; a read
  // probe would miss the shared ones that Acquire sets. Nothing gets locked: the kernel writes the
  // conflicting lock into probe, or F_UNLCK when there is none.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

bool TDocumentLock::HeldByAnother(const std::string& file) const {
  // This lock's own file, under whatever name, is held by it.
  struct stat held {}, named {};
  // Device and inode identify the file, so a link or another spelling of the path still counts as
  // the own one. The probe opens the file anew and would report this lock as a foreign one, hence
  // the test before it.
  const bool own = Descriptor >= 0 && ::fstat(Descriptor, &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
                   held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  return !own && LockedElsewhere(file);
}

std::string WhyNotReadable(const std::string& file) {
  struct stat info {};
  // EACCES here means a folder on the way can't be searched; every other failure is reported as a
  // missing file.
  if (::stat(file.c_str(), &info) != 0) return MsgText(errno == EACCES ? "MsgNoPermission" : "MsgNoSuchFile");
  if (!S_ISREG(info.st_mode)) return MsgText("MsgNotAFile");
  return ::access(file.c_str(), R_OK) == 0 ? std::string() : MsgText("MsgNoPermission");
}

std::string NewTIFFMessage(const std::string& newFile, const std::string& source, int32_t pages) {
  std::string multi;
  if (pages > 1) {
    multi = MsgText("MsgMultipage");
    std::transform(multi.begin(), multi.end(), multi.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The blank comes with the word, so a single page leaves no double blank where %M stood.
    multi += " ";
  }
  std::string text = ReplaceAll(MsgText("MsgNewTIFF"), "%f1", FileNamePart(newFile));
  text = ReplaceAll(std::move(text), "%f2", FileNamePart(source));
  return ReplaceAll(std::move(text), "%M", multi);
}

int32_t LoadProgressValue(int32_t handed, int32_t pages) {
  if (pages <= 0) return 0;
  // handed counts from 0, so the last page gives 100. With 8 pages, handed 0 is 12.5 and becomes
  // 12, and handed 2 is 37.5 and becomes 38.
  return static_cast<int32_t>(std::nearbyint((handed + 1) * 100.0 / pages));
}

void MakeErrorPlaceholder(TIEBitmap& image) {
  image.Allocate(kPlaceholderWidth, kPlaceholderHeight, ie24RGB);
  // The whole image takes the frame colour first; the paper laid over it leaves 4 pixels on each
  // side.
  image.Fill(kPlaceholderFrameColor);
  image.FillRect(kPlaceholderFrame, kPlaceholderFrame, kPlaceholderWidth - 1 - kPlaceholderFrame,
                 kPlaceholderHeight - 1 - kPlaceholderFrame, kPlaceholderPaper);
  // The two diagonals, drawn row by row inside the frame.
  const int32_t inner = kPlaceholderWidth - 2 * kPlaceholderFrame;
  for (int32_t y = 2 * kPlaceholderFrame; y < kPlaceholderHeight - 2 * kPlaceholderFrame; ++y) {
    // Multiplying before dividing keeps the slope, as 202 / 289 alone would be 0 in whole numbers.
    // Row 148 gives 4 + 144 * 202 / 289 = 104, mirrored to 105, where the strokes cross.
    const int32_t x = kPlaceholderFrame + (y - kPlaceholderFrame) * inner /
                                              (kPlaceholderHeight - 2 * kPlaceholderFrame);
    const int32_t mirrored = kPlaceholderWidth - 1 - x;
    image.FillRect(x - kPlaceholderStroke, y, x + kPlaceholderStroke, y, kPlaceholderCross);
    image.FillRect(mirrored - kPlaceholderStroke, y, mirrored + kPlaceholderStroke, y,
                   kPlaceholderCross);
  }
}
