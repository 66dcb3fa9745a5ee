// Why an operation of the imaging library failed (core/iereason.h), in the program's language.
#pragma once

#include <string>

#include "core/iereason.h"

// The reason as a sentence from the message table, with its pages, sizes and names; the words
// of a library or of the system that come with it are given as they are, inside a sentence of
// the table. Empty for no reason.
std::string ReasonText(const TIEReason& reason);
// Why a file could not be read, from the system's error number of the call that failed (0: it
// is not a regular file): no permission, no such file, not a file, or the system's words.
std::string ReadFailureText(int error);
// Why a write into folder failed, from the system's error number of the write (0 when unknown)
// and its words: the one cause that happened where a user can mend it (a full disk, a quota
// used up, a file larger than a file may be there, the folder gone, no permission, no memory),
// else the system's words; the folder is named when it is known ("" when not).
std::string WriteFailureText(const std::string& folder, int error, const std::string& words);
// Why the page store in folder could not take a page's pixels (its LastFailure, the system's
// error number), as WriteFailureText says it after a sentence that names the folder (so the
// folder only where the cause has no words without it), ending with a full stop; empty for 0.
std::string StoreFailureText(const std::string& folder, int error);
