// Annotation files (IEV blocks) put together from their parts, for the tests and the benchmark
// of stamp files beyond what a stamp is read with: many boxes, many or large pictures, long
// polylines, object records that inflate without end, and files cut short.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "annotations/ievfile.h"
#include "annotations/ievobject.h"
#include "core/iebitmap.h"
#include "platform/tstream.h"

namespace kestrava::test {

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A block of the current version: each picture (PNG bytes) used once, then the object records
// as stored (deflated, their int32 count first).
inline std::vector<uint8_t> IevBlock(const std::vector<std::vector<uint8_t>>& pictures,
                                     const std::vector<uint8_t>& storedRecords) {
  std::vector<uint8_t> out = {'I', 'E', 'V', IEVCurrentVersion};
  AppendLe32(out, 0);
  const double scale = 1.0;
  uint8_t bytes[sizeof scale];
  std::memcpy(bytes, &scale, sizeof scale);
  out.insert(out.end(), bytes, bytes + sizeof scale);
  AppendLe32(out, static_cast<uint32_t>(pictures.size()));
  for (const std::vector<uint8_t>& png : pictures) {
    AppendLe32(out, 1);
    out.insert(out.end(), png.begin(), png.end());
  }
  out.insert(out.end(), storedRecords.begin(), storedRecords.end());
  const auto length = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  return out;
}

// The records with their count, deflated as a block stores them.
inline std::vector<uint8_t> DeflatedRecords(const std::vector<TIEVObjectRecord>& records) {
  TMemoryStream stream;
  const auto count = static_cast<int32_t>(records.size());
  stream.WriteBuffer(&count, sizeof count);
  for (size_t i = 0; i < records.size(); ++i) IEVWriteObjectRecord(stream, records[i], static_cast<int32_t>(i));
  return IEVDeflate({static_cast<const uint8_t*>(stream.Memory()), static_cast<size_t>(stream.Size())});
}

// A small box, placed by its number.
inline TIEVObjectRecord BoxRecord(int32_t i) {
  TIEVObjectRecord r;
  r.Kind = vokBox;
  r.Left = i % 1000;
  r.Top = i / 1000 % 1000;
  r.Right = r.Left + 5;
  r.Bottom = r.Top + 5;
  return r;
}

inline std::vector<uint8_t> BoxesStamp(int32_t count) {
  TMemoryStream stream;
  stream.WriteBuffer(&count, sizeof count);
  for (int32_t i = 0; i < count; ++i) IEVWriteObjectRecord(stream, BoxRecord(i), i);
  return IevBlock({}, IEVDeflate({static_cast<const uint8_t*>(stream.Memory()), static_cast<size_t>(stream.Size())}));
}

// count picture objects, each with a picture of its own: a flat side x side colour picture.
inline std::vector<uint8_t> PicturesStamp(int32_t count, int32_t side) {
  TIEBitmap picture(side, side, ie24RGB);
  picture.Fill(0x3366CC);
  TMemoryStream png;
  IEVWritePng(png, picture);
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(png.Memory()),
                                   static_cast<const uint8_t*>(png.Memory()) + png.Size());
  std::vector<TIEVObjectRecord> objects;
  for (int32_t i = 0; i < count; ++i) {
    TIEVObjectRecord r;
    r.Kind = vokBitmap;
    r.Left = i * 10;
    r.Right = r.Left + 100;
    r.Bottom = 100;
    r.BitmapIndex = i;
    objects.push_back(r);
  }
  return IevBlock(std::vector<std::vector<uint8_t>>(static_cast<size_t>(count), bytes), DeflatedRecords(objects));
}

// One polyline of `points` points.
inline std::vector<uint8_t> PolylineStamp(int32_t points) {
  TIEVObjectRecord line;
  line.Kind = vokPolyline;
  line.Right = line.Bottom = 1000;
  line.Points.resize(static_cast<size_t>(points));
  for (size_t i = 0; i < line.Points.size(); ++i)
    line.Points[i] = {static_cast<int32_t>(i % 1000), static_cast<int32_t>(i % 997)};
  line.PointsOrigin = TRect{0, 0, 1000, 1000};
  return IevBlock({}, DeflatedRecords({line}));
}

// One box followed by zeros: records that inflate to `bytes` and more than any record needs.
inline std::vector<uint8_t> InflatingStamp(int64_t bytes) {
  TMemoryStream head;
  const int32_t count = 1;
  head.WriteBuffer(&count, sizeof count);
  IEVWriteObjectRecord(head, BoxRecord(0), 0);
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> out, chunk(size_t{1} << 16);
  const auto feed = [&](const uint8_t* data, size_t n, int flush) {
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  };
  feed(static_cast<const uint8_t*>(head.Memory()), static_cast<size_t>(head.Size()), Z_NO_FLUSH);
  const std::vector<uint8_t> zeros(size_t{1} << 20, 0);
  for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(zeros.size())) {
    feed(zeros.data(), zeros.size(), left <= static_cast<int64_t>(zeros.size()) ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&z);
  return IevBlock({}, out);
}

}  // namespace kestrava::test
