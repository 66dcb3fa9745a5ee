// The fax code of a stored TIFF page (see tiff_stored_ccitt.h).
#include "io/tiff/tiff_stored_ccitt.h"

#include <algorithm>
#include <span>

#include "io/tiff/bit_order.h"
#include "io/tiff/ccitt_decode.h"
#include "io/tiff/ccitt_encode.h"
#include "io/tiff/tiff_stored_page.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

namespace {

constexpr int64_t kCompressionModifiedHuffman = 2;
constexpr int64_t kCompressionGroup3 = 3;
constexpr int64_t kCompressionGroup4 = 4;
constexpr int64_t kPhotometricWhiteIsZero = 0;
constexpr int64_t kPhotometricBlackIsZero = 1;

// Reads a strip of the page, in fill order 1.
bool ReadStrip(const TIFFIFDContext& ifd, uint32_t offset, uint32_t count, bool reversed, std::vector<uint8_t>& data) {
  data.resize(count);
  if (count == 0 || !ifd.ReadAt(offset, data.data(), static_cast<int64_t>(count))) return false;
  if (reversed) ReverseBitsInPlace(data.data(), data.size());
  return true;
}

// The strips of a page joined into one stream (see the header). False when a strip does not
// decode cleanly.
bool JoinStrips(const TIFFIFDContext& ifd, const TIFFStoredStrips& strips, bool reversed,
                const CCITTDecodeOptions& options, int32_t height, std::vector<uint8_t>& out) {
  const bool refersBack = options.coding == CCITTCoding::Group4 || options.coding == CCITTCoding::Group3_2D;
  CCITTEncoder encoder({options.coding, options.width, 1, options.whiteBit});
  if (!encoder.Valid()) return false;
  const size_t rowBytes = CCITTRowBytes(options.width);
  std::vector<uint8_t> row(rowBytes), last(rowBytes), strip;
  const size_t count = strips.Offsets.size();
  const auto rowsPerStrip = static_cast<int32_t>(strips.RowsPerStrip);
  for (size_t k = 0; k < count; ++k) {
    if (!ReadStrip(ifd, strips.Offsets[k], strips.Counts[k], reversed, strip)) return false;
    const int32_t rows = std::min<int32_t>(rowsPerStrip, height - static_cast<int32_t>(k) * rowsPerStrip);
    CCITTDecoder decoder(strip, options);
    uint64_t start = 0;
    int32_t decoded = 0;
    if (k > 0 && refersBack) {
      // Coded against an all-white row in its strip; in the joined stream the row before it is
      // the last row of the strip before.
      if (!decoder.DecodeRow(row) || !encoder.SetReferenceRow(last) || !encoder.EncodeRow(row, out)) return false;
      start = decoder.BitPosition();
      decoded = 1;
      std::swap(row, last);
    }
    if (k + 1 == count) {
      // The last strip's rows and end codes go on as they are.
      if (decoder.Status() != CCITTStatus::Ok) return false;
      encoder.PutCodedBits(strip, start, uint64_t(strip.size()) * 8, out);
      encoder.PadAndFlush(out);
      return true;
    }
    for (; decoded < rows; ++decoded) {
      if (!decoder.DecodeRow(row)) return false;
      std::swap(row, last);
    }
    if (decoder.Status() != CCITTStatus::Ok) return false;
    encoder.PutCodedBits(strip, start, decoder.BitPosition(), out);
  }
  return false;
}

std::optional<TIFFStoredCcitt> PageAsCcitt(TStream& stream) {
  const std::optional<TIFFIFDContext> page = TIFFStoredPageIFD(stream);
  if (!page) return std::nullopt;
  const TIFFIFDContext& ifd = *page;

  const int64_t compression = ifd.TIFFTagValue(tifftag::Compression, 1);
  const int64_t width = ifd.TIFFTagValue(tifftag::ImageWidth, 0);
  const int64_t height = ifd.TIFFTagValue(tifftag::ImageLength, 0);
  const int64_t photometric = ifd.TIFFTagValue(tifftag::Photometric, -1);
  if ((compression != kCompressionModifiedHuffman && compression != kCompressionGroup3 &&
       compression != kCompressionGroup4) ||
      width <= 0 || width > kCCITTMaxWidth || height <= 0 || height > INT32_MAX ||
      ifd.TIFFTagValue(tifftag::SamplesPerPixel, 1) != 1 || ifd.TIFFTagValue(tifftag::BitsPerSample, 1) != 1 ||
      (photometric != kPhotometricWhiteIsZero && photometric != kPhotometricBlackIsZero) ||
      ifd.TIFFTagValue(tifftag::Orientation, 1) != 1)
    return std::nullopt;
  const auto t4Options = static_cast<uint32_t>(ifd.TIFFTagValue(tifftag::T4Options, 0));
  const bool reversed = ifd.TIFFTagValue(tifftag::FillOrder, 1) == 2;
  // Decoded in fill order 1 (the strips are reversed first), white runs as 1 bits.
  std::optional<CCITTDecodeOptions> options =
      CCITTDecodeOptionsForTiff(static_cast<uint16_t>(compression), t4Options, 1, static_cast<int32_t>(width),
                                static_cast<uint16_t>(kPhotometricWhiteIsZero));
  if (!options || options->group4Eol) return std::nullopt;

  const std::optional<TIFFStoredStrips> strips = TIFFStoredPageStrips(ifd, height);
  if (!strips) return std::nullopt;

  TIFFStoredCcitt out;
  out.Width = static_cast<int32_t>(width);
  out.Height = static_cast<int32_t>(height);
  out.K = options->coding == CCITTCoding::Group4 ? -1 : options->coding == CCITTCoding::Group3_2D ? 1 : 0;
  out.BlackIs1 = photometric == kPhotometricBlackIsZero;
  out.EncodedByteAlign = options->coding == CCITTCoding::ModifiedHuffman;
  if (strips->Offsets.size() == 1) {
    if (!ReadStrip(ifd, strips->Offsets[0], strips->Counts[0], reversed, out.Data)) return std::nullopt;
  } else if (!JoinStrips(ifd, *strips, reversed, *options, static_cast<int32_t>(height), out.Data)) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<TIFFStoredCcitt> TIFFPageAsCcitt(TStream& stream) {
  // The page is read whole into memory, in many small reads, as one piece.
  return ReadAsOnePiece(stream, [&stream] { return PageAsCcitt(stream); });
}
