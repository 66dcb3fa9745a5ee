// Stamps without a window: where a stamp lands on a page (the anchor grid and the offsets),
// the stamp itself as read from its file (an image, or the objects of an annotation file),
// and the two ways it goes onto one page: burnt into the page image, or added to the page's
// annotation objects. The main window runs these over the selected or all pages
// (main_window_stamps.cpp); the stamp dialogs preview the same placement.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "core/ietypes.h"
#include "platform/tpoint.h"

class TIEImagingAnnot;

// --- Anchor arithmetic ---
// The position code names the anchor row by row: 1 top left, 2 top centre, 3 top right, 4 to 6
// the middle row, 7 to 9 the bottom row (any other code anchors like 1). Offsets move the
// stamp's top left corner from its anchored place, X to the right and Y downwards. For a
// page W x H and a stamp w x h the centre is at (W - w) / 2 truncated toward zero.
int32_t DecodePosX(int32_t code, int32_t pageWidth, int32_t pageHeight, int32_t stampWidth, int32_t stampHeight,
                   int32_t offsetX, int32_t offsetY);
int32_t DecodePosY(int32_t code, int32_t pageWidth, int32_t pageHeight, int32_t stampWidth, int32_t stampHeight,
                   int32_t offsetX, int32_t offsetY);
// The offsets that put the stamp's top left corner at (left, top): the inverse of DecodePos.
int32_t EncodePosX(int32_t code, int32_t pageWidth, int32_t pageHeight, int32_t stampWidth, int32_t stampHeight,
                   int32_t left, int32_t top);
int32_t EncodePosY(int32_t code, int32_t pageWidth, int32_t pageHeight, int32_t stampWidth, int32_t stampHeight,
                   int32_t left, int32_t top);

// The anchor column (0 left, 1 centre, 2 right) and row (0 top, 1 middle, 2 bottom) of a code.
int32_t AnchorColumn(int32_t code);
int32_t AnchorRow(int32_t code);

// A stamp file is an annotation file when its extension, lower-cased, is ".iev".
bool IsAnnotationStampFile(const std::string& fileName);

// Who places the stamp: the stamp dialog, or the barcode dialog (whose barcodes leave a
// black-and-white or grey page in its pixel format).
enum TStampCaller : int32_t { scStamp = 1, scBarcode = 2 };

// Where and how large the stamp goes on each page: its size in page pixels (0 for a side: the
// stamp's own), the anchor code and the offsets.
struct TStampPlacement {
  int32_t Code = 1;
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t Width = 0, Height = 0;
};

// The box around every object of a layer (left, top, right, bottom, edges included); all zero
// without objects.
TRect ObjectsBounds(const TIEVectObjects& objects);

// What a stamp file may hold. A stamp is put whole on every page of a batch and drawn at once,
// so it is read within bounds far below those of a page's own annotations (which a document
// must be able to carry whatever they hold); a file beyond them is refused with the reason.
inline constexpr int64_t kMaxStampFileBytes = int64_t{64} << 20;
inline constexpr size_t kMaxStampObjects = 10000;
inline constexpr size_t kMaxStampPolylinePoints = 1000000;
// Decoded bytes of the pictures of an annotation stamp together, and of an image stamp.
inline constexpr int64_t kMaxStampPictureBytes = int64_t{256} << 20;
// Bytes of an annotation stamp's object records once inflated.
inline constexpr int64_t kMaxStampObjectDataBytes = int64_t{32} << 20;

// A stamp as read from its file.
class TStampSource {
 public:
  // An annotation file (".iev") is read as objects, anything else as an image in any format
  // the program reads, both within the stamp bounds above and the load budget. False, with the
  // stamp empty and the reason in LoadError(), when nothing could be read. cancel, when given
  // and set, stops the read. May run on any thread while nothing else uses the stamp.
  bool Load(const std::string& fileName, const std::atomic<bool>* cancel = nullptr);
  const std::string& LoadError() const { return Error; }
  // An image made by the program (a barcode), scaled to its size without smoothing so that
  // its edges stay sharp.
  void SetImage(const TIEBitmap& image, TResampleFilter filter);
  bool Empty() const;
  bool IsAnnotation() const { return Annotation; }
  // The stamp's own size: the image's, or that of the box around all its objects.
  int32_t OwnWidth() const;
  int32_t OwnHeight() const;
  // The stamp's size on a page: a side of 0 takes the own size.
  int32_t PlacedWidth(const TStampPlacement& placement) const;
  int32_t PlacedHeight(const TStampPlacement& placement) const;

  const TIEBitmap& Image() const { return Picture; }
  TIEVectObjects& Objects() { return Vector; }
  // The box around all objects (left, top, right, bottom, edges included).
  TRect ObjectBounds() const;
  // Copies every object into target so that together they fill the rectangle at (left, top) of
  // width x height, each object scaled and moved with the box around them all; returns the new
  // handles in drawing order.
  std::vector<int32_t> PlaceObjects(TIEVectObjects& target, int32_t left, int32_t top, int32_t width,
                                    int32_t height);

  // How an image stamp is scaled to its size.
  TResampleFilter Filter = rfFastLinear;

 private:
  bool LoadImage(const std::string& fileName, const std::atomic<bool>* cancel);

  bool Annotation = false;
  std::string Error;
  mutable TIEBitmap Picture;  // its size getters are not const
  TIEVectObjects Vector;
};

// The outcome of one page.
struct TStampedPage {
  bool Done = false;
  // The page became 24-bit RGB (its properties take the colour defaults).
  bool Converted = false;
  // Where the stamp landed.
  TRect Rect;
};

// Burns the stamp into the page image. The page becomes 24-bit RGB, except that keepGrey (the
// barcode dialog) leaves an image stamp on a 1-bit (through Floyd-Steinberg), 8-bit or 16-bit
// grey page in that format. An image stamp past the right or bottom edge enlarges the page
// (the new area white); past the left or top edge it is cut off.
TStampedPage BurnStamp(TIEBitmap& page, TStampSource& stamp, const TStampPlacement& placement, bool keepGrey);

// Adds the stamp to the page's annotations, beside the objects it holds (a protection marker
// included); the page image (pageWidth x pageHeight) is not changed. An image stamp becomes one
// picture object.
TStampedPage AddStampObjects(TIEImagingAnnot& annotations, int32_t pageWidth, int32_t pageHeight,
                             TStampSource& stamp, const TStampPlacement& placement);

// --- The stamp submenu ---
struct TStampMenuItem {
  std::string Caption;  // the file name
  std::string Hint;     // folder + file name
  bool Checked = false;
};
// The annotation files ("*.iev") of the stamp folder, by name; an item is checked when its full
// name is current. False when the folder cannot be listed.
bool StampMenuItems(std::string folder, const std::string& current, std::vector<TStampMenuItem>& items);
