// The camera raw reader over LibRaw. See camera_raw.h.
//
// LibRaw allocates the sensor data and the working image from the sizes it identifies, so the
// reader checks those sizes against IEFormatMemoryLimit between identification and loading.
// LibRaw's own output stage (gamma curve, 8-bit conversion) is not used: the reader takes its
// linear 16-bit RGB result and applies the white point and curve below. Its rotation of
// 45-degree sensors and its stretch of non-square pixels are used as they are.
#include "io/formats/camera_raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieencoders.h"
#include "core/iepagebudget.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "platform/tstream.h"
#include "processing/iefilters.h"

namespace {

// Read-ahead of the data stream: LibRaw reads headers a few bytes at a time.
constexpr int32_t kReadAhead = 8192;
// Characters a number may take in a text header (LibRaw's scanf_one reads one token).
constexpr size_t kTokenLength = 24;
// The magnitude histogram: 8192 bins of 8 magnitudes each.
constexpr int32_t kHistogramBins = 8192;
constexpr int32_t kMagnitudesPerBin = 8;
// The white point is the magnitude above which this share of the pixels lies (half of it for
// the sensors of FUJIFILM cameras, whose images are rotated and have empty corners).
constexpr double kWhiteShare = 0.01;
constexpr double kFujiWhiteShare = 0.005;
// The bin found is scaled by this to give the white point of the curve.
constexpr double kWhitePerBin = 16;
// The curve's scale for 8-bit output.
constexpr double kCurveScale = 442;
// What LibRaw holds while it decodes, in bytes per pixel: the raw data (up to four 16-bit
// values a sensor pixel), the working image (four 16-bit values) and a copy while it rotates
// or stretches; and our output image.
constexpr int64_t kRawBytesPerPixel = 8;
constexpr int64_t kWorkBytesPerPixel = 16;
constexpr int64_t kOutputBytesPerPixel = 6;
// A sensor sample as LibRaw holds it, and the most samples one byte of sensor data may give:
// stored samples take 8 to 16 bits, coded ones at least about a bit; this allows four samples
// a byte, so that only data far too short for its sensor is refused.
constexpr int64_t kSampleBytes = 2;
constexpr int64_t kSamplesPerCodedByte = 4;

// LibRaw's data stream over a TStream window: positions count from the window's start, nothing
// outside it is delivered, and no exception reaches LibRaw.
class TIERawDataStream final : public LibRaw_abstract_datastream {
 public:
  explicit TIERawDataStream(TStream& source) : in_(source, kReadAhead, true), size_(in_.Size()) {}

  int valid() override { return size_ >= 0 ? 1 : 0; }

  int read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    const int64_t remaining = std::max<int64_t>(0, size_ - Position());
    if (count > static_cast<size_t>(remaining) / size + 1) count = static_cast<size_t>(remaining) / size + 1;
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(size * count), remaining);
    const int64_t got = Guarded([&] { return in_.Read(buffer, wanted); });
    return static_cast<int>((std::max<int64_t>(got, 0) + static_cast<int64_t>(size) - 1) / static_cast<int64_t>(size));
  }

  int seek(INT64 offset, int whence) override {
    int64_t target = offset;
    if (whence == SEEK_CUR) target += Position();
    else if (whence == SEEK_END) target += size_;
    else if (whence != SEEK_SET) return -1;
    target = std::clamp<int64_t>(target, 0, size_);
    Guarded([&] { return in_.Seek(target, soBeginning); });
    return 0;
  }

  INT64 tell() override { return Position(); }
  INT64 size() override { return size_; }

  int get_char() override {
    uint8_t c = 0;
    return Guarded([&] { return in_.Read(&c, 1); }) == 1 ? c : -1;
  }

  char* gets(char* text, int size) override {
    if (size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
      const int c = get_char();
      if (c < 0) break;
      text[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    text[n] = 0;
    return n > 0 ? text : nullptr;
  }

  int scanf_one(const char* format, void* value) override {
    char token[kTokenLength + 1] = {};
    size_t n = 0;
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    if (c < 0) return -1;
    while (c > 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n < kTokenLength) {
      token[n++] = static_cast<char>(c);
      c = get_char();
    }
    return std::sscanf(token, format, value);
  }

  int eof() override { return Position() >= size_ ? 1 : 0; }
  void* make_jas_stream() override { return nullptr; }

 private:
  int64_t Position() { return Guarded([&] { return in_.Position(); }); }

  template <typename F>
  int64_t Guarded(F f) {
    try {
      return f();
    } catch (const std::exception&) {
      return -1;
    }
  }

  TIEBufferedReadStream in_;
  int64_t size_;
};

// What LibRaw's callbacks report back.
struct TRawCallbacks {
  TIEProgressInfo* progress = nullptr;
  bool damaged = false;
};

void DataError(void* data, const char*, const int) { static_cast<TRawCallbacks*>(data)->damaged = true; }
void MemoryError(void* data, const char*, const char*) { static_cast<TRawCallbacks*>(data)->damaged = true; }
// A non-zero answer cancels LibRaw's work: the caller's abort flag stops it.
int Progress(void* data, LibRaw_progress, int, int) {
  return static_cast<TRawCallbacks*>(data)->progress->IsAborting() ? 1 : 0;
}

void Report(TIEProgressInfo& progress, int32_t percent) {
  if (progress.OnProgress) progress.OnProgress(progress.Sender, percent);
}

// A LibRaw instance with our callbacks and the options of the parameters.
std::unique_ptr<LibRaw> MakeDecoder(TRawCallbacks& callbacks, const TIOParamsVals& params) {
  auto raw = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
  raw->set_dataerror_handler(DataError, &callbacks);
  raw->set_memerror_handler(MemoryError, &callbacks);
  raw->set_progress_handler(Progress, &callbacks);
  libraw_output_params_t& o = raw->imgdata.params;
  o.use_camera_wb = params.RAW_UseCameraWB ? 1 : 0;
  o.use_auto_wb = params.RAW_UseAutoWB ? 1 : 0;
  o.four_color_rgb = params.RAW_FourColorRGB ? 1 : 0;
  o.half_size = params.RAW_HalfSize ? 1 : 0;
  // Quick interpolation is LibRaw's bilinear method; the better one is its AHD.
  o.user_qual = params.RAW_QuickInterpolate ? 0 : 3;
  o.no_auto_bright = 1;
  o.output_bps = 16;
  o.gamm[0] = o.gamm[1] = 1;
  o.shot_select = 0;
  o.max_raw_memory_mb = static_cast<unsigned>(std::clamp<int64_t>(IEFormatMemoryLimit >> 20, 1, 1 << 20));
  return raw;
}

// The red and blue multipliers scale the camera's own balance (when neither automatic nor
// camera balance is asked for).
void ApplyChannelScales(LibRaw& raw, const TIOParamsVals& params) {
  if (params.RAW_UseAutoWB || params.RAW_UseCameraWB || (params.RAW_RedScale == 1.0 && params.RAW_BlueScale == 1.0))
    return;
  const float* pre = raw.imgdata.color.pre_mul;
  if (pre[0] <= 0 || pre[1] <= 0 || pre[2] <= 0) return;
  float* user = raw.imgdata.params.user_mul;
  user[0] = static_cast<float>(pre[0] * params.RAW_RedScale);
  user[1] = pre[1];
  user[2] = static_cast<float>(pre[2] * params.RAW_BlueScale);
  user[3] = pre[3] > 0 ? pre[3] : pre[1];
}

std::string CameraText(const libraw_data_t& d) {
  return std::string(d.idata.make) + " " + d.idata.model + " " + d.color.model2;
}

// True when decoding the identified image stays within IEFormatMemoryLimit and, LibRaw's
// buffers in memory beside the page, within the load budget, and when the file's sensor data
// (from where it starts to the end of the file) can fill the sensor's samples: asked after the
// file is opened and before LibRaw unpacks anything.
bool DecodeFits(LibRaw& decoder, int64_t fileSize, int32_t width, int32_t height, TIEPixelFormat format) {
  const libraw_data_t& d = decoder.imgdata;
  const libraw_image_sizes_t& s = d.sizes;
  const int64_t dataStart = decoder.get_internal_data_pointer()->unpacker_data.data_offset;
  const int64_t samples = int64_t{s.raw_width} * s.raw_height * kSampleBytes;
  if (dataStart < 0 || !IEDataCanFill(fileSize - dataStart, kSamplesPerCodedByte * kSampleBytes, samples)) return false;
  const int64_t raw = int64_t{s.raw_width} * s.raw_height * kRawBytesPerPixel;
  const int64_t work = int64_t{s.width} * s.height * kWorkBytesPerPixel;
  const int64_t out = int64_t{s.width} * s.height * kOutputBytesPerPixel;
  return s.width > 0 && s.height > 0 && IEWithinFormatLimit(raw + work + out) &&
         IEAskDecodeBudget(raw + work + out, IEPageBytes(width, height, format)).Allowed();
}

// The curve of the output stage: L[i] = (2i / W)^(gamma - 1) x brightness x 442 / W, scaled to
// 16 bits when asked.
std::vector<double> Curve(double white, double gamma, double brightness, bool sixteen) {
  std::vector<double> curve(65536, 0.0);
  const double scale = brightness * kCurveScale / white * (sixteen ? 65535.0 / 255.0 : 1.0);
  for (int32_t i = 1; i < 65536; ++i) curve[i] = IEPower(2.0 * i / white, gamma - 1) * scale;
  return curve;
}

// The white point: 16 times the highest histogram bin below which all but the given share of
// the pixels lie (1 when that is 0).
double WhitePoint(const std::vector<int64_t>& histogram, int64_t pixels, bool fuji) {
  const auto limit = static_cast<int64_t>(std::trunc(static_cast<double>(pixels) * (fuji ? kFujiWhiteShare : kWhiteShare)));
  int64_t total = 0;
  int32_t bin = kHistogramBins - 1;
  for (; bin > 0; --bin)
    if ((total += histogram[bin]) > limit) break;
  const double white = kWhitePerBin * bin;
  return white > 0 ? white : 1;
}

// The linear result of LibRaw through the white point and the curve into the image, without
// the border of one pixel that interpolation leaves for sensors with a colour filter array.
bool Output(const libraw_data_t& d, int32_t border, TIEBitmap& image, TIOParamsVals& params,
            TIEProgressInfo& progress) {
  const int32_t w = d.sizes.iwidth, h = d.sizes.iheight;
  const int32_t outW = w - 2 * border, outH = h - 2 * border;
  const bool sixteen = params.IsNativePixelFormat;
  if (d.image == nullptr || outW <= 0 || outH <= 0) return false;
  if (!IEAllocateReadImage(image, outW, outH, sixteen ? ieRGB48 : ie24RGB, progress)) return false;
  const auto magnitude = [](const uint16_t* px) {
    const double r = px[0], g = px[1], b = px[2];
    const double sum = r * r + g * g + b * b;
    return static_cast<int32_t>(std::min(65535.0, std::trunc(std::sqrt(sum))));
  };
  std::vector<int64_t> histogram(kHistogramBins, 0);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < pixels; ++i) ++histogram[magnitude(d.image[i]) / kMagnitudesPerBin];
  const bool fuji = std::strstr(d.idata.make, "FUJIFILM") != nullptr;
  const double white = WhitePoint(histogram, static_cast<int64_t>(pixels), fuji);
  const std::vector<double> curve = Curve(white, params.RAW_Gamma, params.RAW_Bright, sixteen);
  const double top = sixteen ? 65535 : 255;
  for (int32_t y = 0; y < outH; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < outW; ++x) {
      const uint16_t* px = d.image[static_cast<size_t>(y + border) * w + x + border];
      const double factor = curve[magnitude(px)];
      uint16_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = static_cast<uint16_t>(std::min(top, std::trunc(px[k] * factor)));
      if (sixteen) {
        auto* out = reinterpret_cast<uint16_t*>(row) + 3 * x;
        out[0] = c[0];
        out[1] = c[1];
        out[2] = c[2];
      } else {
        row[3 * x] = static_cast<uint8_t>(c[2]);
        row[3 * x + 1] = static_cast<uint8_t>(c[1]);
        row[3 * x + 2] = static_cast<uint8_t>(c[0]);
      }
    }
  }
  return true;
}

// The file's EXIF fields and preview, from its TIFF structure when it has one, else from its
// CIFF heaps.
void ReadMetadata(TStream& stream, TIOParamsVals& params) {
  const int64_t start = stream.Position();
  TIEBufferedReadStream data(stream, kReadAhead, true);
  const int64_t header = IEFindTIFFHeader(data);
  if (header < 0) {
    ReadCiffMetadata(data, params);
  } else if (data.Seek(header, soBeginning) == header && IELoadEXIFFromTIFFStream(data, params)) {
    const double f = params.EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
    params.SetDpiX(static_cast<int32_t>(std::trunc(params.EXIF_XResolution * f)));
    params.SetDpiY(static_cast<int32_t>(std::trunc(params.EXIF_YResolution * f)));
  }
  stream.Seek(start, soBeginning);
}

bool HasPreview(TIOParamsVals& params) { return params.EXIF_Bitmap != nullptr && !params.EXIF_Bitmap->IsEmpty(); }

void Decode(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly, TIEProgressInfo& progress) {
  const int64_t start = stream.Position();
  ReadMetadata(stream, params);
  TRawCallbacks callbacks;
  callbacks.progress = &progress;
  std::unique_ptr<LibRaw> raw = MakeDecoder(callbacks, params);
  if (params.RAW_AutoAdjustColors && HasPreview(params)) raw->imgdata.params.bright = 0.5f;
  TIERawDataStream data(stream);
  if (raw->open_datastream(&data) != LIBRAW_SUCCESS) {
    progress.SetAborting();
    return;
  }
  libraw_data_t& d = raw->imgdata;
  const bool mosaic = d.idata.filters != 0;
  const int32_t border = mosaic && !params.RAW_HalfSize ? 1 : 0;
  params.RAW_Camera = CameraText(d);
  params.SetDpiX(IEDefaultDpiX);
  params.SetDpiY(IEDefaultDpiY);
  params.FreeColorMap();
  params.ImageCount = 1;
  params.SamplesPerPixel = 3;
  params.BitsPerSample = params.IsNativePixelFormat ? 16 : 8;
  // The size of the decoded image: LibRaw's (halved when asked), without the border.
  const int32_t shrink = mosaic && params.RAW_HalfSize ? 2 : 1;
  params.Width = params.StoredWidth = (d.sizes.width + shrink - 1) / shrink - 2 * border;
  params.Height = params.StoredHeight = (d.sizes.height + shrink - 1) / shrink - 2 * border;
  if (paramsOnly) return;
  if (!DecodeFits(*raw, data.size(), params.Width, params.Height, params.IsNativePixelFormat ? ieRGB48 : ie24RGB)) {
    progress.SetAborting();
    return;
  }
  ApplyChannelScales(*raw, params);
  if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS || callbacks.damaged) {
    progress.SetAborting();
    return;
  }
  Report(progress, 70);
  Report(progress, 85);
  if (!Output(d, border, image, params, progress)) {
    progress.SetAborting();
    return;
  }
  params.Width = params.StoredWidth = image.GetWidth();
  params.Height = params.StoredHeight = image.GetHeight();
  Report(progress, 90);
  if (params.RAW_AutoAdjustColors && HasPreview(params) && params.EXIF_Bitmap->GetPixelFormat() == ie24RGB)
    IEMatchHistogramRGB(*params.EXIF_Bitmap, image);
  Report(progress, 100);
  stream.Seek(start, soBeginning);
}

}  // namespace

bool IsCameraRawStream(TStream& stream) {
  const int64_t start = stream.Position();
  bool identified = false;
  {
    TRawCallbacks callbacks;
    TIEProgressInfo progress;
    callbacks.progress = &progress;
    TIOParamsVals params;
    std::unique_ptr<LibRaw> raw = MakeDecoder(callbacks, params);
    TIERawDataStream data(stream);
    identified = raw->open_datastream(&data) == LIBRAW_SUCCESS;
  }
  stream.Seek(start, soBeginning);
  return identified;
}

void ReadCameraRaw(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressInfo& progress) {
  // The preview shortcut: the embedded preview, when there is one, is the image.
  if (params.RAW_LoadThumbnail && !paramsOnly) {
    const int64_t start = stream.Position();
    if (params.EXIF_Bitmap != nullptr) params.EXIF_Bitmap->FreeImage(true);
    Decode(stream, image, params, true, progress);
    if (HasPreview(params)) {
      image.Assign(params.EXIF_Bitmap.get());
      params.Width = params.StoredWidth = image.GetWidth();
      params.Height = params.StoredHeight = image.GetHeight();
      return;
    }
    stream.Seek(start, soBeginning);
  }
  Decode(stream, image, params, paramsOnly, progress);
}
