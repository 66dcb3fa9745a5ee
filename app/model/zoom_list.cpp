// The zoom box's texts (see zoom_list.h).
#include "app/model/zoom_list.h"

#include <algorithm>
#include <cstdlib>

#include "app/model/menu_state.h"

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
    return !item.empty() && std::atoi(item.substr(0, item.size() - 1).c_str()) > zoom;
  });
  return static_cast<int32_t>(items.insert(larger, text) - items.begin());
}
