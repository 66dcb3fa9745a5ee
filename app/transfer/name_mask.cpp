// Name masks of extracted pages (see name_mask.h).
#include "app/transfer/name_mask.h"

#include <algorithm>
#include <filesystem>

#include "app/model/messages.h"

namespace {

// The most digits a page number is padded to.
constexpr size_t kMaxDigits = 10;
// Stands for the document's name while the page number is put in, so that a "#" of the name
// is never taken for the mask's.
constexpr char kNameMark = '\x01';

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there, pass
// as a blank, and accented letters at the ends would be trimmed away.
bool Blank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

std::string Trimmed(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), Blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), Blank).base();
  // For a text of blanks only, first is the end and last the beginning, so the test fails and the
  // result is empty.
  return first < last ? std::string(first, last) : std::string();
}

void ReplaceChars(std::string& text, std::string_view from, char to) {
  for (char& c : text) {
    if (from.find(c) != std::string_view::npos) c = to;
  }
}

std::string Padded(int32_t number, size_t digits) {
  std::string text = std::to_string(number);
  // Digits are added but never cut: 7 at width 3 gives "007", 123 at width 2 stays "123".
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// The longest run of "#", counted up to kMaxDigits.
size_t LongestRun(const std::string& text) {
  size_t longest = 0, run = 0;
  for (const char c : text) {
    run = c == '#' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::min(longest, kMaxDigits);
}

}  // namespace

std::string GetFN(const std::string& extension, const std::string& mask, int32_t page, const TNameMaskContext& context) {
  std::string s = mask;
  s.erase(std::remove(s.begin(), s.end(), kNameMark), s.end());
  s = ReplaceAll(s, "$D", context.Date);
  // The order counts: the date is already in and gets its separators replaced, while the time, the
  // name and the extension come later and keep their dots.
  ReplaceChars(s, ".\\/", '-');
  // The time's separators: ":" becomes ".", and a "/" in a time format cannot stand in a name
  // either.
  std::string time = context.Time;
  ReplaceChars(time, "/", '-');
  s = ReplaceAll(s, "$T", time);
  ReplaceChars(s, ":", '.');
  const std::string name =
      context.DocFileName.empty() ? std::string() : std::filesystem::path(context.DocFileName).stem().string();
  s = ReplaceAll(s, "$F", std::string(1, kNameMark));

  // The name is still a single mark here, so a "#" in it neither widens the padding nor is taken
  // as the number's place.
  const size_t digits = LongestRun(s);
  const size_t first = s.find('#');
  if (first != std::string::npos) {
    std::string before = s.substr(0, first);
    before = ReplaceAll(before, std::string(1, kNameMark), name);
    // The name is expanded in this copy just to see the real last character: mask "$F#" with the
    // name "scan_" joins a list by "_".
    const std::string separator = !before.empty() && before.back() == '_' ? "_" : "-";
    std::string number;
    const auto list = [&](const std::vector<int32_t>& pages) {
      // Listed pages are 0-based, hence the + 1, whereas a single page arrives 1-based and is used
      // as is. Pages 0, 2, 4 with "##" give "01-03-05".
      for (size_t k = 0; k < pages.size(); ++k) number += (k > 0 ? separator : "") + Padded(pages[k] + 1, digits);
    };
    if (page >= 0) {
      number = Padded(page, digits);
    } else if (page == kMaskSelectedPages) {
      list(context.SelectedPages);
    } else if (page == kMaskAllPages) {
      // A negative count is raised to 0 first, as the cast would turn it into a huge size.
      std::vector<int32_t> all(static_cast<size_t>(std::max(context.PageCount, 0)));
      for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int32_t>(k);
      list(all);
    }
    std::string rest = s.substr(first + 1);
    rest.erase(std::remove(rest.begin(), rest.end(), '#'), rest.end());
    // The front is taken from s and not from before, so the marks survive until the last
    // replacement, after the dropping of "#". Mask "p##_#" with page 5 gives "p05_".
    s = s.substr(0, first) + number + rest;
  }
  s = ReplaceAll(s, std::string(1, kNameMark), name);
  return Trimmed(s + extension);
}

std::string WithPageNumber(const std::string& mask) {
  return mask.find('#') == std::string::npos ? mask + "-##" : mask;
}

TMaskExample DrawFNExample(TMaskDialogKind kind, const std::string& mask, const std::string& extension,
                           const std::string& folder, const TNameMaskContext& context,
                           const std::function<bool(const std::string& file)>& exists) {
  TMaskExample result;
  const bool each = kind == TMaskDialogKind::SelectedPagesEach || kind == TMaskDialogKind::AllPagesEach;
  std::vector<int32_t> pages;
  if (kind == TMaskDialogKind::AllPagesEach) {
    for (int32_t p = 0; p < context.PageCount; ++p) pages.push_back(p);
  } else {
    pages = context.SelectedPages;
  }
  if (each) {
    // Two names are enough to show the pattern. With more than one page each name is followed by
    // "; ", which the existence check below relies on.
    for (size_t k = 0; k < std::min<size_t>(pages.size(), 2); ++k)
      result.Example += GetFN(extension, mask, pages[k] + 1, context) + (pages.size() > 1 ? "; " : "");
    if (pages.size() > 2) result.Example += " " + MsgText("MsgEtc");
  } else {
    result.Example = GetFN(extension, mask,
                           kind == TMaskDialogKind::AllPagesOneFile ? kMaskAllPages : kMaskSelectedPages, context);
  }
  if (each && mask.find('#') == std::string::npos && pages.size() > 1) {
    result.OkEnabled = false;
    result.State = TMaskState::Missing;
    result.Help = MsgText("Path_msg1");
  }
  // No name at all: an empty mask, or one that expands to nothing.
  const int32_t firstPage = pages.empty() ? 1 : pages.front() + 1;
  // The extension is left out because ".tif" alone would make an empty name look filled.
  if (Trimmed(mask).empty() || GetFN("", mask, each ? firstPage : kMaskAllPages, context).empty())
    result.OkEnabled = false;
  // A ";" means several names, and "$T" changes before the extraction runs, so neither can be
  // checked ahead. The Missing state is not overwritten here, since it needs several pages and
  // these put a ";" in the example.
  if (result.Example.find(';') == std::string::npos && mask.find("$T") == std::string::npos) {
    const std::string full = folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + result.Example;
    // An existing file is only a warning: OkEnabled keeps its value.
    if (exists && exists(full)) {
      result.State = TMaskState::Exists;
      result.Help = MsgText("Path_msg2");
    }
  }
  return result;
}
