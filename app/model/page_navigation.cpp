// Page box and strip progress (see page_navigation.h).
#include "app/model/page_navigation.h"

#include <charconv>
#include <cmath>

#include "app/model/messages.h"

namespace {

// Control characters count as blanks too. The cast keeps bytes from 128 up, as in UTF-8 text, from
// comparing as negative and being trimmed.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// A whole decimal number with an optional sign; 0 for anything else.
int64_t NumberOrZero(std::string_view text) {
  // std::from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty() ? value : 0;
}

}  // namespace

std::string PageBoxText(int32_t selected, int32_t pageCount) {
  return ReplaceAll(ReplaceAll(MsgText("MsgPageOf"), "%n1", std::to_string(selected + 1)), "%n2",
                    std::to_string(pageCount));
}

int32_t PageFromPageBox(std::string_view typed, int32_t pageCount, int32_t selected) {
  const std::string form = MsgText("MsgPageOf");
  const size_t blank = form.find(' ');
  // The blank stays in the prefix: "Pg. %n1 of %n2" gives "Pg. ".
  const std::string prefix = blank == std::string::npos ? form : form.substr(0, blank + 1);
  int64_t number = 0;
  if (!prefix.empty() && typed.starts_with(prefix)) {
    const std::string_view rest = typed.substr(prefix.size());
    const size_t next = rest.find(' ');
    // Without a blank after the number, as in "Pg. 5", number stays 0 and the entry is ignored.
    if (next != std::string_view::npos && next > 0) number = NumberOrZero(TrimBlanks(rest.substr(0, next)));
  } else {
    number = NumberOrZero(TrimBlanks(typed));
  }
  // Widening selected first keeps the + 1 from overflowing, and the range check makes the result
  // fit int32_t.
  if (number <= 0 || number > pageCount || number == int64_t{selected} + 1) return -1;
  return static_cast<int32_t>(number - 1);
}

int32_t StripProgressValue(int32_t percent, int32_t mergeTag, int32_t fileNumber) {
  if (mergeTag == -1) return percent;
  const double files = static_cast<double>(mergeTag) + 1;
  // With mergeTag 1, file 2 at 25 percent gives 50 + 12.5 = 62.5, which becomes 62: nearbyint
  // rounds halves to even by default.
  return static_cast<int32_t>(std::nearbyint(100.0 / files * (fileNumber - 1) + percent / files));
}

void ShowStripProgress(TProgressDisplay& display, int32_t percent, int32_t mergeTag, int32_t fileNumber) {
  display.ProcessEvents = false;
  if (percent < 100 && !display.BarVisible) display.BarVisible = true;
  const int32_t value = StripProgressValue(percent, mergeTag, fileNumber);
  display.BarValue = value;
  // This tests the scaled value, so the bar stays up when file 1 of 2 reaches 100 percent (value
  // 50).
  if (value == 100) display.BarVisible = false;
  const std::string ready = MsgText("MsgReady");
  if (value >= 100) {
    display.Status = ready;
  } else if (display.Status == ready) {
    // Only the ready text is replaced, so any other status survives, and events are let through
    // just on this change.
    display.Status = MsgText("MsgWait");
    display.ProcessEvents = true;
  }
}
