// Output file names of extracted pages, made from a name mask: "$F" the document's file name
// without folder and extension, "$D" today's date, "$T" the time, a run of "#" the page
// number padded with zeros to the run's length (1 to 10 digits). The expansion is a pure
// function: the caller passes the date and time already written in the user's formats, the
// document's name and the pages. Beside it, what the mask dialog shows of a mask: its example,
// whether OK may be pressed, and its warnings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Page values of GetFN besides a page number: the list of the selected pages, of all pages.
inline constexpr int32_t kMaskSelectedPages = -1;
inline constexpr int32_t kMaskAllPages = -2;

// What a mask is expanded with.
struct TNameMaskContext {
  std::string DocFileName;             // the document's file; empty for none
  std::string Date;                    // today in the user's short date format
  std::string Time;                    // now in the user's long time format
  std::vector<int32_t> SelectedPages;  // 0-based, ascending (the list of kMaskSelectedPages)
  int32_t PageCount = 0;               // pages of the document (the list of kMaskAllPages)
};

// The name (without folder) a mask gives for a page number (1-based) or a page list, with the
// extension appended (it may be empty): "$D" by the date, then ".", "\" and "/" become "-";
// "$T" by the time, then ":" becomes "."; "$F" by the document's name, whose own characters
// are kept as they are; the first "#" by the number (or the list, joined by "_" when the first
// "#" follows "_", else by "-"), each number padded to the longest run of "#" (at most 10),
// every other "#" of the mask dropped; blanks and control characters trimmed from both ends.
std::string GetFN(const std::string& extension, const std::string& mask, int32_t page, const TNameMaskContext& context);

// A mask read from the settings or stored after an extraction: "-##" appended when it holds no
// "#".
std::string WithPageNumber(const std::string& mask);

// The kind of extraction the mask dialog draws its example for.
enum class TMaskDialogKind : int32_t {
  SelectedPagesEach = 0,  // the selected pages, one file per page
  AllPagesOneFile = 1,    // all pages into one file
  SelectedPagesOneFile = 2,
  AllPagesEach = 3,
};

// How the mask box looks.
enum class TMaskState : uint8_t {
  Normal,   // the window colour
  Missing,  // light red: several files would get one name ("# is missing")
  Exists,   // light yellow: the one predictable name exists ("File already exists.")
};

struct TMaskExample {
  std::string Example;
  bool OkEnabled = true;
  TMaskState State = TMaskState::Normal;
  std::string Help;  // the warning shown under the mask; empty when none
};

// The example of the mask dialog for the mask, the output extension and folder, and the
// checks on it. exists tells whether a file of that full name exists.
TMaskExample DrawFNExample(TMaskDialogKind kind, const std::string& mask, const std::string& extension,
                           const std::string& folder, const TNameMaskContext& context,
                           const std::function<bool(const std::string& file)>& exists);
