// The open dialogs' filters in both forms, and dialog placement over the main window.
#include "app/files/dialog_filters.h"

#include <gtest/gtest.h>

namespace {

// Checks the open dialogs' filter list, its bar-separated and Qt forms derived from that one list,
// and the arithmetic that centres a dialog over a window. The tests share no state.
TEST(OpenDialogFilters, SixteenEntriesEndingWithAllFiles) {
  for (const bool withPdf : {true, false}) {
    SCOPED_TRACE(withPdf);
    const auto filters = OpenDialogFilters(withPdf);
    ASSERT_EQ(filters.size(), 16u);
    EXPECT_EQ(filters[0].Description, "All graphics");
    EXPECT_EQ(filters[15].Description, "All files (*.*)");
    EXPECT_EQ(filters[15].Patterns, "*");
    const std::string all = filters[0].Patterns;
    EXPECT_TRUE(all.starts_with("*.gif;*.dcm;*.jpg;*.jpeg;*.jp2;"));
    EXPECT_TRUE(all.ends_with(";*.emf;*.pcx;*.dcx"));
    EXPECT_EQ(all.find("*.pdf") != std::string::npos, withPdf);
    EXPECT_EQ(all.find("*.mdi") != std::string::npos, withPdf);
    // The PDF switch changes this entry's text but not its position, so the list has sixteen
    // entries either way.
    EXPECT_EQ(filters[10].Description, withPdf ? "TIFF, PDF, MDI, FAX, G3N, G3F" : "TIFF, FAX, G3N, G3F");
  }
  const std::string text = FilterString(OpenDialogFilters(false));
  EXPECT_TRUE(text.starts_with("All graphics|*.gif;*.dcm;"));
  // The last pattern is followed by a bar too.
  EXPECT_TRUE(text.ends_with("|All files (*.*)|*|"));
  EXPECT_NE(text.find("|CompuServe GIF (*.GIF)|*.gif|DICOM (*.DCM)|*.dcm|"), std::string::npos);
}

TEST(OpenDialogFilters, QtFormListsThePatternsOnce) {
  const auto names = QtNameFilters(OpenDialogFilters(true));
  ASSERT_EQ(names.size(), 16u);
  // The description's own "(*.GIF)" gives way to the real patterns, so they are not shown twice.
  EXPECT_EQ(names[1], "CompuServe GIF (*.gif)");
  EXPECT_EQ(names[3], "JPEG (*.jpg *.jpeg)");
  EXPECT_EQ(names[10], "TIFF, PDF, MDI, FAX, G3N, G3F (*.tif *.tiff *.fax *.g3n *.g3f *.pdf *.mdi)");
  EXPECT_EQ(names[15], "All files (*)");
  EXPECT_TRUE(names[0].starts_with("All graphics (*.gif *.dcm *.jpg "));
  EXPECT_TRUE(names[0].ends_with(" *.pcx *.dcx)"));
}

TEST(CenterOver, TruncatesTowardZeroAndMayGoNegative) {
  const TScreenRect main{100, 50, 801, 601};
  EXPECT_EQ(CenterOver(main, 400, 300), (TScreenRect{300, 200, 400, 300}));
  // Top: (601 - 1000) / 2 is -199.5, cut to -199, and 50 - 199 = -149; rounding down would give
  // -150.
  EXPECT_EQ(CenterOver(main, 1001, 1000), (TScreenRect{0, -149, 1001, 1000}));
  EXPECT_EQ(CenterOver({0, 0, 500, 400}, 900, 801), (TScreenRect{-200, -200, 900, 801}));
}

}  // namespace
