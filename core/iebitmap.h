// The image container of the imaging core. Every reader, writer, view and processing routine
// holds its pixels in a TIEBitmap: a size, one of eleven pixel formats, an optional palette and
// an optional alpha channel, with the rows kept in memory (one aligned block or several
// segments), in a private temporary file when the image is larger than its memory threshold,
// or in a platform TBitmap when a caller wants to draw on it. All pixel access goes through the
// row accessor GetScanline, so callers never need to know where the rows are.
//
// The class is implemented over several files by topic: iebitmap.cpp (storage, rows, palette,
// alpha channel, copies and relocation), iebitmap_pixels.cpp and iebitmap_raw.cpp (pixel
// access, filling, rectangle copies, the raw stream form), and the conversion, platform-bitmap
// and scaled-drawing files named in their sections below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/ieblend.h"
#include "core/ietypes.h"
#include "platform/tcolor.h"

class TBitmap;
class TCanvas;
class TIEDibbitmap;
class TIEFileBuffer;
class TIEMask;
class TStream;
struct TRect;

// ---------------------------------------------------------------------------------------------
// Pixel formats and locations

enum TIEPixelFormat : uint8_t {
  ieNone = 0,    // no image
  ie1g = 1,      // black and white, most significant bit first, 1 = white
  ie8p = 2,      // palette index
  ie8g = 3,      // grey 0..255; also the format of every alpha channel
  ie16g = 4,     // grey 0..65535 in one 16-bit word
  ie24RGB = 5,   // bytes blue, green, red
  ie32f = 6,     // grey as a 32-bit float, 0.0 black .. 1.0 white
  ieCMYK = 7,    // bytes C, M, Y, K, each stored inverted (255 = no ink)
  ieRGB48 = 8,   // three 16-bit words red, green, blue
  ieCIELab = 9,  // bytes L (L* x 2.5), a*, b* (signed)
  ie32RGB = 10,  // bytes blue, green, red, alpha
};
inline constexpr int IEPixelFormatCount = 11;

// Bits per pixel and channels per pixel of each format, indexed by TIEPixelFormat.
inline constexpr int32_t IEBitsPerPixel[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr int32_t IEChannelsPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

// True for the values 0..10; anything else read from a file is not a pixel format.
constexpr bool IEIsValidPixelFormat(int value) { return value >= 0 && value < IEPixelFormatCount; }

enum TIEBitmapLocation : uint8_t {
  ieMemory = 0,   // rows in one block or in segments
  ieFile = 1,     // rows in a temporary file
  ieTBitmap = 2,  // rows in a platform TBitmap
};

// Bits of AccessMode: whether a row handed out in the file location is read from the file
// first (read) and written back when released (write).
inline constexpr uint8_t ieaRead = 1;
inline constexpr uint8_t ieaWrite = 2;
inline constexpr uint8_t ieaReadWrite = ieaRead | ieaWrite;

// Values of AllocationMethod.
inline constexpr uint8_t ieamHeap = 0;        // plain heap, not cleared
inline constexpr uint8_t ieamGlobalZero = 1;  // zero-filled block
inline constexpr uint8_t ieamAuto = 2;        // IEAutoAlloc: heap below 1 MB, else zero-filled

// ---------------------------------------------------------------------------------------------
// Process-wide settings, written once when the imaging core starts.

// Images of this many bytes or more get a reduced preview (MakePreview) where they are read,
// at most this many pixels a side.
inline constexpr int64_t IEPreviewFloor = int64_t(64) << 20;
inline constexpr int32_t IEPreviewSide = 2048;

// When not -1, every new image takes it as its MemoryThreshold.
inline int64_t IEMemoryThresholdOverride = -1;
// The MemoryThreshold a new image takes: the override when set, else the physical memory / 1.3,
// or 32 MB when the memory size is unknown.
int64_t IEDefaultMemoryThreshold();
// When memory for the rows cannot be had, fall back to the file location.
inline bool IEFileFallback = true;
// When one block cannot be had, try several segments.
inline bool IESegmentedAllocation = true;
// Largest single pixel block or segment the container asks the allocator for; -1 = no limit.
// A lower value makes larger requests fail as if memory were exhausted (tests use it to reach
// the segment and file fallbacks).
inline int64_t IEPixelBlockLimit = -1;

// ---------------------------------------------------------------------------------------------
// TIEBaseBitmap: what code that only reads rows, sizes and palettes is written against.

class TIEBaseBitmap {
 public:
  TIEBaseBitmap() = default;
  virtual ~TIEBaseBitmap() = default;
  TIEBaseBitmap(const TIEBaseBitmap&) = delete;
  TIEBaseBitmap& operator=(const TIEBaseBitmap&) = delete;

  // Address of row y (row 0 is the top row).
  virtual uint8_t* GetScanline(int32_t y) = 0;
  virtual int32_t GetBitCount() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetWidth() = 0;
  virtual TIEPixelFormat GetPixelFormat() = 0;
  virtual int32_t GetRowLen() = 0;
  // The palette entries, or nullptr when there are none.
  virtual TIERGBTriple* GetPaletteBuffer() = 0;
  // Copies entry i into colour; leaves colour unchanged when i is outside the palette.
  virtual void GetPaletteColor(int32_t i, TIERGBTriple& colour) = 0;
  // Sets entry i; ignored outside the palette.
  virtual void SetPaletteColor(int32_t i, const TIERGBTriple& colour) = 0;
  virtual int32_t GetPaletteLength() = 0;
  virtual bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) = 0;
  // Copies another image into this one; other kinds of source are ignored.
  virtual void Assign(TIEBaseBitmap* source) = 0;
  // Gives another image this one's palette (only a TIEBitmap takes it).
  virtual void CopyPaletteTo(TIEBaseBitmap* destination) = 0;

  // Bit 1 read, bit 2 write (ieaRead, ieaWrite); both on for a new image.
  uint8_t AccessMode = ieaReadWrite;
};

// ---------------------------------------------------------------------------------------------
// TIEBitmap

class TIEBitmap : public TIEBaseBitmap {
 public:
  // An empty image (Create), with IEDefaultMemoryThreshold.
  TIEBitmap();
  // An image allocated at once (CreateSized); empty when the allocation fails.
  TIEBitmap(int32_t width, int32_t height, TIEPixelFormat format);
  // An image meant to be another image's alpha channel: ie8g, fully opaque (Fill 255, Full
  // set). ieTBitmap is taken as ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t width, int32_t height,
                                                         TIEBitmapLocation location);
  ~TIEBitmap() override;

  // --- The base operations ---
  uint8_t* GetScanline(int32_t y) override;
  int32_t GetBitCount() override;
  int32_t GetHeight() override;
  int32_t GetWidth() override;
  TIEPixelFormat GetPixelFormat() override;
  int32_t GetRowLen() override;
  TIERGBTriple* GetPaletteBuffer() override;
  void GetPaletteColor(int32_t i, TIERGBTriple& colour) override;
  void SetPaletteColor(int32_t i, const TIERGBTriple& colour) override;
  int32_t GetPaletteLength() override;
  // Allocates storage for the size and format; keeps the pixels when nothing changed and no
  // re-allocation is pending. New pixels are not cleared. False (and an empty image) when the
  // size or format is invalid or no storage can be had.
  bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
  // Allocate, with every byte of every row 0. Storage that the allocation made new is zero as
  // it comes (a zero-filled block, zero segments, a new file) and is not written to, so that its
  // untouched pages cost no memory; storage that was kept or not made zero is cleared.
  bool AllocateCleared(int32_t width, int32_t height, TIEPixelFormat format);
  // Allocate for a caller that writes every byte of every row before anything reads them (a
  // turn, a copy): a block of memory is not cleared first, so that a page image of many
  // megabytes is not written twice. Other callers use Allocate or AllocateCleared.
  bool AllocateForOverwrite(int32_t width, int32_t height, TIEPixelFormat format);
  // From a TIEBitmap: size, format, alignment, Full, pixels, alpha channel, palette and
  // BWConversion. Anything else: nothing (platform bitmaps use the overload of the
  // platform-bitmap section).
  void Assign(TIEBaseBitmap* source) override;
  void CopyPaletteTo(TIEBaseBitmap* destination) override;

  // --- Storage ---
  // Frees pixels, palette, file, platform bitmap and, when asked, the alpha channel. Keeps
  // PixelFormat, Location and TopDown.
  void FreeImage(bool freeAlpha);
  // True when Width, Height, RowLen or BitCount is 0.
  bool IsEmpty() const;
  // Releases the row mapped by GetScanline and every pinned row of the file location (written
  // back when mapped with write access).
  void ReleaseFileRegions();
  TIEBitmapLocation GetLocation() const { return Location; }
  int32_t GetChannelCount();
  int32_t GetBitAlignment() const { return BitAlignment; }
  bool GetIsAlphaChannel() const { return IsAlphaChannel; }
  bool GetTopDown() const { return TopDown != 0; }
  // Number of memory segments (0 for a single block or another location).
  int32_t GetSegmentCount() const { return SegmentCount; }
  int32_t GetRowsPerSegment() const { return RowsPerSegment; }

  // --- Rows ---
  // Like GetScanline, but in the file location the row stays mapped (and its address valid)
  // until UnpinScanline(y) or ReleaseFileRegions; pinning a row twice maps it twice.
  uint8_t* GetPinnedScanline(int32_t y);
  // File location only: releases the first pinned mapping of row y; nothing when not pinned.
  void UnpinScanline(int32_t y);
  // The row addresses of the platform bitmap of the ieTBitmap location.
  void BuildScanlineCache();
  void FreeScanlineCache();

  // --- Palette ---
  // ieTBitmap location with at least one entry: writes the entries into the TBitmap's colour
  // table.
  void CopyPaletteToTBitmap();

  // --- Alpha channel ---
  // The alpha channel, created fully opaque on first use; nullptr for an image that is itself
  // an alpha channel.
  TIEBitmap* GetAlphaChannel();
  // Makes image the alpha channel (taking ownership) and marks it as one.
  void SetAlphaChannel(std::unique_ptr<TIEBitmap> image);
  bool HasAlphaChannel() const { return AlphaChannel != nullptr; }
  // Frees the alpha channel; with merge on an ie24RGB image each channel is first blended
  // toward the background by the alpha value (bg + floor((c - bg) * a / 256)).
  void RemoveAlphaChannel(bool merge, TColor background);

  // --- Copies, relocation and wrapped storage ---
  // Like Assign without the alpha channel and BWConversion; this image keeps its alpha
  // channel; Full becomes false; nothing for an empty source.
  void AssignImage(TIEBitmap* source);
  // Hands the whole image (storage, palette, alpha channel) to destination and leaves this
  // image empty, keeping its settings.
  void MoveStorageTo(TIEBitmap* destination);
  // Moves the rows to another location; the threshold rule may turn memory into file and back.
  void SetLocation(TIEBitmapLocation location);
  // Moves the rows held in memory, and those of the alpha channel, into a temporary file,
  // whatever MemoryThreshold would choose for their size; rows that find no room there stay
  // where they were.
  void MoveRowsToFile();
  // Wraps pixels owned by the caller (never freed here); topDown tells that row 0 is the first
  // row of the block rather than the last.
  void EncapsulateMemory(uint8_t* pixels, int32_t width, int32_t height, TIEPixelFormat format,
                         bool freeFirst, bool topDown);
  // Re-reads size, format and row addresses from the platform bitmap of the ieTBitmap location.
  void UpdateFromTBitmap();

  // --- Reduced preview ---
  // A copy of a large image averaged down to at most IEPreviewSide pixels a side (ie24RGB for a
  // colour image, ie8g for a grey or black-and-white one), which drawing much smaller uses
  // instead of reading every row (a page of gigabytes fitted to a window, a thumbnail). It is
  // made once, by whoever holds the image off the window's thread after reading it (the page
  // loaders), goes with the image's storage when it is moved, copied or shared, and is dropped
  // as soon as a row is asked for with write access or the storage is replaced.
  //
  // Makes and keeps the preview of an ie24RGB, ie8g or ie1g image without an alpha channel of
  // IEPreviewFloor bytes or more; stopped, asked between rows, ends it without a preview. True
  // when the image has a preview now.
  bool MakePreview(const std::function<bool()>& stopped = {});
  TIEBitmap* GetPreview() const { return Preview.get(); }
  void SetPreview(std::shared_ptr<TIEBitmap> preview) { Preview = std::move(preview); }

  // --- Resizing (SetWidth, SetHeight, SetBitAlignment, ResizeCanvas, MoveRect) and the
  //     platform bitmap location (EncapsulateTBitmap, GetTBitmap, GetCanvas,
  //     ApplyRowOrderToCanvas) --- iebitmap_resize.cpp, iebitmap_tbitmap.cpp
  //
  // A new size keeps the content at the top left; new area (and row padding) reads as zero
  // bytes. The alpha channel follows the image. An empty image only records the value. False,
  // with the image unchanged, for a negative size or when the new storage cannot be had.
  bool SetWidth(int32_t width);
  bool SetHeight(int32_t height);
  // Row alignment in bits (a positive multiple of 8): true when the image has it now. In
  // memory the rows are laid out again; rows in a file or a platform bitmap keep their
  // alignment (false), and only a re-allocation is made pending; an empty image just takes
  // it. False, unchanged, for an invalid value or when memory fails.
  bool SetBitAlignment(int32_t bits);
  // Changes the size keeping the content at an alignment (0 left or top, 1 centre, 2 right or
  // bottom; halves rounded down) and fills new area with fill (a TColor for colour formats,
  // the sample for the others); the alpha channel gets the same treatment with alphaFill.
  // False, unchanged, when the new storage cannot be had.
  bool ResizeCanvas(int32_t width, int32_t height, double fill, int32_t alphaFill,
                    int32_t horizontalAlign, int32_t verticalAlign);
  // Moves the rectangle (corners inclusive) so that its top left lands on (dx, dy), leaving
  // fill where it was; the part of the rectangle outside the image and the part of the target
  // outside it are clipped away. False when the work copy cannot be had.
  bool MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy,
                double fill);

  // Wraps a platform bitmap owned by the caller (never freed here): size, format and rows come
  // from it. Nothing more than the optional FreeImage for nullptr.
  void EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst);
  // Moves the rows into a platform bitmap (SetLocation (ieTBitmap)) and returns it with its
  // canvas set to the row order; nullptr when the format cannot be held there (ie32f, ieCMYK,
  // ieRGB48, ieCIELab) and for an image that never had pixels.
  TBitmap* GetTBitmap();
  // The same, returning the bitmap's canvas (nullptr when the rows cannot go to a platform
  // bitmap); valid until the storage changes.
  TCanvas* GetCanvas();
  // Gives the canvas the world transform that makes canvas row y image row y: a vertical flip
  // for top-down rows, otherwise the identity.
  void ApplyRowOrderToCanvas();

 private:
  // A copy of this image at a new size and alignment with the content placed at (x, y) and the
  // rest cleared and then, when fill is given, filled; nullptr when it cannot be allocated.
  std::unique_ptr<TIEBitmap> ResizedCopy(int32_t width, int32_t height, int32_t x, int32_t y,
                                         int32_t alignment, const double* fill);
  // Takes the storage of next (and alpha as the alpha channel) in place of the current one,
  // keeping the location: a platform bitmap is resized and receives the rows.
  void TakeResized(TIEBitmap& next, std::unique_ptr<TIEBitmap> alpha);
  // Resizes to width x height with the content at (x, y): the common part of SetWidth,
  // SetHeight and ResizeCanvas.
  bool Resize(int32_t width, int32_t height, int32_t x, int32_t y, const double* fill,
              const double* alphaFill);
  std::unique_ptr<TCanvas> Canvas;  // the canvas of VclBitmap, made on first GetCanvas

 public:

  // --- Pixel-format conversion (CopyAndConvertFormat, ConvertToPixelFormat, and
  //     SetPixelFormat, which converts when the format differs) --- iebitmap_convert.cpp
  //
  // Fills this image's rows from source, converting from the source's format to this image's
  // (conversions to ie1g by BWConversion: 0 ordered dither, 1 threshold at the average grey;
  // to ie8p from colour through a TIEQuantizer of PaletteColorCount colours); then copies the
  // source's alpha channel, when it has one, into this image's. The source is never changed:
  // pairs without a rule of their own go through a temporary 24-bit copy. False, with this
  // image unchanged, when nothing was converted: an empty source, a size that differs, the
  // same format, this image in the ieTBitmap location, a BWConversion other than 0 and 1 for
  // an ie1g image, or a temporary copy that cannot be allocated.
  bool CopyAndConvertFormat(TIEBitmap& source);
  // Converts this image in place (an empty image only records the format). False, with the
  // image unchanged, when the new storage or a temporary copy cannot be allocated or the
  // conversion is not possible (see CopyAndConvertFormat).
  bool ConvertToPixelFormat(TIEPixelFormat format);
  // ConvertToPixelFormat when the format differs from the current one.
  void SetPixelFormat(TIEPixelFormat format);

 private:
  // ConvertToPixelFormat in the ieTBitmap location: only the conversions the platform bitmap
  // can hold change pixels (1 bit to 24 bits, 24 bits to 1 bit or to 8-bit grey).
  bool ConvertTBitmapFormat(TIEPixelFormat format);

 public:

  // --- Scaled drawing (iebitmap_draw.cpp) ---
  //
  // Draws the source rectangle (sx, sy, sw, sh) of this image, scaled, into the rectangle
  // (x, y, w, h) of dest, which must be ie24RGB (any other destination is refused). The
  // destination rectangle is clipped to dest, moving the source origin by the rounded ratio.
  // Nearest neighbour goes through a column and a row table; with a filter other than rfNone,
  // an ie1g source that is reduced is box-averaged into grey and an ie1g or ie24RGB source
  // otherwise resampled by IEDrawResampler first; grey and palette sources are resampled as
  // their picture, and ie16g and ieRGB48 sources as their 8-bit picture. transparency (0..255, 255 opaque) and the
  // source's alpha channel (when enableAlpha is on and it is not Full) blend the source in:
  // d + floor((s - d) x a / 256) with a = min(transparency, alpha). ie24RGB, ie32RGB and
  // ieRGB48 sources apply AdjustColors, Contrast and the channel offsets and combine with the
  // destination by operation. update (inclusive destination coordinates) limits the pixels
  // written. reuseRows copies a destination row from the one above when both show the same
  // source row (the whole row, for ie24RGB, ie32RGB and ie1g sources).
  //
  // tables: nullptr, or tables the caller keeps between drawings of one geometry: empty ones
  // are filled by the call, filled ones are used when they fit this call (entry k for
  // destination column x + k, row y + k, every entry used inside the source) and otherwise
  // built again.
  struct TIEDrawTables {
    std::vector<int32_t> Columns;
    std::vector<int32_t> Rows;
  };
  void DrawToTIEBitmap(TIEBitmap& dest, TIEDrawTables* tables, const TRect* update, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool enableAlpha,
                       bool reuseRows, int32_t transparency, TResampleFilter filter,
                       TIEBlendOperation operation = boCopy);
  // Copies the source rectangle scaled into dest (ie24RGB) with 14-bit fixed-point steps, or
  // resampled first with a filter, and writes dest's alpha channel in the drawn area: the
  // source's alpha values limited to alphaLimit, or alphaLimit where the source has none. Only
  // ie1g and ie24RGB sources give pixels. The source rectangle is clipped to the source.
  void StretchRectTo(TIEBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                     int32_t sw, int32_t sh, TResampleFilter filter, int32_t alphaLimit);

  // --- Platform bitmaps and canvases (iebitmap_exchange.cpp) ---
  //
  // Writes the image into a platform bitmap of the matching layout: ie1g 1 bit (black, white),
  // ie8p 8 bits with the palette, ie8g, ie16g (high bytes) and ie32f (Trunc(v x 255), saturated)
  // 8-bit grey, ie24RGB 24 bits, ie32RGB 32 bits. Throws std::runtime_error ("CMYK to TBitmap
  // not supported", "RGB48 ...", "CIELab ...") for the other three, leaving the bitmap 1 x 1.
  void CopyToTBitmap(TBitmap& bitmap);
  // Reads a platform bitmap: 1 bit black-and-white gives ie1g, 1 bit with other colours and
  // 8 bits ie8p (the colour table as palette), 24 bits ie24RGB, 32 bits ie32RGB; any other
  // layout changes nothing.
  void CopyFromTBitmap(TBitmap& bitmap);
  // Copies a drawable image: 1 bit gives ie1g, 24 bits ie24RGB; nothing for nullptr or an empty
  // one.
  void AssignFromDibbitmap(TIEDibbitmap* dib);
  // DrawToTIEBitmap with the alpha channel in use, no caller tables, no update rectangle and no
  // reused rows; and the same into a platform bitmap (of 24 bits).
  void DrawToTIEBitmapSimple(TIEBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                             int32_t sw, int32_t sh, int32_t transparency, TResampleFilter filter,
                             TIEBlendOperation operation = boCopy);
  void DrawToTBitmapSimple(TBitmap& dest, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy,
                           int32_t sw, int32_t sh, int32_t transparency, TResampleFilter filter,
                           TIEBlendOperation operation = boCopy);
  void DrawToTBitmap(TBitmap& dest, TIEDrawTables* tables, const TRect* update, int32_t x, int32_t y, int32_t w,
                     int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, bool enableAlpha, bool reuseRows,
                     int32_t transparency, TResampleFilter filter, TIEBlendOperation operation = boCopy);
  // Draws the whole image onto the canvas into (x, y, w, h): with rfNone the canvas stretches
  // it; with a filter it is scaled first and sent in strips of at most 40 MB and a quarter of
  // MemoryThreshold. gamma other than 0 and 1 is applied to the drawn pixels. False when the
  // scaled picture cannot be allocated (nothing is drawn then).
  bool RenderToCanvas(TCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, TResampleFilter filter,
                      double gamma);

  // Pixel access, filling, copying and raw streams
  //
  // Single pixels take x (column) and y (row, 0 = top) inside the image; only debug builds
  // check them. A setter that writes a value below the format's maximum clears Full.
  uint8_t GetPixel_ie8(int32_t x, int32_t y);               // ie8g, ie8p
  void SetPixel_ie8(int32_t x, int32_t y, uint8_t value);
  uint16_t GetPixel_ie16g(int32_t x, int32_t y);            // ie16g
  void SetPixel_ie16g(int32_t x, int32_t y, uint16_t value);
  float GetPixel_ie32f(int32_t x, int32_t y);               // ie32f
  void SetPixel_ie32f(int32_t x, int32_t y, float value);
  // ieCMYK, ie32RGB: the four bytes, the first in the low byte. The setter keeps Full.
  uint32_t GetPixel_ie32(int32_t x, int32_t y);
  void SetPixel_ie32(int32_t x, int32_t y, uint32_t value);
  // 3-byte formats (ie24RGB, ieCIELab): the three stored bytes. The setter writes the low three
  // bytes of value (first byte lowest) and keeps Full.
  TIERGBTriple GetPixel24(int32_t x, int32_t y);
  void SetPixel24(int32_t x, int32_t y, uint32_t value);
  // ie24RGB only.
  void GetPixelRGB(int32_t x, int32_t y, TIERGBTriple& colour);
  TIERGBTriple* GetPixelRGBPtr(int32_t x, int32_t y);
  void SetPixelRGB(int32_t x, int32_t y, uint32_t value);  // clears Full unless white
  void GetPixel_ieRGB48(int32_t x, int32_t y, TIERGB48& pixel);
  void SetPixel_ieRGB48(int32_t x, int32_t y, const TIERGB48& pixel);
  // The alpha value: the pixel itself for an alpha channel, else the alpha channel's (created
  // fully opaque on first use). SetAlpha below 255 clears this image's Full too.
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t value);
  // The pixel as a colour, for any format (ieNone: black).
  TIERGBTriple GetPixelAsRGB(int32_t x, int32_t y);

  // Fills every pixel with value (a TColor for the colour formats, the sample for grey and
  // palette formats, any non-zero value white for ie1g) and sets Full from it.
  void Fill(double value);
  // Fills the rectangle (corners inclusive, clipped to the image) with std::trunc(value); Full is
  // not changed.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value);

  // Copies a width x height rectangle at (sx, sy) of this image to (dx, dy) of destination,
  // clipped to both images: same formats byte for byte (ie1g bit-exact), ie1g into ie24RGB as
  // black and white; any other pair copies nothing. Alpha channels are not touched.
  void CopyRectTo(TIEBitmap& destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                  int32_t width, int32_t height);
  // The same rectangle between the two alpha channels (created when missing); each destination
  // value becomes the larger of the two.
  void CopyAlphaRectTo(TIEBitmap& destination, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                       int32_t width, int32_t height);
  // ie32RGB only: toAlpha copies every fourth byte into the alpha channel (then RecheckFull
  // there); otherwise the alpha channel's values go into the fourth bytes.
  void SyncAlpha32(bool toAlpha);

  // Full = every used byte of every row is 255.
  void RecheckFull();
  // True when every used byte of every row is 0.
  bool IsAllZero();
  // ie8p: every palette entry is grey; ie24RGB, ie32RGB, ieRGB48: every pixel is grey; any
  // other format: true.
  bool IsGrayScale();

  // Selections moved in and out through a TIEMask (iebitmap_selection.cpp).
  //
  // Takes the mask's size and values: an ie1g image from a 1-bit mask, ie8g from an 8-bit one
  // (an alpha channel is always ie8g: set bits become 255); Full becomes the mask's full flag.
  // Without a mask: Fill(255). Nothing for a mask without bits or that cannot be allocated.
  void CopyFromTIEMask(const TIEMask* mask);
  // Called on the full image: boxImage becomes an image of the mask's box size in this image's
  // format (and palette) holding the box, whose alpha channel then follows the selection.
  // Nothing for an empty mask, an empty image, or boxImage being this image.
  void CopySelectionTo(TIEBitmap& boxImage, TIEMask& mask);
  // Called on a box-sized image: writes its selected pixels into destination at the mask's box,
  // and, when this image has an alpha channel, its selected alpha values into destination's
  // (created when missing, its Full cleared).
  void PasteSelectionFrom(TIEBitmap& destination, TIEMask& mask);

  // The raw form "TIEBITMAPRAW": header, palette, settings, rows, optional alpha channel.
  int64_t GetRawSize();
  // Writes the raw form at the stream's position; false when the stream takes fewer bytes.
  bool SaveRawToStream(TStream& stream);
  // Writes the raw form at buffer, advancing buffer and reducing remaining by the bytes
  // written; false, with nothing written, when remaining is below GetRawSize().
  bool SaveRawToStream(uint8_t*& buffer, int64_t& remaining);
  // Reads the raw form from the stream's position. A wrong marker, a negative version, values
  // that cannot belong to an image, or fewer bytes than the header announces give false, with
  // this image unchanged and the stream back at its position.
  bool LoadRawFromStream(TStream& stream);
  // The same from a buffer, advancing buffer and reducing remaining on success only.
  bool LoadRawFromStream(const uint8_t*& buffer, int64_t& remaining);
  // The reader and writer of the raw form (iebitmap_raw.cpp) fill and hand over storage.
  friend class TIERawCodec;

  // --- Settings read by conversion, drawing and the file location ---
  bool Full = false;              // every sample at its maximum; for an alpha channel: opaque
  int64_t MemoryThreshold = 0;    // bytes above which the rows go to a file
  uint8_t BWConversion = 1;       // to ie1g: 0 ordered dither, 1 threshold
  int32_t PaletteColorCount = 256;  // colours wanted when quantizing to ie8p
  double RangeMin = 0;            // display value range of ie8g, ie16g, ie32f samples;
  double RangeMax = 0;            // equal values mean no range
  int32_t RedOffset = 0;          // channel offsets of drawing
  int32_t GreenOffset = 0;
  int32_t BlueOffset = 0;
  bool AdjustColors = false;      // switches offsets and contrast on in drawing
  int32_t Contrast = 0;           // contrast of drawing
  uint8_t AllocationMethod = ieamAuto;

 private:
  // A row of the file location that stays mapped until unpinned.
  struct TIEPinnedRow {
    int32_t row;
    uint8_t* region;
  };

  // Frees the old storage (keeping the platform bitmap when asked) and allocates for the new
  // size and format; on failure Width and Height are 0.
  bool Reallocate(int32_t width, int32_t height, TIEPixelFormat format, bool freeAlpha,
                  bool keepBitmap);
  // Runs the storage allocation for Width, Height and PixelFormat (already stored).
  bool AllocateStorage();
  bool AllocateInMemory(int64_t size);
  bool AllocateSegments();
  bool AllocateInFile(int64_t size);
  bool AllocateInTBitmap(int64_t size);
  void FreeSegments();
  void FreePixelBlock();
  // Frees rows, file, pixel block, platform bitmap and segments; keeps palette and alpha.
  void FreeStorage();
  // Writes value into every byte of every row, without reading file rows first.
  void FillAllBytes(uint8_t value);
  // True when the storage, just allocated, reads as zero without being cleared.
  bool StorageStartsZero() const;
  // Sets BitCount, ChannelCount and RowLen from PixelFormat, Width and BitAlignment; false when
  // the row length does not fit in 32 bits.
  bool UpdateLayout();
  // Row index after the TopDown mirror.
  int32_t StorageRow(int32_t y) const;
  // Byte offset of row y in the file location.
  int64_t FileOffset(int32_t y) const;
  void ReleaseMappedRow();
  // Copies every row of source into this image (the shorter row length of the two), going file
  // to file when both are in the file location with equal row lengths.
  void CopyRowsFrom(TIEBitmap* source);
  // Takes the rows of source by sharing them (a large page: its block of memory or its
  // temporary file) instead of copying them: the copy costs neither memory nor disk until one of
  // the two is written, and the one written then takes rows of its own (GetScanline with write
  // access). False, with nothing changed, when source's rows are not shared so (small, in
  // segments, in a platform bitmap or in memory of the caller's).
  bool ShareRowsOf(TIEBitmap* source);
  // Gives up shared rows for a private copy before rows are written (in memory, or in a file
  // when the memory cannot take them); false when the copy cannot be had.
  bool OwnRows();
  // Resets every storage field to the empty state without freeing anything (after a hand-over).
  void ResetStorageFields();

  std::unique_ptr<TIEFileBuffer> FileBuffer;
  std::shared_ptr<TIEBitmap> Preview;  // the reduced preview, shared by copies of the rows
  uint8_t* MappedRow = nullptr;
  std::vector<TIERGBTriple> Palette;
  std::unique_ptr<TIEBitmap> AlphaChannel;
  uint8_t* Pixels = nullptr;
  uint8_t* PixelBlock = nullptr;
  uint8_t BlockMethod = ieamAuto;  // the AllocationMethod PixelBlock was allocated with
  // Set during AllocateForOverwrite: an ieamAuto block is taken without clearing it.
  bool Overwriting = false;
  // Owns PixelBlock (frees it with BlockMethod's routine when the last holder lets go): images
  // that share their rows (ShareRowsOf) hold the same block.
  std::shared_ptr<uint8_t> BlockOwner;
  TBitmap* VclBitmap = nullptr;
  std::unique_ptr<TBitmap> OwnedBitmap;  // VclBitmap when the image owns it
  std::vector<uint8_t*> RowCache;
  std::vector<TIEPinnedRow> PinnedRows;
  uint8_t TopDown = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  int32_t ChannelCount = 0;
  int32_t RowLen = 0;
  TIEPixelFormat PixelFormat = ieNone;
  bool IsAlphaChannel = false;
  TIEBitmapLocation Location = ieFile;
  bool ExternalBitmap = false;
  bool ExternalPixels = false;
  int32_t BitAlignment = 32;
  bool ReallocPending = true;
  int32_t SegmentCount = 0;
  int32_t RowsPerSegment = 0;
  std::vector<uint8_t*> Segments;
};

// The image as a mask: ie1g gives a 1-bit mask and ie8g an 8-bit one (full flag from the
// image's Full), ie24RGB an 8-bit mask of grey levels; the box is recalculated. Other formats and
// empty images leave the mask unchanged.
void IECopyBitmapToMask(TIEBitmap& image, TIEMask& mask);
// boxImage becomes an image of the mask's box size in source's format (and palette) filled with
// fillValue, into which the selected pixels of source and their alpha are copied. Nothing for an
// empty mask or boxImage being source.
void IECopySelectionFilled(TIEBitmap& source, TIEBitmap& boxImage, TIEMask& mask, double fillValue);
