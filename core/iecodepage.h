// Text conversions at the boundary of stored data: the program keeps text as UTF-8, files of its
// own store "ANSI" text as Windows-1252 bytes and "wide" text as UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to Windows-1252; characters without a Windows-1252 byte become '?'.
std::string IEUtf8ToAnsi(std::string_view text);
// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves unassigned map to the C1
// control characters of the same value, as the Windows conversion does.
std::string IEAnsiToUtf8(std::string_view text);
// UTF-8 to UTF-16; a malformed UTF-8 sequence becomes U+FFFD.
std::u16string IEUtf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string IEUtf16ToUtf8(std::u16string_view text);
