// Captions and the modified mark (see document_state.h).
#include "app/model/document_state.h"

#include <filesystem>

#include "app/model/messages.h"

std::string WindowCaption(const TDocumentState& doc) {
  std::string caption = "Kestrava" + doc.TitleSuffix;
  if (!doc.DocFileName.empty()) {
    caption += " [" + std::filesystem::path(doc.DocFileName).filename().string();
    caption += doc.Modified ? "*]" : "]";
  }
  return caption;
}

bool SaveEnabled(const TDocumentState& doc) { return !doc.NewDocument && doc.Modified && !doc.WriteProtected; }

std::string PageLabel(const TPageCaption& caption, int32_t index) {
  const std::string number = std::to_string(index + 1);
  std::string label = caption.NewEmpty ? " " + MsgText("MsgNewEmptyPage") + " " + number : MsgText("MsgPage") + " " + number;
  if (caption.Changed) label += "*";
  return label;
}

std::string PageInfo(const TPageCaption& caption) {
  if (caption.Loading) return MsgText("MsgReading");
  return std::to_string(caption.Width) + " x " + std::to_string(caption.Height);
}

TMarkRedraw SetModifiedMark(TDocumentState& doc, std::vector<TPageCaption>& pages, bool modified, int32_t page) {
  doc.Modified = modified;
  TMarkRedraw redraw;
  if (page == -2) {
    for (TPageCaption& p : pages) p.Changed = modified;
    redraw.WholeStrip = true;
  } else if (modified && page >= 0 && page < static_cast<int32_t>(pages.size()) && !pages[page].Changed) {
    pages[page].Changed = true;
    redraw.Page = page;
  }
  return redraw;
}
