// Fax pages of the kinds faxes arrive in, whose two resolutions differ, made by ImageMagick and
// libtiff's tools; the sheet a page of a file stands for as tiffinfo reads it; and the "Auto
// adjust DPI" setting as the window finds it when it starts. Shared by the tests of what a page
// keeps through the window's commands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/model/settings_file.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"

namespace kestrava::test {

// A one-page fax: lines of words drawn by ImageMagick, coded by tiffcp as Group 3 and given its
// resolutions by tiffset. The standard kind is wider than high (square pixels give it more
// rows), the fine kind higher than wide (they take columns away).
struct TFaxKind {
  const char* Name;
  int32_t Width, Height, DpiX, DpiY;
};
inline constexpr TFaxKind kFaxKinds[] = {{"standard", 1728, 1100, 204, 98},
                                         {"fine", 1728, 2200, 204, 196}};

inline std::filesystem::path MakeFax(const std::filesystem::path& folder, const TFaxKind& fax) {
  const std::filesystem::path plain = folder / "plain.tif",
                              file = folder / (std::string(fax.Name) + ".tif");
  const std::string size = std::to_string(fax.Width) + "x" + std::to_string(fax.Height);
  RequireSetUp(RunTool({"convert", "-size", size, "xc:white", "-fill", "black", "-draw",
                        MixedWords(fax.Width, fax.Height, 1), "-monochrome", "-depth", "1",
                        plain.string()}) == 0,
               "drawing the fax with ImageMagick");
  RequireSetUp(RunTool({"tiffcp", "-c", "g3:1d", plain.string(), file.string()}) == 0,
               "coding the fax with tiffcp");
  for (const auto& [tag, value] :
       {std::pair{"282", fax.DpiX}, std::pair{"283", fax.DpiY}, std::pair{"296", 2}})
    RequireSetUp(RunTool({"tiffset", "-s", tag, std::to_string(value), file.string()}) == 0,
                 "setting the fax's resolution with tiffset");
  return file;
}

// A page as tiffinfo reads it: its pixels and its resolution.
struct TSheet {
  int32_t Width = 0, Height = 0;
  double DpiX = 0, DpiY = 0;
  double WidthInches() const { return Width / DpiX; }
  double HeightInches() const { return Height / DpiY; }
};

// Page page of a file (the only one when page is -1; nothing when it holds more).
inline TSheet SheetOf(const std::filesystem::path& file, int32_t page = -1) {
  TSheet sheet;
  const std::vector<std::string> directories = TiffInfoDirectories(file);
  if (page < 0 && directories.size() != 1) return sheet;
  page = std::max(page, 0);
  if (static_cast<size_t>(page) >= directories.size()) return sheet;
  const std::string& directory = directories[static_cast<size_t>(page)];
  std::smatch m;
  if (std::regex_search(directory, m, std::regex(R"(Image Width: (\d+) Image Length: (\d+))"))) {
    sheet.Width = std::stoi(m[1]);
    sheet.Height = std::stoi(m[2]);
  }
  if (std::regex_search(directory, m,
                        std::regex(R"(Resolution: ([0-9.]+), ([0-9.]+) pixels/inch)"))) {
    sheet.DpiX = std::stod(m[1]);
    sheet.DpiY = std::stod(m[2]);
  }
  return sheet;
}

// Options > "Auto adjust DPI", as the window finds it when it starts (once it has written its
// settings: a file without them is a first start, which takes the first start's choices).
inline void SetAutoAdjustDpi(const std::filesystem::path& home, bool on) {
  TSettingsFile settings(home / "config" / "Orlenby" / "Kestrava.ini");
  RequireSetUp(settings.Update([on](TSettingsFile& f) {
    f.OpenKey(kSettingsKeyPath, true)->WriteBool("DPI", on);
    return true;
  }),
               "writing the setting");
}

}  // namespace kestrava::test
