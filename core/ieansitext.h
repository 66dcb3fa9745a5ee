// Small helpers on 8-bit strings. They change or test only ASCII characters, so they are safe
// on the UTF-8 text the program keeps as well as on Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Without leading and trailing blanks and control characters (bytes up to 0x20).
std::string IETrimAnsi(std::string_view text);
// Only a-z (respectively A-Z) change.
std::string IEUpperCaseAnsi(std::string_view text);
std::string IELowerCaseAnsi(std::string_view text);
std::string IEIntToStrAnsi(int64_t n);
// The int32 the text holds: leading blanks, a sign, then decimal digits or a hexadecimal
// number after "$" or "0x" (up to 8 digits, taken as 32 bits); def for anything else.
int32_t IEStrToIntDefAnsi(std::string_view text, int32_t def);
// Up to count characters from the 1-based index (an index below 1 counts as 1).
std::string IECopyAnsi(std::string_view text, int64_t index, int64_t count);
// Upper-case hexadecimal, at least digits characters.
std::string IEIntToHexAnsi(uint32_t n, int32_t digits);
// 1-based position of the first occurrence of part in text; 0 when absent or part is empty.
int64_t IEPosAnsi(std::string_view part, std::string_view text);
// A heap copy with its terminating zero; nullptr for nullptr.
std::unique_ptr<char[]> IEStrNew(const char* text);
