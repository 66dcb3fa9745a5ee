// The program's settings as typed fields (TSettings), read from and written to the settings
// key (settings_file.h) by the rules of the main window: each value has a reading class that
// decides what a missing or unreadable value gives, a first-start default set, the command-line
// modes, and the recent-file list kept in the same key. Nothing here needs a window: the main
// window hands in what it knows of its surroundings (TSettingsEnvironment) and applies the
// results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/window_placement.h"

class TSettingsKey;
class TSecretStore;

// What the settings rules need to know about the user's machine.
struct TSettingsEnvironment {
  // The user's documents folder with a trailing '/' (the user folders lie below it).
  std::string DocsFolder;
  // Work area of the primary screen: the first-start window position.
  TScreenRect PrimaryWorkArea;
  // A mail program was found for "mailto:" addresses.
  bool MailProgramFound = false;
  // First-start value of "BMPPath": the program that opens pages for outside editing.
  std::string FirstRunPaintProgram;
  // Where the mail password goes; nullptr or an unavailable store keeps it out of storage.
  TSecretStore* Secrets = nullptr;
};

inline constexpr int kToolbarCount = 17;
inline constexpr int kAnnotationColorCount = 8;

// Every value of the settings key, named as the key's values are.
struct TSettings {
  // Folders and names (read as texts; an empty text takes the default).
  std::string LastDir, LastSaveAsFolder, ScanName, OutputFolder, StampFolder, St_File;
  std::string FNMask = "$F-Page-##", FNMask2 = "$F-Split-##";
  std::string MailPort = "465", MailHost, MailUser, MailFrom, MailReplyTo, TxtInit;
  // The program that turns an MDI document into a TIFF file; empty: none is set.
  std::string MdiConverter;
  // Held in memory only; stored in the Secret Service when one runs (never in the file).
  std::string MailPassword;
  // The file panel: splitter (unset: the window's own), groups expanded, "Merge file" chosen.
  std::optional<int32_t> Splitter2;
  bool FPanel1 = false, FPanel2 = false, FPanel_Merge = false;
  std::array<bool, kToolbarCount> TB{true, true, true, true, true, true, true, true, true,
                                     true, true, true, true, true, true, true, true};
  bool SendToExtMail = false;
  std::string BMPPath;
  bool UseSaveAsPath = false;
  std::string SaveAsPath;
  std::string Pr_TopMargin = "0", Pr_LeftMargin = "0", Pr_RightMargin = "0", Pr_BottomMargin = "0";
  std::string Pr_Width = "4", Pr_Height = "6", Pr_Gamma = "1";
  int32_t DPI_idx = 2;
  std::string St_TopMargin = "0", St_LeftMargin = "0", St_SWidth = "0", St_SHeight = "0";
  int32_t St_Position = 1, St_Mode = 1, St_Mode2 = 1;
  std::string BC_TopMargin = "0", BC_LeftMargin = "0", BC_SWidth = "0", BC_SHeight = "0";
  int32_t BC_Position = 3, BC_Mode = 1, BC_Mode2 = 1;
  std::string BC_Code = "9771210107001";
  int32_t BC_Type = 1;
  // The main block: one unreadable value resets the whole block and the first-start set.
  int32_t Pr_Position = 5, Pr_Size = 1, Pr_Units = 0;
  bool Pr_Collate = true, Pr_Annotations = true, Pr_PrintAndClose = false;
  bool CopyAnnotations = false, RemoveAnnotations = false, BC_SSL = true, ShowFP = true;
  int32_t W = 988, H = 555, L = 0, T = 0, Splitter = 565;
  bool Maximized = false;
  int32_t MainBackgr = 0x808080, ThBackgr = 0xC0C0C0, FNBackgr = 0x646464, FNText = 0xFFFFFF;
  std::array<int32_t, kAnnotationColorCount> colA{0, 255, 0x8080FF, 0xFF0000, 0xFFFF, 255, 0, 0xE2E2E2};
  int32_t DefColorCompression = 2, DefGrayCompression = 1, DefBWCompression = 3;
  int32_t ScanType = 1, ScanDPI = 150;
  bool ScanDialog = true;
  int32_t DefCompression = 6, DefPhotometry = 4;
  bool ScanInsertBefore = false;
  int32_t szA1 = 2, szA2 = 2, szA4 = 2, szA5 = 32, szA6 = 24;
  int32_t ThBorder = 255, InfoText = 0, ThSize = 120;
  bool Exclusive = true, ReadOnlyForUsers = false, OneInstance = false, NetFolder = false;
  bool WarningRO = true, WarningNew = true, Backup = true, ForceCompression = false;
  bool DPI = true, PageConvert = true, ExtBMP = false;
  int32_t ZoomFilter = 9;
  // Unset: the page view keeps its own.
  std::optional<bool> AutoFit;
  std::optional<int32_t> Zoom;
  int32_t Language = 1033;

  bool operator==(const TSettings&) const = default;
};

// How the reading went, for the window and for tests.
struct TSettingsReadResult {
  // A value of the main block (or the "A" fallback) could not be read: the first-start
  // defaults were applied.
  bool FirstRunDefaultsApplied = false;
};

// The table defaults, with the folders of the environment.
TSettings DefaultSettings(const TSettingsEnvironment& env);

// Reads every value of the key into settings (the fields not in the key keep their defaults
// by the reading rules). Folders that the defaults name are created. The mail password comes
// from env.Secrets. Values out of range are kept as they are; their users clamp them.
TSettingsReadResult ReadSettings(const TSettingsKey& key, const TSettingsEnvironment& env, TSettings& settings);

// Writes every value into the key ("MailPassword" goes to env.Secrets, never to the key). The
// caller has put the window's current state (placement, splitters, view) into settings.
void WriteSettings(TSettingsKey& key, const TSettingsEnvironment& env, const TSettings& settings);

// --- Command-line modes ---

enum TDocMode : uint8_t { dmNormal = 0, dmReadOnly = 1, dmViewOnly = 2 };

// "/r", "/R" (read-only) and "/l", "/L" (view-only): the mode switches of the command line.
bool IsModeSwitch(std::string_view argument);
// "ReadOnlyForUsers" for a user who is not an administrator gives read-only mode; "/r" or
// "/R" as the first or second argument gives read-only mode, and "/l" or "/L" there view-only
// mode (view-only wins). arguments excludes the program name.
TDocMode DocModeFromArguments(const std::vector<std::string>& arguments, bool readOnlyForUsers, bool userIsAdmin);
// " (ReadOnly)" for any mode but normal.
std::string TitleSuffixFor(TDocMode mode);

// --- Recent-file list: "MRUD1" (newest) .. "MRUD9" ---

inline constexpr int kRecentFileCount = 9;
// The nine entries, empty texts where a value is missing.
std::array<std::string, kRecentFileCount> RecentFiles(const TSettingsKey& key);
// Puts file at the top, moving the others down and dropping the ninth; a file already in the
// list keeps its place and changes nothing. File names are compared exactly, as the file
// system does.
void AddRecentFile(TSettingsKey& key, const std::string& file);
void ClearRecentFiles(TSettingsKey& key);

// True when the folder lies on a network file system (NFS, SMB/CIFS, AFS, Ceph, Coda).
bool IsNetworkFolder(const std::string& folder);
