// The document's undo log: one line per undoable page step, newest last, each an operation
// word, a comma and its arguments ("Delete, 1-4711 3-4711 "). Beside the lines: the forms of
// their arguments (page tokens, ranges, single pages, property ids), the random keys that name
// backups, the backup files of a page's image ("_old.tif") and properties ("_old.dat", 32
// lines), the restores of the property dialog's backups (".txt"), and the table that tells,
// by operation word, how a line is undone.
//
// A command that can be undone registers its word once (TUndoWords::Register) with what its
// undo needs checked beforehand (the backups) and what it does; the Undo command then takes the
// newest line, checks every backup it names before it changes anything, undoes it, and keeps
// the line when a check fails.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/pages/page_properties.h"

class TIEBitmap;
class TIEImagingAnnot;
class TPageGridChange;
class TIEMViewStore;
class TIOParamsVals;
struct TIEVirtualImageEntry;

// History: the lines, oldest first. OnChange runs after every change (HistoryChange).
class TUndoLog {
 public:
  int32_t Count() const { return static_cast<int32_t>(Lines.size()); }
  bool Empty() const { return Lines.empty(); }
  const std::vector<std::string>& GetLines() const { return Lines; }
  // The newest line; empty when there is none.
  std::string Last() const { return Lines.empty() ? std::string() : Lines.back(); }
  // The line before the newest; empty when there is none.
  std::string BeforeLast() const { return Lines.size() < 2 ? std::string() : Lines[Lines.size() - 2]; }
  void Append(std::string line);
  void RemoveLast();
  void Clear();

  std::function<void()> OnChange;
  // Runs for every line appended, before OnChange.
  std::function<void(const std::string& line)> OnAppend;

 private:
  std::vector<std::string> Lines;
};

// A line read for undo: the reader appends one blank, the word is the text before the first
// comma and the arguments the text after it.
struct TUndoLine {
  std::string Word;
  std::string Arguments;
};
TUndoLine SplitUndoLine(const std::string& line);

// A random number 0 <= r < 1410065408 in decimal: the key of a step's backups, the tag shared
// by the lines of one drop, the id of a property backup. Drawn from the system's random source,
// so that backup names in the temporary folder cannot be foreseen.
std::string NewUndoKey();

// Page tokens: page + "-" + key, or a bare page, separated by blanks. A token whose page part
// is not a number >= 0 is skipped. The token, unchanged, names its backups.
struct TUndoToken {
  std::string Token;
  int32_t Page = -1;
};
std::vector<TUndoToken> UndoTokens(const std::string& arguments);
// The tokens of pages for key ("1-4711 3-4711 "), pages in the order given.
std::string PageTokens(const std::vector<int32_t>& pages, const std::string& key);

// The range form: tag + ", Start=" + a + ", Finish=" + b (+ ", " + file for "Merge").
// Merge reads a and b up to the next comma (0 when not a number); MoveFromTo reads b as the
// whole rest, and a value that is not a number is -1.
struct TUndoRange {
  std::string Tag;
  int32_t Start = 0, Finish = 0;
};
TUndoRange ParseMergeRange(const std::string& arguments);
TUndoRange ParseMoveRange(const std::string& arguments);
// The single-page form: tag + ", Page=" + n; -1 when n is not a number >= 0.
int32_t ParseDroppedPage(const std::string& arguments);
// The tag of a range or single-page line: the arguments' text before the first comma, trimmed.
std::string UndoTag(const std::string& arguments);
// The lines of a page moved from one index to another, and of a page that came into the
// document (its undo removes it), in a group of lines that share tag.
std::string MoveFromToLine(const std::string& tag, int32_t from, int32_t to);
std::string DroppedPageLine(const std::string& tag, int32_t page);

// The lines of one drop or paste share a tag: the line before the newest belongs to the same
// group when it is a line of a linked word ("Merge", "MoveFromTo", "NewDroppedPage") with the
// very same tag.
bool IsLinkedWord(const std::string& word);
bool LinkedToPrevious(const TUndoLog& log, const std::string& tag);

// Undo is offered for this newest line (its first characters name an undoable step).
bool UndoEnabledFor(const std::string& lastLine);

// --- Backup files (folder ends with '/') ---
std::string ImageBackupName(const std::string& folder, const std::string& token);  // token + "_old.tif"
std::string InfoBackupName(const std::string& folder, const std::string& token);   // token + "_old.dat"

// A key none of whose backup names (folder + page + "-" + key + suffix, for every page and
// suffix) exists yet; each of those files is made empty and private (exclusive create, mode
// 0600) so that no one else can take the name, and listed in temp. Empty when the folder
// takes no new files. The record of file writes that failed (IETakeFileWriteFailure) starts
// again here, so that it tells why a backup of the step could not be written: the folder's
// refusal here, or that of a backup written after (WriteInfo, WriteImageBackup).
std::string ReserveBackupKey(const std::string& folder, const std::vector<int32_t>& pages,
                             const std::vector<std::string>& suffixes, std::vector<std::string>& temp);

// Removes a backup file of a step that does not come to be (a file of its own: a folder or
// anything else put at its name stays).
void RemoveBackupFile(const std::string& fileName);

// The property backup: 32 lines ended by CR LF, in the order of the page's compression,
// photometric, bits, samples, dpi x, dpi y, positions, the three TIFF texts, the twenty IPTC
// texts and the XMP packet. Texts are stored as UTF-8 with every CR LF inside replaced by
// "%^%".
std::string InfoText(const TPageProperties& page);
// Reads such a text into page. False, with page unchanged, when it does not hold 32 whole
// lines (a missing or cut file). A number that does not parse takes its default.
bool ParseInfo(const std::string& text, TPageProperties& page);
// WriteInfo / ReadInfo over a file: the name is token + "_old.dat" whose page part (before the
// first "-") must be a page of pages. Write: into the file (made exclusively by
// ReserveBackupKey, or new); false when not written, and the file is removed then. Read: false,
// with nothing changed, when the file is missing or damaged.
bool WriteInfo(const std::string& folder, const std::string& name, const TPagePropertyList& pages);
bool ReadInfo(const std::string& folder, const std::string& name, TPagePropertyList& pages);
// Reads a property backup into one page's record (a page that has moved since); false, with
// nothing changed, when the file is missing or damaged.
bool ReadInfoFile(const std::string& fileName, TPageProperties& page);

// The image backup of a page: the page's image with its parameter record, as a TIFF file (a
// 1-bit palette page is written as BlackIsZero; a JPEG-compressed page with LZW, so that the
// copy is exact). The page's stored form, while the page is what it holds, is kept aside under
// the backup's name (TVavodIvMIO::KeepStoredPage) for the page put back, and so is the turn of
// its pixels (TPagePropertyList::KeepTurn). False when it could not be written whole; the file
// is removed then.
bool WriteImageBackup(TIEMViewStore& strip, TPagePropertyList& pages, int32_t page, const std::string& fileName);
// Reads an image backup into image and params; false when it is missing or cannot be read.
bool ReadImageBackup(const std::string& fileName, TIEBitmap& image, TIOParamsVals& params);
// Puts an image backup back into page: image and parameter record, and the turn its pixels had
// (kept when the backup was written); a JPEG page whose backup was kept without loss keeps its
// own compression. The page's annotation objects are those of the backup when nothing was kept
// of the objects its step left (TPagePropertyList::KeepObjectsLeft: a page that comes back
// whole); otherwise the step is taken back from the objects the page holds now
// (TakeBackStepObjects). False, with the page unchanged, when the backup cannot be read or its
// pixels find no room in the strip's store.
bool RestorePageFromBackup(TIEMViewStore& strip, TPagePropertyList& pages, int32_t page, const std::string& fileName);

// The objects of a page whose step is taken back: those it holds now (now, with the tag nowTag),
// less those the step made (in left, the objects it left, and not in before, those it found),
// wherever they have been moved or however changed since, with those it took away (in before
// and not in left) put back where they lay among the others. Objects are told apart by their
// identities
// (TIEImagingObject::Id). An object the page holds as the step left it comes back as the step
// found it, with the bytes it had; objects added, moved or changed since, and passwords set
// since, are kept so, moved back into the grid the step found by back (a turn, resize or crop taken
// back) when given. The tag is before's unless it changed since the step.
void TakeBackStepObjects(const TIEImagingAnnot& before, int32_t beforeTag,
                         const TIEImagingAnnot& left, int32_t leftTag, TIEImagingAnnot& now,
                         int32_t& nowTag, const TPageGridChange* back = nullptr);

// Pages' pixels put into the strip's store beside their pages before an Undo changes any page.
// The Undo of a step that puts back several pages (or puts back one and takes out another)
// writes the pixels of every page first and gives them to their pages only once all are in: a
// temporary folder without room for them changes nothing. A page given its pixels takes them
// as they are, without another write. What was not given to a page leaves the store with the
// object.
class TStagedPages {
 public:
  explicit TStagedPages(TIEMViewStore& strip);
  ~TStagedPages();
  TStagedPages(const TStagedPages&) = delete;
  TStagedPages& operator=(const TStagedPages&) = delete;

  enum class TOutcome : uint8_t { Ready, Unreadable, NoRoom };
  // The image backup read (ReadImageBackup) and its pixels put into the store, under the
  // backup's name. Unreadable when it cannot be read, NoRoom when its pixels cannot be written.
  TOutcome StageBackup(const std::string& fileName);
  // image's pixels put into the store under name; NoRoom when they cannot be written.
  TOutcome StageImage(const std::string& name, TIEBitmap& image);
  // The bytes of pixels that found no room last, and why (the system's error number: ENOSPC,
  // EFBIG, ENOMEM ...; 0 when not known).
  int64_t NoRoomBytes() const { return NoRoom; }
  int NoRoomFailure() const { return Failure; }
  // Pixels of bytes a Stage could not make for failure: NoRoom, with that cause.
  TOutcome Refuse(int failure, int64_t bytes) {
    Failure = failure;
    NoRoom = bytes;
    return TOutcome::NoRoom;
  }
  // The entry staged under name, nullptr when none is. It stays the stage's (and goes with it)
  // until a page is given it by GiveImage or GiveBackup: a page inserted holding it
  // (TIEMViewStore::InsertImageEntry) is given it so at once.
  TIEVirtualImageEntry* StagedEntry(const std::string& name) const;
  // Gives page the pixels staged under name; false, with the page as it was, when none were.
  bool GiveImage(int32_t page, const std::string& name);
  // Puts the image backup staged under fileName back into page as RestorePageFromBackup does;
  // false, with the page as it was, when none was staged or the page is not there.
  bool GiveBackup(TPagePropertyList& pages, int32_t page, const std::string& fileName);

 private:
  struct TStaged;
  TIEMViewStore& Strip;
  std::map<std::string, std::unique_ptr<TStaged>> Staged;
  int64_t NoRoom = 0;
  int Failure = 0;
};

// The file of a "Properties" or "Compression" line: folder + the trimmed arguments + ".txt".
// A "Properties" step keeps its page's stored form under that name, a "Compression" step that
// of each page it changes under EncodingStoredKey (the name and the page).
std::string PropertyBackupName(const std::string& folder, const std::string& arguments);
std::string EncodingStoredKey(const std::string& backupName, int32_t page);
// The restore of a "Properties" line (id + "-" + field + "-" + page): the old text of one
// field from folder + arguments + ".txt". False, with nothing changed, when the file is missing
// or the page is not one of pages.
bool RestorePropertyBackup(const std::string& folder, const std::string& arguments, TPagePropertyList& pages);
// The restore of a "Compression" line (id): compression, photometric, samples, bits and both
// resolutions of every page, one line per page, from folder + id + ".txt". False, with nothing
// changed, when the file is missing or holds no line.
bool RestoreCompressionBackup(const std::string& folder, const std::string& arguments, TPagePropertyList& pages);

// How a line of one operation word is undone.
struct TUndoAction {
  // Per token (the page-token form) or once for the whole line.
  bool PerToken = true;
  // Page-token form: the backups that must be readable before anything changes.
  bool ImageBackup = false;  // token + "_old.tif" (or ImageBackupFor)
  bool InfoBackup = false;   // token + "_old.dat"
  // Page-token form: the page comes back as its image backup holds it, objects and all (a
  // deleted page), rather than with the step taken back from what it holds now.
  bool WholePage = false;
  // The image backup of a token where it is not token + "_old.tif" (e.g. a key in the word).
  std::function<std::string(const std::string& word, const TUndoToken& token)> ImageBackupFor;
  // Page-token form, for a token whose undo writes pixels that are not an image backup's (a
  // page turned back): puts them into staged, before any page changes, under a name its Page
  // knows. An image backup is staged by UndoLine itself.
  std::function<TStagedPages::TOutcome(const std::string& word, const TUndoToken& token, TStagedPages& staged)> Stage;
  // Page-token form: where the page of tokens[k] stands while the line is not undone, when not
  // at its token's number (the pages of a Divide follow the halves inserted before them); for
  // what the user is told of them.
  std::function<int32_t(const std::vector<TUndoToken>& tokens, size_t k)> PageNow;
  // Page-token form: the undo of one page. Whole form: the undo of the line; false when it
  // could not be done (the line stays), with problem naming a missing or damaged backup (empty
  // when the command has told the user itself).
  std::function<void(const std::string& word, const TUndoToken& token)> Page;
  std::function<bool(const std::string& word, const std::string& arguments, std::string& problem)> Line;
};

// The image backup of a token of a line of word undone by action: ImageBackupFor's, else folder +
// token + "_old.tif".
std::string ImageBackupOf(const TUndoAction& action, const std::string& word,
                          const TUndoToken& token, const std::string& folder);

// The operation words and their undo. A word is matched exactly, or as a prefix when
// registered so ("MultEd-" + key).
class TUndoWords {
 public:
  void Register(const std::string& word, TUndoAction action, bool prefix = false);
  const TUndoAction* Find(const std::string& word) const;

 private:
  std::map<std::string, TUndoAction> Exact;
  std::map<std::string, TUndoAction> Prefixes;
};

// What an undo of one line came to.
enum class TUndoOutcome : uint8_t {
  Done,      // undone; the line goes
  Unknown,   // no word matches: the line goes, nothing else happens
  Failed,    // a backup is missing or damaged: nothing changed, the line stays
  NoRoom,    // the pixels of a page found no room: nothing changed, the line stays
};
struct TUndoResult {
  TUndoOutcome Outcome = TUndoOutcome::Done;
  std::string Problem;  // the file or text of a failure
  std::vector<int32_t> Pages;  // the pages of the tokens undone; with NoRoom, those left as they were
  int32_t NoRoomPage = -1;     // with NoRoom: the page whose pixels found no room,
  int64_t NoRoomBytes = 0;     // their bytes,
  int NoRoomFailure = 0;       // and why (TStagedPages::NoRoomFailure)
};
// Undoes one line through words: the page-token form checks the backups of every token first
// and, given staged, puts the pixels of every token into the store (image backups, and what an
// action's Stage makes), before it undoes the tokens in order; selectPage runs before each
// token's undo, which finds its pixels in staged.
TUndoResult UndoLine(const TUndoWords& words, const std::string& line, const std::string& folder,
                     const std::function<void(int32_t page)>& selectPage, TStagedPages* staged = nullptr);
