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
// True when every byte belongs to a well-formed UTF-8 sequence (no over-long forms).
bool IsUtf8(std::string_view text);
// Text of a field that other programs fill in either encoding: bytes that are well-formed UTF-8
// as they are, any other bytes each as its Windows-1252 character. Code-page text beyond ASCII
// is rarely well-formed UTF-8 by chance, so this tells the two apart.
std::string Utf8OrAnsiToUtf8(std::string_view bytes);

// A text for a field of zero-terminated Windows-1252 bytes that loses nothing. A text that
// Windows-1252 holds is its bytes; any other text is its Windows-1252 form (a '?' for each
// character the code page lacks), a zero byte and the text in UTF-8. A reader that takes the
// field as a zero-terminated string finds the Windows-1252 form; StoredAnsiToUtf8 finds the text
// as it was.
std::string Utf8ToStoredAnsi(std::string_view utf8);
// The text of such a field: the UTF-8 text after the zero byte when it is whole UTF-8 whose
// Windows-1252 form is what precedes the zero; else every byte as its Windows-1252 character.
std::string StoredAnsiToUtf8(std::string_view stored);
