// The main window's Undo: the page view's object edits first, else the newest line of the undo
// log with the lines of its group; the undo of each operation word of the page commands, and
// the helpers that other commands' undo uses (a page's image put back from its backup, its
// properties read again). The line forms and backups are in app/model/undo_log.h.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/user_folders.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

// --- Helpers ------------------------------------------------------------------------------------

std::string TfrmMain::TempFolder() const { return GetDir("temp"); }

TPageDocument TfrmMain::PageDocument() {
  return TPageDocument{*VavodIvMView1, PageProperties, PageCaptions, FileNamePart(Doc.DocFileName)};
}

std::vector<int32_t> TfrmMain::SelectedPageList() {
  std::vector<int32_t> pages;
  const int32_t marked = VavodIvMView1->MultiSelectedImagesCount();
  for (int32_t k = 0; k < marked; ++k) {
    const int32_t page = VavodIvMView1->MultiSelectedImages(k);
    if (page >= 0) pages.push_back(page);
  }
  const int32_t current = VavodIvMView1->SelectedImage();
  if (pages.empty() && current >= 0) pages.push_back(current);
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

void TfrmMain::RestoreSelection(const std::vector<int32_t>& pages, int32_t current) {
  const int32_t count = VavodIvMView1->ImageCount();
  VavodIvMView1->DeselectNone();
  if (count == 0) return;
  current = std::clamp(current, 0, count - 1);
  VavodIvMView1->MultiSelecting = true;
  for (const int32_t page : pages) {
    if (page != current && page >= 0 && page < count) VavodIvMView1->SetSelectedImage(page);
  }
  VavodIvMView1ImageSelect(current);
  VavodIvMView1->MultiSelecting = false;
}

void TfrmMain::RefreshPageSize(int32_t page) {
  if (page < 0 || page >= static_cast<int32_t>(PageCaptions.size())) return;
  TPageCaption& caption = PageCaptions[static_cast<size_t>(page)];
  caption.Width = VavodIvMView1->ImageOriginalWidth(page);
  caption.Height = VavodIvMView1->ImageOriginalHeight(page);
  ApplyPageCaptions(page);
}

bool TfrmMain::RestorePageImage(int32_t page, const std::string& fileName) {
  // Within an Undo the page's pixels went into the store before any page changed.
  if (StagedUndo != nullptr ? !StagedUndo->GiveBackup(PageProperties, page, fileName)
                            : !RestorePageFromBackup(*VavodIvMView1, PageProperties, page, fileName))
    return false;
  // The backup kept the page's stored form under its name (WriteImageBackup).
  PutBackAsStored(page, fileName, true);
  RefreshPageSize(page);
  return true;
}

void TfrmMain::PutBackAsStored(int32_t page, const std::string& key, bool pixelsPutBack) {
  PagesPutBack.push_back(page);
  GiveStoredPageBack(page, key, pixelsPutBack);
}

bool TfrmMain::GiveStoredPageBack(int32_t page, const std::string& key, bool pixelsPutBack) {
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  if (!mio.RestoreStoredPage(page, key, pixelsPutBack)) return false;
  PagesPutBackAsStored.push_back(page);
  // A page that could not be read comes back as such, and its thumbnail says so again.
  if (page < static_cast<int32_t>(PageCaptions.size())) {
    PageCaptions[static_cast<size_t>(page)].LoadFailed = mio.IsPageUnreadable(page);
    ApplyPageCaptions(page);
  }
  return true;
}

std::string TfrmMain::TurnStoredKey(int32_t line, int32_t page) const {
  return "turn " + std::to_string(line) + " " + std::to_string(page);
}

void TfrmMain::ReReadPageProperties(int32_t page) {
  TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page);
  if (params == nullptr || page >= PageProperties.Count()) return;
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  ReadTIFFParameters(*params, defaults, PageProperties[page]);
}

// --- Undo -------------------------------------------------------------------------------------

void TfrmMain::KeepRecordFormat(int32_t page) {
  TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page);
  if (params == nullptr || page >= PageProperties.Count()) return;
  params->TIFF_Compression = PageProperties[page].PageCompression;
  params->TIFF_PhotometInterpret = PageProperties[page].PagePhotometric;
}

void TfrmMain::NewPID() { PID = NewUndoKey(); }

void TfrmMain::HistoryChange() {
  const bool objects = ObjUndoCount && ObjUndoCount() > 0;
  mnuUndo->setEnabled(objects || PasteFloats() || UndoEnabledFor(History.Last()));
  btnUndo->setEnabled(mnuUndo->isEnabled());
  FollowUndo();
}

void TfrmMain::KeepObjectsLeft(const std::string& line) {
  const TUndoLine read = SplitUndoLine(line);
  const TUndoAction* action = UndoWords.Find(read.Word);
  if (action == nullptr || !action->PerToken || !action->ImageBackup || action->WholePage) return;
  for (const TUndoToken& token : UndoTokens(read.Arguments)) {
    const std::string backup = ImageBackupOf(*action, read.Word, token, TempFolder());
    // The page the backup was written of, wherever the step has moved it since; the token's
    // page for a backup written otherwise.
    int32_t page = token.Page;
    if (const auto written = BackedUpPages.find(backup); written != BackedUpPages.end()) {
      if (const int32_t at = PageOfId(written->second); at >= 0) page = at;
      BackedUpPages.erase(written);
    }
    if (KeepObjectsLeftOn(page, backup) && CommandMarked)
      ObjectsLeftPending.push_back({backup, PageId(page)});
  }
}

bool TfrmMain::KeepObjectsLeftOn(int32_t page, const std::string& backup) {
  TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page);
  if (record == nullptr) return false;
  PageProperties.KeepObjectsLeft(
      backup, {record->GetImagingAnnot().BuildTagData(), record->GetImagingAnnot().MarkIds(),
               record->ImagingAnnotTag});
  return true;
}

void TfrmMain::KeepObjectsLeftByCommand() {
  // The pages are found by their ids: a command may have moved them since its line (a page
  // divided inserts its second half after it).
  for (const TObjectsLeftPending& pending : ObjectsLeftPending)
    KeepObjectsLeftOn(PageOfId(pending.PageId), pending.Backup);
  ObjectsLeftPending.clear();
}

void TfrmMain::ClearHistory() {
  History.Clear();
  // No line is left to put a page back as it was stored, or its pixels as they stood.
  VavodIvMView1->GetMIO().ForgetKeptStoredPages();
  PageProperties.ForgetKeptTurns();
  ObjectsLeftPending.clear();
  BackedUpPages.clear();
  HistoryChange();
}

void TfrmMain::mnuUndoClick() {
  if (DocumentBusy()) return;
  // A picture floating over the page is the step under way: it goes, and nothing else.
  if (PasteFloats()) {
    TakeBackFloatingPaste();
    return;
  }
  if (ObjUndoCount && ObjUndoNewest && ObjUndoCount() > 0) {
    ObjUndoNewest();
    HistoryChange();
    return;
  }
  if (History.Empty()) return;
  // Each line lets events through before it is undone: nothing else may read or change the
  // pages meanwhile.
  const TBusyMark busy(*this);
  Doc.PageCommandIdle = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool undone = false;
  bool linked = true;
  while (linked && !History.Empty()) {
    linked = false;
    if (!UndoNewestLine(linked)) break;
    undone = true;
  }
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QApplication::restoreOverrideCursor();
  if (undone) SetModifiedMark(true, -1);
  Doc.PageCommandIdle = true;
  ResetMenu();
  HistoryChange();
}

bool TfrmMain::UndoNewestLine(bool& linked) {
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QCoreApplication::processEvents();
  const std::vector<int32_t> selected = SelectedPageList();
  const int32_t current = std::max(VavodIvMView1->SelectedImage(), 0);
  // Leaving the page stores what is pending for it with a line of its own: the newest line is
  // read after that.
  VavodIvMView1->DeselectNone();
  const std::string line = History.Last();
  const TUndoLine read = SplitUndoLine(line);
  PagesPutBack.clear();
  PagesPutBackAsStored.clear();
  // Every page's pixels go into the store before the first page changes: a step is undone whole
  // or not at all. What no page took leaves the store with staged.
  TStagedPages staged(*VavodIvMView1);
  StagedUndo = &staged;
  const TUndoResult result = UndoLine(
      UndoWords, line, TempFolder(),
      [this](int32_t page) {
        if (page < VavodIvMView1->ImageCount()) VavodIvMView1->SetSelectedImage(page);
      },
      &staged);
  StagedUndo = nullptr;
  if (result.Outcome == TUndoOutcome::NoRoom) {
    RestoreSelection(selected, current);
    ReportPagesNotPutBack(result);
    return false;
  }
  for (const int32_t page : result.Pages) RefreshPageSize(page);
  // The pages put back: those of the tokens undone, and those a line undone as a whole names.
  // The log outlives a save: such a page is no longer what the file it was saved to holds,
  // unless it got back the stored form it had before the step (the file it was read from).
  // Every other page stays as it is, written as stored when it was so.
  std::vector<int32_t> putBack = result.Pages;
  putBack.insert(putBack.end(), PagesPutBack.begin(), PagesPutBack.end());
  for (const int32_t page : putBack) {
    if (std::find(PagesPutBackAsStored.begin(), PagesPutBackAsStored.end(), page) == PagesPutBackAsStored.end())
      VavodIvMView1->GetMIO().PageChanged(page);
  }
  // Everything the line puts back is back: a page given its stored form is written as stored
  // only if nothing else about it changed since.
  VavodIvMView1->GetMIO().SettleRestoredPages();
  PagesPutBack.clear();
  PagesPutBackAsStored.clear();
  if (result.Outcome == TUndoOutcome::Failed) {
    RestoreSelection(selected, current);
    if (!result.Problem.empty())
      ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgUndoBackup"), "%f1", result.Problem)),
                  QMessageBox::Ok);
    return false;
  }
  if (IsLinkedWord(read.Word)) linked = LinkedToPrevious(History, UndoTag(read.Arguments));
  RestoreSelection(selected, current);
  History.RemoveLast();
  return true;
}

void TfrmMain::RegisterPageUndo() {
  const auto folder = [this] { return TempFolder(); };
  // What the document's page would hold in its directory, to tell whether an undo gives it
  // back all that its file stores.
  VavodIvMView1->GetMIO().DirectoryPrint = [this](int32_t page) {
    return PageDirectoryPrint(VavodIvMView1->GetMIO(), PageProperties, page);
  };

  // Image backups put back with the properties the page had when they were written (those the
  // record does not hold too: values given at the open, a source named by a paste); the
  // properties read again from the restored record where none were kept.
  TUndoAction image;
  image.ImageBackup = true;
  image.Page = [this, folder](const std::string&, const TUndoToken& token) {
    const std::string backup = ImageBackupName(folder(), token.Token);
    const std::optional<TPageProperties> before = PageProperties.KeptPage(backup);
    if (!RestorePageImage(token.Page, backup)) return;
    if (before && token.Page >= 0 && token.Page < PageProperties.Count()) {
      PageProperties[token.Page] = *before;
    } else {
      ReReadPageProperties(token.Page);
    }
  };
  for (const char* word : {"Edit", "Stamp"}) UndoWords.Register(word, image);
  // A straightened page gets its image and record back. Its properties stay as they are: the
  // deskew did not change them, and they hold what its record does not (edits made in the
  // properties dialog, the values given to the page when it was opened).
  TUndoAction straightened;
  straightened.ImageBackup = true;
  straightened.Page = [this, folder](const std::string&, const TUndoToken& token) {
    RestorePageImage(token.Page, ImageBackupName(folder(), token.Token));
  };
  UndoWords.Register("Deskew", straightened);
  TUndoAction paste = image;
  paste.Page = [this, image](const std::string& word, const TUndoToken& token) {
    image.Page(word, token);
    if (token.Page < static_cast<int32_t>(PageCaptions.size()))
      PageCaptions[static_cast<size_t>(token.Page)].SourceName = FileNamePart(Doc.DocFileName);
    ApplyPageCaptions(token.Page);
  };
  UndoWords.Register("Paste", paste);
  // A replaced page also gets its property record back, so that edits made to it before the
  // replacement return with it.
  TUndoAction load = paste;
  load.InfoBackup = true;
  load.Page = [this, folder](const std::string&, const TUndoToken& token) {
    if (!RestorePageImage(token.Page, ImageBackupName(folder(), token.Token))) return;
    ReadInfo(folder(), token.Token + "_old.dat", PageProperties);
    KeepRecordFormat(token.Page);
    if (token.Page < static_cast<int32_t>(PageCaptions.size()))
      PageCaptions[static_cast<size_t>(token.Page)].SourceName = FileNamePart(Doc.DocFileName);
    ApplyPageCaptions(token.Page);
  };
  UndoWords.Register("Load", load);

  TUndoAction metadata;
  metadata.InfoBackup = true;
  metadata.Page = [this, folder](const std::string&, const TUndoToken& token) {
    if (!ReadInfo(folder(), token.Token + "_old.dat", PageProperties)) return;
    const std::string backup = InfoBackupName(folder(), token.Token);
    if (TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(token.Page))
      PageProperties.RestoreRecordCaptions(backup, record->IPTC_Info);
    PutBackAsStored(token.Page, backup, false);
  };
  UndoWords.Register("Metadata", metadata);

  // A deleted page goes back to its index with its image, record and properties.
  TUndoAction deleted;
  deleted.ImageBackup = deleted.InfoBackup = deleted.WholePage = true;
  deleted.Page = [this, folder](const std::string&, const TUndoToken& token) {
    TPageDocument doc = PageDocument();
    // The page goes in holding the pixels staged for it, which need no further room.
    const std::string backup = ImageBackupName(folder(), token.Token);
    const int32_t at = InsertForRestore(
        doc, token.Page, StagedUndo != nullptr ? StagedUndo->StagedEntry(backup) : nullptr);
    if (at < 0) return;
    RestorePageImage(at, backup);
    if (at < PageProperties.Count()) {
      ReadInfoFile(InfoBackupName(folder(), token.Token), PageProperties[at]);
      KeepRecordFormat(at);
    }
    ReDrawPageCaptions();
  };
  UndoWords.Register("Delete", deleted);

  // Divided pages: the page's image back, the half inserted after it removed.
  TUndoAction divided;
  divided.ImageBackup = true;
  divided.Page = [this, folder](const std::string&, const TUndoToken& token) {
    // The half inserted after the page goes only once the page holds its whole picture again.
    if (!RestorePageImage(token.Page, ImageBackupName(folder(), token.Token))) return;
    if (token.Page + 1 >= VavodIvMView1->ImageCount()) return;
    VavodIvMView1->DeselectNone();
    VavodIvMView1->SetSelectedImage(token.Page + 1);
    DeleteSelectedPages(mnuUndo);
  };
  // Until the line is undone, each divided page lies after the halves of those before it.
  divided.PageNow = [](const std::vector<TUndoToken>& tokens, size_t k) {
    return tokens[k].Page + static_cast<int32_t>(k);
  };
  for (const char* word : {"Divide0", "Divide1"}) UndoWords.Register(word, divided);

  // Resized pages: the key is in the word ("MultEd-" + key), the tokens are bare pages.
  TUndoAction resized;
  resized.ImageBackup = true;
  resized.ImageBackupFor = [folder](const std::string& word, const TUndoToken& token) {
    return folder() + std::to_string(token.Page) + "-" + word.substr(word.find('-') + 1) + "_old.tif";
  };
  resized.Page = [this, resized](const std::string& word, const TUndoToken& token) {
    RestorePageImage(token.Page, resized.ImageBackupFor(word, token));
  };
  UndoWords.Register("MultEd-", resized, true);

  TUndoAction line;
  line.PerToken = false;
  TUndoAction moveLeft = line;
  moveLeft.Line = [this](const std::string&, const std::string& arguments, std::string&) {
    const std::vector<TUndoToken> page = UndoTokens(arguments);
    if (page.empty() || page[0].Page < 1 || page[0].Page >= VavodIvMView1->ImageCount()) return false;
    MoveRight(page[0].Page - 1);
    return true;
  };
  UndoWords.Register("MoveLeft", moveLeft);
  TUndoAction moveRight = line;
  moveRight.Line = [this](const std::string&, const std::string& arguments, std::string&) {
    const std::vector<TUndoToken> page = UndoTokens(arguments);
    if (page.empty() || page[0].Page + 1 >= VavodIvMView1->ImageCount()) return false;
    MoveLeft(page[0].Page + 1);
    return true;
  };
  UndoWords.Register("MoveRight", moveRight);

  // Lines whose undo deletes one page: select it and delete it without a new line.
  const auto deletePage = [this](int32_t page) {
    if (page < 0 || page >= VavodIvMView1->ImageCount()) return false;
    const int32_t before = VavodIvMView1->ImageCount();
    VavodIvMView1->DeselectNone();
    VavodIvMView1->SetSelectedImage(page);
    DeleteSelectedPages(mnuUndo);
    return VavodIvMView1->ImageCount() < before;
  };
  TUndoAction newPage = line;
  newPage.Line = [deletePage](const std::string&, const std::string& arguments, std::string&) {
    const std::vector<TUndoToken> page = UndoTokens(arguments);
    return !page.empty() && deletePage(page[0].Page);
  };
  UndoWords.Register("NewEmptyPage", newPage);
  TUndoAction dropped = line;
  dropped.Line = [deletePage](const std::string&, const std::string& arguments, std::string&) {
    const int32_t page = ParseDroppedPage(arguments);
    return page < 0 || deletePage(page);
  };
  UndoWords.Register("NewDroppedPage", dropped);

  TUndoAction merge = line;
  merge.Line = [this](const std::string&, const std::string& arguments, std::string&) {
    const TUndoRange range = ParseMergeRange(arguments);
    if (range.Start >= 0 && range.Finish > 0) {
      TPageDocument doc = PageDocument();
      VavodIvMView1->LockPaint();
      for (int32_t k = std::min(range.Finish, VavodIvMView1->ImageCount() - 1); k > range.Start && k > 0; --k)
        RemovePage(doc, k);
      VavodIvMView1->UnlockPaint();
    }
    PageProperties.SetArray(VavodIvMView1->ImageCount());
    return true;
  };
  UndoWords.Register("Merge", merge);
  TUndoAction moved = line;
  moved.Line = [this](const std::string&, const std::string& arguments, std::string&) {
    const TUndoRange range = ParseMoveRange(arguments);
    if (range.Start >= 0 && range.Finish >= 0) MoveFromTo(range.Finish, range.Start);
    return true;
  };
  UndoWords.Register("MoveFromTo", moved);

  TUndoAction property = line;
  property.Line = [this, folder](const std::string&, const std::string& arguments, std::string& problem) {
    const std::string backup = PropertyBackupName(folder(), arguments);
    if (!RestorePropertyBackup(folder(), arguments, PageProperties)) {
      problem = backup;
      return false;
    }
    // The page is the id's last part ("id-field-page"); its stored form was kept under the
    // backup's name.
    PutBackAsStored(std::atoi(arguments.substr(arguments.rfind('-') + 1).c_str()), backup, false);
    NewPID();
    return true;
  };
  UndoWords.Register("Properties", property);
  TUndoAction compression = line;
  compression.Line = [this, folder](const std::string&, const std::string& arguments, std::string& problem) {
    const std::string backup = PropertyBackupName(folder(), arguments);
    const TPagePropertyList before = PageProperties;
    if (!RestoreCompressionBackup(folder(), arguments, PageProperties)) {
      problem = backup;
      return false;
    }
    // The backup holds every page; the step changed those whose values come back, and those it
    // marked changed with their values as they were (their stored forms were kept).
    std::vector<int32_t> pages;
    for (int32_t page = 0; page < PageProperties.Count(); ++page) {
      const bool restored = GiveStoredPageBack(page, EncodingStoredKey(backup, page), false);
      if (restored || PageProperties[page] != before[page]) pages.push_back(page);
    }
    PagesPutBack.insert(PagesPutBack.end(), pages.begin(), pages.end());
    RedrawAsSaved(pages);
    return true;
  };
  UndoWords.Register("Compression", compression);
}
