// Open-dialog filters and dialog placement (see dialog_filters.h).
#include "app/files/dialog_filters.h"

#include <filesystem>

#include "app/model/messages.h"

// Builds the filter table of the open dialogs and turns its entries into the forms its callers
// need. The table is made with the first entry's patterns empty; they are then joined from the
// format entries, so a format added between the first and last rows joins all graphics by itself.
// The converters only read the entries, and the ";" between patterns is what they split or
// replace. The last function works on window rectangles alone and uses no filter.
std::vector<TFileFilter> OpenDialogFilters(bool withPdfAndMdi) {
  std::vector<TFileFilter> filters = {
      {MsgText("IE_AllGraphics"), ""},
      {"CompuServe GIF (*.GIF)", "*.gif"},
      {"DICOM (*.DCM)", "*.dcm"},
      {"JPEG (*.JPG; *.JPEG)", "*.jpg;*.jpeg"},
      {"JPEG 2000 (*.JP2)", "*.jp2"},
      {"JPEG 2000 Code Stream (*.J2C; *.J2K; *.JPC)", "*.j2c;*.j2k;*.jpc"},
      {"Photoshop (*.PSD; *.PDD)", "*.psd;*.pdd"},
      {"Portable Bitmaps (*.PBM; *.PGM; *.PPM; *.PXM)", "*.pbm;*.pgm;*.ppm;*.pxm"},
      {"Portable Network Graphics (*.PNG)", "*.png"},
      {"Targa (*.TGA; *.VDA; *.ICB; *.VST)", "*.tga;*.vda;*.icb;*.vst"},
      {withPdfAndMdi ? "TIFF, PDF, MDI, FAX, G3N, G3F" : "TIFF, FAX, G3N, G3F",
       withPdfAndMdi ? "*.tif;*.tiff;*.fax;*.g3n;*.g3f;*.pdf;*.mdi" : "*.tif;*.tiff;*.fax;*.g3n;*.g3f"},
      {"Windows Bitmap (*.BMP)", "*.bmp"},
      {"Windows Metafile (*.WMF)", "*.wmf"},
      {"Windows Enhanced Metafile (*.EMF)", "*.emf"},
      {"Zsoft Paintbrush (*.PCX; *.DCX)", "*.pcx;*.dcx"},
      {MsgText("IE_AllFiles") + " (*.*)", "*"},
  };
  std::string all;
  // Starts after the entry being filled and stops before the last, whose "*" would make all
  // graphics match everything. The result begins "*.gif;*.dcm;*.jpg;*.jpeg".
  for (size_t i = 1; i + 1 < filters.size(); ++i) all += (i > 1 ? ";" : "") + filters[i].Patterns;
  filters.front().Patterns = all;
  return filters;
}

std::string FilterString(const std::vector<TFileFilter>& filters) {
  std::string text;
  for (const TFileFilter& f : filters) text += f.Description + "|" + f.Patterns + "|";
  return text;
}

std::vector<std::string> QtNameFilters(const std::vector<TFileFilter>& filters) {
  std::vector<std::string> names;
  for (const TFileFilter& f : filters) {
    std::string description = f.Description;
    // A description that lists its own patterns ("JPEG (*.JPG; *.JPEG)") loses them: Qt takes
    // the patterns from the last parentheses.
    if (!description.empty() && description.back() == ')') {
      const size_t open = description.rfind('(');
      if (open != std::string::npos) description = description.substr(0, open);
    }
    while (!description.empty() && description.back() == ' ') description.pop_back();
    std::string patterns = f.Patterns;
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    names.push_back(description + " (" + patterns + ")");
  }
  return names;
}

std::string WithFilterExtension(const std::string& name, const TFileFilter& filter) {
  if (std::filesystem::path(name).has_extension()) return name;
  // With one pattern, find gives npos and substr keeps it whole. For "*.jpg;*.jpeg" the first is
  // "*.jpg", so "scan" becomes "scan.jpg"; a bare "*" holds no extension and leaves the name
  // alone.
  const std::string first = filter.Patterns.substr(0, filter.Patterns.find(';'));
  return first.starts_with("*.") ? name + first.substr(1) : name;
}

TScreenRect CenterOver(const TScreenRect& mainWindow, int32_t dialogWidth, int32_t dialogHeight) {
  // The sums run in 64 bits so that extreme coordinates don't overflow midway. Left 100, width 800
  // and a dialog 1000 wide give 100 + (-200) / 2 = 0.
  const int64_t x = int64_t{mainWindow.Left} + (int64_t{mainWindow.Width} - dialogWidth) / 2;
  const int64_t y = int64_t{mainWindow.Top} + (int64_t{mainWindow.Height} - dialogHeight) / 2;
  return TScreenRect{static_cast<int32_t>(x), static_cast<int32_t>(y), dialogWidth, dialogHeight};
}
