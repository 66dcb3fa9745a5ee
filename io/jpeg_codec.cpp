// The libjpeg sessions: see jpeg_codec.h. This file holds the error manager, the stream source
// and destination managers and the setjmp guard through which every library call runs.
#include "io/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/tstream.h"

namespace {

// Both stream managers move data in blocks of this size.
constexpr int32_t kStreamBufferSize = 65536;
// Progressive files have about ten scans; thousands of tiny scans would make one small file
// keep the decoder busy for minutes, so more than this many is treated as damage.
constexpr int32_t kJpegMaxScans = 1000;
// Saved marker data is cut at the largest length a segment can declare.
constexpr unsigned int kMarkerSaveLimit = 65535;
// The library's message table has two entries that are not messages.
constexpr std::string_view kUnknownMessage = "Corrupted";
constexpr std::string_view kTooManyScansMessage = "Too many scans in the JPEG data";

// --- Error manager -----------------------------------------------------------------------------

// libjpeg's error manager followed by the program's fields; the library sees only the first
// member, so the record must stay standard-layout with pub first.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool* aborting;
  bool failed;
  int32_t errorCode;
  int32_t lastWarning;
  bool dataLost;
};

ErrorManager& ErrorsOf(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

void SetAborting(j_common_ptr info) {
  if (bool* aborting = ErrorsOf(info).aborting) *aborting = true;
}

// Warnings after which the decoded pixels are not what the file stored.
bool IsDataLossWarning(int code) {
  switch (code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_NOT_SEQUENTIAL:
      return true;
    default:
      return false;
  }
}

// Never returns: the library may not continue after an error, and no exception may pass through
// its frames, so control goes back to the guard of the current call.
[[noreturn]] void ErrorExit(j_common_ptr info) {
  ErrorManager& errors = ErrorsOf(info);
  SetAborting(info);
  errors.failed = true;
  errors.errorCode = errors.pub.msg_code;
  std::longjmp(errors.jump, 1);
}

void EmitMessage(j_common_ptr info, int level) {
  if (level != -1) return;  // trace messages
  ErrorManager& errors = ErrorsOf(info);
  ++errors.pub.num_warnings;
  errors.lastWarning = errors.pub.msg_code;
  if (IsDataLossWarning(errors.pub.msg_code)) errors.dataLost = true;
}

void OutputMessage(j_common_ptr) {}

void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = '\0'; }

void ResetErrorManager(j_common_ptr info) {
  info->err->num_warnings = 0;
  info->err->msg_code = 0;
}

void InitErrorManager(ErrorManager& errors, bool* aborting) {
  jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.emit_message = EmitMessage;
  errors.pub.output_message = OutputMessage;
  errors.pub.format_message = FormatMessage;
  errors.pub.reset_error_mgr = ResetErrorManager;
  errors.aborting = aborting;
  errors.failed = false;
  errors.errorCode = 0;
  errors.lastWarning = 0;
  errors.dataLost = false;
}

// Runs one library call under setjmp. The guard and the calls it runs hold no object with a
// destructor, so the jump back skips nothing that needs cleaning up. After a failure the
// library record may only be destroyed, so every later call is refused.
template <class Call>
bool Guarded(ErrorManager& errors, const Call& call) {
  if (errors.failed) return false;
  if (setjmp(errors.jump) != 0) return false;
  call();
  return true;
}

// The library's text with every printf placeholder (and a "0x" in front of one) as "?".
std::string MessageText(const ErrorManager& errors) {
  const int code = errors.errorCode;
  if (code == kJpegErrTooManyScans) return std::string(kTooManyScansMessage);
  if (code == JMSG_COPYRIGHT || code == JMSG_VERSION) return {};
  if (code < 0 || code > errors.pub.last_jpeg_message || errors.pub.jpeg_message_table[code] == nullptr)
    return std::string(kUnknownMessage);
  const std::string_view format = errors.pub.jpeg_message_table[code];
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      text += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      text += '%';
      ++i;
      continue;
    }
    if (text.ends_with("0x")) text.resize(text.size() - 2);
    ++i;
    while (i < format.size() && std::string_view("-+ #0123456789.lhzL").find(format[i]) !=
                                    std::string_view::npos)
      ++i;
    text += '?';
  }
  return text;
}

J_DCT_METHOD DctMethod(uint8_t value) {
  switch (value) {
    case 1:
      return JDCT_IFAST;
    case 2:
      return JDCT_FLOAT;
    default:
      return JDCT_ISLOW;
  }
}

// --- Progress monitor: the scan limit ------------------------------------------------------

void LimitScans(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kJpegMaxScans) return;
  info->err->msg_code = kJpegErrTooManyScans;
  info->err->error_exit(info);
}

// --- Source manager ------------------------------------------------------------------------

struct StreamSource {
  jpeg_source_mgr pub;
  TStream* stream;  // nullptr for a memory block
  uint8_t* buffer;  // kStreamBufferSize bytes of the session's, for a stream only
  bool startOfFile;
  bool truncated;
  uint8_t endOfImage[2];
};

StreamSource& SourceOf(j_decompress_ptr info) { return *reinterpret_cast<StreamSource*>(info->src); }

void InitSource(j_decompress_ptr info) { SourceOf(info).startOfFile = true; }

// Reads the next block. When nothing is left the library gets an end-of-image marker, so a
// truncated file is completed by the library's own recovery instead of waiting for data.
boolean FillInputBuffer(j_decompress_ptr info) {
  StreamSource& source = SourceOf(info);
  int64_t count = 0;
  if (source.stream != nullptr) {
    try {
      count = source.stream->Read(source.buffer, kStreamBufferSize);
    } catch (...) {
      count = 0;  // a failing stream ends the data like its end would
    }
  }
  source.pub.next_input_byte = source.buffer;
  if (count <= 0) {
    if (source.startOfFile) SetAborting(reinterpret_cast<j_common_ptr>(info));
    source.endOfImage[0] = 0xFF;
    source.endOfImage[1] = JPEG_EOI;
    source.pub.next_input_byte = source.endOfImage;
    count = 2;
    source.truncated = true;
  }
  source.pub.bytes_in_buffer = static_cast<size_t>(count);
  source.startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  StreamSource& source = SourceOf(info);
  auto remaining = static_cast<size_t>(count);
  while (remaining > source.pub.bytes_in_buffer) {
    remaining -= source.pub.bytes_in_buffer;
    FillInputBuffer(info);
  }
  source.pub.next_input_byte += remaining;
  source.pub.bytes_in_buffer -= remaining;
}

void TermSource(j_decompress_ptr) {}

void PrepareSource(StreamSource& source, TStream* stream, uint8_t* buffer) {
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  source.stream = stream;
  source.buffer = buffer;
  source.startOfFile = true;
  source.truncated = false;
}

// --- Destination manager -------------------------------------------------------------------

struct StreamDestination {
  jpeg_destination_mgr pub;
  TStream* stream;
  uint8_t* buffer;
  bool writeFailed;
};

StreamDestination& DestinationOf(j_compress_ptr info) {
  return *reinterpret_cast<StreamDestination*>(info->dest);
}

// Writes count bytes of the buffer; a short write sets the abort flag and nothing else.
void WriteBuffer(j_compress_ptr info, size_t count) {
  StreamDestination& destination = DestinationOf(info);
  int64_t written = 0;
  try {
    written = destination.stream->Write(destination.buffer, static_cast<int64_t>(count));
  } catch (...) {
    written = 0;
  }
  if (written != static_cast<int64_t>(count)) {
    destination.writeFailed = true;
    SetAborting(reinterpret_cast<j_common_ptr>(info));
  }
}

void InitDestination(j_compress_ptr info) {
  StreamDestination& destination = DestinationOf(info);
  destination.pub.next_output_byte = destination.buffer;
  destination.pub.free_in_buffer = kStreamBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
  WriteBuffer(info, kStreamBufferSize);
  InitDestination(info);
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  WriteBuffer(info, kStreamBufferSize - DestinationOf(info).pub.free_in_buffer);
}

}  // namespace

// --- Decompressor ------------------------------------------------------------------------------

struct TIEJpegDecompressor::State {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  StreamSource source{};
  // The stream source's buffer, made at the first AttachSource: a session that reads memory
  // blocks (a JPEG strip of a TIFF page) needs none.
  std::unique_ptr<uint8_t[]> streamBuffer;
  bool created = false;
};

TIEJpegDecompressor::TIEJpegDecompressor(bool* aborting) : state_(std::make_unique<State>()) {
  State& s = *state_;
  InitErrorManager(s.errors, aborting);
  s.info.err = &s.errors.pub;
  s.created = Guarded(s.errors, [&] { jpeg_create_decompress(&s.info); });
  if (!s.created) return;
  s.info.mem->max_memory_to_use = static_cast<long>(IEJpegMemoryLimit);
  s.progress.progress_monitor = LimitScans;
  s.info.progress = &s.progress;
  PrepareSource(s.source, nullptr, nullptr);
}

TIEJpegDecompressor::~TIEJpegDecompressor() { jpeg_destroy_decompress(&state_->info); }

jpeg_decompress_struct& TIEJpegDecompressor::Info() { return state_->info; }

void TIEJpegDecompressor::SetAbortFlag(bool* aborting) { state_->errors.aborting = aborting; }

void TIEJpegDecompressor::SetDctMethod(uint8_t method) { state_->info.dct_method = DctMethod(method); }

void TIEJpegDecompressor::AttachSource(TStream& source) {
  State& s = *state_;
  if (!s.streamBuffer)
    s.streamBuffer = std::make_unique_for_overwrite<uint8_t[]>(kStreamBufferSize);
  PrepareSource(s.source, &source, s.streamBuffer.get());
  s.info.src = &s.source.pub;
}

void TIEJpegDecompressor::AttachMemory(std::span<const uint8_t> data) {
  StreamSource& source = state_->source;
  PrepareSource(source, nullptr, nullptr);
  source.pub.next_input_byte = data.data();
  source.pub.bytes_in_buffer = data.size();
  state_->info.src = &source.pub;
}

bool TIEJpegDecompressor::SaveMarkers() {
  State& s = *state_;
  return Guarded(s.errors, [&] {
    jpeg_save_markers(&s.info, JPEG_COM, kMarkerSaveLimit);
    for (int code = JPEG_APP0; code <= JPEG_APP0 + 15; ++code)
      jpeg_save_markers(&s.info, code, kMarkerSaveLimit);
  });
}

int32_t TIEJpegDecompressor::ReadHeader(bool requireImage) {
  State& s = *state_;
  int result = -1;
  if (!Guarded(s.errors, [&] { result = jpeg_read_header(&s.info, requireImage ? TRUE : FALSE); }))
    return -1;
  return result;
}

bool TIEJpegDecompressor::CalcOutputDimensions() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_calc_output_dimensions(&s.info); });
}

bool TIEJpegDecompressor::HasMultipleScans() {
  State& s = *state_;
  bool multiple = true;
  Guarded(s.errors, [&] { multiple = jpeg_has_multiple_scans(&s.info) != FALSE; });
  return multiple;
}

bool TIEJpegDecompressor::Start() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_start_decompress(&s.info); });
}

int32_t TIEJpegDecompressor::ReadScanlines(uint8_t* const* rows, int32_t count) {
  State& s = *state_;
  JDIMENSION read = 0;
  auto** samples = const_cast<JSAMPARRAY>(rows);
  if (!Guarded(s.errors, [&] {
        read = jpeg_read_scanlines(&s.info, samples, static_cast<JDIMENSION>(std::max(count, 0)));
      }))
    return -1;
  return static_cast<int32_t>(read);
}

bool TIEJpegDecompressor::Finish() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_finish_decompress(&s.info); });
}

bool TIEJpegDecompressor::AbortImage() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_abort_decompress(&s.info); });
}

int32_t TIEJpegDecompressor::OutputWidth() const { return static_cast<int32_t>(state_->info.output_width); }
int32_t TIEJpegDecompressor::OutputHeight() const { return static_cast<int32_t>(state_->info.output_height); }
int32_t TIEJpegDecompressor::OutputComponents() const { return state_->info.output_components; }
int32_t TIEJpegDecompressor::OutputScanline() const { return static_cast<int32_t>(state_->info.output_scanline); }
bool TIEJpegDecompressor::Failed() const { return state_->errors.failed; }
int32_t TIEJpegDecompressor::ErrorCode() const { return state_->errors.errorCode; }
std::string TIEJpegDecompressor::ErrorMessage() const { return MessageText(state_->errors); }
int32_t TIEJpegDecompressor::WarningCount() const { return static_cast<int32_t>(state_->errors.pub.num_warnings); }
int32_t TIEJpegDecompressor::LastWarning() const { return state_->errors.lastWarning; }
bool TIEJpegDecompressor::DataLost() const { return state_->errors.dataLost; }
bool TIEJpegDecompressor::Truncated() const { return state_->source.truncated; }

// --- Compressor --------------------------------------------------------------------------------

struct TIEJpegCompressor::State {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  StreamDestination destination{};
  std::vector<uint8_t> buffer;
  bool created = false;
};

TIEJpegCompressor::TIEJpegCompressor(bool* aborting) : state_(std::make_unique<State>()) {
  State& s = *state_;
  InitErrorManager(s.errors, aborting);
  s.info.err = &s.errors.pub;
  s.created = Guarded(s.errors, [&] { jpeg_create_compress(&s.info); });
  if (s.created) s.info.mem->max_memory_to_use = static_cast<long>(IEJpegMemoryLimit);
}

TIEJpegCompressor::~TIEJpegCompressor() { jpeg_destroy_compress(&state_->info); }

jpeg_compress_struct& TIEJpegCompressor::Info() { return state_->info; }

void TIEJpegCompressor::SetDctMethod(uint8_t method) { state_->info.dct_method = DctMethod(method); }

void TIEJpegCompressor::AttachDestination(TStream& destination) {
  State& s = *state_;
  s.buffer.resize(kStreamBufferSize);
  s.destination.pub.init_destination = InitDestination;
  s.destination.pub.empty_output_buffer = EmptyOutputBuffer;
  s.destination.pub.term_destination = TermDestination;
  s.destination.stream = &destination;
  s.destination.buffer = s.buffer.data();
  s.destination.writeFailed = false;
  s.info.dest = &s.destination.pub;
}

bool TIEJpegCompressor::SetDefaults() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_set_defaults(&s.info); });
}

bool TIEJpegCompressor::SetColorSpace(int32_t colorSpace) {
  State& s = *state_;
  return Guarded(s.errors,
                 [&] { jpeg_set_colorspace(&s.info, static_cast<J_COLOR_SPACE>(colorSpace)); });
}

bool TIEJpegCompressor::SetQuality(int32_t quality, bool forceBaseline) {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_set_quality(&s.info, quality, forceBaseline ? TRUE : FALSE); });
}

bool TIEJpegCompressor::SimpleProgression() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_simple_progression(&s.info); });
}

bool TIEJpegCompressor::Start(bool writeAllTables) {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_start_compress(&s.info, writeAllTables ? TRUE : FALSE); });
}

bool TIEJpegCompressor::WriteMarker(uint8_t code, std::span<const uint8_t> data) {
  State& s = *state_;
  return Guarded(s.errors, [&] {
    jpeg_write_marker(&s.info, code, data.data(), static_cast<unsigned int>(data.size()));
  });
}

int32_t TIEJpegCompressor::WriteScanlines(const uint8_t* const* rows, int32_t count) {
  State& s = *state_;
  JDIMENSION written = 0;
  auto** samples = const_cast<JSAMPARRAY>(rows);
  if (!Guarded(s.errors, [&] {
        written = jpeg_write_scanlines(&s.info, samples, static_cast<JDIMENSION>(std::max(count, 0)));
      }))
    return -1;
  return static_cast<int32_t>(written);
}

bool TIEJpegCompressor::Finish() {
  State& s = *state_;
  return Guarded(s.errors, [&] { jpeg_finish_compress(&s.info); });
}

bool TIEJpegCompressor::Failed() const { return state_->errors.failed; }
int32_t TIEJpegCompressor::ErrorCode() const { return state_->errors.errorCode; }
std::string TIEJpegCompressor::ErrorMessage() const { return MessageText(state_->errors); }
bool TIEJpegCompressor::WriteFailed() const { return state_->destination.writeFailed; }
