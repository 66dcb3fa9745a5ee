// The program's two libjpeg sessions: a decompressor reading from a TStream (or a memory block)
// and a compressor writing to a TStream. They own the library records, the error manager and the
// stream managers, and they are the only code that calls into libjpeg.
//
// Errors. libjpeg reports a fatal error by calling the error manager, which must not return; a
// C++ exception may not pass through the library's C frames either. Every method that calls the
// library therefore runs it under setjmp: the error manager records the message code, sets the
// caller's abort flag (when one was given) and jumps back, and the method returns false (or -1).
// After the first error the session refuses every further call; ErrorCode() and ErrorMessage()
// tell what happened. Warnings do not stop the library: they are counted (WarningCount,
// LastWarning) and remembered by kind (DataLost).
//
// Message codes are libjpeg's own (JERR_..., JWRN_... of <jerror.h>); compare them by symbol.
// ErrorMessage() is the library's text for the code with every printf placeholder shown as
// "?", an empty text for the copyright and version entries, and "Corrupted" for a code the
// library does not know.
//
// Users that need the library's fields (sizes, colour spaces, scaling, density) include
// <cstdio> and <jpeglib.h> themselves and reach the records through Info(); settings that are
// plain fields of the record (out_color_space, scale_denom, dct_method, ...) are set there
// between the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class TStream;
struct jpeg_compress_struct;
struct jpeg_decompress_struct;

// Largest number of bytes libjpeg may use for its own work areas (coefficient buffers of
// progressive and multi-scan images) and for the image a reader allocates; larger images are
// refused. A process-wide setting, written once at start (the fuzz targets lower it).
inline int64_t IEJpegMemoryLimit = int64_t{2} << 30;

// Code of the error raised when a file has more scans than kJpegMaxScans (see jpeg_codec.cpp);
// it lies outside libjpeg's message table.
inline constexpr int32_t kJpegErrTooManyScans = 1000;

class TIEJpegDecompressor {
 public:
  // A decompression record with the error manager; aborting (may be nullptr) is set on every
  // library error and when the source finds no data at all.
  explicit TIEJpegDecompressor(bool* aborting);
  ~TIEJpegDecompressor();
  TIEJpegDecompressor(const TIEJpegDecompressor&) = delete;
  TIEJpegDecompressor& operator=(const TIEJpegDecompressor&) = delete;

  jpeg_decompress_struct& Info();
  // The abort flag the error manager sets; nullptr stops it from touching any flag (used
  // around a call whose failure is expected, such as finishing after fewer rows).
  void SetAbortFlag(bool* aborting);
  // The DCT method from a JPEG_DCTMethod value: 1 integer fast, 2 floating point, anything
  // else integer slow.
  void SetDctMethod(uint8_t method);

  // Reads from the stream's position through a 65,536-byte buffer. A stream that runs dry is
  // answered with an end-of-image marker, so a truncated file ends instead of blocking; the
  // source counts as truncated from then on (Truncated()). Attaching again (a tables stream
  // first, then the image stream) resets the buffer and that state.
  void AttachSource(TStream& source);
  // Reads a memory block that the caller keeps alive; after it end-of-image markers.
  void AttachMemory(std::span<const uint8_t> data);
  // Keeps the data of COM and APP0..APP15 markers (up to 65,535 bytes each); they are found
  // in Info().marker_list after the header is read.
  bool SaveMarkers();
  // jpeg_read_header: JPEG_HEADER_OK (1) or JPEG_HEADER_TABLES_ONLY (2); -1 on error.
  int32_t ReadHeader(bool requireImage);
  // jpeg_calc_output_dimensions: fills the output size for the current settings.
  bool CalcOutputDimensions();
  // jpeg_has_multiple_scans, after the header is read: the data is progressive or its
  // components come in scans of their own. True also when the library refuses the call.
  bool HasMultipleScans();
  bool Start();
  // Reads up to count rows into rows[0..count-1]; the number read, or -1 on error.
  int32_t ReadScanlines(uint8_t* const* rows, int32_t count);
  int32_t ReadScanline(uint8_t* row) { return ReadScanlines(&row, 1); }
  bool Finish();
  // jpeg_abort_decompress: drops the image being read and keeps the tables read so far, for a
  // next image (attach its data, then ReadHeader) that relies on them.
  bool AbortImage();

  // Output of the last Start: width, height, samples per pixel, rows read so far.
  int32_t OutputWidth() const;
  int32_t OutputHeight() const;
  int32_t OutputComponents() const;
  int32_t OutputScanline() const;

  bool Failed() const;
  int32_t ErrorCode() const;
  std::string ErrorMessage() const;
  int32_t WarningCount() const;
  int32_t LastWarning() const;
  // True once a warning said that pixels could not be decoded as stored (corrupt entropy
  // data, a data segment that ended early, lost restart markers).
  bool DataLost() const;
  // True when the attached source ran out before the data's own end-of-image marker.
  bool Truncated() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class TIEJpegCompressor {
 public:
  explicit TIEJpegCompressor(bool* aborting);
  ~TIEJpegCompressor();
  TIEJpegCompressor(const TIEJpegCompressor&) = delete;
  TIEJpegCompressor& operator=(const TIEJpegCompressor&) = delete;

  jpeg_compress_struct& Info();
  // As TIEJpegDecompressor::SetDctMethod.
  void SetDctMethod(uint8_t method);

  // Writes at the stream's position through a 65,536-byte buffer; a stream that takes fewer
  // bytes than offered sets the abort flag (WriteFailed()) but does not stop the library.
  void AttachDestination(TStream& destination);
  // jpeg_set_defaults (after in_color_space and input_components are set in Info()).
  bool SetDefaults();
  // jpeg_set_colorspace with a J_COLOR_SPACE value.
  bool SetColorSpace(int32_t colorSpace);
  bool SetQuality(int32_t quality, bool forceBaseline);
  bool SimpleProgression();
  bool Start(bool writeAllTables);
  bool WriteMarker(uint8_t code, std::span<const uint8_t> data);
  // Writes up to count rows; the number written, or -1 on error.
  int32_t WriteScanlines(const uint8_t* const* rows, int32_t count);
  int32_t WriteScanline(const uint8_t* row) { return WriteScanlines(&row, 1); }
  bool Finish();

  bool Failed() const;
  int32_t ErrorCode() const;
  std::string ErrorMessage() const;
  bool WriteFailed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};
