// PDF and MDI import without a window (see pdf_import.h).
#include "app/acquire/pdf_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "core/ietempfiles.h"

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

int64_t PdfPageBytes(const TPdfInfo::TSize& size, int32_t dpi) {
  return IEPageBytes(PdfPixels(size.Width, dpi), PdfPixels(size.Height, dpi), ie24RGB);
}

std::string PdfPageRefusal(const TPdfInfo::TSize& size, int32_t dpi) {
  constexpr int64_t kMB = int64_t{1} << 20;
  const int64_t bytes = PdfPageBytes(size, dpi);
  if (bytes < 0 || bytes > kPdfRenderLimit) {
    const double width = std::ceil(std::max(size.Width, 0.0) * dpi / 72.0);
    const double height = std::ceil(std::max(size.Height, 0.0) * dpi / 72.0);
    const auto whole = [](double value) {
      char text[32];
      std::snprintf(text, sizeof text, "%.0f", value);
      return std::string(text);
    };
    return "At " + std::to_string(dpi) + " dpi the page is " + whole(width) + " x " + whole(height) +
           " pixels, which need about " + whole(std::ceil(width * 3 * height / kMB)) +
           " MB of memory to render; a page may take at most " + std::to_string(kPdfRenderLimit / kMB) +
           " MB. A lower resolution renders it.";
  }
  // The renderer holds the page while the program reads it into memory or onto the disk.
  const TIEBudgetAnswer answer = IEAskDecodeBudget(bytes, bytes < kPdfPageInMemoryLimit ? bytes : 0);
  if (!answer.Allowed()) return answer.Message;
  if (bytes >= kPdfPageInMemoryLimit && !IETempDiskCanTake(IETempPath(), bytes))
    return IEBudgetMessage(bytes, std::max<int64_t>(IEGetDiskFree(IETempPath()) - IETempDiskReserve, 0));
  return {};
}

int64_t PdfImportBytes(const TPdfInfo& info, int32_t dpi) {
  int64_t total = 0;
  for (const TPdfInfo::TSize& size : info.PageSizes) {
    const int64_t bytes = PdfPageBytes(size, dpi);
    if (bytes > 0 && bytes <= kPdfRenderLimit) total += bytes;
  }
  return total;
}

TCommand PdfPagesCommand(const std::string& file, int32_t first, int32_t last, int32_t dpi) {
  TCommand command;
  command.Program = "pdftoppm";
  command.Arguments = {"-r", std::to_string(dpi), "-f", std::to_string(first), "-l", std::to_string(last), Absolute(file)};
  return command;
}

namespace {

enum class TPageRead : uint8_t { Read, Refused, Broken };

// The header of a binary PPM picture with samples of 8 bits ("P6", width, height, 255, each
// after white space, comments allowed): false for anything else or a picture larger than the
// renderer is asked for.
bool ReadPpmHeader(TToolStream& tool, int64_t& width, int64_t& height) {
  char magic[2];
  if (!tool.ReadExactly(magic, 2) || magic[0] != 'P' || magic[1] != '6') return false;
  int64_t values[3] = {0, 0, 0};
  char c = 0;
  for (int64_t& value : values) {
    // White space and comments, then the digits; one white space ends the last number.
    for (;;) {
      if (!tool.ReadExactly(&c, 1)) return false;
      if (c == '#') {
        while (c != '\n') {
          if (!tool.ReadExactly(&c, 1)) return false;
        }
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        break;
      }
    }
    int32_t digits = 0;
    while (c >= '0' && c <= '9') {
      if (++digits > 10) return false;
      value = value * 10 + (c - '0');
      if (!tool.ReadExactly(&c, 1)) return false;
    }
    if (digits == 0 || (c != ' ' && c != '\t' && c != '\r' && c != '\n')) return false;
  }
  width = values[0];
  height = values[1];
  const int64_t bytes = IEPageBytes(width, height, ie24RGB);
  return values[2] == 255 && bytes > 0 && bytes <= kPdfRenderLimit;
}

// One page of the renderer's stream into image, where the load budget puts it (a large page on
// the temporary disk); a page the budget refuses is read past, refusal saying why.
TPageRead ReadPage(TToolStream& tool, TIEBitmap& image, std::string& refusal) {
  int64_t width = 0, height = 0;
  if (!ReadPpmHeader(tool, width, height)) return TPageRead::Broken;
  const int64_t rowBytes = width * 3;
  const int64_t pageBytes = IEPageBytes(width, height, ie24RGB);
  IETakeBudgetRefusal();
  const TIEBudgetAnswer answer = IEAskPageBudget(width, height, ie24RGB);
  bool allocated = false;
  if (answer.Allowed()) {
    const int64_t threshold = image.MemoryThreshold;
    // A page of the last page's size in memory takes its storage again.
    const bool toDisk = answer.Place == TIEPagePlace::Disk || pageBytes >= kPdfPageInMemoryLimit;
    if (toDisk || image.GetLocation() != ieMemory) image.FreeImage(true);
    if (toDisk) image.MemoryThreshold = 0;
    allocated = image.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB);
    image.MemoryThreshold = threshold;
    if (!allocated) refusal = IEBudgetMessage(pageBytes, std::max<int64_t>(IEGetDiskFree(IETempPath()) - IETempDiskReserve, 0));
  } else {
    refusal = answer.Message;
  }
  // The rows, a bounded number at a time, turned from red, green, blue into the image's order.
  const int64_t rowsAtOnce = std::max<int64_t>(1, (int64_t{1} << 20) / rowBytes);
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes * std::min(rowsAtOnce, height)));
  for (int64_t y = 0; y < height;) {
    const int64_t rows = std::min(rowsAtOnce, height - y);
    if (!tool.ReadExactly(buffer.data(), rows * rowBytes)) return TPageRead::Broken;
    for (int64_t k = 0; allocated && k < rows; ++k)
      IECopyRGBSwapped(image.GetScanline(static_cast<int32_t>(y + k)), buffer.data() + k * rowBytes,
                       static_cast<int32_t>(width));
    y += rows;
  }
  if (!allocated) {
    image.FreeImage(true);
    return TPageRead::Refused;
  }
  image.ReleaseFileRegions();
  image.Full = false;
  return TPageRead::Read;
}

}  // namespace

bool RenderPdfPages(const std::string& file, const TPdfInfo& info, int32_t dpi, const std::atomic<bool>& cancel,
                    const TPdfPageSink& sink) {
  const auto count = static_cast<int32_t>(info.PageSizes.size());
  std::vector<std::string> refusals(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) refusals[static_cast<size_t>(i)] = PdfPageRefusal(info.PageSizes[static_cast<size_t>(i)], dpi);
  int32_t page = 1;
  TIEBitmap image;  // each page read in turn, taken by the sink or kept for the next page
  while (page <= count) {
    if (cancel) return false;
    if (!refusals[static_cast<size_t>(page - 1)].empty()) {
      if (!sink(page, nullptr, refusals[static_cast<size_t>(page - 1)])) return false;
      ++page;
      continue;
    }
    // One run for this page and every page after it up to the next refused one.
    int32_t last = page;
    while (last < count && refusals[static_cast<size_t>(last)].empty()) ++last;
    TRunLimits limits;
    limits.RunMs = 0;
    limits.Cancel = &cancel;
    TToolStream tool(PdfPagesCommand(file, page, last, dpi), limits, kPdfPageMs);
    while (page <= last) {
      std::string refusal;
      const TPageRead read = tool.Started() ? ReadPage(tool, image, refusal) : TPageRead::Broken;
      if (read == TPageRead::Broken) break;
      if (!sink(page, read == TPageRead::Read ? &image : nullptr, refusal)) return false;
      ++page;
    }
    if (page <= last) {
      // The renderer stopped inside this page: the page fails, the next run starts after it.
      if (cancel || !sink(page, nullptr, std::string())) return false;
      ++page;
      continue;
    }
    tool.Finish(kMinLingerMs);
  }
  return !cancel;
}

TCommand MdiConverterCommand(const std::string& converter, const std::string& source, const std::string& tiff,
                             const std::string& log) {
  TCommand command;
  command.Program = converter;
  command.Arguments = {"-source", Absolute(source), "-dest", tiff, "-log", log, "-overwrite", "-discardannot"};
  return command;
}
