// TVavodIvIO as a component: what it works on (own image, a bare image, a view), its
// properties, its events, and the worker-thread mode with its reports, refusals and aborts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "tests/io/io_fakes.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using ::testing::ElementsAre;

using AttachTest = IOUnitTest;

// Ownership follows attachment: a component made without an image works on one it owns, one made
// over a bitmap only borrows it, and detaching switches it to an owned image again.
TEST_F(AttachTest, OwnImageBareImageAndBack) {
  TVavodIvIO io;
  EXPECT_TRUE(io.GetOwnsIEBitmap());
  ASSERT_NE(io.GetIEBitmap(), nullptr);

  // Declared before forImage and therefore destroyed after it, so the borrowed pointer stays valid
  // while the component uses it.
  TIEBitmap image;
  TVavodIvIO forImage(image);
  EXPECT_EQ(forImage.GetIEBitmap(), &image);
  EXPECT_FALSE(forImage.GetOwnsIEBitmap());
  forImage.SetAttachedIEBitmap(nullptr);
  EXPECT_TRUE(forImage.GetOwnsIEBitmap()) << "detached, the component works on an image of its own";
  EXPECT_NE(forImage.GetIEBitmap(), &image);
}

TEST_F(AttachTest, ViewGivesItsImageAndFollowsResolutionBothWays) {
  FakeView view;
  TVavodIvIO io;
  io.SetAttachedVavodIv(&view);
  EXPECT_EQ(view.client != nullptr, true);
  EXPECT_EQ(io.GetIEBitmap(), view.image.get());
  EXPECT_FALSE(io.GetOwnsIEBitmap());

  // The record's resolution reaches the view ...
  io.Params().SetDpiX(150);
  io.Params().SetDpiY(75);
  EXPECT_EQ(view.dpiX, 150);
  EXPECT_EQ(view.dpiY, 75);
  // ... and the view's new image and resolution reach the component.
  view.image = std::make_unique<TIEBitmap>(8, 8, ie8g);
  // These are plain writes to the fake's fields; the component is expected to pick up the new
  // image and resolution through the ViewImageChanged call below.
  view.dpiX = 600;
  view.dpiY = 300;
  view.client->ViewImageChanged();
  EXPECT_EQ(io.GetIEBitmap(), view.image.get());
  EXPECT_EQ(io.Params().DpiX, 600);
  EXPECT_EQ(io.Params().DpiY, 300);

  // Nothing to attach while a view is attached changes nothing.
  io.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io.GetAttachedVavodIv(), &view);
  EXPECT_NE(view.client, nullptr);

  // Unlike the null above, a real bitmap displaces the view, and the view must lose its client so
  // that it no longer calls a component that has left it.
  TIEBitmap bare;
  io.SetAttachedIEBitmap(&bare);
  EXPECT_EQ(io.GetAttachedVavodIv(), nullptr);
  EXPECT_EQ(view.client, nullptr);
  EXPECT_EQ(io.GetIEBitmap(), &bare);

  // A null view does detach, whereas a null bitmap did not. It also leaves io on its own image
  // before bare, declared later than io, is destroyed.
  io.SetAttachedVavodIv(&view);
  io.SetAttachedVavodIv(nullptr);
  EXPECT_EQ(view.client, nullptr);
  EXPECT_TRUE(io.GetOwnsIEBitmap());
}

TEST_F(AttachTest, DestroyedViewIsForgotten) {
  TVavodIvIO io;
  {
    // The inner scope ends the view's life while it is still attached, so the component must drop
    // its pointer without any detach call from the test.
    FakeView view;
    io.SetAttachedVavodIv(&view);
  }
  EXPECT_EQ(io.GetAttachedVavodIv(), nullptr);
  EXPECT_TRUE(io.GetOwnsIEBitmap());
  io.Params().SetDpiX(200);  // must not reach the destroyed view
  EXPECT_TRUE(io.PrepareBitmap());
}

using PropertiesTest = IOUnitTest;

TEST_F(PropertiesTest, BackgroundIsTheViewsWhileOneIsAttached) {
  TVavodIvIO io;
  io.SetBackground(clBlue);
  EXPECT_EQ(io.GetBackground(), clBlue);
  FakeView view;
  io.SetAttachedVavodIv(&view);
  // The fake's own colour is clRed, so the blue stored before attaching is hidden, not copied to
  // the view.
  EXPECT_EQ(io.GetBackground(), clRed);
  io.SetBackground(clLime);
  EXPECT_EQ(view.background, clRed) << "a write leaves the view's colour alone";
  EXPECT_EQ(io.GetBackground(), clRed);
}

TEST_F(PropertiesTest, NativePixelFormatAndBWConversionReachTheirHolders) {
  TIEBitmap image;
  TVavodIvIO io(image);
  io.SetNativePixelFormat(true);
  EXPECT_TRUE(io.Params().IsNativePixelFormat);
  EXPECT_TRUE(io.GetNativePixelFormat());
  io.SetBWConversion(0);
  EXPECT_EQ(image.BWConversion, 0);
  // The component has to remember the setting itself: the image that received it is detached here,
  // and the replacement is a different object.
  io.SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io.GetIEBitmap()->BWConversion, 0) << "a new own image takes the setting";
}

TEST_F(PropertiesTest, PrepareBitmapChecksThePixelFormat) {
  TIEBitmap image(3, 3, ie24RGB);
  TVavodIvIO io(image);
  // Without a list the 24-bit image is accepted as it is. With a list its format must be among
  // those given, so {ie1g} fails and {ie1g, ie24RGB} passes.
  EXPECT_TRUE(io.PrepareBitmap());
  EXPECT_FALSE(io.PrepareBitmap({ie1g}));
  EXPECT_TRUE(io.PrepareBitmap({ie1g, ie24RGB}));
}

// A resolution below 2 is none the page can be measured by: both axes take the default (a
// 2 dpi kept beside a guessed 300 would make the page's pixels square from the guess), and the
// record says so; two usable resolutions stay.
TEST_F(PropertiesTest, EnsureValidDpiReplacesResolutionsBelowTwo) {
  TVavodIvIO io;
  // Only X is unusable here, as 2 is the lowest value accepted, yet Y is replaced too. The later
  // pair 2 and 150 passes untouched and ends with DpiDefaulted false.
  io.Params().SetDpiX(1);
  io.Params().SetDpiY(2);
  io.EnsureValidDPI();
  EXPECT_EQ(io.Params().DpiX, IEDefaultDpiX);
  EXPECT_EQ(io.Params().DpiY, IEDefaultDpiY);
  EXPECT_TRUE(io.Params().DpiDefaulted);
  io.Params().SetFileDpi(2, 150);
  io.EnsureValidDPI();
  EXPECT_EQ(io.Params().DpiX, 2);
  EXPECT_EQ(io.Params().DpiY, 150);
  EXPECT_FALSE(io.Params().DpiDefaulted);
}

using EventsTest = IOUnitTest;

TEST_F(EventsTest, ProgressWithoutHandlerGoesNowhere) {
  FakeView view;
  FakeSink sink;
  view.sink = &sink;
  TVavodIvIO io;
  io.SetAttachedVavodIv(&view);
  io.DoProgress(40);
  io.DoFinishWork();
  EXPECT_TRUE(sink.Events().empty());

  std::vector<std::string> seen;
  io.OnProgress = [&](TVavodIvIO& sender, int32_t percent) {
    EXPECT_EQ(&sender, &io);
    seen.push_back("progress " + std::to_string(percent));
  };
  io.OnFinishWork = [&](TVavodIvIO&) { seen.push_back("finish"); };
  // Only 40 is reported by hand: DoFinishWork adds the "progress 100" itself before it calls the
  // finish handler, hence three entries from two calls.
  io.DoProgress(40);
  io.DoFinishWork();
  EXPECT_THAT(seen, ElementsAre("progress 40", "progress 100", "finish"));
  EXPECT_TRUE(sink.Events().empty()) << "on the caller's thread the sink is not used";

  // The count covers the whole test, so 1 also shows that the DoProgress and DoFinishWork calls
  // above did not notify the view.
  io.UpdateAttachedImage();
  EXPECT_EQ(view.notifies, 1);
}

// ---------------------------------------------------------------------------------------------
// The worker thread

class AsyncTest : public IOUnitTest {
 protected:
  // The base fixture is set up before the format is created, and TearDown goes in reverse, so
  // format_ exists only while the base set-up is in force.
  void SetUp() override {
    IOUnitTest::SetUp();
    format_ = std::make_unique<GatedFormat>();
    file_ = (dir_ / "page.blk").string();
    WriteFileBytes(file_, {1, 2, 3});
  }
  void TearDown() override {
    format_.reset();
    IOUnitTest::TearDown();
  }
  TempDir dir_;
  std::unique_ptr<GatedFormat> format_;
  std::string file_;
};

// Asynchronous alone does not start a worker: with an image of its own the component loads within
// the call, so the results can be checked without waiting.
TEST_F(AsyncTest, OwnImageRunsOnTheCallersThread) {
  TVavodIvIO io;
  io.Asynchronous = true;
  // A default-constructed id equals that of no running thread, so the comparison below also fails
  // if the handler was never called.
  std::thread::id finishedOn;
  io.OnFinishWork = [&](TVavodIvIO&) { finishedOn = std::this_thread::get_id(); };
  io.LoadFromFile(file_);
  EXPECT_EQ(finishedOn, std::this_thread::get_id());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 2);
  EXPECT_FALSE(io.IsBusy());
}

TEST_F(AsyncTest, AttachedImageLoadsOnAWorkerThatReportsThroughTheSink) {
  TIEBitmap image;
  FakeSink sink;
  TVavodIvIO io(image);
  io.SetIOEventSink(&sink);
  io.Asynchronous = true;
  int directFinishes = 0;
  // Counts direct calls of the handler. It must stay 0, because with a sink set the worker's
  // finish arrives there instead.
  io.OnFinishWork = [&](TVavodIvIO&) { ++directFinishes; };
  io.OnProgress = [](TVavodIvIO&, int32_t) {};
  // The closed gate stops the worker inside the reader. Without it the load could be over before
  // the checks for a busy component and a still empty image.
  format_->Hold();

  io.LoadFromFile(file_);
  ASSERT_TRUE(format_->WaitEntered(1));
  EXPECT_TRUE(io.IsBusy());
  // The question is about the calling thread, so the answer is false here even while a worker
  // runs.
  EXPECT_FALSE(io.IsInIOThread());
  EXPECT_EQ(image.GetWidth(), 0) << "the call returned before the image was read";
  format_->Open();
  ASSERT_TRUE(sink.WaitFinish());
  // The finish event is sent by the worker itself, which may still be winding down; only after
  // this wait is IsBusy certain to be false.
  io.WaitForIOThreads();

  EXPECT_FALSE(io.IsBusy());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(directFinishes, 0);
  const std::vector<std::string> events = sink.Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "progress 0");
  EXPECT_EQ(events.back(), "finish");
  EXPECT_NE(std::find(events.begin(), events.end(), "image 300x300"), events.end());
  for (std::thread::id id : sink.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(AsyncTest, QueuedFunctionReturnsMinusOne) {
  TIEBitmap image;
  TVavodIvIO io(image);
  io.Asynchronous = true;
  // The call returns before the result is known, so -1 stands for "queued". The failure shows only
  // in Aborting, once the worker has ended.
  EXPECT_EQ(io.LoadFromFileTIFF((dir_ / "missing.tif").string()), -1);
  io.WaitForIOThreads();
  EXPECT_TRUE(io.Aborting) << "the worker found no file";
}

TEST_F(AsyncTest, SecondOperationWhileOneRunsIsRefused) {
  TIEBitmap image;
  TVavodIvIO io(image);
  io.Asynchronous = true;
  int finishes = 0;
  io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
  format_->Hold();
  io.LoadFromFile(file_);
  ASSERT_TRUE(format_->WaitEntered(1));
  // The gate is still closed, so the first load is certainly running. This load and the save below
  // are dropped, not queued: one entry, one finish, an empty stream, and the running load's
  // Aborting flag stays false.
  io.LoadFromFile(file_);
  TMemoryStream out;
  io.SaveToStreamAsFormat(out, ioTIFF);
  format_->Open();
  io.WaitForIOThreads();
  EXPECT_EQ(format_->Entered(), 1);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(out.Size(), 0);
  EXPECT_FALSE(io.Aborting);

  io.LoadFromFile(file_);  // the worker is free again
  io.WaitForIOThreads();
  EXPECT_EQ(format_->Entered(), 2);
}

TEST_F(AsyncTest, RequestAbortStopsTheRunningOperation) {
  TIEBitmap image;
  TVavodIvIO io(image);
  io.Asynchronous = true;
  format_->Hold();
  io.LoadFromFile(file_);
  ASSERT_TRUE(format_->WaitEntered(1));
  // Requested while the reader is held at the gate, so the abort is in place before the first row
  // and none is read.
  io.RequestAbort();
  format_->Open();
  io.WaitForIOThreads();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(format_->RowsRead(), 0);

  io.RequestAbort();  // nothing runs: ignored
  // A new load starts with the flag cleared, and the idle request above does not carry over to it:
  // both rows are read.
  io.LoadFromFile(file_);
  io.WaitForIOThreads();
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(format_->RowsRead(), 2);
}

TEST_F(AsyncTest, ProgressHandlerAbortsOnTheCallersThread) {
  TVavodIvIO io;
  io.OnProgress = [](TVavodIvIO& sender, int32_t percent) {
    // The picture has two rows. The handler raises the flag once progress reaches 50, after the
    // first row, and the load ends before the second, so RowsRead is 1.
    if (percent >= 50) sender.Aborting = true;
  };
  io.LoadFromFile(file_);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(format_->RowsRead(), 1);
}

TEST_F(AsyncTest, ReaderErrorBecomesTheAbortFlag) {
  TVavodIvIO io;
  // The reader's exception must not leave LoadFromFile; it ends up as Aborting, and the finish is
  // still reported once.
  format_->throwOnRead = true;
  int finishes = 0;
  io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
  io.LoadFromFile(file_);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finishes, 1);
}

TEST_F(AsyncTest, DestructionWaitsForTheWorker) {
  TIEBitmap image;
  {
    TVavodIvIO io(image);
    io.Asynchronous = true;
    format_->Hold();
    io.LoadFromFile(file_);
    ASSERT_TRUE(format_->WaitEntered(1));
    // No wait follows on purpose: leaving the scope destroys io with the load possibly unfinished,
    // and the destructor must let it complete. Both rows and the width of 2 prove it was neither
    // cut short nor aborted.
    format_->Open();
  }
  EXPECT_EQ(format_->RowsRead(), 2);
  EXPECT_EQ(image.GetWidth(), 2);
}

TEST_F(AsyncTest, ViewIsNotTouchedFromTheWorker) {
  FakeView view;
  FakeSink sink;
  // The sink is reached through the attached view here, not through SetIOEventSink.
  view.sink = &sink;
  TVavodIvIO io;
  io.SetAttachedVavodIv(&view);
  io.Asynchronous = true;
  io.OnFinishWork = [](TVavodIvIO&) {};
  // Forgets the accesses made while attaching, so that the thread check below covers only the
  // load.
  view.dpiThreads.clear();
  io.LoadFromFile(file_);
  ASSERT_TRUE(sink.WaitFinish());
  io.WaitForIOThreads();
  EXPECT_EQ(view.notifies, 0);
  for (std::thread::id id : view.dpiThreads) EXPECT_EQ(id, std::this_thread::get_id());
  // The worker does fill the view's image with pixels; what it must leave alone is the view
  // itself, its notification and its resolution.
  EXPECT_EQ(view.image->GetWidth(), 2);
  const std::vector<std::string> events = sink.Events();
  EXPECT_NE(std::find(events.begin(), events.end(), "finish"), events.end());
}

}  // namespace
}  // namespace kestrava::test
