// TVavodIvMIO: moves whole multi-page documents between files and the thumbnail strip. It is
// attached to a strip (TIEMView) whose images are the pages and keeps one parameter record per
// page, in the same order as the pages; the strip's change notifications keep the two in step.
// Loads put every page of a file into the strip before the selected page (or at the end);
// saves write every page of the strip, page i with the parameters of record i.
//
// TIFF documents are read and written page by page through the single-image component's TIFF
// reader and the TIFF page writer, walking the page chain once per document rather than once
// per page (io/tiff/tiff_chain_view.h). A file is never written in place: a save goes to a new
// file in the same folder that replaces the document only when every page was written, so that
// an error or an abort leaves the document as it was.
//
// No page of a document is lost on the way through the strip: a page the reader cannot decode
// (damaged data, an unknown compression, a page too large for this machine) keeps its place in
// the strip without an image, marked unreadable, and the load goes on with the next page. The
// stored bytes of a TIFF page are kept aside (in a private temporary file), and a TIFF save
// writes them back unchanged through the page-chain handler where the page stands. A GIF frame
// that cannot be read keeps its place without an image; every save refuses the document,
// naming it, until it is given an image or deleted (PDF and PostScript saves may
// leave such pages out instead). A DCX page that cannot be read keeps its stored PCX bytes,
// which a DCX save writes back unchanged. A loader of its own (the window's) can give a page its stored
// form: a TIFF save then writes that page as it is stored until it is changed, so that a page
// nobody touched is never encoded again.
//
// A load that the strip's store has no room for (its temporary disk, or memory) is refused
// whole: checked before it starts against what the pages declare, and while it runs against
// what they take; a refusal leaves the strip as it was.
//
// Every operation clears Aborting when it starts; Aborting tells the outcome when it ends (set
// after a failure, a refusal, an abort, or a load that met unreadable pages) and stays set so
// that the caller can test it. A progress handler may set it to stop between pages. Reason
// tells why an operation failed, for the caller to say in its own language, and ErrorText says
// the same in English. No operation throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/iereason.h"
#include "io/acquire_device.h"
#include "io/ioparams_dialog.h"
#include "io/iotypes.h"
#include "platform/tgraphics.h"

class TIEAcquisition;
struct TIEAcquiredPage;
class TIEBitmap;
class TIEDocumentWriter;
struct TIEProgressInfo;
class TIFFChainView;
class TIEMView;
class TIEPageSource;
class TIOParamsVals;
class TSourceFileStream;
class TStream;
class TVideoReader;

// The kinds of file a whole document is saved as (TVavodIvMIO::SaveToFile), in the order the
// program lists them, each with its extensions (lower case, with the dot).
struct TIEDocumentKind {
  TIOFileType FileType;
  std::string Name;  // "TIFF", "PostScript"
  std::vector<std::string> Extensions;
};
const std::vector<TIEDocumentKind>& IEDocumentKinds();
// The kind a file name stands for by its extension (without regard to case), as SaveToFile
// writes it: ioTIFF, ioDCX, ioPDF, ioPS, ioGIF, ioICO or ioAVI; ioUnknown for any other name.
TIOFileType IEDocumentFileType(const std::string& fileName);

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
  // True when page i could not be read by the load that put it into the strip. Until the page
  // is given an image, a TIFF save writes it back as it was stored in that file.
  bool IsPageUnreadable(int32_t i) const;
  // Gives page i its stored form, kept by a loader of its own: a one-page TIFF of the page as
  // its file holds it (either byte order). The page's image and record are taken to be what
  // that holds, so that a TIFF save writes the stored form as it is instead of encoding the
  // image again, until PageChanged(i) (then only the stored image data is written as it is) or
  // until the page's image is written (the strip tells PixelsChanged). An image that the load
  // turned or made square (its record's LoadChangedPixels), or whose size is not the stored
  // one, is the page's own, not the file's: the untouched page is still written as stored, but
  // once it changes its image is encoded, in the grid of its resolution and objects. unreadable:
  // the page could not be read and its image (if any) only stands in for it: a TIFF save writes the
  // stored form whatever becomes of the image, and the other saves cannot write the page (see
  // LeaveOutUnreadablePages); stored may then be nullptr, for a format whose pages have no
  // stored form. storedType: the format of the stored form, a one-page TIFF (ioTIFF) or the
  // PCX bytes of a DCX page (ioDCX), which a DCX save writes back in the same way.
  void SetStoredPage(int32_t i, std::shared_ptr<TStream> stored, bool unreadable, TIOFileType storedType = ioTIFF);
  // Page i's record no longer is what its stored form's directory holds (its annotations,
  // texts, resolution, metadata or encoding changed): a TIFF save writes the directory anew
  // from the record, with the stored image data while the pixels are as stored and the record
  // asks for their encoding (KeepsStoredImageData); a page that could not be read keeps
  // writing its stored form.
  void PageChanged(int32_t i);
  // Page i's image was written: it is no longer what its stored form holds, and a save encodes
  // it. The strip tells every write of a page's pixels (TIEMViewStore).
  void PixelsChanged(int32_t i);
  // Page i has an image of its own now: its stored form, and its mark as unreadable, go.
  void ForgetStoredPage(int32_t i);
  // Page i could not be read and has no image of its own (none, or one standing in for it):
  // what the document holds of it is its stored form alone, if any.
  bool LacksOwnImage(int32_t i) const;
  // Page i keeps a stored form in that format (ioTIFF, ioDCX), whether or not the file it is
  // taken from is still as it was (see ChangedSourceOf).
  bool HasStoredForm(int32_t i, TIOFileType format) const;
  // A TIFF save writes page i as it is stored (see SetStoredPage).
  bool WritesStoredPage(int32_t i) const;
  // A DCX save writes page i as it is stored.
  bool WritesStoredDcxPage(int32_t i) const;
  // The stored form a TIFF save writes for page i (a one-page TIFF), or nullptr when it
  // encodes the page's image.
  std::shared_ptr<TStream> StoredTIFFPage(int32_t i) const;
  // The one-page TIFF whose image data page i's pixels still are (its directory may no longer
  // be the page's), or nullptr: a page that was read, whose pixels nobody wrote since, whose
  // file is as it was.
  std::shared_ptr<TStream> StoredImageData(int32_t i) const;
  // A TIFF save may write page i's stored image data (strips or tiles, JPEG tables, bits per
  // sample, palette) as they are under a directory written from its record: StoredImageData
  // has them, and the encoding asked for is the one the page's record gave them when it got
  // its stored form (the loader's name for them: a 4-bit palette page read as 8-bit, say).
  bool KeepsStoredImageData(int32_t i, TIOTIFFCompression compression, TIOTIFFPhotometInterpret photometric,
                            int32_t bitsPerSample, int32_t samplesPerPixel) const;
  // The encoding page i's record names now is the name its stored image data goes by: a reader
  // of the record that names how new pixels of the page would be coded (a grey JPEG page coded
  // anew as the grey pages are) changes no stored data, and a change of tags alone still keeps
  // it. Nothing for a page without stored image data.
  void RenameStoredEncoding(int32_t i);
  // The file page i's stored bytes would be taken from, when another program has changed that
  // file since it was opened (TSourceFileStream::Intact); nullptr when the page takes nothing
  // from such a file. No save and no copy takes stored bytes from a changed file: a page with
  // an image of its own is encoded from that instead, and one without (lost, when given, is
  // set then) cannot be written.
  TSourceFileStream* ChangedSourceOf(int32_t i, bool* lost = nullptr) const;
  // What page i's directory holds apart from its image data, as the window that owns the
  // strip would write it (its record with its properties, annotations and metadata), as a
  // string to compare; set by that window. Without it every page counts as unchanged.
  std::function<std::string(int32_t i)> DirectoryPrint;
  // Keeps page i's stored form aside under key while the page's pixels are what it holds, and
  // that of a page that could not be read with its mark (see SetStoredPage), so that
  // RestoreStoredPage can give it back once the page is that again (an undo puts it back as it
  // was). With it go whether the whole page was what the form holds and the page's
  // DirectoryPrint. Whatever was kept under key before goes; false, with nothing kept, when
  // the page has no such form now.
  bool KeepStoredPage(int32_t i, const std::string& key);
  // An undo gives page i back what it had when its stored form was kept under key: its pixels
  // (pixelsPutBack: they are again exactly what they were), or only its record, its pixels
  // left as they are (they count as stored only while they still are). The page gets that
  // form back, and its mark as unreadable where it had one, as SetStoredPage gives them, and
  // the key goes. Its directory counts as stored again only once SettleRestoredPages finds the
  // page's DirectoryPrint as it was kept (whatever the page got meanwhile that no undo took
  // back, such as annotation objects, stays its own). False, with nothing given back, when
  // nothing is kept under key or the page's pixels are neither put back nor as stored.
  bool RestoreStoredPage(int32_t i, const std::string& key, bool pixelsPutBack);
  // For every page given back since the last call: its directory is as stored when the whole
  // page was stored when kept and its DirectoryPrint is what it was then; otherwise a save
  // writes the directory anew. To be called once everything the undo puts back is back.
  void SettleRestoredPages();
  // Drops every stored form kept aside.
  void ForgetKeptStoredPages();

  // --- Loading: the pages go into the strip before the selected page, or at the end ---
  // By kind of name and extension: a web or FTP address to LoadFromURL; TIFF, GIF, DCX, icon,
  // DICOM and AVI extensions to their loaders; any other extension with a reader is loaded through the strip as one image, and
  // a file of any other extension as a video. An empty name sets Aborting.
  void LoadFromFile(const std::string& fileName);
  // By content: a TIFF, GIF, DCX, icon or DICOM file goes to its loader, anything else to
  // LoadFromFile.
  void LoadFromFileByContent(const std::string& fileName);
  // Downloads the address (http, https, ftp; platform/iedownload.h) and loads its pages: a
  // TIFF, GIF, icon, DCX or DICOM file from memory, any other image through a private
  // temporary file named with the extension of its format (of the server's content type when
  // the bytes tell none, made safe), deleted afterwards. A download that fails sets Aborting,
  // says why in Reason and reports finish. Only for addresses the user gave.
  void LoadFromURL(const std::string& address);
  void LoadFromFileFormat(const std::string& fileName, TIOFileType fileType);
  void LoadFromFileTIFF(const std::string& fileName);
  // All pages of the TIFF data at the stream's position (offsets count from there).
  void LoadFromStreamTIFF(TStream& stream);
  // Every frame of the GIF at the stream position (vavodivmio_pages.cpp). The frames of an
  // animation are composed on the logical screen as a viewer shows them, each page the screen
  // after its frame (with transparency as an alpha channel), converted back to the frame's
  // pixel format; its record then holds GIF_Disposal 2 at position 0, 0. Every page gets the
  // file's background colour and the frame's delay (that of the frame before when it has
  // none, 100 ms at first).
  void LoadFromFileGIF(const std::string& fileName);
  void LoadFromStreamGIF(TStream& stream);
  // Every page of the DCX at the stream position (its offsets count from there). Data that
  // is not a DCX loads nothing and sets Aborting.
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(TStream& stream);
  // Every image of the icon file at the stream position, its transparency as the page's alpha
  // channel; the pixels are not made square.
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(TStream& stream);
  // Every frame of the DICOM file at the stream position.
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(TStream& stream);
  // Every frame of an AVI (vavodivmio_video.cpp), each page with the frame's delay in the
  // strip (milliseconds) and in GIF_DelayTime (hundredths of a second). A file without a
  // video stream that can be decoded goes to LoadFromFileVideo. A frame that cannot be
  // decoded ends the load with Aborting set; the frames before it stay.
  void LoadFromFileAVI(const std::string& fileName);
  // Every frame of any other video file in the same way; a file that cannot be played loads
  // nothing and sets Aborting.
  void LoadFromFileVideo(const std::string& fileName);
  // The room check of a load of the TIFF, GIF, DCX, icon or DICOM data at the stream's
  // position, for a loader of its own (the window's) before its first page: false, with
  // Aborting and Reason as a load refused for room sets them, when the strip's store has no
  // room for what the pages declare. True for other formats and when the room is unknown.
  bool HasRoomForPagesOf(TStream& stream, TIOFileType fileType);

  // --- Saving: every page of the strip ---
  // By the kind of the name (IEDocumentFileType): ".tif", ".tiff", ".fax", ".g3f", ".g3n" as
  // TIFF, ".ps" and ".eps" as PostScript, ".pdf" as PDF, ".dcx" as DCX, ".gif" as GIF, ".ico"
  // as an icon, ".avi" as an uncompressed AVI. An empty name sets Aborting; any other extension
  // does nothing.
  void SaveToFile(const std::string& fileName);
  // Replaces the file only when every page was written. A strip without pages writes nothing
  // (no file is created or changed) and sets Aborting.
  void SaveToFileTIFF(const std::string& fileName);
  // Writes the pages as one TIFF at the stream's position (page 0 creates it, the others are
  // appended). Pages written before an abort stay in the stream. An unreadable page without an
  // image is written as it was stored; when its stored bytes could not be kept (or cannot be
  // put into a little-endian file), nothing is written: Aborting and Reason name the pages.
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
  // DCX documents of every page in the same way, each page a PCX page. A DCX holds at most
  // 1023 pages: a strip of more is refused (Aborting set) and nothing is written.
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(TStream& stream);
  // GIF files of every page in the same way: the first page with the file's colour table,
  // every further page a frame with its own, each at its record's position with its delay and
  // disposal; an alpha channel that is fully opaque is dropped first. The file loops for ever
  // and its logical screen holds every page.
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(TStream& stream);
  // Icon files of every page in the same way, one icon image a page in its own size, at the
  // depth that keeps its colours (BeginIcoDocument), with its transparency.
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(TStream& stream);
  // Why the pages cannot all go into a document of the kind: for an icon (ioICO), the pages
  // (from 1) wider or taller than an icon image may be (PagesTooLargeForIcon); empty when they
  // fit, and for every other kind. Pages without an image of their own are not counted (a save
  // refuses them for that). The icon saves refuse such pages with this reason before they
  // write anything.
  TIEReason PagesTooLargeFor(TIOFileType fileType) const;
  // Every page as a frame of an AVI of the first page's size (other pages stretched to it),
  // coded by the four-character codec ("DIB ": uncompressed), at the frame rate of the first
  // page's delay; without a codec the user is asked for one (io/video_codec_dialog.h), and
  // Cancel writes nothing and sets Aborting. The file is replaced only when every frame was
  // written. Nothing without pages; no finish report.
  void SaveToFileAVI(const std::string& fileName, const std::string& codec);
  void SaveToStreamAVI(TStream& stream, const std::string& codec);

  // --- Acquisition from scanners through SANE (vavodivmio_acquire.cpp) ---
  // The pages go into the strip at AcquireIndex, which advances by one per page: it starts at
  // the selected image (one before it while Tag is not 0), or at the end when none is selected.
  // Each page's record takes the resolution it was scanned at, and with AutoAdjustDPI its pixels
  // are made square. The pages are read on a worker thread; the one that calls these stores them.
  //
  // The scanner settings: the device, the dialog, and what is set without it.
  TIETWainParams TWainParams;
  int32_t AcquireIndex = 0;
  int32_t Tag = 0;
  // Lets the user choose the device (TWainParams.OnSelectSource over the devices found now);
  // true when one was chosen. Only interface 0 exists: any other gives false.
  bool ChooseAcquireSource(int32_t api);
  // Scans from the selected device (the first one found when none is selected) until its feeder
  // is empty, or one page from any other source, showing the dialog over its options first
  // (TWainParams.VisibleDialog) or setting what TWainParams asks. OnProgress gets the page's
  // progress while it is read, and a handler that sets Aborting stops the scan. True when it
  // ended as the device ended it. An error of the device, a stop, or a page the strip cannot
  // store drops the page being read (the pages before it stay) and gives false with Aborting
  // set and AcquireFailure and ErrorText saying what happened; no device, a cancelled dialog or an
  // interface other than 0 give false. While a modeless acquisition is open: true at once, nothing done.
  bool Acquire(int32_t api);
  // Starts the same scan without waiting for it: the pages come in as PollModelessAcquire
  // hands them over, from the selected image on (the end when none is selected). False when one
  // is open already, no strip is attached or the scan cannot start.
  bool OpenModelessAcquire();
  // Stops the modeless acquisition (the page being read is dropped) and forgets it.
  void CloseModelessAcquire();
  // Called by the owner's event loop while a modeless acquisition is open: stores the pages read
  // since, and when the device has ended, closes it (ModelessAcquireClosed). True while it stays
  // open.
  bool PollModelessAcquire();
  bool ModelessAcquireOpen() const { return ModelessAcquisition != nullptr; }
  // One page read: OnAcquireBitmap may take it (handled); else it is inserted at AcquireIndex
  // (held within the strip), its record takes the resolution of parameters, and
  // OnAfterAcquireBitmap is told its index. Nothing without a strip. A page the strip cannot
  // store (no room in memory or on the temporary disk) leaves no page behind and stops the scan,
  // Aborting set and AcquireFailure and ErrorText saying why; the pages stored before it stay.
  virtual void AcquireBitmapReceived(TIEBitmap& image, TIOParamsVals& parameters);
  // The modeless acquisition has ended by itself.
  virtual void ModelessAcquireClosed();
  std::function<void(TVavodIvMIO& sender, TIEBitmap& image, bool& handled)> OnAcquireBitmap;
  std::function<void(TVavodIvMIO& sender, int32_t index)> OnAfterAcquireBitmap;

  // Progress 100, then the finish event.
  virtual void DoFinishWork();
  // Refreshes the strip.
  void UpdateView();

  // --- Settings and events ---
  bool Aborting = false;
  // After a load, make pixels square when the resolutions differ.
  bool AutoAdjustDPI = true;
  bool FilteredAdjustDPI = false;
  // PDF and PostScript saves leave out the pages that could not be read and have no image of
  // their own, instead of refusing the document.
  bool LeaveOutUnreadablePages = false;
  // Method of conversions to black and white, handed to every page image before it is written.
  uint8_t BWConversion = 1;
  // Copied into each page's IsNativePixelFormat before it is read.
  bool NativePixelFormat = false;
  // The file being loaded, for the time of the load; copied into each page's FileName.
  std::string LastFileName;
  // The proxy downloads go through ("" for a direct connection), with its user and password,
  // and certificate authorities to trust in place of the system's ("" for the system's).
  std::string ProxyAddress;
  std::string ProxyUser;
  std::string ProxyPassword;
  std::string DownloadCertificateAuthorities;
  // Why the last operation failed or what it could not do (none when all went well, and when
  // the operation has nothing to add to its abort), and the same in English ("" then).
  TIEReason Reason;
  std::string ErrorText;
  // Why the last scan failed, for the caller to say in its own language (ErrorText holds its
  // English text); Problem None after a scan that went well or was cancelled in the dialog.
  TIEAcquireError AcquireFailure;
  // After a save that stopped at a page whose picture, made for the writer, found room neither
  // in memory nor on the temporary disk: that page and the bytes the picture needed; -1 and 0
  // otherwise.
  int32_t NoRoomPage = -1;
  int64_t NoRoomBytes = 0;
  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;
  // Replaces the format-options dialog when it sets handled (DoPreviews then answers true).
  std::function<void(TVavodIvMIO& sender, bool& handled)> OnDoPreviews;
  // The format-options dialog (io/ioparams_dialog.h) over a copy of the strip's current image
  // (image 0 is selected when none is) and the record of page index, or of page 0 for index
  // -1, with the dialog's settings below and BWConversion; with index -1 and OK every page
  // then takes the encoding fields of page 0 but keeps its own bits, samples and photometric
  // interpretation. The pages given an encoding so are changed (PageChanged): a save encodes
  // them with it instead of writing their stored forms. True when the user confirmed; false
  // without a view, an image or the program's dialog.
  bool DoPreviews(int32_t index, uint16_t pages);
  uint8_t PreviewsParams = 0;
  bool SimplifiedParamsDialogs = true;
  TMsgLanguage MsgLanguage = msSystem;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
  TFont PreviewFont;

 private:
  // The strip's change notification.
  void ViewChanged(int kind, int32_t first, int32_t second, bool destroying);
  void Detach();
  // Opens the file for reading (writers denied) and hands it to the stream loader, with
  // LastFileName set for the time of the load. A file that cannot be opened sets Aborting and
  // Reason.
  void LoadFile(const std::string& fileName, void (TVavodIvMIO::*loadStream)(TStream&));
  // The frame of every stream load: nothing without a strip; else the strip locked while load
  // runs, an exception turned into Aborting and Reason, and the finish reported.
  void RunLoad(TStream& stream, const std::function<void(TStream&)>& load);
  // The frame of the DCX, icon and DICOM loads: every page through the format's codec.
  void LoadCodecPages(TStream& stream, TIOFileType fileType);
  // The frame of the video loads: every frame of the open video.
  void LoadVideoFrames(TVideoReader& video, const std::string& fileName, TIOFileType fileType, int32_t delay);
  // Puts every page of the source into the strip, before the selected page or at the end.
  void LoadPages(TIEPageSource& source);
  // With AutoAdjustDPI: a loaded page whose resolutions differ gets square pixels.
  void MakeSquarePixels(TIEBitmap& image, TIOParamsVals& params) const;
  // Page i's image has the size of the one-page TIFF stored holds (or that size cannot be
  // read): the pixels a load put there are in the file's grid (a load that made them square
  // gave them one of their own).
  bool HoldsStoredGrid(int32_t i, TStream& stored) const;
  // Sets Aborting, Reason and ErrorText (the reason's English text).
  void Fail(TIEReason reason);
  // Clears Reason, ErrorText and the page a save found no room for, as an operation starts.
  void ClearFailure();
  // Sets Aborting, Reason and ErrorText for a load the strip's store has no room for.
  void RefuseForRoom(int64_t needed, int64_t room);
  // What a writer does with the pages that could not be read and have no image of their own:
  // it needs an image for every page (they are refused), puts their stored bytes back (TIFF),
  // or leaves them out (PDF and PostScript, with LeaveOutUnreadablePages).
  enum class TUnreadablePages : uint8_t { Refused, WrittenAsStored, LeftOut };
  // The unreadable pages a save cannot write: without an image of their own and, unless the
  // writer puts stored bytes back, without stored bytes. Sets Aborting and Reason naming
  // them; false when there are none, or when the writer leaves them out and other pages remain.
  bool RefuseUnwritablePages(TUnreadablePages unreadable, TIOFileType storedType = ioTIFF);
  // The stored form of page i in the format when a save in that format writes it as stored
  // (never one from a changed file, see ChangedSourceOf).
  std::shared_ptr<TStream> StoredFormFor(int32_t i, TIOFileType format) const;
  // Writes every page; false when a page could not be written or the save was aborted.
  bool WriteTIFFPages(TStream& stream);
  // The frame of the file saves: nothing without pages (Aborting set) or with pages it cannot
  // write (RefuseUnwritablePages); otherwise writePages on a new file that replaces fileName
  // only when it returns true.
  void SavePagesToFile(const std::string& fileName, const std::function<bool(TStream&)>& writePages,
                       TUnreadablePages unreadable = TUnreadablePages::Refused, TIOFileType storedType = ioTIFF);
  // The frame of the stream saves: writePages when there are pages and all can be written; a
  // write error sets Aborting.
  void SavePagesToStream(TStream& stream, const std::function<bool(TStream&)>& writePages,
                         TUnreadablePages unreadable = TUnreadablePages::Refused, TIOFileType storedType = ioTIFF);
  // How the PDF and PostScript writers treat unreadable pages (LeaveOutUnreadablePages).
  TUnreadablePages DocumentUnreadablePages() const;
  // Writes every page as one document of the format; false when a page could not be written
  // or the save was aborted. The document is ended in every case.
  bool WriteDocumentPages(TStream& stream, TIOFileType fileType);
  // A page whose pixels are what its stored form holds, stored as JPEG data the document can
  // hold as it is, goes in as that data (never decoded and coded again), whatever coding params
  // ask for its pixels. False when the page is not such a page; the caller then adds its image.
  bool AddStoredJpegPage(TIEDocumentWriter& document, int32_t i, TIOParamsVals& params, TIEProgressInfo& progress);
  // The same for a black-and-white page stored as CCITT fax code.
  bool AddStoredCcittPage(TIEDocumentWriter& document, int32_t i, TIOParamsVals& params, TIEProgressInfo& progress);
  // Appends the stored bytes of page i after the page whose IFD is last (i = 0: as the
  // document's first page) and makes last its IFD. Nothing is written, and the result is
  // false, when the stored form cannot be read or put into a little-endian file.
  bool WriteStoredPage(TIFFChainView& chain, int32_t i, uint32_t& last);
  // The same with page i's stored image data under a directory written from params
  // (KeepsStoredImageData).
  bool WriteStoredImageData(TIFFChainView& chain, int32_t i, TIOParamsVals& params, uint32_t& last);
  void ReportProgress(int32_t percent);

  // The encoding fields of a record.
  struct TStoredEncoding {
    TIOTIFFCompression Compression = ioTIFF_UNCOMPRESSED;
    TIOTIFFPhotometInterpret Photometric = ioTIFF_WHITEISZERO;
    int32_t BitsPerSample = 0;
    int32_t SamplesPerPixel = 0;
    bool operator==(const TStoredEncoding&) const = default;
  };
  static TStoredEncoding EncodingOf(const TIOParamsVals& params);
  // One page's record, and its stored form: for a page that could not be read, a one-page TIFF
  // of its stored bytes (nullptr when they could not be kept); for others, one a loader gave.
  struct TPageRecord {
    std::unique_ptr<TIOParamsVals> Params;
    bool Unreadable = false;
    std::shared_ptr<TStream> Stored;
    bool StoredCurrent = false;  // the whole page, its directory too, is what Stored holds
    bool PixelsStored = false;   // the page's pixels are what Stored holds
    // Given back by RestoreStoredPage, for SettleRestoredPages: the DirectoryPrint the page had
    // when its whole stored form was kept.
    std::optional<std::string> PrintToSettle;
    bool StandIn = false;        // the page's image only stands in for an unreadable page
    TIOFileType StoredType = ioTIFF;  // the format of Stored
    TStoredEncoding StoredEncoding;   // what the record said of Stored's image data
  };

  // The record's stored bytes can still be taken: there are some, and the file they are taken
  // from (if any) is as it was when opened.
  static bool StoredIntact(const TPageRecord& record);
  // Stores a page the acquisition read.
  void TakeAcquiredPage(TIEAcquiredPage& page);
  // Ends the scan at a page the strip could not take.
  void StopForUnstoredPage();
  std::unique_ptr<TIEAcquisition> ModelessAcquisition;
  TIEMView* View = nullptr;
  int32_t ViewNotifyHandle = -1;
  std::vector<TPageRecord> ParamsList;
  // Stored forms kept aside by key (KeepStoredPage).
  struct TKeptStoredPage {
    std::string Key;
    std::shared_ptr<TStream> Stored;
    TIOFileType StoredType = ioTIFF;
    bool Unreadable = false;
    bool WholePage = false;  // the page's directory too was what Stored holds
    std::string Print;       // the page's DirectoryPrint then
    TStoredEncoding Encoding;
  };
  std::vector<TKeptStoredPage> KeptStoredPages;
};
