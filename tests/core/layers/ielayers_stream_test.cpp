// Tests of the layers stream and the layer record: the byte layout of a one-layer stream, round
// trips with both raw storages, older versions keeping the fields they lack, the header test,
// and damaged streams (every truncation, absurd counts, sizes and offsets, broken zlib data)
// refused with the layers unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/layers/ielayers.h"
#include "platform/tstream.h"
#include "tests/support/same_pixels.h"

namespace {

using kestrava::test::SamePixels;

// Fills the rows with bytes that depend only on column and row, so two calls with the same
// arguments give equal images. The cast wraps the sum at 256: byte 8 of row 1 is 248 + 17 = 265,
// stored as 9.
std::unique_ptr<TIEBitmap> Pattern(int32_t w, int32_t h, TIEPixelFormat format) {
  auto image = std::make_unique<TIEBitmap>(w, h, format);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = image->GetScanline(y);
    for (int32_t i = 0; i < image->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(i * 31 + y * 17);
  }
  return image;
}

// Copies the whole stream from its first byte, whatever the current position is. The braces select
// the iterator-range constructor, since pointers cannot be list elements of type uint8_t.
std::vector<uint8_t> Bytes(TMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return {p, p + stream.Size()};
}

// Goes through memcpy because the fields are not aligned; the version, for instance, sits at byte
// 13. There is no bounds check, so the caller must make sure that at + 4 bytes exist.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

TEST(LayersStream, OneLayerLayout) {
  TIELayers layers(nullptr, Pattern(3, 2, ie24RGB));
  TMemoryStream stream;
  layers.LayersSaveToStream(stream, ieLayersRaw);
  const std::vector<uint8_t> bytes = Bytes(stream);
  EXPECT_EQ(std::memcmp(bytes.data(), "VAVODIVLAYERS", 13), 0);
  // The 13 characters have no terminator after them, so the version follows at once. Three 4-byte
  // words at 13, 17 and 21 then end the header at byte 25.
  EXPECT_EQ(Int32At(bytes, 13), 6);
  EXPECT_EQ(Int32At(bytes, 17), -2);
  EXPECT_EQ(Int32At(bytes, 21), 1);
  // 25 header bytes, a 53-byte property block, then the offset: 86 low, 0 high.
  EXPECT_EQ(Int32At(bytes, 78), 86);
  EXPECT_EQ(Int32At(bytes, 82), 0);
  // The image is a 4-byte count followed by that many bytes. Nothing comes after the last image,
  // so the stream ends at 86 + 4 + n.
  const int32_t n = Int32At(bytes, 86);
  EXPECT_EQ(bytes.size(), size_t(90 + n));
}

// Gives a layer values that vary with the seed, so that mixed-up layers are noticed: seed 1 gives
// a hidden layer at (-7, 3) with width 41, seed 2 a visible one at (-14, 6) with width 42.
// MagnifySource is 0 because a new layer has 1, and a loader that skipped the field would
// otherwise go unnoticed.
void Decorate(TIELayer& layer, int32_t seed) {
  layer.Visible = seed % 2 == 0;
  layer.ShowBox = false;
  layer.Transparency = 100 + seed;
  layer.PosX = -7 * seed;
  layer.PosY = 3 * seed;
  layer.ClipToBackground = true;
  layer.Locked = true;
  layer.MagnifyEnabled = true;
  layer.MagnifyRate = 3.5;
  layer.MagnifyShape = 1;
  layer.MagnifySource = 0;
  layer.Operation = boScreen;
  layer.Width = 40 + seed;
  layer.Height = 30;
  layer.ResampleFilter = rfLanczos3;
  layer.UseResampleFilter = true;
  layer.Name = "Stamp " + std::to_string(seed);
  layer.Description = "Étiquette ✓";
  layer.UserData = std::make_shared<std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, uint8_t(seed)});
  layer.Selectable = false;
  layer.DimOutside = true;
}

// Both layers must have user data, so this suits only layers that went through Decorate. The user
// data is compared by content, as a loaded layer has its own buffer. The ASSERT leaves this helper
// before a null pointer could be dereferenced, but the calling test goes on.
void ExpectSameFields(const TIELayer& a, const TIELayer& b) {
  EXPECT_EQ(a.Visible, b.Visible);
  EXPECT_EQ(a.ShowBox, b.ShowBox);
  EXPECT_EQ(a.Transparency, b.Transparency);
  EXPECT_EQ(a.PosX, b.PosX);
  EXPECT_EQ(a.PosY, b.PosY);
  EXPECT_EQ(a.ClipToBackground, b.ClipToBackground);
  EXPECT_EQ(a.Locked, b.Locked);
  EXPECT_EQ(a.MagnifyRate, b.MagnifyRate);
  EXPECT_EQ(a.MagnifySource, b.MagnifySource);
  EXPECT_EQ(a.Operation, b.Operation);
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.ResampleFilter, b.ResampleFilter);
  EXPECT_EQ(a.UseResampleFilter, b.UseResampleFilter);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Description, b.Description);
  ASSERT_TRUE(a.UserData && b.UserData);
  EXPECT_EQ(*a.UserData, *b.UserData);
  EXPECT_EQ(a.IsMask, b.IsMask);
  EXPECT_EQ(a.Selectable, b.Selectable);
  EXPECT_EQ(a.DimOutside, b.DimOutside);
}

// The parameter is the storage value handed to LayersSaveToStream, so the test body runs once for
// each storage.
class LayersRoundTrip : public ::testing::TestWithParam<int32_t> {};

TEST_P(LayersRoundTrip, EveryFieldAndImageComesBack) {
  TIELayers layers(nullptr, Pattern(33, 21, ie24RGB));
  layers.LayersAdd(Pattern(9, 7, ie8p));
  layers.LayersAdd(Pattern(17, 5, ie1g));
  auto alpha = Pattern(17, 5, ie8g);
  layers.GetLayer(2)->GetBitmap()->SetAlphaChannel(std::move(alpha));
  layers.GetLayer(2)->GetBitmap()->GetAlphaChannel()->Full = false;
  Decorate(*layers.GetLayer(1), 1);
  Decorate(*layers.GetLayer(2), 2);
  TMemoryStream stream;
  // Put some bytes first: offsets in the stream are absolute.
  stream.WriteBuffer("prefix", 6);
  layers.LayersSaveToStream(stream, GetParam());
  // Loading starts at the current position, which must be the first header byte, just past the 6
  // prefix bytes.
  stream.SetPosition(6);

  // The target starts with four layers and a small image of another format. The stream holds
  // three, so loading has to drop a layer as well as replace the contents.
  TIELayers read(nullptr, std::make_unique<TIEBitmap>(2, 2, ie8g));
  read.LayersAdd();
  read.LayersAdd();
  read.LayersAdd();
  // The layers stream carries no Guid, so layer 0 must still have this one after loading. The
  // layer record tested further down does carry it.
  const TGUID keptGuid = read.GetLayer(0)->Guid;
  ASSERT_TRUE(read.LayersLoadFromStream(stream));
  ASSERT_EQ(read.LayersCount(), 3);
  EXPECT_EQ(read.GetLayer(0)->Guid, keptGuid);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SamePixels(*layers.GetLayer(i)->GetBitmap(), *read.GetLayer(i)->GetBitmap()));
    // Layer 0 was not decorated and has no user data, which ExpectSameFields requires.
    if (i > 0) ExpectSameFields(*layers.GetLayer(i), *read.GetLayer(i));
  }
  TIEBitmap& withAlpha = *read.GetLayer(2)->GetBitmap();
  ASSERT_TRUE(withAlpha.HasAlphaChannel());
  EXPECT_TRUE(SamePixels(*layers.GetLayer(2)->GetBitmap()->GetAlphaChannel(), *withAlpha.GetAlphaChannel()));
  TIERGBTriple a, b;
  layers.GetLayer(1)->GetBitmap()->GetPaletteColor(5, a);
  read.GetLayer(1)->GetBitmap()->GetPaletteColor(5, b);
  EXPECT_EQ(a, b);
}

INSTANTIATE_TEST_SUITE_P(Storages, LayersRoundTrip, ::testing::Values(ieLayersRaw, ieLayersRawCompressed),
                         [](const auto& info) { return info.param == ieLayersRaw ? "Raw" : "Compressed"; });

TEST(LayersStream, OlderVersionsKeepTheFieldsTheyLack) {
  TIELayers layers(nullptr, Pattern(4, 4, ie24RGB));
  layers.LayersAdd();
  TIELayer& top = *layers.GetLayer(1);
  top.PosX = 9;
  TMemoryStream stream;
  layers.LayersSaveToStream(stream, ieLayersRaw);
  // Make it a version 2 stream: drop the fields of versions 3 to 6 from both blocks and move
  // the image offsets accordingly.
  std::vector<uint8_t> v6 = Bytes(stream);
  // The 25-byte header has the same layout in both versions; only its version word changes.
  std::vector<uint8_t> v2(v6.begin(), v6.begin() + 25);
  const int32_t version2 = 2;
  std::memcpy(v2.data() + 13, &version2, 4);
  std::vector<size_t> offsetFields;
  size_t at = 25;
  for (int layer = 0; layer < 2; ++layer) {
    // The fields before MagnifySource (26 bytes), then Operation, Width and Height (9 bytes).
    v2.insert(v2.end(), v6.begin() + at, v6.begin() + at + 26);
    // Skips byte 26, MagnifySource, and stops at 36, leaving out the last 17 bytes of the block. A
    // block thus shrinks from 53 to 35 bytes.
    v2.insert(v2.end(), v6.begin() + at + 27, v6.begin() + at + 36);
    at += 53;  // the version 6 block with empty texts and no user data
    offsetFields.push_back(v2.size());
    v2.insert(v2.end(), v6.begin() + at, v6.begin() + at + 8);
    at += 8;
  }
  // Both blocks lost 18 bytes, so at is 147, v2 has 111 bytes and the shift is 36. An image at 147
  // in the old stream is now at 111. It must be computed before the image data is appended below,
  // which changes the size of v2.
  const auto shift = static_cast<int32_t>(at - v2.size());
  for (size_t field : offsetFields) {
    const int32_t offset = Int32At(v2, field) - shift;
    std::memcpy(v2.data() + field, &offset, 4);
  }
  v2.insert(v2.end(), v6.begin() + static_cast<ptrdiff_t>(at), v6.end());

  TIELayers read(nullptr, Pattern(4, 4, ie24RGB));
  // These values are set before loading because version 2 has no fields for them: the layer
  // already there must keep them.
  read.GetLayer(0)->Name = "kept";
  read.GetLayer(0)->Selectable = false;
  TCustomMemoryStream in(v2.data(), static_cast<int64_t>(v2.size()));
  ASSERT_TRUE(read.LayersLoadFromStream(in));
  ASSERT_EQ(read.LayersCount(), 2);
  EXPECT_EQ(read.GetLayer(1)->PosX, 9);
  EXPECT_EQ(read.GetLayer(0)->Name, "kept");
  EXPECT_FALSE(read.GetLayer(0)->Selectable);
  EXPECT_EQ(read.GetLayer(0)->MagnifySource, 1);  // the new-layer value
}

TEST(LayersStream, HeaderTestRestoresThePosition) {
  TIELayers layers(nullptr, Pattern(2, 2, ie24RGB));
  TMemoryStream stream;
  layers.LayersSaveToStream(stream, ieLayersRaw);
  stream.SetPosition(0);
  EXPECT_TRUE(IEIsLayersStream(stream));
  EXPECT_EQ(stream.Position(), 0);
  std::vector<uint8_t> bytes = Bytes(stream);
  std::memset(bytes.data() + 13, 0, 4);  // version 0
  TCustomMemoryStream zero(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(IEIsLayersStream(zero));
  EXPECT_EQ(zero.Position(), 0);
  TCustomMemoryStream shortStream(bytes.data(), 24);
  EXPECT_FALSE(IEIsLayersStream(shortStream));
  TIELayers read(nullptr, Pattern(2, 2, ie24RGB));
  // The stream describes one layer, so a count that stays at 2 shows that the refused load removed
  // nothing.
  read.LayersAdd();
  EXPECT_FALSE(read.LayersLoadFromStream(zero));
  EXPECT_EQ(read.LayersCount(), 2);
}

// A layer set whose stream the damaged-stream tests cut and corrupt.
std::vector<uint8_t> SampleStream(int32_t storage) {
  TIELayers layers(nullptr, Pattern(12, 9, ie24RGB));
  layers.LayersAdd(Pattern(5, 4, ie8g));
  Decorate(*layers.GetLayer(1), 3);
  TMemoryStream stream;
  layers.LayersSaveToStream(stream, storage);
  return Bytes(stream);
}

// Loads damaged bytes into a fresh set and checks that it is untouched. The sample stream has two
// layers as well, so the count alone would not reveal a partial load; the same bitmap pointer and
// the width of 3, against 12 in the sample, do.
void ExpectRefused(const std::vector<uint8_t>& bytes) {
  TIELayers read(nullptr, Pattern(3, 3, ie8g));
  read.LayersAdd();
  TIEBitmap* image = read.GetLayer(0)->GetBitmap();
  TCustomMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  EXPECT_FALSE(read.LayersLoadFromStream(in));
  EXPECT_EQ(read.LayersCount(), 2);
  EXPECT_EQ(read.GetLayer(0)->GetBitmap(), image);
  EXPECT_EQ(image->GetWidth(), 3);
}

TEST(LayersStream, EveryTruncationIsRefused) {
  for (int32_t storage : {ieLayersRaw, ieLayersRawCompressed}) {
    const std::vector<uint8_t> full = SampleStream(storage);
    // Runs from the empty stream up to one byte short of the full one, so even a missing last byte
    // of the last image must be noticed.
    for (size_t length = 0; length < full.size(); ++length) {
      SCOPED_TRACE(length);
      ExpectRefused(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<ptrdiff_t>(length)));
    }
  }
}

TEST(LayersStream, AbsurdCountsSizesAndOffsetsAreRefused) {
  const std::vector<uint8_t> good = SampleStream(ieLayersRawCompressed);
  // Each call patches a new copy of the good stream, so a refusal comes from that one change.
  auto patched = [&](size_t at, int32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  const int32_t firstImage = Int32At(good, 78);
  ExpectRefused(patched(21, 0x7FFFFFFF));       // layer count
  ExpectRefused(patched(21, -1));
  ExpectRefused(patched(78, 0x7FFFFF00));        // image offset past the end
  // A 1 here adds 4 GiB to the offset while the low half stays valid, so a loader that ignored the
  // high half would accept the stream.
  ExpectRefused(patched(82, 1));                 // high half of the offset
  ExpectRefused(patched(size_t(firstImage), 0x7FFFFFFF));  // byte count of the image
  ExpectRefused(patched(size_t(firstImage), -5));
  std::vector<uint8_t> brokenZlib = good;
  brokenZlib[size_t(firstImage) + 6] ^= 0xFF;  // inside the compressed data
  ExpectRefused(brokenZlib);
  // The user-data size of the second block (after its texts).
  const size_t secondBlock = 25 + 53 + 8;
  const size_t nameLength = size_t(Int32At(good, secondBlock + 38));
  const size_t descriptionAt = secondBlock + 42 + nameLength;
  // The name is counted in bytes but the description in two-byte units, hence the factor 2. With
  // the 7-byte name "Stamp 3" the description count is at 86 + 42 + 7 = 135.
  const size_t userDataAt = descriptionAt + 4 + 2 * size_t(Int32At(good, descriptionAt));
  ExpectRefused(patched(userDataAt, 0x40000000));
}

TEST(LayerRecord, RoundTripCarriesGuidRotationAndImageButNotUserData) {
  TIELayers layers(nullptr, Pattern(6, 6, ie24RGB));
  TIELayer& source = *layers.GetLayer(0);
  Decorate(source, 4);
  // 12.5 and 0.25 are exact in binary floating point, so the checks below can use plain equality.
  source.SetRotate(12.5);
  source.RotateCenterX = 0.25;
  TMemoryStream stream;
  source.SaveToStream(stream, true);
  TIELayers other(nullptr, Pattern(2, 2, ie8g));
  TIELayer& target = *other.GetLayer(0);
  const auto userData = std::make_shared<std::vector<uint8_t>>(1, 9);
  target.UserData = userData;
  stream.SetPosition(0);
  ASSERT_TRUE(target.LoadFromStream(stream));
  // Loading must stop exactly at the end of the record, or data stored after it would be read from
  // the wrong place.
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(target.Guid, source.Guid);
  EXPECT_EQ(target.GetRotate(), 12.5);
  EXPECT_EQ(target.RotateCenterX, 0.25);
  EXPECT_EQ(target.Name, source.Name);
  // Compares the pointers, not the contents: the target must still hold the very buffer it had
  // before loading.
  EXPECT_EQ(target.UserData, userData);
  EXPECT_TRUE(SamePixels(*target.GetBitmap(), *source.GetBitmap()));
  // Without the image the target keeps its own.
  TMemoryStream bare;
  source.SaveToStream(bare, false);
  TIELayers third(nullptr, Pattern(2, 2, ie8g));
  bare.SetPosition(0);
  ASSERT_TRUE(third.GetLayer(0)->LoadFromStream(bare));
  EXPECT_EQ(third.GetLayer(0)->GetBitmap()->GetWidth(), 2);
  // The user-data word is written as 0.
  const std::vector<uint8_t> bytes = Bytes(bare);
  // The terms add up to byte 86. The word is 0 although Decorate gave the source four bytes of
  // user data.
  EXPECT_EQ(Int32At(bytes, 4 + 16 + 8 + 3 + 12 + 16 + 2 + 24 + 1), 0);
}

TEST(LayerRecord, CutRecordsAreRefusedAndLeaveTheLayer) {
  TIELayers layers(nullptr, Pattern(6, 6, ie24RGB));
  TMemoryStream stream;
  layers.GetLayer(0)->SaveToStream(stream, true);
  const std::vector<uint8_t> full = Bytes(stream);
  // Samples every seventh length and stays below the full size, so the complete record is never
  // among the cases.
  for (size_t length = 0; length < full.size(); length += 7) {
    TIELayers other(nullptr, Pattern(2, 2, ie8g));
    const TGUID guid = other.GetLayer(0)->Guid;
    TCustomMemoryStream in(full.data(), static_cast<int64_t>(length));
    EXPECT_FALSE(other.GetLayer(0)->LoadFromStream(in)) << length;
    // The Guid is part of the record, so it would change if a load assigned fields before knowing
    // that the record is complete. A refused load must also put the stream back where it started.
    EXPECT_EQ(other.GetLayer(0)->Guid, guid);
    EXPECT_EQ(in.Position(), 0);
  }
}

}  // namespace
