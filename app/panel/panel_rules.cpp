// The file panel's window-free rules (see panel_rules.h).
#include "app/panel/panel_rules.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/model/messages.h"

bool TPanelFolders::PathChanged(const std::string& folder) {
  PanelBackFolder = PanelFolder;
  PanelFolder = folder;
  return BackEnabled();
}

std::string TPanelFolders::Back() {
  const std::string target = PanelBackFolder;
  PanelBackFolder.clear();
  if (!target.empty()) PanelFolder = target;
  return target;
}

std::string GetCurrentFolder(const std::string& lastDir, const std::string& docsFolder) {
  const std::string fallback = docsFolder + "TIFF_files/";
  if (lastDir.empty()) return fallback;
  std::error_code ec;
  if (!std::filesystem::is_directory(lastDir, ec)) return fallback;
  // Asked of the file system for this user's effective ids, without creating anything in the
  // folder (a probe file could replace a file of the user's).
  if (::faccessat(AT_FDCWD, lastDir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fallback;
  return lastDir.back() == '/' ? lastDir : lastDir + "/";
}

std::string PanelHint(bool listFocused, bool itemSelected, TDocMode mode) {
  if (!listFocused) return {};
  std::string hint;
  if (itemSelected && mode == dmNormal) hint = "F2-" + MsgText("IE_Rename") + ", DEL-" + MsgText("IE_Delete") + ", ";
  return hint + "F5-" + MsgText("IE_Refresh");
}

namespace {

// The user's trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "") / ".local" / "share" / "Trash";
}

bool MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return false;
  ::chmod(folder.c_str(), 0700);
  return std::filesystem::is_directory(folder, ec);
}

bool Fail(std::string& error, int code) {
  error = std::strerror(code);
  return false;
}

}  // namespace

bool MoveFileToTrash(const std::string& file, std::string& error) {
  struct stat source {};
  if (::lstat(file.c_str(), &source) != 0) return Fail(error, errno);
  const std::filesystem::path trash = HomeTrash();
  const std::filesystem::path files = trash / "files", info = trash / "info";
  if (!MakePrivateFolder(files) || !MakePrivateFolder(info)) return Fail(error, EACCES);
  // The file is renamed into the trash, never copied: the trash must lie on its file system.
  struct stat target {};
  if (::stat(files.c_str(), &target) != 0) return Fail(error, errno);
  if (target.st_dev != source.st_dev) return Fail(error, EXDEV);
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
  const std::string name = absolute.filename().string();
  const std::string stem = absolute.stem().string(), extension = absolute.extension().string();
  const QByteArray path = QUrl::toPercentEncoding(QString::fromStdString(absolute.string()), "/");
  const std::string deleted = QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss").toStdString();
  const std::string text = "[Trash Info]\nPath=" + path.toStdString() + "\nDeletionDate=" + deleted + "\n";
  // A free name: its info file is made exclusively first, so two deletes never share one.
  for (int n = 1; n < 10000; ++n) {
    const std::string candidate = n == 1 ? name : stem + "." + std::to_string(n) + extension;
    const std::filesystem::path infoFile = info / (candidate + ".trashinfo");
    const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(error, errno);
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, (files / candidate).c_str(), RENAME_NOREPLACE) == 0)
      return true;
    const int code = written ? errno : EIO;
    ::unlink(infoFile.c_str());
    if (code == EEXIST) continue;
    return Fail(error, code);
  }
  return Fail(error, EEXIST);
}

bool RenameWithoutReplacing(const std::string& file, const std::string& newName, std::string& error) {
  if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
      newName.find('\0') != std::string::npos) {
    error = std::strerror(EINVAL);
    return false;
  }
  const std::filesystem::path from(file);
  const std::filesystem::path to = from.parent_path() / newName;
  if (to == from) return true;
  // The kernel refuses the rename when the new name exists; a file system that cannot say so
  // gets a hard link (which fails on an existing name too) and the old name removed.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return true;
      const int saved = errno;
      ::unlink(to.c_str());
      errno = saved;
    }
  }
  error = std::strerror(errno);
  return false;
}
