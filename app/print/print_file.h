// Printing to a PDF file without ever leaving a part of a file under the name the user chose: the
// printer writes a new file beside it, which takes the name only once the job has ended well and
// the file is whole. A job that fails (a page that cannot be drawn), a full disk, or the
// program killed while it prints leave a file of that name as it was.
#pragma once

#include <functional>
#include <string>

class TStream;

// Whether file holds a PDF file as a writer ends it: its last line is "%%EOF", the two lines
// before it "startxref" and an offset at which the file has its cross-reference table ("xref").
// A file cut short, or one that lost a part on its way to the disk, has not.
bool PdfFileWhole(TStream& file);

// Runs print, which prints a job into the file it is given: a new file made exclusively in the
// folder of fileName (see IEWriteFileReplacingByName). print returns true when the job ran to
// its end; false with why set when it stopped (a page that could not be drawn), false without
// when the printer could not end it. The new file takes the place of fileName when print
// returned true and the file is whole (PdfFileWhole); the result is then true. Otherwise the
// new file is deleted, fileName is as it was and the result is false, with error the message
// for the user: print's why, or that the file could not be written, and why where the system
// told (IETakeFileWriteFailure: a full disk names the folder).
bool PrintToFile(const std::string& fileName,
                 const std::function<bool(const std::string& newName, std::string& why)>& print, std::string& error);
