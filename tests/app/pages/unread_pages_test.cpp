// The rule for pages that could not be read, on a strip of its own: which pages a command takes
// by what it does with them, and what the user is told of the others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/pages/unread_pages.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

namespace {

TEST(UnreadPages, EachUseTakesWhatItCanAndNamesTheRest) {
  // Page 1 read; page 2 not read, its TIFF bytes kept; page 3 not read, its DCX (PCX) bytes kept;
  // page 4 not read, nothing kept; page 5 not read but given a picture of its own since.
  TIEMViewStore strip;
  TIEBitmap picture(8, 8, ie24RGB);
  for (int32_t i = 0; i < 5; ++i) {
    strip.InsertImage(i);
    strip.SetImage(i, picture);
  }
  TVavodIvMIO& mio = strip.GetMIO();
  mio.SetStoredPage(1, std::make_shared<TMemoryStream>(), true, ioTIFF);
  mio.SetStoredPage(2, std::make_shared<TMemoryStream>(), true, ioDCX);
  mio.SetStoredPage(3, nullptr, true);
  mio.SetStoredPage(4, std::make_shared<TMemoryStream>(), true, ioTIFF);
  mio.ForgetStoredPage(4);

  struct Case {
    TPageUse use;
    std::vector<int32_t> taken, left;
    std::string note;
  };
  const Case cases[] = {
      {TPageUse::WritesTIFF, {0, 1, 4}, {2, 3}, "Page(s) 3, 4 could not be read: they are left out."},
      {TPageUse::NeedsPicture, {0, 4}, {1, 2, 3}, "Page(s) 2, 3, 4 could not be read: they are left out."},
      {TPageUse::ChangesPicture, {0, 4}, {1, 2, 3},
       "Page(s) 2, 3, 4 could not be read: they are left as their file holds them."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.use));
    const TPagesTaken all = TakeReadablePages(mio, {0, 1, 2, 3, 4}, c.use);
    EXPECT_EQ(all.Taken, c.taken);
    EXPECT_EQ(all.Left, c.left);
    EXPECT_EQ(all.Note, c.note);
    // Pages that can all be taken: nothing to say, the order as given.
    const TPagesTaken read = TakeReadablePages(mio, {4, 0}, c.use);
    EXPECT_EQ(read.Taken, (std::vector<int32_t>{4, 0}));
    EXPECT_TRUE(read.Left.empty());
    EXPECT_TRUE(read.Note.empty());
  }
}

}  // namespace
