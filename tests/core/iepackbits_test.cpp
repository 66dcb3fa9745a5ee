// PackBits: hand tables for both encoder forms and the decoder's bounds, round trips of hard
// data, and libtiff (through Pillow) as the outside decoder and encoder.
#include "core/iepackbits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using kestrava::test::TempDir;

Bytes Repeat(size_t n, uint8_t value) { return Bytes(n, value); }

Bytes Distinct(size_t n) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Runs an encoder on a destination that already holds a byte, to show that it appends and
// counts only what it added.
template <typename Encoder>
Bytes Appended(const Bytes& source, Encoder encoder) {
  Bytes out = {0xEE};
  const int64_t n = encoder(source, out);
  EXPECT_EQ(n + 1, static_cast<int64_t>(out.size()));
  return Bytes(out.begin() + 1, out.end());
}

Bytes Encode(const Bytes& source) { return Appended(source, IEPackBitsEncode); }
Bytes EncodeRow(const Bytes& row) { return Appended(row, IEPackBitsEncodeRow); }

Bytes Decode(const Bytes& coded, size_t size) {
  Bytes out(size);
  const TIEPackBitsDecodeResult r = IEPackBitsDecode(coded, out);
  out.resize(static_cast<size_t>(r.produced));
  return out;
}

struct EncodeCase {
  const char* what;
  Bytes source;
  Bytes coded;
};

TEST(IEPackBitsEncodeTest, HandTable) {
  const EncodeCase cases[] = {
      {"empty", {}, {0x80}},
      {"one byte", {7}, {0x00, 7, 0x80}},
      {"five equal", Repeat(5, 9), {0xFC, 9, 0x80}},
      {"ABCC", {'A', 'B', 'C', 'C'}, {2, 'A', 'B', 'C', 0, 'C', 0x80}},
      {"pair", {4, 4}, {0xFF, 4, 0x80}},
      {"128 equal", Repeat(128, 1), {0x81, 1, 0x80}},
      {"129 equal", Repeat(129, 1), {0x81, 1, 0x00, 1, 0x80}},
      {"130 equal", Repeat(130, 1), {0x81, 1, 0xFF, 1, 0x80}},
      {"128 distinct", Distinct(128), Concat({{0x7F}, Distinct(128), {0x80}})},
      {"129 distinct", Distinct(129), Concat({{0x7F}, Distinct(128), {0x00, 128, 0x80}})},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(Encode(c.source), c.coded) << c.what;
}

TEST(IEPackBitsEncodeRowTest, HandTable) {
  const EncodeCase cases[] = {
      {"empty", {}, {}},
      {"three equal stay literal", {'A', 'A', 'A', 'B'}, {3, 'A', 'A', 'A', 'B'}},
      {"four equal are a run", {'A', 'A', 'A', 'A', 'B'}, {0xFD, 'A', 0, 'B'}},
      {"literal then run", {1, 2, 5, 5, 5, 5, 5}, {1, 1, 2, 0xFC, 5}},
      {"300 equal", Repeat(300, 3), {0x81, 3, 0x81, 3, 0xD5, 3}},
      {"130 distinct", Distinct(130), Concat({{0x7F}, Distinct(128), {0x01, 128, 129}})},
      // The row is scanned eight bytes at a time: runs that start past the first word or end
      // at the row's end, and bytes that differ in the top bit only.
      {"run after a word of literal", Concat({Distinct(9), Repeat(4, 0x80), {1}}),
       Concat({{8}, Distinct(9), {0xFD, 0x80, 0, 1}})},
      {"top bit only differs",
       {0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80},
       {11, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80}},
      {"run ended by its byte with the top bit", Concat({Repeat(13, 1), {0x81}, Distinct(8)}),
       Concat({{0xF4, 1, 8, 0x81}, Distinct(8)})},
      {"three equal at the end", {5, 6, 7, 7, 7}, {4, 5, 6, 7, 7, 7}},
      {"four equal at the end", {5, 7, 7, 7, 7}, {0, 5, 0xFD, 7}},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(EncodeRow(c.source), c.coded) << c.what;
}

TEST(IEPackBitsDecodeTest, StopsAtEitherBound) {
  struct Case {
    const char* what;
    Bytes coded;
    size_t room;
    Bytes decoded;
    int64_t consumed;
  };
  const Case cases[] = {
      {"run, no-op, literal", {0xFE, 0xAA, 0x80, 0x02, 1, 2, 3}, 10, {0xAA, 0xAA, 0xAA, 1, 2, 3}, 7},
      {"run longer than the room", {0xFB, 0x11, 0x00, 0x22}, 3, {0x11, 0x11, 0x11}, 2},
      {"literal longer than the room", {0x04, 1, 2, 3, 4, 5, 0x00, 9}, 2, {1, 2}, 6},
      {"literal cut by the end of data", {0x05, 1, 2}, 10, {1, 2}, 3},
      {"run without its byte", {0xFE}, 10, {}, 1},
      {"full output stops before the next code", {0x00, 9, 0x00, 8}, 1, {9}, 2},
      {"no room", {0x00, 9}, 0, {}, 0},
      {"no data", {}, 4, {}, 0},
      // Codes with room to spare are copied in wider chunks; what lands past the data's end
      // must not stay there.
      {"literal, then no-ops to the end", Concat({{0x02, 'A', 'B', 'C'}, Repeat(14, 0x80)}), 64, {'A', 'B', 'C'}, 18},
      {"run, then a no-op", {0xFE, 7, 0x80}, 64, {7, 7, 7}, 3},
  };
  for (const Case& c : cases) {
    Bytes out(c.room, 0xEE);
    const TIEPackBitsDecodeResult r = IEPackBitsDecode(c.coded, out);
    EXPECT_EQ(r.consumed, c.consumed) << c.what;
    ASSERT_EQ(r.produced, static_cast<int64_t>(c.decoded.size())) << c.what;
    EXPECT_TRUE(std::equal(c.decoded.begin(), c.decoded.end(), out.begin())) << c.what;
    for (size_t i = c.decoded.size(); i < out.size(); ++i)
      EXPECT_TRUE(out[i] == 0xEE || out[i] == 0) << c.what << ", byte " << i;
  }
}

// Data that stresses both encoders: alternating pairs (the literal-splitting worst case),
// long runs around the 128 limit, random bytes with short runs mixed in.
std::vector<Bytes> HardData() {
  std::vector<Bytes> sets;
  Bytes abba;
  for (int i = 0; i < 1001; ++i) abba.push_back((i / 2 + i) % 2 ? 'A' : 'B');
  sets.push_back(abba);
  sets.push_back(Concat({Repeat(127, 1), Repeat(128, 2), Repeat(129, 3), Repeat(255, 4), Repeat(257, 5)}));
  std::mt19937 rng(42);
  for (int s = 0; s < 20; ++s) {
    Bytes v;
    const size_t n = rng() % 3000;
    while (v.size() < n) {
      const uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
      v.insert(v.end(), rng() % 3 == 0 ? 1 + rng() % 6 : 1, b);
    }
    sets.push_back(v);
  }
  return sets;
}

TEST(IEPackBitsRoundTripTest, BothEncodersDecodeBackWithinTheirBounds) {
  for (const Bytes& data : HardData()) {
    const Bytes coded = Encode(data);
    EXPECT_LE(coded.size(), data.size() * 3 / 2 + 2) << data.size();
    EXPECT_EQ(Decode(coded, data.size()), data);
    const Bytes row = EncodeRow(data);
    EXPECT_LE(row.size(), data.size() + (data.size() + 127) / 128) << data.size();
    EXPECT_EQ(Decode(row, data.size()), data);
  }
}

// Read piece by piece, the codes of a long stream give what the whole decode gives, a run or
// literal cut by a piece going on in the next; a stream cut short gives what it holds.
TEST(IEPackBitsReaderTest, PiecesAddUpToTheWholeDecode) {
  for (const Bytes& data : HardData()) {
    const Bytes coded = Encode(data);
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{130}, data.size() + 1}) {
      TIEPackBitsReader reader(coded);
      Bytes out;
      Bytes buffer(piece);
      for (int64_t n; (n = reader.Read(buffer)) > 0;) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
      EXPECT_EQ(out, data) << data.size() << " in pieces of " << piece;
    }
    const Bytes cut(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.size() / 2));
    Bytes all(data.size() + 1);
    TIEPackBitsReader reader(cut);
    const int64_t got = reader.Read(all);
    EXPECT_EQ(Bytes(all.begin(), all.begin() + got), Decode(cut, data.size()));
  }
}

// Python with Pillow (which calls libtiff) as the outside PackBits codec: "decode" reads a
// TIFF whose strip holds given PackBits data, "encode" writes raw rows as a PackBits TIFF
// and hands back the strip bytes.
const char kOracle[] = R"(
import struct, sys
from PIL import Image
mode, width, height, src, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
data = open(src, 'rb').read()
if mode == 'decode':
    tags = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 32773), (262, 3, 1),
            (273, 4, 0), (277, 3, 1), (278, 4, height), (279, 4, len(data))]
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(tags) + 4
    out = bytearray(b'II*\0' + struct.pack('<I', ifd_at) + struct.pack('<H', len(tags)))
    for tag, typ, value in tags:
        if tag == 273: value = data_at
        out += struct.pack('<HHI', tag, typ, 1) + (struct.pack('<HH', value, 0) if typ == 3 else struct.pack('<I', value))
    out += struct.pack('<I', 0) + data
    open(dst + '.tif', 'wb').write(out)
    open(dst, 'wb').write(Image.open(dst + '.tif').tobytes())
else:
    Image.frombytes('L', (width, height), data).save(dst + '.tif', compression='packbits')
    im = Image.open(dst + '.tif')
    f = open(dst + '.tif', 'rb').read()
    strips = b''.join(f[o:o + n] for o, n in zip(im.tag_v2[273], im.tag_v2[279]))
    open(dst, 'wb').write(strips)
)";

bool RunOracle(const std::string& mode, int width, int height, const Bytes& in, Bytes& out) {
  TempDir dir;
  kestrava::test::WriteFileBytes(dir / "in", in);
  const int rc = kestrava::test::RunTool({"/usr/bin/python3", "-c", kOracle, mode, std::to_string(width),
                                          std::to_string(height), (dir / "in").string(), (dir / "out").string()});
  if (rc != 0) return false;
  out = kestrava::test::ReadFileBytes(dir / "out");
  return true;
}


TEST(IEPackBitsOracleTest, LibtiffDecodesOurRows) {
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is not installed";
  constexpr int kWidth = 301;
  const std::vector<Bytes> sets = HardData();
  Bytes image, coded;
  for (int y = 0; y < 12; ++y) {
    Bytes row = sets[static_cast<size_t>(y) % sets.size()];
    row.resize(kWidth, static_cast<uint8_t>(y));
    image.insert(image.end(), row.begin(), row.end());
    EncodeRow(row).swap(row);
    coded.insert(coded.end(), row.begin(), row.end());
  }
  Bytes decoded;
  ASSERT_TRUE(RunOracle("decode", kWidth, 12, coded, decoded));
  EXPECT_EQ(decoded, image);
}

TEST(IEPackBitsOracleTest, LibtiffDecodesTheEndCodedForm) {
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is not installed";
  // One long row: the end-coded form is made for a whole buffer, its runs may cross rows.
  Bytes data;
  for (const Bytes& set : HardData()) data.insert(data.end(), set.begin(), set.end());
  Bytes decoded;
  ASSERT_TRUE(RunOracle("decode", static_cast<int>(data.size()), 1, Encode(data), decoded));
  EXPECT_EQ(decoded, data);
}

TEST(IEPackBitsOracleTest, WeDecodeLibtiffRows) {
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is not installed";
  constexpr int kWidth = 257;
  constexpr int kHeight = 20;
  Bytes image;
  const std::vector<Bytes> sets = HardData();
  for (int y = 0; y < kHeight; ++y) {
    Bytes row = sets[static_cast<size_t>(y) % sets.size()];
    row.resize(kWidth, 0x55);
    image.insert(image.end(), row.begin(), row.end());
  }
  Bytes coded;
  ASSERT_TRUE(RunOracle("encode", kWidth, kHeight, image, coded));
  Bytes out(image.size());
  const TIEPackBitsDecodeResult r = IEPackBitsDecode(coded, out);
  EXPECT_EQ(r.consumed, static_cast<int64_t>(coded.size()));
  EXPECT_EQ(out, image);
}

}  // namespace
