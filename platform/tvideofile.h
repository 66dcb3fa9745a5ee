// Video files over the FFmpeg libraries: the stand-in for the platform's AVI file functions
// (reading frames of an AVI file, writing an AVI file frame by frame) and its media-file frame
// grabber (frames of other video files).
//
// Files are read and written through our own streams (FFmpeg's I/O callbacks over TStream),
// so FFmpeg opens no file, address or protocol of its own; an AVI is read by the AVI demuxer
// only, other videos by an allow-list of common container demuxers (no playlists, no
// concatenation, no network). Sizes from the file are checked before anything is allocated.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

// A decoded frame: top-down rows of RowBytes bytes (a multiple of 4), either 1 bit a pixel
// (most significant bit first, set bits white) or 24 bits (blue, green, red).
struct TVideoFrame {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 24;
  int32_t RowBytes = 0;
  std::vector<uint8_t> Pixels;
};

enum class TVideoContainer : uint8_t { Avi, AnyVideo };

class TVideoReader {
 public:
  // The largest frame side and frame area accepted from a file.
  static constexpr int32_t MaxSide = 16384;
  static constexpr int64_t MaxPixels = int64_t{1} << 26;

  TVideoReader();
  ~TVideoReader();
  TVideoReader(const TVideoReader&) = delete;
  TVideoReader& operator=(const TVideoReader&) = delete;

  // Opens the first video stream of the file in the stream (which the reader then owns) with
  // a decoder for it; false (and closed) when the data cannot be read, is not of the
  // container, has no video stream or no decoder.
  bool Open(std::unique_ptr<TStream> stream, TVideoContainer container);
  void Close();
  bool IsOpen() const { return state_ != nullptr; }

  // The frames the stream states it has (an AVI stream's length); when it states none, the
  // duration times the frame rate.
  int64_t FrameCount() const;
  // The frame rate as rate / scale frames a second (1 / 0 when the stream gives none).
  int32_t Rate() const;
  int32_t Scale() const;
  // The duration in units of 100 nanoseconds (0 when unknown).
  int64_t Duration() const;
  int32_t Width() const;
  int32_t Height() const;
  // The bits per pixel the file states for its frames (as an AVI's bitmap header does), 24
  // when it states none.
  int32_t StoredBitCount() const;

  // Decodes frame index (from 0). Reading the frames in order decodes each once; another
  // index seeks. False when the frame cannot be had.
  bool ReadFrame(int64_t index, TVideoFrame& frame);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

// A video encoder an AVI can be written with: its four-character code (as TVideoWriter::Create
// takes it) and its name.
struct TVideoEncoder {
  std::string FourCC;
  std::string Name;
};

class TVideoWriter {
 public:
  // The encoders of this machine's FFmpeg libraries that an AVI can hold and that start here:
  // uncompressed bitmaps ("DIB ") first, then the others by name, one for each code. Found
  // once, by beginning a small video with each, and kept.
  static const std::vector<TVideoEncoder>& AviEncoders();

  TVideoWriter();
  ~TVideoWriter();
  TVideoWriter(const TVideoWriter&) = delete;
  TVideoWriter& operator=(const TVideoWriter&) = delete;

  // Begins an AVI on the stream (which must outlive the writer) with one video stream of the
  // size and of rate / scale frames a second, coded by the codec of the four-character code
  // ("" or "DIB ": uncompressed bitmaps), from frames of bitCount bits: 24 (blue, green, red),
  // 32 (with alpha, which uncompressed frames keep) or 8 (palette indices, which uncompressed
  // frames keep, with their palette). False when the size or rate is not positive, the code
  // names no codec with an encoder here, or the stream cannot be written.
  bool Create(TStream& stream, int32_t width, int32_t height, int32_t rate, int32_t scale, const std::string& fourcc,
              int32_t bitCount);
  bool IsOpen() const { return state_ != nullptr; }
  // Appends one frame of top-down rows of the stream's bits per pixel; 8-bit frames come with
  // their palette of 256 colours (0xAARRGGBB). A frame of another size is stretched to the
  // stream's. False on an error.
  bool AppendFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes,
                   const uint32_t* palette = nullptr);
  // Finishes the file; false when any frame or the end could not be written.
  bool Close();

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};
