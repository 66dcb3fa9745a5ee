// The file panel's rules that need no window: the folder history behind Back, the folder for new
// documents, the status hint of the list, and the two file operations of the list (rename,
// which never replaces another file, and delete, which moves the file to the desktop's trash).
#pragma once

#include <cstdint>
#include <string>

#include "app/model/document_state.h"

// The list's folder after its last change and the one before it (empty after a Back).
struct TPanelFolders {
  std::string PanelFolder;
  std::string PanelBackFolder;

  // The list moved to folder; true when Back is now possible.
  bool PathChanged(const std::string& folder);
  // Back: the folder to go to (empty: none); the history then holds no earlier folder.
  std::string Back();
  bool BackEnabled() const { return !PanelBackFolder.empty() && PanelBackFolder != PanelFolder; }
};

// The folder new documents go to: lastDir (with a trailing "/") when it is an existing folder
// this user may create files in, else "TIFF_files/" in the documents folder. Nothing is
// written to find that out.
std::string GetCurrentFolder(const std::string& lastDir, const std::string& docsFolder);

// The list's status hint: with the focus, "F2-Rename, DEL-Delete, " when an item is selected in
// normal mode, then "F5-Refresh"; empty without the focus.
std::string PanelHint(bool listFocused, bool itemSelected, TDocMode mode);

// Moves the file to the user's trash as the desktop's trash keeps it (the file under "files",
// a ".trashinfo" record of its path and time under "info", a free name in both); the file is
// renamed, never unlinked or copied. False with a reason when it could not be moved (among them
// a file on another file system than the trash).
bool MoveFileToTrash(const std::string& file, std::string& error);

// Renames file within its folder to newName. False with a reason, and nothing changed, when the
// name is empty, holds a "/", is "." or "..", or another file already has it.
bool RenameWithoutReplacing(const std::string& file, const std::string& newName, std::string& error);
