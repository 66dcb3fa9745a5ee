// Reading language files (see language_file.h).
#include "app/options/language_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>

namespace {

constexpr std::string_view kHeaderSection = "Language";
constexpr std::string_view kMessagesSection = "Messages";

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t min, code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

bool NameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool ValidName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && std::all_of(name.begin(), name.end(), NameCharacter);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> Unescape(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case '\\': text += '\\'; break;
      default: return std::nullopt;
    }
  }
  return text;
}

std::optional<TLanguageProperty> PropertyNamed(std::string_view name) {
  if (name == "Caption") return TLanguageProperty::Caption;
  if (name == "Hint") return TLanguageProperty::Hint;
  if (name == "Items") return TLanguageProperty::Items;
  return std::nullopt;
}

bool Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

// One "name=value" line of a section.
bool TakeEntry(TLanguageFile& file, std::string_view section, std::string_view name, const std::string& value,
               bool& haveId, std::string* error) {
  if (section == kHeaderSection) {
    if (name == "Name") {
      if (value.empty()) return Fail(error, "empty language name");
      file.Name = value;
    } else if (name == "ID") {
      int32_t id = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
      if (ec != std::errc() || end != value.data() + value.size() || id <= 0)
        return Fail(error, "language identifier is not a positive number");
      file.Id = id;
      haveId = true;
    }
    return true;
  }
  if (section == kMessagesSection) {
    if (!ValidName(name)) return Fail(error, "bad message name");
    file.Messages[std::string(name)] = value;
    return true;
  }
  const size_t dot = name.find('.');
  const std::optional<TLanguageProperty> property =
      dot == std::string_view::npos ? std::nullopt : PropertyNamed(name.substr(dot + 1));
  if (!property || !ValidName(name.substr(0, dot))) return Fail(error, "bad window text name");
  file.Windows[std::string(section)].push_back(TLanguageText{std::string(name.substr(0, dot)), *property, value});
  return true;
}

}  // namespace

std::optional<TLanguageFile> ParseLanguageFile(std::string_view text, std::string* error) {
  if (text.size() > kMaxLanguageFileSize) return Fail(error, "file too large"), std::nullopt;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!ValidUtf8(text)) return Fail(error, "not UTF-8 text"), std::nullopt;
  TLanguageFile file;
  std::string section;
  bool headerSeen = false, haveId = false;
  size_t entries = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end > kMaxLanguageLineLength) return Fail(error, "line too long"), std::nullopt;
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || !ValidName(line.substr(1, line.size() - 2)))
        return Fail(error, "bad section line"), std::nullopt;
      section = std::string(line.substr(1, line.size() - 2));
      // The header comes first, once.
      if ((section == kHeaderSection) == headerSeen) return Fail(error, "header missing or repeated"), std::nullopt;
      headerSeen = true;
      continue;
    }
    const size_t equals = line.find('=');
    if (section.empty() || equals == std::string_view::npos) return Fail(error, "line outside an entry"), std::nullopt;
    if (++entries > kMaxLanguageEntries) return Fail(error, "too many entries"), std::nullopt;
    const std::optional<std::string> value = Unescape(Trim(line.substr(equals + 1)));
    if (!value) return Fail(error, "bad escape or control character"), std::nullopt;
    if (!TakeEntry(file, section, Trim(line.substr(0, equals)), *value, haveId, error)) return std::nullopt;
  }
  if (file.Name.empty() || !haveId) return Fail(error, "language name or identifier missing"), std::nullopt;
  return file;
}

std::optional<TLanguageFile> LoadLanguageFile(const std::filesystem::path& path, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return Fail(error, "not a regular file"), std::nullopt;
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kMaxLanguageFileSize) return Fail(error, "file too large"), std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(size), '\0');
  // A file that grew since its size was taken is read only up to that size, and then refused
  // when more follows.
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size())) || in.peek() != std::ifstream::traits_type::eof())
    return Fail(error, "file could not be read"), std::nullopt;
  std::optional<TLanguageFile> file = ParseLanguageFile(text, error);
  if (file) file->FileName = path.filename().string();
  return file;
}

std::vector<TLanguageFile> ScanLanguageFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".lng") names.push_back(it->path());
  }
  std::sort(names.begin(), names.end());
  std::vector<TLanguageFile> files;
  std::set<int32_t> ids;
  for (const std::filesystem::path& name : names) {
    if (files.size() == kMaxLanguageFiles) break;
    std::optional<TLanguageFile> file = LoadLanguageFile(name);
    if (file && ids.insert(file->Id).second) files.push_back(std::move(*file));
  }
  return files;
}
