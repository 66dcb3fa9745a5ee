// The HD Photo reader and writer over jxrlib. See hd_photo.h.
//
// jxrlib decodes a whole frame in the file's pixel format into one buffer; the reader checks the
// frame's size against IEFormatMemoryLimit and the load budget before it asks for that, and
// converts the rows itself. jxrlib reports failures as negative results, each of which becomes the abort flag.
#include "io/formats/hd_photo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_rows.h"
#include "io/formats/row_progress.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_remove.h"
#include "platform/isolated_call.h"
#include "platform/tstream.h"

// jxrlib's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max

namespace {

// jxrlib decodes in macroblocks of 16 x 16 pixels and may fill a whole macroblock row: the
// decode buffer has room for that.
constexpr int64_t kMacroblock = 16;
// Quantisation: 1 codes without loss; lower qualities take larger steps, up to this one.
constexpr int32_t kLosslessQP = 1;
constexpr int32_t kQPRange = 100;
// Pixels one byte of coded image may stand for at most: every macroblock takes a few bits even
// when flat (about 3 at the coder's strongest quantisation), and this allows one bit for four
// macroblocks. Coded data far too short for the size its header declares is damage.
constexpr int64_t kPixelsPerCodedByte = 4 * kMacroblock * kMacroblock * 8;
// A thumbnail is the frame at 1 / this of its width and height.
constexpr int32_t kThumbnailScale = 16;
// Longest a frame's decode may take before it is taken for a hang on damaged data.
constexpr int64_t kDecodeTimeLimitMs = 120'000;

// The window of a TStream that jxrlib sees through its stream record: positions count from
// start; reads never pass end; no exception reaches jxrlib.
struct TWmpWindow {
  WMPStream ws{};
  TStream* stream = nullptr;
  int64_t start = 0;
  int64_t end = 0;  // reading: the end of the data; writing: the furthest byte written
  bool writing = false;
};

TWmpWindow& WindowOf(WMPStream* me) { return *static_cast<TWmpWindow*>(me->state.pvObj); }

ERR CloseFn(WMPStream**) { return WMP_errSuccess; }

Bool EosFn(WMPStream* me) {
  TWmpWindow& w = WindowOf(me);
  try {
    return w.stream->Position() >= w.end ? TRUE : FALSE;
  } catch (const std::exception&) {
    return TRUE;
  }
}

// jxrlib reads its bit stream ahead in whole packets, past the end of the data at its last
// one: what lies beyond the data reads as zeros.
ERR ReadFn(WMPStream* me, void* buffer, size_t count) {
  TWmpWindow& w = WindowOf(me);
  try {
    const int64_t at = w.stream->Position();
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)), std::max<int64_t>(0, w.end - at));
    if (n == 0 && count > 0) return WMP_errFileIO;
    if (w.stream->Read(buffer, n) != n) return WMP_errFileIO;
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, count - static_cast<size_t>(n));
    return WMP_errSuccess;
  } catch (const std::exception&) {
    return WMP_errFileIO;
  }
}

ERR WriteFn(WMPStream* me, const void* buffer, size_t count) {
  TWmpWindow& w = WindowOf(me);
  try {
    const auto n = static_cast<int64_t>(count);
    if (w.stream->Write(buffer, n) != n) return WMP_errFileIO;
    w.end = std::max(w.end, w.stream->Position());
    return WMP_errSuccess;
  } catch (const std::exception&) {
    return WMP_errFileIO;
  }
}

ERR SetPosFn(WMPStream* me, size_t offset) {
  TWmpWindow& w = WindowOf(me);
  if (offset > static_cast<size_t>(INT64_MAX - w.start)) return WMP_errFileIO;
  const int64_t target = w.start + static_cast<int64_t>(offset);
  try {
    // A writer may place the position past what it wrote; the gap is filled when it writes.
    if (!w.writing && target > w.end) return WMP_errFileIO;
    if (target > w.end) {
      if (w.stream->Seek(w.end, soBeginning) != w.end) return WMP_errFileIO;
      const std::vector<uint8_t> zeros(static_cast<size_t>(target - w.end));
      if (w.stream->Write(zeros.data(), target - w.end) != target - w.end) return WMP_errFileIO;
      w.end = target;
    }
    return w.stream->Seek(target, soBeginning) == target ? WMP_errSuccess : WMP_errFileIO;
  } catch (const std::exception&) {
    return WMP_errFileIO;
  }
}

ERR GetPosFn(WMPStream* me, size_t* offset) {
  TWmpWindow& w = WindowOf(me);
  try {
    const int64_t at = w.stream->Position();
    if (at < w.start) return WMP_errFileIO;
    *offset = static_cast<size_t>(at - w.start);
    return WMP_errSuccess;
  } catch (const std::exception&) {
    return WMP_errFileIO;
  }
}

void OpenWindow(TWmpWindow& w, TStream& stream, bool writing) {
  w.stream = &stream;
  w.start = stream.Position();
  w.end = writing ? w.start : stream.Size();
  w.writing = writing;
  w.ws.state.pvObj = &w;
  w.ws.fMem = FALSE;
  w.ws.Close = CloseFn;
  w.ws.EOS = EosFn;
  w.ws.Read = ReadFn;
  w.ws.Write = WriteFn;
  w.ws.SetPos = SetPosFn;
  w.ws.GetPos = GetPosFn;
}

struct DecoderDeleter {
  void operator()(PKImageDecode* d) const { d->Release(&d); }
};
struct EncoderDeleter {
  void operator()(PKImageEncode* e) const { e->Release(&e); }
};
using TDecoder = std::unique_ptr<PKImageDecode, DecoderDeleter>;
using TEncoder = std::unique_ptr<PKImageEncode, EncoderDeleter>;

// jxrlib stops the whole program with an assertion on some damaged container fields instead of
// returning an error. This walks the container's first directory, bounded by the data, and
// refuses what it would assert on: a transformation (orientation) tag outside the eight
// orientations. The stream's position is kept.
bool ContainerFieldsSound(TWmpWindow& window) {
  constexpr uint16_t kTransformationTag = 0xBC02;
  constexpr uint32_t kOrientations = 8;
  constexpr int64_t kEntrySize = 12;
  TStream& stream = *window.stream;
  const int64_t here = stream.Position();
  const auto read = [&](int64_t at, void* buffer, int64_t count) {
    return at >= 0 && count <= window.end - window.start - at && stream.Seek(window.start + at, soBeginning) == window.start + at &&
           stream.Read(buffer, count) == count;
  };
  bool sound = true;
  uint8_t header[8];
  uint8_t countBytes[2];
  if (read(0, header, 8)) {
    const uint32_t directory = IELe32(header + 4);
    if (read(directory, countBytes, 2)) {
      const uint16_t entries = IELe16(countBytes);
      for (uint16_t i = 0; i < entries && sound; ++i) {
        uint8_t entry[kEntrySize];
        if (!read(int64_t{directory} + 2 + i * kEntrySize, entry, kEntrySize)) break;
        if (IELe16(entry) != kTransformationTag) continue;
        const uint16_t type = IELe16(entry + 2);
        const uint32_t value = type == 1 ? entry[8] : type == 3 ? IELe16(entry + 8) : IELe32(entry + 8);
        sound = value < kOrientations;
      }
    }
  }
  stream.Seek(here, soBeginning);
  return sound;
}

// A decoder on the stream window, or null when jxrlib does not take the data.
TDecoder CreateDecoder(TWmpWindow& window) {
  PKImageDecode* raw = nullptr;
  if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpDecode, reinterpret_cast<void**>(&raw))) || raw == nullptr)
    return nullptr;
  TDecoder decoder(raw);
  if (Failed(decoder->Initialize(decoder.get(), &window.ws))) return nullptr;
  return decoder;
}

// jxrlib can also crash, or stop the program with an assertion, on damaged data in places no
// field check foresees. So every call the reader makes on outside data is first made in a
// child process (platform/isolated_call.h) on a copy of the window's bytes in memory (a file's
// descriptor, and its position, would be shared with the child). Only what the child got
// through is then done here, on the same bytes, where jxrlib acts the same; the frame's decode
// itself runs in the child alone, into shared memory.
std::optional<std::vector<uint8_t>> WindowBytes(TWmpWindow& window) {
  const int64_t size = window.end - window.start;
  TStream& stream = *window.stream;
  const int64_t here = stream.Position();
  if (size < 0 || !IEWithinFormatLimit(size) || here < window.start) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const bool read = stream.Seek(window.start, soBeginning) == window.start && stream.Read(bytes.data(), size) == size;
  stream.Seek(here, soBeginning);
  if (!read) return std::nullopt;
  return bytes;
}

// Runs work in a child whose window reads the copy at the position the stream has now.
template <typename Work>
bool TriedInChild(TWmpWindow& window, const std::vector<uint8_t>& bytes, Work work) {
  const int64_t at = window.stream->Position() - window.start;
  return IERunIsolated(
             [&] {
               TIEMemStream copy(bytes.data(), static_cast<int64_t>(bytes.size()));
               copy.Seek(at, soBeginning);
               window.stream = &copy;
               window.start = 0;
               window.end = static_cast<int64_t>(bytes.size());
               return work();
             },
             kDecodeTimeLimitMs) == TIEIsolatedResult::Done;
}

// A decoder on the window once a child has opened it and made every header call the reader
// makes (frame count, selection of frame index clamped to the frames, pixel format, size,
// resolution) without crashing; null otherwise.
TDecoder OpenDecoder(TWmpWindow& window, const std::vector<uint8_t>& bytes, int64_t frameIndex) {
  if (!ContainerFieldsSound(window)) return nullptr;
  const bool probed = TriedInChild(window, bytes, [&] {
    TDecoder decoder = CreateDecoder(window);
    U32 frames = 0;
    if (!decoder || Failed(decoder->GetFrameCount(decoder.get(), &frames)) || frames == 0) return false;
    const U32 frame = static_cast<U32>(std::clamp<int64_t>(frameIndex, 0, frames - 1));
    PKPixelFormatGUID guid{};
    I32 width = 0, height = 0;
    Float resX = 0, resY = 0;
    if (frame > 0 && Failed(decoder->SelectFrame(decoder.get(), frame))) return false;
    decoder->GetPixelFormat(decoder.get(), &guid);
    decoder->GetSize(decoder.get(), &width, &height);
    decoder->GetResolution(decoder.get(), &resX, &resY);
    return true;
  });
  return probed ? CreateDecoder(window) : nullptr;
}

bool Same(const PKPixelFormatGUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The pixel formats the reader converts: bits per pixel of the decoded rows, channels, and the
// image formats with NativePixelFormat (without it every format but black and white becomes
// ie24RGB). The high-range formats (half and single floats, fixed point, shared exponent) hold
// linear light and become 8-bit sRGB; the packed ones hold their levels as they are shown.
enum class TSource {
  BlackWhite, Gray8, Gray16, BGR24, RGB24, BGRX32, RGBA32, RGB48, RGBA64, CMYK32,
  Half, Fixed16, Fixed32, Float32, RGBE32, BGR555, BGR565, BGR101010, CMYK64
};
struct TSourceFormat {
  const GUID* guid;
  TSource kind;
  int32_t bits;
  int32_t channels;
  TIEPixelFormat native;
  int32_t colours = 3;  // of the high-range formats: 1 grey, 3 red, green, blue (then any others)
};
const TSourceFormat kSources[] = {
    {&GUID_PKPixelFormatBlackWhite, TSource::BlackWhite, 1, 1, ie1g},
    {&GUID_PKPixelFormat8bppGray, TSource::Gray8, 8, 1, ie8g},
    {&GUID_PKPixelFormat16bppGray, TSource::Gray16, 16, 1, ie16g},
    {&GUID_PKPixelFormat24bppBGR, TSource::BGR24, 24, 3, ie24RGB},
    {&GUID_PKPixelFormat24bppRGB, TSource::RGB24, 24, 3, ie24RGB},
    {&GUID_PKPixelFormat32bppBGR, TSource::BGRX32, 32, 3, ie24RGB},
    {&GUID_PKPixelFormat32bppBGRA, TSource::BGRX32, 32, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppPBGRA, TSource::BGRX32, 32, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppRGB, TSource::RGBA32, 32, 3, ie24RGB},
    {&GUID_PKPixelFormat32bppRGBA, TSource::RGBA32, 32, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppPRGBA, TSource::RGBA32, 32, 4, ie24RGB},
    {&GUID_PKPixelFormat48bppRGB, TSource::RGB48, 48, 3, ieRGB48},
    {&GUID_PKPixelFormat64bppRGBA, TSource::RGBA64, 64, 4, ie24RGB},
    {&GUID_PKPixelFormat64bppPRGBA, TSource::RGBA64, 64, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppCMYK, TSource::CMYK32, 32, 4, ieCMYK},
    {&GUID_PKPixelFormat40bppCMYKAlpha, TSource::CMYK32, 40, 5, ie24RGB},
    {&GUID_PKPixelFormat64bppCMYK, TSource::CMYK64, 64, 4, ie24RGB},
    {&GUID_PKPixelFormat80bppCMYKAlpha, TSource::CMYK64, 80, 5, ie24RGB},
    {&GUID_PKPixelFormat16bppGrayHalf, TSource::Half, 16, 1, ie24RGB, 1},
    {&GUID_PKPixelFormat48bppRGBHalf, TSource::Half, 48, 3, ie24RGB},
    {&GUID_PKPixelFormat64bppRGBHalf, TSource::Half, 64, 3, ie24RGB},
    {&GUID_PKPixelFormat64bppRGBAHalf, TSource::Half, 64, 4, ie24RGB},
    {&GUID_PKPixelFormat16bppGrayFixedPoint, TSource::Fixed16, 16, 1, ie24RGB, 1},
    {&GUID_PKPixelFormat48bppRGBFixedPoint, TSource::Fixed16, 48, 3, ie24RGB},
    {&GUID_PKPixelFormat64bppRGBFixedPoint, TSource::Fixed16, 64, 3, ie24RGB},
    {&GUID_PKPixelFormat64bppRGBAFixedPoint, TSource::Fixed16, 64, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppGrayFixedPoint, TSource::Fixed32, 32, 1, ie24RGB, 1},
    {&GUID_PKPixelFormat96bppRGBFixedPoint, TSource::Fixed32, 96, 3, ie24RGB},
    {&GUID_PKPixelFormat128bppRGBFixedPoint, TSource::Fixed32, 128, 3, ie24RGB},
    {&GUID_PKPixelFormat128bppRGBAFixedPoint, TSource::Fixed32, 128, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppGrayFloat, TSource::Float32, 32, 1, ie24RGB, 1},
    {&GUID_PKPixelFormat96bppRGBFloat, TSource::Float32, 96, 3, ie24RGB},
    {&GUID_PKPixelFormat128bppRGBFloat, TSource::Float32, 128, 3, ie24RGB},
    {&GUID_PKPixelFormat128bppRGBAFloat, TSource::Float32, 128, 4, ie24RGB},
    {&GUID_PKPixelFormat128bppPRGBAFloat, TSource::Float32, 128, 4, ie24RGB},
    {&GUID_PKPixelFormat32bppRGBE, TSource::RGBE32, 32, 3, ie24RGB},
    {&GUID_PKPixelFormat16bppRGB555, TSource::BGR555, 16, 3, ie24RGB},
    {&GUID_PKPixelFormat16bppRGB565, TSource::BGR565, 16, 3, ie24RGB},
    {&GUID_PKPixelFormat32bppRGB101010, TSource::BGR101010, 32, 3, ie24RGB},
};

const TSourceFormat* FindSource(const PKPixelFormatGUID& guid) {
  for (const TSourceFormat& s : kSources)
    if (Same(guid, *s.guid)) return &s;
  return nullptr;
}

// A linear light level (1 = full) as an 8-bit sRGB level.
uint8_t SrgbLevel(float linear) {
  if (!(linear > 0.0f)) return 0;
  if (linear >= 1.0f) return 255;
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<uint8_t>(std::lround(encoded * 255));
}

// An IEEE half float.
float HalfFloat(uint16_t h) {
  const int32_t exponent = (h >> 10) & 0x1F;
  const int32_t mantissa = h & 0x3FF;
  const float magnitude = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
                          : exponent == 31 ? (mantissa == 0 ? INFINITY : NAN)
                                           : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  return (h & 0x8000) != 0 ? -magnitude : magnitude;
}

// Sample i of a row of high-range samples, as linear light.
float LinearSample(TSource kind, const uint8_t* row, size_t i) {
  switch (kind) {
    case TSource::Half: return HalfFloat(IELe16(row + 2 * i));
    case TSource::Fixed16: return static_cast<float>(static_cast<int16_t>(IELe16(row + 2 * i))) / (1 << 13);
    case TSource::Fixed32: return static_cast<float>(static_cast<int32_t>(IELe32(row + 4 * i)) / double{1 << 24});
    default: {
      float v;
      std::memcpy(&v, row + 4 * i, sizeof v);
      return v;
    }
  }
}

int32_t SampleBytes(TSource kind) { return kind == TSource::Half || kind == TSource::Fixed16 ? 2 : 4; }

// One decoded row into one image row. Black-and-white rows whose file marks a set bit as black
// are inverted: a set bit is white inside the program.
void ConvertRow(const TSourceFormat& s, const uint8_t* in, int32_t width, TIEPixelFormat format, bool setBitBlack,
                uint8_t* out) {
  const auto* in16 = reinterpret_cast<const uint16_t*>(in);
  if (format == ie1g) {
    const size_t bytes = static_cast<size_t>(width + 7) / 8;
    std::memcpy(out, in, bytes);
    if (setBitBlack)
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return;
  }
  if (format != ie24RGB) {
    const size_t bytes = static_cast<size_t>(width) * s.bits / 8;
    std::memcpy(out, in, bytes);
    // Our CMYK bytes are stored inverted (255 = no ink).
    if (format == ieCMYK)
      for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    return;
  }
  const auto level = [](uint32_t v, int32_t bits) { return static_cast<uint8_t>((v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1)); };
  const size_t pixelBytes = static_cast<size_t>(s.bits / 8);
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* px = out + 3 * x;  // blue, green, red
    const uint8_t* p = in + pixelBytes * x;
    switch (s.kind) {
      case TSource::Gray8: px[0] = px[1] = px[2] = in[x]; break;
      case TSource::Gray16: px[0] = px[1] = px[2] = static_cast<uint8_t>(in16[x] >> 8); break;
      case TSource::BGR24: std::memcpy(px, in + 3 * x, 3); break;
      case TSource::RGB24: px[0] = in[3 * x + 2]; px[1] = in[3 * x + 1]; px[2] = in[3 * x]; break;
      case TSource::BGRX32: std::memcpy(px, in + 4 * x, 3); break;
      case TSource::RGBA32: px[0] = in[4 * x + 2]; px[1] = in[4 * x + 1]; px[2] = in[4 * x]; break;
      case TSource::RGB48:
        px[0] = static_cast<uint8_t>(in16[3 * x + 2] >> 8);
        px[1] = static_cast<uint8_t>(in16[3 * x + 1] >> 8);
        px[2] = static_cast<uint8_t>(in16[3 * x] >> 8);
        break;
      case TSource::RGBA64:
        px[0] = static_cast<uint8_t>(in16[4 * x + 2] >> 8);
        px[1] = static_cast<uint8_t>(in16[4 * x + 1] >> 8);
        px[2] = static_cast<uint8_t>(in16[4 * x] >> 8);
        break;
      case TSource::CMYK32:
      case TSource::CMYK64: {
        // The high byte of each ink of 16-bit inks.
        const size_t step = s.kind == TSource::CMYK64 ? 2 : 1, at = step - 1;
        const int32_t k = p[3 * step + at];
        for (int c = 0; c < 3; ++c) px[2 - c] = static_cast<uint8_t>((255 - p[c * step + at]) * (255 - k) / 255);
        break;
      }
      case TSource::Half:
      case TSource::Fixed16:
      case TSource::Fixed32:
      case TSource::Float32: {
        const size_t first = static_cast<size_t>(x) * s.bits / (8 * SampleBytes(s.kind));
        for (int c = 0; c < 3; ++c) px[2 - c] = SrgbLevel(LinearSample(s.kind, in, first + (s.colours == 1 ? 0 : c)));
        break;
      }
      case TSource::RGBE32: {
        // Red, green and blue mantissas sharing an exponent byte.
        const float scale = p[3] == 0 ? 0.0f : std::ldexp(1.0f, p[3] - (128 + 8));
        for (int c = 0; c < 3; ++c) px[2 - c] = SrgbLevel(p[c] * scale);
        break;
      }
      case TSource::BGR555: {
        const uint32_t v = IELe16(p);
        px[0] = level(v & 0x1F, 5); px[1] = level((v >> 5) & 0x1F, 5); px[2] = level((v >> 10) & 0x1F, 5);
        break;
      }
      case TSource::BGR565: {
        const uint32_t v = IELe16(p);
        px[0] = level(v & 0x1F, 5); px[1] = level((v >> 5) & 0x3F, 6); px[2] = level(v >> 11, 5);
        break;
      }
      case TSource::BGR101010: {
        const uint32_t v = IELe32(p);
        px[0] = level(v & 0x3FF, 10); px[1] = level((v >> 10) & 0x3FF, 10); px[2] = level((v >> 20) & 0x3FF, 10);
        break;
      }
      case TSource::BlackWhite: break;
    }
  }
}

int64_t RowBytes(int64_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

void Decode(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly, TIEProgressInfo& progress) {
  TWmpWindow window;
  OpenWindow(window, stream, false);
  const std::optional<std::vector<uint8_t>> bytes = WindowBytes(window);
  TDecoder decoder = bytes ? OpenDecoder(window, *bytes, params.ImageIndex) : nullptr;
  PKPixelFormatGUID guid{};
  I32 width = 0, height = 0;
  Float resX = 0, resY = 0;
  U32 frames = 0;
  if (!decoder || Failed(decoder->GetFrameCount(decoder.get(), &frames)) || frames == 0) {
    progress.SetAborting();
    return;
  }
  const U32 frame = static_cast<U32>(std::clamp<int64_t>(params.ImageIndex, 0, frames - 1));
  if ((frame > 0 && Failed(decoder->SelectFrame(decoder.get(), frame))) ||
      Failed(decoder->GetPixelFormat(decoder.get(), &guid)) || Failed(decoder->GetSize(decoder.get(), &width, &height)) ||
      Failed(decoder->GetResolution(decoder.get(), &resX, &resY)) || width <= 0 || height <= 0) {
    progress.SetAborting();
    return;
  }
  // The container's directory gives where the coded image (and its alpha plane) lie: data that
  // ends before them is cut short. (jxrlib's decoder reads past the end without complaint. The
  // alpha plane's byte count it reports runs to the end of the file, so only its start is
  // checked: the reader takes no alpha.)
  const int64_t available = window.end - window.start;
  const WmpDEMisc& places = decoder->WMP.wmiDEMisc;
  const TSourceFormat* source = FindSource(guid);
  if (source == nullptr || places.uImageByteCount == 0 ||
      int64_t{places.uImageOffset} + places.uImageByteCount > available ||
      int64_t{places.uAlphaOffset} > available) {
    progress.SetAborting();
    return;
  }
  const TIEPixelFormat format =
      source->kind == TSource::BlackWhite || params.IsNativePixelFormat ? source->native : ie24RGB;
  // The container is TIFF-structured: its descriptive, EXIF and GPS tags are read as a TIFF
  // file's are. The frame's own resolution is taken after them. The decoder reads on from
  // where it left the stream.
  const int64_t decoderAt = stream.Position();
  stream.Seek(window.start, soBeginning);
  IELoadEXIFParamsFromTIFFStream(stream, params);
  stream.Seek(decoderAt, soBeginning);
  params.ImageCount = static_cast<int32_t>(frames);
  // The thumbnail asked for in place of the image is the frame decoded at a sixteenth of its
  // size, which the coded data holds on its own (its lowest frequencies).
  const bool thumbnail = params.LoadExifThumbnail;
  const int32_t outWidth = thumbnail ? (width + kThumbnailScale - 1) / kThumbnailScale : width;
  const int32_t outHeight = thumbnail ? (height + kThumbnailScale - 1) / kThumbnailScale : height;
  params.StoredWidth = width;
  params.StoredHeight = height;
  params.Width = outWidth;
  params.Height = outHeight;
  params.SamplesPerPixel = format == ie24RGB ? 3 : source->channels;
  params.BitsPerSample = format == ie24RGB ? 8 : source->bits / source->channels;
  params.SetDpiX(static_cast<int32_t>(std::lround(resX)));
  params.SetDpiY(static_cast<int32_t>(std::lround(resY)));
  if (paramsOnly) return;
  const int64_t paddedWidth = (int64_t{width} + kMacroblock - 1) / kMacroblock * kMacroblock;
  const int64_t paddedHeight = (int64_t{height} + kMacroblock - 1) / kMacroblock * kMacroblock;
  const int64_t stride = RowBytes(paddedWidth, source->bits);
  // The decode buffer is shared memory beside the page: both must be within the load budget
  // before either is allocated, and the coded image must be able to fill them.
  if (!IEWithinFormatLimit(stride * paddedHeight) ||
      !IEDataCanFill(places.uImageByteCount, kPixelsPerCodedByte, paddedWidth * paddedHeight) ||
      !IEAskDecodeBudget(stride * paddedHeight, IEPageBytes(outWidth, outHeight, format)).Allowed()) {
    progress.SetAborting();
    return;
  }
  if (!IEAllocateReadImage(image, outWidth, outHeight, format, progress)) return;
  // The frame is decoded in a child alone (see TriedInChild), into memory both processes share.
  TIESharedBuffer decoded(static_cast<size_t>(stride * paddedHeight));
  if (thumbnail) {
    decoder->WMP.wmiI.cThumbnailWidth = decoder->WMP.wmiI_Alpha.cThumbnailWidth = static_cast<size_t>(outWidth);
    decoder->WMP.wmiI.cThumbnailHeight = decoder->WMP.wmiI_Alpha.cThumbnailHeight = static_cast<size_t>(outHeight);
  }
  const PKRect rect = {0, 0, outWidth, outHeight};
  if (decoded.Empty() || !TriedInChild(window, *bytes, [&] {
        return !Failed(decoder->Copy(decoder.get(), &rect, decoded.Data(), static_cast<U32>(stride)));
      })) {
    progress.SetAborting();
    return;
  }
  const bool setBitBlack = decoder->WMP.wmiSCP.bBlackWhite != FALSE;
  TIERowProgress rows(progress, outHeight);
  for (int32_t y = 0; y < outHeight && !progress.IsAborting(); ++y) {
    ConvertRow(*source, decoded.Data() + y * stride, outWidth, format, setBitBlack, image.GetScanline(y));
    rows.Advance();
  }
}

// The codec settings: without loss for quality 1, the lossless switch or a black-and-white
// image (whose two levels a quantisation step turns into noise), else a quantisation step that
// grows as the quality falls; one level of overlap, full chroma, frequency order.
CWMIStrCodecParam CodecSettings(const TIOParamsVals& params, TIEPixelFormat format) {
  CWMIStrCodecParam s{};
  const double quality = std::clamp(params.HDP_ImageQuality, 0.0, 1.0);
  const int32_t qp = params.HDP_Lossless || quality >= 1.0 || format == ie1g
                         ? kLosslessQP
                         : kLosslessQP + static_cast<int32_t>(std::lround((1.0 - quality) * kQPRange));
  const auto q = static_cast<U8>(qp);
  s.uiDefaultQPIndex = s.uiDefaultQPIndexYLP = s.uiDefaultQPIndexYHP = q;
  s.uiDefaultQPIndexU = s.uiDefaultQPIndexULP = s.uiDefaultQPIndexUHP = q;
  s.uiDefaultQPIndexV = s.uiDefaultQPIndexVLP = s.uiDefaultQPIndexVHP = q;
  s.uiDefaultQPIndexAlpha = q;
  const bool grey = format == ie1g || format == ie8g || format == ie16g;
  s.cfColorFormat = grey ? Y_ONLY : format == ieCMYK ? CMYK : YUV_444;
  s.bdBitDepth = BD_LONG;
  s.olOverlap = OL_ONE;
  s.bfBitstreamFormat = FREQUENCY;
  s.sbSubband = SB_ALL;
  s.uAlphaMode = 0;
  // Black-and-white rows go to the coder as they are: a set bit is white. (The coder's
  // black-and-white flag would mark a set bit as black.)
  s.bBlackWhite = FALSE;
  return s;
}

const GUID* TargetFormat(TIEPixelFormat format) {
  switch (format) {
    case ie1g: return &GUID_PKPixelFormatBlackWhite;
    case ie8g: return &GUID_PKPixelFormat8bppGray;
    case ie16g: return &GUID_PKPixelFormat16bppGray;
    case ie24RGB: return &GUID_PKPixelFormat24bppBGR;
    case ieRGB48: return &GUID_PKPixelFormat48bppRGB;
    case ieCMYK: return &GUID_PKPixelFormat32bppCMYK;
    default: return nullptr;
  }
}

}  // namespace

void ReadHdPhoto(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                 TIEProgressInfo& progress) {
  Decode(stream, image, params, paramsOnly, progress);
}

int32_t CountHdPhotoFrames(TStream& stream) {
  const int64_t start = stream.Position();
  U32 frames = 0;
  {
    TWmpWindow window;
    OpenWindow(window, stream, false);
    const std::optional<std::vector<uint8_t>> bytes = WindowBytes(window);
    TDecoder decoder = bytes ? OpenDecoder(window, *bytes, 0) : nullptr;
    if (!decoder || Failed(decoder->GetFrameCount(decoder.get(), &frames))) frames = 0;
  }
  stream.Seek(start, soBeginning);
  return static_cast<int32_t>(frames);
}

void WriteHdPhoto(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (image.IsEmpty()) {
    progress.SetAborting();
    return;
  }
  // Formats without an HD Photo counterpart are written as 24-bit colour.
  TIEBitmap* source = &image;
  TIEBitmap converted;
  if (TargetFormat(image.GetPixelFormat()) == nullptr) {
    if (!converted.Allocate(image.GetWidth(), image.GetHeight(), ie24RGB) || !converted.CopyAndConvertFormat(image)) {
      progress.SetAborting();
      return;
    }
    source = &converted;
  }
  const TIEPixelFormat format = source->GetPixelFormat();
  const int32_t width = source->GetWidth(), height = source->GetHeight();
  const int64_t stride = RowBytes(width, IEBitsPerPixel[format]);
  if (!IEWithinFormatLimit(stride * height)) {
    progress.SetAborting();
    return;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(stride * height));
  TIERowProgress rows(progress, height);
  for (int32_t y = 0; y < height; ++y) {
    if (progress.IsAborting()) return;
    uint8_t* out = pixels.data() + y * stride;
    std::memcpy(out, source->GetScanline(y), static_cast<size_t>(std::min<int64_t>(stride, source->GetRowLen())));
    // Our CMYK bytes are stored inverted (255 = no ink); the file holds ink amounts.
    if (format == ieCMYK)
      for (int64_t i = 0; i < int64_t{width} * 4; ++i) out[i] = static_cast<uint8_t>(~out[i]);
    rows.Advance();
  }
  TWmpWindow window;
  OpenWindow(window, stream, true);
  CWMIStrCodecParam settings = CodecSettings(params, format);
  PKImageEncode* raw = nullptr;
  if (Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&raw))) || raw == nullptr) {
    progress.SetAborting();
    return;
  }
  TEncoder encoder(raw);
  const bool ok = !Failed(encoder->Initialize(encoder.get(), &window.ws, &settings, sizeof settings)) &&
                  !Failed(encoder->SetPixelFormat(encoder.get(), *TargetFormat(format))) &&
                  !Failed(encoder->SetSize(encoder.get(), width, height)) &&
                  !Failed(encoder->SetResolution(encoder.get(), static_cast<Float>(params.DpiX),
                                                 static_cast<Float>(params.DpiY))) &&
                  !Failed(encoder->WritePixels(encoder.get(), static_cast<U32>(height), pixels.data(),
                                               static_cast<U32>(stride)));
  encoder.reset();
  if (!ok) {
    progress.SetAborting();
    return;
  }
  // The parameters' descriptive, EXIF and GPS tags go into the file's IFD, which is rewritten
  // in place. Without them (a record that gives none, or a file the tag copy cannot take) the
  // coded file stands as it is.
  try {
    if (stream.Seek(window.start, soBeginning) != window.start || !CopyTiffTags(&stream, &stream, {}, {}, 0, params))
      stream.Seek(window.end, soBeginning);
  } catch (const std::exception&) {
    progress.SetAborting();
  }
}
