// PDF and MDI import without a window (see pdf_import.h).
#include "app/acquire/pdf_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolors.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"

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

// Bytes of the renderer's rows read at a time: a piece the store's writes take whole (the
// kernel is not made to gather large blocks for its cache), and that stays in the cache between
// the pipe, the turn to the image's order and the write.
constexpr int64_t kRowBytesAtOnce = int64_t{256} << 10;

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

// How reading one page of the renderer's stream ended: read into the image (with or without
// the sink's writer), through the sink's writer alone, refused, not stored by the writer, with
// the stream broken (the page failed and the renderer's output is no longer in step), or
// stopped by the sink.
enum class TPageEnd : uint8_t { Read, Written, Refused, NotStored, Broken, Stopped };

// One page of the renderer's stream, where the sink places it: through its writer (and into
// image as well when the sink wants the page in hand and memory takes it), or into image where
// the load budget puts it (a large page on the temporary disk); a page the budget refuses, or
// that the writer cannot store, is read past. refusal says why a page was refused.
TPageEnd ReadPage(TToolStream& tool, int32_t page, TPdfPageSink& sink, TIEBitmap& image, std::string& refusal) {
  int64_t width = 0, height = 0;
  if (!ReadPpmHeader(tool, width, height)) return TPageEnd::Broken;
  const int64_t rowBytes = width * 3;
  const int64_t pageBytes = IEPageBytes(width, height, ie24RGB);
  IETakeBudgetRefusal();
  const TIEBudgetAnswer answer = IEAskPageBudget(width, height, ie24RGB);
  TIEEntryRowWriter* writer = nullptr;
  bool allocated = false;
  if (answer.Allowed()) {
    bool stop = false, inHand = false;
    writer = sink.Place(page, static_cast<int32_t>(width), static_cast<int32_t>(height),
                        answer.Place == TIEPagePlace::Memory, stop, inHand);
    if (stop) return TPageEnd::Stopped;
    const int64_t threshold = image.MemoryThreshold;
    // A page of the last page's size in memory takes its storage again; a page written
    // through a writer needs none unless the sink wants it in hand too (in memory only).
    const bool toDisk = answer.Place == TIEPagePlace::Disk || pageBytes >= kPdfPageInMemoryLimit;
    const bool wanted = writer == nullptr || (inHand && !toDisk);
    if (!wanted || toDisk || image.GetLocation() != ieMemory) image.FreeImage(true);
    if (writer != nullptr && wanted) {
      // Only a help for the sink: a page its writer takes is not refused for want of memory.
      allocated = image.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB) &&
                  image.GetLocation() == ieMemory;
      if (!allocated) image.FreeImage(true);
    } else if (writer == nullptr) {
      if (toDisk) image.MemoryThreshold = 0;
      allocated = image.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB);
      image.MemoryThreshold = threshold;
      if (!allocated)
        refusal = IEBudgetMessage(pageBytes, std::max<int64_t>(IEGetDiskFree(IETempPath()) - IETempDiskReserve, 0));
    }
  } else {
    refusal = answer.Message;
  }
  // The rows, a bounded number at a time, turned from red, green, blue into the image's order:
  // into rows of the writer's length that it writes (and copies into the image's rows while
  // they are at hand), or into the image's rows.
  const int64_t rowsAtOnce = std::clamp<int64_t>(kRowBytesAtOnce / rowBytes, 1, height);
  std::vector<uint8_t> buffer(static_cast<size_t>(rowBytes * rowsAtOnce));
  std::vector<uint8_t> turned;
  if (writer != nullptr) turned.resize(static_cast<size_t>(writer->RowBytes() * rowsAtOnce));
  bool stored = true;
  for (int64_t y = 0; y < height;) {
    const int64_t rows = std::min(rowsAtOnce, height - y);
    if (!tool.ReadExactly(buffer.data(), rows * rowBytes)) return TPageEnd::Broken;
    if (writer != nullptr && stored) {
      for (int64_t k = 0; k < rows; ++k)
        IECopyRGBSwapped(turned.data() + k * writer->RowBytes(), buffer.data() + k * rowBytes,
                         static_cast<int32_t>(width));
      stored = writer->WriteRows(static_cast<int32_t>(y), static_cast<int32_t>(rows), turned.data(), writer->RowBytes());
      for (int64_t k = 0; allocated && k < rows; ++k)
        std::memcpy(image.GetScanline(static_cast<int32_t>(y + k)), turned.data() + k * writer->RowBytes(),
                    static_cast<size_t>(rowBytes));
    } else if (writer == nullptr) {
      // Rows of an image in a file are written without being read first.
      const TIEAccessScope writing(image, ieaWrite);
      for (int64_t k = 0; allocated && k < rows; ++k)
        IECopyRGBSwapped(image.GetScanline(static_cast<int32_t>(y + k)), buffer.data() + k * rowBytes,
                         static_cast<int32_t>(width));
    }
    y += rows;
  }
  if (writer != nullptr) {
    if (!stored) return TPageEnd::NotStored;
    if (!allocated) return TPageEnd::Written;
    image.Full = false;
    return TPageEnd::Read;
  }
  if (!allocated) {
    image.FreeImage(true);
    return TPageEnd::Refused;
  }
  image.ReleaseFileRegions();
  image.Full = false;
  return TPageEnd::Read;
}

}  // namespace

bool RenderPdfPages(const std::string& file, const TPdfInfo& info, int32_t dpi, const std::atomic<bool>& cancel,
                    TPdfPageSink& sink) {
  const auto count = static_cast<int32_t>(info.PageSizes.size());
  std::vector<std::string> refusals(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) refusals[static_cast<size_t>(i)] = PdfPageRefusal(info.PageSizes[static_cast<size_t>(i)], dpi);
  int32_t page = 1;
  TIEBitmap image;  // a page read into an image, taken by the sink or kept for the next page
  while (page <= count) {
    if (cancel) return false;
    if (!refusals[static_cast<size_t>(page - 1)].empty()) {
      if (!sink.Page(page, TPdfPageRead::Refused, nullptr, refusals[static_cast<size_t>(page - 1)])) return false;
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
      const TPageEnd end = tool.Started() ? ReadPage(tool, page, sink, image, refusal) : TPageEnd::Broken;
      if (end == TPageEnd::Stopped) return false;
      if (end == TPageEnd::Broken) break;
      const TPdfPageRead read = end == TPageEnd::Refused     ? TPdfPageRead::Refused
                                : end == TPageEnd::NotStored ? TPdfPageRead::NotStored
                                                             : TPdfPageRead::Read;
      // A large page is averaged down here, off the window's thread, for its thumbnail and the
      // page view fitted to the window, as the page loaders do for the pages of an open.
      if (end == TPageEnd::Read) image.MakePreview([&cancel] { return cancel.load(); });
      if (!sink.Page(page, read, end == TPageEnd::Read ? &image : nullptr, refusal)) return false;
      ++page;
    }
    if (page <= last) {
      // The renderer stopped inside this page: the page fails, the next run starts after it.
      if (cancel || !sink.Page(page, TPdfPageRead::Failed, nullptr, std::string())) return false;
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
