// Reading and writing IEV blocks and object records (see ievfile.h).
//
// An object record of version v holds, in order (a field marked "from X" only when v >= X,
// versions comparing as their byte values: '1' ... '9', ':', ';', '<', '=', '>', '?', '@',
// 'A' ... 'Q'; the value in brackets is what an absent field reads as):
//   int32 handle (from '<'), int32 Left, Top, Right, Bottom, byte Kind, byte KeepAspect
//   (from 'M' [0]), shadow byte Enabled, double Radius, int32 OffsetX, OffsetY (from '=' [off,
//   3.0, 2, 2]), int32 Intensity and 3 bytes colour blue, green, red (from 'O' [100, black]),
//   string Name, int32 Tag, int32 PenColor, byte PenStyle, int32 PenWidth, int32 BrushColor,
//   byte BrushStyle, byte Flags, int32 Transparency (from '=' [255]), byte Highlight (from '@'
//   [0]), byte FontQuality (from 'Q' [0]), int32 n and n bytes of user data (from 'I' [none]);
//   a group (kind 0) ends here with an int32 count and that many nested records; then by kind:
//   11: int32 LabelBrushColor, byte LabelBrushStyle, byte LabelPosition, byte LabelBorder
//       (from 'P' [0]);
//   1, 11: byte StartShape, byte EndShape, int32 ShapeWidth, int32 ShapeLength;
//   4: double StartAngle, double EndAngle;
//   5: int32 BitmapIndex, byte BitmapOption (from 'B' [0]), string Text (from 'F' [none]);
//   6, 11, 12: byte TextAlign (from '4' [0]), byte TextAutoSize (from '9' [0]), string Text,
//       a font (below), int32 m (from '?' [empty]) and, when m > 0, m 16-byte text records and
//       int32 TextRecordValue [-10];
//   10: string Text, a font, byte character-index flag (from 'C' [the index always follows])
//       and, when set, one int32 per byte of the text, int32 c and c 280-byte character
//       formats, byte StoredTextOption, byte TextAutoSize, int32 MemoValue, int32 MemoColor,
//       byte MemoBorderStyle, byte TextAlign, int32 MemoValue2, byte MemoHasPicture (from 'I'
//       [0]) and when set int32 BitmapIndex and byte BitmapOption, four doubles of margins
//       left, top, right, bottom (from 'H' [0]), byte MemoBackgroundStyle (from 'L' [0]);
//   every kind: byte TextEditable (from 'J' [1]);
//   7: byte RulerUnit, byte RulerStyle (from '5' [0, 0]), a font (from 'A' [the template's
//       font, 12 pixels high, Arial]);
//   8: int32 n, n points of two int32, the points' extent as 4 int32 (from '8' [none]), byte
//       PolylineClosed (from ';' [0]);
//   9: three points of two int32 (from ':' [zero]), a font (from 'K' [the template's font, 10
//       pixels high, Arial]);
//   12: byte flag (from 'N' [0]) and, when set, the class name string and the instance's data.
// A font is a flag byte followed, when set, by a 60-byte logical font. Fields a record does not
// hold start as zero.
#include "annotations/ievfile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "annotations/ievuserobjects.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/bmp.h"
#include "io/formats/png.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// Limits on what one block can make the reader take; no real layer comes near them.
// Entries of the picture table.
constexpr size_t kMaxPictures = 65536;
// Bytes of object records once inflated.
constexpr int64_t kMaxObjectDataBytes = IEVMaxObjectDataBytes;
// zlib cannot expand data more than about 1032 times: anything beyond is not a real stream.
constexpr int64_t kMaxInflateRatio = 1032;
// Groups nested inside groups.
constexpr int kMaxGroupDepth = 16;
// Fixed sizes of stored blocks.
constexpr size_t kLogFontBytes = 60;
constexpr size_t kTextRecordBytes = 16;
constexpr size_t kMemoCharInfoBytes = 280;
// What old records without a field read as.
constexpr double kOldShadowRadius = 3.0;
constexpr int32_t kOldShadowOffset = 2;
constexpr int32_t kOldShadowIntensity = 100;
constexpr int32_t kOldTextRecordValue = -10;
constexpr int32_t kOldRulerFontHeight = 12;
constexpr int32_t kOldAngleFontHeight = 10;
constexpr const char* kOldFontFace = "Arial";
// Bytes a decoded picture pixel can take: 24-bit colour and 8-bit alpha.
constexpr int64_t kPictureBytesPerPixel = 4;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool From(uint8_t version, char first) { return version >= static_cast<uint8_t>(first); }

// A record whose every field is zero (what the reader starts each record from).
TIEVObjectRecord ZeroedRecord() {
  TIEVObjectRecord r;
  r.Right = r.Bottom = 0;
  r.Transparency = 0;
  r.ShapeWidth = r.ShapeLength = 0;
  r.LabelBrushColor = 0;
  r.LabelPosition = r.LabelBorder = 0;
  r.PenColor = 0;
  r.PenWidth = 0;
  r.BrushColor = 0;
  r.BrushStyle = bsSolid;
  r.EndAngle = 0;
  r.StoredTextOption = 0;
  r.TextRecordValue = 0;
  r.TextEditable = 0;
  r.MemoColor = 0;
  r.Flags = 0;
  r.RulerStyle = 0;
  r.AnglePoints = {};
  r.Shadow.Radius = 0;
  r.Shadow.Intensity = 0;
  return r;
}

TLogFontA OldFont(const TLogFontA& fontTemplate, int32_t height) {
  TLogFontA font = fontTemplate;
  font.lfHeight = height;
  SetLogFontFaceName(font, kOldFontFace);
  return font;
}

std::optional<TLogFontA> ReadFont(TIEVBytes& in) {
  if (in.Get<uint8_t>() == 0) return std::nullopt;
  TLogFontA font;
  std::memcpy(&font, in.Take(kLogFontBytes).data(), kLogFontBytes);
  return font;
}

TPoint ReadPoint(TIEVBytes& in) {
  const int32_t x = in.Get<int32_t>();
  return TPoint{x, in.Get<int32_t>()};
}

// Inflates the zlib stream at the start of input into at most cap bytes. complete tells
// whether the stream's end was reached; consumed receives the input bytes it took.
struct TInflated {
  std::vector<uint8_t> bytes;
  bool complete = false;
  size_t consumed = 0;
};

TInflated Inflate(std::span<const uint8_t> input, int64_t cap) {
  constexpr int64_t kChunk = 64 * 1024;
  TInflated result;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return result;
  size_t fed = 0;
  for (;;) {
    if (z.avail_in == 0 && fed < input.size()) {
      const size_t piece = std::min<size_t>(input.size() - fed, std::numeric_limits<uInt>::max());
      z.next_in = const_cast<Bytef*>(input.data() + fed);
      z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    const int64_t room = cap - static_cast<int64_t>(result.bytes.size());
    if (room <= 0) break;
    const size_t before = result.bytes.size();
    const auto grow = static_cast<size_t>(std::min(kChunk, room));
    result.bytes.resize(before + grow);
    z.next_out = result.bytes.data() + before;
    z.avail_out = static_cast<uInt>(grow);
    const int status = inflate(&z, Z_NO_FLUSH);
    result.bytes.resize(before + grow - z.avail_out);
    if (status == Z_STREAM_END) {
      result.complete = true;
      break;
    }
    // Out of input, or a damaged stream.
    if (status != Z_OK && !(status == Z_BUF_ERROR && fed < input.size())) break;
  }
  result.consumed = fed - z.avail_in;
  inflateEnd(&z);
  return result;
}

uint32_t BigEndian32(std::span<const uint8_t> b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

uint32_t LittleEndian32(std::span<const uint8_t> b) {
  return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0];
}

void Charge(int64_t& budget, int64_t width, int64_t height) {
  const int64_t bytes = width * height * kPictureBytesPerPixel;
  if (width <= 0 || height <= 0 || bytes > budget) {
    throw EIEVDamaged("The pictures are too large (" + std::to_string(width) + " x " +
                      std::to_string(height) + ")");
  }
  budget -= bytes;
}

// A picture's stored bytes and the size its header declares.
struct TStoredPicture {
  std::span<const uint8_t> Bytes;
  int64_t Width = 0, Height = 0;
  bool Png = false;
};

// A BMP file at the reader's position (pictures of versions '1' and '2'), whose header gives
// its length; the reader moves past it.
TStoredPicture TakeBmpPicture(TIEVBytes& in) {
  constexpr size_t kFileHeader = 14;
  constexpr size_t kSmallestInfoHeader = 12;
  const std::span<const uint8_t> head = in.Rest().first(std::min<size_t>(in.Remaining(), kFileHeader + 12));
  if (head.size() < kFileHeader + kSmallestInfoHeader || head[0] != 'B' || head[1] != 'M') {
    throw EIEVDamaged("A picture is not a BMP image");
  }
  const uint32_t size = LittleEndian32(head.subspan(2));
  if (size < kFileHeader + kSmallestInfoHeader || size > in.Remaining()) {
    throw EIEVDamaged("A BMP picture's length does not fit the data");
  }
  TStoredPicture picture;
  picture.Bytes = in.Take(size);
  const std::span<const uint8_t> file = picture.Bytes;
  // Width and height of the common info header (older core headers hold 16-bit values).
  const uint32_t infoSize = LittleEndian32(file.subspan(kFileHeader));
  picture.Width = file[18] | file[19] << 8;
  picture.Height = file[20] | file[21] << 8;
  if (infoSize != kSmallestInfoHeader) {
    picture.Width = static_cast<int32_t>(LittleEndian32(file.subspan(18)));
    picture.Height = std::abs(int64_t{static_cast<int32_t>(LittleEndian32(file.subspan(22)))});
  }
  return picture;
}

// A PNG image at the reader's position, up to its IEND chunk; the reader moves past it.
TStoredPicture TakePngPicture(TIEVBytes& in) {
  constexpr size_t kChunkHead = 8;  // length and type
  constexpr size_t kChunkCrc = 4;
  const std::span<const uint8_t> rest = in.Rest();
  if (rest.size() < sizeof kPngSignature || std::memcmp(rest.data(), kPngSignature, sizeof kPngSignature) != 0) {
    throw EIEVDamaged("A picture is not a PNG image");
  }
  // The image runs to the end of its IEND chunk; the first chunk is the header with its size.
  TStoredPicture picture;
  picture.Png = true;
  size_t pos = sizeof kPngSignature;
  bool first = true;
  for (;;) {
    if (rest.size() - pos < kChunkHead) throw EIEVDamaged("A PNG picture ends early");
    const uint32_t length = BigEndian32(rest.subspan(pos));
    const std::span<const uint8_t> type = rest.subspan(pos + 4, 4);
    if (length > rest.size() - pos - kChunkHead || rest.size() - pos - kChunkHead - length < kChunkCrc) {
      throw EIEVDamaged("A PNG picture ends early");
    }
    if (first) {
      if (std::memcmp(type.data(), "IHDR", 4) != 0 || length < 8) throw EIEVDamaged("A PNG picture has no header");
      picture.Width = BigEndian32(rest.subspan(pos + kChunkHead));
      picture.Height = BigEndian32(rest.subspan(pos + kChunkHead + 4));
      first = false;
    }
    pos += kChunkHead + length + kChunkCrc;
    if (std::memcmp(type.data(), "IEND", 4) == 0) break;
  }
  picture.Bytes = in.Take(pos);
  return picture;
}

std::unique_ptr<TIEBitmap> DecodePicture(const TStoredPicture& stored) {
  TIEMemStream stream(stored.Bytes.data(), static_cast<int64_t>(stored.Bytes.size()));
  auto picture = std::make_unique<TIEBitmap>();
  TIOParamsVals params;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  if (stored.Png) {
    ReadPng(stream, *picture, params, progress, false);
  } else {
    ReadBmp(stream, *picture, params, progress, TIEBmpReadOptions{}, nullptr);
  }
  if (aborting || picture->IsEmpty()) {
    throw EIEVDamaged(stored.Png ? "A PNG picture cannot be decoded" : "A BMP picture cannot be decoded");
  }
  return picture;
}

// The alpha rows that follow a picture in versions '7' to '<': int32 n and a zlib stream of n
// bytes holding one byte a pixel, bottom row first.
std::span<const uint8_t> TakeAlphaRows(TIEVBytes& in) { return in.Take(in.Count("alpha block", 1, in.Remaining())); }

void ReadAlphaRows(std::span<const uint8_t> packed, TIEBitmap& picture) {
  const int32_t width = picture.GetWidth();
  const int32_t height = picture.GetHeight();
  const int64_t wanted = int64_t{width} * height;
  // A stream holding exactly the rows may stop at the cap before its end is seen.
  const TInflated rows = Inflate(packed, wanted);
  if (static_cast<int64_t>(rows.bytes.size()) < wanted) throw EIEVDamaged("A picture's alpha rows are damaged");
  TIEBitmap* alpha = picture.GetAlphaChannel();
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(alpha->GetScanline(height - 1 - y), rows.bytes.data() + size_t(y) * size_t(width), size_t(width));
  }
  alpha->RecheckFull();
}

// One read of object records: its limits and what it has taken of them.
struct TRecordReading {
  const TIEVReadLimits& Limits;
  const TLogFontA& FontTemplate;
  size_t PolylinePoints = 0;
};

void StopWhenCancelled(const TIEVReadLimits& limits) {
  if (limits.Cancel != nullptr && *limits.Cancel) throw EIEVDamaged("Stopped");
}

bool ReadGroupOrRecord(TIEVBytes& in, uint8_t v, TRecordReading& reading, std::vector<TIEVObjectRecord>& objects,
                       int depth);

void ReadTextGroup(TIEVBytes& in, uint8_t v, TIEVObjectRecord& r) {
  if (From(v, '4')) r.TextAlign = in.Get<uint8_t>();
  if (From(v, '9')) r.TextAutoSize = in.Get<uint8_t>();
  r.Text = in.AnsiString("text");
  r.Font = ReadFont(in);
  r.TextRecordValue = kOldTextRecordValue;
  if (!From(v, '?')) return;
  const size_t m = in.Count("text records", kTextRecordBytes, kMaxObjectDataBytes / kTextRecordBytes);
  if (m == 0) return;
  r.TextRecords.resize(m);
  for (auto& record : r.TextRecords) std::memcpy(record.data(), in.Take(kTextRecordBytes).data(), kTextRecordBytes);
  r.TextRecordValue = in.Get<int32_t>();
}

void ReadMemoGroup(TIEVBytes& in, uint8_t v, TIEVObjectRecord& r) {
  const size_t length = in.Count("memo text", 1, in.Remaining());
  const std::span<const uint8_t> text = in.Take(length);
  r.Text = StoredAnsiToUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  r.Font = ReadFont(in);
  const bool indexed = !From(v, 'C') || in.Get<uint8_t>() != 0;
  if (indexed) {
    if (length > in.Remaining() / sizeof(int32_t)) throw EIEVDamaged("The memo character index does not fit the data");
    std::vector<int32_t> index(length);
    for (int32_t& value : index) value = in.Get<int32_t>();
    r.MemoCharIndex = std::move(index);
  }
  const size_t c = in.Count("memo character formats", kMemoCharInfoBytes, kMaxObjectDataBytes / kMemoCharInfoBytes);
  r.MemoCharInfos.resize(c);
  for (auto& info : r.MemoCharInfos) std::memcpy(info.data(), in.Take(kMemoCharInfoBytes).data(), kMemoCharInfoBytes);
  r.StoredTextOption = in.Get<uint8_t>();
  r.TextAutoSize = in.Get<uint8_t>();
  r.MemoValue = in.Get<int32_t>();
  r.MemoColor = static_cast<TColor>(in.Get<int32_t>());
  r.MemoBorderStyle = in.Get<uint8_t>();
  r.TextAlign = in.Get<uint8_t>();
  r.MemoValue2 = in.Get<int32_t>();
  if (From(v, 'I')) {
    r.MemoHasPicture = in.Get<uint8_t>();
    if (r.MemoHasPicture != 0) {
      r.BitmapIndex = in.Get<int32_t>();
      r.BitmapOption = in.Get<uint8_t>();
    }
  }
  if (From(v, 'H')) {
    r.MemoMarginLeft = in.Get<double>();
    r.MemoMarginTop = in.Get<double>();
    r.MemoMarginRight = in.Get<double>();
    r.MemoMarginBottom = in.Get<double>();
  }
  if (From(v, 'L')) r.MemoBackgroundStyle = static_cast<TBrushStyle>(in.Get<uint8_t>());
}

void ReadUserObject(TIEVBytes& in, TIEVObjectRecord& r) {
  if (in.Get<uint8_t>() == 0) return;
  const std::string name = in.AnsiString("user object class");
  std::unique_ptr<TIEVUserObject> object = IEVCreateUserObject(name);
  if (object == nullptr) throw EIEVDamaged("The user object class \"" + name + "\" is not registered");
  const std::span<const uint8_t> rest = in.Rest();
  TIEMemStream stream(rest.data(), static_cast<int64_t>(rest.size()));
  try {
    object->LoadFromStream(stream);
  } catch (const EStreamError&) {
    throw EIEVDamaged("The data of a \"" + name + "\" user object is damaged");
  }
  in.Skip(static_cast<size_t>(stream.Position()));
  r.UserObject = TIEVUserObjectPtr(std::move(object));
}

bool ReadGroupOrRecord(TIEVBytes& in, uint8_t v, TRecordReading& reading, std::vector<TIEVObjectRecord>& objects,
                       int depth) {
  const TIEVReadLimits& limits = reading.Limits;
  const TLogFontA& fontTemplate = reading.FontTemplate;
  TIEVObjectRecord r = ZeroedRecord();
  if (From(v, '<')) in.Get<int32_t>();  // the handle in the layer that wrote it
  r.Left = in.Get<int32_t>();
  r.Top = in.Get<int32_t>();
  r.Right = in.Get<int32_t>();
  r.Bottom = in.Get<int32_t>();
  const uint8_t kind = in.Get<uint8_t>();
  if (kind > vokUserObject) throw EIEVDamaged("Unknown object kind " + std::to_string(kind));
  r.Kind = static_cast<TIEVObjectKind>(kind);
  if (From(v, 'M')) r.KeepAspect = in.Get<uint8_t>();
  r.Shadow.Radius = kOldShadowRadius;
  r.Shadow.OffsetX = r.Shadow.OffsetY = kOldShadowOffset;
  if (From(v, '=')) {
    r.Shadow.Enabled = in.Get<uint8_t>() != 0;
    r.Shadow.Radius = in.Get<double>();
    r.Shadow.OffsetX = in.Get<int32_t>();
    r.Shadow.OffsetY = in.Get<int32_t>();
  }
  r.Shadow.Intensity = kOldShadowIntensity;
  if (From(v, 'O')) {
    r.Shadow.Intensity = in.Get<int32_t>();
    r.Shadow.ShadowColor.b = in.Get<uint8_t>();
    r.Shadow.ShadowColor.g = in.Get<uint8_t>();
    r.Shadow.ShadowColor.r = in.Get<uint8_t>();
  }
  r.Name = in.AnsiString("object name");
  r.Tag = in.Get<int32_t>();
  r.PenColor = static_cast<TColor>(in.Get<int32_t>());
  r.PenStyle = static_cast<TPenStyle>(in.Get<uint8_t>());
  r.PenWidth = in.Get<int32_t>();
  r.BrushColor = static_cast<TColor>(in.Get<int32_t>());
  r.BrushStyle = static_cast<TBrushStyle>(in.Get<uint8_t>());
  r.Flags = in.Get<uint8_t>();
  r.Transparency = From(v, '=') ? in.Get<int32_t>() : 255;
  if (From(v, '@')) r.Highlight = in.Get<uint8_t>();
  if (From(v, 'Q')) r.FontQuality = in.Get<uint8_t>();
  if (From(v, 'I')) {
    const std::span<const uint8_t> data = in.Take(in.Count("user data", 1, in.Remaining()));
    r.UserData.assign(data.begin(), data.end());
  }
  if (r.Kind == vokNone) {
    // A group of old files: its members become objects of their own.
    if (depth >= kMaxGroupDepth) throw EIEVDamaged("Groups are nested too deeply");
    const size_t count = in.Count("group members", IEVMinRecordBytes, IEVMaxObjects);
    for (size_t i = 0; i < count; ++i) ReadGroupOrRecord(in, v, reading, objects, depth + 1);
    return true;
  }
  if (r.Kind == vokLineLabel) {
    r.LabelBrushColor = static_cast<TColor>(in.Get<int32_t>());
    r.LabelBrushStyle = static_cast<TBrushStyle>(in.Get<uint8_t>());
    r.LabelPosition = in.Get<uint8_t>();
    if (From(v, 'P')) r.LabelBorder = in.Get<uint8_t>();
  }
  if (r.Kind == vokLine || r.Kind == vokLineLabel) {
    r.StartShape = in.Get<uint8_t>();
    r.EndShape = in.Get<uint8_t>();
    r.ShapeWidth = in.Get<int32_t>();
    r.ShapeLength = in.Get<int32_t>();
  }
  if (r.Kind == vokArc) {
    r.StartAngle = in.Get<double>();
    r.EndAngle = in.Get<double>();
  }
  if (r.Kind == vokBitmap) {
    r.BitmapIndex = in.Get<int32_t>();
    if (From(v, 'B')) r.BitmapOption = in.Get<uint8_t>();
    if (From(v, 'F')) r.Text = in.AnsiString("picture text");
  }
  if (r.Kind == vokText || r.Kind == vokLineLabel || r.Kind == vokUserObject) ReadTextGroup(in, v, r);
  if (r.Kind == vokMemo) ReadMemoGroup(in, v, r);
  r.TextEditable = From(v, 'J') ? in.Get<uint8_t>() : 1;
  if (r.Kind == vokRuler) {
    if (From(v, '5')) {
      r.RulerUnit = static_cast<TIEUnits>(in.Get<uint8_t>());
      r.RulerStyle = in.Get<uint8_t>();
    }
    r.Font = From(v, 'A') ? ReadFont(in) : OldFont(fontTemplate, kOldRulerFontHeight);
  }
  if (r.Kind == vokPolyline) {
    if (From(v, '8')) {
      const size_t n = in.Count("polyline points", 2 * sizeof(int32_t), kMaxObjectDataBytes / 8);
      if (n > limits.MaxPolylinePoints - reading.PolylinePoints) {
        throw EIEVDamaged("The polylines have more than " + std::to_string(limits.MaxPolylinePoints) + " points");
      }
      reading.PolylinePoints += n;
      r.Points.resize(n);
      for (TPoint& p : r.Points) p = ReadPoint(in);
      const TPoint a = ReadPoint(in);
      const TPoint b = ReadPoint(in);
      r.PointsOrigin = TRect{a.X, a.Y, b.X, b.Y};
    }
    if (From(v, ';')) r.PolylineClosed = in.Get<uint8_t>();
  }
  if (r.Kind == vokAngle) {
    if (From(v, ':')) {
      for (TPoint& p : r.AnglePoints) p = ReadPoint(in);
    }
    r.Font = From(v, 'K') ? ReadFont(in) : OldFont(fontTemplate, kOldAngleFontHeight);
  }
  if (r.Kind == vokUserObject && From(v, 'N')) ReadUserObject(in, r);
  if (objects.size() >= limits.MaxObjects) {
    throw EIEVDamaged("There are more than " + std::to_string(limits.MaxObjects) + " objects");
  }
  if (objects.size() % 4096 == 0) StopWhenCancelled(limits);
  objects.push_back(std::move(r));
  return false;
}

// Writing, little-endian as the machine stores its integers.
template <class T>
void Put(TStream& out, T value) {
  out.WriteBuffer(&value, sizeof value);
}

void PutBytes(TStream& out, std::span<const uint8_t> bytes) {
  Put<int32_t>(out, static_cast<int32_t>(bytes.size()));
  if (!bytes.empty()) out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A text field: Windows-1252 bytes, with the UTF-8 text kept behind a zero byte when the code
// page lacks some of its characters (other readers stop at the zero).
void PutAnsi(TStream& out, const std::optional<std::string>& text) {
  const std::string ansi = Utf8ToStoredAnsi(text.value_or(std::string()));
  PutBytes(out, std::span(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
}

void PutFont(TStream& out, const std::optional<TLogFontA>& font) {
  Put<uint8_t>(out, font ? 1 : 0);
  if (font) out.WriteBuffer(&*font, kLogFontBytes);
}

void PutPoint(TStream& out, TPoint p) {
  Put<int32_t>(out, p.X);
  Put<int32_t>(out, p.Y);
}

void WriteMemoGroup(TStream& out, const TIEVObjectRecord& r) {
  const std::string ansi = Utf8ToStoredAnsi(r.Text.value_or(std::string()));
  PutBytes(out, std::span(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
  PutFont(out, r.Font);
  // The character index holds one entry a byte of the stored text; an index that no longer
  // matches the text is dropped.
  const bool indexed = r.MemoCharIndex && r.MemoCharIndex->size() == ansi.size();
  Put<uint8_t>(out, indexed ? 1 : 0);
  if (indexed) out.WriteBuffer(r.MemoCharIndex->data(), static_cast<int64_t>(ansi.size() * sizeof(int32_t)));
  Put<int32_t>(out, static_cast<int32_t>(r.MemoCharInfos.size()));
  for (const auto& info : r.MemoCharInfos) out.WriteBuffer(info.data(), kMemoCharInfoBytes);
  Put<uint8_t>(out, r.StoredTextOption);
  Put<uint8_t>(out, r.TextAutoSize);
  Put<int32_t>(out, r.MemoValue);
  Put<int32_t>(out, static_cast<int32_t>(r.MemoColor));
  Put<uint8_t>(out, r.MemoBorderStyle);
  Put<uint8_t>(out, r.TextAlign);
  Put<int32_t>(out, r.MemoValue2);
  Put<uint8_t>(out, r.MemoHasPicture);
  if (r.MemoHasPicture != 0) {
    Put<int32_t>(out, r.BitmapIndex);
    Put<uint8_t>(out, r.BitmapOption);
  }
  Put<double>(out, r.MemoMarginLeft);
  Put<double>(out, r.MemoMarginTop);
  Put<double>(out, r.MemoMarginRight);
  Put<double>(out, r.MemoMarginBottom);
  Put<uint8_t>(out, r.MemoBackgroundStyle);
}

}  // namespace

template <class T>
T TIEVBytes::Get() {
  T value;
  std::memcpy(&value, Take(sizeof(T)).data(), sizeof(T));
  return value;
}

template int32_t TIEVBytes::Get<int32_t>();
template uint8_t TIEVBytes::Get<uint8_t>();
template double TIEVBytes::Get<double>();

std::span<const uint8_t> TIEVBytes::Take(size_t count) {
  if (count > Remaining()) throw EIEVDamaged("The annotation data end early");
  const std::span<const uint8_t> piece = data_.subspan(pos_, count);
  pos_ += count;
  return piece;
}

size_t TIEVBytes::Count(const char* what, size_t itemBytes, size_t cap) {
  const int32_t count = Get<int32_t>();
  if (count < 0 || static_cast<size_t>(count) > cap ||
      (itemBytes > 0 && static_cast<size_t>(count) > Remaining() / itemBytes)) {
    throw EIEVDamaged("The size of the " + std::string(what) + " (" + std::to_string(count) +
                      ") exceeds the data");
  }
  return static_cast<size_t>(count);
}

std::string TIEVBytes::AnsiString(const char* what) {
  const std::span<const uint8_t> bytes = Take(Count(what, 1, Remaining()));
  return StoredAnsiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IEVIsBlock(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 'I' && bytes[1] == 'E' && bytes[2] == 'V' &&
         bytes[3] >= IEVFirstVersion && bytes[3] <= IEVCurrentVersion;
}

std::unique_ptr<TIEBitmap> IEVReadPng(TIEVBytes& in, int64_t& budget) {
  const TStoredPicture stored = TakePngPicture(in);
  Charge(budget, stored.Width, stored.Height);
  return DecodePicture(stored);
}

void IEVWritePng(TStream& out, TIEBitmap& picture) {
  TIOParamsVals params;
  // Black and white, grey and palette pictures keep their kind; anything else is colour.
  switch (picture.GetPixelFormat()) {
    case ie1g:
      params.BitsPerSample = 1;
      params.SamplesPerPixel = 1;
      break;
    case ie8g:
    case ie8p:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 1;
      break;
    case ie16g:
      params.BitsPerSample = 16;
      params.SamplesPerPixel = 1;
      break;
    case ieRGB48:
      params.BitsPerSample = 16;
      params.SamplesPerPixel = 3;
      break;
    default:
      params.BitsPerSample = 8;
      params.SamplesPerPixel = 3;
      break;
  }
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  WritePng(out, picture, params, picture.HasAlphaChannel() ? picture.GetAlphaChannel() : nullptr, progress);
  if (aborting) throw EWriteError("Cannot write a picture of the annotations");
}

std::vector<uint8_t> IEVDeflate(std::span<const uint8_t> bytes) {
  uLongf bound = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, bytes.data(), static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw EWriteError("Cannot compress the annotation objects");
  }
  out.resize(bound);
  return out;
}

bool IEVReadObjectRecord(TIEVBytes& in, uint8_t version, const TLogFontA& fontTemplate,
                         std::vector<TIEVObjectRecord>& objects) {
  const TIEVReadLimits limits;
  TRecordReading reading{limits, fontTemplate};
  return ReadGroupOrRecord(in, version, reading, objects, 0);
}

TIEVLayerData IEVReadBlock(std::span<const uint8_t> bytes, const TLogFontA& fontTemplate,
                           const TIEVReadLimits& limits) {
  if (!IEVIsBlock(bytes)) throw EIEVDamaged("The data are not annotation objects of a known version");
  TIEVBytes in(bytes);
  in.Skip(3);
  const uint8_t v = in.Get<uint8_t>();
  in.Get<int32_t>();  // the block length; the block is read to its end regardless
  TIEVLayerData data;
  data.MeasureScale = v == '1' ? in.Get<int32_t>() : in.Get<double>();
  const size_t pictures = in.Count("pictures", sizeof(int32_t), kMaxPictures);
  // The table's pictures are all found and their sizes counted before the first is decoded: a
  // block whose pictures are too large together decodes none.
  struct TEntry {
    TStoredPicture Picture;
    std::span<const uint8_t> Alpha;
    bool Present = false;
  };
  std::vector<TEntry> entries(pictures);
  int64_t budget = limits.MaxPictureBytes;
  for (TEntry& entry : entries) {
    if (in.Get<int32_t>() <= 0) continue;
    entry.Present = true;
    entry.Picture = From(v, '3') ? TakePngPicture(in) : TakeBmpPicture(in);
    Charge(budget, entry.Picture.Width, entry.Picture.Height);
    if (From(v, '7') && !From(v, '=')) entry.Alpha = TakeAlphaRows(in);
  }
  data.Pictures.resize(pictures);
  for (size_t i = 0; i < pictures; ++i) {
    if (!entries[i].Present) continue;
    StopWhenCancelled(limits);
    data.Pictures[i] = DecodePicture(entries[i].Picture);
    if (From(v, '7') && !From(v, '=')) ReadAlphaRows(entries[i].Alpha, *data.Pictures[i]);
  }
  StopWhenCancelled(limits);
  const int64_t cap =
      std::min(limits.MaxObjectDataBytes, static_cast<int64_t>(in.Remaining()) * kMaxInflateRatio + 64);
  const TInflated records = Inflate(in.Rest(), cap);
  if (!records.complete) {
    throw EIEVDamaged(static_cast<int64_t>(records.bytes.size()) >= cap
                          ? "The object records inflate to more than " + std::to_string(cap) + " bytes"
                          : std::string("The object records are not a complete zlib stream"));
  }
  in.Skip(records.consumed);
  TIEVBytes objects(records.bytes);
  const size_t count = objects.Count("objects", IEVMinRecordBytes, IEVMaxObjects);
  if (count > limits.MaxObjects) {
    throw EIEVDamaged("There are more than " + std::to_string(limits.MaxObjects) + " objects");
  }
  TRecordReading reading{limits, fontTemplate};
  for (size_t i = 0; i < count; ++i) ReadGroupOrRecord(objects, v, reading, data.Objects, 0);
  // A picture index that names no picture of the table means none.
  for (TIEVObjectRecord& r : data.Objects) {
    if (r.BitmapIndex < 0 || static_cast<size_t>(r.BitmapIndex) >= data.Pictures.size() ||
        data.Pictures[static_cast<size_t>(r.BitmapIndex)] == nullptr) {
      r.BitmapIndex = -1;
    }
  }
  data.Length = in.Position();
  return data;
}

void IEVWriteObjectRecord(TStream& out, const TIEVObjectRecord& r, int32_t hobj) {
  Put<int32_t>(out, hobj);
  Put<int32_t>(out, r.Left);
  Put<int32_t>(out, r.Top);
  Put<int32_t>(out, r.Right);
  Put<int32_t>(out, r.Bottom);
  Put<uint8_t>(out, r.Kind);
  Put<uint8_t>(out, r.KeepAspect);
  Put<uint8_t>(out, r.Shadow.Enabled ? 1 : 0);
  Put<double>(out, r.Shadow.Radius);
  Put<int32_t>(out, r.Shadow.OffsetX);
  Put<int32_t>(out, r.Shadow.OffsetY);
  Put<int32_t>(out, r.Shadow.Intensity);
  Put<uint8_t>(out, r.Shadow.ShadowColor.b);
  Put<uint8_t>(out, r.Shadow.ShadowColor.g);
  Put<uint8_t>(out, r.Shadow.ShadowColor.r);
  PutAnsi(out, r.Name);
  Put<int32_t>(out, r.Tag);
  Put<int32_t>(out, static_cast<int32_t>(r.PenColor));
  Put<uint8_t>(out, r.PenStyle);
  Put<int32_t>(out, r.PenWidth);
  Put<int32_t>(out, static_cast<int32_t>(r.BrushColor));
  Put<uint8_t>(out, r.BrushStyle);
  Put<uint8_t>(out, r.Flags);
  Put<int32_t>(out, r.Transparency);
  Put<uint8_t>(out, r.Highlight);
  Put<uint8_t>(out, r.FontQuality);
  PutBytes(out, r.UserData);
  if (r.Kind == vokLineLabel) {
    Put<int32_t>(out, static_cast<int32_t>(r.LabelBrushColor));
    Put<uint8_t>(out, r.LabelBrushStyle);
    Put<uint8_t>(out, r.LabelPosition);
    Put<uint8_t>(out, r.LabelBorder);
  }
  if (r.Kind == vokLine || r.Kind == vokLineLabel) {
    Put<uint8_t>(out, r.StartShape);
    Put<uint8_t>(out, r.EndShape);
    Put<int32_t>(out, r.ShapeWidth);
    Put<int32_t>(out, r.ShapeLength);
  }
  if (r.Kind == vokArc) {
    Put<double>(out, r.StartAngle);
    Put<double>(out, r.EndAngle);
  }
  if (r.Kind == vokBitmap) {
    Put<int32_t>(out, r.BitmapIndex);
    Put<uint8_t>(out, r.BitmapOption);
    PutAnsi(out, r.Text);
  }
  if (r.Kind == vokText || r.Kind == vokLineLabel || r.Kind == vokUserObject) {
    Put<uint8_t>(out, r.TextAlign);
    Put<uint8_t>(out, r.TextAutoSize);
    PutAnsi(out, r.Text);
    PutFont(out, r.Font);
    Put<int32_t>(out, static_cast<int32_t>(r.TextRecords.size()));
    if (!r.TextRecords.empty()) {
      for (const auto& record : r.TextRecords) out.WriteBuffer(record.data(), kTextRecordBytes);
      Put<int32_t>(out, r.TextRecordValue);
    }
  }
  if (r.Kind == vokMemo) WriteMemoGroup(out, r);
  Put<uint8_t>(out, r.TextEditable);
  if (r.Kind == vokRuler) {
    Put<uint8_t>(out, static_cast<uint8_t>(r.RulerUnit));
    Put<uint8_t>(out, r.RulerStyle);
    PutFont(out, r.Font);
  }
  if (r.Kind == vokPolyline) {
    Put<int32_t>(out, static_cast<int32_t>(r.Points.size()));
    for (const TPoint& p : r.Points) PutPoint(out, p);
    PutPoint(out, {r.PointsOrigin.Left, r.PointsOrigin.Top});
    PutPoint(out, {r.PointsOrigin.Right, r.PointsOrigin.Bottom});
    Put<uint8_t>(out, r.PolylineClosed);
  }
  if (r.Kind == vokAngle) {
    for (const TPoint& p : r.AnglePoints) PutPoint(out, p);
    PutFont(out, r.Font);
  }
  if (r.Kind == vokUserObject) {
    // An instance of a class that is not registered could not be read back: it is not stored.
    const std::string name = r.UserObject ? IEVUserObjectClassName(*r.UserObject.get()) : std::string();
    Put<uint8_t>(out, name.empty() ? 0 : 1);
    if (!name.empty()) {
      IEStreamWriteAnsiString(out, name);
      r.UserObject->SaveToStream(out);
    }
  }
}
