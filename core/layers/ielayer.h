// TIELayer: one image of a page view's layer stack. Layer 0 is the page image itself; every
// further layer lies over it at a position in layer 0's image coordinates, with its own shown
// size, opacity, visibility, rotation and blend operation. Stamps, barcodes and pasted areas
// are placed as a layer and merged into the page; the bitmap editor keeps its text layers so.
// The list of layers and the operations on it are TIELayers (ielayers.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ieblend.h"
#include "core/ieguid.h"
#include "core/ietypes.h"
#include "platform/tpoint.h"

class TIEBitmap;
class TIELayers;
class TStream;

// Something a user of a layer hangs on it; freed with the layer.
class TIELayerAttachment {
 public:
  virtual ~TIELayerAttachment() = default;
};

class TIELayer {
 public:
  // The layer takes image (owning it); with nullptr it gets a new empty image.
  TIELayer(TIELayers* owner, std::unique_ptr<TIEBitmap> image);
  // A new image shaped like source (size, pixel format and storage location, pixels not
  // copied), or an empty one for nullptr.
  TIELayer(TIELayers* owner, TIEBitmap* source);
  // Wraps an image owned elsewhere (OwnsBitmap off): the view's image kept by its caller.
  static std::unique_ptr<TIELayer> Wrapping(TIELayers* owner, TIEBitmap* image);
  ~TIELayer();
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  // Back to the defaults of a new layer (Guid, filter settings, texts and Attachment kept).
  void Reset();
  // Copies size, image content, flags, position, ViewRect, magnifier, Operation, the UserData
  // block (shared, not duplicated), the filter settings, texts, IsMask and DimOutside. Rotate,
  // the rotation centre, Guid, owner and Attachment stay.
  void Assign(const TIELayer& source);

  // Shown size: Width (Height), or the image's when that is 0.
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // A whole multiple of 360 degrees (negative ones too) is stored as 0.
  void SetRotate(double angle);
  double GetRotate() const { return Rotate; }

  // View coordinates to this layer's image coordinates and back, through the owner's zoom and
  // scroll position (0 for a layer of zero shown size).
  int32_t ViewToBitmapX(int32_t x) const;
  int32_t ViewToBitmapY(int32_t y) const;
  int32_t BitmapToViewX(int32_t x) const;
  int32_t BitmapToViewY(int32_t y) const;

  // The layer record: the length-prefixed fields, and the raw image when withImage is set.
  void SaveToStream(TStream& stream, bool withImage) const;
  // Reads a record written by SaveToStream into this layer (Guid included; UserData stays).
  // False, with the layer unchanged, for a record that is cut short or damaged.
  bool LoadFromStream(TStream& stream);

  TIELayers* GetOwner() const { return Owner; }
  TIEBitmap* GetBitmap() const { return Bitmap; }
  // Gives the layer another image: owned when own is set, else kept by the caller.
  void SetBitmap(TIEBitmap* image, bool own);
  bool GetOwnsBitmap() const { return OwnedBitmap != nullptr; }
  // Hands the owned image to the caller (nullptr when the layer does not own its image) and
  // leaves the layer with a new empty image.
  std::unique_ptr<TIEBitmap> ReleaseBitmap();

  int32_t Width = 0;   // shown width in image pixels; 0 = the image's width
  int32_t Height = 0;  // shown height; 0 = the image's height
  std::unique_ptr<TIELayerAttachment> Attachment;
  bool Visible = true;
  bool ShowBox = true;        // the view draws the frame (and grips for the current layer)
  int32_t Transparency = 255;  // 0..255, combined with the alpha channel by the minimum
  int32_t PosX = 0;            // top left in layer 0's image coordinates
  int32_t PosY = 0;
  TRect ViewRect;              // where the view last drew the layer (client coordinates)
  bool ClipToBackground = false;  // drawn only where it lies over layer 0's image
  bool Locked = false;            // the mouse cannot move or resize it
  bool Selectable = true;         // the mouse can make it current
  bool MagnifyEnabled = false;
  double MagnifyRate = 2.0;
  uint8_t MagnifyShape = 0;   // 0 rectangle, 1 ellipse
  uint8_t MagnifySource = 1;  // 0 layer 0's image, 1 the view's current display
  TIEBlendOperation Operation = boCopy;
  // Free data of the application, shared between layers that Assign copied.
  std::shared_ptr<std::vector<uint8_t>> UserData;
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;  // ResampleFilter instead of the view's zoom filter
  std::string Name;                // free text (stored as ANSI)
  std::string Description;         // free text (stored as UTF-16)
  bool IsMask = false;             // the 8-bit mask of the layer just below
  bool DimOutside = false;         // when current, the view dims everything outside it
  TGUID Guid;
  double RotateCenterX = 0.5;  // rotation centre as a fraction of the shown size
  double RotateCenterY = 0.5;
  // The four corners of the rotated layer as last drawn (client coordinates), kept by the view.
  TPoint RotatedCorners[4];

 private:
  friend class TIELayers;
  // Every field Assign copies, the image content excepted.
  void CopyFields(const TIELayer& source);

  TIELayers* Owner;
  TIEBitmap* Bitmap = nullptr;
  std::unique_ptr<TIEBitmap> OwnedBitmap;
  double Rotate = 0;
};
