// List of UTF-16 strings.
#include "core/iestringlists.h"

// Keeps strings cut at their first zero (without one, npos keeps the whole) and answers outside
// indexes with an empty string.
void TIEWideStrings::Add(std::u16string_view s) {
  strings_.emplace_back(s.substr(0, s.find(u'\0')));
}

std::u16string TIEWideStrings::GetString(int32_t i) const {
  if (i < 0 || i >= Count()) return {};
  return strings_[size_t(i)];
}

void TIEWideStrings::Clear() { strings_.clear(); }
