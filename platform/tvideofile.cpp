// Video files over FFmpeg: the reader (demuxer, decoder and conversion to our frame layout)
// and the AVI writer (conversion, encoder and AVI muxer), both over our streams.
#include "platform/tvideofile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>

#include "platform/tstream.h"

namespace {

// The frame each encoder is tried on before it is offered: a size every encoder of a fixed
// set of sizes takes (the common intermediate format).
constexpr int32_t kTrialWidth = 352;
constexpr int32_t kTrialHeight = 288;
// Bytes FFmpeg reads and writes through our stream at a time.
constexpr int kIOBufferSize = 1 << 16;
// A palette of 256 colours of four bytes.
constexpr size_t kPaletteBytes = 256 * 4;
// The containers other videos may come in: common files of frames, nothing that names other
// files or addresses.
constexpr char kVideoDemuxers[] = "avi,mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mpeg,mpegts,asf,flv,ogg";

// Exceptions stop here because the callers are C code, which they cannot pass through. FFmpeg
// expects AVERROR_EOF rather than 0 at the end of the data, so a count of zero or less becomes
// that code.
int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  try {
    const int64_t n = static_cast<TStream*>(opaque)->Read(buffer, size);
    return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

// A short write counts as an I/O error, since TStream::Write returns less than count only on
// failure. The error also stays in the context's error field, where TVideoWriter::Close looks for
// it.
int WritePacket(void* opaque, uint8_t* buffer, int size) {
  try {
    return static_cast<TStream*>(opaque)->Write(buffer, size) == size ? size : AVERROR(EIO);
  } catch (const std::exception&) {
    return AVERROR(EIO);
  }
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<TStream*>(opaque);
  try {
    // AVSEEK_FORCE is a flag that may be mixed into whence, so it is masked off before the cases
    // are compared. AVSEEK_SIZE is no movement at all but a question for the total size, and -1
    // tells FFmpeg that the request cannot be met.
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return stream->Size();
      case SEEK_SET: return stream->Seek(offset, soBeginning);
      case SEEK_CUR: return stream->Seek(offset, soCurrent);
      case SEEK_END: return stream->Seek(offset, soEnd);
      default: return -1;
    }
  } catch (const std::exception&) {
    return -1;
  }
}

// FFmpeg's I/O context over one of our streams.
AVIOContext* StreamContext(TStream& stream, bool write) {
  // The buffer must come from av_malloc, because FFmpeg may free it and put another in its place.
  // The context keeps the bare address of stream, so the stream has to outlive it. Null is
  // returned when either allocation fails, with nothing left allocated.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
  if (buffer == nullptr) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kIOBufferSize, write ? 1 : 0, &stream, write ? nullptr : ReadPacket,
                                       write ? WritePacket : nullptr, SeekStream);
  if (io == nullptr) av_free(buffer);
  return io;
}

void FreeStreamContext(AVIOContext*& io) {
  if (io == nullptr) return;
  // The buffer is taken from the context and not from the pointer first handed over, as FFmpeg may
  // have replaced it meanwhile. avio_context_free does not free it, so it goes first; the caller's
  // pointer is null afterwards.
  av_freep(&io->buffer);
  avio_context_free(&io);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

struct TVideoReader::TState {
  // Owned here and destroyed as a member, that is, after the destructor's body has freed the
  // contexts that read through it.
  std::unique_ptr<TStream> Stream;
  AVIOContext* IO = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  SwsContext* Sws = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  // Points into Format's streams and is not freed separately.
  AVStream* Video = nullptr;
  // A numerator of 0 means the rate is unknown: frames are then counted only as they come, and
  // SeekTo refuses.
  AVRational FrameRate{0, 1};
  // The index of the frame the decoder delivers next; -1 after a seek until a frame tells.
  int64_t Next = 0;
  // Set once the packets have run out and the decoder has been told to give up the frames it still
  // holds; only SeekTo clears it.
  bool Drained = false;

  // The order matters: the format context goes before the I/O context it reads through. FFmpeg's
  // free functions accept null, so a state that Open abandoned halfway is released the same way.
  ~TState() {
    sws_freeContext(Sws);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);
    FreeStreamContext(IO);
  }

  // The index of a decoded frame by its time stamp; counted on from the last one without.
  int64_t IndexOf(const AVFrame& frame) {
    // The distance from the stream's start is turned into frame lengths and rounded to the
    // nearest. With a time base of 1/90000 and 25 frames a second, a stamp 7200 ticks after the
    // start gives 7200 / 90000 * 25 = frame 2; a stamp of 7201 still gives 2.
    const int64_t pts = frame.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE || FrameRate.num <= 0) return Next;
    const int64_t start = Video->start_time == AV_NOPTS_VALUE ? 0 : Video->start_time;
    const AVRational perFrame = av_inv_q(FrameRate);
    return av_rescale_q_rnd(pts - start, Video->time_base, perFrame,
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }

  // The next decoded frame into Frame; false at the end or on an error.
  bool DecodeNext() {
    // The decoder is asked for a frame before it is fed, since one packet may yield several frames
    // or none. Only EAGAIN, its request for more input, leads on to reading a packet.
    for (;;) {
      const int received = avcodec_receive_frame(Codec, Frame);
      if (received == 0) return true;
      if (received != AVERROR(EAGAIN) || Drained) return false;
      const int read = av_read_frame(Format, Packet);
      if (read < 0) {
        // A null packet puts the decoder into draining, so that frames it delayed for reordering
        // still come out. Any read error is treated like the end of the file.
        Drained = true;
        if (avcodec_send_packet(Codec, nullptr) < 0) return false;
        continue;
      }
      // Packets of other streams, such as sound, are dropped. A packet the decoder finds invalid
      // is skipped and decoding goes on with the next one, while other errors end it.
      if (Packet->stream_index == Video->index) {
        const int sent = avcodec_send_packet(Codec, Packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
          av_packet_unref(Packet);
          return false;
        }
      }
      av_packet_unref(Packet);
    }
  }

  bool SeekTo(int64_t index) {
    if (FrameRate.num <= 0) return false;
    const int64_t start = Video->start_time == AV_NOPTS_VALUE ? 0 : Video->start_time;
    // The inverse of IndexOf: frame 50 at 25 frames a second in a time base of 1/90000 lies 50 /
    // 25 * 90000 = 180000 ticks after the start.
    const int64_t target = start + av_rescale_q(index, av_inv_q(FrameRate), Video->time_base);
    // Seeking backward lands on a key frame at or before the target, from which ReadFrame decodes
    // forward to the wanted frame. If no such place is found, the start of the stream is tried.
    if (av_seek_frame(Format, Video->index, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(Format, Video->index, start, AVSEEK_FLAG_BACKWARD) < 0)
      return false;
    // The decoder still holds frames and references from the old position. Flushing drops them and
    // also ends draining, without which it would take no more packets.
    avcodec_flush_buffers(Codec);
    Drained = false;
    return true;
  }

  bool Convert(TVideoFrame& out) {
    const int width = Frame->width;
    const int height = Frame->height;
    // Checked for each frame, although Open checked the container's figures, because a decoded
    // frame can have a size of its own. Widening to 64 bits keeps the product from overflowing.
    if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide ||
        int64_t{width} * height > MaxPixels)
      return false;
    const auto format = static_cast<AVPixelFormat>(Frame->format);
    const bool bilevel = format == AV_PIX_FMT_MONOBLACK || format == AV_PIX_FMT_MONOWHITE;
    out.Width = width;
    out.Height = height;
    out.BitCount = bilevel ? 1 : 24;
    // Rows are padded to whole groups of 32 bits. A width of 5 at 24 bits gives (120 + 31) / 32 *
    // 4 = 16 bytes for 15 of pixels; a width of 10 at one bit gives 4 bytes, of which 2 are used.
    // The padding beyond the copied or converted pixels starts as zeros.
    out.RowBytes = (width * out.BitCount + 31) / 32 * 4;
    out.Pixels.assign(static_cast<size_t>(out.RowBytes) * height, 0);
    if (bilevel) {
      // Set bits are white in ours and in FFmpeg's "black is zero" layout.
      const bool invert = format == AV_PIX_FMT_MONOWHITE;
      const int bytes = (width + 7) / 8;
      for (int y = 0; y < height; ++y) {
        // The offset is signed because FFmpeg allows a negative linesize, for a picture whose rows
        // run upwards in memory.
        const uint8_t* row = Frame->data[0] + static_cast<ptrdiff_t>(y) * Frame->linesize[0];
        uint8_t* target = out.Pixels.data() + static_cast<size_t>(y) * out.RowBytes;
        for (int x = 0; x < bytes; ++x) target[x] = invert ? static_cast<uint8_t>(~row[x]) : row[x];
      }
      return true;
    }
    // Source and target have the same size, so only the pixel format changes. The context is kept
    // between calls and rebuilt only when the size or format of the frames differs from the last.
    Sws = sws_getCachedContext(Sws, width, height, format, width, height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr,
                               nullptr, nullptr);
    if (Sws == nullptr) return false;
    uint8_t* planes[4] = {out.Pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.RowBytes, 0, 0, 0};
    return sws_scale(Sws, Frame->data, Frame->linesize, 0, height, planes, strides) == height;
  }
};

TVideoReader::TVideoReader() = default;
TVideoReader::~TVideoReader() = default;

// Takes over the stream, which is destroyed with the local state when opening fails; a video
// opened before is closed in either case. state_ is set only at the very end, so the other methods
// may take a non-null state_ to be complete.
bool TVideoReader::Open(std::unique_ptr<TStream> stream, TVideoContainer container) {
  Close();
  if (stream == nullptr) return false;
  auto state = std::make_unique<TState>();
  state->Stream = std::move(stream);
  state->IO = StreamContext(*state->Stream, false);
  state->Format = avformat_alloc_context();
  if (state->IO == nullptr || state->Format == nullptr) return false;
  state->Format->pb = state->IO;
  // Marks the I/O context as ours, so that closing the format leaves it for FreeStreamContext to
  // free.
  state->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  const AVInputFormat* forced = nullptr;
  // An AVI is read with the AVI demuxer without probing. For other containers FFmpeg probes the
  // contents, but only among the listed demuxers.
  if (container == TVideoContainer::Avi) {
    forced = av_find_input_format("avi");
    if (forced == nullptr) return false;
  } else if (av_opt_set(state->Format, "format_whitelist", kVideoDemuxers, 0) < 0) {
    return false;
  }
  av_opt_set(state->Format, "protocol_whitelist", "file", 0);
  if (avformat_open_input(&state->Format, nullptr, forced, nullptr) < 0) {
    // A failed open frees the format context.
    state->Format = nullptr;
    return false;
  }
  if (avformat_find_stream_info(state->Format, nullptr) < 0) return false;
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(state->Format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) return false;
  state->Video = state->Format->streams[index];
  const AVCodecParameters* parameters = state->Video->codecpar;
  // The stated size is checked before a decoder is opened for it. Width and Height later report
  // these same figures.
  if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > MaxSide ||
      parameters->height > MaxSide || int64_t{parameters->width} * parameters->height > MaxPixels)
    return false;
  state->Codec = avcodec_alloc_context3(decoder);
  if (state->Codec == nullptr || avcodec_parameters_to_context(state->Codec, parameters) < 0) return false;
  // One thread avoids the extra delay that frame threading puts between a packet and its frame.
  state->Codec->thread_count = 1;
  if (avcodec_open2(state->Codec, decoder, nullptr) < 0) return false;
  state->Frame = av_frame_alloc();
  state->Packet = av_packet_alloc();
  if (state->Frame == nullptr || state->Packet == nullptr) return false;
  // An AVI counts its frames in its time base (scale / rate); other files state a frame rate.
  if (container == TVideoContainer::Avi && state->Video->time_base.num > 0)
    state->FrameRate = av_inv_q(state->Video->time_base);
  else if (state->Video->avg_frame_rate.num > 0 && state->Video->avg_frame_rate.den > 0)
    state->FrameRate = state->Video->avg_frame_rate;
  else if (state->Video->r_frame_rate.num > 0 && state->Video->r_frame_rate.den > 0)
    state->FrameRate = state->Video->r_frame_rate;
  state_ = std::move(state);
  return true;
}

void TVideoReader::Close() { state_.reset(); }

int64_t TVideoReader::FrameCount() const {
  if (state_ == nullptr) return 0;
  // The container's own count is preferred. Otherwise it is estimated from the length: 4 seconds
  // are 40000000 units of 100 ns, which at 25 frames a second make 100 frames. The result is 0
  // when neither the count nor the length and rate are known.
  if (state_->Video->nb_frames > 0) return state_->Video->nb_frames;
  const int64_t duration = Duration();
  if (duration <= 0 || state_->FrameRate.num <= 0) return 0;
  return av_rescale_q(duration, AVRational{1, 10000000}, av_inv_q(state_->FrameRate));
}

// Rate / Scale is the number of frames a second, for example 30000 / 1001. When it is unknown the
// pair is 1 and 0, so Scale / Rate, the length of a frame, comes to 0 without a division by zero.
int32_t TVideoReader::Rate() const { return state_ != nullptr && state_->FrameRate.num > 0 ? state_->FrameRate.num : 1; }
int32_t TVideoReader::Scale() const { return state_ != nullptr && state_->FrameRate.num > 0 ? state_->FrameRate.den : 0; }

// Measured in units of 100 ns. The video stream's own length comes first, then that of the whole
// file, which FFmpeg gives in microseconds: 1500000 becomes 15000000. An unknown length is 0.
int64_t TVideoReader::Duration() const {
  if (state_ == nullptr) return 0;
  const AVStream* video = state_->Video;
  if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
    return av_rescale_q(video->duration, video->time_base, AVRational{1, 10000000});
  if (state_->Format->duration != AV_NOPTS_VALUE && state_->Format->duration > 0)
    return av_rescale_q(state_->Format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, 10000000});
  return 0;
}

int32_t TVideoReader::Width() const { return state_ != nullptr ? state_->Video->codecpar->width : 0; }
int32_t TVideoReader::Height() const { return state_ != nullptr ? state_->Video->codecpar->height : 0; }

int32_t TVideoReader::StoredBitCount() const {
  if (state_ == nullptr) return 0;
  const int bits = state_->Video->codecpar->bits_per_coded_sample;
  // Where the file does not state a depth, 24 is reported, the depth Convert gives to frames that
  // are not bilevel.
  return bits > 0 ? bits : 24;
}

bool TVideoReader::ReadFrame(int64_t index, TVideoFrame& frame) {
  if (state_ == nullptr || index < 0) return false;
  TState& s = *state_;
  // Reading frames in order needs no seek. Any other index, even the one just read, goes back to a
  // key frame and decodes up to the wanted frame.
  if (index != s.Next) {
    if (!s.SeekTo(index)) return false;
    s.Next = -1;
  }
  while (s.DecodeNext()) {
    // Taking the larger value keeps the indices rising when stamps repeat or run backwards: with
    // Next at 8 and a stamp that says 7, the frame counts as 8. Where stamps leave a gap, the
    // first frame past the index is returned in place of the missing one.
    const int64_t at = s.Next < 0 ? s.IndexOf(*s.Frame) : std::max(s.Next, s.IndexOf(*s.Frame));
    s.Next = at + 1;
    if (at < index) {
      av_frame_unref(s.Frame);
      continue;
    }
    const bool converted = s.Convert(frame);
    av_frame_unref(s.Frame);
    return converted;
  }
  // The decoder is at its end or in error, so its place is unknown. Since -1 equals no valid
  // index, the next call has to seek, which also clears Drained.
  s.Next = -1;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Writing

struct TVideoWriter::TState {
  AVIOContext* IO = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVStream* Video = nullptr;
  SwsContext* Sws = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  AVPixelFormat Source = AV_PIX_FMT_BGR24;  // of the frames handed over
  // The time stamp of the next frame, counted in units of the encoder's time base, one per frame.
  int64_t Index = 0;
  bool HeaderWritten = false;
  // Once set it stays set: AppendFrame then refuses further frames and Close returns false.
  bool Failed = false;

  ~TState() {
    sws_freeContext(Sws);
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_free_context(Format);
    FreeStreamContext(IO);
  }

  // Sends a frame (nullptr: the end) and writes every packet the encoder gives.
  bool Encode(AVFrame* frame) {
    if (avcodec_send_frame(Codec, frame) < 0) return false;
    for (;;) {
      const int received = avcodec_receive_packet(Codec, Packet);
      // Both codes mean success: EAGAIN that the encoder wants another frame first, EOF that it
      // has given its last packet after the null frame.
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return true;
      if (received < 0) return false;
      // The encoder stamps packets in its own time base, while the muxer may have chosen another
      // for the stream when the header was written.
      av_packet_rescale_ts(Packet, Codec->time_base, Video->time_base);
      Packet->stream_index = Video->index;
      // This call takes over the packet's data and leaves the packet blank, so no unref is needed
      // before it is used again.
      if (av_interleaved_write_frame(Format, Packet) < 0) return false;
    }
  }
};

namespace {

std::vector<TVideoEncoder> FindAviEncoders() {
  std::vector<TVideoEncoder> found;
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  // An encoder tried logs what it makes of the trial; nobody asked for that.
  const int logLevel = av_log_get_level();
  // The level is global to the process, so it is read beforehand and put back after the loop.
  av_log_set_level(AV_LOG_QUIET);
  void* at = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&at)) {
    if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO || codec->id == AV_CODEC_ID_RAWVIDEO) continue;
    // The code leads back to this encoder when the file is begun with it: one entry a code.
    const unsigned tag = av_codec_get_tag(tags, codec->id);
    if (tag == 0 || av_codec_get_id(tags, tag) != codec->id || avcodec_find_encoder(codec->id) != codec) continue;
    std::string code(4, ' ');
    // The first character sits in the lowest byte: the tag 0x47504A4D becomes 4D 4A 50 47, which
    // is "MJPG".
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
    if (code.find('\0') != std::string::npos) continue;
    // Declared before the writer so that it is destroyed after it: the writer's destructor still
    // writes the trailer into this stream. The trial opens the encoder and writes a header, but
    // encodes no frame.
    TMemoryStream trial;
    TVideoWriter writer;
    if (writer.Create(trial, kTrialWidth, kTrialHeight, 25, 1, code, 24))
      found.push_back({code, codec->long_name != nullptr ? codec->long_name : codec->name});
  }
  av_log_set_level(logLevel);
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::ranges::sort(found, {}, [&](const TVideoEncoder& e) { return lower(e.Name); });
  // Added after the sort so that it stands first whatever the other names are. The loop left raw
  // video out, so it is not listed twice.
  found.insert(found.begin(), {"DIB ", "Full frames (uncompressed)"});
  return found;
}

}  // namespace

const std::vector<TVideoEncoder>& TVideoWriter::AviEncoders() {
  // The encoders are tried once, on the first call; later calls return the same list.
  static const std::vector<TVideoEncoder> encoders = FindAviEncoders();
  return encoders;
}

TVideoWriter::TVideoWriter() = default;

TVideoWriter::~TVideoWriter() {
  // Finishes a file the caller did not close, so the stream given to Create must still exist here.
  // A caller who needs to know whether the file was completed has to call Close, as the result is
  // lost.
  if (state_ != nullptr && state_->HeaderWritten) Close();
}

bool TVideoWriter::Create(TStream& stream, int32_t width, int32_t height, int32_t rate, int32_t scale,
                          const std::string& fourcc, int32_t bitCount) {
  state_.reset();
  if (width <= 0 || height <= 0 || width > TVideoReader::MaxSide || height > TVideoReader::MaxSide || rate <= 0 ||
      scale <= 0)
    return false;
  // Codes are brought to exactly four characters, so "DIB" becomes "DIB " and counts as raw. An
  // empty code and four zero bytes mean uncompressed frames too.
  std::string code = fourcc.substr(0, 4);
  code.resize(4, ' ');
  const bool raw = fourcc.empty() || code == "DIB " || code == std::string(4, '\0');
  AVCodecID id = AV_CODEC_ID_RAWVIDEO;
  if (!raw) {
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    id = av_codec_get_id(tags, MKTAG(code[0], code[1], code[2], code[3]));
    if (id == AV_CODEC_ID_NONE) return false;
  }
  const AVCodec* encoder = avcodec_find_encoder(id);
  if (encoder == nullptr) return false;

  auto state = std::make_unique<TState>();
  const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
  if (avi == nullptr || avformat_alloc_output_context2(&state->Format, avi, nullptr, nullptr) < 0) return false;
  // The stream is only borrowed and has to outlive the writer.
  state->IO = StreamContext(stream, true);
  if (state->IO == nullptr) return false;
  state->Format->pb = state->IO;
  state->Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  state->Video = avformat_new_stream(state->Format, nullptr);
  state->Codec = avcodec_alloc_context3(encoder);
  if (state->Video == nullptr || state->Codec == nullptr) return false;
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return false;
  const AVPixelFormat source = bitCount == 8 ? AV_PIX_FMT_PAL8 : bitCount == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  AVPixelFormat coded = source;
  // An encoder that lists its pixel formats gets the one closest to the source, with alpha
  // considered only for 32 bits; one without a list is given the source format unchanged.
  if (encoder->pix_fmts != nullptr)
    coded = avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, source, bitCount == 32, nullptr);
  if (coded == AV_PIX_FMT_NONE) return false;
  state->Codec->width = width;
  state->Codec->height = height;
  state->Codec->pix_fmt = coded;
  // One tick is one frame, so AppendFrame can use the frame's number as its time stamp. A rate of
  // 30000 and a scale of 1001 make a tick of 1001/30000 second.
  state->Codec->time_base = AVRational{scale, rate};
  state->Codec->framerate = AVRational{rate, scale};
  state->Codec->thread_count = 1;
  // Several codes can stand for one codec; setting it keeps the one the caller asked for.
  if (!raw) state->Codec->codec_tag = MKTAG(code[0], code[1], code[2], code[3]);
  if (state->Format->oformat->flags & AVFMT_GLOBALHEADER) state->Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The encoder is opened before its parameters are copied, because opening can produce setup data
  // that the header must contain.
  if (avcodec_open2(state->Codec, encoder, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(state->Video->codecpar, state->Codec) < 0) return false;
  state->Video->time_base = state->Codec->time_base;
  if (avformat_write_header(state->Format, nullptr) < 0) return false;
  state->HeaderWritten = true;
  state->Frame = av_frame_alloc();
  state->Packet = av_packet_alloc();
  if (state->Frame == nullptr || state->Packet == nullptr) return false;
  state->Source = source;
  state->Frame->format = coded;
  state->Frame->width = width;
  state->Frame->height = height;
  // The format and size must be set on the frame before this, as they determine the buffers
  // allocated. The one frame is reused for all pictures.
  if (av_frame_get_buffer(state->Frame, 0) < 0) return false;
  state_ = std::move(state);
  return true;
}

bool TVideoWriter::AppendFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowBytes,
                               const uint32_t* palette) {
  if (state_ == nullptr || state_->Failed) return false;
  TState& s = *state_;
  const bool indexed = s.Source == AV_PIX_FMT_PAL8;
  const int32_t bytesPerPixel = indexed ? 1 : s.Source == AV_PIX_FMT_BGRA ? 4 : 3;
  // The encoder may still hold the last picture's buffers, so the frame is made writable before it
  // is filled; FFmpeg copies them if they are shared. Bad arguments make the writer fail for good,
  // not just for this frame.
  if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes < width * bytesPerPixel ||
      (indexed && palette == nullptr) || av_frame_make_writable(s.Frame) < 0) {
    s.Failed = true;
    return false;
  }
  if (indexed && s.Codec->pix_fmt == AV_PIX_FMT_PAL8 && width == s.Codec->width && height == s.Codec->height) {
    // Indices and palette as they are: the palette goes with every frame.
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(s.Frame->data[0] + static_cast<ptrdiff_t>(y) * s.Frame->linesize[0],
                  pixels + static_cast<ptrdiff_t>(y) * rowBytes, static_cast<size_t>(width));
    // All 256 entries are copied, so the caller's palette must have that many even if the picture
    // uses fewer.
    std::memcpy(s.Frame->data[1], palette, kPaletteBytes);
  } else {
    // Besides converting the format, this scales a picture of another size to the size the file
    // was created with.
    s.Sws = sws_getCachedContext(s.Sws, width, height, s.Source, s.Codec->width, s.Codec->height, s.Codec->pix_fmt,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (s.Sws == nullptr) {
      s.Failed = true;
      return false;
    }
    // For indexed pictures the scaler expects the palette as the second plane.
    const uint8_t* planes[4] = {pixels, reinterpret_cast<const uint8_t*>(palette), nullptr, nullptr};
    const int strides[4] = {rowBytes, 0, 0, 0};
    sws_scale(s.Sws, planes, strides, 0, height, s.Frame->data, s.Frame->linesize);
  }
  s.Frame->pts = s.Index++;
  // Each picture is requested as a key frame, to be decodable without its neighbours.
  s.Frame->key_frame = 1;
  s.Frame->pict_type = AV_PICTURE_TYPE_I;
  if (!s.Encode(s.Frame)) s.Failed = true;
  return !s.Failed;
}

bool TVideoWriter::Close() {
  if (state_ == nullptr) return false;
  TState& s = *state_;
  // The null frame makes the encoder give up the packets it still holds, which must reach the file
  // before the trailer. After a failure this step is skipped.
  bool ok = !s.Failed && s.Encode(nullptr);
  // The trailer call stands first in the condition so that it runs even when an earlier step
  // failed.
  if (s.HeaderWritten) ok = av_write_trailer(s.Format) == 0 && ok;
  avio_flush(s.IO);
  // Writes are buffered, so an error of the stream may show only after the flush; the context
  // keeps it until here. The state is then dropped, and a second Close returns false.
  ok = ok && s.IO->error == 0;
  state_.reset();
  return ok;
}
