// TIFF LZW codec: decoding libtiff's strips, libtiff decoding ours, the code-width schedule,
// strings across rows and calls, fill order 2, and damaged streams.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "io/tiff/tiff_lzw.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_fixture.h"

namespace kestrava::test {
namespace {

// Codes of a hand-made stream, most significant bit first.
class CodeWriter {
 public:
  void Put(uint32_t code, int width) {
    for (int b = width - 1; b >= 0; --b) {
      if (bits_ % 8 == 0) bytes.push_back(0);
      if ((code >> b) & 1) bytes.back() |= uint8_t(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  // Literal codes after a Clear, in the widths a decoder expects as its table fills.
  void PutLiterals(const std::vector<uint8_t>& values) {
    int32_t nextFree = 258;
    Put(256, 9);
    for (size_t i = 0; i < values.size(); ++i) {
      Put(values[i], Width(nextFree));
      if (i > 0) ++nextFree;
    }
  }
  static int Width(int32_t nextFree) { return nextFree < 511 ? 9 : nextFree < 1023 ? 10 : nextFree < 2047 ? 11 : 12; }
  std::vector<uint8_t> bytes;

 private:
  size_t bits_ = 0;
};

uint32_t ReadBits(const std::vector<uint8_t>& bytes, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 1) | ((bytes[(at + size_t(i)) / 8] >> (7 - (at + size_t(i)) % 8)) & 1);
  return v;
}

// Pixel bytes of the sources: a bilevel letter (long repeated strings), a grey ramp with
// noise, a colour pattern, and noise that fills the table again and again.
struct Source {
  const char* name;
  const char* magic;  // PNM type written for ImageMagick
  int32_t width, height, samples, bits;
  std::vector<uint8_t> pixels;  // rows as TIFF stores them (8-bit: samples in order)
};

std::vector<Source> Sources() {
  std::vector<Source> sources;
  const BilevelPage letter = DrawTextPage(1203, 500, 21);
  sources.push_back({"Bilevel", "P4", letter.width, letter.height, 1, 1, Samples(letter, false)});
  Lcg rng(5);
  Source grey{"Grey", "P5", 517, 300, 1, 8, {}};
  for (int32_t y = 0; y < grey.height; ++y)
    for (int32_t x = 0; x < grey.width; ++x) grey.pixels.push_back(uint8_t(x / 3 + y / 5 + rng.Next(4)));
  sources.push_back(grey);
  Source rgb{"Rgb", "P6", 301, 200, 3, 8, {}};
  for (int32_t y = 0; y < rgb.height; ++y)
    for (int32_t x = 0; x < rgb.width; ++x)
      for (int c = 0; c < 3; ++c) rgb.pixels.push_back(uint8_t(((x / 16 + y / 16) % 2) * 200 + c * 20));
  sources.push_back(rgb);
  Source noise{"Noise", "P5", 640, 480, 1, 8, {}};
  for (int32_t i = 0; i < noise.width * noise.height; ++i) noise.pixels.push_back(uint8_t(rng.Next(256)));
  sources.push_back(noise);
  return sources;
}

size_t RowBytes(const Source& s) { return (size_t(s.width) * size_t(s.samples) * size_t(s.bits) + 7) / 8; }

std::filesystem::path WriteUncompressed(const TempDir& dir, const Source& s) {
  const std::string header =
      std::string(s.magic) + "\n" + std::to_string(s.width) + " " + std::to_string(s.height) + (s.bits == 1 ? "\n" : "\n255\n");
  std::vector<uint8_t> pnm(header.begin(), header.end());
  pnm.insert(pnm.end(), s.pixels.begin(), s.pixels.end());
  WriteFileBytes(dir / "source.pnm", pnm);
  const auto tif = dir / "source.tif";
  std::vector<std::string> argv = {"convert", (dir / "source.pnm").string()};
  if (s.bits == 1) argv.insert(argv.end(), {"-monochrome", "-depth", "1"});
  argv.insert(argv.end(), {"-compress", "none", tif.string()});
  EXPECT_EQ(RunTool(argv), 0);
  return tif;
}

// Strips of a page and their rows (the last strip may be shorter).
std::vector<uint8_t> Concatenate(const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint8_t> all;
  for (const auto& s : strips) all.insert(all.end(), s.begin(), s.end());
  return all;
}

class LZWOracle : public ::testing::TestWithParam<size_t> {};

// libtiff compresses the page (several strips); each strip must decode to libtiff's pixels.
TEST_P(LZWOracle, DecodesWhatLibtiffWrote) {
  if (!HaveTools({"tiffcp", "convert"})) GTEST_SKIP() << "tiffcp or convert missing";
  const Source s = Sources()[GetParam()];
  TempDir dir;
  const auto source = WriteUncompressed(dir, s);
  const auto plain = TiffCopy(dir, source, {"-c", "none"});
  ASSERT_TRUE(plain);
  const std::vector<uint8_t> expected = Concatenate(plain->strips);
  ASSERT_EQ(expected.size(), RowBytes(s) * size_t(s.height));
  const auto lzw = TiffCopy(dir, source, {"-c", "lzw", "-r", "64"});
  ASSERT_TRUE(lzw);
  ASSERT_EQ(lzw->compression, 5);
  std::vector<uint8_t> decoded(expected.size());
  size_t at = 0;
  for (const auto& strip : lzw->strips) {
    const size_t bytes = std::min(RowBytes(s) * size_t(lzw->rowsPerStrip), decoded.size() - at);
    EXPECT_TRUE(TIFFLZWDecodeStrip(strip, 1, std::span(decoded).subspan(at, bytes)));
    at += bytes;
  }
  EXPECT_EQ(at, decoded.size());
  EXPECT_TRUE(decoded == expected);
}

// Our encoder writes one strip of the page, and also rows of 37 through the row procedure;
// libtiff must read the same pixels from both.
TEST_P(LZWOracle, LibtiffReadsWhatWeWrote) {
  if (!HaveTools({"tiffcp", "convert"})) GTEST_SKIP() << "tiffcp missing";
  const Source s = Sources()[GetParam()];
  const size_t rowBytes = RowBytes(s);
  std::map<uint16_t, uint32_t> tags = {{256, uint32_t(s.width)},   {257, uint32_t(s.height)},
                                       {258, uint32_t(s.bits)},    {259, 5},
                                       {262, s.samples == 3 ? 2u : 1u}, {277, uint32_t(s.samples)}};
  if (s.bits == 1) tags[262] = 0;

  std::vector<uint8_t> whole;
  TIFFLZWEncodeStrip(s.pixels, whole);
  tags[278] = uint32_t(s.height);
  TempDir dir;
  WriteFileBytes(dir / "one.tif", BuildTiff(tags, {whole}));

  const int32_t rps = 37;
  std::vector<std::vector<uint8_t>> strips;
  for (int32_t first = 0; first < s.height; first += rps) {
    TMemoryStream stream;
    TIELZWCompState* state = nullptr;
    for (int32_t y = first; y < std::min(first + rps, s.height); ++y)
      TIFFLZWCompress({s.pixels.data() + size_t(y) * rowBytes, rowBytes}, stream, state);
    TIFFLZWCompress({}, stream, state);
    EXPECT_EQ(state, nullptr);
    const auto* p = static_cast<const uint8_t*>(stream.Memory());
    strips.emplace_back(p, p + stream.Size());
  }
  tags[278] = uint32_t(rps);
  WriteFileBytes(dir / "rows.tif", BuildTiff(tags, strips));

  for (const char* name : {"one.tif", "rows.tif"}) {
    SCOPED_TRACE(name);
    const auto back = TiffCopy(dir, dir / name, {"-c", "none"});
    ASSERT_TRUE(back);
    EXPECT_TRUE(Concatenate(back->strips) == s.pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, LZWOracle, ::testing::Range<size_t>(0, 4),
                         [](const auto& info) { return std::string(Sources()[info.param].name); });

// After a Clear the 255th code is the first one written (and read) in 10 bits.
TEST(LZWCodes, WidthGrowsOneCodeEarly) {
  std::vector<uint8_t> data(256);
  for (int i = 0; i < 256; ++i) data[size_t(i)] = uint8_t(i);
  std::vector<uint8_t> stream;
  TIFFLZWEncodeStrip(data, stream);
  EXPECT_EQ(ReadBits(stream, 0, 9), 256u);
  EXPECT_EQ(ReadBits(stream, 9 + 253 * 9, 9), 253u);    // code 254, last of 9 bits
  EXPECT_EQ(ReadBits(stream, 9 + 254 * 9, 10), 254u);   // code 255
  EXPECT_EQ(ReadBits(stream, 9 + 254 * 9 + 10, 10), 255u);
  EXPECT_EQ(ReadBits(stream, 9 + 254 * 9 + 20, 10), 257u);  // end code
  EXPECT_EQ(stream.size(), (9 + 254 * 9 + 30 + 7) / 8u);
  std::vector<uint8_t> decoded(256);
  EXPECT_TRUE(TIFFLZWDecodeStrip(stream, 1, decoded));
  EXPECT_EQ(decoded, data);
}

// Strings run across rows and across calls: per-row compression gives the same bytes as one
// call, and per-row decompression hands out the same bytes as one call.
TEST(LZWCodes, StringsSpanRowsAndCalls) {
  const BilevelPage page = DrawTextPage(900, 300, 4);
  const std::vector<uint8_t>& data = page.bits;
  std::vector<uint8_t> whole, rows;
  TIFFLZWEncodeStrip(data, whole);
  TIFFLZWEncoder encoder;
  for (size_t at = 0; at < data.size(); at += 37)
    encoder.Encode(std::span(data).subspan(at, std::min<size_t>(37, data.size() - at)), rows);
  encoder.Finish(rows);
  EXPECT_EQ(rows, whole);

  TIELZWDecompState* state = nullptr;
  std::vector<uint8_t> decoded;
  for (size_t at = 0; at + 37 <= data.size(); at += 37) {
    const uint8_t* row = TIFFLZWDecompress(whole, 37, state, 1);
    ASSERT_NE(row, nullptr) << at;
    decoded.insert(decoded.end(), row, row + 37);
  }
  EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
  // Other data with the old state starts over on that data, never on the old buffer.
  const std::vector<uint8_t> copy = whole;
  const uint8_t* first = TIFFLZWDecompress(copy, 37, state, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(std::equal(first, first + 37, data.begin()));
  EXPECT_EQ(TIFFLZWDecompress({}, 37, state, 1), nullptr);
  EXPECT_EQ(state, nullptr);
}

// FillOrder 2: every byte's bits are reversed before codes are read.
TEST(LZWCodes, FillOrder2) {
  const BilevelPage page = DrawTextPage(400, 100, 8);
  std::vector<uint8_t> stream;
  TIFFLZWEncodeStrip(page.bits, stream);
  for (auto& b : stream) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    b = r;
  }
  std::vector<uint8_t> decoded(page.bits.size());
  EXPECT_TRUE(TIFFLZWDecodeStrip(stream, 2, decoded));
  EXPECT_EQ(decoded, page.bits);
}

// Each code one byte longer than the last (every code is the one being defined): the most
// output a stream can make between Clears. The decoder must give all of it.
TEST(LZWCodes, LongestStringsBetweenClears) {
  CodeWriter w;
  w.Put(256, 9);
  w.Put('x', 9);
  int32_t nextFree = 258;
  size_t total = 1;
  for (size_t length = 2; nextFree < 4096; ++length, ++nextFree) {
    w.Put(uint32_t(nextFree), CodeWriter::Width(nextFree));
    total += length;
  }
  w.Put(256, 12);
  w.Put('y', 9);
  w.Put(257, 9);
  std::vector<uint8_t> decoded(total + 1);
  TIFFLZWDecoder decoder(w.bytes, 1);
  EXPECT_EQ(decoder.Decode(decoded), total + 1);
  EXPECT_FALSE(decoder.Failed());
  EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end() - 1, [](uint8_t b) { return b == 'x'; }));
  EXPECT_EQ(decoded.back(), 'y');
}

// The codes of one strip as the format defines them, found with a plain map: the encoder's
// hash and its table of runs must give the same bytes.
std::vector<uint8_t> PlainLZWStrip(std::span<const uint8_t> data) {
  CodeWriter w;
  std::map<uint32_t, int32_t> table;  // prefix code x 256 + byte
  int32_t written = 0;                // codes since the last Clear; the decoder is one behind
  auto put = [&](uint32_t code) { w.Put(code, CodeWriter::Width(258 + std::max(0, written++ - 1))); };
  w.Put(256, 9);
  if (!data.empty()) {
    int32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      const uint32_t key = uint32_t(prefix) << 8 | data[i];
      if (const auto it = table.find(key); it != table.end()) {
        prefix = it->second;
        continue;
      }
      put(uint32_t(prefix));
      if (258 + int32_t(table.size()) < 4094) {
        table[key] = 258 + int32_t(table.size());
      } else {
        put(256);
        table.clear();
        written = 0;
      }
      prefix = data[i];
    }
    put(uint32_t(prefix));
  }
  put(257);
  return w.bytes;
}

// Runs of one byte, short and far longer than the table can describe, between stretches of
// noise that fill the table, so that Clear codes fall inside runs and runs of one byte follow
// strings of others; given whole and in pieces that cut runs apart.
TEST(LZWCodes, RunsMatchThePlainTable) {
  Lcg rng(11);
  std::vector<uint8_t> data;
  for (int part = 0; part < 60; ++part) {
    const size_t noise = rng.Next(3000);
    for (size_t i = 0; i < noise; ++i) data.push_back(uint8_t(rng.Next(part % 2 ? 4 : 256)));
    const uint8_t value = part % 3 == 0 ? 0xFF : uint8_t(rng.Next(256));
    data.insert(data.end(), 1 + rng.Next(part % 5 == 0 ? 60000 : 300), value);
  }
  const std::vector<uint8_t> expected = PlainLZWStrip(data);
  for (const size_t piece : {data.size(), size_t(1), size_t(37), size_t(4099)}) {
    SCOPED_TRACE(piece);
    std::vector<uint8_t> stream;
    TIFFLZWEncoder encoder;
    for (size_t at = 0; at < data.size(); at += piece)
      encoder.Encode(std::span(data).subspan(at, std::min(piece, data.size() - at)), stream);
    encoder.Finish(stream);
    EXPECT_TRUE(stream == expected);
  }
  std::vector<uint8_t> decoded(data.size());
  EXPECT_TRUE(TIFFLZWDecodeStrip(expected, 1, decoded));
  EXPECT_TRUE(decoded == data);
}

TEST(LZWCodes, EmptyStrip) {
  std::vector<uint8_t> stream;
  TIFFLZWEncodeStrip({}, stream);
  EXPECT_EQ(stream, (std::vector<uint8_t>{0x80, 0x40, 0x40}));  // Clear, end, both in 9 bits
  TIFFLZWDecoder decoder(stream, 1);
  std::vector<uint8_t> out(10);
  EXPECT_EQ(decoder.Decode(out), 0u);
  EXPECT_FALSE(decoder.Failed());
  EXPECT_FALSE(decoder.Truncated());
}

// Damaged streams end cleanly and say so.
TEST(LZWDamage, ReportsBadStreams) {
  std::vector<uint8_t> data(5000);
  Lcg rng(3);
  for (auto& b : data) b = uint8_t(rng.Next(7));
  std::vector<uint8_t> stream;
  TIFFLZWEncodeStrip(data, stream);
  std::vector<uint8_t> out(data.size());

  {  // cut in half: fewer bytes, and the row procedure gives no row
    const std::vector<uint8_t> half(stream.begin(), stream.begin() + ptrdiff_t(stream.size() / 2));
    TIFFLZWDecoder decoder(half, 1);
    EXPECT_LT(decoder.Decode(out), out.size());
    EXPECT_TRUE(decoder.Truncated());
    EXPECT_FALSE(TIFFLZWDecodeStrip(half, 1, out));
    TIELZWDecompState* state = nullptr;
    EXPECT_EQ(TIFFLZWDecompress(half, int32_t(out.size()), state, 1), nullptr);
    TIFFLZWDecompress({}, 0, state, 1);
    EXPECT_EQ(state, nullptr);
  }
  {  // a code the table does not hold yet
    CodeWriter w;
    w.PutLiterals({'a', 'b'});
    w.Put(300, 9);
    TIFFLZWDecoder decoder(w.bytes, 1);
    EXPECT_EQ(decoder.Decode(out), 2u);
    EXPECT_TRUE(decoder.Failed());
  }
  {  // right after a Clear only single bytes are defined
    CodeWriter w;
    w.Put(256, 9);
    w.Put(258, 9);
    TIFFLZWDecoder decoder(w.bytes, 1);
    EXPECT_EQ(decoder.Decode(out), 0u);
    EXPECT_TRUE(decoder.Failed());
  }
  {  // the table fills and no Clear comes
    CodeWriter w;
    w.PutLiterals(std::vector<uint8_t>(4000, 'q'));
    TIFFLZWDecoder decoder(w.bytes, 1);
    EXPECT_LT(decoder.Decode(out), 4000u);
    EXPECT_TRUE(decoder.Failed());
  }
}

// The stream procedure passes a short write of the output stream to its caller.
TEST(LZWDamage, ShortWriteThrows) {
  std::vector<uint8_t> data(20000, 7);
  uint8_t fixed[4];
  TCustomMemoryStream full(fixed, sizeof fixed);
  TIELZWCompState* state = nullptr;
  TIFFLZWCompress(data, full, state);
  EXPECT_THROW(TIFFLZWCompress({}, full, state), EWriteError);
  EXPECT_EQ(state, nullptr);
}

}  // namespace
}  // namespace kestrava::test
