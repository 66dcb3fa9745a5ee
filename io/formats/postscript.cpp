// The PostScript writer (see postscript.h). Every line ends with CR LF.
#include "io/formats/postscript.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "core/ieansitext.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "core/iepackbits.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "core/ietextencoding.h"
#include "io/formats/page_coding.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "platform/tstream.h"

namespace {

// Most pages' data fit in a buffer of this size without growing it; a small page reserves
// twice its pixel bytes (ASCII85 adds a quarter to the coded data).
constexpr size_t kPageDataReserve = size_t{8} << 20;
// "%%Pages: " and the count padded to six characters: the line keeps its length up to 99999.
constexpr std::string_view kPagesLabel = "%%Pages: ";
constexpr size_t kPagesCountWidth = 6;
// Matches ReadPageCount, which takes five characters after the label: a six-digit count would be
// read back without its last digit.
constexpr int32_t kMostPages = 99999;
constexpr std::string_view kCreator = "Kestrava";

// Values of PS_Compression, narrowed by the kind of page: a bilevel page treats psJpeg as Group 4,
// and a colour page uses run lengths for everything except psJpeg.
enum TPsCompression : uint8_t {
  psRunLength = 0,
  psG4 = 1,
  psG3 = 2,
  psJpeg = 3,
};

std::string Num(int64_t value) { return IEIntToStrAnsi(value); }

void WriteLine(TStream& stream, const std::string& text) { IEStreamWriteLine(stream, text); }

// Text already at or over the width comes back whole, not cut: "12" padded to 6 gains four spaces,
// while a seven-character text keeps its seven.
std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A comment's text: printable ASCII as it is; anything else (control characters that would end
// the comment and start PostScript code, bytes above 127 in a 7-bit clean file) as a
// PostScript string with octal escapes.
std::string CommentText(const std::string& text) {
  // Bytes above 127 fail this test whether char is signed (they are negative, below 0x20) or
  // unsigned (they are not below 0x7F).
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  // Plain text that starts with '(' is escaped too, since a reader would take it for the start of
  // a PostScript string.
  if (plain && (text.empty() || text.front() != '(')) return text;
  std::string out = "(";
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Room for a backslash, three octal digits and the terminating null: a line feed (10)
      // becomes \012. Three fixed digits keep a digit that follows in the text from joining the
      // escape.
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    } else {
      out += c;
    }
  }
  return out + ")";
}

// Day name, month name, day, time and year in the user's locale, or in English when the
// locale's names are not plain ASCII (the file declares itself 7-bit clean).
std::string CreationDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  // strftime returns 0 when the result does not fit and leaves the buffer unspecified, so the
  // length test has to come before strlen reads it.
  if (std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local) > 0 &&
      std::all_of(text, text + std::strlen(text), [](char c) { return c >= 0x20 && c < 0x7F; }))
    return text;
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[static_cast<size_t>(local.tm_wday) % 7],
                kMonths[static_cast<size_t>(local.tm_mon) % 12], local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, local.tm_year + 1900);
  return text;
}

void AppendASCII85(std::span<const uint8_t> bytes, std::string& out) {
  int64_t characters = 0;
  IEASCII85EncodeBuffer(bytes, out, characters);
}

// Packs first and wraps the result in ASCII85, so the PostScript side has to name the filters the
// other way round: ASCII85Decode, then RunLengthDecode.
void AppendRunLengthASCII85(std::span<const uint8_t> bytes, std::string& out) {
  std::vector<uint8_t> coded;
  IEPackBitsEncode(bytes, coded);
  AppendASCII85(coded, out);
}

// A view into the stream's own memory, not a copy: use it while the stream lives and before
// anything more is written to it.
std::span<const uint8_t> Bytes(TMemoryStream& stream) {
  return {static_cast<const uint8_t*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

// One page's image operands after the matrix: the data source lines and the image operator
// with the encoded data.
struct TPageImage {
  // Written ahead of %%BeginData and so not part of its byte count, which covers operatorLine and
  // data.
  std::vector<std::string> sourceLines;
  std::string operatorLine;
  std::string data;
};

void EncodeBilevelPage(TIEBitmap& image, uint8_t compression, TIEProgressInfo& progress, TPageImage& page) {
  const std::string w = Num(image.GetWidth());
  const std::string h = Num(image.GetHeight());
  if (compression == psRunLength) {
    AppendRunLengthASCII85(IECollectBilevelRows(image, progress), page.data);
    page.sourceLines.push_back("currentfile /ASCII85Decode filter /RunLengthDecode filter");
  } else {
    // CCITT Group 3 when asked for, otherwise Group 4 (JPEG has no 1-bit form).
    const bool group4 = compression != psG3;
    TMemoryStream coded;
    IEEncodeBilevelCcitt(image, coded, group4, progress);
    AppendASCII85(Bytes(coded), page.data);
    // K -1 selects Group 4 and a positive K mixed one- and two-dimensional Group 3. With
    // EndOfBlock false the decoder stops after Rows rows instead of looking for an end marker, so
    // Columns and Rows must be the size of the encoded image.
    page.sourceLines.push_back(std::string("currentfile /ASCII85Decode filter << /K ") + (group4 ? "-1" : "1") +
                               " /BlackIs1 true /Columns " + w + " /Rows " + h +
                               " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                               "/CCITTFaxDecode filter");
  }
  page.operatorLine = "image";
}

void EncodeColourPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, TPageImage& page) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  if (params.PS_Compression == psJpeg) {
    TMemoryStream jpeg;
    const int32_t components = IEWriteDocumentJpeg(jpeg, image, params, progress);
    AppendASCII85(Bytes(jpeg), page.data);
    // "false" tells colorimage that one source delivers all components interleaved. The component
    // count comes from the JPEG writer, so the operand agrees with the data it produced.
    page.sourceLines = {"currentfile /ASCII85Decode filter << >> /DCTDecode filter", "false " + Num(components)};
  } else {
    // One RunLength block per channel of every row, each consumed by one readstring.
    std::vector<uint8_t> channel(static_cast<size_t>(width));
    TIERowProgress report(progress, height);
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = image.GetScanline(y);  // blue, green, red
      // Red, green, blue is the order in which colorimage calls its three sources. For x = 1 the
      // samples come from bytes 5, 4 and 3 of the row.
      for (const int offset : {2, 1, 0}) {
        for (int32_t x = 0; x < width; ++x) channel[static_cast<size_t>(x)] = row[3 * x + offset];
        AppendRunLengthASCII85(channel, page.data);
      }
      report.Advance();
    }
    const std::string w = Num(width);
    // Each string holds exactly one channel of one row, so one readstring fills it: a page 200
    // pixels wide defines three 200-byte strings.
    page.sourceLines = {"/rstr " + w + " string def", "/gstr " + w + " string def", "/bstr " + w + " string def"};
    // colorimage runs these procedures again for every row, and each run opens new filters on the
    // file. That is why the blocks are encoded separately and must lie in the order rstr, gstr,
    // bstr. The pop drops the success flag of readstring.
    for (const char* name : {"rstr", "gstr", "bstr"})
      page.sourceLines.push_back(std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + name +
                                 " readstring pop}");
    // "true" announces a separate source per component, here the three procedures above.
    page.sourceLines.push_back("true 3");
  }
  page.operatorLine = "colorimage";
}

// The count in the "%%Pages: " line at the context's offset; 1 when it holds no number.
int32_t ReadPageCount(const TIEPSWriterContext& context, TStream& stream) {
  char line[15] = {};
  stream.SetPosition(context.PagesLineOffset);
  const int64_t got = stream.Read(line, sizeof line);
  // Skips the nine characters of the label and takes up to five more: "%%Pages: 12" with its
  // padding gives "12" after trimming. A read of nine bytes or fewer gives an empty text and so
  // the default.
  const std::string count =
      IETrimAnsi(got > 9 ? std::string_view(line + 9, static_cast<size_t>(std::min<int64_t>(got, 14) - 9)) : "");
  return IEStrToIntDefAnsi(count, 1);
}

void WritePageBody(TStream& stream, TIEBitmap& image, TIOParamsVals& params, int32_t pageNumber,
                   TPageImage& page) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  int32_t placedWidth = 0;
  int32_t placedHeight = 0;
  IEFitSizeInBox(width, height, params.PS_PaperWidth, params.PS_PaperHeight, placedWidth, placedHeight);
  std::string text;
  const auto line = [&](const std::string& s) { text += s + "\r\n"; };
  line("%%Page: " + Num(pageNumber) + " " + Num(pageNumber));
  // Moves the origin to the top of the paper, and the negative height in the scale makes y run
  // downwards, so the first row lands at the top. An image placed 400 points high on paper of 842
  // covers y from 842 down to 442.
  line("0 " + Num(params.PS_PaperHeight) + " translate");
  line(Num(placedWidth) + " -" + Num(placedHeight) + " scale");
  // BitsPerSample must already describe this page, so IETakeDocumentPage has to run before this.
  line(Num(width) + " " + Num(height) + " " + Num(params.BitsPerSample));
  line("[ " + Num(width) + " 0 0 " + Num(height) + " 0 0 ]");
  for (const std::string& s : page.sourceLines) line(s);
  const std::string operatorLine = page.operatorLine + "\r\n";
  // The count includes the operator line with its CR LF: "image" makes 7 bytes, so 1000 bytes of
  // data are announced as 1007.
  line("%%BeginData:      " + Num(static_cast<int64_t>(operatorLine.size() + page.data.size())) + " ASCII Bytes");
  text += operatorLine;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.WriteBuffer(page.data.data(), static_cast<int64_t>(page.data.size()));
  WriteLine(stream, "%%EndData");
  // showpage also resets the transformation, so the next page's translate and scale do not build
  // on this one's.
  WriteLine(stream, "showpage");
}

}  // namespace

std::unique_ptr<TIEPSWriterContext> BeginPostScript(TStream& stream, TIOParamsVals& params) {
  auto context = std::make_unique<TIEPSWriterContext>();
  WriteLine(stream, "%!PS-Adobe-3.0");
  WriteLine(stream, "%%Creator: " + std::string(kCreator));
  WriteLine(stream, "%%Title: " + CommentText(params.PS_Title));
  WriteLine(stream, "%%CreationDate: " + CreationDate());
  WriteLine(stream, "%%DocumentData: Clean7Bit");
  WriteLine(stream, "%%LanguageLevel: 2");
  // Taken before the line is written, because AddPostScriptPage later overwrites the line from its
  // first character.
  context->PagesLineOffset = stream.Position();
  WriteLine(stream, std::string(kPagesLabel) + PadRight("0", kPagesCountWidth));
  // Widened to 64 bits so that the subtraction cannot overflow for any paper size. Paper of 595 by
  // 842 gives "0 0 594 841".
  WriteLine(stream, "%%BoundingBox: 0 0 " + Num(int64_t{params.PS_PaperWidth} - 1) + " " +
                        Num(int64_t{params.PS_PaperHeight} - 1));
  WriteLine(stream, "%%EndComments");
  context->EndOffset = stream.Position();
  return context;
}

void AddPostScriptPage(TIEPSWriterContext& context, TStream& stream, TIEBitmap& image, TIOParamsVals& params,
                       TIEProgressInfo& progress) {
  if (!IETakeDocumentPage(image, params.PS_PaperWidth, params.PS_PaperHeight, params, progress)) return;
  const bool bilevel = image.GetPixelFormat() == ie1g;
  TPageImage page;
  const size_t pixelBytes = static_cast<size_t>(image.GetRowLen()) * static_cast<size_t>(image.GetHeight());
  // A 100 by 100 colour page has 30000 pixel bytes and reserves 61024; large pages stop at
  // kPageDataReserve and grow from there if they must.
  page.data.reserve(std::min(kPageDataReserve, 2 * pixelBytes + 1024));
  try {
    if (bilevel) EncodeBilevelPage(image, params.PS_Compression, progress, page);
    else EncodeColourPage(image, params, progress, page);
  } catch (const std::exception&) {
    progress.SetAborting();
  }
  // The page is fully encoded before the stream is touched, so a failed or cancelled page leaves
  // the count and the earlier pages as they were.
  if (progress.IsAborting()) return;

  const int32_t count = ReadPageCount(context, stream);
  if (count >= kMostPages) {
    progress.SetAborting();
    return;
  }
  // ReadPageCount has moved the position, so it is set again before the rewrite.
  stream.SetPosition(context.PagesLineOffset);
  const std::string pagesLine = std::string(kPagesLabel) + PadRight(Num(count + 1), kPagesCountWidth);
  // Writes 15 characters without a line end: the CR LF from BeginPostScript stays in place and
  // nothing after it shifts.
  stream.WriteBuffer(pagesLine.data(), static_cast<int64_t>(pagesLine.size()));
  stream.SetPosition(context.EndOffset);
  WritePageBody(stream, image, params, count + 1, page);
  // Moved on after the page body is written, so the next page or the trailer follows directly.
  context.EndOffset = stream.Position();
}

void EndPostScript(std::unique_ptr<TIEPSWriterContext> context, TStream& stream) {
  if (context == nullptr) return;
  // The position is set explicitly because an abandoned page may have left it in the header, just
  // after the count it read.
  stream.SetPosition(context->EndOffset);
  WriteLine(stream, "%%Trailer");
  WriteLine(stream, "%%EOF");
}

void WritePostScript(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  std::unique_ptr<TIEPSWriterContext> context = BeginPostScript(stream, params);
  AddPostScriptPage(*context, stream, image, params, progress);
  // Runs even when the page failed: the stream then holds a header with count 0 and a trailer, and
  // the caller learns of the failure from the abort flag.
  EndPostScript(std::move(context), stream);
}
