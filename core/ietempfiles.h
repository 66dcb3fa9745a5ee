// Temporary files: the process-wide temporary folder setting, temporary names, and the
// creation of temporary files that cannot be taken over by another process (O_EXCL, 0600).
#pragma once

#include <string>

// The temporary folder setting ("" means the private folder below). Safe to call from any thread.
std::string IETempFolder();
void IESetTempFolder(const std::string& folder);
// The folder temporary files go to, ending with "/": the setting when it is not empty,
// otherwise the private folder of this process (IECreatePrivateTempFolder, made once, removed
// at exit when empty, with the stale folders of dead processes removed before it is made);
// the system folder itself when no private folder can be made.
std::string IETempPath();

// A new private folder "kestrava-<pid>-XXXXXX" (mode 0700, mkdtemp) in the first of $TMPDIR,
// /tmp and /var/tmp where one can be made: an unusable $TMPDIR (missing, not a folder, not
// writable) does not stop temporary files. Ends with "/"; "" when none can be made.
std::string IECreatePrivateTempFolder();
// Removes from root the private folders of this user whose process is gone, with the files in
// them; a folder holding a file named "*.bak" (a backup copy of a document, kept for recovery)
// or anything but plain files stays. Returns how many were removed.
int32_t IERemoveStaleTempFolders(const std::string& root);
// True when a process with the id exists (also one of another user).
bool IEProcessAlive(int64_t pid);

// folder + prefix + "-" + eight upper-case hexadecimal digits + ".tmp", drawn at random until
// no such file exists; folder is used unchanged and should end with "/". The name is not
// reserved: to make a file, use IECreateTempFile. Returns "" when no free name was found.
std::string IEMakeTempFileName(const std::string& prefix, const std::string& folder);
// Creates a new empty file named like IEMakeTempFileName (with "." + extension after ".tmp"
// when an extension is given) with O_CREAT|O_EXCL and mode 0600, and returns its name; ""
// when no file could be made. The caller deletes the file.
std::string IECreateTempFile(const std::string& prefix, const std::string& folder,
                             const std::string& extension = {});
// IECreateTempFile ("ietemp", IETempPath(), extension): the name of a new empty file.
std::string IEGetTempFileName(const std::string& extension = {});
