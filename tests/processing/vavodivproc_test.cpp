// Tests of the processing component: attachment, the undo and redo stacks with their limits,
// captions and sources, restoring into layers, the pixel-format preference rules and the
// selection frame.
#include "processing/vavodivproc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/processing/proc_fake_view.h"

namespace {

using kestrava::test::FakeProcView;

// Runs the component on small images, either attached directly or through the fake view, and
// checks pixels, stack counts and events. Most expectations rest on flat grey values: an image is
// painted, an operation or SaveUndo records it, the image changes, and the value read after Undo
// tells which state came back. Negative serves as the usual operation because its result is easy
// to predict, 10 becoming 245. Tests with a view change its fields and, where the current layer
// moves, may send ProcViewChanged themselves, as the fake doesn't do so.
void Paint(TIEBitmap& image, uint8_t value) {
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) image.SetPixelRGB(x, y, value * 0x010101u);
}

// One channel is enough, since Paint repeats its byte in all three: 10 becomes 0x0A0A0A.
uint8_t Red(TIEBitmap& image, int32_t x, int32_t y) { return image.GetPixelAsRGB(x, y).r; }

// The limit is left at its default here. The second operation pushes 245 and drops the entry with
// 10, so Undo can go back one step and no further.
TEST(VavodIvProc, UndoLimitOneKeepsTheStateBeforeTheLastOperation) {
  TIEBitmap image(4, 3, ie24RGB);
  Paint(image, 10);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  proc.Negative();   // 10 -> 245
  proc.IntensityRGBall(5, 0, 0);  // 245 -> 250
  ASSERT_EQ(proc.UndoCount(), 1);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "IntensityRGBall 5,0,0");
  proc.Undo();
  EXPECT_EQ(Red(image, 0, 0), 245);
  EXPECT_EQ(proc.UndoCount(), 1);  // the entry stays until ClearUndo
  proc.ClearUndo();
  EXPECT_FALSE(proc.CanUndo());
}

// Covers both ways to an entry: an operation that saves by itself and a direct SaveUndo.
TEST(VavodIvProc, UndoLimitZeroRecordsNothingAndFiresNothing) {
  TIEBitmap image(4, 3, ie24RGB);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  proc.SetUndoLimit(0);
  int saves = 0;
  proc.OnSaveUndo = [&](TVavodIvProc&, TIEUndoSource) { ++saves; };
  proc.Negative();
  proc.SaveUndo(TIEUndoSource::ieuImage);
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(saves, 0);
}

TEST(VavodIvProc, ThinImagesMakeNoImageEntries) {
  TIEBitmap image(1, 5, ie24RGB);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  std::vector<TIEUndoSource> saved;
  proc.OnSaveUndo = [&](TVavodIvProc&, TIEUndoSource s) { saved.push_back(s); };
  proc.SaveUndo(TIEUndoSource::ieuImage);  // direct: no entry, but the event fires
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(saved.size(), 1u);
  // The list still holds the event of the direct call, so a further event would make its size 2.
  proc.Negative();  // captioned: checks the size first, so no event either
  EXPECT_EQ(proc.UndoCount(), 0);
  EXPECT_EQ(saved.size(), 1u);
}

TEST(VavodIvProc, UndoWithRedoKeepsTheEntryAndPushesTheCurrentState) {
  TIEBitmap image(4, 3, ie24RGB);
  Paint(image, 10);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  proc.SetUndoLimit(5);
  proc.Negative();
  proc.UndoAt(0, true);
  // Restoring doesn't pop the entry, so the same position can be undone again; the 245 replaced by
  // it waits on the redo stack.
  EXPECT_EQ(proc.UndoCount(), 1);
  ASSERT_EQ(proc.RedoCount(), 1);
  EXPECT_EQ(Red(image, 1, 1), 10);
  proc.Redo();
  EXPECT_EQ(Red(image, 1, 1), 245);
}

// The caller's tag goes with each entry: restoring an entry (undo or redo) brings back the tag
// the image had when the entry was pushed, also after the limit has dropped the oldest entries.
TEST(VavodIvProc, EntriesKeepTheTagOfTheImageTheyHold) {
  TIEBitmap image(4, 3, ie24RGB);
  Paint(image, 0);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  proc.SetUndoLimit(2);
  // Each step saves the state before painting: (0, tag 0), (10, tag 1), then (20, tag 2), which
  // pushes out the first. The live image ends as 30 with tag 3.
  for (int32_t step = 1; step <= 3; ++step) {
    proc.SaveUndo(TIEUndoSource::ieuImage);
    Paint(image, uint8_t(10 * step));
    proc.UndoTag = step;
  }
  ASSERT_EQ(proc.UndoCount(), 2);  // the first entry (0, tag 0) is gone
  proc.UndoAt(0, true);  // the current state (30, tag 3) goes to the redo stack
  EXPECT_EQ(Red(image, 0, 0), 20);
  EXPECT_EQ(proc.UndoTag, 2);
  // Position 1 is the older entry. This undo passes false, so the redo stack still has 30 with tag
  // 3 on top for the Redo below.
  proc.UndoAt(1, false);
  EXPECT_EQ(Red(image, 0, 0), 10);
  EXPECT_EQ(proc.UndoTag, 1);
  proc.Redo();
  EXPECT_EQ(Red(image, 0, 0), 30);
  EXPECT_EQ(proc.UndoTag, 3);
  proc.UndoAt(2, false);  // out of range: nothing
  EXPECT_EQ(proc.UndoTag, 3);
}

TEST(VavodIvProc, PositionsCountFromTheNewestAndIndexesFromTheOldest) {
  TIEBitmap image(4, 3, ie24RGB);
  FakeProcView view;
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&view);
  proc.SetUndoLimit(5);
  proc.SaveUndoCaptioned("first", TIEUndoSource::ieuImage);
  proc.SaveUndoCaptioned("second", TIEUndoSource::ieuSelection);
  std::string caption = "unchanged";
  // GetUndoCaption and ClearUndoAt take positions, with 0 the newest; GetUndoSource takes indexes,
  // with 0 the oldest. With two entries, position 1 and index 0 are the same one.
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "second");
  proc.GetUndoCaption(2, caption);
  EXPECT_EQ(caption, "second");  // out of range: left alone
  EXPECT_EQ(proc.GetUndoSource(0), TIEUndoSource::ieuImage);
  EXPECT_EQ(proc.GetUndoSource(1), TIEUndoSource::ieuSelection);
  EXPECT_EQ(proc.GetUndoSource(2), TIEUndoSource::ieuUnknown);
  proc.ClearUndoAt(1);  // the oldest
  // The selection entry moved from index 1 to 0, which proves that the image entry was the one
  // removed.
  EXPECT_EQ(proc.GetUndoSource(0), TIEUndoSource::ieuSelection);
}

TEST(VavodIvProc, ImageUndoGoesBackIntoItsLayerOrTheLastOneLeft) {
  FakeProcView view(3);
  view.Current = 2;
  Paint(*view.Layers[0]->image, 0);
  Paint(*view.Layers[2]->image, 40);
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&view);
  proc.SaveUndo(TIEUndoSource::ieuImage);
  Paint(*view.Layers[2]->image, 90);
  view.Current = 0;
  // The component now works on layer 0, so the undo has to find layer 2 from the entry and not
  // from the current layer.
  view.Client->ProcViewChanged();
  proc.Undo();
  EXPECT_EQ(Red(*view.Layers[2]->image, 0, 0), 40);
  EXPECT_EQ(Red(*view.Layers[0]->image, 0, 0), 0);

  // Destroys the layer the entry came from. The entry is still on the stack after the first Undo,
  // so the second one restores the same 40, now into the one layer left.
  view.Layers.resize(1);
  Paint(*view.Layers[0]->image, 7);
  view.Client->ProcViewChanged();
  proc.Undo();
  EXPECT_EQ(Red(*view.Layers[0]->image, 0, 0), 40);
}

TEST(VavodIvProc, LayerUndoSkipsLayersThatAreGone) {
  FakeProcView view(3);
  // Different values per layer show which record went into which layer.
  for (int32_t i = 0; i < 3; ++i) view.Layers[size_t(i)]->property = 100 + i;
  view.Current = 1;
  Paint(*view.Layers[1]->image, 33);
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&view);
  proc.SaveUndo(TIEUndoSource::ieuFullLayer);
  for (auto& layer : view.Layers) layer->property = 0;
  Paint(*view.Layers[1]->image, 66);
  view.Layers.erase(view.Layers.begin());  // the bottom layer's GUID is gone
  // The former layer 1 is now at index 0. Matching by index would give it property 100; matching
  // by GUID gives it 101.
  view.Current = 0;
  // Counted from here, so that the check at the end covers the undo alone: one repaint for the
  // whole restore, not one for each layer.
  const int updates = view.Updates;
  proc.Undo();
  EXPECT_EQ(view.LayerLoads, 2);
  EXPECT_EQ(view.Layers[0]->property, 101);
  EXPECT_EQ(view.Layers[1]->property, 102);
  EXPECT_EQ(Red(*view.Layers[0]->image, 0, 0), 33);  // the full layer carried its image
  EXPECT_EQ(view.Updates, updates + 1);
}

TEST(VavodIvProc, SelectionUndoRestoresTheSelection) {
  FakeProcView view;
  // Row 0 is required, because the fake view streams no other row of the mask.
  view.Select(1, 0, 2, 0);
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&view);
  proc.SaveUndo(TIEUndoSource::ieuSelection);
  view.Selection.Clear();
  view.Selected = false;
  proc.Undo();
  EXPECT_TRUE(view.Selected);
  EXPECT_TRUE(view.Selection.IsPixelSelected(2, 0));
  // An unselected pixel is checked too, since a restore that selected everything would pass the
  // line before.
  EXPECT_FALSE(view.Selection.IsPixelSelected(0, 0));
}

TEST(VavodIvProc, SourcesThatNeedAnotherViewMakeNoEntry) {
  struct Case {
    TIEUndoSource source;
    bool pageView;
  };
  // The first two sources fail for want of a page view; the other three make no entry even with
  // one.
  const Case cases[] = {{TIEUndoSource::ieuSelection, false}, {TIEUndoSource::ieuLayer, false},
                        {TIEUndoSource::ieuObject, true}, {TIEUndoSource::ieuObjectsAndLayers, true},
                        {TIEUndoSource::ieuUnknown, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.source));
    FakeProcView view(1, c.pageView);
    TVavodIvProc proc(true);
    proc.SetAttachedVavodIv(&view);
    int events = 0;
    proc.OnSaveUndo = [&](TVavodIvProc&, TIEUndoSource) { ++events; };
    proc.SaveUndo(c.source);
    EXPECT_EQ(proc.UndoCount(), 0);
    // The event reports the request, not a stored entry, so it fires although the stack stays
    // empty.
    EXPECT_EQ(events, 1);
  }
}

TEST(VavodIvProc, FormatsAreConvertedByThePreferenceTable) {
  struct Case {
    TIEPixelFormat start;
    TIEPixelFormatSet allowed;
    bool autoConvert;
    bool result;
    TIEPixelFormat end;
  };
  // Columns: start format, allowed set, conversion switch, expected return value, expected format
  // afterwards. A refusal must return false and leave the format as it was.
  const Case cases[] = {
      {ie1g, {ie24RGB}, true, true, ie24RGB},   // the first allowed entry of the ie1g row
      {ie8p, {ie1g}, true, true, ie1g},         // no entry of the ie8p row: ie32RGB downwards
      {ie8p, {ie24RGB}, false, false, ie8p},    // conversion off: nothing
      {ie8g, {ie16g, ie24RGB}, true, true, ie16g},
      {ie24RGB, {}, true, true, ie24RGB},       // empty set: any format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.start));
    TIEBitmap image(3, 2, c.start);
    TVavodIvProc proc;
    proc.AttachBitmap(&image);
    proc.AutoConvertFormat = c.autoConvert;
    EXPECT_EQ(proc.BeginImageAccess(c.allowed), c.result);
    EXPECT_EQ(image.GetPixelFormat(), c.end);
  }
}

TEST(VavodIvProc, RefusedFormatKeepsTheUndoEntryOfTheFrame) {
  TIEBitmap image(3, 2, ie8p);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  // ConvertToGray can't work on ie8p directly, and with conversion off it is refused after the
  // undo entry is made. The entry remains, but the finish event doesn't fire.
  proc.AutoConvertFormat = false;
  int finished = 0;
  proc.OnFinishWork = [&](TVavodIvProc&) { ++finished; };
  proc.ConvertToGray();
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(image.GetPixelFormat(), ie8p);
}

TEST(VavodIvProc, OperationsWorkOnTheSelectedPixelsOnly) {
  FakeProcView view;
  Paint(*view.Layers[0]->image, 10);
  // Selects two pixels in the middle row, leaving unselected neighbours on every side to show any
  // spill.
  view.Select(1, 1, 2, 1);
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&view);
  std::vector<int32_t> progress;
  proc.OnProgress = [&](void* sender, int32_t p) {
    EXPECT_EQ(sender, &proc);
    progress.push_back(p);
  };
  proc.Negative();
  TIEBitmap& image = *view.Layers[0]->image;
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Red(image, x, y), (y == 1 && (x == 1 || x == 2)) ? 245 : 10);
  // The steps in between are left open; what counts is that the last report is 100.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_GE(view.Notifies, 1);

  // An empty mask with an active selection works on the whole image.
  view.Selection.Clear();
  proc.Negative();
  EXPECT_EQ(Red(image, 0, 0), 245);
}

TEST(VavodIvProc, AStripHasNoSelectionAndNoLayers) {
  FakeProcView strip(1, false);
  // The fake holds a mask with one pixel selected, but as a strip it returns no page view, so the
  // mask can't be reached. Pixel (3, 2) lies outside it and must change all the same.
  strip.Select(0, 0, 0, 0);
  Paint(*strip.Layers[0]->image, 10);
  TVavodIvProc proc(true);
  proc.SetAttachedVavodIv(&strip);
  proc.Negative();
  EXPECT_EQ(Red(*strip.Layers[0]->image, 3, 2), 245);
  proc.Undo();
  EXPECT_EQ(Red(*strip.Layers[0]->image, 3, 2), 10);
}

TEST(VavodIvProc, AttachmentFollowsTheViewAndSurvivesItsDestruction) {
  // Declared before the view, and so outliving it, which is the case under test. The tests above
  // declare the view first, so that there the component goes first.
  TVavodIvProc proc(true);
  auto view = std::make_unique<FakeProcView>(2);
  proc.SetAttachedVavodIv(view.get());
  EXPECT_EQ(proc.GetIEBitmap(), view->Layers[0]->image.get());
  view->Current = 1;
  // Tells the component that the current layer moved, so that it takes up the other bitmap.
  view->Client->ProcViewChanged();
  EXPECT_EQ(proc.GetIEBitmap(), view->Layers[1]->image.get());
  proc.SetBackground(clRed);
  EXPECT_EQ(view->Background, clRed);
  // The view's destructor calls ProcViewDestroying, on which the component must drop its pointer
  // to the view and to the layer's bitmap.
  view.reset();
  EXPECT_EQ(proc.GetAttachedVavodIv(), nullptr);
  EXPECT_EQ(proc.GetBackground(), clBlack);  // the own background again
  // The component falls back to a bitmap of its own, so GetIEBitmap can be dereferenced even when
  // nothing is attached.
  EXPECT_TRUE(proc.GetIEBitmap()->IsEmpty());
  proc.Negative();  // on the own empty image: nothing, no crash
}

}  // namespace
