// Old-style JPEG pages of TIFF files (see tiff_oldjpeg.h).
#include "io/tiff/tiff_oldjpeg.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "io/tiff/tiff_block.h"
#include "io/tiff/tiff_decode.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_jpeg.h"
#include "io/tiff/tiff_vars.h"

namespace {

// The strips of an interchange-header page carry scans of a frame declared for the whole page;
// libjpeg warns when a strip's data ends, which is expected, so only errors and missing rows
// count as damage there.
class StripJpegRows final : public TIFFRowSource {
 public:
  explicit StripJpegRows(TIFFJpegRows& rows) : rows_(rows) {}
  const uint8_t* NextRow(uint8_t* work) override { return rows_.NextRow(work); }
  bool Damaged() const override { return rows_.Failed(); }

 private:
  // Borrowed, not owned: the decoder it refers to must outlive this wrapper, as it does in
  // DecodeStrips, where both are locals of one loop turn.
  TIFFJpegRows& rows_;
};

// Up to limit bytes at offset, as far as the stream holds them.
std::vector<uint8_t> ReadUpTo(const TIFFIFDContext& context, int64_t offset, int64_t limit) {
  // A negative offset, or one at or past the end, leaves 0 bytes available; with 1000 bytes in the
  // stream, offset 990 and limit 64 give 10.
  const int64_t available = offset >= 0 && offset < context.Available() ? context.Available() - offset : 0;
  std::vector<uint8_t> data(size_t(std::clamp<int64_t>(limit, 0, available)));
  // A failed read also ends as an empty vector, so callers have one case to handle.
  if (!data.empty() && !context.ReadAt(offset, data.data(), int64_t(data.size()))) data.clear();
  return data;
}

// The layout of JPEG rows of the given number of components: grey or colour.
TTIFFVars RowVars(const TTIFFVars& page, int32_t components) {
  // Starts from an empty record, so the page's stored photometric, size and strip fields don't
  // reach the row converter; only Params is carried over.
  TTIFFVars vars;
  vars.Photometric = components == 1 ? 1 : 2;
  vars.SamplesPerPixel = components;
  vars.BitsPerSample = 8;
  vars.Compression = 7;
  vars.Params = page.Params;
  return vars;
}

// Whether colour rows are to come from the JPEG decoder as blue, green, red.
bool ColourAsBGR(const TTIFFVars& page) { return TIFFRowConverter::JpegRowsAsBGR(RowVars(page, 3), ie24RGB); }

// The page decoder for JPEG rows of the given number of components.
struct JpegPage {
  TTIFFVars vars;
  std::optional<TIFFBlockDecoder> decoder;

  JpegPage(const TIFFIFDContext& context, const TTIFFVars& page, TIEBitmap& image, TIEProgressInfo& progress,
           int32_t components)
      : vars(RowVars(page, components)) {
    // Takes the member vars, which describes the decoded rows, not the page argument, which
    // describes the stored data.
    decoder.emplace(context, vars, image, progress, true, false);
  }
};

bool Fits(int64_t width, int64_t height, const TIFFPageLimits& limits) {
  // The sides are tested before the product, which is formed in 64 bits; 4000 x 3000 pixels need
  // MaxBytes of at least 36,000,000.
  return width > 0 && height > 0 && width <= limits.MaxWidth && height <= limits.MaxHeight &&
         width * height * 3 <= limits.MaxBytes;
}

void DecodeStrips(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                  TIEProgressInfo& progress, const TIFFPageLimits& limits) {
  const int32_t width = vars.Width;
  const int32_t height = vars.Height;
  if (!Fits(width, height, limits) || !IEAllocatePage(image, width, height, ie24RGB).Allowed()) {
    progress.SetAborting();
    return;
  }
  // Bounds each read by the decoded page size, so a huge length in the directory can't demand a
  // huge buffer.
  const int64_t cap = int64_t(width) * height * 3 * kTIFFMaxStoredPerDecoded + kTIFFStoredSlack;
  const std::vector<uint8_t> header =
      vars.JPEGInterchangeFormat != 0
          ? ReadUpTo(context, vars.JPEGInterchangeFormat, std::min<int64_t>(vars.JPEGInterchangeFormatLength, cap))
          : std::vector<uint8_t>();
  // Strips after the first repeat the marker segment the first strip starts with.
  std::vector<uint8_t> firstSegment = ReadUpTo(context, vars.StripOffsets[0], 4);
  // Two marker bytes precede a big-endian length that counts itself but not the marker, hence the
  // + 2: FF DA 00 0C gives 12 + 2 = 14 bytes.
  if (firstSegment.size() == 4)
    firstSegment = ReadUpTo(context, vars.StripOffsets[0], (firstSegment[2] << 8 | firstSegment[3]) + 2);
  const int32_t rowsPerStrip = vars.RowsPerStrip > 0 && vars.RowsPerStrip < height ? vars.RowsPerStrip : height;
  // Rounds up: 100 rows in strips of 16 make 7 strips, the last with 4 rows.
  const int64_t strips = (int64_t(height) + rowsPerStrip - 1) / rowsPerStrip;
  // Built in the first turn, since the component count is known only once a JPEG header is parsed,
  // then kept for the later strips.
  std::optional<JpegPage> page;
  for (int64_t i = 0; i < strips && !progress.IsAborting(); ++i) {
    if (i >= int64_t(vars.StripOffsets.size())) {
      progress.SetAborting();
      return;
    }
    const int64_t count = i < int64_t(vars.StripByteCounts.size()) ? vars.StripByteCounts[size_t(i)] : 0;
    std::vector<uint8_t> data = header;
    // The first strip already begins with this segment, so adding it there would double it.
    if (i > 0) data.insert(data.end(), firstSegment.begin(), firstSegment.end());
    const std::vector<uint8_t> strip = ReadUpTo(context, vars.StripOffsets[size_t(i)], std::min(count, cap));
    data.insert(data.end(), strip.begin(), strip.end());
    TIFFJpegRows jpeg({}, TIFFJpegColor::Guess, ColourAsBGR(vars));
    // The height limit is the page's, not the strip's, because the header declares the whole page.
    // A strip whose component count differs from the first can't use the decoder already built.
    if (!jpeg.Start(data, width, width + kTIFFJpegSizeSlack, height + kTIFFJpegSizeSlack) ||
        (page && page->vars.SamplesPerPixel != jpeg.Components())) {
      progress.SetAborting();
      return;
    }
    if (!page) page.emplace(context, vars, image, progress, jpeg.Components());
    StripJpegRows rows(jpeg);
    TIFFRowSource* sources[] = {&rows};
    const int32_t firstRow = int32_t(i * rowsPerStrip);
    page->decoder->Decode(sources, firstRow, std::min(rowsPerStrip, height - firstRow), 0, width);
  }
}

void DecodeStream(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                  TIEProgressInfo& progress, const TIFFPageLimits& limits) {
  const int64_t start = vars.JPEGInterchangeFormat != 0 ? vars.JPEGInterchangeFormat
                        : vars.StripOffsets.empty()      ? 0
                                                         : vars.StripOffsets[0];
  // The stream's length isn't known yet, so this reads up to the limit and the measured length
  // trims it afterwards.
  std::vector<uint8_t> data = ReadUpTo(context, start, limits.MaxBytes * kTIFFMaxStoredPerDecoded + kTIFFStoredSlack);
  const int64_t length = TIFFMeasureJpegData(data);
  if (length < 0) {
    progress.SetAborting();
    return;
  }
  data.resize(size_t(length));
  TIFFJpegRows jpeg({}, TIFFJpegColor::Guess, ColourAsBGR(vars));
  // The order matters: the image size exists only after Start, and must pass Fits before anything
  // is allocated.
  if (!jpeg.Start(data, 0, limits.MaxWidth, limits.MaxHeight) ||
      !Fits(jpeg.ImageWidth(), jpeg.ImageHeight(), limits) ||
      !IEAllocatePage(image, jpeg.ImageWidth(), jpeg.ImageHeight(), ie24RGB).Allowed()) {
    progress.SetAborting();
    return;
  }
  JpegPage page(context, vars, image, progress, jpeg.Components());
  // Passed without StripJpegRows, so the decoder's own Damaged() decides here.
  TIFFRowSource* sources[] = {&jpeg};
  page.decoder->Decode(sources, 0, jpeg.ImageHeight(), 0, jpeg.ImageWidth());
}

}  // namespace

void TIFFDecodeOldJpeg(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                       TIEProgressInfo& progress, const TIFFPageLimits& limits) {
  // DecodeStrips reads StripOffsets[0] unchecked and relies on this test; offsets without byte
  // counts go to DecodeStream.
  if (!vars.StripByteCounts.empty() && !vars.StripOffsets.empty())
    DecodeStrips(context, vars, image, progress, limits);
  else
    DecodeStream(context, vars, image, progress, limits);
}
