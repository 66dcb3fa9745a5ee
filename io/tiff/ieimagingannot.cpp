// Imaging annotation marks: the attribute record's fields, and the tag data parsed into marks
// and built from them.
#include "io/tiff/ieimagingannot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/iebitmap.h"
#include "io/tiff/ieimagingannot_dib.h"
#include "processing/iedib.h"

namespace {

// Block types of the tag data.
constexpr uint32_t kDefaultNamedBlock = 2;
constexpr uint32_t kMarkBlock = 5;
constexpr uint32_t kMarkNamedBlock = 6;
// The size field of a named block: its 8-byte name and its 4-byte data length.
constexpr uint32_t kNamedBlockSize = 12;
constexpr size_t kNameLength = 8;
// Offsets in the attribute record.
constexpr size_t kFontOffset = 48;
constexpr size_t kReservedOffset = 120;
// The reserved word that marks made by this program carry.
constexpr int32_t kReservedMark = 0x000FF83F;
// The rotation record of an image mark, and the header of a text mark's data.
constexpr int32_t kRotationSize = 56;
constexpr int32_t kTextHeaderSize = 16;
constexpr int32_t kUnitScale = 1000;
// The resolution a mark's picture is stored at.
constexpr int32_t kPictureDpi = 200;
// Points per inch times the scale unit: the creation scale of a text is this divided by the
// screen's resolution.
constexpr double kScaleBase = 72000.0;

int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                              uint32_t{p[3]} << 24);
}

void Put32(std::vector<uint8_t>& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// A cursor over the tag data that never reads past its end.
class BoundedReader {
 public:
  explicit BoundedReader(std::span<const uint8_t> data) : data_(data) {}
  size_t Remaining() const { return data_.size() - pos_; }
  bool Read32(int32_t& value) {
    if (Remaining() < 4) return false;
    value = Get32(data_.data() + pos_);
    pos_ += 4;
    return true;
  }
  std::optional<std::span<const uint8_t>> Take(size_t n) {
    if (Remaining() < n) return std::nullopt;
    const auto part = data_.subspan(pos_, n);
    pos_ += n;
    return part;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

// The named blocks of a mark (or the defaults) that reach a mark.
struct NamedData {
  std::optional<std::vector<TPoint>> points;
  std::optional<std::span<const uint8_t>> dib;
  std::optional<std::span<const uint8_t>> text;
};

// The string of a block's data: up to its first NUL.
std::string_view BlockString(std::span<const uint8_t> data) {
  const auto* chars = reinterpret_cast<const char*>(data.data());
  const auto* end = static_cast<const char*>(std::memchr(chars, 0, data.size()));
  return std::string_view(chars, end != nullptr ? static_cast<size_t>(end - chars) : data.size());
}

// Reads one named block into set; false when it does not fit the data.
bool ReadNamedBlock(BoundedReader& in, bool wideIntegers, int32_t kind, NamedData& set) {
  const auto name = in.Take(kNameLength);
  int32_t length = 0;
  if (!name || !in.Read32(length) || length < 0) return false;
  if (!wideIntegers && !in.Take(4)) return false;
  const auto data = in.Take(static_cast<size_t>(length));
  if (!data) return false;
  const std::string_view n = BlockString(*name);
  if (n == "OiAnoDat" && (kind == ieiaStraightLine || kind == ieiaFreehandLine)) {
    // {maximum points, point count}, then the points; the count must fit the data.
    if (data->size() < 8) return true;
    const int32_t count = Get32(data->data() + 4);
    if (count < 0 || static_cast<size_t>(count) > (data->size() - 8) / 8) return true;
    std::vector<TPoint> points(static_cast<size_t>(count));
    for (size_t i = 0; i < points.size(); ++i) {
      points[i] = {Get32(data->data() + 8 + 8 * i), Get32(data->data() + 12 + 8 * i)};
    }
    set.points = std::move(points);
  } else if (n == "OiDIB") {
    set.dib = *data;
  } else if (n == "OiAnText") {
    set.text = *data;
  }
  // Rotation records, file names, groups and indices are read and dropped.
  return true;
}

// The mark made of an attribute record and its named data; nothing for kind 0 (no mark yet).
void FinishMark(std::vector<TIEImagingObject>& marks,
                const std::array<uint8_t, TIEImagingObject::AttributeSize>& attributes,
                const NamedData& own, const NamedData& defaults) {
  TIEImagingObject mark;
  mark.Attributes = attributes;
  const int32_t kind = mark.GetKind();
  if (kind < 1) return;
  const auto& dib = own.dib ? own.dib : defaults.dib;
  const auto& points = own.points ? own.points : defaults.points;
  const auto& text = own.text ? own.text : defaults.text;
  if (kind == ieiaImageEmbedded && dib) {
    auto picture = std::make_unique<TIEBitmap>();
    if (IECopyDIBToBitmap(*dib, *picture) != 0) mark.Image = std::move(picture);
  }
  if ((kind == ieiaStraightLine || kind == ieiaFreehandLine) && points) mark.Points = *points;
  if (kind >= ieiaTypedText && kind <= ieiaAttachANote && text &&
      text->size() >= static_cast<size_t>(kTextHeaderSize)) {
    const int32_t length = Get32(text->data() + 12);
    const size_t available = text->size() - kTextHeaderSize;
    const size_t take = length > 0 ? std::min(static_cast<size_t>(length), available) : 0;
    mark.Text = std::string(BlockString(text->subspan(kTextHeaderSize, take)));
    // Heights are stored at the scale the text was made at; a scale of 0 means this screen's.
    int32_t scale = Get32(text->data() + 8);
    if (scale == 0) scale = static_cast<int32_t>(kScaleBase / IEAnnotScreenDpi);
    TLogFontA font = mark.GetFont();
    const double height = std::nearbyint(kScaleBase / scale * font.lfHeight / IEAnnotScreenDpi);
    font.lfHeight = static_cast<int32_t>(std::clamp<double>(height, INT32_MIN, INT32_MAX));
    mark.SetFont(font);
  }
  marks.push_back(std::move(mark));
}

// A named block with its data length filled in.
void PutNamedBlock(std::vector<uint8_t>& out, uint32_t type, const char* name,
                   std::span<const uint8_t> data) {
  Put32(out, static_cast<int32_t>(type));
  Put32(out, static_cast<int32_t>(kNamedBlockSize));
  char padded[kNameLength] = {};
  std::memcpy(padded, name, std::min(std::strlen(name), kNameLength));
  out.insert(out.end(), padded, padded + kNameLength);
  Put32(out, static_cast<int32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

void PutStringBlock(std::vector<uint8_t>& out, uint32_t type, const char* name,
                    const std::string& value) {
  std::vector<uint8_t> data(value.begin(), value.end());
  data.push_back(0);
  PutNamedBlock(out, type, name, data);
}

// Places and sizes from a file may be any 32-bit number: what is made of them is held to that
// range.
int32_t Held(double v) { return static_cast<int32_t>(std::clamp<double>(v, INT32_MIN, INT32_MAX)); }
int32_t Held(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The scale from one grid of a page's pixels to another, along one side.
class GridScale {
 public:
  // Pixel origin of the old grid becomes pixel 0 of the new one; from pixels become to.
  GridScale(int32_t origin, int32_t from, int32_t to)
      : origin_(origin), factor_(double(to) / from) {}
  double Factor() const { return factor_; }
  // The pixel the centre of pixel p falls in.
  int32_t Point(int32_t p) const { return Held(std::floor((double(p) - origin_ + 0.5) * factor_)); }
  // The pixels from lo to hi (inclusive, either order): the edges of the span where the edges of
  // its pixels go, at least one pixel wide.
  void Span(int32_t& from, int32_t& to) const {
    const bool rising = from <= to;
    const int32_t lo = rising ? from : to, hi = rising ? to : from;
    const int32_t first = Held(std::nearbyint((double(lo) - origin_) * factor_));
    const int32_t last =
        std::max(first, Held(std::nearbyint((double(hi) - origin_ + 1) * factor_) - 1));
    from = rising ? first : last;
    to = rising ? last : first;
  }
  // A size, kept from falling to zero (and its sign).
  static int32_t Size(int32_t size, double factor) {
    if (size == 0) return 0;
    const int32_t scaled = Held(std::nearbyint(size * factor));
    return scaled != 0 ? scaled : (size < 0 ? -1 : 1);
  }

 private:
  int32_t origin_;
  double factor_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIEImagingObject

uint64_t IENewObjectId() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

TIEImagingObject::TIEImagingObject() = default;
TIEImagingObject::~TIEImagingObject() = default;

TIEImagingObject::TIEImagingObject(const TIEImagingObject& other)
    : Attributes(other.Attributes), Points(other.Points), Text(other.Text), Id(other.Id) {
  if (other.Image) {
    Image = std::make_unique<TIEBitmap>();
    Image->Assign(other.Image.get());
  }
}

TIEImagingObject& TIEImagingObject::operator=(const TIEImagingObject& other) {
  if (this != &other) {
    TIEImagingObject copy(other);
    Attributes = copy.Attributes;
    Points = std::move(copy.Points);
    Text = std::move(copy.Text);
    Image = std::move(copy.Image);
    Id = copy.Id;
  }
  return *this;
}

int32_t TIEImagingObject::GetInt(size_t offset) const { return Get32(Attributes.data() + offset); }

void TIEImagingObject::SetInt(size_t offset, int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) Attributes[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

void TIEImagingObject::SetBounds(const TRect& r) {
  SetInt(4, r.Left);
  SetInt(8, r.Top);
  SetInt(12, r.Right);
  SetInt(16, r.Bottom);
}

TColor TIEImagingObject::GetColor(size_t offset) const {
  const uint8_t* c = Attributes.data() + offset;
  return TColor{c[2]} | TColor{c[1]} << 8 | TColor{c[0]} << 16;
}

void TIEImagingObject::SetColor(size_t offset, TColor color) {
  const TColor rgb = ColorToRGB(color);
  Attributes[offset] = static_cast<uint8_t>(rgb >> 16);
  Attributes[offset + 1] = static_cast<uint8_t>(rgb >> 8);
  Attributes[offset + 2] = static_cast<uint8_t>(rgb);
  Attributes[offset + 3] = 0;
}

TLogFontA TIEImagingObject::GetFont() const {
  TLogFontA font;
  std::memcpy(&font, Attributes.data() + kFontOffset, sizeof(font));
  return font;
}

void TIEImagingObject::SetFont(const TLogFontA& font) {
  std::memcpy(Attributes.data() + kFontOffset, &font, sizeof(font));
}

// ---------------------------------------------------------------------------------------------
// TIEImagingAnnot

TIEImagingAnnot::TIEImagingAnnot(TIOParamsVals* owner) : owner_(owner) {}

TIEImagingAnnot::~TIEImagingAnnot() = default;

void TIEImagingAnnot::Assign(const TIEImagingAnnot& other) {
  marks_ = other.marks_;
  ChangedByUser = other.ChangedByUser;
}

TIEImagingObject& TIEImagingAnnot::AddMark() {
  TIEImagingObject& mark = marks_.emplace_back();
  mark.SetInt(kReservedOffset, kReservedMark);
  mark.SetVisible(true);
  return mark;
}

bool TIEImagingAnnot::ParseTagData(std::span<const uint8_t> data) {
  ChangedByUser = false;
  if (data.empty()) return true;
  BoundedReader in(data);
  int32_t header = 0;
  int32_t integerSize = 0;
  if (!in.Read32(header) || !in.Read32(integerSize)) return false;
  const bool wideIntegers = integerSize != 0;
  NamedData defaults;
  NamedData own;
  std::array<uint8_t, TIEImagingObject::AttributeSize> attributes{};
  bool whole = true;
  while (in.Remaining() > 0) {
    int32_t type = 0;
    int32_t size = 0;
    if (!in.Read32(type) || !in.Read32(size)) {
      whole = false;
      break;
    }
    const int32_t kind = Get32(attributes.data());
    if (type == static_cast<int32_t>(kDefaultNamedBlock) ||
        type == static_cast<int32_t>(kMarkNamedBlock)) {
      if (!ReadNamedBlock(in, wideIntegers, kind,
                          type == static_cast<int32_t>(kMarkNamedBlock) ? own : defaults)) {
        whole = false;
        break;
      }
    } else if (type == static_cast<int32_t>(kMarkBlock)) {
      const auto record = in.Take(TIEImagingObject::AttributeSize);
      if (!record) {
        whole = false;
        break;
      }
      FinishMark(marks_, attributes, own, defaults);
      own = NamedData{};
      std::copy(record->begin(), record->end(), attributes.begin());
    } else if (size < 0 || !in.Take(static_cast<size_t>(size))) {
      // A block of another type is skipped by its size.
      whole = false;
      break;
    }
  }
  // A mark is finished only when its data was read in full.
  if (whole) FinishMark(marks_, attributes, own, defaults);
  return whole;
}

void TIEImagingAnnot::MoveToGrid(int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                                 int32_t newHeight) {
  MoveToGrid(0, 0, oldWidth, oldHeight, newWidth, newHeight);
}

std::vector<uint64_t> TIEImagingAnnot::MarkIds() const {
  std::vector<uint64_t> ids;
  for (const TIEImagingObject& mark : marks_) ids.push_back(mark.Id);
  return ids;
}

void TIEImagingAnnot::SetMarkIds(const std::vector<uint64_t>& ids) {
  if (ids.size() != marks_.size()) return;
  for (size_t i = 0; i < ids.size(); ++i) marks_[i].Id = ids[i];
}

void TIEImagingAnnot::MoveToGrid(int32_t left, int32_t top, int32_t oldWidth, int32_t oldHeight,
                                 int32_t newWidth, int32_t newHeight) {
  if (oldWidth <= 0 || oldHeight <= 0 || newWidth <= 0 || newHeight <= 0) return;
  const GridScale x(left, oldWidth, newWidth), y(top, oldHeight, newHeight);
  for (TIEImagingObject& mark : marks_) {
    TRect bounds = mark.GetBounds();
    const int32_t kind = mark.GetKind();
    if (kind == ieiaStraightLine || kind == ieiaFreehandLine) {
      const TRect moved{x.Point(bounds.Left), y.Point(bounds.Top), x.Point(bounds.Right),
                        y.Point(bounds.Bottom)};
      // Points are relative to the corner of the bounds.
      for (TPoint& p : mark.Points) {
        p.X = Held(int64_t{x.Point(Held(int64_t{bounds.Left} + p.X))} - moved.Left);
        p.Y = Held(int64_t{y.Point(Held(int64_t{bounds.Top} + p.Y))} - moved.Top);
      }
      bounds = moved;
    } else {
      x.Span(bounds.Left, bounds.Right);
      y.Span(bounds.Top, bounds.Bottom);
    }
    mark.SetBounds(bounds);
    mark.SetLineSize(GridScale::Size(mark.GetLineSize(), std::sqrt(x.Factor() * y.Factor())));
    TLogFontA font = mark.GetFont();
    font.lfHeight = GridScale::Size(font.lfHeight, y.Factor());
    font.lfWidth = GridScale::Size(font.lfWidth, x.Factor());
    mark.SetFont(font);
  }
}

std::vector<uint8_t> TIEImagingAnnot::BuildTagData() const {
  if (marks_.empty()) return {};
  std::vector<uint8_t> out;
  Put32(out, 0);
  Put32(out, 1);
  PutStringBlock(out, kDefaultNamedBlock, "OiGroup", "0");
  PutStringBlock(out, kDefaultNamedBlock, "OiIndex", "1");
  for (size_t i = 0; i < marks_.size(); ++i) {
    const TIEImagingObject& mark = marks_[i];
    Put32(out, static_cast<int32_t>(kMarkBlock));
    Put32(out, static_cast<int32_t>(TIEImagingObject::AttributeSize));
    out.insert(out.end(), mark.Attributes.begin(), mark.Attributes.end());
    const int32_t kind = mark.GetKind();
    if (kind == ieiaImageEmbedded) {
      std::vector<uint8_t> rotation;
      for (const int32_t v : {1, kUnitScale, IEAnnotScreenDpi, IEAnnotScreenDpi, IEAnnotScreenDpi,
                              IEAnnotScreenDpi, 0, 0}) {
        Put32(rotation, v);
      }
      rotation.resize(kRotationSize, 0);
      PutNamedBlock(out, kMarkNamedBlock, "OiAnoDat", rotation);
      const std::vector<uint8_t> dib =
          mark.Image ? IEAnnotBitmapToDIB(*mark.Image, kPictureDpi) : std::vector<uint8_t>{};
      PutNamedBlock(out, kMarkNamedBlock, "OiDIB", dib);
    } else if (kind == ieiaStraightLine || kind == ieiaFreehandLine) {
      std::vector<uint8_t> points;
      Put32(points, static_cast<int32_t>(mark.Points.size()));
      Put32(points, static_cast<int32_t>(mark.Points.size()));
      for (const TPoint& p : mark.Points) {
        Put32(points, p.X);
        Put32(points, p.Y);
      }
      PutNamedBlock(out, kMarkNamedBlock, "OiAnoDat", points);
    } else if (kind >= ieiaTypedText && kind <= ieiaAttachANote) {
      std::vector<uint8_t> text;
      Put32(text, 0);
      Put32(text, kUnitScale);
      Put32(text, static_cast<int32_t>(kScaleBase / IEAnnotScreenDpi));
      Put32(text, static_cast<int32_t>(mark.Text.size()));
      text.insert(text.end(), mark.Text.begin(), mark.Text.end());
      text.push_back(0);
      PutNamedBlock(out, kMarkNamedBlock, "OiAnText", text);
    }
    PutStringBlock(out, kMarkNamedBlock, "OiGroup", "0");
    PutStringBlock(out, kMarkNamedBlock, "OiIndex", std::to_string(i));
  }
  return out;
}
