// Adobe Photoshop documents (PSD, version 1, big-endian): the reader takes the header, the
// colour-mode data (the palette of indexed images), the image resources that carry metadata
// (resolution, IPTC, ICC profile, XMP, JPEG thumbnail, transparency index), the layers with
// their channels and user masks, and the merged image, raw or PackBits-coded, at 1, 8 and 16
// bits a channel in the bitmap, grey, indexed, RGB, CMYK, multichannel, duotone and Lab modes.
// The writer (psd_write.cpp) writes a merged image and its layers, every channel PackBits-coded.
//
// Parameters (TIOParamsVals): BitsPerSample (bits a channel), SamplesPerPixel (channels),
// Width, Height, StoredWidth, StoredHeight, DpiX, DpiY, IPTC_Info, the input ICC profile,
// XMP_Info, EXIF_Bitmap (the thumbnail), LoadExifThumbnail and IsNativePixelFormat.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/iotypes.h"

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// One layer of a document: its image (with an alpha channel when the layer has transparency),
// where it lies over the merged image, and how it is shown. A user mask is a layer of its own
// (IsMask, an 8-bit grey image) that follows the layer it masks.
struct TIEPsdLayer {
  TIEPsdLayer();
  ~TIEPsdLayer();
  TIEPsdLayer(TIEPsdLayer&&) noexcept;
  TIEPsdLayer& operator=(TIEPsdLayer&&) noexcept;

  std::unique_ptr<TIEBitmap> Bitmap;
  int32_t PosX = 0;
  int32_t PosY = 0;
  // The shown size (0: the image's); a writer resamples an image of another size to it.
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Transparency = 255;  // the layer's opacity
  std::string Name;            // UTF-8 (stored as ANSI)
  bool Visible = true;
  bool ClipToBackground = false;
  bool IsMask = false;
  // The filter of that resampling (rfNone when UseResampleFilter is off).
  TResampleFilter ResampleFilter = rfNone;
  bool UseResampleFilter = false;
};

// Reads the document at the stream position. The merged image goes into image (when given)
// unless the layers were delivered (loadLayers on with a list that received layers) or the
// thumbnail was delivered instead (LoadExifThumbnail and resource 1036). The layers are read
// into *layers when it is given and the document has one layer, or any number with loadLayers.
// Unless IsNativePixelFormat is set, every image but 1-bit ones and masks becomes ie24RGB.
// A header that fails IsPsdStream, a depth or mode the reader does not decode, sizes beyond
// IEFormatMemoryLimit, lengths and counts that reach past their section or the data, and data
// that ends early set the abort flag; pixels not decoded are 0.
void ReadPsd(TStream& stream, TIEBitmap* image, TIOParamsVals& params, TIEProgressInfo& progress, bool loadLayers,
             std::vector<TIEPsdLayer>* layers);

// Writes a document at the stream position from the merged image and the layers (either may
// be missing, not both; without layers one layer is made from the merged image). The mode
// and depth come from the merged image (else the first layer): ie1g bitmap, ie8p indexed,
// ie8g and ie16g grey, ie24RGB, ie32RGB and ieRGB48 RGB, ieCMYK, ieCIELab; the layers are
// converted to it and resampled to their shown size (on copies). A format without a mode,
// a side above 30000 pixels (the format's limit, which also keeps every PackBits row count in
// 16 bits) and a short write set the abort flag; the first two write nothing. Layer names are
// cut to 255 bytes.
void WritePsd(TStream& stream, TIOParamsVals& params, TIEProgressInfo& progress, TIEBitmap* merged,
              const std::vector<TIEPsdLayer>& layers);
