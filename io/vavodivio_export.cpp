// The image as source text: the encoded bytes as a Pascal or C array or as Base64, or the
// pixels themselves as a text picture.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/ieansitext.h"
#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "core/ietextencoding.h"
#include "io/vavodivio.h"

namespace {

// Collected items are written out as one line once the line is longer than this.
constexpr size_t kLineLength = 70;
constexpr int32_t kBase64LineLength = 76;
// Characters of the text picture, darkest first.
constexpr std::string_view kShades = "W@#*+:., ";

void WriteText(TStream& out, std::string_view text) { out.WriteBuffer(text.data(), static_cast<int64_t>(text.size())); }
void WriteText(TStream& out, std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) WriteText(out, piece);
}

// The array name: the file's base name with its first "." turned into "_" and every other
// character that cannot stand in an identifier turned into "_" too.
std::string IdentifierOf(const std::string& fileName) {
  std::string name = IEExtractFileNameW(fileName);
  if (const size_t dot = name.find('.'); dot != std::string::npos) name[dot] = '_';
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) name = std::string(1, '_') + name;
  return name;
}

// The bytes as items (prefix and two hexadecimal digits) separated by ",", written as a line
// whenever the collected text exceeds kLineLength; the last item is followed by `close`.
void WriteByteItems(TStream& out, const uint8_t* data, int64_t size, std::string_view prefix,
                    std::string_view indent, std::string_view close) {
  std::string line;
  for (int64_t i = 0; i < size; ++i) {
    line += prefix;
    line += IEIntToHexAnsi(data[i], 2);
    line += i + 1 < size ? std::string_view(",") : close;
    if (line.size() > kLineLength || i + 1 == size) {
      WriteText(out, indent);
      WriteText(out, line);
      WriteText(out, "\n");
      line.clear();
    }
  }
}

// One line per row, one character per pixel, by the pixel's grey level.
void WriteTextPicture(TStream& out, TIEBitmap& image) {
  std::string line;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    line.clear();
    const auto* pixels = reinterpret_cast<const TIERGBTriple*>(image.GetScanline(y));
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple& p = pixels[x];
      const int32_t grey = (p.r * IEGrayWeightRed + p.g * IEGrayWeightGreen + p.b * IEGrayWeightBlue) / 100;
      // White scales to one past the table; it takes the brightest character.
      const size_t index = std::min<size_t>(static_cast<size_t>(std::nearbyint(grey / 255.0 * 9)), kShades.size() - 1);
      line += kShades[index];
    }
    line += '\n';
    WriteText(out, line);
  }
}

// The encoded bytes as a Pascal array (mode 0), a C byte list (1) or Base64 lines (2).
void WriteEncoded(const std::string& fileName, TMemoryStream& encoded, uint8_t mode) {
  const auto* data = static_cast<const uint8_t*>(encoded.Memory());
  const int64_t size = encoded.Size();
  TIEWideFileStream out(fileName, fmCreate);
  const std::string name = IdentifierOf(fileName);
  const std::string count = std::to_string(size);
  if (mode == 0) {
    WriteText(out, {"const\n  ", name, "_Size = ", count, ";\n  ", name, " : array [0..", name, "_Size-1] of byte = (\n"});
    WriteByteItems(out, data, size, "$", "    ", ");");
  } else if (mode == 1) {
    WriteText(out, {"\\\\ Size=", count, "\n"});
    WriteByteItems(out, data, size, "0x", "", "");
  } else {
    encoded.Seek(0, soBeginning);
    IEBase64EncodeStreamToText(encoded, out, kBase64LineLength);
  }
}

}  // namespace

void TVavodIvIO::ExportAsSourceCode(const std::string& fileName, TIOFileType fileType, uint8_t mode) {
  if (HandOff([this, fileName, fileType, mode] { ExportAsSourceCode(fileName, fileType, mode); })) return;
  constexpr uint8_t kTextPicture = 3;
  Aborting = true;
  try {
    if (mode == kTextPicture && PrepareBitmap({ie24RGB})) {
      TIEWideFileStream out(fileName, fmCreate);
      WriteTextPicture(out, *IEBitmap);
      Aborting = false;
    } else if (mode < kTextPicture) {
      TMemoryStream encoded;
      EncodeToStream(encoded, fileType, false);
      if (!Aborting) WriteEncoded(fileName, encoded, mode);
    }
  } catch (const std::exception&) {
    Aborting = true;
  }
  DoFinishWork();
}
