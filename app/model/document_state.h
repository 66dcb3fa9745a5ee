// The state of the open document as typed fields, and what the window shows of it: the window
// caption, the three captions of every thumbnail, the modified mark and the enabled state of
// Save. Captions are always built from these fields and never read back, so a "*" or "]" in a
// file name cannot confuse the state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/annotate/annotation_password.h"
#include "app/model/settings.h"

// What the document is busy with (one marker for every command that must not overlap an open,
// a save or a merge). Every check says which values it waits for.
enum class TDocumentBusy : int8_t {
  Idle = 0,
  Loading,    // the pages of a file are being read in
  Saving,     // the document is being written
  Merging,    // another file's pages are being added
  Importing,  // a converted document (PDF, MDI) is being read in
  Scanning,   // pages are being scanned in
  Recognising,  // pages are read by the text recogniser or the barcode reader
  Working,    // a command works while the window goes on handling events (a batch of pages, an
              // outside tool, a download)
};

// Why the document's file cannot be written back; wpNone when it can.
enum TWriteProtection : uint8_t {
  wpNone = 0,
  wpReadOnlyFile,   // the file is read-only (for every user, or for this one)
  wpFolder,         // its folder takes no new file, so the file cannot be replaced
  wpHeldElsewhere,  // another window of the program holds the file open for editing
};

struct TDocumentState {
  std::string DocFileName;  // the document's file; empty when no document is open
  std::string LastDir;
  bool NewDocument = false;  // not yet saved under its name (Save as only)
  bool Modified = false;
  // Set when the document is opened (and when a save finds the file cannot be written): Save
  // then writes nothing and offers Save as; a Save as of the document's own kind sets it anew.
  TWriteProtection WriteProtected = wpNone;
  bool ConvertedSource = false;
  std::string SourceFileName;  // the file a converted document was made from
  // The document's file is held locked while open ("Exclusive"); for a new or converted
  // document, its file is locked once saved.
  bool LockDocument = false;
  bool AbortRequested = false;
  bool PageCommandIdle = true;
  TDocMode DocMode = dmNormal;
  std::string TitleSuffix;
  TDocumentBusy Busy = TDocumentBusy::Idle;
  // Annotation passwords entered or set since the document was opened; Close empties them.
  TDocumentPasswords DocumentPasswords;
};

// "Kestrava" + the mode suffix, then " [" + the file name (without folder) + "]" while a
// document is open, with "*" before the "]" while it is modified. A document whose file cannot
// be written back carries the read-only suffix in every mode.
std::string WindowCaption(const TDocumentState& doc);

// The document has a file of its own that cannot be written back.
bool CannotWriteBack(const TDocumentState& doc);

// Save is offered for a document that has a file of its own and has changes. For a file that
// cannot be written back it says why and offers Save as (CannotSaveMessage).
bool SaveEnabled(const TDocumentState& doc);

// Why the document cannot be saved to its file, with the question whether to save it under
// another name.
std::string CannotSaveMessage(const TDocumentState& doc);

// The captions of one thumbnail, as typed state.
struct TPageCaption {
  bool NewEmpty = false;   // inserted as an empty page
  bool Changed = false;    // modified since the last open or save
  bool Loading = false;    // the page is still being read
  bool LoadFailed = false; // the page could not be read: an error placeholder stands in its place
  int32_t Width = 0, Height = 0;
  std::string SourceName;  // the file the page came from, without folder
  // The page's colour model as its document was opened (photometric interpretation, bits and
  // samples of its properties): until the user asks for another, the page shows as it was read.
  bool HasOpenedEncoding = false;
  int32_t OpenedPhotometric = 0, OpenedBits = 0, OpenedSamples = 0;
};

// The pages (0-based) that could not be read and show error placeholders; a save warns
// before it writes such a document.
std::vector<int32_t> PagesThatFailedToLoad(const std::vector<TPageCaption>& pages);

// The document is a DCX document (its file name ends in ".dcx", any case); any other is a
// TIFF document.
bool IsDcxDocument(const TDocumentState& doc);

// The file may be written: its folder accepts new files and the file, when it exists, is not
// read-only for this user. Tested with access(); nothing is created or changed.
bool CanWrite(const std::string& file);
// What of that keeps the file from being written: wpReadOnlyFile, wpFolder or wpNone.
TWriteProtection WriteProtectionOf(const std::string& file);

// Top text: "Page" + " " + number (1-based), or " " + "New Empty Page" + " " + number for a
// page inserted empty; "*" at the end of a changed page.
std::string PageLabel(const TPageCaption& caption, int32_t index);
// Info text: "Reading..." while loading, else width + " x " + height.
std::string PageInfo(const TPageCaption& caption);

// Which thumbnails a mark changed.
struct TMarkRedraw {
  bool WholeStrip = false;  // every thumbnail
  int32_t Page = -1;        // one thumbnail whose label changed, -1 for none
};

// Marks (modified) or clears the document and its pages. page: a page index marks that page;
// -1 touches no page; -2 marks or clears every page. A clear with a page index or -1 leaves
// the pages' marks.
TMarkRedraw SetModifiedMark(TDocumentState& doc, std::vector<TPageCaption>& pages, bool modified, int32_t page);
