// Writes the example annotation stamps with the program's own annotation writer: a framed
// "APPROVED" in green and a framed "REJECTED" in red, each a box with a centred rich-text
// memo inside it, as annotation files that the stamp commands place on pages.
//
// Usage: make_stamps <folder>
#include <cstdio>
#include <string>

#include "annotations/ievectobjects.h"

namespace {

// The stamp's frame and text, in bitmap pixels.
constexpr int32_t kWidth = 420;
constexpr int32_t kHeight = 120;
constexpr int32_t kFrameWidth = 6;
constexpr int32_t kTextInset = 14;

struct TStampInk {
  const char* word;
  const char* file;
  TColor colour;           // 0x00BBGGRR
  const char* rtfColour;   // the same colour as an RTF colour table entry
};

bool WriteStamp(const std::string& folder, const TStampInk& ink) {
  TIEVectObjects layer;
  const int32_t frame = layer.AddObjectFromTemplate();
  layer.SetObjKind(frame, vokBox);
  layer.SetObjRect(frame, {0, 0, kWidth - 1, kHeight - 1});
  layer.SetObjPenColor(frame, ink.colour);
  layer.SetObjPenWidth(frame, kFrameWidth);
  layer.SetObjBrushStyle(frame, bsClear);
  layer.SetObjName(frame, std::string("Stamp-") + ink.word);

  const int32_t text = layer.AddObjectFromTemplate();
  layer.SetObjKind(text, vokMemo);
  layer.SetObjRect(text, {kTextInset, kTextInset, kWidth - 1 - kTextInset, kHeight - 1 - kTextInset});
  layer.SetObjPenColor(text, ink.colour);
  layer.SetObjBrushStyle(text, bsClear);
  layer.SetObjFontName(text, "Arial");
  layer.SetObjFontHeight(text, -56);
  layer.SetObjFontStyles(text, fsBold);
  layer.SetObjText(text, std::string("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;") + ink.rtfColour +
                             "}\\pard\\qc\\f0\\fs84\\b\\cf1 " + ink.word + "\\par}");
  layer.SetObjName(text, std::string("Stamp-") + ink.word + "-text");
  return layer.SaveObjectsToFile(folder + "/" + ink.file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_stamps <folder>\n");
    return 2;
  }
  const TStampInk stamps[] = {
      {"APPROVED", "stamp_approved.iev", 0x008000, "\\red0\\green128\\blue0;"},
      {"REJECTED", "stamp_rejected.iev", 0x0000CC, "\\red204\\green0\\blue0;"},
  };
  for (const TStampInk& ink : stamps) {
    if (!WriteStamp(argv[1], ink)) {
      std::fprintf(stderr, "make_stamps: cannot write %s\n", ink.file);
      return 1;
    }
  }
  return 0;
}
