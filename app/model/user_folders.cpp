// Folders and session routines of the main window (see user_folders.h).
#include "app/model/user_folders.h"

#include <grp.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/model/process_runner.h"
#include "core/ietempfiles.h"

namespace {

namespace fs = std::filesystem;

// An empty folder stays empty: a slash added to it would turn "no folder" into the root folder
// "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Gives the folder with its final slash, or an empty string when it is missing or is not a folder.
// The error_code overload makes a folder that cannot be looked at count as missing instead of
// throwing.
std::string ExistingFolder(const std::string& folder) {
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) ? WithSlash(folder) : std::string();
}

std::string Standard(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location).toStdString();
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lines of a text ended by CR LF or LF.
std::vector<std::string> Lines(const std::string& text) {
  // A final line break adds no empty line, while blank lines in between are kept: "a\r\n\r\nb\n"
  // gives "a", "" and "b".
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The colon-separated folders of an XDG variable, or the fallback.
std::vector<std::string> XdgFolders(const char* variable, const std::string& fallback) {
  // A variable that is set but empty counts as unset and takes the fallback.
  const char* value = std::getenv(variable);
  std::string list = value != nullptr && value[0] != '\0' ? value : fallback;
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // Empty entries are dropped, so "/a::/b" gives "/a" and "/b". For PATH this means that an
    // empty entry does not stand for the current folder.
    if (end > start) folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

// The text must stand at the very start of a line. A file that cannot be opened yields no line and
// so gives false.
bool FileMentions(const fs::path& file, const std::string& text) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(text)) return true;
  }
  return false;
}

}  // namespace

// Each result is either an existing folder ending in a slash or empty, so callers can append a
// file name directly but must check for empty first. An unknown kind gives empty.
std::string GetDir(const std::string& kind) {
  if (kind == "temp") return ExistingFolder(IETempPath());
  if (kind == "mypictures") return ExistingFolder(Standard(QStandardPaths::PicturesLocation));
  if (kind == "mydocuments") {
    const std::string docs = ExistingFolder(Standard(QStandardPaths::DocumentsLocation));
    if (!docs.empty()) return docs;
    const std::string data = Standard(QStandardPaths::GenericDataLocation);
    if (data.empty()) return {};
    std::error_code ec;
    // The error is not looked at here, because ExistingFolder on the next line gives empty when
    // the folder could not be made.
    fs::create_directories(fs::path(data) / "Kestrava", ec);
    return ExistingFolder(data + "/Kestrava");
  }
  if (kind == "pf") {
    std::error_code ec;
    // When the link cannot be read, the path is empty, its parent is empty too, and the result is
    // empty.
    return ExistingFolder(fs::read_symlink("/proc/self/exe", ec).parent_path().string());
  }
  return {};
}

// Unlike GetDir, this does not check that the folder exists, nor does it create it.
std::string CacheFolder() {
  const std::string cache = Standard(QStandardPaths::GenericCacheLocation);
  return cache.empty() ? std::string() : WithSlash(cache) + "Kestrava/";
}

void CheckUserFiles(const std::string& docs, const std::string& programFolder) {
  struct TExample {
    const char* Name;
    const char* Folder;
  };
  static constexpr TExample kExamples[] = {{"test.tif", "TIFF_files"},
                                           {"stamp_sample.bmp", "TIFF_stamps"},
                                           {"stamp_approved.iev", "TIFF_stamps"},
                                           {"stamp_rejected.iev", "TIFF_stamps"}};
  if (docs.empty()) return;
  std::error_code ec;
  fs::create_directories(fs::path(docs) / "TIFF_files", ec);
  fs::create_directories(fs::path(docs) / "TIFF_stamps", ec);
  for (const TExample& e : kExamples) {
    const fs::path source = fs::path(programFolder) / "examples" / e.Name;
    const fs::path target = fs::path(docs) / e.Folder / e.Name;
    // symlink_status does not follow links, so even a dangling link at the target counts as
    // present and is left alone. An example the user already has is never overwritten, and one
    // missing from the program folder is skipped.
    if (fs::exists(fs::symlink_status(target, ec)) || !fs::is_regular_file(source, ec)) continue;
    CopyFileReplacing(source.string(), target.string());
  }
}

void ClearTemp(std::vector<std::string>& temp, const std::string& clipboardText, const std::string& tiffTemp) {
  std::set<std::string> named;
  const std::vector<std::string> lines = Lines(clipboardText);
  // Only a text whose first line is the marker names files; any other clipboard text protects
  // nothing.
  if (!lines.empty() && lines.front() == kClipboardMarker) {
    for (size_t i = 1; i < lines.size(); ++i) named.insert(FileNamePart(lines[i]));
  }
  for (const std::string& file : temp) {
    // Files are matched by name without folder: a clipboard line "/x/a.tif" keeps "/tmp/a.tif".
    if (named.contains(FileNamePart(file))) continue;
    std::error_code ec;
    fs::remove(file, ec);
  }
  // The kept files leave the list as well, so a later call with it no longer removes them.
  temp.clear();
  if (!tiffTemp.empty()) DeleteFolderTree(tiffTemp);
}

bool DeleteFolderTree(const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  return true;
}

bool IsUserAdmin() {
  if (::geteuid() == 0) return true;
  // With size 0, getgroups only returns the number of supplementary groups, which sizes the buffer
  // for the second call.
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = ::getgroups(count, groups.data());
  for (const char* name : {"sudo", "wheel", "admin"}) {
    const group* g = ::getgrnam(name);
    if (g == nullptr) continue;
    // The loop is bounded by what the second call returned; if that failed with -1, no group is
    // compared.
    for (int i = 0; i < got; ++i) {
      if (groups[static_cast<size_t>(i)] == g->gr_gid) return true;
    }
  }
  return false;
}

// An unset variable and an empty one both give an empty string. The null check is needed because a
// std::string must not be built from a null pointer.
std::string GetEnvVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? value : std::string();
}

bool IsRemoteSession() {
  for (const char* variable : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"}) {
    if (!GetEnvVar(variable).empty()) return true;
  }
  return false;
}

// Folders are tried in PATH order and the first match wins, as a shell would do.
std::string FindProgram(const std::string& name) {
  for (const std::string& folder : XdgFolders("PATH", "/usr/bin:/bin")) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// Two things must hold: xdg-email is found, and some desktop file list names a handler for mailto
// links. The handler itself is not returned, so the order of the files does not change the result.
std::string DetectMailProgram() {
  const std::string command = FindProgram("xdg-email");
  if (command.empty()) return {};
  const std::string home = GetEnvVar("HOME");
  std::vector<fs::path> files;
  std::vector<std::string> configs = XdgFolders("XDG_CONFIG_HOME", home + "/.config");
  for (const std::string& f : XdgFolders("XDG_CONFIG_DIRS", "/etc/xdg")) configs.push_back(f);
  for (const std::string& f : configs) files.push_back(fs::path(f) / "mimeapps.list");
  std::vector<std::string> data = XdgFolders("XDG_DATA_HOME", home + "/.local/share");
  for (const std::string& f : XdgFolders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) data.push_back(f);
  for (const std::string& f : data) {
    files.push_back(fs::path(f) / "applications" / "mimeapps.list");
    files.push_back(fs::path(f) / "applications" / "mimeinfo.cache");
  }
  for (const fs::path& file : files) {
    if (FileMentions(file, "x-scheme-handler/mailto=")) return command;
  }
  return {};
}
