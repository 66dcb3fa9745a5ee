// Tests of annotation data (IEV blocks): what we write reads back with every stored field, the
// blocks that iev_fixtures.py writes from the published layout load in every version with the
// version's defaults, the script parses a block of ours field by field, damaged data is refused
// with a reason and leaves the layer as it was, and annotation files load through the
// input/output component into a view or an image.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/ievectunit.h"
#include "annotations/ievfile.h"
#include "annotations/ievuserobjects.h"
#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iocontenttests.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"
#include "tests/annotations/iev_json.h"
#include "tests/annotations/iev_objects.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/heap_peak.h"
#include "tests/support/qt_app.h"
#include "tests/support/stamp_files.h"
#include "tests/support/same_pixels.h"
#include "tests/support/test_support.h"
#include "views/vavodivview.h"

namespace {

using kestrava::test::Mismatches;
using kestrava::test::RecordJson;
using kestrava::test::StoredJson;

std::vector<uint8_t> Saved(TIEVectObjects& layer) {
  TMemoryStream stream;
  layer.SaveObjectsToStream(stream);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

bool Load(TIEVectObjects& layer, const std::vector<uint8_t>& bytes) {
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  return layer.LoadObjectsFromStream(stream);
}

std::vector<TIEVObjectRecord> Objects(const TIEVectObjects& layer) {
  std::vector<TIEVObjectRecord> out;
  for (int32_t i = 0; i < layer.ObjectCount(); ++i) out.push_back(*layer.GetObjRecord(layer.GetObjectHandle(i)));
  return out;
}

template <class T>
void Append(std::vector<uint8_t>& out, T value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

std::vector<uint8_t> Record(const TIEVObjectRecord& r) {
  TMemoryStream stream;
  IEVWriteObjectRecord(stream, r, 0);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

// The head of a group record (kind 0): the common fields up to the user data, which the
// member count follows. (The writer stores no groups; a box's record less its last byte is one.)
std::vector<uint8_t> GroupHead(TIEVObjectRecord group) {
  group.Kind = vokBox;
  std::vector<uint8_t> bytes = Record(group);
  bytes.pop_back();  // the text-editable byte
  bytes[20] = vokNone;
  return bytes;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  compress(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()));
  out.resize(size);
  return out;
}

// A version 'Q' block without pictures holding the records (count as given).
std::vector<uint8_t> Block(int32_t count, const std::vector<uint8_t>& records, uint8_t version = 'Q') {
  std::vector<uint8_t> block{'I', 'E', 'V', version};
  Append<int32_t>(block, 0);
  Append<double>(block, 1.0);
  Append<int32_t>(block, 0);
  std::vector<uint8_t> body;
  Append<int32_t>(body, count);
  body.insert(body.end(), records.begin(), records.end());
  const std::vector<uint8_t> packed = Compress(body);
  block.insert(block.end(), packed.begin(), packed.end());
  return block;
}

// A user object class the tests register: it stores one int32.
class Stamp : public TIEVUserObject {
 public:
  int32_t value = 0;
  std::unique_ptr<TIEVUserObject> Clone() const override { return std::make_unique<Stamp>(*this); }
  void SetHandle(int32_t) override {}
  void Paint(TBitmap&, int32_t, int32_t, int32_t, int32_t, double, double) override {}
  void KeyDown(uint16_t, uint32_t) override {}
  void SaveToStream(TStream& stream) const override { stream.WriteBuffer(&value, sizeof value); }
  void LoadFromStream(TStream& stream) override { stream.ReadBuffer(&value, sizeof value); }
};

class IevFile : public ::testing::Test {
 protected:
  void SetUp() override { kestrava::test::EnsureQtApplication<QApplication>(); }
};

TEST_F(IevFile, EveryKindReadsBackWithEveryStoredField) {
  TIEVectObjects layer;
  layer.SetMeasureScale(0.125);
  kestrava::test::AddEveryKind(layer);
  const std::vector<uint8_t> bytes = Saved(layer);
  TIEVectObjects copy;
  ASSERT_TRUE(Load(copy, bytes)) << copy.GetLoadError();
  EXPECT_EQ(copy.GetLoadError(), "");
  EXPECT_EQ(copy.GetMeasureScale(), 0.125);
  const std::vector<TIEVObjectRecord> before = Objects(layer);
  const std::vector<TIEVObjectRecord> after = Objects(copy);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].Kind);
    for (const std::string& m : Mismatches(StoredJson(before[i]), RecordJson(after[i]))) ADD_FAILURE() << m;
    // Pictures come back with their pixels and alpha.
    TIEBitmap* want = layer.GetSharedBitmap(before[i].BitmapIndex);
    TIEBitmap* got = copy.GetSharedBitmap(after[i].BitmapIndex);
    ASSERT_EQ(want == nullptr, got == nullptr);
    if (want == nullptr) continue;
    ASSERT_EQ(got->GetWidth(), want->GetWidth());
    ASSERT_TRUE(got->HasAlphaChannel());
    EXPECT_EQ(got->GetPixelAsRGB(5, 7), want->GetPixelAsRGB(5, 7));
    EXPECT_EQ(got->GetAlphaChannel()->GetScanline(3)[9], want->GetAlphaChannel()->GetScanline(3)[9]);
  }
  // Three objects share one picture, which is stored once and shared again.
  int32_t sharing = 0;
  for (const TIEVObjectRecord& r : after) sharing += r.BitmapIndex == after[vokBitmap - 1].BitmapIndex ? 1 : 0;
  EXPECT_EQ(sharing, 3);
  EXPECT_EQ(copy.SharedBitmapReferences(after[vokBitmap - 1].BitmapIndex), 3);
  // Written again and read again, the block is the same bytes.
  const std::vector<uint8_t> again = Saved(copy);
  TIEVectObjects third;
  ASSERT_TRUE(Load(third, again));
  EXPECT_EQ(Saved(third), again);
}

TEST_F(IevFile, EmptyLayersTemplatePicturesAndTheLengthField) {
  TIEVectObjects layer;
  const std::vector<uint8_t> empty = Saved(layer);
  // The template's picture is an entry of the table that no object counts.
  int32_t pictures = 0, references = 0;
  std::memcpy(&pictures, &empty[16], 4);
  std::memcpy(&references, &empty[20], 4);
  EXPECT_EQ(pictures, 1);
  EXPECT_EQ(references, 0);
  int32_t length = 0;
  std::memcpy(&length, &empty[4], 4);
  EXPECT_EQ(length, static_cast<int32_t>(empty.size()));
  kestrava::test::AddEveryKind(layer);
  ASSERT_TRUE(Load(layer, empty));
  EXPECT_EQ(layer.ObjectCount(), 0);
  // The template keeps its picture.
  ASSERT_NE(layer.GetObjBitmap(IEV_TEMPLATE), nullptr);
  EXPECT_EQ(layer.GetObjBitmap(IEV_TEMPLATE)->GetWidth(), 64);
  // A block in the middle of a stream is read to its end, where the position is left.
  TMemoryStream stream;
  stream.WriteBuffer("head", 4);
  const std::vector<uint8_t> full = Saved(layer);
  kestrava::test::AddEveryKind(layer);
  const std::vector<uint8_t> objects = Saved(layer);
  stream.WriteBuffer(objects.data(), static_cast<int64_t>(objects.size()));
  stream.WriteBuffer("tail", 4);
  stream.SetPosition(4);
  TIEVectObjects other;
  ASSERT_TRUE(other.LoadObjectsFromStream(stream));
  EXPECT_EQ(stream.Position(), 4 + static_cast<int64_t>(objects.size()));
  EXPECT_EQ(other.ObjectCount(), layer.ObjectCount());
  (void)full;
}

// The blocks that the script writes from the published layout, one per version.
TEST_F(IevFile, BlocksOfEveryVersionLoadWithTheirDefaults) {
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is missing";
  kestrava::test::TempDir dir;
  const std::string script = (kestrava::test::SourceDir() / "tests/annotations/iev_fixtures.py").string();
  ASSERT_EQ(kestrava::test::RunTool({"/usr/bin/python3", script, "make", dir.path().string()}), 0);
  int versions = 0;
  for (int v = '1'; v <= 'Q'; ++v) {
    char name[16];
    std::snprintf(name, sizeof name, "iev_%02x", v);
    SCOPED_TRACE(std::string("version ") + char(v));
    const std::vector<unsigned char> json = kestrava::test::ReadFileBytes(dir / (std::string(name) + ".json"));
    const QJsonObject want = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(json.data()),
                                                                static_cast<qsizetype>(json.size())))
                                 .object();
    TIEVectObjects layer;
    ASSERT_TRUE(layer.LoadObjectsFromFile((dir / (std::string(name) + ".iev")).string())) << layer.GetLoadError();
    ++versions;
    EXPECT_EQ(layer.GetMeasureScale(), want["MeasureScale"].toDouble());
    const QJsonArray objects = want["Objects"].toArray();
    ASSERT_EQ(layer.ObjectCount(), objects.size());
    for (int32_t i = 0; i < layer.ObjectCount(); ++i) {
      const TIEVObjectRecord& r = *layer.GetObjRecord(layer.GetObjectHandle(i));
      for (const std::string& m : Mismatches(objects[i], RecordJson(r))) ADD_FAILURE() << "object " << i << m;
    }
    // The picture of the table, with its alpha (from the PNG, or from the alpha rows).
    const QJsonObject picture = want["Picture"].toObject();
    TIEBitmap* image = layer.GetObjBitmap(layer.GetObjectHandle(4));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), picture["Width"].toInt());
    EXPECT_EQ(image->GetHeight(), picture["Height"].toInt());
    const TIERGBTriple pixel = image->GetPixelAsRGB(10, 10);
    const QJsonArray rgb = picture["Pixel"].toArray();
    EXPECT_EQ((std::vector<int>{pixel.r, pixel.g, pixel.b}), (std::vector<int>{rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()}));
    if (picture["Alpha"].isNull()) {
      EXPECT_FALSE(image->HasAlphaChannel());
    } else {
      ASSERT_TRUE(image->HasAlphaChannel());
      EXPECT_EQ(image->GetAlphaChannel()->GetScanline(10)[10], picture["Alpha"].toInt());
      EXPECT_EQ(image->GetAlphaChannel()->GetScanline(10)[40], 255);
    }
  }
  EXPECT_EQ(versions, 33);
}

// The script parses a block of ours field by field, from the layout alone.
TEST_F(IevFile, TheScriptReadsOurBlockFieldByField) {
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "python3 with Pillow is missing";
  kestrava::test::TempDir dir;
  TIEVectObjects layer;
  layer.SetMeasureScale(3.25);
  const std::vector<int32_t> handles = kestrava::test::AddEveryKind(layer);
  // Kind 12 goes too: the script reads user objects without an instance.
  const int32_t user = layer.AddObjectCopy(kestrava::test::TestRecord(vokUserObject, 12));
  const std::string file = (dir / "ours.iev").string();
  ASSERT_TRUE(layer.SaveObjectsToFile(file));
  std::string out;
  const std::string script = (kestrava::test::SourceDir() / "tests/annotations/iev_fixtures.py").string();
  ASSERT_EQ(kestrava::test::RunTool({"/usr/bin/python3", script, "parse", file}, &out), 0);
  const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
  EXPECT_EQ(parsed["MeasureScale"].toDouble(), 3.25);
  EXPECT_EQ(parsed["Length"].toInt(), parsed["Size"].toInt());
  // The template's picture, then the shared one: stored once, counted by its three objects.
  const QJsonArray pictures = parsed["Pictures"].toArray();
  ASSERT_EQ(pictures.size(), 2);
  EXPECT_EQ(pictures[0].toObject()["References"].toInt(), 0);
  const QJsonObject shared = pictures[1].toObject();
  EXPECT_EQ(shared["References"].toInt(), 3);
  EXPECT_EQ(shared["Width"].toInt(), 24);
  EXPECT_EQ(shared["Height"].toInt(), 12);
  EXPECT_EQ(shared["Mode"].toString(), "RGBA");
  EXPECT_EQ(shared["Pixel"].toArray(), (QJsonArray{0, 0, 0x40, 0}));
  const QJsonArray objects = parsed["Objects"].toArray();
  ASSERT_EQ(objects.size(), layer.ObjectCount());
  for (int32_t i = 0; i < layer.ObjectCount(); ++i) {
    const int32_t h = layer.GetObjectHandle(i);
    EXPECT_EQ(objects[i].toObject()["Handle"].toInt(), h);
    const TIEVObjectRecord& r = *layer.GetObjRecord(h);
    SCOPED_TRACE(r.Kind);
    QJsonObject want = StoredJson(r);
    if (r.Kind == vokBitmap || r.Kind == vokMemo) want["BitmapIndex"] = 1;
    for (const std::string& m : Mismatches(want, objects[i])) ADD_FAILURE() << m;
  }
  EXPECT_EQ(handles.size() + 1, static_cast<size_t>(layer.ObjectCount()));
  EXPECT_EQ(layer.GetObjectHandle(layer.ObjectCount() - 1), user);
}

TEST_F(IevFile, UserObjectsOfRegisteredClassesOnly) {
  IEVRegisterUserObjectClass("TestStamp", typeid(Stamp), [] { return std::make_unique<Stamp>(); });
  TIEVObjectRecord r = kestrava::test::TestRecord(vokUserObject, 3);
  auto stamp = std::make_unique<Stamp>();
  stamp->value = 4242;
  r.UserObject = TIEVUserObjectPtr(std::move(stamp));
  TIEVectObjects layer;
  layer.AddObjectCopy(r);
  layer.AddObjectCopy(kestrava::test::TestRecord(vokBox, 4));
  const std::vector<uint8_t> bytes = Saved(layer);
  TIEVectObjects copy;
  ASSERT_TRUE(Load(copy, bytes)) << copy.GetLoadError();
  const auto* loaded = dynamic_cast<Stamp*>(copy.GetObjRecord(copy.GetObjectHandle(0))->UserObject.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->value, 4242);
  EXPECT_EQ(copy.GetObjRecord(copy.GetObjectHandle(1))->Kind, vokBox);
  // Without the class the block cannot be read, and nothing changes.
  IEVectFreeUserObjectClasses();
  EXPECT_FALSE(Load(copy, bytes));
  EXPECT_NE(copy.GetLoadError().find("TestStamp"), std::string::npos);
  EXPECT_NE(dynamic_cast<Stamp*>(copy.GetObjRecord(copy.GetObjectHandle(0))->UserObject.get()), nullptr);
  // An instance of a class that is not registered is written without it, so that the block
  // stays readable.
  const std::vector<uint8_t> unregistered = Saved(copy);
  TIEVectObjects third;
  ASSERT_TRUE(Load(third, unregistered)) << third.GetLoadError();
  EXPECT_FALSE(third.GetObjRecord(third.GetObjectHandle(0))->UserObject);
}

// Damaged data: refused with a reason, and the layer stays as it was.
TEST_F(IevFile, DamagedDataIsRefusedAndChangesNothing) {
  TIEVectObjects source;
  kestrava::test::AddEveryKind(source);
  const std::vector<uint8_t> good = Saved(source);

  const auto patched = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
    std::memcpy(&bytes[at], &value, 4);
    return bytes;
  };
  const auto withVersion = [&](uint8_t v) {
    std::vector<uint8_t> bytes = good;
    bytes[3] = v;
    return bytes;
  };
  // Records with one field made absurd: offsets in a version 'Q' record of a box named "b".
  TIEVObjectRecord box = kestrava::test::TestRecord(vokBox, 1);
  box.Name = "b";
  box.UserData.clear();
  const size_t nameLength = 46;
  const size_t userDataLength = nameLength + 4 + 1 + 25;
  std::vector<uint8_t> boxRecord = Record(box);
  TIEVObjectRecord poly = kestrava::test::TestRecord(vokPolyline, 1);
  poly.Name = "b";
  poly.UserData.clear();
  const size_t pointCount = userDataLength + 4 + 1;
  TIEVObjectRecord memo = kestrava::test::TestRecord(vokMemo, 1);
  memo.Name = "b";
  memo.UserData.clear();
  memo.Font.reset();
  memo.MemoCharIndex.reset();
  const size_t memoText = userDataLength + 4;
  const size_t memoInfos = memoText + 4 + memo.Text->size() + 1 + 1;
  // A group record holding a group holding ... deeper than groups may go.
  TIEVObjectRecord group = box;
  group.Kind = vokNone;
  std::vector<uint8_t> nested = boxRecord;
  for (int depth = 0; depth < 20; ++depth) {
    std::vector<uint8_t> outer = GroupHead(group);
    Append<int32_t>(outer, 1);
    outer.insert(outer.end(), nested.begin(), nested.end());
    nested = outer;
  }
  TIEVObjectRecord user = kestrava::test::TestRecord(vokUserObject, 1);
  user.Name = "b";
  std::vector<uint8_t> userRecord = Record(user);
  userRecord.back() = 1;  // an instance of the class that follows
  const std::string className = "NoSuchClass";
  Append<int32_t>(userRecord, static_cast<int32_t>(className.size()));
  userRecord.insert(userRecord.end(), className.begin(), className.end());
  std::vector<uint8_t> unknownKind = boxRecord;
  unknownKind[20] = 13;
  // Picture table entry 1 (the shared picture) sits after the template's empty entry.
  const size_t firstPng = 8 + 8 + 4 + 4 + 4;
  std::vector<uint8_t> hugePng = good;
  const uint8_t huge[4] = {0x7F, 0xFF, 0xFF, 0xFF};
  std::memcpy(&hugePng[firstPng + 16], huge, 4);  // IHDR width
  // A zlib stream of 300 MB of zeros, made piece by piece.
  std::vector<uint8_t> bomb{'I', 'E', 'V', 'Q', 0, 0, 0, 0};
  Append<double>(bomb, 1.0);
  Append<int32_t>(bomb, 0);
  {
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<uint8_t> zeros(1 << 20), out(1 << 16);
    for (int i = 0; i < 300; ++i) {
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, i == 299 ? Z_FINISH : Z_NO_FLUSH);
        bomb.insert(bomb.end(), out.data(), out.data() + (out.size() - z.avail_out));
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
  }
  // A version '8' block whose picture's alpha block claims more than there is.
  TIEVectObjects pictured;
  const int32_t p = pictured.AddObjectCopy(kestrava::test::TestRecord(vokBitmap, 1));
  TIEBitmap picture;
  kestrava::test::FillTestPicture(picture, 8, 4, false);
  pictured.SetObjBitmap(p, &picture);
  std::vector<uint8_t> alphaBlock = Saved(pictured);
  alphaBlock[3] = '8';
  {
    // After the PNG of entry 1 comes its alpha block length.
    size_t at = firstPng + 8;
    for (;;) {
      const uint32_t length = uint32_t{alphaBlock[at]} << 24 | uint32_t{alphaBlock[at + 1]} << 16 |
                              uint32_t{alphaBlock[at + 2]} << 8 | alphaBlock[at + 3];
      const bool end = std::memcmp(&alphaBlock[at + 4], "IEND", 4) == 0;
      at += 12 + length;
      if (end) break;
    }
    const std::vector<uint8_t> claim{0x00, 0x00, 0x00, 0x40};
    alphaBlock.insert(alphaBlock.begin() + static_cast<std::ptrdiff_t>(at), claim.begin(), claim.end());
  }

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"version 0", withVersion('0')},
      {"version R", withVersion('R')},
      {"not a block", {'I', 'E', 'X', 'Q', 0, 0}},
      {"nothing", {}},
      {"absurd picture count", patched(good, 16, 0x7FFFFFFF)},
      {"negative picture count", patched(good, 16, -2)},
      {"absurd object count", Block(0x7FFFFFFF, boxRecord)},
      {"more objects than records", Block(3, boxRecord)},
      {"absurd name length", Block(1, patched(boxRecord, nameLength, 0x7FFFFFF0))},
      {"negative name length", Block(1, patched(boxRecord, nameLength, -1))},
      {"absurd user data", Block(1, patched(boxRecord, userDataLength, 1 << 30))},
      {"absurd point count", Block(1, patched(Record(poly), pointCount, 0x10000000))},
      {"absurd memo text", Block(1, patched(Record(memo), memoText, 0x7FFFFFFF))},
      {"absurd memo formats", Block(1, patched(Record(memo), memoInfos, 1 << 24))},
      {"groups nested too deep", Block(1, nested)},
      {"unknown kind", Block(1, unknownKind)},
      {"unregistered user class", Block(1, userRecord)},
      {"picture too large", hugePng},
      {"zlib bomb", bomb},
      {"alpha block beyond the data", alphaBlock},
      {"damaged zlib stream", [&] {
         std::vector<uint8_t> bytes = good;
         for (size_t i = bytes.size() - 40; i < bytes.size() - 20; ++i) bytes[i] ^= 0x5A;
         return bytes;
       }()},
  };
  // Every cut of the good block.
  for (size_t cut = 0; cut < good.size(); cut += std::max<size_t>(1, good.size() / 150)) {
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  }

  TIEVectObjects layer;
  kestrava::test::AddEveryKind(layer);
  const std::vector<uint8_t> before = Saved(layer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (std::string(c.name) == "cut" ? " at " + std::to_string(c.bytes.size()) : ""));
    EXPECT_FALSE(Load(layer, c.bytes));
    EXPECT_FALSE(layer.GetLoadError().empty());
    EXPECT_EQ(Saved(layer), before);
  }
  // The version test of the format detection agrees, and keeps the position.
  for (const uint8_t v : {uint8_t{'0'}, uint8_t{'R'}, uint8_t{'1'}, uint8_t{'Q'}}) {
    std::vector<uint8_t> bytes = withVersion(v);
    TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    EXPECT_EQ(IsIEVStream(stream), v == '1' || v == 'Q');
    EXPECT_EQ(stream.Position(), 0);
  }
}

// Limits of the caller's: objects, polyline points and inflated records are counted as they
// come, and the pictures' declared sizes together before the first picture is decoded, so that
// a block whose pictures are too large decodes none of them.
TEST_F(IevFile, AReadKeepsToTheLimitsItIsGiven) {
  const std::vector<uint8_t> pictures = kestrava::test::PicturesStamp(5, 1000);
  TIEVReadLimits limits;
  limits.MaxPictureBytes = int64_t{16} << 20;  // four pictures of 1000 x 1000 (4 MB each)
  {
    const kestrava::test::HeapPeak heap;
    EXPECT_THROW(IEVReadBlock(pictures, TLogFontA{}, limits), EIEVDamaged);
    if (kestrava::test::HeapPeak::Available()) {
      EXPECT_LT(heap.Peak(), int64_t{1} << 20);
    }
  }
  limits.MaxPictureBytes = int64_t{20} << 20;
  EXPECT_EQ(IEVReadBlock(pictures, TLogFontA{}, limits).Pictures.size(), 5u);

  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    TIEVReadLimits limits;
    const char* reason;
  };
  TIEVReadLimits objects, points, records;
  objects.MaxObjects = 99;
  points.MaxPolylinePoints = 999;
  records.MaxObjectDataBytes = 4096;
  const Case cases[] = {
      {"objects", kestrava::test::BoxesStamp(100), objects, "There are more than 99 objects"},
      {"points", kestrava::test::PolylineStamp(1000), points, "The polylines have more than 999 points"},
      {"records", kestrava::test::InflatingStamp(8192), records, "The object records inflate to more than 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      IEVReadBlock(c.block, TLogFontA{}, c.limits);
      ADD_FAILURE() << "read";
    } catch (const EIEVDamaged& e) {
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
    // The same blocks within the usual limits are read.
    EXPECT_NO_THROW(IEVReadBlock(c.block, TLogFontA{}));
  }
  std::atomic<bool> cancel{true};
  TIEVReadLimits cancelled;
  cancelled.Cancel = &cancel;
  EXPECT_THROW(IEVReadBlock(pictures, TLogFontA{}, cancelled), EIEVDamaged);
}

TEST_F(IevFile, ASingleRecordAndGroupsOfIt) {
  TIEVectObjects layer;
  std::vector<uint8_t> record = Record(kestrava::test::TestRecord(vokEllipse, 2));
  TIEVObjectRecord group = kestrava::test::TestRecord(vokBox, 1);
  group.Kind = vokNone;
  std::vector<uint8_t> grouped = GroupHead(group);
  Append<int32_t>(grouped, 2);
  grouped.insert(grouped.end(), record.begin(), record.end());
  grouped.insert(grouped.end(), record.begin(), record.end());
  TMemoryStream stream;
  stream.WriteBuffer(record.data(), static_cast<int64_t>(record.size()));
  stream.WriteBuffer(grouped.data(), static_cast<int64_t>(grouped.size()));
  stream.SetPosition(0);
  const int32_t h = layer.ReadObjectRecord(stream, 'Q', false);
  EXPECT_EQ(layer.GetObjKind(h), vokEllipse);
  EXPECT_EQ(stream.Position(), static_cast<int64_t>(record.size()));
  EXPECT_EQ(layer.ReadObjectRecord(stream, 'Q', false), IEV_NO_OBJECT);
  EXPECT_EQ(layer.ObjectCount(), 3);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_THROW(layer.ReadObjectRecord(stream, 'Q', false), EIEVDamaged);
}

class IevIo : public IevFile {
 protected:
  void SetUp() override {
    IevFile::SetUp();
    IEInitVavodIvIOUnit();
    IEVectUnitStartup();
  }
  void TearDown() override {
    IEVectUnitShutdown();
    IEFinalizeVavodIvIOUnit();
  }
};

TEST_F(IevIo, AnnotationFilesLoadIntoViewsAndImages) {
  kestrava::test::TempDir dir;
  TIEVectObjects layer;
  const int32_t h = layer.AddObjectCopy(kestrava::test::TestRecord(vokBox, 0));
  layer.SetObjRect(h, {10, 20, 59, 49});
  layer.SetObjPenColor(h, clRed);
  layer.SetObjBrushColor(h, clBlue);
  layer.SetObjTransparency(h, 255);
  layer.SetObjHighlight(h, false);
  const std::string file = (dir / "stamp.iev").string();
  ASSERT_TRUE(layer.SaveObjectsToFile(file));

  // Without a view: the objects drawn on white, the image as large as they reach.
  TIEBitmap image;
  TVavodIvIO io(image);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioIEV);
  EXPECT_EQ(image.GetWidth(), 60);
  EXPECT_EQ(image.GetHeight(), 50);
  EXPECT_EQ(image.GetPixelAsRGB(2, 2), (TIERGBTriple{255, 255, 255}));
  const TIERGBTriple inside = image.GetPixelAsRGB(30, 35);
  EXPECT_EQ(inside.b, 255);
  EXPECT_LT(inside.r, 100);

  // Into an annotation view: its objects, over a transparent sheet of their size.
  TVavodIvVect view;
  view.IO().LoadFromFile(file);
  ASSERT_FALSE(view.IO().Aborting);
  EXPECT_EQ(view.ObjectCount(), 1);
  EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 60);
  ASSERT_TRUE(view.GetIEBitmap()->HasAlphaChannel());
  EXPECT_EQ(view.GetIEBitmap()->GetAlphaChannel()->GetScanline(25)[30], 0);
  // A stream loads only into a view.
  TIEWideFileStream stream(file, fmOpenRead);
  TIEBitmap other;
  TVavodIvIO bare(other);
  bare.LoadFromStream(stream);
  EXPECT_TRUE(bare.Aborting);
  stream.SetPosition(0);
  TVavodIvVect second;
  second.IO().LoadFromStream(stream);
  EXPECT_FALSE(second.IO().Aborting);
  EXPECT_EQ(second.ObjectCount(), 1);
  // A damaged file loads nothing.
  std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
  bytes.resize(bytes.size() - 10);
  kestrava::test::WriteFileBytes(dir / "cut.iev", bytes);
  io.LoadFromFile((dir / "cut.iev").string());
  EXPECT_TRUE(io.Aborting);
  view.IO().LoadFromFile((dir / "cut.iev").string());
  EXPECT_TRUE(view.IO().Aborting);
  EXPECT_EQ(view.ObjectCount(), 1);
}

// A page view without objects of its own takes an annotation file, and a layers-and-annotations
// file, as a picture: what an annotation view draws of the same file (its layers flattened, its
// objects drawn in), shown at once. From a stream it takes neither.
TEST_F(IevIo, APageViewTakesObjectFilesAsTheAnnotationViewDrawsThem) {
  kestrava::test::TempDir dir;
  TVavodIvVect source;
  TIEBitmap page(150, 110, ie24RGB);
  page.Fill(double{clBlue});
  source.AssignImage(page);
  kestrava::test::AddEveryKind(source);
  // A layer over the page, half see-through, for the flattening.
  source.LayersAdd();
  source.GetLayer(1)->GetBitmap()->Allocate(40, 30, ie24RGB);
  source.GetLayer(1)->GetBitmap()->Fill(double{clLime});
  source.GetLayer(1)->PosX = 90;
  source.GetLayer(1)->PosY = 60;
  source.GetLayer(1)->Transparency = 128;
  const std::string objects = (dir / "objects.iev").string();
  ASSERT_TRUE(source.SaveObjectsToFile(objects));
  const std::string bundle = (dir / "page.all").string();
  {
    TMemoryStream stream;
    source.SaveImageAndObjectsToStream(stream, ieLayersRawCompressed);
    stream.SaveToFile(bundle);
  }
  for (const auto& [file, type] : {std::pair{objects, ioIEV}, std::pair{bundle, ioALL}}) {
    SCOPED_TRACE(file);
    TVavodIvView view;
    int32_t changes = 0;
    view.OnImageChange = [&changes](TVavodIvView&) { ++changes; };
    view.IO().LoadFromFile(file);
    ASSERT_FALSE(view.IO().Aborting);
    EXPECT_EQ(view.IO().Params().FileType, type);
    EXPECT_GT(changes, 0);

    // The annotation view's drawing of the same file: its objects drawn into its page, the
    // page of an annotation file being a white sheet of their extent.
    TVavodIvVect drawn;
    drawn.IO().LoadFromFile(file);
    ASSERT_FALSE(drawn.IO().Aborting);
    if (type == ioIEV) {
      drawn.GetIEBitmap()->RemoveAlphaChannel(false, clWhite);
    } else {
      drawn.LayersFlatten();
    }
    drawn.MergeAllObjectsIntoImage(true);
    EXPECT_TRUE(kestrava::test::SamePixels(*view.GetIEBitmap(), *drawn.GetIEBitmap()));

    TIEWideFileStream stream(file, fmOpenRead);
    TVavodIvView other;
    TIEBitmap small(7, 5, ie24RGB);
    other.AssignImage(small);
    other.IO().LoadFromStream(stream);
    EXPECT_TRUE(other.IO().Aborting);
    EXPECT_EQ(other.GetIEBitmap()->GetWidth(), 7);
  }
}

TEST_F(IevIo, SavingToAFileKeepsTheOldOneUntilTheNewIsWhole) {
  kestrava::test::TempDir dir;
  const std::string file = (dir / "objects.iev").string();
  TIEVectObjects layer;
  kestrava::test::AddEveryKind(layer);
  ASSERT_TRUE(layer.SaveObjectsToFile(file));
  // The disk fills up half way: the save fails and the file is as it was.
  const std::vector<unsigned char> before = kestrava::test::ReadFileBytes(file);
  for (int i = 0; i < 50; ++i) layer.AddObjectCopy(kestrava::test::TestRecord(vokMemo, i));
  bool saved = true;
  {
    kestrava::test::FileSizeLimit full(static_cast<int64_t>(before.size()) + 100);
    saved = layer.SaveObjectsToFile(file);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(kestrava::test::ReadFileBytes(file), before);
  EXPECT_FALSE(layer.SaveObjectsToFile(""));
  EXPECT_FALSE(layer.LoadObjectsFromFile(""));
  EXPECT_FALSE(layer.LoadObjectsFromFile((dir / "missing.iev").string()));
  EXPECT_FALSE(layer.GetLoadError().empty());
}

}  // namespace

namespace {

// The example stamps, made by our writer at build time: a framed word in its colour.
TEST_F(IevIo, TheExampleStampsShowTheirWordInTheirFrame) {
  struct Stamp {
    const char* file;
    TIERGBTriple ink;  // b, g, r
  };
  for (const Stamp stamp : {Stamp{"stamp_approved.iev", {0, 128, 0}}, Stamp{"stamp_rejected.iev", {0, 0, 204}}}) {
    SCOPED_TRACE(stamp.file);
    TIEBitmap image;
    TVavodIvIO io(image);
    io.LoadFromFile(std::string(KESTRAVA_EXAMPLES_DIR) + "/" + stamp.file);
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(image.GetWidth(), 420);
    EXPECT_EQ(image.GetHeight(), 120);
    EXPECT_EQ(image.GetPixelAsRGB(1, 60), stamp.ink);
    // The word: many pixels of the ink inside the frame.
    int32_t inked = 0;
    for (int32_t y = 20; y < 100; ++y) {
      for (int32_t x = 20; x < 400; ++x) inked += image.GetPixelAsRGB(x, y) == stamp.ink ? 1 : 0;
    }
    EXPECT_GT(inked, 2000);
  }
}

}  // namespace
