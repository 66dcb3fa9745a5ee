// DICOM files (medical images, read only): the data set is parsed element by element in the
// explicit and implicit little-endian syntaxes and the explicit big-endian one, every element
// is kept in the parameters' DICOM tag list, and one frame of the pixel data is decoded:
// uncompressed, JPEG baseline, JPEG lossless (dicom_lossless.cpp), JPEG 2000 or RLE. Grey images are
// brought to the full sample range by the rescale values, the display window and a final
// stretch; MONOCHROME1 images are inverted.
//
// Parameters (TIOParamsVals): ImageIndex (the frame to read; limited to the last frame and
// stored back), BitsPerSample (bits stored), SamplesPerPixel, Width, Height, StoredWidth,
// StoredHeight, the page count (the number of frames) and DICOM_Tags.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

class TIEBitmap;
class TIEDICOMTags;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the data set at the stream position (after the 128-byte preamble and "DICM" when they
// are there, else from the position itself). Without image, or with paramsOnly, only the
// parameters are filled. The image is ie8g or ie16g for one sample and ie24RGB for three; other
// layouts leave it empty without the abort flag. Pixel data or a frame that reaches past the
// end of the stream, a missing item tag, and compressed data that cannot be decoded set the
// abort flag; pixels not decoded are 0.
void ReadDicom(TStream& stream, TIOParamsVals& params, TIEBitmap* image, bool paramsOnly,
               TIEProgressInfo& progress);

// The number of frames of the data set at the stream position, 0 when it cannot be read; the
// position is put back. These are the frames the file holds data for, at most as many as it
// declares.
int32_t CountDicomFrames(TStream& stream);
// The number of frames the data set of the tags (as read) declares: its Number of Frames, 1 when
// it has none or one that is no count. A file may declare more than it holds.
int64_t IEDicomDeclaredFrames(const TIEDICOMTags& tags);

// The value representation of an element in the data dictionary: "xs" for an element whose
// representation depends on the data or that the dictionary does not hold, "!!" for the item
// and delimitation tags.
std::string_view IEDicomVR(uint16_t group, uint16_t element);

// The frame header of a JPEG lossless image (ITU-T T.81 process 14, Huffman coded).
struct TIEJpegLosslessInfo {
  int32_t Precision = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;
};
// Reads the frame header; false when the data holds no lossless (SOF3) frame.
bool IEJpegLosslessInfo(std::span<const uint8_t> data, TIEJpegLosslessInfo& info);

// Decodes a JPEG lossless image of one component of 2 to 16 bits or three of 8 bits
// (interleaved, one sample each per unit) into the image: ie8g for one component of 8 bits or
// less, ie16g for more, ie24RGB (red, green, blue as decoded, in the image's byte order blue,
// green, red) for three; the image must have the frame's size and that format. The scan's
// predictor, table selectors, point transform and restart interval are followed. False for data
// it cannot decode; what was decoded stays. Progress goes by the bytes consumed.
bool IEJpegLosslessDecode(std::span<const uint8_t> data, TIEBitmap& image, TIEProgressInfo& progress);
