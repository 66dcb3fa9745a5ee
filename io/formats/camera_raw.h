// Digital-camera raw files through LibRaw: LibRaw identifies the camera, loads the sensor data,
// balances, interpolates and converts it to linear RGB; this reader gives LibRaw the user's
// options, reads the file's EXIF fields and preview, and turns the linear result into an
// ie24RGB or ieRGB48 image with its own white point and gamma curve. LibRaw reads through our
// own data stream over a TStream, which never delivers a byte outside the data.
//
// Parameters (TIOParamsVals): Width, Height, StoredWidth, StoredHeight, BitsPerSample,
// SamplesPerPixel, DpiX, DpiY, ImageCount, IsNativePixelFormat (16-bit output), the EXIF
// fields and EXIF_Bitmap (the preview), RAW_Gamma, RAW_Bright, RAW_RedScale, RAW_BlueScale,
// RAW_QuickInterpolate, RAW_UseAutoWB, RAW_UseCameraWB, RAW_FourColorRGB, RAW_HalfSize,
// RAW_LoadThumbnail, RAW_AutoAdjustColors and RAW_Camera.
#pragma once

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// True when LibRaw identifies a camera in the data at the stream position; the position is
// put back.
bool IsCameraRawStream(TStream& stream);

// Reads the raw file at the stream position (the data runs to the end of the stream). A file
// LibRaw does not identify, sizes whose decoding would need more than IEFormatMemoryLimit, and
// data LibRaw reports as damaged or short set the abort flag.
void ReadCameraRaw(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                   TIEProgressInfo& progress);

// The metadata of a Canon CIFF file (CRW) at the stream position, read when the file has no
// TIFF structure: the description, make, model and software texts, the pixel dimensions, the
// maker-note entries (as a little-endian IFD of SHORT values) and, as EXIF_Bitmap, the
// smallest of the embedded JPEG previews. A damaged heap ends its walk; heaps that name
// themselves or an ancestor are walked once. The position is put back.
void ReadCiffMetadata(TStream& stream, TIOParamsVals& params);
