// TVavodIvMIO: moves whole multi-page documents between files and the thumbnail strip. It is
// attached to a strip (TIEMView) whose images are the pages and keeps one parameter record per
// page, in the same order as the pages; the strip's change notifications keep the two in step.
// Loads put every page of a file into the strip before the selected page (or at the end);
// saves write every page of the strip, page i with the parameters of record i.
//
// TIFF documents are read and written page by page through the single-image component's TIFF
// reader and the TIFF page writer, walking the page chain once per document rather than once
// per page (tiffchainview.h). A file is never written in place: a save goes to a new file in
// the same folder that replaces the document only when every page was written, so that an
// error or an abort leaves the document as it was.
//
// Every operation clears Aborting when it starts; Aborting tells the outcome when it ends (set
// after a failure, a refusal or an abort) and stays set so that the caller can test it. A
// progress handler may set it to stop between pages. No operation throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/iotypes.h"

class TIEBitmap;
class TIEMView;
class TIOParamsVals;
class TStream;

class TVavodIvMIO {
 public:
  using TIEProgressEvent = std::function<void(TVavodIvMIO& sender, int32_t percent)>;
  using TIENotifyEvent = std::function<void(TVavodIvMIO& sender)>;

  TVavodIvMIO();
  // Unregisters from the strip and frees the records.
  virtual ~TVavodIvMIO();
  TVavodIvMIO(const TVavodIvMIO&) = delete;
  TVavodIvMIO& operator=(const TVavodIvMIO&) = delete;

  // --- Attachment ---
  // Leaves the old strip; with a new one, registers for its changes and appends records until
  // there is one per image (extra records are never removed here).
  void SetAttachedMView(TIEMView* view);
  TIEMView* GetAttachedMView() const { return View; }

  // --- Page parameters ---
  // The record of page i; nullptr outside the list.
  TIOParamsVals* GetParams(int32_t i) const;
  int32_t ParamsCount() const { return static_cast<int32_t>(ParamsList.size()); }
  // A new record at i (0 <= i <= count; anything else is ignored): the defaults, with the
  // encoding fields of the record now at i (of the last one when appending).
  void InsertParams(int32_t i);
  void DeleteParams(int32_t i);
  // List move: removed at i, inserted at j; appended when j is past the end. Nothing for an i
  // outside the list, a negative j or i = j.
  void MoveParams(int32_t i, int32_t j);
  void ExchangeParams(int32_t i, int32_t j);
  // Every record takes the encoding fields of record 0.
  void DuplicateFirstParams();

  // --- Loading: the pages go into the strip before the selected page, or at the end ---
  // By kind of name and extension: TIFF extensions to the TIFF loader; any other extension
  // with a reader is loaded through the strip as one image. An empty name sets Aborting.
  void LoadFromFile(const std::string& fileName);
  // By content: a TIFF goes to the TIFF loader, anything else to LoadFromFile.
  void LoadFromFileByContent(const std::string& fileName);
  void LoadFromFileFormat(const std::string& fileName, TIOFileType fileType);
  void LoadFromFileTIFF(const std::string& fileName);
  // All pages of the TIFF data at the stream's position (offsets count from there).
  void LoadFromStreamTIFF(TStream& stream);

  // --- Saving: every page of the strip ---
  // By extension: ".tif", ".tiff", ".fax", ".g3f", ".g3n" as TIFF, ".ps" and ".eps" as
  // PostScript, ".pdf" as PDF. An empty name sets Aborting; any other extension does nothing.
  // The formats whose multi-page writers do not exist yet (".gif", ".dcx", ".ico", ".avi")
  // set Aborting.
  void SaveToFile(const std::string& fileName);
  // Replaces the file only when every page was written. A strip without pages writes nothing
  // (no file is created or changed) and sets Aborting.
  void SaveToFileTIFF(const std::string& fileName);
  // Writes the pages as one TIFF at the stream's position (page 0 creates it, the others are
  // appended). Pages written before an abort stay in the stream.
  void SaveToStreamTIFF(TStream& stream);
  // PostScript (".ps", ".eps") and PDF documents of every page (vavodivmio_documents.cpp):
  // the document is begun with the first page's parameters and every page is written with
  // its own; a page that is neither 1-bit nor 24-bit is written from a 24-bit copy. The file
  // forms replace the file only when every page was written, and write nothing for a strip
  // without pages (Aborting set). The stream forms end the document after an abort too, so
  // that the stream holds a complete document of the pages written before it.
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(TStream& stream);
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(TStream& stream);

  // Progress 100, then the finish event.
  virtual void DoFinishWork();
  // Refreshes the strip.
  void UpdateView();

  // --- Settings and events ---
  bool Aborting = false;
  // After a load, make pixels square when the resolutions differ.
  bool AutoAdjustDPI = true;
  bool FilteredAdjustDPI = false;
  // Method of conversions to black and white, handed to every page image before it is written.
  uint8_t BWConversion = 1;
  // Copied into each page's IsNativePixelFormat before it is read.
  bool NativePixelFormat = false;
  // The file being loaded, for the time of the load; copied into each page's FileName.
  std::string LastFileName;
  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;

 private:
  // The strip's change notification.
  void ViewChanged(int kind, int32_t first, int32_t second, bool destroying);
  void Detach();
  // The pages of TIFF data through the stream view; the frame of every TIFF load.
  void LoadTIFFPages(TStream& stream);
  // With AutoAdjustDPI: a loaded page whose resolutions differ gets square pixels.
  void MakeSquarePixels(TIEBitmap& image, TIOParamsVals& params) const;
  // Writes every page; false when a page could not be written or the save was aborted.
  bool WriteTIFFPages(TStream& stream);
  // The frame of the file saves: nothing without pages (Aborting set); otherwise writePages on
  // a new file that replaces fileName only when it returns true.
  void SavePagesToFile(const std::string& fileName, const std::function<bool(TStream&)>& writePages);
  // The frame of the stream saves: writePages when there are pages; a write error sets Aborting.
  void SavePagesToStream(TStream& stream, const std::function<bool(TStream&)>& writePages);
  // Writes every page as one document of the format; false when a page could not be written
  // or the save was aborted. The document is ended in every case.
  bool WriteDocumentPages(TStream& stream, TIOFileType fileType);
  void ReportProgress(int32_t percent);

  TIEMView* View = nullptr;
  int32_t ViewNotifyHandle = -1;
  std::vector<std::unique_ptr<TIOParamsVals>> ParamsList;
};
