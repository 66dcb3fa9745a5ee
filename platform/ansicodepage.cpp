// Windows-1252 <-> UTF-8.
#include "platform/ansicodepage.h"

#include <array>
#include <cstdint>

namespace {

// Unicode code points of the bytes 0x80..0x9F; the other bytes are their own code points.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t AnsiCodePoint(uint8_t byte) {
  return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char32_t{byte};
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char AnsiByte(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == cp) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD (no ANSI byte) for a
// malformed sequence, consuming one byte.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const uint8_t lead = static_cast<uint8_t>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  if (i + extra > text.size()) return 0xFFFD;
  for (int k = 0; k < extra; ++k) {
    const uint8_t next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (next & 0x3F);
  }
  i += extra;
  // Over-long forms would smuggle ASCII characters through.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return 0xFFFD;
  return cp;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) AppendUtf8(out, AnsiCodePoint(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) out += AnsiByte(NextCodePoint(utf8, i));
  return out;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t at = i;
    const char32_t cp = NextCodePoint(text, i);
    // A malformed sequence decodes to U+FFFD; the character itself is written EF BF BD.
    if (cp == 0xFFFD && text.substr(at, i - at) != "\xEF\xBF\xBD") return false;
    // Surrogates and code points past U+10FFFF are no characters.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
  }
  return true;
}

std::string Utf8OrAnsiToUtf8(std::string_view bytes) {
  return IsUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes);
}

std::string Utf8ToStoredAnsi(std::string_view utf8) {
  std::string ansi = Utf8ToAnsi(utf8);
  if (AnsiToUtf8(ansi) == utf8) return ansi;
  ansi += '\0';
  ansi += utf8;
  return ansi;
}

std::string StoredAnsiToUtf8(std::string_view stored) {
  const size_t zero = stored.find('\0');
  if (zero != std::string_view::npos) {
    const std::string_view head = stored.substr(0, zero), tail = stored.substr(zero + 1);
    // Whole UTF-8 (the UTF-8 form of what it decodes to gives back the same bytes) that the
    // code page cannot hold, written by Utf8ToStoredAnsi.
    std::string decoded;
    for (size_t i = 0; i < tail.size();) AppendUtf8(decoded, NextCodePoint(tail, i));
    if (decoded == tail && Utf8ToAnsi(tail) == head && AnsiToUtf8(head) != tail) return std::string(tail);
  }
  return AnsiToUtf8(stored);
}
