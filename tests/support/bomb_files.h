// Small files that declare huge images (made here, byte by byte): a few kilobytes each that ask
// a reader for gigabytes, with data cut short, many frames on one huge screen, or a flat
// picture that a few bytes code. The tests of
// the load budget and the bomb benchmark load them; header-only, so that both can.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrava::test {

struct BombFile {
  std::string name;  // a file name with the format's extension
  std::vector<uint8_t> bytes;
  int64_t width = 0;  // the size the file declares
  int64_t height = 0;
};

namespace bomb {

using Bytes = std::vector<uint8_t>;

inline void Le16(Bytes& out, uint32_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void Be16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
inline void Be32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
inline void Repeat(Bytes& out, std::initializer_list<uint8_t> unit, int32_t times) {
  for (int32_t i = 0; i < times; ++i) out.insert(out.end(), unit);
}

// One element of an explicit little-endian DICOM data set.
inline void DicomElement(Bytes& out, uint16_t group, uint16_t element, const char* vr, const Bytes& value) {
  Le16(out, group);
  Le16(out, element);
  out.insert(out.end(), vr, vr + 2);
  Le16(out, uint32_t(value.size()));
  Append(out, value);
}

// Preamble, "DICM", the transfer syntax and a grey image of side x side with 16-bit samples of
// which 8 bits are stored, up to the pixel data element's tag.
inline Bytes DicomHead(const std::string& syntax, uint32_t side) {
  Bytes out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  Bytes uid(syntax.begin(), syntax.end());
  if (uid.size() % 2 != 0) uid.push_back(0);
  DicomElement(out, 0x0002, 0x0010, "UI", uid);
  const auto us = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  DicomElement(out, 0x0028, 0x0002, "US", us(1));
  DicomElement(out, 0x0028, 0x0004, "CS", Bytes{'M', 'O', 'N', 'O', 'C', 'H', 'R', 'O', 'M', 'E', '2', ' '});
  DicomElement(out, 0x0028, 0x0010, "US", us(side));
  DicomElement(out, 0x0028, 0x0011, "US", us(side));
  DicomElement(out, 0x0028, 0x0100, "US", us(16));
  DicomElement(out, 0x0028, 0x0101, "US", us(8));
  DicomElement(out, 0x0028, 0x0103, "US", us(0));
  Le16(out, 0x7FE0);
  Le16(out, 0x0010);
  return out;
}

// Uncompressed 16-bit samples: the pixel data declares the whole frame, 4 KB follow.
inline BombFile DicomCut(uint32_t side) {
  Bytes out = DicomHead("1.2.840.10008.1.2.1", side);
  out.insert(out.end(), {'O', 'W', 0, 0});
  Le32(out, uint32_t(uint64_t(side) * side * 2));
  out.resize(out.size() + 4096, 0x11);
  return {"dicom16_cut.dcm", out, side, side};
}

inline void DicomItem(Bytes& out, uint16_t element, uint32_t length) {
  Le16(out, 0xFFFE);
  Le16(out, element);
  Le32(out, length);
}

// RLE-coded 16-bit samples: one fragment whose two segments hold a thousand runs each.
inline BombFile DicomRleCut(uint32_t side) {
  Bytes out = DicomHead("1.2.840.10008.1.2.5", side);
  out.insert(out.end(), {'O', 'B', 0, 0});
  Le32(out, 0xFFFFFFFF);
  Bytes rle;
  for (uint32_t v : {2u, 64u, 64u + 2000u}) Le32(rle, v);
  rle.resize(64, 0);
  Repeat(rle, {0x81, 0x22}, 1000);
  Repeat(rle, {0x81, 0x33}, 1000);
  DicomItem(out, 0xE000, 0);  // an empty offset table
  DicomItem(out, 0xE000, uint32_t(rle.size()));
  Append(out, rle);
  DicomItem(out, 0xE0DD, 0);
  return {"dicom_rle_cut.dcm", out, side, side};
}

// RLE-coded 8-bit frames of 512 x 512 that declare `frames` frames over the data of one (a file
// of about 4.5 KB): one fragment of runs of 128 bytes after an empty offset table.
inline Bytes DicomFrames(int32_t frames) {
  Bytes out(128, 0);
  out.insert(out.end(), {'D', 'I', 'C', 'M'});
  const std::string syntax = "1.2.840.10008.1.2.5";
  Bytes uid(syntax.begin(), syntax.end());
  uid.push_back(0);
  DicomElement(out, 0x0002, 0x0010, "UI", uid);
  const auto us = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; };
  std::string count = std::to_string(frames);
  if (count.size() % 2 != 0) count += ' ';
  DicomElement(out, 0x0028, 0x0002, "US", us(1));
  DicomElement(out, 0x0028, 0x0004, "CS", Bytes{'M', 'O', 'N', 'O', 'C', 'H', 'R', 'O', 'M', 'E', '2', ' '});
  DicomElement(out, 0x0028, 0x0008, "IS", Bytes(count.begin(), count.end()));
  DicomElement(out, 0x0028, 0x0010, "US", us(512));
  DicomElement(out, 0x0028, 0x0011, "US", us(512));
  DicomElement(out, 0x0028, 0x0100, "US", us(8));
  DicomElement(out, 0x0028, 0x0101, "US", us(8));
  DicomElement(out, 0x0028, 0x0103, "US", us(0));
  Le16(out, 0x7FE0);
  Le16(out, 0x0010);
  out.insert(out.end(), {'O', 'B', 0, 0});
  Le32(out, 0xFFFFFFFF);
  Bytes rle;
  Le32(rle, 1);
  Le32(rle, 64);
  rle.resize(64, 0);
  Repeat(rle, {0x81, 0x40}, 512 * 512 / 128);
  DicomItem(out, 0xE000, 0);
  DicomItem(out, 0xE000, uint32_t(rle.size()));
  Append(out, rle);
  DicomItem(out, 0xE0DD, 0);
  return out;
}

inline void PngChunk(Bytes& out, const char* type, const Bytes& data) {
  Be32(out, uint32_t(data.size()));
  Bytes body(type, type + 4);
  Append(body, data);
  Append(out, body);
  Be32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG of side x side with 8-bit samples whose image data holds four rows, then ends.
inline Bytes PngCutBytes(uint32_t side, uint8_t colorType, int32_t channels) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  Be32(header, side);
  Be32(header, side);
  header.insert(header.end(), {8, colorType, 0, 0, 0});
  PngChunk(out, "IHDR", header);
  Bytes rows;
  for (int r = 0; r < 4; ++r) {
    rows.push_back(0);
    rows.resize(rows.size() + size_t(side) * size_t(channels), 0x55);
  }
  uLongf size = compressBound(uLong(rows.size()));
  Bytes deflated(size);
  compress2(deflated.data(), &size, rows.data(), uLong(rows.size()), 9);
  deflated.resize(size);
  PngChunk(out, "IDAT", deflated);
  return out;
}

inline BombFile PngCut(uint32_t side) { return {"png_rgb_cut.png", PngCutBytes(side, 2, 3), side, side}; }

// An icon of one image, stored as an RGBA PNG cut short.
inline BombFile IcoPngCut(uint32_t side) {
  const Bytes png = PngCutBytes(side, 6, 4);
  Bytes out;
  for (uint32_t v : {0u, 1u, 1u}) Le16(out, v);
  out.insert(out.end(), {0, 0, 0, 0});  // 0 stands for 256 in the entry; the PNG tells
  Le16(out, 1);
  Le16(out, 32);
  Le32(out, uint32_t(png.size()));
  Le32(out, 22);
  Append(out, png);
  return {"ico_png_cut.ico", out, side, side};
}

// A graphic control and an image descriptor without a local table.
inline void GifFrameHead(Bytes& out, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  out.insert(out.end(), {0x21, 0xF9, 4, 4, 10, 0, 0, 0, 0x2C});
  for (uint32_t v : {x, y, width, height}) Le16(out, v);
  out.push_back(0);
}

// An animation of frames of one pixel each (black or red) on a screen of side x side; the last
// lies in the screen's far corner.
inline BombFile GifFramesOnScreen(uint32_t side, int32_t frames) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(out, side);
  Le16(out, side);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0, 0});
  for (int32_t i = 0; i < frames; ++i) {
    const uint32_t at = i + 1 == frames ? side - 1 : uint32_t(i) * 23 % (side - 1);
    GifFrameHead(out, at, at, 1, 1);
    out.insert(out.end(), {2, 2, 0x44, 0x01, 0});  // clear, index 1, end
  }
  out.push_back(0x3B);
  return {"gif_frames.gif", out, side, side};
}

// One frame of side x side whose image data is 16 sub-blocks of codes, far too few for it.
inline BombFile GifFrameCut(uint32_t side) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(out, side);
  Le16(out, side);
  out.insert(out.end(), {0x87, 0, 0});
  out.resize(out.size() + 768, 0);
  GifFrameHead(out, 0, 0, side, side);
  out.push_back(8);
  for (int b = 0; b < 16; ++b) {
    out.push_back(0xFF);
    Repeat(out, {0x00, 0x01}, 127);
    out.push_back(0);
  }
  out.insert(out.end(), {0, 0x3B});
  return {"gif_frame_cut.gif", out, side, side};
}

// A run-length PCX of one 8-bit plane whose data holds two thousand runs, then ends.
inline Bytes PcxCutBytes(uint32_t side) {
  Bytes out = {10, 5, 1, 8};
  for (uint32_t v : {0u, 0u, side - 1, side - 1, 300u, 300u}) Le16(out, v);
  out.resize(65, 0);
  out.push_back(1);
  Le16(out, (side + 1) / 2 * 2);
  Le16(out, 1);
  out.resize(128, 0);
  Repeat(out, {0xC1, 0x05}, 2000);
  return out;
}

inline BombFile PcxCut(uint32_t side) { return {"pcx8_cut.pcx", PcxCutBytes(side), side, side}; }

// A DCX whose one page is such a PCX.
inline BombFile DcxCut(uint32_t side) {
  Bytes out;
  Le32(out, 987654321);
  Le32(out, 4 + 4 * 1024);
  out.resize(4 + 4 * 1024, 0);
  Append(out, PcxCutBytes(side));
  return {"dcx_cut.dcx", out, side, side};
}

// A PSD of three RLE channels: every row count is there, the rows' data ends after 4 KB.
inline BombFile PsdRleCut(uint32_t side) {
  Bytes out = {'8', 'B', 'P', 'S'};
  Be16(out, 1);
  out.resize(out.size() + 6, 0);
  Be16(out, 3);
  Be32(out, side);
  Be32(out, side);
  Be16(out, 8);
  Be16(out, 3);
  for (int section = 0; section < 3; ++section) Be32(out, 0);
  Be16(out, 1);
  for (uint32_t row = 0; row < side * 3; ++row) Be16(out, 2);
  Repeat(out, {0xFF, 0x10}, 2000);
  return {"psd_rle_cut.psd", out, side, side};
}

// A run-length TGA of 24-bit pixels, top row first, whose data holds a thousand packets.
inline BombFile TgaRleCut(uint32_t side) {
  Bytes out = {0, 0, 10};
  out.resize(12, 0);
  Le16(out, side);
  Le16(out, side);
  out.insert(out.end(), {24, 0x20});
  Repeat(out, {0xFF, 0x10, 0x20, 0x30}, 1000);
  return {"tga_rle_cut.tga", out, side, side};
}

// A JPEG 2000 code stream of one tile of side x side in `components` 8-bit components whose
// data is nothing but empty packets: a few dozen bytes that decode to a flat picture, for which
// the decoder's buffers (four bytes a sample) are as large as the declared size makes them.
inline Bytes Jpeg2000Flat(uint32_t side, uint32_t components) {
  constexpr uint32_t kLevels = 5;
  Bytes out = {0xFF, 0x4F, 0xFF, 0x51};
  Be16(out, 38 + 3 * components);
  Be16(out, 0);
  for (uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) Be32(out, v);
  Be16(out, components);
  for (uint32_t c = 0; c < components; ++c) out.insert(out.end(), {7, 1, 1});
  // Coding style: layer-resolution order, one layer, no colour transform, five levels, code
  // blocks of 64 x 64, the reversible transform.
  out.insert(out.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, kLevels, 4, 4, 0, 1});
  // No quantisation, two guard bits: an exponent for each of the 3 x 5 + 1 sub-bands.
  out.insert(out.end(), {0xFF, 0x5C});
  Be16(out, 3 + 3 * kLevels + 1);
  out.push_back(0x40);
  for (uint32_t b = 0; b < 3 * kLevels + 1; ++b) out.push_back(uint8_t((8 + (b + 2) / 3) << 3));
  const uint32_t packets = (kLevels + 1) * components;
  out.insert(out.end(), {0xFF, 0x90, 0, 10, 0, 0});
  Be32(out, 12 + 2 + packets);
  out.insert(out.end(), {0, 1, 0xFF, 0x93});
  out.insert(out.end(), packets, 0);
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// Such a code stream of three components.
inline BombFile Jpeg2000Huge(uint32_t side) { return {"jpeg2000_flat.j2k", Jpeg2000Flat(side, 3), side, side}; }

// A 24-bit BMP of side x side whose pixel data is 4 KB.
inline BombFile Bmp24Cut(uint32_t side) {
  Bytes out = {'B', 'M'};
  Le32(out, 54 + 4096);
  Le32(out, 0);
  Le32(out, 54);
  for (uint32_t v : {40u, side, side}) Le32(out, v);
  Le16(out, 1);
  Le16(out, 24);
  for (uint32_t v : {0u, 0u, 2835u, 2835u, 0u, 0u}) Le32(out, v);
  out.resize(out.size() + 4096, 0x44);
  return {"bmp24_cut.bmp", out, side, side};
}

// A binary colour PNM (P6) of side x side whose samples are 4 KB.
inline BombFile PnmCut(uint32_t side) {
  const std::string head = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
  Bytes out(head.begin(), head.end());
  out.resize(out.size() + 4096, 0x44);
  return {"pnm_cut.ppm", out, side, side};
}

}  // namespace bomb

// The files of the load-budget table, each declaring a page of one to four gigabytes.
inline std::vector<BombFile> BombFiles() {
  return {bomb::DicomCut(46000),        bomb::DicomRleCut(46000), bomb::IcoPngCut(26000),
          bomb::GifFramesOnScreen(23000, 1000), bomb::GifFrameCut(23000), bomb::PcxCut(25000),
          bomb::PngCut(25000),          bomb::PsdRleCut(25000),   bomb::DcxCut(26000),
          bomb::TgaRleCut(25000),       bomb::Jpeg2000Huge(46000)};
}

}  // namespace kestrava::test
