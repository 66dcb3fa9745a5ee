// TVavodIvProc: the component through which every page operation reaches an image. It works on
// an image of its own, on a caller's TIEBitmap or platform TBitmap, or on the current image of
// an attached view (through TIEProcView), keeps bounded undo and redo stacks of images,
// selections and layers, and runs every operation in one frame: pixel-format check (with
// conversion to an accepted format), selection handling, one undo entry, the kernel, the update
// of the target and the progress and finish notifications.
//
// Implemented by topic: vavodivproc.cpp (attachment, undo and redo, the operation frame),
// vavodivproc_colour.cpp (colour, tone, black-and-white and colour-count operations),
// vavodivproc_geometry.cpp (flips, rotation, canvas, crops, resampling, deskew),
// vavodivproc_clipboard.cpp (copy, cut and paste through the clipboard).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/ietypes.h"
#include "processing/iecolorops.h"
#include "processing/ieprocprogress.h"
#include "processing/ieprocview.h"
#include "platform/tcolor.h"
#include "platform/tpoint.h"

class TBitmap;
class TIEBitmap;
class TIEMask;
class TMemoryStream;
enum TIEPixelFormat : uint8_t;

// What an undo or redo entry holds.
enum class TIEUndoSource : uint8_t {
  ieuUnknown = 0,
  ieuImage = 1,             // a copy of the image
  ieuSelection = 2,         // the page view's selection
  ieuObject = 3,            // the annotation objects
  ieuLayer = 4,             // every layer's record, without images
  ieuFullLayer = 5,         // as ieuLayer, the current layer with its image
  ieuObjectsAndLayers = 6,  // layers and objects in one stream
};

// A set of pixel formats; the empty set stands for every format.
class TIEPixelFormatSet {
 public:
  constexpr TIEPixelFormatSet() = default;
  constexpr TIEPixelFormatSet(std::initializer_list<TIEPixelFormat> formats) {
    for (TIEPixelFormat f : formats) bits_ |= static_cast<uint16_t>(1u << f);
  }
  constexpr bool Empty() const { return bits_ == 0; }
  // Formats above ie32RGB are never in a set.
  constexpr bool Contains(int format) const {
    return format >= 0 && format <= 10 && (bits_ & (1u << format)) != 0;
  }

 private:
  uint16_t bits_ = 0;
};

// Options of the preview dialog, kept in one byte.
enum TPRPreviewsParamsItems : uint8_t { prppDefaultLockPreview = 0, prppShowResetButton = 1, prppHardReset = 2 };

// The rectangle (x1, y1 inclusive; x2, y2 exclusive) and mask an operation works on.
struct TIEWorkArea {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
  TIEMask* Mask = nullptr;
};

// The Background argument of Rotate that stands for the Background property.
inline constexpr TColor ieUseBackgroundProperty = 0xFFFFFFFF;

class TVavodIvProc : private TIEProcViewClient {
 public:
  using TIENotifyEvent = std::function<void(TVavodIvProc& sender)>;
  using TIESaveUndoEvent = std::function<void(TVavodIvProc& sender, TIEUndoSource source)>;

  // An image of its own. A component made by an owner (a view) keeps automatic undo on; one
  // made without owner has it off.
  explicit TVavodIvProc(bool hasOwner = false);
  // No owner (AutoUndo off), working on the caller's image.
  static std::unique_ptr<TVavodIvProc> CreateFromBitmap(TIEBitmap* bitmap);
  ~TVavodIvProc();
  TVavodIvProc(const TVavodIvProc&) = delete;
  TVavodIvProc& operator=(const TVavodIvProc&) = delete;

  // --- What the component works on ---
  // The view's current image from now on; nullptr: an empty image of its own.
  void SetAttachedVavodIv(TIEProcView* view);
  TIEProcView* GetAttachedVavodIv() const { return view_; }
  // The caller's image (not owned), detaching view and TBitmap. nullptr while a view is
  // attached does nothing more than unregistering from the view.
  void AttachBitmap(TIEBitmap* bitmap);
  // The same for a caller's platform bitmap, which the working image then wraps.
  void AttachTBitmap(TBitmap* bitmap);
  // Works on the caller's image (not owned), forgetting an attached TBitmap.
  void ReplaceBitmap(TIEBitmap* bitmap);
  // The image every operation changes (never null).
  TIEBitmap* GetIEBitmap() const { return Image(); }

  // --- Properties ---
  bool AutoUndo = false;
  bool AutoConvertFormat = true;
  TMsgLanguage MsgLanguage = msSystem;
  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;
  TIESaveUndoEvent OnSaveUndo;
  // A value of the caller's that describes the image as it stands. Each undo and redo entry keeps
  // the value it had when the entry was pushed, and restoring the entry brings that value back
  // with the image.
  int32_t UndoTag = 0;
  // The attached view's background, or the component's own without a view.
  TColor GetBackground();
  void SetBackground(TColor color);
  int32_t GetUndoLimit() const { return undoLimit_; }
  // Existing entries are trimmed at the next push.
  void SetUndoLimit(int32_t value) { undoLimit_ = value < 0 ? 0 : value; }
  // The preview-dialog options as one byte, bit n for option n.
  uint8_t GetPreviewsParams() const { return previewsParams_; }
  void SetPreviewsParams(uint8_t value) { previewsParams_ = value; }
  // The view's resolution, or the imaging core's default without a view.
  int32_t GetDpiX();
  int32_t GetDpiY();

  // --- Undo and redo ---
  void SaveUndo(TIEUndoSource source);
  void SaveRedo(TIEUndoSource source);
  // SaveUndo, then the caption of the new entry (only when one was pushed); true when it was.
  bool SaveUndoCaptioned(const std::string& caption, TIEUndoSource source);
  // Restores the entry at position (0 = newest); the entry stays. With saveRedo the current
  // state is pushed on the redo stack first.
  void Undo(bool saveRedo = false) { UndoAt(0, saveRedo); }
  void UndoAt(int32_t position, bool saveRedo);
  void Redo() { RedoAt(0); }
  void RedoAt(int32_t position);
  void ClearUndo() { ClearUndoAt(0); }
  void ClearRedo();
  void ClearUndoAt(int32_t position);
  void ClearAllUndo();
  void ClearAllRedo();
  bool CanUndo() const { return !undo_.empty(); }
  int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
  int32_t RedoCount() const { return static_cast<int32_t>(redo_.size()); }
  // Caption of the entry at position (0 = newest); caption unchanged when out of range.
  void GetUndoCaption(int32_t position, std::string& caption) const;
  // Source of the entry at index counted from the oldest; ieuUnknown out of range.
  TIEUndoSource GetUndoSource(int32_t index) const;

  // --- Operation frame ---
  bool BeginImageAccess(TIEPixelFormatSet allowed);
  bool EnsurePixelFormat(TIEPixelFormatSet allowed);
  // The selection's rectangle and mask; false (whole image, mask possibly set) without an
  // active selection on a page view.
  bool GetWorkArea(TIEWorkArea& area);
  // Undo entry (AutoUndo), access, work area; procBitmap is the working image, or a copy of
  // the selection's bounding box (then the area is box-relative).
  bool BeginOperation(TIEPixelFormatSet allowed, TIEWorkArea& area, const std::string& caption,
                      TIEBitmap*& procBitmap);
  void EndOperation(TIEBitmap* procBitmap, TIEMask* mask);
  bool BeginAnalysis(TIEPixelFormatSet allowed, TIEWorkArea& area, TIEBitmap*& procBitmap);
  void EndAnalysis(TIEBitmap* procBitmap);
  void UpdateTarget();
  // OnProgress(100) and OnFinishWork, each when set.
  void DoFinishWork();

  // --- Colour and tone (vavodivproc_colour.cpp) ---
  void ConvertToGray();
  void Negative();
  void Merge(TIEBitmap& other, int32_t percent);
  void MergeTBitmap(TBitmap& other, int32_t percent);
  void CastColorRange(const TIERGBTriple& beginColor, const TIERGBTriple& endColor,
                      const TIERGBTriple& castColor);
  void IntensityRGBall(int32_t r, int32_t g, int32_t b);
  void Clear();
  // ie24RGB only (after conversion); hist unchanged otherwise.
  void GetHistogram(TIEHistogram& hist);

  // --- Black and white, cleanup and colour count (vavodivproc_bw.cpp) ---
  void ConvertToBW_FloyedSteinberg();
  // color 0: black pixels, 1: white pixels; count 0 does nothing at all.
  void RemoveIsolatedPixels(int32_t color, int32_t count);
  void RemoveNoise(int32_t iterations, bool invert);
  // Fills the work area with a packed RGB colour (ie1g: white when the red part is not 0).
  void Fill(uint32_t packedRGB);
  // The share in percent of the most frequent colour, and that colour; -1 for what cannot be
  // counted.
  double GetDominantColor(TIERGBTriple& color);
  // The rectangle (inclusive) of the pixels that differ from the colour by more than the
  // tolerance in a channel, cropped to with doCrop. A page without such pixels keeps its size
  // and rect becomes the whole image.
  void CropToContent(int32_t tolerance, bool doCrop, TRect& rect, const TIERGBTriple& color);
  // Crops to the inclusive corners; nothing for the whole image.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void CropToRect(const TRect& rect) { Crop(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  // Crops to the opaque part of the alpha channel, without an undo entry.
  void CropTransparentBorder();
  // nColors < 3: black and white (threshold at the average grey or ordered dither), up to 1024:
  // nColors colours, the image staying ie24RGB.
  void ConvertTo(int32_t nColors, bool useThreshold);
  void ConvertToPalette(int32_t nColors, std::span<TIERGBTriple> palette, bool useThreshold);
  // -1 the average grey, -2 the maximum-entropy level, else the grey level.
  void ConvertToBWThreshold(int32_t threshold);
  void ConvertTo24Bit();

  // --- Geometry (vavodivproc_geometry.cpp) ---
  // direction 0 exchanges left and right, 1 top and bottom.
  void Flip(int32_t direction);
  // Turns by angle degrees (counter-clockwise), enlarging the canvas; antialiasMode 0 the
  // three-shear rotation, 1 bilinear, 2 bicubic. Nothing at angle 0. True when the image was
  // turned; false, with the image as it was and no undo entry of the turn, when the turned
  // picture cannot be had (not enough memory, nor room on the temporary disk) or nothing was to
  // be done.
  bool Rotate(double angle, bool antialias, int32_t antialiasMode,
              TColor background = ieUseBackgroundProperty);
  // New canvas size, the pixels kept at the alignment (0 left/top, 1 centre, 2 right/bottom),
  // the new area in the background and, in the alpha channel, alphaFill.
  void ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizAlign = 0, int32_t vertAlign = 0,
                   int32_t alphaFill = 255);
  // Crops to the selection's bounding box (unselected pixels in the background), or with
  // alphaOnly makes the selection the alpha channel.
  void CropSel(bool alphaOnly = false);
  // Resamples the image in place to the size (see ResampleTo); nothing when the arguments equal
  // the current size.
  void Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter);
  // A resampled copy in dest (allocated here). A width of -1 keeps the proportions from the
  // height (and the other way round), 0 keeps the side, a negative value is taken positive.
  // Nothing when both are negative or a side would exceed the int32 range.
  void ResampleTo(TIEBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter);

  // --- Skew (vavodivproc_geometry.cpp) ---
  // The skew angle of the image (or of the selection's rectangle) in degrees; see IEDetectSkew.
  double DetectSkewAngle(int32_t workWidth, int32_t angleRange, double precision, bool edgeDetect1Bit);
  // The image becomes its ie1g edge map (edges black).
  void EdgeDetect(int32_t windowSize, int32_t thinFactor, double ratio, double smoothing, bool hysteresis);
  // Rotates by the angle and cuts the canvas back to the upright rectangle the page content
  // occupied (see IERotatedContentSize; the rotated page stays whole when no rectangle fits);
  // one undo entry for the whole command. A picture that cannot be turned is not cut.
  void RotateAndCrop(double angle, bool antialias, int32_t antialiasMode);

  // --- Clipboard (vavodivproc_clipboard.cpp) ---
  // The image as a 24-bit-or-less DIB (in a BMP file) and, with alsoRaw, in the raw form that
  // keeps format and alpha channel. False when the clipboard cannot be used or the DIB made.
  bool CopyToClipboard(bool alsoRaw);
  // The selection's bounding box (unselected pixels in the background colour; the raw form
  // with them transparent); without a selection, CopyToClipboard.
  bool SelCopyToClip(bool alsoRaw);
  // SelCopyToClip, then the selected pixels become the background colour; undo entry
  // "SelCutToClip". Without a selection, nothing (false).
  bool SelCutToClip(bool alsoRaw);
  // Replaces the image by the clipboard's: the raw form first, then PNG, then BMP; undo entry
  // "PasteFromClipboard". Nothing when the first of them on the clipboard holds no image.
  void PasteFromClipboard();
  // Stretches the clipboard's image (raw form, else BMP) to the selection's bounding box: the
  // raw form is written through the selection (with mergeAlpha its transparent pixels leave the
  // selection), a BMP fills the whole box. Undo entry "SelPasteFromClipStretch". Without a
  // selection, PasteFromClipboard.
  void SelPasteFromClipStretch(bool mergeAlpha);
  // The same with an image of the caller's (kept as it is, as the raw form is), leaving the
  // clipboard alone; undo entry "SelPasteStretch". Without a selection, nothing.
  void SelPasteStretch(TIEBitmap& image, bool mergeAlpha);

 private:
  struct Entry {
    std::unique_ptr<TIEBitmap> image;
    std::unique_ptr<TMemoryStream> stream;
    int32_t layer = -1;  // the view's current layer when an image entry was taken
    TIEUndoSource source = TIEUndoSource::ieuUnknown;
    std::string caption;
    int32_t tag = 0;  // UndoTag when the entry was pushed
  };

  // TIEProcViewClient
  void ProcViewChanged() override;
  void ProcViewDestroying() override;

  // Makes a new entry of the source; false when the source makes none here.
  bool MakeEntry(TIEUndoSource source, Entry& entry);
  // ConvertTo and ConvertToPalette with the caption.
  void ReduceColors(int32_t nColors, std::span<TIERGBTriple> palette, bool useThreshold, const std::string& caption);
  // Puts the DIB of the work area (and the raw form of it) on the clipboard.
  bool CopyAreaToClipboard(const TIEWorkArea& area, bool alsoRaw);
  // Stretches pasted to the work area and puts it there (through the selection when asked,
  // see SelPasteFromClipStretch) with an undo entry of the caption.
  void PasteStretched(TIEBitmap& pasted, TIEWorkArea& area, bool throughSelection, bool mergeAlpha,
                      const std::string& caption);
  // ResampleTo without the finish event; false when nothing was made.
  bool ResampleInto(TIEBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter);
  // SaveUndo; true when an entry was pushed.
  bool PushUndo(TIEUndoSource source);
  // Pushes onto a stack, dropping the oldest entries beyond the limit; false at limit 0.
  bool Push(std::vector<Entry>& stack, TIEUndoSource source);
  void Restore(Entry& entry);
  void RestoreLayers(TIEProcPageView& page, TMemoryStream& stream);
  // Takes the view's current image (or an own empty one when it has none) from the first use
  // on: a page strip lends a copy of its selected page, which is made only for an operation
  // (a page of a gigabyte is not held once more each time another page is selected).
  void TakeViewImage();
  // The working image, taking the view's first when that is due.
  TIEBitmap* Image() const;
  void UseOwnBitmap();
  void Unregister();
  TIEProcPageView* PageView() const { return view_ != nullptr ? view_->AsPageView() : nullptr; }
  TIEProcProgress Progress() { return TIEProcProgress(this, &OnProgress); }

  TIEProcView* view_ = nullptr;
  TBitmap* tbitmap_ = nullptr;
  mutable std::unique_ptr<TIEBitmap> own_;
  mutable TIEBitmap* bitmap_ = nullptr;
  mutable bool viewImageDue_ = false;
  TColor background_ = clBlack;
  int32_t undoLimit_ = 1;
  uint8_t previewsParams_ = (1u << prppShowResetButton) | (1u << prppHardReset);
  std::vector<Entry> undo_;
  std::vector<Entry> redo_;
};
