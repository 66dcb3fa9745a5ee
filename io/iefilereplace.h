// Rewriting a document file without ever losing it: the new contents go to a new file in the
// same folder, which replaces the document in one rename only after every byte was written
// and flushed. A failure at any point leaves the document exactly as it was.
#pragma once

#include <functional>
#include <string>

class TStream;

// Calls write with a stream over a new, empty file beside fileName (created exclusively, with
// the permission bits of the existing file, or 0666 less the umask for a new one). When write
// returns true, the new file is flushed to disk and renamed over fileName (over the file a
// symbolic link names, when fileName is one), and the result is true. When write returns
// false or throws, or flushing or renaming fails, the new file is deleted and fileName is left
// untouched: the result is false, or the exception passes on (EFCreateError when the new file
// cannot be made, EWriteError when it cannot be flushed or renamed).
bool IEWriteFileReplacing(const std::string& fileName, const std::function<bool(TStream&)>& write);
