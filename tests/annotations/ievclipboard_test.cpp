// Tests of the object clipboard: the block a copy writes, pasting it into another view, the
// pictures that travel with objects, the undo snapshot of a paste, and damaged blocks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QMimeData>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotations/ievclipboard.h"
#include "annotations/ievect.h"
#include "annotations/ievfile.h"
#include "core/iebitmap.h"
#include "platform/ieclipboard.h"
#include "platform/tstream.h"
#include "tests/annotations/iev_objects.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

std::string Json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// What annotation data keeps of every object, in drawing order, with whether it is selected.
std::vector<std::string> State(const TIEVectObjects& layer) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < layer.ObjectCount(); ++i) {
    const int32_t h = layer.GetObjectHandle(i);
    out.push_back(Json(kestrava::test::StoredJson(*layer.GetObjRecord(h))) + (layer.IsSelected(h) ? " selected" : ""));
  }
  return out;
}

void Append(std::vector<uint8_t>& bytes, int32_t value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  bytes.insert(bytes.end(), p, p + sizeof value);
}

class ObjectClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::EnsureQtApplication<QApplication>(); }

  void SetUp() override {
    handles = kestrava::test::AddEveryKind(source);
    // The target has one object that is selected (the paste replaces it) and one that is not.
    kept = target.AddObjectCopy(kestrava::test::TestRecord(vokEllipse, 70));
    replaced = target.AddObjectCopy(kestrava::test::TestRecord(vokBox, 71));
    target.SelectObject(replaced);
  }

  TVavodIvVect source, target;
  std::vector<int32_t> handles;
  int32_t kept = -1, replaced = -1;
};

TEST_F(ObjectClipboard, PastedObjectsAreTheCopiedOnesMovedAndSelected) {
  // Every kind, copied in an order other than the drawing order.
  for (auto it = handles.rbegin(); it != handles.rend(); ++it) source.SelectObject(*it);
  source.CopyObjectsToClipboard();
  ASSERT_TRUE(target.IsObjectsClipboardAvailable());
  const std::string keptObject = Json(kestrava::test::StoredJson(*target.GetObjRecord(kept)));
  ASSERT_TRUE(target.PasteObjectsFromClipboard(10, 20));

  ASSERT_EQ(target.ObjectCount(), 1 + source.SelectedCount());
  EXPECT_EQ(Json(kestrava::test::StoredJson(*target.GetObjRecord(target.GetObjectHandle(0)))), keptObject);
  EXPECT_FALSE(target.IsSelected(target.GetObjectHandle(0)));
  ASSERT_EQ(target.SelectedCount(), source.SelectedCount());
  for (int32_t i = 0; i < source.SelectedCount(); ++i) {
    const int32_t from = source.GetSelectedObject(i);
    const int32_t to = target.GetSelectedObject(i);
    EXPECT_EQ(target.GetObjectHandle(1 + i), to);
    TIEVObjectRecord moved = *source.GetObjRecord(from);
    SCOPED_TRACE(moved.Kind);
    moved.Left += 10;
    moved.Right += 10;
    moved.Top += 20;
    moved.Bottom += 20;
    if (moved.Kind == vokAngle) {
      for (TPoint& p : moved.AnglePoints) p = {p.X + 10, p.Y + 20};
    }
    EXPECT_EQ(Json(kestrava::test::StoredJson(*target.GetObjRecord(to))), Json(kestrava::test::StoredJson(moved)));
    // Pictures come with their objects, each in an entry of its own.
    TIEBitmap* original = source.GetObjBitmap(from);
    TIEBitmap* pasted = target.GetObjBitmap(to);
    ASSERT_EQ(pasted == nullptr, original == nullptr);
    if (pasted == nullptr) continue;
    ASSERT_EQ(pasted->GetWidth(), original->GetWidth());
    ASSERT_EQ(pasted->GetHeight(), original->GetHeight());
    ASSERT_TRUE(pasted->HasAlphaChannel());
    for (int32_t y = 0; y < original->GetHeight(); ++y) {
      for (int32_t x = 0; x < original->GetWidth(); ++x) {
        ASSERT_EQ(pasted->GetPixelAsRGB(x, y), original->GetPixelAsRGB(x, y));
        ASSERT_EQ(pasted->GetAlphaChannel()->GetScanline(y)[x], original->GetAlphaChannel()->GetScanline(y)[x]);
      }
    }
  }

  // One of the objects that share a picture takes a picture of its own.
  source.UnselectAllObjects();
  source.SelectObject(handles[vokBitmap - 1]);
  ASSERT_GT(source.SharedBitmapReferences(source.GetObjRecord(handles[vokBitmap - 1])->BitmapIndex), 1);
  source.CopyObjectsToClipboard();
  TIEVectObjects layer;
  const std::optional<std::vector<uint8_t>> block = IEGetClipboardData(IEVClipboardFormat);
  ASSERT_TRUE(block.has_value());
  ASSERT_TRUE(layer.PasteObjectsBlock(*block, 0, 0));
  ASSERT_EQ(layer.ObjectCount(), 1);
  EXPECT_EQ(layer.SharedBitmapReferences(layer.GetObjRecord(layer.GetObjectHandle(0))->BitmapIndex), 1);

  // An empty selection copies a block of no objects: pasting it removes the selection only.
  source.UnselectAllObjects();
  source.CopyObjectsToClipboard();
  ASSERT_TRUE(target.PasteObjectsFromClipboard(0, 0));
  EXPECT_EQ(target.ObjectCount(), 1);
  // Another program's content: nothing to paste.
  QApplication::clipboard()->setText("text");
  EXPECT_FALSE(target.IsObjectsClipboardAvailable());
  EXPECT_FALSE(target.PasteObjectsFromClipboard(0, 0));
  EXPECT_EQ(target.ObjectCount(), 1);
}

TEST_F(ObjectClipboard, APasteIsOneUndoStep) {
  target.ObjAutoUndo = true;
  target.ObjUndoLimit = 10;
  target.SelectObject(kept);
  const std::vector<std::string> before = State(target);
  source.SelectObject(handles[0]);
  source.CopyObjectsToClipboard();
  ASSERT_TRUE(target.PasteObjectsFromClipboard(0, 0));
  EXPECT_EQ(target.ObjectCount(), 1);
  EXPECT_EQ(target.GetObjUndoCount(), 1);
  target.UndoObjects();
  std::vector<std::string> restored = State(target);
  // The snapshot keeps the objects; the selection is not part of it.
  for (std::string& line : restored) line += " selected";
  EXPECT_EQ(restored, before);
}

// Pasted onto a view that shows a page, objects that would leave the page are moved together,
// at their size, to the nearest place inside it; a box around them larger than the page starts
// at its edge. A layer without a page (above) takes them where they come.
TEST(ObjectClipboardOnAPage, PastedObjectsThatWouldLeaveThePageAreMovedInside) {
  kestrava::test::EnsureQtApplication<QApplication>();
  const auto box = [](TIEVObjectKind kind, TRect rect) {
    TIEVObjectRecord r = kestrava::test::TestRecord(kind, 1);
    r.Left = rect.Left;
    r.Top = rect.Top;
    r.Right = rect.Right;
    r.Bottom = rect.Bottom;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<TRect> copied;
    TPoint shift;
    std::vector<TRect> pasted;
    TIEVObjectKind kind = vokBox;
  };
  // The page is 200 x 150.
  const Case cases[] = {
      {"inside", {{10, 20, 50, 60}}, {10, 10}, {{20, 30, 60, 70}}},
      {"touching the last column and row",
       {{150, 100, 189, 139}},
       {10, 10},
       {{160, 110, 199, 149}}},
      {"wholly below", {{20, 300, 60, 340}}, {10, 10}, {{30, 109, 70, 149}}},
      {"partly past the right edge", {{180, 20, 220, 40}}, {0, 0}, {{159, 20, 199, 40}}},
      {"above and left", {{-30, -20, -10, -5}}, {0, 0}, {{0, 0, 20, 15}}},
      {"two objects together",
       {{10, 160, 30, 180}, {50, 170, 80, 200}},
       {0, 0},
       {{10, 109, 30, 129}, {50, 119, 80, 149}}},
      {"wider than the page", {{-50, 10, 250, 30}}, {0, 0}, {{0, 10, 300, 30}}},
      {"a line keeps its ends", {{60, 200, 20, 160}}, {0, 0}, {{60, 149, 20, 109}}, vokLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVavodIvVect source;
    for (const TRect& r : c.copied) source.SelectObject(source.AddObjectCopy(box(c.kind, r)));
    TVavodIvVect target;
    TIEBitmap page(200, 150, ie24RGB);
    target.AssignImage(page);
    ASSERT_TRUE(target.PasteObjectsBlock(IEVWriteClipboardBlock(source), c.shift.X, c.shift.Y));
    ASSERT_EQ(target.ObjectCount(), static_cast<int32_t>(c.pasted.size()));
    for (size_t i = 0; i < c.pasted.size(); ++i)
      EXPECT_EQ(target.GetObjRect(target.GetObjectHandle(static_cast<int32_t>(i))), c.pasted[i])
          << i;
  }
}

TEST_F(ObjectClipboard, DamagedBlocksPasteNothing) {
  for (const int32_t h : handles) source.SelectObject(h);
  const std::vector<uint8_t> good = IEVWriteClipboardBlock(source);
  TIEVectObjects layer;
  ASSERT_TRUE(layer.PasteObjectsBlock(good, 0, 0));  // the good block pastes
  EXPECT_EQ(layer.ObjectCount(), static_cast<int32_t>(handles.size()));

  std::vector<uint8_t> absurdCount = good;
  const int32_t huge = 0x7FFFFFFF;
  std::memcpy(absurdCount.data(), &huge, 4);
  std::vector<uint8_t> negativeCount = good;
  const int32_t negative = -1;
  std::memcpy(negativeCount.data(), &negative, 4);
  std::vector<uint8_t> oneMore = good;
  const int32_t more = static_cast<int32_t>(handles.size()) + 1;
  std::memcpy(oneMore.data(), &more, 4);
  // A group of one box.
  TMemoryStream groupStream;
  TIEVObjectRecord group = kestrava::test::TestRecord(vokBox, 3);
  group.Kind = vokNone;
  IEVWriteObjectRecord(groupStream, group, 0);
  std::vector<uint8_t> groupBlock;
  Append(groupBlock, 1);
  const auto* g = static_cast<const uint8_t*>(groupStream.Memory());
  groupBlock.insert(groupBlock.end(), g, g + groupStream.Size());
  Append(groupBlock, 1);
  TMemoryStream boxStream;
  IEVWriteObjectRecord(boxStream, kestrava::test::TestRecord(vokBox, 4), 0);
  const auto* b = static_cast<const uint8_t*>(boxStream.Memory());
  groupBlock.insert(groupBlock.end(), b, b + boxStream.Size());
  // A picture object whose PNG claims 100000 x 100000 pixels.
  source.UnselectAllObjects();
  source.SelectObject(handles[vokBitmap - 1]);
  std::vector<uint8_t> bomb = IEVWriteClipboardBlock(source);
  const uint8_t ihdr[] = {'I', 'H', 'D', 'R'};
  const auto at = std::search(bomb.begin(), bomb.end(), std::begin(ihdr), std::end(ihdr));
  ASSERT_NE(at, bomb.end());
  const uint8_t side[] = {0x00, 0x01, 0x86, 0xA0};
  std::copy(std::begin(side), std::end(side), at + 4);
  std::copy(std::begin(side), std::end(side), at + 8);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"empty", {}},
                             {"absurd count", absurdCount},
                             {"negative count", negativeCount},
                             {"one object more than there are", oneMore},
                             {"a group", groupBlock},
                             {"a picture too large", bomb}};
  for (const size_t cut : {size_t{2}, size_t{30}, good.size() / 2, good.size() - 1}) {
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  }
  target.ObjAutoUndo = true;
  const std::vector<std::string> before = State(target);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.bytes.size()));
    EXPECT_FALSE(target.PasteObjectsBlock(c.bytes, 5, 5));
    EXPECT_FALSE(target.GetLoadError().empty());
    EXPECT_EQ(State(target), before);
    EXPECT_EQ(target.GetObjUndoCount(), 0);
  }
}

// Two programs under an X server of their own: one copies objects of every kind and keeps the
// clipboard while the other pastes them. The test program plays both, told its part by
// KESTRAVA_CLIPBOARD_PART.
constexpr char kPartVariable[] = "KESTRAVA_CLIPBOARD_PART";

// The pasted objects, one line each, as the paste side reports them.
std::string StateLines(const TIEVectObjects& layer) {
  std::string out;
  for (const std::string& line : State(layer)) out += line + "\n";
  return out;
}

TEST(ObjectClipboardProcesses, ObjectsGoFromOneProgramToAnother) {
  const QString part = qEnvironmentVariable(kPartVariable);
  if (part == "copy") {
    // The copying side: copy, say so, keep the clipboard until told to go.
    kestrava::test::EnsureQtApplication<QApplication>();
    TVavodIvVect source;
    for (const int32_t h : kestrava::test::AddEveryKind(source)) source.SelectObject(h);
    source.CopyObjectsToClipboard();
    std::printf("copied\n");
    std::fflush(stdout);
    const std::string done = qEnvironmentVariable("KESTRAVA_CLIPBOARD_DONE").toStdString();
    const QDeadlineTimer patience(kestrava::test::kPatienceMs);
    while (!std::filesystem::exists(done) && !patience.hasExpired()) QTest::qWait(50);
    return;
  }
  if (part == "paste") {
    kestrava::test::EnsureQtApplication<QApplication>();
    TVavodIvVect target;
    ASSERT_TRUE(target.IsObjectsClipboardAvailable());
    ASSERT_TRUE(target.PasteObjectsFromClipboard(0, 0));
    std::printf("%s", StateLines(target).c_str());
    return;
  }
  if (!kestrava::test::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  kestrava::test::EnsureQtApplication<QApplication>();
  kestrava::test::TempDir dir;
  // A display number of our own: the first free one from 150.
  int display = 150;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) ++display;
  QProcess server;
  server.start("Xvfb", {":" + QString::number(display), "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  ASSERT_TRUE(server.waitForStarted(kestrava::test::kPatienceMs));
  const QDeadlineTimer started(kestrava::test::kPatienceMs);
  while (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display)) && !started.hasExpired())
    QTest::qWait(50);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", ":" + QString::number(display));
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  environment.insert("KESTRAVA_CLIPBOARD_DONE", QString::fromStdString((dir.path() / "done").string()));
  const QString program = QCoreApplication::applicationFilePath();
  const QStringList arguments{"--gtest_filter=ObjectClipboardProcesses.*"};
  QProcess copier;
  environment.insert(kPartVariable, "copy");
  copier.setProcessEnvironment(environment);
  copier.start(program, arguments);
  ASSERT_TRUE(copier.waitForStarted(kestrava::test::kPatienceMs));
  bool copied = false;
  const QDeadlineTimer copying(kestrava::test::kPatienceMs);
  while (!copied && !copying.hasExpired()) {
    copier.waitForReadyRead(100);
    copied = copier.readAllStandardOutput().contains("copied") || copied;
  }
  ASSERT_TRUE(copied);
  QProcess paster;
  environment.insert(kPartVariable, "paste");
  paster.setProcessEnvironment(environment);
  paster.start(program, arguments);
  ASSERT_TRUE(paster.waitForFinished(kestrava::test::kPatienceMs));
  const std::string output = paster.readAllStandardOutput().toStdString();
  EXPECT_EQ(paster.exitCode(), 0) << paster.readAllStandardError().toStdString();
  std::ofstream(dir.path() / "done") << "done";
  copier.waitForFinished(kestrava::test::kPatienceMs);
  server.terminate();
  server.waitForFinished(5000);

  // What the paste side reports are the copied objects, selected.
  TVavodIvVect source;
  for (const int32_t h : kestrava::test::AddEveryKind(source)) source.SelectObject(h);
  TIEVectObjects expected;
  ASSERT_TRUE(expected.PasteObjectsBlock(IEVWriteClipboardBlock(source), 0, 0));
  EXPECT_NE(output.find(StateLines(expected)), std::string::npos) << output;
}

}  // namespace
