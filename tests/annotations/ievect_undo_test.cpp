// Tests of object undo (the view's own list and the processing component's, for objects and
// for layers with objects), of the image-and-objects bundle in streams and files, and of
// copying objects between views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>

#include <cstring>
#include <memory>
#include <vector>

#include "annotations/ievect.h"
#include "annotations/ievectunit.h"
#include "core/iebitmap.h"
#include "core/iestreams.h"
#include "io/iocontenttests.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"
#include "tests/annotations/iev_objects.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

// What annotation data keeps of every object, in drawing order, an object a line.
std::vector<std::string> State(const TIEVectObjects& layer) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < layer.ObjectCount(); ++i) {
    // Objects are fetched by position, so two views, or one view before and after an undo, compare
    // equal when their stored data match, whatever handles the objects have. Compact JSON makes
    // each object a single string, so a mismatch points at one entry of the list.
    const QJsonObject o = kestrava::test::StoredJson(*layer.GetObjRecord(layer.GetObjectHandle(i)));
    out.push_back(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString());
  }
  return out;
}

// Each test gets a fresh view with a white page of 120 by 80 pixels and no objects. The
// application object has to exist before the view, which is a widget.
class ObjectUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrava::test::EnsureQtApplication<QApplication>();
    view = std::make_unique<TVavodIvVect>();
    TIEBitmap page(120, 80, ie24RGB);
    page.Fill(double{clWhite});
    view->AssignImage(page);
  }

  int32_t AddBox(int32_t x) {
    return view->AddObjectCopy(kestrava::test::TestRecord(vokBox, x));
  }

  std::unique_ptr<TVavodIvVect> view;
};

TEST_F(ObjectUndo, TheListKeepsItsLimitAndRestoresWithoutLosingTheEntry) {
  // The callback logs the source of each snapshot reported, which lets the end of this part check
  // that undoing and discarding report none.
  std::vector<TIEUndoSource> saved;
  view->OnSaveUndo = [&](TVavodIvVect&, TIEUndoSource source) { saved.push_back(source); };
  AddBox(1);
  view->SaveObjUndo();
  AddBox(2);
  view->SaveObjUndo();  // limit 1: only this one stays
  // The same two boxes that the remaining snapshot holds, so this is what an undo has to produce.
  const std::vector<std::string> two = State(*view);
  AddBox(3);
  EXPECT_EQ(view->GetObjUndoCount(), 1);
  view->UndoObjects();
  EXPECT_EQ(State(*view), two);
  // A second change and a second undo show that restoring leaves the entry in the list. Only
  // DiscardLastObjUndo takes it out.
  AddBox(4);
  view->UndoObjects();
  EXPECT_EQ(State(*view), two);
  EXPECT_EQ(view->GetObjUndoCount(), 1);
  view->DiscardLastObjUndo();
  EXPECT_EQ(view->GetObjUndoCount(), 0);
  view->UndoObjects();  // nothing to restore
  EXPECT_EQ(State(*view), two);
  EXPECT_EQ(saved, (std::vector<TIEUndoSource>{TIEUndoSource::ieuObject, TIEUndoSource::ieuObject}));

  // A longer list: positions count from the newest; a limit of 0 keeps and says nothing.
  view->ObjUndoLimit = 3;
  // Four saves at a limit of 3 push out the oldest, states[0]. Counted from the newest, position 0
  // is then states[3], position 1 is states[2] and position 2 is states[1].
  std::vector<std::vector<std::string>> states;
  for (int i = 0; i < 4; ++i) {
    AddBox(10 + i);
    states.push_back(State(*view));
    view->SaveObjUndo();
  }
  EXPECT_EQ(view->GetObjUndoCount(), 3);
  view->UndoObjectsAt(2);
  EXPECT_EQ(State(*view), states[1]);
  // With three entries the last position is 2, so 3 lies just past the end and leaves the objects
  // as they were.
  view->UndoObjectsAt(3);
  EXPECT_EQ(State(*view), states[1]);
  // The list is emptied first, so that the count of 0 below can only mean that the save kept
  // nothing.
  view->ClearObjUndo();
  view->ObjUndoLimit = 0;
  saved.clear();
  view->SaveObjUndo();
  EXPECT_EQ(view->GetObjUndoCount(), 0);
  EXPECT_TRUE(saved.empty());
}

TEST_F(ObjectUndo, AutomaticSnapshotsGoToTheViewOrToTheProcessingComponent) {
  const int32_t a = AddBox(1);
  const int32_t b = AddBox(2);
  // Off: no snapshot.
  view->RemoveObject(b);
  EXPECT_FALSE(view->GetLastAutoUndo());
  EXPECT_EQ(view->GetObjUndoCount(), 0);
  // Had the removal left a snapshot, this would bring the second box back and the count would be
  // 2.
  view->UndoObjects();
  ASSERT_EQ(view->ObjectCount(), 1);
  // Separated: the view's list.
  view->AddObjectCopy(*view->GetObjRecord(a));
  view->ObjAutoUndo = true;
  view->ObjUndoLimit = 20;
  const std::vector<std::string> before = State(*view);
  // The automatic snapshot is taken ahead of the removal, so undoing gives back the state with
  // both objects.
  view->RemoveObject(a);
  EXPECT_TRUE(view->GetLastAutoUndo());
  EXPECT_EQ(view->GetObjUndoCount(), 1);
  EXPECT_EQ(view->Proc().UndoCount(), 0);
  view->UndoObjects();
  EXPECT_EQ(State(*view), before);
  // Shared: an object entry of the processing component, none in the view's list.
  view->ObjUndoMode = TIEVUndoMode::ieumShared;
  view->Proc().SetUndoLimit(5);
  view->ClearObjects();
  // The one entry is still that of the earlier removal, since undoing did not use it up.
  // ClearObjects added its snapshot to the other list only.
  EXPECT_EQ(view->GetObjUndoCount(), 1);
  ASSERT_EQ(view->Proc().UndoCount(), 1);
  EXPECT_EQ(view->Proc().GetUndoSource(0), TIEUndoSource::ieuObject);
  EXPECT_EQ(view->ObjectCount(), 0);
  view->Proc().Undo();
  EXPECT_EQ(State(*view), before);
}

TEST_F(ObjectUndo, LayersAndObjectsComeBackTogether) {
  view->Proc().SetUndoLimit(3);
  kestrava::test::AddEveryKind(*view);
  const std::vector<std::string> objects = State(*view);
  view->GetIEBitmap()->SetPixelRGB(5, 5, 0x00FF00);
  // The snapshot comes after the green pixel and before the added layer, the overwritten pixel and
  // the clearing, so one Undo has to reverse all three.
  view->Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  ASSERT_EQ(view->Proc().UndoCount(), 1);
  view->LayersAdd();
  view->GetLayer(0)->GetBitmap()->SetPixelRGB(5, 5, 0x0000FF);
  view->ClearObjects();
  view->Proc().Undo();
  EXPECT_EQ(view->LayersCount(), 1);
  EXPECT_EQ(view->GetLayer(0)->GetBitmap()->GetPixelAsRGB(5, 5), (TIERGBTriple{0, 0xFF, 0}));
  EXPECT_EQ(State(*view), objects);
  // Objects alone, by the processing component.
  view->Proc().SaveUndo(TIEUndoSource::ieuObject);
  // Only objects change here, because an entry of this source is being tested for the objects
  // alone.
  view->RemoveObject(view->GetObjectHandle(0));
  view->Proc().Undo();
  EXPECT_EQ(State(*view), objects);
}

TEST_F(ObjectUndo, TheBundleHoldsLayersAndObjectsAndLoadsWholeOrNotAtAll) {
  kestrava::test::AddEveryKind(*view);
  view->LayersAdd();
  view->GetLayer(1)->Name = "over";
  TMemoryStream stream;
  view->SaveImageAndObjectsToStream(stream, ieLayersRawCompressed);
  // The first four bytes give where the objects start.
  int32_t offset = 0;
  std::memcpy(&offset, stream.Memory(), 4);
  stream.SetPosition(offset);
  EXPECT_TRUE(IsIEVStream(stream));
  // The stream is rewound because the bundle is recognised from its start. The test must leave the
  // position at 0, ready for a load.
  stream.SetPosition(0);
  EXPECT_TRUE(IsImageAndObjectsStream(stream));
  EXPECT_EQ(stream.Position(), 0);

  TVavodIvVect other;
  other.AddObjectCopy(kestrava::test::TestRecord(vokEllipse, 5));
  const std::vector<std::string> otherObjects = State(other);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  const std::vector<uint8_t> good(bytes, bytes + stream.Size());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // The objects come last in the bundle, so cutting 9 bytes off the end damages them and leaves
  // the layers whole.
  std::vector<uint8_t> objectsCut(good.begin(), good.end() - 9);
  std::vector<uint8_t> layersDamaged = good;
  // The offset takes bytes 0 to 3, so byte 6 is the third byte of what follows it. Flipping all
  // its bits is sure to change it.
  layersDamaged[6] ^= 0xFF;  // in the layers stream's magic
  std::vector<uint8_t> offsetPastEnd = good;
  const int32_t past = static_cast<int32_t>(good.size()) + 5;
  std::memcpy(offsetPastEnd.data(), &past, 4);
  for (const Case& c : {Case{"objects cut", objectsCut}, Case{"layers damaged", layersDamaged},
                        Case{"offset past the end", offsetPastEnd}}) {
    SCOPED_TRACE(c.name);
    // The same view takes all three damaged bundles in turn. Each failed load must leave its
    // single layer and its ellipse untouched, even where the layers could be read before the
    // objects failed.
    TIEMemStream damaged(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    EXPECT_FALSE(other.LoadImageAndObjectsFromStream(damaged));
    EXPECT_EQ(other.LayersCount(), 1);
    EXPECT_EQ(State(other), otherObjects);
  }
  stream.SetPosition(0);
  ASSERT_TRUE(other.LoadImageAndObjectsFromStream(stream));
  EXPECT_EQ(other.LayersCount(), 2);
  EXPECT_EQ(other.GetLayer(1)->Name, "over");
  EXPECT_EQ(State(other), State(*view));
}

TEST_F(ObjectUndo, LayersAndAnnotationsFilesOpenAsImagesAndIntoViews) {
  IEInitVavodIvIOUnit();
  IEVectUnitStartup();
  kestrava::test::TempDir dir;
  const int32_t box = view->AddObjectCopy(kestrava::test::TestRecord(vokBox, 0));
  view->SetObjRect(box, {10, 10, 40, 30});
  view->SetObjBrushColor(box, clRed);
  // Full opacity and no highlighting let the box cover the page with its plain brush colour, which
  // the pixel checks below rely on.
  view->SetObjTransparency(box, 255);
  view->SetObjHighlight(box, false);
  view->GetIEBitmap()->Fill(double{clBlue});
  const std::string file = (dir / "page.all").string();
  {
    TMemoryStream stream;
    view->SaveImageAndObjectsToStream(stream, ieLayersRawCompressed);
    stream.SaveToFile(file);
  }
  TIEBitmap image;
  TVavodIvIO io(image);
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioALL);
  EXPECT_EQ(image.GetWidth(), 120);
  // The triples list blue first, then green and red. The point (70, 60) lies outside the box,
  // which spans 10 to 40 across and 10 to 30 down, while (25, 20) is its centre.
  EXPECT_EQ(image.GetPixelAsRGB(70, 60), (TIERGBTriple{255, 0, 0}));  // the page, blue
  EXPECT_EQ(image.GetPixelAsRGB(25, 20), (TIERGBTriple{0, 0, 255}));  // the box, red
  TVavodIvVect other;
  other.IO().LoadFromFile(file);
  ASSERT_FALSE(other.IO().Aborting);
  EXPECT_EQ(other.ObjectCount(), 1);
  // Loaded into a view, the box stays an object and is not painted into the page, so the pixel
  // under it is still blue.
  EXPECT_EQ(other.GetIEBitmap()->GetPixelAsRGB(25, 20), (TIERGBTriple{255, 0, 0}));
  IEVectUnitShutdown();
  IEFinalizeVavodIvIOUnit();
}

TEST_F(ObjectUndo, CopiesBetweenViewsTakeTheirOwnPictures) {
  const std::vector<int32_t> handles = kestrava::test::AddEveryKind(*view);
  TVavodIvVect other;
  // The target already owns a picture, so a copy that carried over the source's bitmap index
  // unchanged could end up showing the wrong one.
  const int32_t first = other.AddObjectCopy(kestrava::test::TestRecord(vokBitmap, 1));
  TIEBitmap picture;
  kestrava::test::FillTestPicture(picture, 5, 5, false);
  other.SetObjBitmap(first, &picture);
  const int32_t entries = other.SharedBitmapCount();
  // The handles come in the order of the kinds, which start at 1, hence the index one less than
  // the kind.
  const int32_t copy = view->CopyObjectTo(handles[vokBitmap - 1], other);
  const TIEVObjectRecord& r = *other.GetObjRecord(copy);
  EXPECT_EQ(other.SharedBitmapCount(), entries + 1);
  EXPECT_EQ(other.SharedBitmapReferences(r.BitmapIndex), 1);
  EXPECT_EQ(other.SharedBitmapReferences(other.GetObjRecord(first)->BitmapIndex), 1);
  // The copied picture is 24 pixels wide and the target's own is 5, so the width tells which one
  // the copy refers to.
  EXPECT_EQ(other.GetObjBitmap(copy)->GetWidth(), 24);
  EXPECT_EQ(r.UserData, view->GetObjRecord(handles[vokBitmap - 1])->UserData);
  // No object has the handle 999, so nothing is copied and the result says so.
  EXPECT_EQ(view->CopyObjectTo(999, other), IEV_NO_OBJECT);

  // A whole view: Assign takes its objects and measure scale.
  view->SetMeasureScale(0.5);
  TVavodIvVect third;
  // This arc must be gone after Assign, which replaces the objects instead of adding to them.
  third.AddObjectCopy(kestrava::test::TestRecord(vokArc, 1));
  third.Assign(view.get());
  EXPECT_EQ(State(third), State(*view));
  EXPECT_EQ(third.GetMeasureScale(), 0.5);
  // Assigning null empties the view of objects.
  third.Assign(nullptr);
  EXPECT_EQ(third.ObjectCount(), 0);
}

}  // namespace
