// File associations for this user only: the program's desktop entry "kestrava.desktop" in
// $XDG_DATA_HOME/applications and its name as the default application of a MIME type in
// $XDG_CONFIG_HOME/mimeapps.list. The MIME type of each extension is the one the shared MIME
// database gives it; ".dcx", which the database does not know, gets a small definition of its
// own in $XDG_DATA_HOME/mime. The default a type had in the user's list before the program took
// it is kept in the settings (value "kestravaold:" + type) and put back when the association is
// removed; with none kept, the program's entry is removed and the system's default shows
// again. Nothing outside the user's own folders is ever written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TSettingsKey;

inline constexpr std::string_view kDesktopId = "kestrava.desktop";
// The MIME type the program gives ".dcx".
inline constexpr std::string_view kDcxMimeType = "image/x-dcx";

// The XDG base folders and the desktops whose own lists come first.
struct TXdgFolders {
  std::filesystem::path DataHome, ConfigHome;
  std::vector<std::filesystem::path> DataDirs, ConfigDirs;
  std::vector<std::string> Desktops;  // of $XDG_CURRENT_DESKTOP, in lower case
  static TXdgFolders FromEnvironment();
};

// One association box: its name, extension and MIME type.
struct TAssociation {
  std::string Box;
  std::string Extension;
  std::string MimeType;
};
// The five boxes in the order they are read and written: DCX, TIF, TIFF, PDF, MDI.
std::vector<TAssociation> AssociationBoxes();
// The MIME type of an extension (".tif") by the shared MIME database; ".dcx" gives the
// program's own type when the database does not know it; empty for an unknown extension.
std::string MimeTypeForExtension(std::string_view extension);

// A mimeapps.list: read, changed in its section "Default Applications", written back with
// every other line as it was.
class TMimeAppsList {
 public:
  void Parse(std::string_view text);
  std::string Serialize() const;
  // The raw value of the type in "Default Applications" (a ';'-separated list of desktop ids).
  std::optional<std::string> Default(std::string_view mimeType) const;
  void SetDefault(std::string_view mimeType, std::string_view value);
  void RemoveDefault(std::string_view mimeType);

 private:
  std::vector<std::string> Lines;
};

// The default application of a MIME type by the XDG lookup: the first installed desktop id
// named in "Default Applications" of the user's and then the system's mimeapps.list files
// (desktop-specific lists first). Empty when none names one.
std::string EffectiveDefault(const TXdgFolders& folders, std::string_view mimeType);
// The type's effective default is the program.
bool IsAssociated(const TXdgFolders& folders, std::string_view mimeType);

// The desktop entry of the program at programPath for the MIME types.
std::string DesktopEntryText(const std::filesystem::path& programPath, const std::vector<std::string>& mimeTypes);

// Makes the effective default of each type follow its box (checked: the program; cleared: the
// default kept in previous, or none). A box whose type already stands as asked writes
// nothing. The desktop entry claims exactly the types the user's list gives the program, and
// goes when there are none. Returns the files that could not be written or removed (the other
// boxes still go on); a user's list that cannot be read is left alone and changes nothing.
// Empty when every file was written.
struct TAssociationRequest {
  std::string MimeType;
  bool Checked = false;
};
std::vector<std::filesystem::path> WriteAssociations(const TXdgFolders& folders,
                                                     const std::filesystem::path& programPath,
                                                     const std::vector<TAssociationRequest>& requests,
                                                     TSettingsKey& previous);
