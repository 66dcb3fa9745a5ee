// Temporary files: the process-wide temporary folder setting, temporary names, and the
// creation of temporary files that cannot be taken over by another process (O_EXCL, 0600).
#pragma once

#include <string>

// The temporary folder setting ("" means the private folder below). Safe to call from any thread.
std::string IETempFolder();
void IESetTempFolder(const std::string& folder);
// The folder temporary files go to, ending with "/": the setting when it is not empty,
// otherwise a private folder of this process (mode 0700, made once with mkdtemp under
// $TMPDIR or /tmp, removed at exit when empty); the system folder itself when that fails.
std::string IETempPath();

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
