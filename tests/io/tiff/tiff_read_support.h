// Test helpers for the TIFF page reader: reading a file held in memory, and libtiff's tools as
// oracles (tiff2rgba for the colours a reader shows, tiffcp -c none for the stored samples).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/iolzw.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_read.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_fixture.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// A test name made of a text: every character but letters and digits becomes '_'.
inline std::string TestName(std::string text) {
  for (char& ch : text)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return text;
}

// The LZW decoder the input/output unit installs at start-up.
inline void InstallTiffLzw() { IEGlobalTIFFLZWDecompress = TIFFLZWDecompress; }

// One read of a TIFF file held in memory.
struct TiffRead {
  std::unique_ptr<TIEBitmap> image = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params;
  std::unique_ptr<TIEMask> mask;
  bool aborted = false;
  int32_t pages = 0;
};

struct TiffReadOptions {
  int32_t page = 0;
  bool native = false;
  bool wantMask = false;
  bool parametersOnly = false;
  bool exifThumbnail = false;
  std::function<void(TIOParamsVals&)> setup;  // further inputs of the record

  TiffReadOptions& Page(int32_t p) { page = p; return *this; }
  TiffReadOptions& Native(bool n = true) { native = n; return *this; }
  TiffReadOptions& WantMask(bool want = true) { wantMask = want; return *this; }
  TiffReadOptions& ParametersOnly() { parametersOnly = true; return *this; }
  TiffReadOptions& ExifThumbnail() { exifThumbnail = true; return *this; }
  TiffReadOptions& Setup(std::function<void(TIOParamsVals&)> f) { setup = std::move(f); return *this; }
};

// The read into image, which may hold a page already (a reader decodes into the image it is
// given, as the multi-page load does page after page).
inline TiffRead ReadTiffBytesInto(std::unique_ptr<TIEBitmap> image, const std::vector<uint8_t>& bytes,
                                  const TiffReadOptions& options = TiffReadOptions()) {
  InstallTiffLzw();
  TiffRead r;
  r.image = std::move(image);
  r.params = std::make_unique<TIOParamsVals>();
  r.params->SetPageIndex(options.page);
  r.params->IsNativePixelFormat = options.native;
  if (options.setup) options.setup(*r.params);
  TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadTiffPage(r.image.get(), stream, r.pages, r.params.get(), progress, options.wantMask ? &r.mask : nullptr,
                 {.ParamsOnly = options.parametersOnly, .ExifThumbnail = options.exifThumbnail});
  return r;
}

inline TiffRead ReadTiffBytes(const std::vector<uint8_t>& bytes, const TiffReadOptions& options = TiffReadOptions()) {
  return ReadTiffBytesInto(std::make_unique<TIEBitmap>(), bytes, options);
}

inline TiffRead ReadTiffFile(const std::filesystem::path& file, const TiffReadOptions& options = TiffReadOptions()) {
  return ReadTiffBytes(ReadFileBytes(file), options);
}

// Builds TIFF files entry by entry, in either byte order, for tests of damaged and unusual
// structures: values, IFDs and links are laid out exactly as asked, nothing is checked.
class TiffBuilder {
 public:
  struct Entry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> value;  // count values in the file's byte order
  };

  explicit TiffBuilder(bool littleEndian = true) : le_(littleEndian) {
    bytes = {uint8_t(le_ ? 'I' : 'M'), uint8_t(le_ ? 'I' : 'M')};
    Put(bytes, 42, 2);
    Put(bytes, 0, 4);
  }

  // Numbers in the file's byte order.
  std::vector<uint8_t> Numbers(std::initializer_list<uint32_t> values, int size) const {
    std::vector<uint8_t> out;
    for (uint32_t v : values) Put(out, v, size);
    return out;
  }
  Entry Short(uint16_t tag, std::initializer_list<uint32_t> v) const { return {tag, 3, uint32_t(v.size()), Numbers(v, 2)}; }
  Entry Long(uint16_t tag, std::initializer_list<uint32_t> v) const { return {tag, 4, uint32_t(v.size()), Numbers(v, 4)}; }
  Entry LongArray(uint16_t tag, const std::vector<uint32_t>& v) const { return Array(tag, 4, v); }
  Entry ShortArray(uint16_t tag, const std::vector<uint32_t>& v) const { return Array(tag, 3, v); }
  // Numerator and denominator pairs.
  Entry Rational(uint16_t tag, std::initializer_list<uint32_t> pairs, uint16_t type = 5) const {
    return {tag, type, uint32_t(pairs.size() / 2), Numbers(pairs, 4)};
  }
  Entry Bytes(uint16_t tag, uint16_t type, const std::vector<uint8_t>& b) const { return {tag, type, uint32_t(b.size()), b}; }
  Entry Ascii(uint16_t tag, const std::string& text) const {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.push_back(0);
    return Bytes(tag, 2, b);
  }
  // An entry whose count and value field are given as they are, for entries that lie.
  Entry Raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField) const {
    return {tag, type, count, Numbers({valueField}, 4)};
  }

  // Appends bytes at the next even position; returns their offset.
  uint32_t Data(const std::vector<uint8_t>& data) {
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
  }

  // Writes an IFD (long values first, then the entries in the order given, next offset 0) and
  // returns its offset. The first IFD written is linked from the header.
  uint32_t AddIFD(const std::vector<Entry>& entries) {
    std::vector<std::vector<uint8_t>> fields;
    for (const Entry& e : entries) {
      std::vector<uint8_t> field = e.value;
      if (field.size() > 4) {
        const uint32_t at = Data(e.value);
        field.clear();
        Put(field, at, 4);
      }
      field.resize(4, 0);
      fields.push_back(field);
    }
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t ifd = uint32_t(bytes.size());
    Put(bytes, uint32_t(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      Put(bytes, entries[i].tag, 2);
      Put(bytes, entries[i].type, 2);
      Put(bytes, entries[i].count, 4);
      bytes.insert(bytes.end(), fields[i].begin(), fields[i].end());
    }
    links_.push_back(uint32_t(bytes.size()));
    Put(bytes, 0, 4);
    if (links_.size() == 1) Link(-1, ifd);
    return ifd;
  }

  // Sets the next-IFD link of IFD number `from` (-1: the header) to offset.
  void Link(int from, uint32_t offset) {
    const size_t at = from < 0 ? 4 : links_[size_t(from)];
    std::vector<uint8_t> v;
    Put(v, offset, 4);
    std::copy(v.begin(), v.end(), bytes.begin() + long(at));
  }

  // The entries of a plain page with one strip at stripOffset.
  std::vector<Entry> Page(uint32_t width, uint32_t height, uint32_t bits, uint32_t samples, uint32_t photometric,
                          uint32_t compression, uint32_t stripOffset, uint32_t stripBytes) const {
    return {Long(256, {width}),        Long(257, {height}),         Short(258, {bits}),
            Short(259, {compression}), Short(262, {photometric}),   Long(273, {stripOffset}),
            Short(277, {samples}),     Long(278, {height}),         Long(279, {stripBytes})};
  }

  std::vector<uint8_t> bytes;

 private:
  Entry Array(uint16_t tag, uint16_t type, const std::vector<uint32_t>& v) const {
    Entry e{tag, type, uint32_t(v.size()), {}};
    for (uint32_t x : v) Put(e.value, x, type == 3 ? 2 : 4);
    return e;
  }
  void Put(std::vector<uint8_t>& out, uint32_t v, int size) const {
    for (int i = 0; i < size; ++i) out.push_back(uint8_t(v >> (8 * (le_ ? i : size - 1 - i))));
  }

  bool le_;
  std::vector<uint32_t> links_;
};

// A one-page file: the page's entries plus `extra` (later entries replace earlier ones with
// the same tag), one strip of data.
inline std::vector<uint8_t> OnePage(uint32_t w, uint32_t h, uint32_t bits, uint32_t spp, uint32_t photometric,
                                    uint32_t compression, const std::vector<uint8_t>& strip,
                                    std::vector<TiffBuilder::Entry> extra = {}, bool littleEndian = true) {
  TiffBuilder b(littleEndian);
  const uint32_t at = b.Data(strip);
  std::vector<TiffBuilder::Entry> entries = b.Page(w, h, bits, spp, photometric, compression, at, uint32_t(strip.size()));
  for (TiffBuilder::Entry& e : extra) {
    const auto same = std::find_if(entries.begin(), entries.end(), [&](const TiffBuilder::Entry& x) { return x.tag == e.tag; });
    if (same != entries.end())
      *same = e;
    else
      entries.push_back(e);
  }
  b.AddIFD(entries);
  return b.bytes;
}

// Decoded samples of the first page of a file as libtiff gives them: top row first, samples of a
// pixel together, rows without padding.
struct OracleImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t samples = 0;
  int32_t bits = 8;
  uint16_t photometric = 0;
  std::vector<uint8_t> data;
  const uint8_t* Pixel(int32_t x, int32_t y) const {
    return data.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(samples) * size_t(bits / 8);
  }
};

namespace detail {
inline std::optional<OracleImage> OracleFrom(const std::vector<uint8_t>& file) {
  const auto page = ParseStoredPage(file);
  if (!page || page->compression != 1 || page->width <= 0 || page->height <= 0) return std::nullopt;
  OracleImage o;
  o.width = page->width;
  o.height = page->height;
  o.samples = page->samplesPerPixel;
  o.bits = page->bitsPerSample;
  o.photometric = page->photometric;
  for (const auto& s : page->strips) o.data.insert(o.data.end(), s.begin(), s.end());
  const size_t need = size_t(o.width) * size_t(o.height) * size_t(o.samples) * size_t(o.bits / 8);
  if (o.bits % 8 != 0 || o.data.size() < need) return std::nullopt;
  o.data.resize(need);
  // The walker reads samples as stored; 16-bit samples of a big-endian copy are swapped here.
  if (file[0] == 'M' && o.bits == 16)
    for (size_t i = 0; i + 1 < o.data.size(); i += 2) std::swap(o.data[i], o.data[i + 1]);
  return o;
}
}  // namespace detail

// libtiff's RGBA rendering of the first page (tiff2rgba), 8 bits per sample, 4 samples.
inline std::optional<OracleImage> LibtiffRgba(const TempDir& dir, const std::filesystem::path& in) {
  const auto out = dir / "oracle_rgba.tif";
  std::filesystem::remove(out);
  if (RunTool({"tiff2rgba", "-c", "none", in.string(), out.string()}) != 0 || !std::filesystem::exists(out))
    return std::nullopt;
  auto o = detail::OracleFrom(ReadFileBytes(out));
  if (o && (o->samples != 4 || o->bits != 8)) return std::nullopt;
  return o;
}

// libtiff's stored samples of the first page, decompressed, contiguous and little-endian. The
// data is decompressed first, as libtiff interleaves separate planes only of plain strips.
inline std::optional<OracleImage> LibtiffSamples(const TempDir& dir, const std::filesystem::path& in) {
  const auto plain = dir / "oracle_plain.tif";
  const auto out = dir / "oracle_samples.tif";
  std::filesystem::remove(plain);
  std::filesystem::remove(out);
  if (RunTool({"tiffcp", "-c", "none", "-s", in.string(), plain.string()}) != 0 ||
      RunTool({"tiffcp", "-c", "none", "-p", "contig", "-L", plain.string(), out.string()}) != 0)
    return std::nullopt;
  return detail::OracleFrom(ReadFileBytes(out));
}

// Pillow's decode of the first page: its mode ("RGBA", "I;16", "I", ...) and every channel
// value, pixels in row order. None when Pillow is missing or refuses the file.
struct PillowImage {
  std::string mode;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<int64_t> values;
};

inline std::optional<PillowImage> PillowDecode(const std::filesystem::path& file) {
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "print(im.mode, im.width, im.height)\n"
      "print(*[v for p in im.getdata() for v in (p if isinstance(p, tuple) else (p,))])\n";
  std::string out;
  if (RunTool({"/usr/bin/python3", "-c", script, file.string()}, &out) != 0) return std::nullopt;
  std::istringstream text(out);
  PillowImage image;
  if (!(text >> image.mode >> image.width >> image.height)) return std::nullopt;
  for (int64_t v; text >> v;) image.values.push_back(v);
  return image;
}

// The largest channel difference between the image's colours and the oracle's RGB, and where it
// is. With associatedAlpha, the oracle's colours (premultiplied, as libtiff shows associated
// alpha) are divided by its alpha first, as the reader does.
struct ColourDiff {
  int max = 0;
  int32_t x = -1;
  int32_t y = -1;
};

inline ColourDiff CompareColours(TIEBitmap& image, const OracleImage& oracle, bool associatedAlpha = false) {
  ColourDiff d;
  for (int32_t y = 0; y < oracle.height; ++y)
    for (int32_t x = 0; x < oracle.width; ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      const int ours[3] = {c.r, c.g, c.b};
      const uint8_t* o = oracle.Pixel(x, y);
      for (int k = 0; k < 3; ++k) {
        const int want = associatedAlpha ? std::min(255, o[k] * 255 / std::max<int>(o[3], 1)) : o[k];
        const int diff = std::abs(ours[k] - want);
        if (diff > d.max) d = ColourDiff{diff, x, y};
      }
    }
  return d;
}

// Compares an image of a native pixel format with libtiff's stored samples: every channel
// equals its sample (the high byte of a 16-bit sample in an 8-bit channel), or its complement
// when `inverted`. Empty when all agree, else where the first difference is.
inline std::string NativeSampleMismatch(TIEBitmap& image, const OracleImage& oracle, bool inverted) {
  if (image.GetWidth() != oracle.width || image.GetHeight() != oracle.height) return "size differs";
  const TIEPixelFormat format = image.GetPixelFormat();
  const int32_t channels = IEChannelsPerPixel[format];
  const int32_t channelBytes = IEBitsPerPixel[format] / 8 / channels;
  const int32_t sampleBytes = oracle.bits / 8;
  for (int32_t y = 0; y < oracle.height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < oracle.width; ++x)
      for (int32_t k = 0; k < channels; ++k) {
        const uint8_t* ours = row + size_t(x * channels + k) * size_t(channelBytes);
        const uint32_t got = channelBytes == 2 ? uint32_t(ours[0] | ours[1] << 8) : ours[0];
        const uint8_t* s = oracle.Pixel(x, y) + k * sampleBytes;
        uint32_t want = sampleBytes == 2 ? uint32_t(s[0] | s[1] << 8) : s[0];
        if (sampleBytes > channelBytes) want >>= 8;
        if (inverted) want = (channelBytes == 2 ? 65535u : 255u) - want;
        if (got != want)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(k) + ": " +
                 std::to_string(got) + " instead of " + std::to_string(want);
      }
  }
  return {};
}

}  // namespace kestrava::test
