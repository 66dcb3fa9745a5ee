// PDF and MDI import without a window (see pdf_import.h).
#include "app/acquire/pdf_import.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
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

std::string PdfInfoRefusal(std::string_view errors) {
  std::string_view last, error;
  for (size_t start = 0; start < errors.size();) {
    size_t end = errors.find('\n', start);
    if (end == std::string_view::npos) end = errors.size();
    std::string_view line = errors.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    last = line;
    if (line.find("Error") != std::string_view::npos) error = line;
  }
  return std::string(error.empty() ? last : error);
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
    return FillPlaceholders(MsgText("MsgPdfPageTooLarge"), {{"%n", std::to_string(dpi)},
                                                            {"%n1", whole(width)},
                                                            {"%n2", whole(height)},
                                                            {"%n3", whole(std::ceil(width * 3 * height / kMB))},
                                                            {"%n4", std::to_string(kPdfRenderLimit / kMB)}});
  }
  // The renderer holds the page while the program reads it into memory or onto the disk.
  const TIEBudgetAnswer answer = IEAskDecodeBudget(bytes, bytes < kPdfPageInMemoryLimit ? bytes : 0);
  if (!answer.Allowed()) return ReasonText(answer.Reason);
  if (bytes >= kPdfPageInMemoryLimit && !IETempDiskCanTake(IETempPath(), bytes))
    return ReasonText(IEBudgetReason(bytes, IETempDiskRoom(IETempPath())));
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
  // The renderer writes a page a row at a time, which its output gathers into system calls of
  // 4 KB: a call for every 4 KB costs the system more than copying them. Gathered into pieces
  // of 32 KB (stdbuf sets the size of its output's buffer), the calls are an eighth as many,
  // which costs the renderer about a third less time, on a quiet machine and beside builds
  // alike. "-progress" has the renderer write a line to its standard error for every page it
  // has written, which wakes the reader.
  command.Program = "stdbuf";
  command.Arguments = {"-o32K", "pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(first),
                       "-l", std::to_string(last), Absolute(file), "-progress"};
  return command;
}

namespace {

// The longest the rendering waits for a word from the renderer (a page written, or its end)
// before it looks at the renderer's file, and at the cancel flag, again.
constexpr int32_t kWatchMs = 100;
// The most a page's header may take (comments included).
constexpr int64_t kPpmHeaderRoom = 4096;

// The header of a binary PPM picture with samples of 8 bits ("P6", width, height, 255, each
// after white space, comments allowed, one white space after the last) at the start of text:
// its length; 0 while text may still grow into one; -1 for anything else or a picture larger
// than the renderer is asked for.
int64_t PpmHeader(std::string_view text, int64_t& width, int64_t& height) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (!std::string_view("P6").starts_with(text.substr(0, 2))) return -1;
  size_t at = 2;
  int64_t values[3] = {0, 0, 0};
  for (int64_t& value : values) {
    // White space and comments, then the digits, then one white space.
    for (;;) {
      if (at >= text.size()) return 0;
      if (text[at] == '#') {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return 0;
        at = end + 1;
      } else if (blank(text[at])) {
        ++at;
      } else {
        break;
      }
    }
    int32_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
      if (++digits > 10) return -1;
      value = value * 10 + (text[at] - '0');
    }
    if (at >= text.size()) return 0;
    if (digits == 0 || !blank(text[at])) return -1;
    ++at;
  }
  width = values[0];
  height = values[1];
  const int64_t bytes = IEPageBytes(width, height, ie24RGB);
  return values[2] == 255 && bytes > 0 && bytes <= kPdfRenderLimit ? static_cast<int64_t>(at) : -1;
}

// A page the renderer has written whole into out at position: handed to the sink where it lies,
// or, a large page, copied into an image of its own on the temporary disk with its reduced
// preview (off the window's thread, as the page loaders make theirs), its samples in out given
// back. False when the sink stops the rendering.
bool HandOver(const std::shared_ptr<TIEPackedRowsFile>& out, int32_t page, int64_t position, int32_t width,
              int32_t height, const std::atomic<bool>& cancel, TPdfPageSink& sink) {
  if (IEPageBytes(width, height, ie24RGB) < kPdfPageInMemoryLimit) {
    const TPdfPageRows rows{out, position, width, height};
    return sink.Page(page, TPdfPageRead::Read, &rows, nullptr, std::string());
  }
  TIEBitmap image;
  image.MemoryThreshold = 0;
  bool read = image.Allocate(width, height, ie24RGB);
  if (read) {
    const TIEAccessScope writing(image, ieaWrite);
    read = out->ReadRows(position, width, height, [&image](int32_t y) { return image.GetScanline(y); });
  }
  out->Release(position, int64_t{width} * 3 * height);
  if (!read) {
    const int64_t bytes = IEPageBytes(width, height, ie24RGB);
    return sink.Page(page, TPdfPageRead::Refused, nullptr, nullptr,
                     ReasonText(IEBudgetReason(bytes, IETempDiskRoom(IETempPath()))));
  }
  image.ReleaseFileRegions();
  image.Full = false;
  image.MakePreview([&cancel] { return cancel.load(); });
  return sink.Page(page, TPdfPageRead::Read, nullptr, &image, std::string());
}

// One renderer run for pages first to last, written into a file of their own that the disk
// sets aside for them first; each page goes to the sink once its samples are all written. The
// page to go on from: last + 1, or the page after the one the renderer broke off in (crashed,
// hung, wrote what is not a page, or more than the pages can take), which fails; 0 when the
// rendering stops (cancel or the sink).
int32_t RenderRun(const std::string& file, const TPdfInfo& info, int32_t dpi, int32_t first, int32_t last,
                  const std::atomic<bool>& cancel, TPdfPageSink& sink) {
  // The samples of the pages as their sizes say, and what the file may hold at most: every
  // page a pixel wider and taller (the renderer rounds its own way) with a header.
  int64_t samples = 0, room = 0;
  for (int32_t p = first; p <= last; ++p) {
    const TPdfInfo::TSize& size = info.PageSizes[static_cast<size_t>(p - 1)];
    samples += PdfPageBytes(size, dpi) + kPpmHeaderRoom;
    room += IEPageBytes(PdfPixels(size.Width, dpi) + 1, PdfPixels(size.Height, dpi) + 1, ie24RGB) + kPpmHeaderRoom;
  }
  const std::shared_ptr<TIEPackedRowsFile> out = TIEPackedRowsFile::Create(IETempPath());
  if (out == nullptr || !out->Reserve(0, samples))
    return sink.Page(first, TPdfPageRead::NotStored, nullptr, nullptr, std::string()) ? first + 1 : 0;
  TToolIntoFile tool(PdfPagesCommand(file, first, last, dpi), out->Handle());
  int32_t page = first;
  int64_t at = 0;    // where the page's header begins
  int64_t seen = 0;  // the size of the file when it last grew
  QDeadlineTimer idle(kPdfPageMs);
  bool ended = !tool.Started(), broken = false;
  std::string head;
  while (page <= last && !broken) {
    if (cancel) return 0;
    const int64_t size = out->Size();
    if (size != seen) {
      seen = size;
      idle.setRemainingTime(kPdfPageMs);
    }
    // Every page whose samples are all there goes to the sink.
    while (page <= last) {
      head.resize(static_cast<size_t>(std::clamp<int64_t>(size - at, 0, kPpmHeaderRoom)));
      if (!head.empty() && ::pread(out->Handle(), head.data(), head.size(), at) != static_cast<ssize_t>(head.size()))
        head.clear();
      int64_t width = 0, height = 0;
      const int64_t length = PpmHeader(head, width, height);
      if (length < 0 || (length == 0 && static_cast<int64_t>(head.size()) == kPpmHeaderRoom)) broken = true;
      if (length <= 0 || at + length + width * 3 * height > size) break;
      if (!HandOver(out, page, at + length, static_cast<int32_t>(width), static_cast<int32_t>(height), cancel, sink))
        return 0;
      at += length + width * 3 * height;
      ++page;
    }
    // A renderer that ended, fell silent or writes more than its pages inside a page broke off.
    if (page <= last && (ended || size > room || idle.hasExpired())) broken = true;
    if (page <= last && !broken) ended = tool.Wait(kWatchMs);
  }
  const QDeadlineTimer linger(kMinLingerMs);
  while (!broken && !tool.Wait(static_cast<int32_t>(linger.remainingTime())) && !linger.hasExpired()) {
  }
  tool.Stop();
  // What lies past the last whole page, and what the disk set aside beyond it, goes back.
  out->Release(at, std::max(samples, out->Size()) - at);
  if (page > last) return page;
  return !cancel && sink.Page(page, TPdfPageRead::Failed, nullptr, nullptr, std::string()) ? page + 1 : 0;
}

}  // namespace

bool RenderPdfPages(const std::string& file, const TPdfInfo& info, int32_t dpi, const std::atomic<bool>& cancel,
                    TPdfPageSink& sink) {
  const auto count = static_cast<int32_t>(info.PageSizes.size());
  std::vector<std::string> refusals(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) refusals[static_cast<size_t>(i)] = PdfPageRefusal(info.PageSizes[static_cast<size_t>(i)], dpi);
  int32_t page = 1;
  while (page <= count) {
    if (cancel) return false;
    if (!refusals[static_cast<size_t>(page - 1)].empty()) {
      if (!sink.Page(page, TPdfPageRead::Refused, nullptr, nullptr, refusals[static_cast<size_t>(page - 1)])) return false;
      ++page;
      continue;
    }
    // One run for this page and every page after it up to the next refused one.
    int32_t last = page;
    while (last < count && refusals[static_cast<size_t>(last)].empty()) ++last;
    page = RenderRun(file, info, dpi, page, last, cancel, sink);
    if (page == 0) return false;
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
