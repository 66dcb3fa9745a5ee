// Row decompressors of the TIFF reader (see tiff_decompress.h).
#include "io/tiff/tiff_decompress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "core/iepackbits.h"
#include "io/tiff/bit_order.h"
#include "io/tiff/ccitt_decode.h"
#include "io/tiff/tiff_vars.h"

namespace {

// The block's data, bit-reversed into a private copy when the page's fill order is 2.
std::span<const uint8_t> InFillOrder(std::span<const uint8_t> data, bool reverse, std::vector<uint8_t>& copy) {
  if (!reverse) return data;
  copy.assign(data.begin(), data.end());
  ReverseBitsInPlace(copy.data(), copy.size());
  return copy;
}

class UncompressedRows final : public TIFFRowSource {
 public:
  UncompressedRows(std::span<const uint8_t> data, int64_t rowBytes, bool reverse)
      : data_(data), rowBytes_(size_t(rowBytes)), reverse_(reverse) {}
  const uint8_t* NextRow(uint8_t* work) override {
    if (rowBytes_ > data_.size() - position_) {
      damaged_ = true;
      return nullptr;
    }
    const uint8_t* row = data_.data() + position_;
    position_ += rowBytes_;
    if (!reverse_) return row;
    std::memcpy(work, row, rowBytes_);
    ReverseBitsInPlace(work, rowBytes_);
    return work;
  }
  bool Damaged() const override { return damaged_; }

 private:
  std::span<const uint8_t> data_;
  size_t rowBytes_;
  bool reverse_;
  size_t position_ = 0;
  bool damaged_ = false;
};

class PackBitsRows final : public TIFFRowSource {
 public:
  PackBitsRows(std::span<const uint8_t> data, int64_t rowBytes, bool reverse)
      : data_(InFillOrder(data, reverse, copy_)), rowBytes_(size_t(rowBytes)) {}
  const uint8_t* NextRow(uint8_t* work) override {
    const TIEPackBitsDecodeResult r =
        IEPackBitsDecode(data_.subspan(position_), std::span<uint8_t>(work, rowBytes_));
    position_ += size_t(r.consumed);
    if (size_t(r.produced) < rowBytes_) {
      damaged_ = true;
      return nullptr;
    }
    return work;
  }
  bool Damaged() const override { return damaged_; }

 private:
  std::vector<uint8_t> copy_;
  std::span<const uint8_t> data_;
  size_t rowBytes_;
  size_t position_ = 0;
  bool damaged_ = false;
};

// Inflates exactly the rows of the block, never more, and never holds more than a bounded part
// of them: a block whose rows take at most kWholeInflateBytes is inflated at the first call, in
// one go through libdeflate when the data holds exactly those rows (else through zlib, which
// stops where the rows or the good data end); a larger block is inflated through zlib a window
// of rows at a time as the rows are asked for, so that a small strip claiming a huge image
// costs the image, not the image twice.
class DeflateRows final : public TIFFRowSource {
 public:
  DeflateRows(std::span<const uint8_t> data, int64_t rowBytes, int32_t rows, bool reverse)
      : in_(InFillOrder(data, reverse, copy_)), rowBytes_(size_t(rowBytes)), rowsLeft_(size_t(rows)) {
    const size_t whole = rowBytes_ * rowsLeft_;
    if (whole <= kWholeInflateBytes) {
      // Not cleared: only the bytes inflated (produced_) are ever handed out.
      window_.reset(new uint8_t[whole]);
      capacity_ = whole;
      if (!InflateWhole(whole)) {
        streaming_ = StartStream();
        Refill();
      }
      return;
    }
    capacity_ = std::max<size_t>(1, kWindowBytes / rowBytes_) * rowBytes_;
    window_.reset(new uint8_t[capacity_]);
    streaming_ = StartStream();
  }
  ~DeflateRows() override {
    if (streaming_) inflateEnd(&z_);
  }
  DeflateRows(const DeflateRows&) = delete;
  DeflateRows& operator=(const DeflateRows&) = delete;

  const uint8_t* NextRow(uint8_t*) override {
    if (position_ == produced_ && streaming_ && !ended_) Refill();
    if (rowBytes_ > produced_ - position_) {
      damaged_ = true;
      return nullptr;
    }
    const uint8_t* row = window_.get() + position_;
    position_ += rowBytes_;
    return row;
  }
  bool Damaged() const override { return damaged_; }

 private:
  // Blocks up to this many inflated bytes are inflated at once (fastest); larger ones stream.
  static constexpr size_t kWholeInflateBytes = size_t(4) << 20;
  // Rows of a streamed block are inflated about this many bytes at a time (at least one row).
  static constexpr size_t kWindowBytes = size_t(1) << 20;

  struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };

  bool InflateWhole(size_t whole) {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
        libdeflate_alloc_decompressor());
    size_t out = 0;
    if (decompressor == nullptr ||
        libdeflate_zlib_decompress(decompressor.get(), in_.data(), in_.size(), window_.get(), whole, &out) !=
            LIBDEFLATE_SUCCESS ||
        out != whole)
      return false;
    produced_ = out;
    rowsLeft_ = 0;
    return true;
  }

  bool StartStream() {
    if (inflateInit(&z_) == Z_OK) return true;
    damaged_ = true;
    return false;
  }

  // Inflates the next rows into the window (from its start), as many as it holds.
  void Refill() {
    if (!streaming_) return;
    const size_t want = std::min(capacity_ / rowBytes_, rowsLeft_) * rowBytes_;
    position_ = produced_ = 0;
    // zlib counts in 32-bit units; larger pieces go in parts.
    while (produced_ < want && !ended_) {
      const size_t inChunk = std::min<size_t>(in_.size() - consumed_, UINT_MAX);
      const size_t outChunk = std::min<size_t>(want - produced_, UINT_MAX);
      z_.next_in = const_cast<Bytef*>(in_.data() + consumed_);
      z_.avail_in = uInt(inChunk);
      z_.next_out = window_.get() + produced_;
      z_.avail_out = uInt(outChunk);
      const int rc = inflate(&z_, Z_NO_FLUSH);
      consumed_ += inChunk - z_.avail_in;
      produced_ += outChunk - z_.avail_out;
      // Z_BUF_ERROR: the data ended before the rows did; the missing rows report it.
      if (rc == Z_STREAM_END || rc == Z_BUF_ERROR) ended_ = true;
      else if (rc != Z_OK) {
        damaged_ = ended_ = true;
      }
    }
    rowsLeft_ -= std::min(rowsLeft_, produced_ / rowBytes_);
  }

  std::vector<uint8_t> copy_;
  std::span<const uint8_t> in_;
  size_t rowBytes_;
  size_t rowsLeft_;  // rows not yet inflated
  std::unique_ptr<uint8_t[]> window_;
  size_t capacity_ = 0;
  size_t produced_ = 0;  // bytes of the window inflated
  size_t position_ = 0;  // next row in the window
  size_t consumed_ = 0;
  z_stream z_{};
  bool streaming_ = false;
  bool ended_ = false;
  bool damaged_ = false;
};

class LZWRows final : public TIFFRowSource {
 public:
  LZWRows(std::span<const uint8_t> data, int64_t rowBytes, TTIFFLZWDecompressProc proc, int32_t fillOrder)
      : data_(data), rowBytes_(int32_t(rowBytes)), proc_(proc), fillOrder_(fillOrder) {}
  ~LZWRows() override {
    if (state_ != nullptr) proc_(std::span<const uint8_t>(), rowBytes_, state_, fillOrder_);
  }
  const uint8_t* NextRow(uint8_t*) override {
    if (proc_ == nullptr || damaged_) return nullptr;
    const uint8_t* row = proc_(data_, rowBytes_, state_, fillOrder_);
    if (row == nullptr) damaged_ = true;
    return row;
  }
  bool Damaged() const override { return damaged_; }

 private:
  std::span<const uint8_t> data_;
  int32_t rowBytes_;
  TTIFFLZWDecompressProc proc_;
  int32_t fillOrder_;
  TIELZWDecompState* state_ = nullptr;
  bool damaged_ = false;
};

class CCITTRows final : public TIFFRowSource {
 public:
  CCITTRows(std::span<const uint8_t> data, const CCITTDecodeOptions& options, int64_t rowBytes)
      : decoder_(data, options), rowBytes_(size_t(rowBytes)) {}
  const uint8_t* NextRow(uint8_t* work) override {
    return decoder_.DecodeRow(std::span<uint8_t>(work, rowBytes_)) ? work : nullptr;
  }
  bool Damaged() const override { return decoder_.Status() != CCITTStatus::Ok; }

 private:
  CCITTDecoder decoder_;
  size_t rowBytes_;
};

}  // namespace

std::unique_ptr<TIFFRowSource> TIFFMakeRowDecompressor(const TTIFFVars& vars,
                                                       std::span<const uint8_t> data,
                                                       int64_t rowBytes, int32_t width, int32_t rows) {
  const bool reverse = vars.FillOrder == 2;
  switch (vars.Compression) {
    case 1:
      return std::make_unique<UncompressedRows>(data, rowBytes, reverse);
    case 2:
    case 3:
    case 4: {
      const auto options = CCITTDecodeOptionsForTiff(vars.Compression, vars.T4Options,
                                                     uint16_t(vars.FillOrder), width, vars.Photometric);
      if (!options) return nullptr;
      return std::make_unique<CCITTRows>(data, *options, rowBytes);
    }
    case 5:
      if (rowBytes > INT32_MAX) return nullptr;
      return std::make_unique<LZWRows>(data, rowBytes, vars.LZWDecompress, vars.FillOrder);
    case 8:
    case 32946:
      return std::make_unique<DeflateRows>(data, rowBytes, rows, reverse);
    case 32773:
      return std::make_unique<PackBitsRows>(data, rowBytes, reverse);
    default:
      return nullptr;
  }
}
