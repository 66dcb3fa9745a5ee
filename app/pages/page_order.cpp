// Inserting, deleting and moving whole pages (see page_order.h).
#include "app/pages/page_order.h"

#include <algorithm>

#include "app/model/undo_log.h"
#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

namespace {

int32_t PageCount(const TPageDocument& doc) { return doc.Strip.ImageCount(); }

// Keeps the captions and property records as long as the strip after a page was inserted at
// index: the entries from index on move up by one and the new entry is caption.
void OpenGapAt(TPageDocument& doc, int32_t index, const TPageCaption& caption) {
  const int32_t count = PageCount(doc);
  doc.Properties.SetArray(count);
  for (int32_t k = count - 1; k > index; --k) doc.Properties.CopyTIFFParams(k - 1, k, true);
  doc.Captions.insert(doc.Captions.begin() + std::clamp<int32_t>(index, 0, static_cast<int32_t>(doc.Captions.size())),
                      caption);
}

}  // namespace

void NewPageSize(TIEMViewStore& strip, int32_t& width, int32_t& height) {
  width = height = 0;
  if (strip.ImageCount() == 0) return;
  width = strip.ImageOriginalWidth(0);
  height = strip.ImageOriginalHeight(0);
}

int32_t InsertEmptyPage(TPageDocument& doc, int32_t selected, bool after, bool restored,
                        TIEVirtualImageEntry* picture) {
  const int32_t count = PageCount(doc);
  const int32_t a = std::clamp(selected, 0, std::max(count - 1, 0));
  const int32_t index = after && count > 0 ? a + 1 : a;
  if (picture != nullptr) {
    if (!doc.Strip.InsertImageEntry(index, picture)) return -1;
  } else {
    int32_t newWidth = 0, newHeight = 0;
    NewPageSize(doc.Strip, newWidth, newHeight);
    // An empty document has nothing to take a size from: the size of a new document's page.
    if (newWidth <= 0 || newHeight <= 0) {
      newWidth = 200;
      newHeight = 300;
    }
    TIEBitmap page(newWidth, newHeight, ie24RGB);
    page.Fill(clWhite);
    if (!doc.Strip.InsertImage(index, page, false)) return -1;
  }
  const int32_t width = doc.Strip.ImageOriginalWidth(index),
                height = doc.Strip.ImageOriginalHeight(index);

  TPageCaption caption;
  caption.NewEmpty = !restored;
  caption.Width = width;
  caption.Height = height;
  caption.SourceName = doc.SourceName;
  OpenGapAt(doc, index, caption);
  // The neighbour the new page copies: the selected page, now after it when inserted before.
  const int32_t neighbour = index == a ? a + 1 : a;
  if (neighbour < PageCount(doc)) {
    doc.Properties.CopyTIFFParams(neighbour, index, true);
    doc.Properties.ResetTIFFProperties(index);
    if (TIOParamsVals* params = doc.Strip.GetMIO().GetParams(index)) {
      params->SetDpiX(doc.Properties[index].PageDpiX);
      params->SetDpiY(doc.Properties[index].PageDpiY);
    }
  } else {
    doc.Properties[index] = TPageProperties{};
  }
  return index;
}

int32_t InsertForRestore(TPageDocument& doc, int32_t page, TIEVirtualImageEntry* picture) {
  const int32_t count = PageCount(doc);
  if (page >= count) return InsertEmptyPage(doc, count - 1, true, true, picture);
  return InsertEmptyPage(doc, page, false, true, picture);
}

int32_t InsertLoadedPage(TPageDocument& doc, int32_t index, TIEBitmap& image, const TIOParamsVals& params,
                         const TPageCaption& caption) {
  index = std::clamp(index, 0, PageCount(doc));
  // A large page stays where it was read, in memory or in its temporary file: a copy into the
  // store would hold it twice, and keep the window busy while it is made.
  const bool whole = IEPageBytes(image.GetWidth(), image.GetHeight(), image.GetPixelFormat(),
                                 image.HasAlphaChannel()) >= TIEMView::TakenPageBytes;
  if (!doc.Strip.InsertImage(index, image, whole)) return -1;
  if (TIOParamsVals* record = doc.Strip.GetMIO().GetParams(index)) {
    record->Assign(params);
    record->ImagingAnnotTag = params.ImagingAnnotTag;
  }
  OpenGapAt(doc, index, caption);
  doc.Properties[index] = TPageProperties{};
  return index;
}

bool BackupPage(TPageDocument& doc, int32_t page, const std::string& folder, const std::string& token) {
  if (WriteImageBackup(doc.Strip, doc.Properties, page, ImageBackupName(folder, token)) &&
      WriteInfo(folder, token + "_old.dat", doc.Properties))
    return true;
  // Half a backup is none: the part written goes too.
  RemovePageBackup(folder, token);
  return false;
}

void RemovePageBackup(const std::string& folder, const std::string& token) {
  if (folder.empty()) return;
  RemoveBackupFile(ImageBackupName(folder, token));
  RemoveBackupFile(InfoBackupName(folder, token));
}

TDeleteResult DeletePages(TPageDocument& doc, const std::vector<int32_t>& pages, const std::string& folder,
                          const std::string& key, const std::function<bool()>& aborted) {
  TDeleteResult result;
  const auto token = [&key](int32_t page) { return std::to_string(page) + "-" + key; };
  std::vector<int32_t> present;
  for (const int32_t i : pages) {
    if (i >= 0 && i < PageCount(doc)) present.push_back(i);
  }
  // Every page's backup is written before the first page goes, from the last page to the first.
  // A backup that cannot be written stops the command before any page goes, and the backups
  // written for it are removed; a stop between pages deletes the pages backed up so far.
  std::vector<int32_t> backedUp;  // descending
  for (auto it = present.rbegin(); it != present.rend(); ++it) {
    if (!key.empty() && !BackupPage(doc, *it, folder, token(*it))) {
      for (const int32_t i : present) RemovePageBackup(folder, token(i));
      result.NotBackedUp = present;
      return result;
    }
    backedUp.push_back(*it);
    if (aborted && aborted()) break;
  }
  // The names kept for pages the stop left are not needed.
  if (!key.empty()) {
    for (const int32_t i : present) {
      if (std::find(backedUp.begin(), backedUp.end(), i) == backedUp.end()) RemovePageBackup(folder, token(i));
    }
  }
  for (const int32_t i : backedUp) {
    RemovePage(doc, i);
    result.Deleted.insert(result.Deleted.begin(), i);
  }
  return result;
}

void RemovePage(TPageDocument& doc, int32_t page) {
  if (page < 0 || page >= PageCount(doc)) return;
  doc.Strip.DeleteImage(page);
  for (int32_t k = page; k + 1 < doc.Properties.Count(); ++k) doc.Properties.CopyTIFFParams(k + 1, k, true);
  doc.Properties.SetArray(PageCount(doc));
  if (page < static_cast<int32_t>(doc.Captions.size())) doc.Captions.erase(doc.Captions.begin() + page);
}

void MovePage(TPageDocument& doc, int32_t from, int32_t to) {
  const int32_t count = PageCount(doc);
  if (from < 0 || from >= count || to < 0 || from == to) return;
  const int32_t at = std::min(to, count - 1);
  doc.Strip.MoveImage(from, to);
  if (from < at) {
    for (int32_t k = from; k < at; ++k) doc.Properties.SwapTIFFParams(k + 1, k, true);
  } else {
    for (int32_t k = from; k > at; --k) doc.Properties.SwapTIFFParams(k, k - 1, true);
  }
  if (from < static_cast<int32_t>(doc.Captions.size()) && at < static_cast<int32_t>(doc.Captions.size())) {
    const TPageCaption moved = doc.Captions[static_cast<size_t>(from)];
    doc.Captions.erase(doc.Captions.begin() + from);
    doc.Captions.insert(doc.Captions.begin() + at, moved);
  }
}
