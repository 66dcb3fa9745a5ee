// Per-user file associations through the XDG desktop entry and MIME application lists (see
// file_associations.h).
#include "app/options/file_associations.h"

#include <QMimeDatabase>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/model/process_runner.h"
#include "app/model/settings_file.h"
#include "io/iefilereplace.h"
#include "platform/tstream.h"

namespace {

// Makes the program the default for file types, or gives the types back, by editing the user's
// mimeapps.list and a desktop entry that claims the same types. Reading walks the user's and the
// system's lists in lookup order until one names an installed application; the files written here
// lie in the user's own folders. A list is held as raw lines, so comments, other sections and
// foreign entries survive an edit. WriteAssociations ties this together: it compares each request
// with the current state, changes the list in memory, brings the desktop entry into line and
// writes the list last.
constexpr std::string_view kDefaultSection = "[Default Applications]";
// Larger lists are not anyone's hand-kept file; they are left alone.
constexpr uintmax_t kMaxListSize = 1 << 20;
// update-mime-database on the user's few definitions ends in well under a second.
constexpr int32_t kMimeUpdateMs = 20000;

// Unset and empty variables read the same, so both lead to the fallback in the callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::filesystem::path> PathList(const std::string& list, const char* fallback) {
  std::vector<std::filesystem::path> folders;
  std::stringstream in(list.empty() ? fallback : list);
  for (std::string folder; std::getline(in, folder, ':');) {
    // Relative and empty parts are dropped: "/a::b:/c" gives "/a" and "/c".
    if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
  }
  return folders;
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& file) {
  std::error_code ec;
  // On an error file_size gives the largest value, so a file whose size cannot be read is refused
  // by the same test as one over 1048576 bytes.
  if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxListSize)
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes text to file through a new file renamed over it, unless it already holds text.
bool WriteIfChanged(const std::filesystem::path& file, const std::string& text) {
  // A missing file compares unequal even to an empty text, so it gets written.
  if (ReadSmallFile(file) == text) return true;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  try {
    // A short write is reported as false, and an exception ends as false too, so that
    // WriteAssociations can list the file as failed instead of stopping halfway.
    return IEWriteFileReplacing(file.string(), [&](TStream& stream) {
      return stream.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
    });
  } catch (const std::exception&) {
    return false;
  }
}

// The user's folder comes first, so its mimeapps.list is read before those of the system's data
// folders.
std::vector<std::filesystem::path> ApplicationFolders(const TXdgFolders& folders) {
  std::vector<std::filesystem::path> result{folders.DataHome / "applications"};
  for (const auto& dir : folders.DataDirs) result.push_back(dir / "applications");
  return result;
}

// The mimeapps.list files in lookup order: per folder the desktop-specific lists, then the
// plain one.
std::vector<std::filesystem::path> ListFiles(const TXdgFolders& folders) {
  // The order decides which default wins: the configuration folders come before the application
  // folders, and the user's folder leads each group. With the desktop "gnome" each folder gives
  // gnome-mimeapps.list, then mimeapps.list.
  std::vector<std::filesystem::path> dirs{folders.ConfigHome};
  dirs.insert(dirs.end(), folders.ConfigDirs.begin(), folders.ConfigDirs.end());
  for (const auto& dir : ApplicationFolders(folders)) dirs.push_back(dir);
  std::vector<std::filesystem::path> files;
  for (const auto& dir : dirs) {
    for (const std::string& desktop : folders.Desktops) files.push_back(dir / (desktop + "-mimeapps.list"));
    files.push_back(dir / "mimeapps.list");
  }
  return files;
}

bool Installed(const TXdgFolders& folders, const std::string& desktopId) {
  // An id is a bare file name here: one with a slash could lead out of the applications folder,
  // and an absolute one would replace that folder in the path.
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return false;
  std::error_code ec;
  for (const auto& dir : ApplicationFolders(folders)) {
    if (std::filesystem::is_regular_file(dir / desktopId, ec)) return true;
  }
  return false;
}

// "a.desktop;b.desktop" gives "a.desktop"; without a semicolon find gives npos and the whole value
// is returned.
std::string FirstId(const std::string& value) { return value.substr(0, value.find(';')); }

// A carriage return is cut at the end as well, so lines of a file with CRLF endings still match
// section names and types.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

// The Exec line's program: quoted when it holds a character the desktop entry format reserves.
std::string ExecProgram(const std::string& path) {
  // There are two layers of escaping, and their order matters. For /opt/a$b the first loop gives
  // "/opt/a\$b" in quotes, and the second doubles the backslash to "/opt/a\\$b". A path with only
  // a space just gets the quotes.
  if (path.find_first_of(" \t\n\"'\\><~|&;$*?#()`=%") == std::string::npos) return path;
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // The value itself is a string of the desktop entry: its backslashes are escaped once more.
  std::string value;
  for (const char c : quoted + "\"") {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// The settings name under which a type's former default is kept, such as "kestravaold:image/tiff";
// taking and giving back a type must use the same name.
std::string PreviousName(std::string_view mimeType) { return "kestravaold:" + std::string(mimeType); }

// The user's definition of the DCX type, and the user's MIME database built again from it.
// The definition file of the ".dcx" type; written by InstallDcxType.
std::filesystem::path DcxTypeFile(const TXdgFolders& folders) {
  return folders.DataHome / "mime" / "packages" / "kestrava-dcx.xml";
}

bool InstallDcxType(const TXdgFolders& folders) {
  const std::filesystem::path mime = folders.DataHome / "mime";
  const std::string definition =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + std::string(kDcxMimeType) + "\">\n"
      "    <comment>Multi-page PCX image</comment>\n"
      "    <glob pattern=\"*.dcx\"/>\n"
      "  </mime-type>\n"
      "</mime-info>\n";
  const std::filesystem::path file = DcxTypeFile(folders);
  // With the definition already in place the database tool is not started again.
  if (ReadSmallFile(file) == definition) return true;
  if (!WriteIfChanged(file, definition)) return false;
  TCommand update;
  update.Program = "update-mime-database";
  // The tool takes the folder that holds "packages", not "packages" itself.
  update.Arguments = {mime.string()};
  TRunLimits limits;
  limits.RunMs = kMimeUpdateMs;
  std::string output, code, message;
  // The tool's outcome is not looked at: true means that the definition file is in place.
  RunCapture(update, 0, output, code, message, limits);
  return true;
}

}  // namespace

TXdgFolders TXdgFolders::FromEnvironment() {
  TXdgFolders folders;
  const std::filesystem::path home = Env("HOME");
  const std::string dataHome = Env("XDG_DATA_HOME"), configHome = Env("XDG_CONFIG_HOME");
  // A relative value counts as unset, and the usual folder below HOME is taken instead.
  folders.DataHome = !dataHome.empty() && dataHome.front() == '/' ? std::filesystem::path(dataHome) : home / ".local" / "share";
  folders.ConfigHome = !configHome.empty() && configHome.front() == '/' ? std::filesystem::path(configHome) : home / ".config";
  folders.DataDirs = PathList(Env("XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
  folders.ConfigDirs = PathList(Env("XDG_CONFIG_DIRS"), "/etc/xdg");
  std::stringstream desktops(Env("XDG_CURRENT_DESKTOP"));
  for (std::string desktop; std::getline(desktops, desktop, ':');) {
    // Each name becomes the start of a file name in ListFiles, so one with a slash is left out.
    // "ubuntu:GNOME" gives "ubuntu" and "gnome".
    if (desktop.empty() || desktop.find('/') != std::string::npos) continue;
    std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    folders.Desktops.push_back(desktop);
  }
  return folders;
}

std::vector<TAssociation> AssociationBoxes() {
  std::vector<TAssociation> boxes;
  for (const char* box : {"DCX", "TIF", "TIFF", "PDF", "MDI"}) {
    std::string extension = "." + std::string(box);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Two boxes can carry the same type, as ".tif" and ".tiff" commonly do; WriteAssociations has
    // to cope with such duplicates.
    boxes.push_back(TAssociation{box, extension, MimeTypeForExtension(extension)});
  }
  return boxes;
}

std::string MimeTypeForExtension(std::string_view extension) {
  // Only the name is matched, so no such file has to exist.
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName("file" + QString::fromUtf8(extension.data(), extension.size()));
  if (!types.isEmpty()) return types.front().name().toStdString();
  // The system may not know ".dcx" until InstallDcxType has run, so the type is given here
  // directly. Another unknown extension gives an empty type, which WriteAssociations skips.
  return extension == ".dcx" ? std::string(kDcxMimeType) : std::string();
}

void TMimeAppsList::Parse(std::string_view text) {
  Lines.clear();
  std::stringstream in{std::string(text)};
  // Lines are kept untrimmed, with any carriage return, so that untouched ones are written back as
  // they were.
  for (std::string line; std::getline(in, line);) Lines.push_back(line);
}

std::string TMimeAppsList::Serialize() const {
  std::string text;
  // Each line gets a newline, so a text whose last line had none comes back one character longer.
  for (const std::string& line : Lines) text += line + "\n";
  return text;
}

namespace {

// The line of a type in a default section, and the end of the first default section (npos
// when there is none).
struct TDefaultPlace {
  size_t SectionEnd = std::string::npos;
  size_t Line = std::string::npos;
};

TDefaultPlace FindDefault(const std::vector<std::string>& lines, std::string_view mimeType) {
  TDefaultPlace place;
  bool inside = false, firstSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string line = Trimmed(lines[i]);
    if (!line.empty() && line.front() == '[') {
      // New entries go to the end of the first default section.
      if (firstSection) place.SectionEnd = i;
      // SectionEnd has to be set before this test; a second default section would otherwise be
      // taken for the first.
      firstSection = line == kDefaultSection && place.SectionEnd == std::string::npos;
      inside = line == kDefaultSection;
      continue;
    }
    if (!inside || place.Line != std::string::npos) continue;
    const size_t equals = line.find('=');
    if (equals != std::string::npos && Trimmed(std::string_view(line).substr(0, equals)) == mimeType) place.Line = i;
  }
  // The section ran to the end of the list, with no header to close it.
  if (firstSection) place.SectionEnd = lines.size();
  return place;
}

}  // namespace

// Nothing means that the list has no entry for the type; an entry with nothing after "=" gives an
// empty text instead.
std::optional<std::string> TMimeAppsList::Default(std::string_view mimeType) const {
  const TDefaultPlace place = FindDefault(Lines, mimeType);
  if (place.Line == std::string::npos) return std::nullopt;
  const std::string& line = Lines[place.Line];
  return Trimmed(std::string_view(line).substr(line.find('=') + 1));
}

void TMimeAppsList::SetDefault(std::string_view mimeType, std::string_view value) {
  const TDefaultPlace place = FindDefault(Lines, mimeType);
  const std::string line = std::string(mimeType) + "=" + std::string(value);
  if (place.Line != std::string::npos) {
    // The whole line is replaced, including any further ids in it, so a caller who wants them back
    // must read them first.
    Lines[place.Line] = line;
  } else if (place.SectionEnd != std::string::npos) {
    // After the section's last entry, before the blank lines that end it.
    size_t at = place.SectionEnd;
    while (at > 0 && Trimmed(Lines[at - 1]).empty()) --at;
    // In the example at FindDefault a new type goes to index 2, in front of the blank line.
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(at), line);
  } else {
    // A blank line sets the new section off from earlier text; an empty list starts with the
    // header itself.
    if (!Lines.empty() && !Trimmed(Lines.back()).empty()) Lines.emplace_back();
    Lines.emplace_back(kDefaultSection);
    Lines.push_back(line);
  }
}

void TMimeAppsList::RemoveDefault(std::string_view mimeType) {
  const TDefaultPlace place = FindDefault(Lines, mimeType);
  if (place.Line != std::string::npos) Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(place.Line));
}

std::string EffectiveDefault(const TXdgFolders& folders, std::string_view mimeType) {
  for (const std::filesystem::path& file : ListFiles(folders)) {
    const std::optional<std::string> text = ReadSmallFile(file);
    if (!text) continue;
    TMimeAppsList list;
    list.Parse(*text);
    const std::optional<std::string> value = list.Default(mimeType);
    if (!value) continue;
    std::stringstream ids(*value);
    for (std::string id; std::getline(ids, id, ';');) {
      // Ids of applications that are gone are passed over: "gone.desktop;viewer.desktop" gives
      // "viewer.desktop" if only that one is installed. When none is, the next list is asked.
      if (Installed(folders, Trimmed(id))) return Trimmed(id);
    }
  }
  return {};
}

bool IsAssociated(const TXdgFolders& folders, std::string_view mimeType) {
  return EffectiveDefault(folders, mimeType) == kDesktopId;
}

std::string DesktopEntryText(const std::filesystem::path& programPath, const std::vector<std::string>& mimeTypes) {
  std::string types;
  // Each type ends with a semicolon, the last one too, as lists in desktop entries are written.
  for (const std::string& type : mimeTypes) types += type + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kestrava\n"
         "GenericName=Document Image Editor\n"
         "Comment=View and edit multi-page TIFF document images\n"
         "Exec=" + ExecProgram(programPath.string()) + " %f\n"
         "Icon=image-x-generic\n"
         "Terminal=false\n"
         "Categories=Graphics;Viewer;\n"
         "MimeType=" + types + "\n";
}

// Returns the files that could not be written, so an empty result means that nothing failed. A
// failure does not stop the remaining steps.
std::vector<std::filesystem::path> WriteAssociations(const TXdgFolders& folders,
                                                     const std::filesystem::path& programPath,
                                                     const std::vector<TAssociationRequest>& requests,
                                                     TSettingsKey& previous) {
  const std::filesystem::path listFile = folders.ConfigHome / "mimeapps.list";
  const std::optional<std::string> text = ReadSmallFile(listFile);
  std::error_code ec;
  // A list too large to be the user's own, or unreadable, is left alone.
  if (!text && std::filesystem::exists(listFile, ec)) return {listFile};
  TMimeAppsList list;
  list.Parse(text.value_or(""));
  std::vector<std::filesystem::path> failed;
  const auto written = [&](bool ok, const std::filesystem::path& file) {
    // Several requests can fail on the same file; it is listed once.
    if (!ok && std::find(failed.begin(), failed.end(), file) == failed.end()) failed.push_back(file);
  };
  for (const TAssociationRequest& request : requests) {
    // IsAssociated reads the files on disk, which stay unchanged during this loop, so a second
    // request for the same type gets past this test as well. It then finds the program in the list
    // in memory and leaves the stored former default alone.
    if (request.MimeType.empty() || IsAssociated(folders, request.MimeType) == request.Checked) continue;
    const std::optional<std::string> current = list.Default(request.MimeType);
    // The list can name the program although IsAssociated says no, for example when the desktop
    // entry is gone. The list then stays as it is and the entry is written again below.
    const bool ours = current && FirstId(*current) == kDesktopId;
    if (request.Checked) {
      if (request.MimeType == kDcxMimeType) written(InstallDcxType(folders), DcxTypeFile(folders));
      // The default before the program took the type is kept; one naming the program itself
      // is no previous owner.
      if (!ours) {
        // The full former value is kept with all its ids, or an empty text when the user's list
        // had no entry.
        previous.WriteString(PreviousName(request.MimeType), current.value_or(""));
        list.SetDefault(request.MimeType, kDesktopId);
      }
    } else if (ours) {
      // Only the user's own list can be changed; a system list naming the program stays.
      std::string before;
      previous.ReadString(PreviousName(request.MimeType), before);
      if (before.empty()) {
        // With no former value the entry goes altogether, so that the lists further down the
        // lookup order decide again.
        list.RemoveDefault(request.MimeType);
      } else {
        list.SetDefault(request.MimeType, before);
      }
    }
  }
  // The desktop entry claims the types the user's list gives the program, so that a type
  // given back is not found again through the entry; with none it goes.
  std::vector<std::string> types;
  for (const TAssociation& box : AssociationBoxes()) {
    // Asks the list in memory, which already holds the changes of this call; types of earlier
    // calls are found here too and stay claimed.
    const std::optional<std::string> value = list.Default(box.MimeType);
    if (value && FirstId(*value) == kDesktopId && std::find(types.begin(), types.end(), box.MimeType) == types.end())
      types.push_back(box.MimeType);
  }
  const std::filesystem::path entry = folders.DataHome / "applications" / std::string(kDesktopId);
  if (!types.empty()) {
    written(WriteIfChanged(entry, DesktopEntryText(programPath, types)), entry);
  } else if (std::filesystem::exists(entry, ec)) {
    written(std::filesystem::remove(entry, ec), entry);
  }
  // Compared with the text as read, so a list without changes is not written and an empty one is
  // not created.
  if (text.value_or("") != list.Serialize()) written(WriteIfChanged(listFile, list.Serialize()), listFile);
  return failed;
}
