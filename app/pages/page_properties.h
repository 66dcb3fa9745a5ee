// The document's per-page TIFF properties and metadata texts, one record per page of the strip
// (page i of the strip is record i). They are read from each page's parameter record after
// loading, edited by the property and metadata dialogs, carried along when pages move, backed
// up for undo, and copied back into the parameter records just before the document is written.
// With them goes how each page's pixels stand against those it was read with (its turns and
// mirrors), which decides whether the page keeps its orientation.
// Beside them: the default and forced compressions, and the code tables between compressions,
// photometric interpretations, option-list indices and the numbers of the backup files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/model/page_grid.h"
#include "app/model/page_turn.h"
#include "core/ieiptc.h"
#include "io/ioparams.h"
#include "io/iotypes.h"

class TIOParamsVals;
enum TIEPixelFormat : uint8_t;

struct TPageProperties {
  TIOTIFFCompression PageCompression = ioTIFF_UNCOMPRESSED;
  TIOTIFFPhotometInterpret PagePhotometric = ioTIFF_WHITEISZERO;
  int32_t PageXPosition = 0, PageYPosition = 0;
  // The bytes of the TIFF text tags as stored (UTF-8 text).
  std::string PageDocumentName, PageDescription, PageName;
  int32_t PageBitsPerSample = 0, PageSamplesPerPixel = 0;
  int32_t PageDpiX = 0, PageDpiY = 0;
  // IPTC record 2 texts, trimmed, UTF-8.
  std::string PageIPTCDescription, PageIPTCHeadline, PageIPTCDescriptionWriter, PageIPTCAuthor,
      PageIPTCAuthorsPosition, PageIPTCCredit, PageIPTCCopyrightNotice, PageIPTCInstructions, PageIPTCSource,
      PageIPTCTitle, PageIPTCKeywords, PageIPTCCategory, PageIPTCSupplementalCategories, PageIPTCUrgency,
      PageIPTCDateCreated, PageIPTCCity, PageIPTCSublocation, PageIPTCCountry, PageIPTCStateProvince,
      PageIPTCTransmissionReference;
  // The page's XMP packet, untrimmed.
  std::string PageXMP;
  // How the page's pixels stand against those it was read with (SetPageTurn), and the
  // orientation the page had while they stood so, which it gets back once they do again.
  TPageTurn PageTurn;
  int32_t PageReadOrientation = 1;

  bool operator==(const TPageProperties&) const = default;
};

// The IPTC texts of a record in their order, each with its record-2 dataset number.
struct TPageIPTCField {
  int32_t DataSet;
  std::string TPageProperties::*Text;
};
extern const TPageIPTCField kPageIPTCFields[20];

class TPagePropertyList {
 public:
  int32_t Count() const { return static_cast<int32_t>(Pages.size()); }
  TPageProperties& operator[](int32_t page) { return Pages[static_cast<size_t>(page)]; }
  const TPageProperties& operator[](int32_t page) const { return Pages[static_cast<size_t>(page)]; }

  // n records: those below the smaller length keep their values, new ones are empty.
  void SetArray(int32_t n);
  // Positions to 0 and every text emptied, the pixels counted as read (the page holds a new
  // picture); compression, photometric, bits, samples and resolution stay. The page must exist.
  void ResetTIFFProperties(int32_t page);
  // Copies (exchanges) whole records; nothing unless the document is a TIFF document and both
  // indices exist.
  void CopyTIFFParams(int32_t from, int32_t to, bool tiffDocument);
  void SwapTIFFParams(int32_t a, int32_t b, bool tiffDocument);
  // The document's file is now named to (a Save as that keeps the document): the pages whose
  // IPTC source names its file as it was named, from (an open gives them that name), name it as
  // it is named now; the sources of other files stay. Returns the pages renamed.
  std::vector<int32_t> RenameSourceFile(const std::string& from, const std::string& to);

  // The turn of a page's pixels goes with their image backup: kept under the backup's name when
  // it is written, given back to the page it is put back into (with the parameter record of
  // the backup, whose orientation fits it); a name nothing is kept under changes nothing.
  // The page's properties as a whole are kept with it (KeptPage): an undo that gives the pixels
  // back may give them back too.
  void KeepTurn(int32_t page, const std::string& backup);
  void RestoreTurn(int32_t page, const std::string& backup);
  std::optional<TPageProperties> KeptPage(const std::string& backup) const;
  // The IPTC datasets a page's record held before its IPTC texts were changed, kept under the
  // change's backup name and given back to the record its undo puts the texts back into: a
  // field the change added (and a save wrote into the record) goes again, rather than staying
  // as an empty dataset the page never had. A name nothing is kept under changes nothing.
  void KeepRecordCaptions(const std::string& backup, const TIEIPTCInfoList& datasets);
  void RestoreRecordCaptions(const std::string& backup, TIEIPTCInfoList& datasets);
  // The annotation objects a step left on its page (the tag data of the page's marks, their
  // identities in order, and the tag they are written under), kept under the step's image
  // backup once the step has run, so that its undo can tell the objects the step made or took
  // away from those changed since.
  struct TObjectsLeft {
    std::vector<uint8_t> Marks;
    std::vector<uint64_t> Ids;
    int32_t Tag = 0;
  };
  void KeepObjectsLeft(const std::string& backup, TObjectsLeft objects) {
    ObjectsLeft[backup] = std::move(objects);
  }
  // What was kept under backup, taken away; nothing when none was.
  std::optional<TObjectsLeft> TakeObjectsLeft(const std::string& backup);
  // The identities of the marks an image backup holds, in their order, kept when it is written
  // and given to the marks read back from it: the page put back holds the very objects it held.
  void KeepBackupObjectIds(const std::string& backup, std::vector<uint64_t> ids) {
    BackupObjectIds[backup] = std::move(ids);
  }
  std::vector<uint64_t> TakeBackupObjectIds(const std::string& backup);
  // How a step moved its page into a new grid (a turn, a resize, a crop ...), kept under the
  // step's image backup: its undo moves the objects made on the page since back with the page.
  void KeepGridChange(const std::string& backup, const TPageGridChange& change) {
    GridMoves.insert_or_assign(backup, change);
  }
  std::optional<TPageGridChange> TakeGridChange(const std::string& backup);
  // The map coordinates of the grid a turn took its page from (TIFFGridTags of its record), kept
  // under the turn's key: the undo that turns the page back onto that grid gives them back to
  // its record. Nothing is kept under a key that names none.
  void KeepGridTags(const std::string& key, TIOStoredTags tags);
  TIOStoredTags TakeGridTags(const std::string& key);
  // Drops the turns, datasets and objects kept (no undo line is left to give them back).
  void ForgetKeptTurns() {
    KeptTurns.clear();
    KeptCaptions.clear();
    ObjectsLeft.clear();
    BackupObjectIds.clear();
    GridMoves.clear();
    GridTags.clear();
  }

 private:
  std::vector<TPageProperties> Pages;
  struct TKeptTurn {
    TPageTurn Turn;
    int32_t ReadOrientation = 1;
    TPageProperties Page;
  };
  std::map<std::string, TKeptTurn> KeptTurns;
  std::map<std::string, TIEIPTCInfoList> KeptCaptions;
  std::map<std::string, TObjectsLeft> ObjectsLeft;
  std::map<std::string, std::vector<uint64_t>> BackupObjectIds;
  std::map<std::string, TPageGridChange> GridMoves;
  std::map<std::string, TIOStoredTags> GridTags;
};

// The default-compression settings: option-list indices for colour, grey and black-and-white
// pages ("DefColorCompression", "DefGrayCompression", "DefBWCompression").
struct TDefaultCompressions {
  int32_t Color = 2, Gray = 1, BW = 3;
};
enum TPageKind : uint8_t { pkBlackAndWhite = 0, pkGray = 1, pkColor = 2 };
TIOTIFFCompression GetDefCompression(TPageKind kind, const TDefaultCompressions& defaults);
// The properties of a page that has become a colour image (new, scanned, converted, edited or
// stamped): the default colour compression, RGB, 3 samples of 8 bits. Resolution, positions
// and texts stay.
void SetDefColorCompr(TPageProperties& page, const TDefaultCompressions& defaults);

// The format every page is saved with while "ForceCompression" is on.
struct TForcedFormat {
  TIOTIFFCompression ForcedCompression = ioTIFF_UNCOMPRESSED;
  TIOTIFFPhotometInterpret ForcedPhotometric = ioTIFF_WHITEISZERO;
  int32_t ForcedBitsPerSample = 0, ForcedSamplesPerPixel = 0;
};
// From "DefCompression" (a compression-list index) and "DefPhotometry" (a photometry-list
// index); an unknown photometry index leaves photometric, bits and samples as they were.
void SetForceCompression(int32_t defCompression, int32_t defPhotometry, TForcedFormat& forced);

// The page's pixels now stand as turn says against those it was read with (a page command's
// turn and its undo, the bitmap editor's turns and mirrors put into the page). The record's
// orientation (the EXIF one and the TIFF tag alike) tells viewers how to turn the pixels as
// read: a page whose pixels are turned or mirrored from them gets orientation 0 (upright), as
// it is shown, so that viewers do not turn it once more; once they stand as read again, it gets
// back the orientation it had then. Every writer of the record follows. A change of an odd
// number of quarter turns swaps the page's two resolutions (in its properties and its record),
// as its columns become rows; pixels turned from those read lose the map coordinates of their
// file's grid (TIFFDropGridTags), which a page written from its stored data keeps.
void SetPageTurn(TPageProperties& page, TIOParamsVals* record, const TPageTurn& turn);

// The second half of a divided page is the rest of the same sheet: it is described as the page
// is (document name, authors, rights, places, keywords, source, XMP packet, every other tag of
// its record), but for what names or notes that one page, which it starts without: its page
// name, its titles (the IPTC title and headline) and its notes (the description, the IPTC
// caption and the caption's writer). half takes the page's properties but for those, and the
// half's record (a copy of the page's) loses their tags and IPTC datasets, so that no empty
// dataset or stale copy of the page's stands for them. Compression, colours, resolution and
// the turn of its pixels are the caller's.
void DescribeDividedHalf(const TPageProperties& page, TPageProperties& half,
                         TIOParamsVals& halfRecord);

// Normalises the page's parameter record and copies it into properties. The IPTC texts are
// read as UTF-8, and bytes that are no UTF-8 as Windows-1252. A page compressed with
// JPEG but of one sample of 4, 8 or 16 bits (which JPEG cannot carry as it is written) gets
// the default compression of grey pages; every other compression, Deflate included, and the
// photometric interpretation stay as read.
void ReadTIFFParameters(TIOParamsVals& record, const TDefaultCompressions& defaults, TPageProperties& properties);
// The same for how the page is written alone (compression, photometric interpretation, bits and
// samples): what describes the page (names, notes, resolution, XMP, IPTC) stays as the
// properties hold it, which may be newer than the record (File Info writes the record only at a
// save).
void ReadTIFFEncoding(TIOParamsVals& record, const TDefaultCompressions& defaults, TPageProperties& properties);

// Writes the page's twenty IPTC texts, trimmed, as their UTF-8 bytes into the record's IPTC
// list (no character-set dataset is added): the first item of each dataset gets the text (also
// an empty one, which the file then keeps as an empty dataset); a dataset without an item gets
// a new one unless the text is empty. Other items stay.
void UpdateCaptions(const TPageProperties& page, TIOParamsVals& record);

// The record takes the page's properties for writing: compression, photometric
// interpretation, bits, samples, resolution (a resolution below 1 becomes 72, in the
// properties too; one the record already has keeps the exact value it was read with),
// positions, the three names, the XMP packet and the IPTC texts.
void WritePropertiesToRecord(TPageProperties& page, TIOParamsVals& record);

// Rewrites the record's encoding fields for an image of that pixel format with the default
// compression of its kind (grey stays grey, palette stays palette), then reads them into the
// properties (ReadTIFFEncoding): the page keeps its description as it stands.
void UpdateMIOProperties(TIEPixelFormat format, const TDefaultCompressions& defaults, TIOParamsVals& record,
                         TPageProperties& properties);

// The numbers of the backup files: one more than the enumeration value, 0 outside.
int32_t CompToInt(TIOTIFFCompression compression);
TIOTIFFCompression IntToComp(int32_t code);  // none for anything but 2..12
int32_t PhotoToInt(TIOTIFFPhotometInterpret photometric);
TIOTIFFPhotometInterpret IntToPhoto(int32_t code);  // RGB for anything but 1..8
// Between the compression list ("UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX",
// "LZW", "JPEG", "PACKBITS") and the compression.
TIOTIFFCompression ComboToComp(int32_t index);
int32_t CompToCombo(TIOTIFFCompression compression);

// The property snapshot: one line per page, "compression code,photometric code,samples,bits,
// dpi x,dpi y" ended by CR LF, written as a new file folder + pid + ".txt". Returns the file
// name, or the name in Failed when that file could not be made whole (it exists already, the
// folder is gone or takes no file, the disk is full: nothing of it is left).
struct TPropertyBackup {
  std::string FileName;  // to be deleted at close
  std::string LogLine;   // the undo-log line
  std::string Failed;    // the backup that could not be written
};
TPropertyBackup WriteProperties2(const std::string& folder, const std::string& pid, const TPagePropertyList& pages);
// The text of one field before its edit, as folder + pid + "-" + tag + "-" + page + ".txt".
// Only the first backup of a field per pid is kept: an existing file gives an empty result.
// The name in Failed when the file cannot be written (nothing of it is left).
TPropertyBackup WriteProperties(const std::string& folder, const std::string& pid, int32_t tag, int32_t page,
                                const std::string& enteredFieldText);
