// Captions and the modified mark (see document_state.h).
#include "app/model/document_state.h"

#include <unistd.h>

#include <filesystem>

#include "app/model/messages.h"

// Turns the typed fields of a document and its pages into captions and yes-or-no answers, and
// keeps their modified marks. SetModifiedMark is the one function here that changes state: it
// writes the flags that WindowCaption, SaveEnabled and PageLabel read afterwards.
// WriteProtectionOf asks the file system why a file cannot be replaced, while CannotWriteBack and
// CannotSaveMessage work from the reason already stored in the document.
std::string WindowCaption(const TDocumentState& doc) {
  const bool marked = doc.TitleSuffix.empty() && CannotWriteBack(doc);
  std::string caption = "Kestrava" + (marked ? TitleSuffixFor(dmReadOnly) : doc.TitleSuffix);
  if (!doc.DocFileName.empty()) {
    caption += " [" + std::filesystem::path(doc.DocFileName).filename().string();
    caption += doc.Modified ? "*]" : "]";
  }
  return caption;
}

bool CannotWriteBack(const TDocumentState& doc) {
  return doc.WriteProtected != wpNone && !doc.NewDocument && !doc.DocFileName.empty();
}

// ResetMenu applies the same rule to its Save items, so the two must change together.
bool SaveEnabled(const TDocumentState& doc) { return !doc.NewDocument && doc.Modified; }

std::string CannotSaveMessage(const TDocumentState& doc) {
  const std::filesystem::path file(doc.DocFileName);
  switch (doc.WriteProtected) {
    case wpHeldElsewhere:
      return ReplaceAll(MsgText("MsgCannotSaveHeld"), "%f", file.filename().string());
    // The folder is the obstacle here, so the message names it: "/scans/a.tif" gives "/scans".
    case wpFolder:
      return ReplaceAll(MsgText("MsgCannotSaveFolder"), "%f", file.parent_path().string());
    case wpReadOnlyFile:
    case wpNone:  // asked only of a document that cannot be written back
      break;
  }
  return ReplaceAll(MsgText("MsgCannotSaveReadOnly"), "%f", file.filename().string());
}

std::string PageLabel(const TPageCaption& caption, int32_t index) {
  const std::string number = std::to_string(index + 1);
  std::string label = caption.NewEmpty ? " " + MsgText("MsgNewEmptyPage") + " " + number : MsgText("MsgPage") + " " + number;
  if (caption.Changed) label += "*";
  return label;
}

std::string PageInfo(const TPageCaption& caption) {
  // Loading is tested first, so a page still being read never shows its size or an earlier
  // failure.
  if (caption.Loading) return MsgText("MsgReading");
  if (caption.LoadFailed) return MsgText("MsgUnreadablePage");
  return std::to_string(caption.Width) + " x " + std::to_string(caption.Height);
}

TMarkRedraw SetModifiedMark(TDocumentState& doc, std::vector<TPageCaption>& pages, bool modified, int32_t page) {
  doc.Modified = modified;
  TMarkRedraw redraw;
  if (page == -2) {
    for (TPageCaption& p : pages) p.Changed = modified;
    // A page already marked asks for no redraw, because its label would not change. An index
    // outside the list is ignored, though the document's flag is still set.
    redraw.WholeStrip = true;
  } else if (modified && page >= 0 && page < static_cast<int32_t>(pages.size()) && !pages[page].Changed) {
    pages[page].Changed = true;
    redraw.Page = page;
  }
  return redraw;
}

std::vector<int32_t> PagesThatFailedToLoad(const std::vector<TPageCaption>& pages) {
  std::vector<int32_t> failed;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].LoadFailed) failed.push_back(static_cast<int32_t>(i));
  }
  return failed;
}

bool IsDcxDocument(const TDocumentState& doc) {
  std::string extension = std::filesystem::path(doc.DocFileName).extension().string();
  // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".dcx";
}

bool CanWrite(const std::string& file) { return WriteProtectionOf(file) == wpNone; }

TWriteProtection WriteProtectionOf(const std::string& file) {
  const std::filesystem::path path(file);
  // A file that does not exist yet passes on to the folder test.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) return wpReadOnlyFile;
  // A bare file name has no parent path, so the current folder is tested in its place.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? wpNone : wpFolder;
}
