// The raw form "TIEBITMAPRAW" in which the layers file, the undo entries and the private
// clipboard format store an image: a little-endian header (marker, version, palette, size,
// format and display settings), the rows top first, and an optional alpha channel.
//
// The reader trusts nothing it reads: every count and size is checked, in 64 bits, against
// the bytes that are actually left before anything is allocated, and the image is built in a
// temporary container that replaces the caller's image only when the whole form was read. A
// stream that is short, oversized or corrupted leaves the caller's image as it was.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/ieencoders.h"
#include "core/iefilebuffer.h"
#include "platform/tstream.h"

namespace {

constexpr std::array<char, 12> kRawMarker = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// Marker, version and palette count.
constexpr int64_t kLeadSize = 20;
// Width, height, format, Full, PaletteColorCount, RangeMin, RangeMax, four offsets,
// AdjustColors, Contrast and BitAlignment.
constexpr int64_t kSettingsSize = 55;
// The alpha flag byte after the rows, and the alpha channel's Full byte after its rows.
constexpr int64_t kFlagSize = 1;
// Largest palette a stored image may carry: 16-bit indexes are the widest any reader makes.
constexpr int32_t kMaxRawPaletteEntries = 65536;
// Rows of an alpha channel are aligned as every alpha channel is created.
constexpr int32_t kAlphaBitAlignment = 32;

// --- Little-endian fields --------------------------------------------------------------------

class TFieldWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void I32(int32_t v) { U64(static_cast<uint32_t>(v), 4); }
  void F64(double v) { U64(std::bit_cast<uint64_t>(v), 8); }
  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  void U64(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> bytes_;
};

class TFieldReader {
 public:
  explicit TFieldReader(const uint8_t* bytes) : p_(bytes) {}
  uint8_t U8() { return *p_++; }
  int32_t I32() { return static_cast<int32_t>(static_cast<uint32_t>(U64(4))); }
  double F64() { return std::bit_cast<double>(U64(8)); }

 private:
  uint64_t U64(int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint64_t>(*p_++) << (8 * i);
    return v;
  }
  const uint8_t* p_;
};

// --- Where the bytes come from and go to -----------------------------------------------------

// A bounded source: knows how many bytes are left, and reads exactly what is asked or fails.
class TRawSource {
 public:
  virtual ~TRawSource() = default;
  int64_t Remaining() const { return remaining_; }
  bool Read(void* to, int64_t count) {
    if (count < 0 || count > remaining_ || !Take(to, count)) return false;
    remaining_ -= count;
    return true;
  }
  bool ReadBytes(std::vector<uint8_t>& to, int64_t count) {
    if (count < 0 || count > remaining_) return false;
    to.resize(static_cast<size_t>(count));
    return Read(to.data(), count);
  }
  bool Skip(int64_t count) {
    if (count < 0 || count > remaining_ || !Pass(count)) return false;
    remaining_ -= count;
    return true;
  }

 protected:
  explicit TRawSource(int64_t remaining) : remaining_(remaining) {}
  virtual bool Take(void* to, int64_t count) = 0;
  virtual bool Pass(int64_t count) = 0;

 private:
  int64_t remaining_;
};

class TBufferSource : public TRawSource {
 public:
  TBufferSource(const uint8_t* data, int64_t size) : TRawSource(std::max<int64_t>(size, 0)), p_(data) {}
  const uint8_t* Position() const { return p_; }

 protected:
  bool Take(void* to, int64_t count) override {
    if (count > 0) std::memcpy(to, p_, static_cast<size_t>(count));
    p_ += count;
    return true;
  }
  bool Pass(int64_t count) override {
    p_ += count;
    return true;
  }

 private:
  const uint8_t* p_;
};

class TStreamSource : public TRawSource {
 public:
  // The bytes between the stream's position and its end; a stream that cannot tell its size
  // or position offers none.
  static int64_t Available(TStream& stream, int64_t position) {
    const int64_t size = stream.Size();
    return (size < 0 || position < 0 || size < position) ? 0 : size - position;
  }
  TStreamSource(TStream& stream, int64_t position)
      : TRawSource(Available(stream, position)), stream_(stream) {}

 protected:
  bool Take(void* to, int64_t count) override { return stream_.Read(to, count) == count; }
  bool Pass(int64_t count) override { return stream_.Seek(count, soCurrent) >= 0; }

 private:
  TStream& stream_;
};

class TRawSink {
 public:
  virtual ~TRawSink() = default;
  virtual bool Write(const void* data, int64_t count) = 0;
};

class TBufferSink : public TRawSink {
 public:
  explicit TBufferSink(uint8_t* data) : p_(data) {}
  bool Write(const void* data, int64_t count) override {
    if (count > 0) std::memcpy(p_, data, static_cast<size_t>(count));
    p_ += count;
    return true;
  }

 private:
  uint8_t* p_;
};

class TStreamSink : public TRawSink {
 public:
  explicit TStreamSink(TStream& stream) : stream_(stream) {}
  bool Write(const void* data, int64_t count) override {
    return count == 0 || stream_.Write(data, count) == count;
  }

 private:
  TStream& stream_;
};

// --- The header ------------------------------------------------------------------------------

struct TRawHeader {
  int32_t version = 0;
  std::vector<TIERGBTriple> palette;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t format = 0;
  uint8_t full = 0;
  int32_t paletteColorCount = 0;
  double rangeMin = 0;
  double rangeMax = 0;
  std::array<int32_t, 4> offsets{};  // red, green, blue, reserved
  uint8_t adjustColors = 0;
  int32_t contrast = 0;
  int32_t bitAlignment = 0;
};

// Reads and checks the header; nothing when the marker, the version or any value is not one
// that an image can have.
std::optional<TRawHeader> ReadHeader(TRawSource& source) {
  std::vector<uint8_t> bytes;
  if (!source.ReadBytes(bytes, kLeadSize)) return std::nullopt;
  if (!std::equal(kRawMarker.begin(), kRawMarker.end(), bytes.begin())) return std::nullopt;
  TRawHeader h;
  TFieldReader lead(bytes.data() + kRawMarker.size());
  h.version = lead.I32();
  const int32_t count = lead.I32();
  if (h.version < 0 || count < 0 || count > kMaxRawPaletteEntries) return std::nullopt;
  if (3 * static_cast<int64_t>(count) + kSettingsSize > source.Remaining()) return std::nullopt;
  h.palette.resize(static_cast<size_t>(count));
  if (!source.Read(h.palette.data(), 3 * static_cast<int64_t>(count))) return std::nullopt;
  if (!source.ReadBytes(bytes, kSettingsSize)) return std::nullopt;
  TFieldReader in(bytes.data());
  h.width = in.I32();
  h.height = in.I32();
  h.format = in.U8();
  h.full = in.U8();
  h.paletteColorCount = in.I32();
  h.rangeMin = in.F64();
  h.rangeMax = in.F64();
  for (int32_t& offset : h.offsets) offset = in.I32();
  h.adjustColors = in.U8();
  h.contrast = in.I32();
  h.bitAlignment = in.I32();
  if (!IEIsValidPixelFormat(h.format) || h.width < 0 || h.height < 0) return std::nullopt;
  if (h.bitAlignment <= 0 || h.bitAlignment % 8 != 0) return std::nullopt;
  return h;
}

bool IsEmptySize(const TRawHeader& h) { return h.width == 0 || h.height == 0; }

// Reads rows top first into image (already allocated with rowLen bytes per row), without
// reading file rows first.
bool ReadRows(TRawSource& source, TIEBitmap& image, int32_t height, int32_t rowLen) {
  TIEAccessScope writeOnly(image, ieaWrite);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetScanline(y);
    if (row == nullptr || !source.Read(row, rowLen)) return false;
  }
  return true;
}

bool WriteRows(TRawSink& sink, TIEBitmap& image) {
  TIEAccessScope readOnly(image, ieaRead);
  const int32_t height = image.GetHeight();
  const int32_t rowLen = image.GetRowLen();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    if (row == nullptr || !sink.Write(row, rowLen)) return false;
  }
  return true;
}

}  // namespace

// Reads and writes the raw form with access to the container's storage.
class TIERawCodec {
 public:
  static bool Save(TIEBitmap& image, TRawSink& sink);
  static bool Load(TIEBitmap& image, TRawSource& source);

 private:
  static void Commit(TIEBitmap& image, TIEBitmap& loaded, const TRawHeader& header);
};

bool TIERawCodec::Save(TIEBitmap& image, TRawSink& sink) {
  TFieldWriter out;
  out.Raw(kRawMarker.data(), kRawMarker.size());
  out.I32(0);
  out.I32(image.GetPaletteLength());
  out.Raw(image.Palette.data(), image.Palette.size() * sizeof(TIERGBTriple));
  out.I32(image.GetWidth());
  out.I32(image.GetHeight());
  out.U8(image.GetPixelFormat());
  out.U8(image.Full ? 1 : 0);
  out.I32(image.PaletteColorCount);
  out.F64(image.RangeMin);
  out.F64(image.RangeMax);
  for (int32_t offset : {image.RedOffset, image.GreenOffset, image.BlueOffset, 0}) out.I32(offset);
  out.U8(image.AdjustColors ? 1 : 0);
  out.I32(image.Contrast);
  out.I32(image.BitAlignment);
  if (!sink.Write(out.Bytes().data(), static_cast<int64_t>(out.Bytes().size()))) return false;
  if (!WriteRows(sink, image)) return false;

  TIEBitmap* alpha = image.AlphaChannel.get();
  const uint8_t flag = alpha != nullptr ? 1 : 0;
  if (!sink.Write(&flag, kFlagSize)) return false;
  if (alpha == nullptr) return true;
  if (!WriteRows(sink, *alpha)) return false;
  const uint8_t alphaFull = alpha->Full ? 1 : 0;
  return sink.Write(&alphaFull, kFlagSize);
}

bool TIERawCodec::Load(TIEBitmap& image, TRawSource& source) {
  const std::optional<TRawHeader> header = ReadHeader(source);
  if (!header) return false;
  const TRawHeader& h = *header;
  const bool empty = IsEmptySize(h);
  if (!empty && h.format == ieNone) return false;

  // The rows must all be there, with the alpha flag after them, before any storage is taken.
  const int32_t rowLen = empty ? 0 : IEBitmapRowLen(h.width, IEBitsPerPixel[h.format], h.bitAlignment);
  if (rowLen < 0) return false;
  if (static_cast<int64_t>(rowLen) * h.height + kFlagSize > source.Remaining()) return false;

  // Built beside the caller's image, with its location rules, so that a failure leaves it alone.
  TIEBitmap loaded;
  loaded.Location = image.Location == ieTBitmap ? ieMemory : image.Location;
  loaded.MemoryThreshold = image.MemoryThreshold;
  loaded.AllocationMethod = image.AllocationMethod;
  loaded.IsAlphaChannel = image.IsAlphaChannel;
  loaded.BitAlignment = h.bitAlignment;
  if (empty) {
    loaded.PixelFormat = static_cast<TIEPixelFormat>(h.format);
  } else {
    if (!loaded.Allocate(h.width, h.height, static_cast<TIEPixelFormat>(h.format))) return false;
    if (loaded.RowLen != rowLen || !ReadRows(source, loaded, h.height, rowLen)) return false;
  }
  loaded.Palette = h.palette;

  uint8_t hasAlpha = 0;
  if (!source.Read(&hasAlpha, kFlagSize)) return false;
  if (hasAlpha != 0) {
    const int32_t alphaRowLen = empty ? 0 : IEBitmapRowLen(h.width, 8, kAlphaBitAlignment);
    const int64_t alphaBytes = static_cast<int64_t>(alphaRowLen) * h.height;
    if (alphaRowLen < 0 || alphaBytes + kFlagSize > source.Remaining()) return false;
    // An alpha channel has no alpha channel of its own, and an empty image has none to fill:
    // the stored values are passed over.
    TIEBitmap* alpha = empty ? nullptr : loaded.GetAlphaChannel();
    if (alpha == nullptr) {
      if (!source.Skip(alphaBytes)) return false;
    } else if (alpha->IsEmpty() || alpha->RowLen != alphaRowLen ||
               !ReadRows(source, *alpha, h.height, alphaRowLen)) {
      return false;
    }
    uint8_t alphaFull = 0;
    if (!source.Read(&alphaFull, kFlagSize)) return false;
    if (alpha != nullptr) alpha->Full = alphaFull != 0;
  }
  Commit(image, loaded, h);
  return true;
}

// Hands the loaded image to the caller's image. An image that already has this size, format
// and alignment (and no re-allocation pending) keeps its storage and takes the rows; it also
// keeps its own alpha channel when the stored form had none. Any other image takes the loaded
// storage whole.
void TIERawCodec::Commit(TIEBitmap& image, TIEBitmap& loaded, const TRawHeader& h) {
  const bool sameGeometry = !image.ReallocPending && !image.IsEmpty() && !loaded.IsEmpty() &&
                            image.Width == loaded.Width && image.Height == loaded.Height &&
                            image.PixelFormat == loaded.PixelFormat;
  const bool inPlace = sameGeometry && image.BitAlignment == loaded.BitAlignment;
  std::unique_ptr<TIEBitmap> keptAlpha;
  if (sameGeometry && !loaded.AlphaChannel && (inPlace || image.Location == ieMemory))
    keptAlpha = std::move(image.AlphaChannel);

  if (inPlace) {
    image.CopyRowsFrom(&loaded);
    image.Palette = std::move(loaded.Palette);
    image.CopyPaletteToTBitmap();
    image.AlphaChannel = std::move(loaded.AlphaChannel);
  } else {
    const uint8_t bwConversion = image.BWConversion;
    loaded.MoveStorageTo(&image);
    image.BWConversion = bwConversion;
  }
  if (keptAlpha) image.AlphaChannel = std::move(keptAlpha);

  image.ReallocPending = false;
  image.Full = h.full != 0;
  image.PaletteColorCount = h.paletteColorCount;
  image.RangeMin = h.rangeMin;
  image.RangeMax = h.rangeMax;
  image.RedOffset = h.offsets[0];
  image.GreenOffset = h.offsets[1];
  image.BlueOffset = h.offsets[2];
  image.AdjustColors = h.adjustColors != 0;
  image.Contrast = h.contrast;
}

// ---------------------------------------------------------------------------------------------
// The container's raw-form operations

int64_t TIEBitmap::GetRawSize() {
  int64_t size = kLeadSize + 3 * static_cast<int64_t>(Palette.size()) + kSettingsSize +
                 static_cast<int64_t>(GetRowLen()) * GetHeight() + kFlagSize;
  if (AlphaChannel)
    size += static_cast<int64_t>(AlphaChannel->GetRowLen()) * AlphaChannel->GetHeight() + kFlagSize;
  return size;
}

bool TIEBitmap::SaveRawToStream(TStream& stream) {
  // A memory stream is grown once to its final size, so that it does not reallocate per row;
  // not when that would take more than the memory left.
  if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
    const int64_t end = memory->Position() + GetRawSize();
    const int64_t growth = end - memory->Size();
    if (growth > 0 && growth < IEGetMemoryInfo(true)) {
      try {
        memory->SetSize(end);
      } catch (const EStreamError&) {
        // Only a speed-up: the writes below grow the stream as they go.
      }
    }
  }
  TStreamSink sink(stream);
  return TIERawCodec::Save(*this, sink);
}

bool TIEBitmap::SaveRawToStream(uint8_t*& buffer, int64_t& remaining) {
  const int64_t size = GetRawSize();
  if (buffer == nullptr || remaining < size) return false;
  TBufferSink sink(buffer);
  if (!TIERawCodec::Save(*this, sink)) return false;
  buffer += size;
  remaining -= size;
  return true;
}

bool TIEBitmap::LoadRawFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  TStreamSource source(stream, start);
  if (TIERawCodec::Load(*this, source)) return true;
  if (start >= 0) stream.Seek(start, soBeginning);
  return false;
}

bool TIEBitmap::LoadRawFromStream(const uint8_t*& buffer, int64_t& remaining) {
  if (buffer == nullptr) return false;
  TBufferSource source(buffer, remaining);
  if (!TIERawCodec::Load(*this, source)) return false;
  buffer = source.Position();
  remaining = source.Remaining();
  return true;
}
