// One layer of a view: the record, its shown size and rotation, its coordinate conversions and
// its length-prefixed stream record.
#include "core/layers/ielayer.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/iebitmap.h"
#include "core/iestreams.h"
#include "core/layers/ielayers.h"
#include "core/layers/layerio.h"

namespace {

// Fixed part of the layer record: from the Guid to UseResampleFilter, then from IsMask to
// the image-follows byte (the two texts come between).
constexpr int64_t kRecordFixedBytes = 16 + 4 + 4 + 3 + 4 + 4 + 4 + 16 + 2 + 24 + 1 + 4 + 2 + 2 + 24 + 1;

}  // namespace

// OwnedBitmap decides lifetime while Bitmap is the pointer the other methods read. A null image is
// replaced by an empty bitmap, so a layer built here has something behind Bitmap from the start.
TIELayer::TIELayer(TIELayers* owner, std::unique_ptr<TIEBitmap> image) : Guid(IENewGUID()), Owner(owner) {
  OwnedBitmap = image != nullptr ? std::move(image) : std::make_unique<TIEBitmap>();
  Bitmap = OwnedBitmap.get();
  Reset();
}

// Takes only location, size and pixel format from source; its pixels are not copied. A source that
// is null or empty leaves the layer with the empty bitmap of the delegated constructor.
TIELayer::TIELayer(TIELayers* owner, TIEBitmap* source) : TIELayer(owner, std::unique_ptr<TIEBitmap>()) {
  if (source != nullptr && !source->IsEmpty()) {
    // A layer does not take over the ieTBitmap location; such a source gives a layer held in
    // memory.
    Bitmap->SetLocation(source->GetLocation() == ieTBitmap ? ieMemory : source->GetLocation());
    Bitmap->Allocate(source->GetWidth(), source->GetHeight(), source->GetPixelFormat());
  }
}

// The empty bitmap made by the constructor is dropped again by SetBitmap. The image stays the
// caller's and has to outlive the layer, or be replaced in it first.
std::unique_ptr<TIELayer> TIELayer::Wrapping(TIELayers* owner, TIEBitmap* image) {
  auto layer = std::make_unique<TIELayer>(owner, std::unique_ptr<TIEBitmap>());
  layer->SetBitmap(image, false);
  return layer;
}

// Deletes the image only when OwnedBitmap holds it; a wrapped one is left to its owner.
TIELayer::~TIELayer() = default;

// Restores display state, placement and rotation. Guid, Name, Description, the resample filter
// settings and the image keep their values.
void TIELayer::Reset() {
  // Zero stands for "as large as the image", see GetWidth and GetHeight.
  Width = 0;
  Height = 0;
  Visible = true;
  ShowBox = true;
  Transparency = 255;
  PosX = 0;
  PosY = 0;
  ViewRect = {};
  ClipToBackground = false;
  Locked = false;
  Selectable = true;
  MagnifyEnabled = false;
  MagnifyRate = 2.0;
  MagnifyShape = 0;
  MagnifySource = 1;
  Operation = boCopy;
  UserData.reset();
  IsMask = false;
  std::fill(std::begin(RotatedCorners), std::end(RotatedCorners), TPoint{});
  DimOutside = false;
  RotateCenterX = 0.5;
  RotateCenterY = 0.5;
  SetRotate(0);
}

// The pixels go into whatever Bitmap points to, so assigning to a wrapping layer changes the
// caller's image. Guid, owner and rotation stay this layer's own.
void TIELayer::Assign(const TIELayer& source) {
  if (&source == this) return;
  CopyFields(source);
  Bitmap->Assign(source.Bitmap);
}

// Leaves out identity, rotation with its centre, and the image; LoadFromStream sets those itself
// after calling this.
void TIELayer::CopyFields(const TIELayer& source) {
  Width = source.Width;
  Height = source.Height;
  Visible = source.Visible;
  ShowBox = source.ShowBox;
  Selectable = source.Selectable;
  Transparency = source.Transparency;
  PosX = source.PosX;
  PosY = source.PosY;
  ViewRect = source.ViewRect;
  ClipToBackground = source.ClipToBackground;
  Locked = source.Locked;
  MagnifyEnabled = source.MagnifyEnabled;
  MagnifyRate = source.MagnifyRate;
  MagnifyShape = source.MagnifyShape;
  MagnifySource = source.MagnifySource;
  Operation = source.Operation;
  // Shares the data rather than duplicating it: both layers then refer to the same bytes.
  UserData = source.UserData;
  ResampleFilter = source.ResampleFilter;
  UseResampleFilter = source.UseResampleFilter;
  Name = source.Name;
  Description = source.Description;
  IsMask = source.IsMask;
  DimOutside = source.DimOutside;
}

int32_t TIELayer::GetWidth() const { return Width != 0 ? Width : Bitmap->GetWidth(); }

int32_t TIELayer::GetHeight() const { return Height != 0 ? Height : Bitmap->GetHeight(); }

// Whole multiples of 360 become exactly 0, so 720 and -360 are stored as unrotated. Other angles
// are not reduced: 450 stays 450.
void TIELayer::SetRotate(double angle) {
  const bool whole = std::trunc(angle) == angle;
  Rotate = whole && std::fmod(angle, 360.0) == 0 ? 0.0 : angle;
}

// With own set, the layer deletes image later, so it must come from new and have no other owner.
void TIELayer::SetBitmap(TIEBitmap* image, bool own) {
  if (image == Bitmap) {
    // Resetting a unique_ptr to the pointer it already holds would delete the image, hence the
    // test for null. Passing own as false here does not give up an ownership the layer already
    // has.
    if (own && OwnedBitmap == nullptr) OwnedBitmap.reset(image);
    return;
  }
  // Keeps the previous image alive until the function returns, so Bitmap never points to a deleted
  // one.
  std::unique_ptr<TIEBitmap> old = std::move(OwnedBitmap);
  Bitmap = image;
  if (own) OwnedBitmap.reset(image);
}

// Gives nullptr for a wrapped image and changes nothing. Otherwise the layer goes on with a fresh
// empty bitmap, which keeps Bitmap usable.
std::unique_ptr<TIEBitmap> TIELayer::ReleaseBitmap() {
  std::unique_ptr<TIEBitmap> image = std::move(OwnedBitmap);
  if (image == nullptr) return nullptr;
  OwnedBitmap = std::make_unique<TIEBitmap>();
  Bitmap = OwnedBitmap.get();
  return image;
}

namespace {

int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }

// One axis of the conversions between view coordinates and a layer's image: the layer lies at
// pos (image coordinates of layer 0) with its shown size and its image size along the axis.
struct Axis {
  TIELayersHost* host;
  bool vertical;
  int32_t pos;
  int32_t shown;
  int32_t size;

  // Without a host, view and image coordinates coincide: the factor is 1 and both conversions
  // below return their argument.
  double Zoom() const {
    if (host == nullptr) return 1.0;
    return vertical ? host->LayersZoomY() : host->LayersZoomX();
  }
  int32_t ViewToImage(int32_t v) const {
    if (host == nullptr) return v;
    return vertical ? host->LayersViewToImageY(v) : host->LayersViewToImageX(v);
  }
  int32_t ImageToView(int32_t v) const {
    if (host == nullptr) return v;
    return vertical ? host->LayersImageToViewY(v) : host->LayersImageToViewX(v);
  }
  // Without a host, pos 10, shown 50 and size 100 take view 35 to 25 inside the layer, then to 25
  // / 50 * 100 = 50. Nothing is clamped: view 5 gives -10. A shown size of 0 returns 0 to avoid
  // the division.
  int32_t ViewToBitmap(int32_t v) const {
    if (shown == 0) return 0;
    return Trunc(double(ViewToImage(v - Trunc(pos * Zoom()))) / shown * size);
  }
  // Runs the steps of ViewToBitmap backwards: with the same numbers 50 returns to 35. Truncation
  // loses detail when the layer is shown smaller, so 51 also gives 35. An image size of 0 maps to
  // the layer's origin.
  int32_t BitmapToView(int32_t v) const {
    const int32_t local = size != 0 ? Trunc(double(v) / size * shown) : 0;
    return ImageToView(local) + Trunc(pos * Zoom());
  }
};

TIELayersHost* HostOf(const TIELayers* owner) { return owner != nullptr ? owner->GetHost() : nullptr; }

}  // namespace

// Pairs the shown width with the image's real width, whose ratio is the layer's own scaling.
// Rotation plays no part in these four conversions.
int32_t TIELayer::ViewToBitmapX(int32_t x) const {
  return Axis{HostOf(Owner), false, PosX, GetWidth(), Bitmap->GetWidth()}.ViewToBitmap(x);
}

int32_t TIELayer::ViewToBitmapY(int32_t y) const {
  return Axis{HostOf(Owner), true, PosY, GetHeight(), Bitmap->GetHeight()}.ViewToBitmap(y);
}

int32_t TIELayer::BitmapToViewX(int32_t x) const {
  return Axis{HostOf(Owner), false, PosX, GetWidth(), Bitmap->GetWidth()}.BitmapToView(x);
}

int32_t TIELayer::BitmapToViewY(int32_t y) const {
  return Axis{HostOf(Owner), true, PosY, GetHeight(), Bitmap->GetHeight()}.BitmapToView(y);
}

// Field order and widths must match LoadFromStream, and kRecordFixedBytes has to follow any
// change. The stream must allow seeking, as the length is filled in last.
void TIELayer::SaveToStream(TStream& stream, bool withImage) const {
  const int64_t start = stream.Position();
  // Placeholder for the record length, overwritten once the end is known.
  IELayerPut<int32_t>(stream, 0);
  uint8_t guid[16];
  IEGUIDToBytes(Guid, guid);
  stream.WriteBuffer(guid, 16);
  IELayerPut<int32_t>(stream, Width);
  IELayerPut<int32_t>(stream, Height);
  IELayerPutBool(stream, Visible);
  IELayerPutBool(stream, ShowBox);
  IELayerPutBool(stream, Selectable);
  IELayerPut<int32_t>(stream, Transparency);
  IELayerPut<int32_t>(stream, PosX);
  IELayerPut<int32_t>(stream, PosY);
  IELayerPut<int32_t>(stream, ViewRect.Left);
  IELayerPut<int32_t>(stream, ViewRect.Top);
  IELayerPut<int32_t>(stream, ViewRect.Right);
  IELayerPut<int32_t>(stream, ViewRect.Bottom);
  IELayerPutBool(stream, ClipToBackground);
  IELayerPutBool(stream, Locked);
  // The magnifier block keeps the padding of its fixed 24-byte layout.
  uint8_t magnifier[24] = {};
  magnifier[0] = MagnifyEnabled ? 1 : 0;
  std::memcpy(magnifier + 8, &MagnifyRate, 8);
  magnifier[16] = MagnifyShape;
  magnifier[17] = MagnifySource;
  stream.WriteBuffer(magnifier, sizeof magnifier);
  IELayerPut<uint8_t>(stream, Operation);
  // The user-data word: an address in memory means nothing in a file, so 0 is written.
  IELayerPut<int32_t>(stream, 0);
  IELayerPut<uint8_t>(stream, ResampleFilter);
  IELayerPutBool(stream, UseResampleFilter);
  IEStreamWriteAnsiString(stream, Name);
  IEStreamWriteWideString(stream, Description);
  IELayerPutBool(stream, IsMask);
  IELayerPutBool(stream, DimOutside);
  IELayerPut<double>(stream, Rotate);
  IELayerPut<double>(stream, RotateCenterX);
  IELayerPut<double>(stream, RotateCenterY);
  IELayerPutBool(stream, withImage);
  if (withImage && !Bitmap->SaveRawToStream(stream)) throw EWriteError("Stream write error");
  const int64_t end = stream.Position();
  stream.SetPosition(start);
  // The length counts its own 4 bytes as well as the image.
  IELayerPut<int32_t>(stream, static_cast<int32_t>(end - start));
  // Back to the end, so that whatever is written next follows the record.
  stream.SetPosition(end);
}

// Everything is read into temporaries first, so a stream error up to that point leaves the layer
// untouched, returns false and puts the stream back at the record's start.
bool TIELayer::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  try {
    const auto length = IELayerGet<int32_t>(stream);
    // The fixed part is 115 bytes, so the least length accepted is 127: 4 of the 12 added are the
    // length word, 8 are left for the two texts. The upper bound rejects a record longer than the
    // rest of the stream.
    if (length < kRecordFixedBytes + 12 || length > stream.Size() - start) throw EReadError("Damaged layer record");
    uint8_t guid[16];
    stream.ReadBuffer(guid, 16);
    TIELayer read(nullptr, std::unique_ptr<TIEBitmap>());
    read.Guid = IEGUIDFromBytes(guid);
    read.Width = IELayerGet<int32_t>(stream);
    read.Height = IELayerGet<int32_t>(stream);
    read.Visible = IELayerGetBool(stream);
    read.ShowBox = IELayerGetBool(stream);
    read.Selectable = IELayerGetBool(stream);
    read.Transparency = IELayerGet<int32_t>(stream);
    read.PosX = IELayerGet<int32_t>(stream);
    read.PosY = IELayerGet<int32_t>(stream);
    read.ViewRect.Left = IELayerGet<int32_t>(stream);
    read.ViewRect.Top = IELayerGet<int32_t>(stream);
    read.ViewRect.Right = IELayerGet<int32_t>(stream);
    read.ViewRect.Bottom = IELayerGet<int32_t>(stream);
    read.ClipToBackground = IELayerGetBool(stream);
    read.Locked = IELayerGetBool(stream);
    uint8_t magnifier[24];
    stream.ReadBuffer(magnifier, sizeof magnifier);
    read.MagnifyEnabled = magnifier[0] != 0;
    std::memcpy(&read.MagnifyRate, magnifier + 8, 8);
    read.MagnifyShape = magnifier[16];
    read.MagnifySource = magnifier[17];
    read.Operation = static_cast<TIEBlendOperation>(IELayerGet<uint8_t>(stream));
    // Read only to step past it.
    IELayerGet<int32_t>(stream);  // the user-data word of the writer's memory
    read.ResampleFilter = static_cast<TResampleFilter>(IELayerGet<uint8_t>(stream));
    read.UseResampleFilter = IELayerGetBool(stream);
    read.Name = IEStreamReadAnsiString(stream);
    read.Description = IEStreamReadWideString(stream);
    read.IsMask = IELayerGetBool(stream);
    read.DimOutside = IELayerGetBool(stream);
    read.Rotate = IELayerGet<double>(stream);
    read.RotateCenterX = IELayerGet<double>(stream);
    read.RotateCenterY = IELayerGet<double>(stream);
    const bool withImage = IELayerGetBool(stream);
    TIEBitmap image;
    if (withImage && !image.LoadRawFromStream(stream)) throw EReadError("Damaged layer image");

    // CopyFields would replace UserData with the empty pointer of the temporary layer, so this
    // layer's own is held here and put back.
    const std::shared_ptr<std::vector<uint8_t>> userData = UserData;
    CopyFields(read);
    UserData = userData;
    Guid = read.Guid;
    Rotate = read.Rotate;
    RotateCenterX = read.RotateCenterX;
    RotateCenterY = read.RotateCenterY;
    // A record saved without its image leaves the present one in place.
    if (withImage) Bitmap->Assign(&image);
    return true;
  } catch (const EStreamError&) {
    stream.Seek(start, soBeginning);
    return false;
  }
}
