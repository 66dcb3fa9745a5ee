// Annotation password markers of a page (see page_display.h).
#include "app/model/page_display.h"

namespace {

constexpr char kClearMarker[] = "$pw$";
constexpr char kScrambledMarker[] = "$pw%";
constexpr size_t kMarkerLength = 4;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The early return guarantees a non-blank character, so the last position is valid too; " ab "
  // gives first 1, last 2 and length 2.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TAnnotationPassword FindAnnotationPassword(const std::vector<std::string>& objectTexts) {
  TAnnotationPassword marker;
  for (const std::string& text : objectTexts) {
    // Searching backwards from position 0 can match only at the start, so a marker after leading
    // blanks doesn't count.
    const bool clear = text.rfind(kClearMarker, 0) == 0;
    const bool scrambled = text.rfind(kScrambledMarker, 0) == 0;
    if (!clear && !scrambled) continue;
    marker.Present = true;
    marker.Scrambled = scrambled;
    const std::string trimmed = Trimmed(text);
    // The text starts with the marker, so trimming shortened only its end: "$pw$ab " yields "ab".
    marker.Password =
        trimmed.size() > kMarkerLength ? trimmed.substr(kMarkerLength) : std::string();
    break;
  }
  return marker;
}

TAnnPasswordState AnnPasswordStateFor(const TAnnotationPassword& marker,
                                      const std::string& documentPasswords) {
  if (!marker.Present) return apsNone;
  // Tested before the search, so scrambled text is never compared with the entered passwords.
  if (marker.Scrambled) return apsLocked;
  return documentPasswords.find(marker.Password) != std::string::npos ? apsUnlocked : apsLocked;
}
