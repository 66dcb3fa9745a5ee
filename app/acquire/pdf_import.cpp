// PDF and MDI import without a window (see pdf_import.h).
#include "app/acquire/pdf_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>

namespace {

// The text after "key:" on a line of pdfinfo's output, blanks removed from its start.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
  line.remove_prefix(key.size() + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

template <class T>
bool Number(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end != text.data();
}

// An absolute path, so that no name can be taken for one of a tool's switches.
std::string Absolute(const std::string& file) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(file, ec);
  return ec ? file : path.string();
}

}  // namespace

const int32_t kPdfDpiList[11] = {72, 100, 120, 150, 200, 250, 300, 350, 400, 450, 500};

int32_t PdfDpiOfIndex(int32_t index) {
  return kPdfDpiList[std::clamp(index, 0, static_cast<int32_t>(std::size(kPdfDpiList)) - 1)];
}

TCommand PdfInfoCommand(const std::string& file) {
  TCommand command;
  command.Program = "pdfinfo";
  command.Arguments = {"-f", "1", "-l", std::to_string(kPdfMaxPages), Absolute(file)};
  return command;
}

std::optional<TPdfInfo> ParsePdfInfo(std::string_view output) {
  TPdfInfo info;
  bool counted = false;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (const auto pages = Field(line, "Pages")) {
      counted = Number(*pages, info.Pages) && info.Pages >= 0 && info.Pages <= kPdfMaxPages;
      if (!counted) return std::nullopt;
      continue;
    }
    // "Page    7 size:  595 x 842 pts (A4)"
    if (!line.starts_with("Page ")) continue;
    std::string_view rest = line.substr(5);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    int32_t page = 0;
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos || !Number(rest.substr(0, blank), page)) continue;
    const auto size = Field(rest.substr(blank + 1), "size");
    if (!size) continue;
    const size_t by = size->find(" x ");
    TPdfInfo::TSize pageSize;
    if (by == std::string_view::npos || !Number(size->substr(0, by), pageSize.Width) ||
        !Number(size->substr(by + 3), pageSize.Height))
      return std::nullopt;
    if (page != static_cast<int32_t>(info.PageSizes.size()) + 1 || page > kPdfMaxPages) return std::nullopt;
    info.PageSizes.push_back(pageSize);
  }
  if (!counted || static_cast<int32_t>(info.PageSizes.size()) != info.Pages) return std::nullopt;
  return info;
}

int64_t PdfPixels(double points, int32_t dpi) {
  const double pixels = std::ceil(points * dpi / 72.0);
  return pixels >= 0 && pixels < 2147483648.0 ? static_cast<int64_t>(pixels) : 0;
}

bool PdfPageFits(const TPdfInfo::TSize& size, int32_t dpi, int64_t budget) {
  const int64_t width = PdfPixels(size.Width, dpi), height = PdfPixels(size.Height, dpi);
  if (width <= 0 || height <= 0) return false;
  // Both factors are below 2^31, so the product of the three cannot overflow 64 bits.
  return width * height <= budget / 3;
}

TCommand PdfPageCommand(const std::string& file, int32_t page, int32_t dpi, const std::string& outputBase) {
  TCommand command;
  command.Program = "pdftoppm";
  const std::string number = std::to_string(page);
  command.Arguments = {"-r", std::to_string(dpi), "-f", number, "-l", number, "-singlefile", Absolute(file), outputBase};
  return command;
}

TCommand MdiConverterCommand(const std::string& converter, const std::string& source, const std::string& tiff,
                             const std::string& log) {
  TCommand command;
  command.Program = converter;
  command.Arguments = {"-source", Absolute(source), "-dest", tiff, "-log", log, "-overwrite", "-discardannot"};
  return command;
}
