// Writing the document to a file: the backup name, the preparation of every page's parameter
// record from the per-page properties (TIFF) or from the page sizes (PDF), and the write
// itself, which never loses the previous file.
//
// The write goes through a new file beside the document (io/iefilereplace.h): the pages are
// written into it, a TIFF or DCX is read back from it and must hold every page, and only then
// does it take the document's place. An abort (ESC), a failed page, a full disk or a short
// read-back leave the previous file exactly as it was. A backup, when asked for, is a complete
// copy of the previous file made the same way before the new contents are written; the
// previous file itself stays where it is until the new one replaces it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/files/dialog_filters.h"

class THandleStream;
class TIEMView;
class TSourceFileStream;
class TPagePropertyList;
class TVavodIvMIO;
struct TForcedFormat;

// The creator written into a PDF's document information.
inline constexpr char kCreatorText[] = "Kestrava v.2.9 by Orlenby";

// fileName without its extension + "_BAK" + its extension; when that file exists, "_BAK1",
// "_BAK2" ... the first name that does not.
std::string MakeBackupName(const std::string& fileName);

// The page loop before a TIFF is written, for every page: the forced format replaces the
// page's own when given; unless the page keeps its stored image data (its pixels as its file
// stores them, asked for in the same encoding: TVavodIvMIO::KeepsStoredImageData), grey
// pages of 2 to 7 bits are written with 8, of 9 to 15 with 16, a 1-bit palette page is
// written as BlackIsZero, and a palette page given an RGB, CMYK or CIELab interpretation
// becomes 24-bit RGB in the strip; a resolution below 1 becomes 72 (in the properties too);
// then the record takes compression, photometric, bits, samples, resolution, positions, the
// three names, the XMP packet and the IPTC texts.
void PreparePagesForTIFF(TIEMView& strip, TVavodIvMIO& mio, TPagePropertyList& pages, const TForcedFormat* forced);
// What page i's directory would hold apart from its image data if the document were saved as
// TIFF now (its record with its properties, annotations and metadata, and the encoding asked
// for), to compare with another such print (TVavodIvMIO::DirectoryPrint).
std::string PageDirectoryPrint(TVavodIvMIO& mio, const TPagePropertyList& pages, int32_t i);

// Before a PDF: the first page's record carries the creator; every page gets its paper size
// in points (pixels x 72 / resolution, to the nearest whole point, a resolution below 1 taken
// as 72) and the PDF compression: LZW for a grey or palette page that is not a JPEG page, so
// that it keeps every level; JPEG for the others (written as CCITT Group 3 for black-and-white
// pages).
void PreparePagesForPDF(TIEMView& strip, TVavodIvMIO& mio, const TPagePropertyList& pages);
// Why the pages prepared for a PDF cannot be written (a page whose resolution makes it measure
// less than a point across or down: "MsgPageTooSmallForPdf" naming the first such page, its
// size and resolution); empty when they can.
std::string PdfPagesTooSmall(TIEMView& strip, TVavodIvMIO& mio, const TPagePropertyList& pages);

// Which writer takes the pages: by the file's extension (as TVavodIvMIO::SaveToFile), or TIFF
// or DCX whatever the extension (Save keeps the document's own format).
enum class TSaveWriter : uint8_t { ByExtension, TIFF, DCX };

enum class TSaveResult : uint8_t {
  Saved,
  Aborted,  // stopped by the user; the previous file is unchanged
  Failed,   // not written; the previous file is unchanged
};

struct TSaveOutcome {
  TSaveResult Result = TSaveResult::Failed;
  std::string BackupName;  // the complete copy kept of the previous file; empty when none
  std::string Error;       // why the file was not written ("" when there is nothing to add)
};

// A complete copy of the previous file, read from source (the file as it was opened, so that
// no link put in its place is followed), under the name MakeBackupName finds for fileName. It
// keeps the file's permission bits, and its owner and group where the user may give them (a
// copy that could not keep the group loses the group's rights); it takes its name only once it
// is complete and flushed, and never replaces a file (IECopyToNewFile). The name; empty when it
// was not made, the system's reason then recorded for IETakeFileWriteFailure.
std::string CopyToBackup(THandleStream& source, const std::string& fileName);

// A copy of the held file source as target (a new file that replaces target only once
// complete), taken while no other program changes it (TSourceFileStream::Intact): false when it
// could not be written, or the file was changed before or while it was copied.
bool CopyHeldFile(TSourceFileStream& source, const std::string& target);

// The codec the writer would write fileName with, when that is a video (".avi"): the one the
// user chooses in the program's chooser (io/video_codec_dialog.h); nothing when the user
// cancelled. Empty for every other file, which is asked nothing. The caller asks before the
// save begins, so that the question is no part of the write.
std::optional<std::string> VideoCodecFor(const std::string& fileName, TSaveWriter writer);

// Writes every page of the strip to fileName (see the top of this file); a video with
// videoCodec (VideoCodecFor). backup: a backup copy of an existing file is made first
// (CopyToBackup), from backupOf when given (the file as it was opened), else from the regular
// file the name now leads to; when that copy cannot be made nothing is written, and a write
// that fails or is stopped deletes the copy again (the file is as it was; only a file written in
// place that could not be put back keeps it). A write the system refused is said with the folder
// and the system's reason, as the file layer recorded it (IETakeFileWriteFailure). The multi-page
// component's Aborting, set by its progress handler, stops the write; a write that stops while
// abortRequested is set counts as aborted by the user. The pages of a TIFF or DCX are counted in
// the new file before it replaces the previous one.
TSaveOutcome WriteDocument(TVavodIvMIO& mio, const std::string& fileName, TSaveWriter writer,
                           const std::string& videoCodec, bool backup, THandleStream* backupOf,
                           const bool& abortRequested);

// What a command that takes pages of the document is told of the files another program changed
// since the document took stored pages from them (TVavodIvMIO::ChangedSourceOf): for each such
// file, its name and the pages taken that can no longer be taken from it, the pages held nowhere
// else when there are any. Every command that writes pages (a save, an extraction, an append, a
// copy to the page clipboard) asks this one report before it writes, and so does the e-mail of
// the document's file.
struct TChangedSourcesReport {
  std::string Text;      // empty when no page taken comes from a changed file and target is intact
  bool Refused = false;  // a page is held nowhere else, or the file to send changed: nothing goes
};
// How the report ends: a save of the document, a command that writes some of its pages into
// other files, or the document's file sent as it is stored.
enum class TChangedSourcesUse : uint8_t { Save, WritePages, SendFile };
// pages: the pages the command takes (from 0). target: the held file a save writes over or an
// e-mail sends (the document's own), which is named as changed also when no page comes from it;
// nullptr for a write to another file. Text asks whether to write (over the other program's
// file, for a changed target) when every page can be written; a file to send that changed is
// refused, as nothing of the document's own is left in it to send.
TChangedSourcesReport ChangedSourcesReport(TVavodIvMIO& mio, const std::vector<int32_t>& pages,
                                           TSourceFileStream* target, TChangedSourcesUse use);

// What the Save as dialog offers: the general command (every format the document can be
// saved as), or its two shortcuts to a PDF or an EPS file.
enum class TSaveAsKind : uint8_t { Document, PDF, EPS };
struct TSaveAsDialogSetup {
  std::string FileName;  // proposed name, without folder
  std::vector<TFileFilter> Filters;
  int32_t FilterIndex = 1;  // 1-based
  bool Advanced = false;    // the dialog offers Advanced... (SaveAsOptionsPage)
};
// The document's file name with ".pdf" or ".eps", or without extension for the general
// command, whose filters are DCX, EPS, PDF and TIFF (each "Multipage ..."), TIFF chosen for a
// TIFF document and DCX for a DCX document; Advanced... only in the general command of a DCX
// document (a TIFF document's pages are written with the compression of their page
// properties).
TSaveAsDialogSetup SaveAsDialogSetup(const std::string& docFileName, TSaveAsKind kind, bool dcxDocument);
// The options page (io/ioregistry.h) that Advanced... shows for a document written under a
// name of this extension, whose choice every page is then written with: PCX for a DCX, whose
// pages are PCX pages; 0 (none) for the other kinds.
uint16_t SaveAsOptionsPage(const std::string& extension);
// Why the whole document cannot be saved under fileName: "" when its extension names a kind the
// multi-page component writes (IEDocumentFileType); otherwise the text that says which kinds a
// document is saved as, and that the menu items extractAll and extractSelected (their captions)
// write pages as single pictures.
std::string NotADocumentKind(const std::string& fileName, const std::string& extractAll,
                             const std::string& extractSelected);
// Save as to target makes target the document's file (the same kind of file: a TIFF document
// to ".tif" or ".tiff", a DCX document to ".dcx"); any other target is a converted copy.
bool SaveAsKeepsDocument(bool dcxDocument, const std::string& target);
