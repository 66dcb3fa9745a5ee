// 8-bit string helpers.
#include "core/ieansitext.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace {

// Most hexadecimal digits an int32 takes.
constexpr size_t kMaxHexDigits = 8;

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise compare as
// negative and be trimmed as a blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Bytes outside from..to pass through unchanged, so multi-byte UTF-8 sequences survive. With shift
// 'A' - 'a' = -32, 'b' (98) becomes 'B' (66).
std::string MapAscii(std::string_view text, char from, char to, int shift) {
  std::string out(text);
  for (char& c : out) {
    if (c >= from && c <= to) c = static_cast<char>(c + shift);
  }
  return out;
}

}  // namespace

std::string IETrimAnsi(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string IEUpperCaseAnsi(std::string_view text) { return MapAscii(text, 'a', 'z', 'A' - 'a'); }

std::string IELowerCaseAnsi(std::string_view text) { return MapAscii(text, 'A', 'Z', 'a' - 'A'); }

std::string IEIntToStrAnsi(int64_t n) { return std::to_string(n); }

int32_t IEStrToIntDefAnsi(std::string_view text, int32_t def) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a minus sign itself, so "--5" would parse without this test. The digit limit
  // also keeps a hexadecimal value within 32 bits.
  if (text.empty() || text.front() == '-' || (base == 16 && text.size() > kMaxHexDigits)) return def;
  int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit; the pointer test turns "12a" into
  // def instead of 12.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return def;
  // Hexadecimal is a bit pattern: "$FFFFFFFF" gives -1.
  if (base == 16) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  // Negating in 64 bits lets "-2147483648" through, while "-$80000000" becomes +2147483648 and
  // ends as def.
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return def;
  return static_cast<int32_t>(value);
}

std::string IECopyAnsi(std::string_view text, int64_t index, int64_t count) {
  // Clamping before the subtraction keeps the smallest int64 index from overflowing.
  const int64_t start = std::max<int64_t>(index, 1) - 1;
  if (count <= 0 || start >= static_cast<int64_t>(text.size())) return {};
  // substr cuts a count that reaches past the end.
  return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

std::string IEIntToHexAnsi(uint32_t n, int32_t digits) {
  char buf[kMaxHexDigits];
  const auto res = std::to_chars(buf, buf + sizeof buf, n, 16);
  std::string hex(buf, res.ptr);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The signed comparison makes a negative digits add nothing; 255 with digits 4 gives "00FF".
  if (static_cast<int64_t>(hex.size()) < digits) hex.insert(0, static_cast<size_t>(digits) - hex.size(), '0');
  return hex;
}

int64_t IEPosAnsi(std::string_view part, std::string_view text) {
  // find reports an empty part at offset 0, which would come out as position 1.
  if (part.empty()) return 0;
  const size_t at = text.find(part);
  return at == std::string_view::npos ? 0 : static_cast<int64_t>(at) + 1;
}

std::unique_ptr<char[]> IEStrNew(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto copy = std::make_unique<char[]>(n);
  std::memcpy(copy.get(), text, n);
  return copy;
}
