// The page commands that add, remove and move whole pages, on a document without a window: the
// strip's pages with their parameter records, the per-page properties and the thumbnail
// captions, kept aligned page for page. The main window adds selection, display, messages and
// the undo log lines; the undo of these commands uses the same routines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/model/document_state.h"
#include "app/pages/page_properties.h"

class TIEBitmap;
class TIEMViewStore;
class TIOParamsVals;
struct TIEVirtualImageEntry;

struct TPageDocument {
  TIEMViewStore& Strip;
  TPagePropertyList& Properties;
  std::vector<TPageCaption>& Captions;
  // The file name (without folder) shown under a new page.
  std::string SourceName;
};

// The size of a new empty page: that of the document's first page (the page before which it
// goes when it becomes the first); 0 x 0 for an empty document.
void NewPageSize(TIEMViewStore& strip, int32_t& width, int32_t& height);

// Inserts a page after (or before) page selected (0 when negative) and returns its index: a
// white 24-bit page of the size above, or one holding picture, an entry of the strip's store
// that the page takes over. The new page takes the compression, photometric interpretation,
// bits, samples and resolution of that neighbour and empty texts; a restored page (the undo of
// a delete) gets the plain page label, any other the new-empty-page label. A white page goes in
// only once its pixels are stored: -1, with nothing changed, when the store cannot take them
// (the strip's StoreFailure says why).
int32_t InsertEmptyPage(TPageDocument& doc, int32_t selected, bool after, bool restored,
                        TIEVirtualImageEntry* picture = nullptr);

// Inserts a page holding picture (as InsertEmptyPage) to be a deleted page again at its old
// index: before the page at that index, or after the last page when the index lies beyond it.
// Returns the new index, -1 as InsertEmptyPage.
int32_t InsertForRestore(TPageDocument& doc, int32_t page, TIEVirtualImageEntry* picture = nullptr);

// Writes the backups of a page for the undo of a change to it: its image with its record
// (folder + token + "_old.tif", token being page + "-" + key) and its properties (".dat").
// False when either cannot be written; neither file stays then.
bool BackupPage(TPageDocument& doc, int32_t page, const std::string& folder, const std::string& token);
// Removes the two backup files of BackupPage (those written, or the names kept for them).
void RemovePageBackup(const std::string& folder, const std::string& token);

// Deletes the pages (ascending indices): first the BackupPage of every page, from the last to
// the first (none without a key: an Undo taking out a page it added logs no step), then the
// pages. A page whose backup cannot be written stops the command before any page is deleted:
// every page stays, the backups written for it are removed, and the pages are returned as not
// backed up. A stop between pages (aborted, asked after each page's backup) deletes the pages
// backed up so far, which are returned (ascending) for the undo line.
struct TDeleteResult {
  std::vector<int32_t> Deleted;      // ascending
  std::vector<int32_t> NotBackedUp;  // ascending: every page, when a backup could not be written
};
TDeleteResult DeletePages(TPageDocument& doc, const std::vector<int32_t>& pages, const std::string& folder,
                          const std::string& key, const std::function<bool()>& aborted);

// Inserts a page read elsewhere at index (at most the page count) with a copy of its record
// (annotations and their tag included) and its caption; its properties are empty, to be read
// from the record. A page of TIEMView::TakenPageBytes or more goes in whole (TakeImage: image
// is left empty), a smaller one is copied into the strip's store. Returns the index; -1, with
// nothing changed, when the store cannot take the page's pixels.
int32_t InsertLoadedPage(TPageDocument& doc, int32_t index, TIEBitmap& image, const TIOParamsVals& params,
                         const TPageCaption& caption);

// Removes a page with its record, caption and properties (no backup).
void RemovePage(TPageDocument& doc, int32_t page);

// Moves page from to index to (the end when to is beyond the last page): image, parameter
// record, caption and properties travel together; the pages between shift by one.
void MovePage(TPageDocument& doc, int32_t from, int32_t to);
