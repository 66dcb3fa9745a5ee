// UTF-16 text at the boundary of stored data: the program keeps text as UTF-8, files of its
// own store "wide" text as UTF-16 code units. Converted through Qt's codecs.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to UTF-16; each byte of a malformed UTF-8 sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes '?'.
std::string Utf16ToUtf8(std::u16string_view text);
