// The "ANSI" code page of the text that the program's files store: Windows-1252. Text inside
// the program is UTF-8; these convert at the file boundary.
#pragma once

#include <string>
#include <string_view>

// Every byte becomes its Windows-1252 character (the five unassigned bytes map to the C1
// control characters of the same value, as Windows does).
std::string AnsiToUtf8(std::string_view ansi);
// Characters Windows-1252 lacks, and bytes that are not valid UTF-8, become '?'.
std::string Utf8ToAnsi(std::string_view utf8);
