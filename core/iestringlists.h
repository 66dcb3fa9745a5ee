// A list of UTF-16 strings, each kept as its own copy; the file dialogs collect the chosen
// file names in one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TIEWideStrings {
 public:
  int32_t Count() const { return static_cast<int32_t>(strings_.size()); }
  // Appends a copy of s up to its first zero character (strings are kept zero-terminated).
  void Add(std::u16string_view s);
  // String i; an empty string when i is outside the list.
  std::u16string GetString(int32_t i) const;
  // Removes every string.
  void Clear();

 private:
  std::vector<std::u16string> strings_;
};
