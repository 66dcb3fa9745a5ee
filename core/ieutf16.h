// UTF-16 text at the boundary of stored data: the program keeps text as UTF-8, files of its
// own store "wide" text as UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16; a malformed UTF-8 sequence becomes U+FFFD.
std::u16string IEUtf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string IEUtf16ToUtf8(std::u16string_view text);
