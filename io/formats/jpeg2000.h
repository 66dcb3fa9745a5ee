// JPEG 2000 images, as JP2 files and as bare code streams, through OpenJPEG. The reader turns a
// decoded grey, RGB or YCbCr image into an ie1g or ie24RGB image (samples reduced to their top
// eight bits); the writer codes an ie1g or ie24RGB image (other formats through an ie24RGB
// copy) as one grey or RGB image, with the image's alpha channel as an opacity component.
// OpenJPEG reads and writes through our own stream callbacks, bounded to the data at hand.
// The reader has OpenJPEG decode the picture in bands of rows, each stored into the page before
// the next is decoded, so that OpenJPEG's buffers stay a few times a band's size whatever the
// picture's (a grey picture of 16,000 x 16,000 took 1 GB decoded whole), and a stop asked for
// is seen between two bands.
//
// Parameters (TIOParamsVals): Width, Height, StoredWidth, StoredHeight, BitsPerSample,
// SamplesPerPixel, DpiX, DpiY, ImageCount, and for the writer J2000_ColorSpace (0 grey, 1 RGB,
// 2 YCbCr, written as RGB), J2000_Rate (the coded size as a fraction of the samples' size; 1
// or more codes losslessly) and J2000_Progression (0 layer first, 1 resolution first).
#pragma once

#include <array>
#include <cstdint>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// The samples of one band (four bytes each, every component counted): a band has as many rows
// as take about this many. A process-wide setting; tests lower it to decode small pictures in
// several bands.
inline int64_t IEJ2kBandBytes = int64_t{16} << 20;

// The container the writer makes.
enum class TIEJpeg2000Format : uint8_t { JP2 = 0, J2K = 1 };

// Reads the JP2 file or code stream at the stream position (the data runs to the end of the
// stream). Neither signature, data OpenJPEG cannot decode, a colour space other than grey, RGB
// or YCbCr, a page or decoder buffers beyond IEFormatMemoryLimit, and decoder buffers the load
// budget refuses set the abort flag; a data set whose size is refused leaves the image
// untouched.
void ReadJpeg2000(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                  TIEProgressInfo& progress);

// The same read for data embedded in other formats (DICOM pixel data), keeping the samples'
// depth: one component of up to 8 bits gives ie8g, of 9 to 16 bits ie16g holding the samples
// as they are stored (signed ones as two's complement), wider ones their top 16 bits; three
// components give ie24RGB as above.
void ReadJpeg2000Native(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// Writes the image as one JP2 file or code stream at the stream position. An empty image, an
// abort during the rows and every failure of the encoder or of the stream set the abort flag
// (the stream then holds whatever was written).
void WriteJpeg2000(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEJpeg2000Format format,
                   TIEProgressInfo& progress);

// The YCbCr-to-RGB tables of the reader: for i = 0..255, the red offset from Cr, the green
// offsets from Cb and from Cr (negated), and the blue offset from Cb, each factor x (i - 128)
// rounded half to even, with the factors worked out in single precision from 0.299, 0.587 and
// 0.114.
struct TJ2kYCbCrTables {
  std::array<int32_t, 256> RedFromCr;
  std::array<int32_t, 256> GreenFromCb;
  std::array<int32_t, 256> GreenFromCr;
  std::array<int32_t, 256> BlueFromCb;
};
const TJ2kYCbCrTables& J2kYCbCrTables();
