// Printing to a PDF file through a new file beside it (see print_file.h).
#include "app/print/print_file.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <vector>

#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "io/iefilereplace.h"
#include "platform/tstream.h"

namespace {

// The end of a PDF file read to find its trailer: "startxref", the offset and "%%EOF" with the
// line ends and blanks a writer may put around them.
constexpr int64_t kTailBytes = 1024;

// The last lines of text that hold more than blanks, the last one last.
std::vector<std::string> LastLines(const std::string& text, size_t count) {
  std::vector<std::string> lines;
  size_t end = text.size();
  while (end > 0 && lines.size() < count) {
    const size_t start = text.find_last_of("\r\n", end - 1);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    std::string line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) lines.insert(lines.begin(), line);
    if (start == std::string::npos) break;
    end = start;
  }
  return lines;
}

}  // namespace

bool PdfFileWhole(TStream& file) {
  const int64_t size = file.Size();
  const int64_t tailSize = std::min(size, kTailBytes);
  std::string tail(static_cast<size_t>(tailSize), '\0');
  if (tailSize <= 0 || file.Seek(size - tailSize, soBeginning) != size - tailSize ||
      file.Read(tail.data(), tailSize) != tailSize)
    return false;
  const std::vector<std::string> lines = LastLines(tail, 3);
  if (lines.size() != 3 || lines[0] != "startxref" || lines[2] != "%%EOF" || lines[1].size() > 18 ||
      lines[1].find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int64_t table = std::stoll(lines[1]);
  char xref[4] = {};
  return table < size && file.Seek(table, soBeginning) == table && file.Read(xref, 4) == 4 &&
         std::string(xref, 4) == "xref";
}

bool PrintToFile(const std::string& fileName,
                 const std::function<bool(const std::string& newName, std::string& why)>& print, std::string& error) {
  error.clear();
  const std::string notWritten =
      ReplaceAll(MsgText("MsgErrorWriting"), "%f1", std::filesystem::path(fileName).filename().string()) + "\n";
  IETakeFileWriteFailure();
  try {
    std::string why;
    if (IEWriteFileReplacingByName(fileName, [&](const std::string& newName, TStream& written) {
          return print(newName, why) && PdfFileWhole(written);
        }))
      return true;
    // A file the printer could not write whole: why the system refused the write, where it
    // told (a full disk names the folder).
    const TIEReason refused = IETakeFileWriteFailure();
    error = !why.empty() ? why
                         : notWritten + (refused.Empty() ? MsgText("MsgPrintFileNotWhole") : ReasonText(refused)) +
                               " " + MsgText("MsgPrintFileLeft");
  } catch (const std::exception& e) {
    // The new file could not be made, flushed or put in place.
    const TIEReason refused = IETakeFileWriteFailure();
    error = notWritten + ReasonText(refused.Empty() ? IEWriteFailure(e) : refused);
  }
  return false;
}
