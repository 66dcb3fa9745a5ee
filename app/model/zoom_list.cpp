// The zoom box's texts (see zoom_list.h).
#include "app/model/zoom_list.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "app/model/menu_state.h"

// Keeps the zoom box's list as texts of a number and "%", and turns such texts back into numbers.
// Entries are found by their exact text, while the place of a new one is found by comparing
// numbers. Typed entries and list entries share one strict number reader but have different upper
// limits.
void ResetCBZoom(std::vector<std::string>& items) {
  items.clear();
  for (int32_t zoom : kZoomList) items.push_back(std::to_string(zoom) + "%");
}

int32_t InsertToCBZoom(std::vector<std::string>& items, int32_t zoom) {
  const std::string text = std::to_string(zoom) + "%";
  if (const auto found = std::find(items.begin(), items.end(), text); found != items.end()) {
    return static_cast<int32_t>(found - items.begin());
  }
  // An item's number is its text without the last character (atoi reads what it can).
  const auto larger = std::find_if(items.begin(), items.end(), [zoom](const std::string& item) {
    // Inserting 120 into "50%", "100%", "150%" stops at "150%" and returns index 2.
    return !item.empty() && std::atoi(item.substr(0, item.size() - 1).c_str()) > zoom;
  });
  return static_cast<int32_t>(items.insert(larger, text) - items.begin());
}

namespace {

// The largest zoom the zoom box takes.
constexpr int32_t kMaxTypedZoom = 1000;

// A whole decimal number filling the text; nothing otherwise.
std::optional<int64_t> WholeNumber(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars takes no leading space or plus sign; trailing characters and numbers beyond 64 bits
  // are refused here. A minus sign is read, so callers check the range.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

bool ZoomBoxKeyAccepted(char32_t key) {
  // Keys are judged one by one, so a misplaced "%" passes here and is refused by ZoomBoxEntry.
  return (key >= U'0' && key <= U'9') || key == U'\b' || key == U'\t' || key == U'\r' || key == U'\n' || key == U'%';
}

std::optional<int32_t> ZoomBoxEntry(const std::string& entry) {
  if (entry.empty()) return std::nullopt;
  const size_t percent = entry.find('%');
  if (percent == 0 || (percent != std::string::npos && percent != entry.size() - 1)) return std::nullopt;
  // Without a "%" the position is npos and substr takes the whole entry.
  const std::optional<int64_t> zoom = WholeNumber(entry.substr(0, percent));
  if (!zoom || *zoom < 1 || *zoom > kMaxTypedZoom) return std::nullopt;
  return static_cast<int32_t>(*zoom);
}

int32_t ZoomOfEntry(const std::string& item) {
  if (item.empty()) return 0;
  const std::optional<int64_t> zoom = WholeNumber(item.substr(0, item.size() - 1));
  return zoom && *zoom > 0 && *zoom <= INT32_MAX ? static_cast<int32_t>(*zoom) : 0;
}
