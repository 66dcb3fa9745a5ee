// The folders the program works in and the small system routines of the main window: folder
// lookup by kind, the user folders with their example files, the clean-up of temporary files
// at close, and what the program asks of the user's session (administrator, remote session,
// mail program, paint program).
#pragma once

#include <string>
#include <vector>

// The folder of a kind, ending with '/'; empty when it does not exist:
//   "temp"        the program's private temporary folder
//   "mypictures"  the user's pictures folder
//   "mydocuments" the user's documents folder; where there is none, the program's folder in
//                 the user's data folder ($XDG_DATA_HOME/Kestrava, made when missing)
//   "pf"          the folder of the program file
// Kinds the system does not have ("commondocs", "win", "sys32", "sys64", anything else) give
// an empty text.
std::string GetDir(const std::string& kind);

// The program's folder in the user's cache folder, for files that outlive a run:
// $XDG_CACHE_HOME/Kestrava/, else ~/.cache/Kestrava/. It may not exist yet: what writes there
// makes it, and nothing is made only to look into it.
std::string CacheFolder();

// Makes docs + "TIFF_files" and docs + "TIFF_stamps", then copies each example file of the
// program's "examples" folder ("test.tif" to TIFF_files, "stamp_sample.bmp",
// "stamp_approved.iev", "stamp_rejected.iev" to TIFF_stamps) when the copy is missing and the
// example exists. A user's own file of that name is never replaced. Failures are skipped.
void CheckUserFiles(const std::string& docs, const std::string& programFolder);

// The first line of a page-clipboard text.
inline constexpr const char* kClipboardMarker = "Kestrava-Clipboard";

// Deletes every file of temp except those a page-clipboard text names (a line whose file name
// equals the entry's; a clipboard text without the marker names nothing), empties temp, then
// deletes the folder tree tiffTemp. Failures are ignored.
void ClearTemp(std::vector<std::string>& temp, const std::string& clipboardText, const std::string& tiffTemp);

// Deletes a folder with everything in it; symbolic links inside are removed, not followed.
// Always true.
bool DeleteFolderTree(const std::string& folder);

// root, or a member of the group "sudo", "wheel" or "admin".
bool IsUserAdmin();
// The environment variable's value; empty when unset.
std::string GetEnvVar(const std::string& name);
// The session runs over SSH.
bool IsRemoteSession();

// The full path of a program found on PATH; empty when none.
std::string FindProgram(const std::string& name);
// The command that hands a mail to the user's mail program ("xdg-email"), when one is
// registered for "mailto:" addresses in the user's or the system's MIME associations; empty
// otherwise.
std::string DetectMailProgram();
