// Internal to the input/output components: the video state of TVavodIvIO (an AVI open for
// reading or writing, a media file open frame by frame) and the conversions between video
// frames and images that the single-image and the multi-page component share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "io/vavodivio.h"
#include "platform/tvideofile.h"

class TIEBitmap;
class TIOParamsVals;

struct TVavodIvIO::TVideoState {
  // An AVI open for reading and its frame count.
  TVideoReader Avi;
  int64_t AviFrames = 0;
  // An AVI open for writing: the file it becomes, the new file beside it that is written (and
  // renamed over it when the AVI is closed without error), the stream's size, rate and codec.
  // The encoder starts at the first frame, whose alpha channel decides 24 or 32 bits (palette
  // frames of 8 bits when the parameters say 8 bits and 1 sample).
  bool Writing = false;
  bool WriteFailed = false;
  std::string OutName;
  std::string TempName;
  std::unique_ptr<TStream> Out;
  TVideoWriter Writer;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Rate = 0;
  int32_t BitCount = 24;
  std::string Codec;
  // A media file open frame by frame, and its frame duration in milliseconds.
  TVideoReader Media;
  double FrameMilliseconds = 0;
};

// Opens the file for the reader (writers denied); false when it cannot be opened or read.
bool IEOpenVideoFile(TVideoReader& reader, const std::string& fileName, TVideoContainer container);
// A decoded frame into the image: 1-bit frames as black and white, the others 24-bit.
bool IEVideoFrameToImage(const TVideoFrame& frame, TIEBitmap& image);
// The parameters of a loaded frame: samples from the bits per pixel the file states, the
// default resolution, the size; no colour map.
void IESetVideoFrameParams(TIOParamsVals& params, int32_t storedBitCount, int32_t width, int32_t height);
// The bits per pixel of the frames of a video written from images: 8 (palette) when the
// parameters say 8 bits and 1 sample, 32 when the first image has an alpha channel, else 24.
int32_t IEVideoFrameBits(const TIOParamsVals& params, TIEBitmap& first);
// Appends the image as one frame of the bits per pixel: 32 bits with its alpha channel, 24 bits,
// or 8-bit palette indices with the palette (other pixel formats through a copy; the image is
// not changed). False on an error.
bool IEAppendImageAsFrame(TVideoWriter& writer, TIEBitmap& image, int32_t bitCount);
// The milliseconds a frame lasts at rate / scale frames a second, truncated; 0 for no rate.
int32_t IEVideoFrameDelay(int32_t rate, int32_t scale);
