// Stamp placement and the burning in or adding of one stamp on one page (stamp_placement.h).
#include "app/stamps/stamp_placement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>

#include "annotations/ievfile.h"
#include "annotations/imagingannot_objects.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "core/iepagebudget.h"
#include "core/layers/ielayers.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "processing/iecleanup.h"

namespace {

// Column or row offset of the anchor: start, centre (truncated toward zero) or end.
int32_t Anchored(int32_t place, int32_t page, int32_t stamp) {
  // The subtraction is done in 64 bits so that extreme sizes cannot overflow it. The room is
  // negative when the stamp is larger than the page.
  const int64_t room = int64_t{page} - stamp;
  switch (place) {
    // A page of 100 and a stamp of 103 give -3 / 2 = -1, so an oversized stamp hangs over both
    // sides.
    case 1: return static_cast<int32_t>(room / 2);  // C++ division truncates toward zero
    case 2: return static_cast<int32_t>(room);
    default: return 0;
  }
}

std::string Lower(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The page coordinate of a stamp edge: start edges map to the first pixel of their part of the
// placed box, end edges to the last, so that a single object keeps Right = Left + width - 1.
int32_t MapStart(int32_t c, int32_t from, int32_t fromSize, int32_t to, int32_t toSize) {
  // With a box of 10 pixels starting at 0, placed at 100 with size 20, an edge at 5 maps to 100 +
  // 5 * 20 / 10 = 110. The product is formed in double, so it cannot overflow an int32_t.
  return to + static_cast<int32_t>(std::nearbyint(static_cast<double>(c - from) * toSize / fromSize));
}
int32_t MapEnd(int32_t c, int32_t from, int32_t fromSize, int32_t to, int32_t toSize) {
  // Maps the pixel after the edge and steps back one. In the same example an end edge at 4 gives
  // 100 + 10 - 1 = 109, so an object that starts at 5 still follows without gap or overlap.
  return to + static_cast<int32_t>(std::nearbyint(static_cast<double>(c - from + 1) * toSize / fromSize)) - 1;
}

}  // namespace

// Codes run row by row from the top left: code 6 gives column 5 % 3 = 2 and row 5 / 3 = 1, the
// right end of the middle row. A code outside 1 to 9 falls back to the top left anchor.
int32_t AnchorColumn(int32_t code) { return code >= 1 && code <= 9 ? (code - 1) % 3 : 0; }

int32_t AnchorRow(int32_t code) { return code >= 1 && code <= 9 ? (code - 1) / 3 : 0; }

// The offset is added whatever the anchor, so a positive one moves the stamp right even from the
// right edge. Code 9, page width 1000, stamp width 200 and offset -10 give 800 - 10 = 790.
int32_t DecodePosX(int32_t code, int32_t pageWidth, int32_t, int32_t stampWidth, int32_t, int32_t offsetX, int32_t) {
  return Anchored(AnchorColumn(code), pageWidth, stampWidth) + offsetX;
}

int32_t DecodePosY(int32_t code, int32_t, int32_t pageHeight, int32_t, int32_t stampHeight, int32_t, int32_t offsetY) {
  return Anchored(AnchorRow(code), pageHeight, stampHeight) + offsetY;
}

// The inverse of DecodePosX for the same code and sizes: a left edge at 790 in that example gives
// back 790 - 800 = -10. The two must keep using the same anchor arithmetic, or a stamp would shift
// when its place is turned into offsets and back.
int32_t EncodePosX(int32_t code, int32_t pageWidth, int32_t, int32_t stampWidth, int32_t, int32_t left, int32_t) {
  return left - Anchored(AnchorColumn(code), pageWidth, stampWidth);
}

int32_t EncodePosY(int32_t code, int32_t, int32_t pageHeight, int32_t, int32_t stampHeight, int32_t, int32_t top) {
  return top - Anchored(AnchorRow(code), pageHeight, stampHeight);
}

// Only the extension decides, in upper or lower case; the file's content is not looked at.
bool IsAnnotationStampFile(const std::string& fileName) {
  return Lower(std::filesystem::path(fileName).extension().string()) == ".iev";
}

// --- The stamp ---

bool TStampSource::Load(const std::string& fileName, const std::atomic<bool>* cancel) {
  // Both kinds of stamp are emptied before anything can fail, so the previous stamp does not
  // survive a failed load.
  Picture.FreeImage(true);
  Vector.ClearObjects();
  Error.clear();
  Annotation = IsAnnotationStampFile(fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(fileName, ec)) {
    Error = MsgText("MsgNoSuchFile");
    return false;
  }
  // A size that cannot be read does not stop the load here. The shift by 20 turns the byte bound
  // into mebibytes for the message.
  if (const auto size = std::filesystem::file_size(fileName, ec); !ec && size > kMaxStampFileBytes) {
    Error = ReplaceAll(MsgText("MsgStampFileTooLarge"), "%n", std::to_string(kMaxStampFileBytes >> 20));
    return false;
  }
  if (!Annotation) return LoadImage(fileName, cancel);
  TIEVReadLimits limits;
  limits.MaxObjects = kMaxStampObjects;
  limits.MaxPolylinePoints = kMaxStampPolylinePoints;
  limits.MaxPictureBytes = kMaxStampPictureBytes;
  limits.MaxObjectDataBytes = kMaxStampObjectDataBytes;
  limits.Cancel = cancel;
  // A file that loads but holds no objects counts as a failure too. The loader's own error text is
  // preferred, and the general one serves when it gave none.
  if (!Vector.LoadObjectsFromFile(fileName, limits) || Vector.ObjectCount() == 0) {
    Error = Vector.GetLoadError().empty() ? MsgText("MsgStampEmpty") : Vector.GetLoadError();
    Vector.ClearObjects();
    return false;
  }
  return true;
}

bool TStampSource::LoadImage(const std::string& fileName, const std::atomic<bool>* cancel) {
  try {
    TVavodIvIO io(Picture);
    // The picture's size first: a stamp larger than the bound is refused before it is decoded.
    io.ReadParamsFromFile(fileName);
    // The size is reckoned as 24-bit RGB whatever the file's own format; a negative result is
    // refused like one over the bound.
    const int64_t bytes = IEPageBytes(io.Params().Width, io.Params().Height, ie24RGB, true);
    if (!io.Aborting && (bytes < 0 || bytes > kMaxStampPictureBytes)) {
      Error = ReasonText(IESizeLimitReason(io.Params().Width, io.Params().Height, bytes, kMaxStampPictureBytes));
      return false;
    }
    // Cancelling works through the progress callback: it sets Aborting, which is tested again
    // after the load. A null cancel pointer means the load cannot be cancelled this way.
    io.OnProgress = [cancel](TVavodIvIO& reader, int32_t) {
      if (cancel != nullptr && *cancel) reader.Aborting = true;
    };
    // Takes and drops a refusal left by earlier work, so that the one taken after the load belongs
    // to this picture.
    IETakeBudgetRefusal();
    io.LoadFromFile(fileName);
    const TIEReason refusal = IETakeBudgetRefusal();
    if (io.Aborting || Picture.IsEmpty()) {
      // An aborted load may have left part of a picture, which must not pass for a stamp.
      Picture.FreeImage(true);
      Error = refusal.Empty() ? MsgText("MsgUnknownFormat") : ReasonText(refusal);
      return false;
    }
  } catch (const std::exception&) {
    Picture.FreeImage(true);
    Error = MsgText("MsgUnknownFormat");
    return false;
  }
  Filter = rfFastLinear;
  return true;
}

void TStampSource::SetImage(const TIEBitmap& image, TResampleFilter filter) {
  Vector.ClearObjects();
  Annotation = false;
  // Assign takes a non-const pointer, hence the cast.
  Picture.Assign(const_cast<TIEBitmap*>(&image));
  Filter = filter;
}

bool TStampSource::Empty() const { return Annotation ? Vector.ObjectCount() == 0 : Picture.IsEmpty(); }

TRect ObjectsBounds(const TIEVectObjects& objects) {
  if (objects.ObjectCount() == 0) return {};
  // Starts as an inside-out box, so the first object's edges replace all four values.
  TRect box{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
            std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  for (int32_t k = 0; k < objects.ObjectCount(); ++k) {
    const TRect r = objects.GetObjRect(objects.GetObjectHandle(k));
    // Both edges go into the minimum and the maximum, because a line drawn from right to left has
    // Left greater than Right.
    box.Left = std::min({box.Left, r.Left, r.Right});
    box.Top = std::min({box.Top, r.Top, r.Bottom});
    box.Right = std::max({box.Right, r.Left, r.Right});
    box.Bottom = std::max({box.Bottom, r.Top, r.Bottom});
  }
  return box;
}

TRect TStampSource::ObjectBounds() const { return ObjectsBounds(Vector); }

int32_t TStampSource::OwnWidth() const {
  if (!Annotation) return Picture.GetWidth();
  const TRect box = ObjectBounds();
  // Edges are inclusive: 10 to 19 is 10 pixels wide. The count is tested because the zero box of
  // an empty stamp would otherwise give a width of 1.
  return Vector.ObjectCount() == 0 ? 0 : box.Right - box.Left + 1;
}

int32_t TStampSource::OwnHeight() const {
  if (!Annotation) return Picture.GetHeight();
  const TRect box = ObjectBounds();
  return Vector.ObjectCount() == 0 ? 0 : box.Bottom - box.Top + 1;
}

int32_t TStampSource::PlacedWidth(const TStampPlacement& placement) const {
  // Zero or a negative value stands for the stamp's own size. Width and height are decided
  // separately, so setting just one changes the proportions.
  return placement.Width > 0 ? placement.Width : OwnWidth();
}

int32_t TStampSource::PlacedHeight(const TStampPlacement& placement) const {
  return placement.Height > 0 ? placement.Height : OwnHeight();
}

std::vector<int32_t> TStampSource::PlaceObjects(TIEVectObjects& target, int32_t left, int32_t top, int32_t width,
                                                int32_t height) {
  // Gets the handles of the copies in target, in the stamp's object order. The stamp's own objects
  // keep their place, so it can be put on further pages at other sizes.
  std::vector<int32_t> handles;
  const TRect box = ObjectBounds();
  const int32_t bw = box.Right - box.Left + 1, bh = box.Bottom - box.Top + 1;
  if (Vector.ObjectCount() == 0 || bw <= 0 || bh <= 0) return handles;
  for (int32_t k = 0; k < Vector.ObjectCount(); ++k) {
    const int32_t source = Vector.GetObjectHandle(k);
    const int32_t copy = Vector.CopyObjectTo(source, target);
    if (copy < 0) continue;
    const TRect r = Vector.GetObjRect(source);
    TRect placed;
    // Each edge keeps its role: a line drawn from right to left stays so.
    const auto mapX = [&](int32_t c, int32_t other) {
      // The smaller edge is mapped as a start and the larger as an end, whichever of Left and
      // Right holds it.
      return c <= other ? MapStart(c, box.Left, bw, left, width) : MapEnd(c, box.Left, bw, left, width);
    };
    const auto mapY = [&](int32_t c, int32_t other) {
      return c <= other ? MapStart(c, box.Top, bh, top, height) : MapEnd(c, box.Top, bh, top, height);
    };
    placed.Left = mapX(r.Left, r.Right);
    // A vertical line has equal edges and stays so, however much the stamp is enlarged.
    placed.Right = r.Right == r.Left ? placed.Left : mapX(r.Right, r.Left);
    placed.Top = mapY(r.Top, r.Bottom);
    placed.Bottom = r.Bottom == r.Top ? placed.Top : mapY(r.Bottom, r.Top);
    target.SetObjRect(copy, placed);
    handles.push_back(copy);
  }
  return handles;
}

// --- One page ---

TStampedPage BurnStamp(TIEBitmap& page, TStampSource& stamp, const TStampPlacement& placement, bool keepGrey) {
  TStampedPage result;
  if (stamp.Empty() || page.IsEmpty()) return result;
  const TIEPixelFormat format = page.GetPixelFormat();
  // The page's format can be kept only for an image stamp on a 1-bit or grey page; otherwise the
  // page becomes 24-bit RGB before the stamp is drawn.
  const bool keep = keepGrey && !stamp.IsAnnotation() && (format == ie1g || format == ie8g || format == ie16g);
  if (!keep) {
    page.SetPixelFormat(ie24RGB);
    result.Converted = format != ie24RGB;
  }
  const int32_t w = stamp.PlacedWidth(placement), h = stamp.PlacedHeight(placement);
  const int32_t left = DecodePosX(placement.Code, page.GetWidth(), page.GetHeight(), w, h, placement.OffsetX, placement.OffsetY);
  const int32_t top = DecodePosY(placement.Code, page.GetWidth(), page.GetHeight(), w, h, placement.OffsetX, placement.OffsetY);
  result.Rect = TRect{left, top, left + w - 1, top + h - 1};
  if (stamp.IsAnnotation()) {
    TIEVectObjects work;
    stamp.PlaceObjects(work, left, top, w, h);
    work.MergeObjectsIntoBitmap(page, true, -3);
    result.Done = true;
    return result;
  }
  // The layers own copies of the page and the stamp picture, so the stamp stays usable for the
  // next page, and the page takes the merged pixels only after flattening has left a single layer.
  auto base = std::make_unique<TIEBitmap>();
  base->Assign(&page);
  TIELayers layers(nullptr, std::move(base));
  auto picture = std::make_unique<TIEBitmap>();
  picture->Assign(const_cast<TIEBitmap*>(&stamp.Image()));
  TIELayer* layer = layers.GetLayer(layers.LayersAdd(std::move(picture)));
  layer->Width = w;
  layer->Height = h;
  layer->PosX = left;
  layer->PosY = top;
  layer->UseResampleFilter = true;
  layer->ResampleFilter = stamp.Filter;
  layers.LayersFlatten();
  if (layers.LayersCount() != 1) return result;
  page.Assign(layers.GetLayer(0)->GetBitmap());
  // Brings the page back to its former format. For 1 bit this is done by dithering, which renders
  // the stamp's grey tones as dot patterns.
  if (keep) {
    if (format == ie1g)
      IEFloydSteinbergTo1Bit(page);
    else
      page.SetPixelFormat(format);
  }
  result.Done = true;
  return result;
}

TStampedPage AddStampObjects(TIEImagingAnnot& annotations, int32_t pageWidth, int32_t pageHeight,
                             TStampSource& stamp, const TStampPlacement& placement) {
  TStampedPage result;
  if (stamp.Empty()) return result;
  TIEVectObjects work;
  // The page's annotations are turned into vector objects, the stamp is added to them and the
  // whole set is written back at the end, so the existing ones must be in work before the stamp.
  CreateVectObjects(annotations, &work);
  const int32_t w = stamp.PlacedWidth(placement), h = stamp.PlacedHeight(placement);
  const int32_t left = DecodePosX(placement.Code, pageWidth, pageHeight, w, h, placement.OffsetX, placement.OffsetY);
  const int32_t top = DecodePosY(placement.Code, pageWidth, pageHeight, w, h, placement.OffsetX, placement.OffsetY);
  result.Rect = TRect{left, top, left + w - 1, top + h - 1};
  if (stamp.IsAnnotation()) {
    stamp.PlaceObjects(work, left, top, w, h);
  } else {
    // An image stamp becomes a single bitmap object whose rectangle gives the placed size; the
    // picture itself is not resampled here.
    const int32_t picture = work.AddObjectFromTemplate();
    work.SetObjKind(picture, vokBitmap);
    work.AssignObjBitmap(picture, const_cast<TIEBitmap*>(&stamp.Image()));
    work.SetObjRect(picture, result.Rect);
  }
  BuildFromVectObjects(annotations, &work);
  result.Done = true;
  return result;
}

// --- The stamp submenu ---

bool StampMenuItems(std::string folder, const std::string& current, std::vector<TStampMenuItem>& items) {
  namespace fs = std::filesystem;
  // The slash lets folder and name simply be joined below, for the item's path and for the
  // comparison with current.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened leaves the caller's items as they were, since they are cleared
  // only once the names are collected.
  if (ec) return false;
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (!it->is_regular_file(ec) || Lower(it->path().extension().string()) != ".iev") continue;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted, ignoring case.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  items.clear();
  // The mark for the current stamp needs an exact match of the joined text: folder "/a" and name
  // "x.iev" match only "/a/x.iev".
  for (const std::string& name : names) items.push_back({name, folder + name, folder + name == current});
  return true;
}
