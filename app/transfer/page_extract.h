// Extracting pages of the document to new files, without a window: the eleven kinds of
// extraction and their menu items, how a page and its properties go into the work image that
// is written, the loop that writes the chosen pages one file per page or all into one TIFF or
// PDF file, and the split of the document's file into a page range.
//
// Every file is written as a new file that replaces its name only once complete (a multi-page
// file too, in one pass); the document's own file is never a target, whatever name, link or
// spelling leads to it; an existing target is first kept under its backup name when asked.
// The document itself is not changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/regular_file.h"
#include "app/transfer/name_mask.h"

class TIEBitmap;
class TIEMViewStore;
class TIETIFFHandler;
class TIOParamsVals;
class TPagePropertyList;
class TStream;
class TVavodIvIO;
class TVavodIvMIO;
struct TForcedFormat;
struct TPageProperties;

enum class TExtractKind : uint8_t { BMP, GIF, JPEG, PCX, PNG, PXM, TGA, SinglePDF, SingleTIFF, MultiPDF, MultiTIFF };

struct TExtractKindInfo {
  TExtractKind Kind;
  std::string_view Stem;       // of the item names: "ss_BMP", "sp_PDF", "mp_TIFF" ...
  std::string_view Format;     // in the item's caption
  std::string_view Extension;  // the item's hint
  // The format options are asked for before writing (the TIFF kinds: for a document that is
  // not a TIFF document).
  bool AsksOptions;
};
// In menu order.
extern const TExtractKindInfo kExtractKinds[11];
const TExtractKindInfo& ExtractKindInfo(TExtractKind kind);
bool IsTIFFKind(TExtractKind kind);
bool IsPDFKind(TExtractKind kind);
// All chosen pages go into one file.
bool IsOneFileKind(TExtractKind kind);

// An item: stem + "_" + menu (1 the File menu, 2 the page strip's) + "all" or "sel".
std::string ExtractItemName(TExtractKind kind, int32_t menu, bool allPages);
struct TExtractItem {
  TExtractKind Kind;
  bool AllPages;
};
std::optional<TExtractItem> ParseExtractItem(std::string_view name);

// The page image as it is written: a copy of the page, made 24-bit unless it is 1-bit; a TIFF
// page keeps its own pixel format (the TIFF writer stores every format the page can have).
// False when the page has no image of its own (one that could not be read has only a stand-in).
bool PageImageForExtraction(TIEMViewStore& strip, int32_t page, bool tiff, TIEBitmap& image);

// The page's TIFF properties into the record: the forced format instead of the page's own when
// given, resolution (below 1 made 72, in the properties too), positions, names, XMP and IPTC
// texts; a 1-bit palette page written as BlackIsZero.
void SetTIFFProperties(TPageProperties& page, TIOParamsVals& record, const TForcedFormat* forced);
// The PDF page of an image: paper size in points (pixels x 72 / dpi, a dpi below 1 taken as
// 72), the creator, LZW, and the page's IPTC title and author.
void SetPDFPage(const TPageProperties& page, int32_t width, int32_t height, TIOParamsVals& record);

// Page as a one-page little-endian TIFF of its stored form in out, when it can be written so,
// no pixel decoded and coded again: a page that is what its stored form holds (untouched since
// it was read or saved), whose properties are those it was read with, with a resolution of its
// own, not a 1-bit palette page. Its IPTC record is the one its properties give it (the page's
// captions over the record read). A page that could not be read (UnreadPageAsStored) goes as
// its file holds it. False otherwise.
bool StoredPageAsIs(TVavodIvMIO& mio, int32_t page, const TPageProperties& properties, TIETIFFHandler& out);
// Page, one that could not be read (TVavodIvMIO::LacksOwnImage), as a one-page little-endian
// TIFF of its stored bytes in out, exactly as its file holds them: what every TIFF a page is
// written into takes of such a page (app/pages/unread_pages.h). False for any other page, and
// when it has no stored TIFF form that can be taken.
bool UnreadPageAsStored(TVavodIvMIO& mio, int32_t page, TIETIFFHandler& out);
// A new file of the one page of the handler, which replaces target only once complete; false
// when it could not be written.
bool WriteStoredPageFile(const std::string& target, TIETIFFHandler& page);

// The document's own file, which no extraction or split may write.
struct TDocumentFile {
  std::string Name;                        // the document's file name; empty for none
  std::optional<TFileIdentity> Identity;  // the file as it was opened, when it is held
  // target leads to this file: by its identity, the identity of what Name now stands for, or
  // the resolved path (links followed, any spelling).
  bool IsTarget(const std::string& target) const;
};

// Keeps an existing target under its backup name (a complete copy, with the target's
// permission bits) before it is replaced. True when there was nothing to keep or it was kept;
// backupName receives the backup's name.
bool KeepBackupOf(const std::string& target, std::string& backupName);
// That the backup of target could not be made, in the program's language: the backup's whole
// name and, when the system refused it, the cause with the folder (the record of failed file
// writes, IETakeFileWriteFailure, is taken).
std::string BackupFailedText(const std::string& target);

struct TExtractJob {
  TExtractKind Kind = TExtractKind::PNG;
  bool AllPages = false;       // all pages (else the selected ones), for the one-file name
  std::vector<int32_t> Pages;  // the pages to write, ascending
  std::string Folder;          // ends with '/'
  std::string Mask;
  TNameMaskContext Names;
  bool TiffDocument = true;
  bool Backup = false;
  const TForcedFormat* Forced = nullptr;
  TDocumentFile Document;
};

struct TExtractResult {
  int32_t Written = 0;  // pages written
  bool Aborted = false;
  std::vector<std::string> Failed;   // targets not written, without folder
  std::vector<std::string> Refused;  // targets that are the document's file, without folder
};

// Before each page: done pages written so far and the page next; false stops the extraction.
using TExtractStep = std::function<bool(int32_t done, int32_t page)>;

// Writes the job's pages from the strip through io (whose record keeps the options set on it):
// one file per page named by the mask, or, for the one-file kinds, every page into
// GetFN(extension, mask, kMaskSelectedPages or kMaskAllPages) in one pass. An extraction
// stopped by step keeps the files and pages written before it.
TExtractResult ExtractPages(TIEMViewStore& strip, TPagePropertyList& properties, TVavodIvIO& io,
                            const TExtractJob& job, const TExtractStep& step);

// Appends the job's pages (Kind is taken as TIFF) after the last page of the TIFF file read
// from target, each written as a TIFF extraction writes it; the file's own pages are copied as
// they are stored. The result replaces the file named name only once it is complete, so that
// name always stands for the old file or the new one. Nothing is written (Written 0, name in
// Failed) when target holds no TIFF data, a page cannot be written or the stop comes.
TExtractResult AppendPagesToTIFF(TIEMViewStore& strip, TPagePropertyList& properties, TVavodIvIO& io,
                                 const TExtractJob& job, TStream& target, const std::string& name,
                                 const TExtractStep& step);

// Split: the pages a to b (0-based, either order, brought inside the file's pages) of the TIFF
// file read from source, written as target. Returns the pages written, 0 when the source is
// no TIFF or the target could not be written.
int32_t KeepPageRange(TStream& source, const std::string& target, int32_t a, int32_t b);
// The number of pages of the TIFF file read from source (0 for none).
int32_t CountSourcePages(TStream& source);
