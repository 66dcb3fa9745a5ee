// Rewriting a document file without ever losing it or what the user set up around it.
//
// Which file: a name that is a symbolic link is followed along the whole chain of links
// (relative or absolute) to the file at its end, which gets the new contents; the links stay
// links. A link in a sticky folder that others may write (such as /tmp) is followed only when it
// belongs to the user or to the folder's owner, the rule the kernel applies when it opens
// through links (protected symlinks); any other such link, and a chain of more than 40 links,
// refuses the save.
//
// How: the new contents go to a new file beside the document (created exclusively), which is
// flushed to disk and renamed over the document only when everything was written; the folder is
// then flushed too, so that the rename itself survives a crash. The new file takes the
// document's permission bits and, where the user may give them, its owner and group. Two kinds
// of documents cannot be replaced by a rename without loss, and are written in place instead:
// a file with several hard links (its other names would keep the old contents), and a writable
// file in a folder the user cannot write (no new file can be made there). The new contents are
// first written whole to a new file (beside the document, or in the private temporary folder),
// a backup copy of the document is made next to it, and only then are the new contents copied
// over the document and flushed; the two helper files are deleted at the end. When the copy
// into place fails, the document is put back from the backup; when even that fails, the backup
// is kept and the error names it.
//
// What an interrupted save leaves: helper files named ".<name>.kestrava-<pid>-<hex>.tmp" (new
// contents) and ".bak" (backup copy). The next save of the same document deletes the ".tmp"
// files of processes that are gone; a ".bak" stays for the user, as it may be the only intact
// copy of the document.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/iereason.h"

class TStream;

// Calls write with a stream over a new, empty file (the permission bits of the existing
// document, or 0666 less the umask for a new one) and, when write returns true, puts its
// contents in place of fileName as described above; the result is true. When write returns
// false or throws, or any step fails, the helper files are deleted and fileName is left as it
// was: the result is false, or the exception passes on (EFCreateError when the new file cannot
// be made or a link is refused, EWriteError when the contents cannot be flushed or put in
// place).
bool IEWriteFileReplacing(const std::string& fileName, const std::function<bool(TStream&)>& write);

// The same for a writer that opens the file itself by its name (a printer writing a PDF file):
// write is given the name of the new, empty file and a stream over it that reads what the
// writer has put there, to check it is whole before write returns true. Such a writer does not
// tell why a write of it fell short; when write returns false, the write is asked for once more
// at the end of what it left, so that the system's reason (a full disk) is recorded.
bool IEWriteFileReplacingByName(const std::string& fileName,
                                const std::function<bool(const std::string& newName, TStream& written)>& write);

// Copies the regular file open as source into a new file beside fileName, under a name no file
// has: the copy is made under a helper name, complete and flushed, and then takes the name
// freeName gives, which is asked again when another file takes that name first (no file is
// ever replaced). The copy gets the file's permission bits, and its owner and group where the
// user may give them; a copy that could not be given the file's group keeps no rights for the
// group it got instead. Returns the name taken; "" when the copy could not be made or named,
// the helper deleted.
std::string IECopyToNewFile(int source, const std::string& fileName, const std::function<std::string()>& freeName);

// Why the files written since the record was last taken could not be written
// (IETakeFileWriteFailure, core/iereason.h): the first failure (a write into a new file that fell
// short, a file not made, flushed, named or put in place) as the system told it, with the folder
// written into (FileNotWritten: a full disk gives ENOSPC, a file-size limit EFBIG); for a file
// written in place, what came of the file, with that as its cause (FileLeftAsItWas, FileKeptAs,
// NoBackupCopy).

// Many files written in a row (one file per page of an extraction), each as
// IEWriteFileReplacing writes it but without waiting for the disk after every file: a file's
// new contents go to its helper file at once and start on their way to the disk, and Commit
// flushes every helper, puts each in place of its file and then flushes their folders once.
// Each folder is searched for stale helpers once. Until Commit no named file changes;
// helpers not committed are deleted with the batch. A file that must be written in place
// (several names, a folder that takes no new file) is written at once by IEWriteFileReplacing.
class TIEFileReplaceBatch {
 public:
  TIEFileReplaceBatch() = default;
  ~TIEFileReplaceBatch();
  TIEFileReplaceBatch(const TIEFileReplaceBatch&) = delete;
  TIEFileReplaceBatch& operator=(const TIEFileReplaceBatch&) = delete;

  // As IEWriteFileReplacing (the same result and exceptions), but the file is put in place by
  // Commit.
  bool Write(const std::string& fileName, const std::function<bool(TStream&)>& write);
  // Flushes the new contents and puts them in place. Returns the names (as given to Write)
  // that could not be put there; those files are left as they were.
  std::vector<std::string> Commit();

 private:
  struct TPending {
    std::string FileName;
    std::string Target;  // the file the name stands for
    std::string Helper;  // its new contents
  };
  std::vector<TPending> Pending;
  std::map<std::string, std::vector<std::string>> Listings;  // the names in each folder written to
};
