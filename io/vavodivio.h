// TVavodIvIO: the component through which the program loads and saves one image. It works on an
// image of its own, on a bare TIEBitmap or a platform bitmap that the caller attaches, or on the
// image of an attached page view (through the TIEIOView interface), and carries the image's
// parameter record, the abort flag, progress and finish events and an asynchronous mode. It
// also takes the image of a scanner.
//
// Every load and save follows one contract: Aborting tells the outcome when the operation ends
// (true after a failure, a refusal, an unsupported format or an abort), and the finish event
// fires once. Readers and writers report damaged data through the abort flag of the progress
// record; no load or save throws.
//
// Asynchronous mode: with Asynchronous set and an image attached (not owned), an operation
// called from outside the component's worker thread runs on a worker thread of its own and the
// call returns at once (operations with a result return -1). One operation at a time: a second
// one asked for while the first is queued or running is refused and does nothing. Until the
// finish is reported the caller must leave the image and the parameters alone. Reports from the
// worker thread go to the event sink (the attached view's, or the one set with
// SetIOEventSink); without a sink the events are called on the worker thread.
//
// Implemented by topic: vavodivio.cpp (attachment, properties, shared steps),
// vavodivio_thread.cpp (the worker thread, and where progress, finish and refresh reports go),
// vavodivio_acquire.cpp (scanning),
// vavodivio_formats.cpp (the load and save steps shared by every format),
// vavodivio_dispatch.cpp (entry points by extension, content and identifier, parameters-only
// reads), vavodivio_export.cpp (the encoded image as source text), vavodivio_documents.cpp
// (PostScript and PDF output), vavodivio_metafile.cpp (metafiles), vavodivio_video.cpp
// (AVI and other video files), vavodivio_print.cpp (printing and its preview) and
// vavodivio_url.cpp (loading from web and FTP addresses).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/ieprogress.h"
#include "core/ietypes.h"
#include "io/acquire_device.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/iotypes.h"
#include "io/ioview.h"
#include "io/print_layout.h"
#include "platform/tcolor.h"
#include "platform/tgraphics.h"

enum TIEPixelFormat : uint8_t;
class TIEAcquisition;
struct TIEAcquiredPage;
class TIEBitmap;
class TIELayer;
class TIELayers;
class TBitmap;
class TCanvas;
class TMetafile;
class TStream;
struct TIEFileFormatInfo;

// Options of the parameters dialog, kept in one byte (bit n for option n).
enum TIOPreviewsParamsItems : uint8_t { ioppDefaultLockPreview = 0, ioppApplyButton = 1 };

class TVavodIvIO : public TIOParamsOwner, private TIEIOViewClient {
 public:
  using TIEProgressEvent = std::function<void(TVavodIvIO& sender, int32_t percent)>;
  using TIENotifyEvent = std::function<void(TVavodIvIO& sender)>;

  // Works on an image of its own.
  TVavodIvIO();
  // Works on the caller's image (CreateForBitmap).
  explicit TVavodIvIO(TIEBitmap& image);
  // Waits for the worker thread, then detaches from the view.
  ~TVavodIvIO();
  TVavodIvIO(const TVavodIvIO&) = delete;
  TVavodIvIO& operator=(const TVavodIvIO&) = delete;

  // --- What the component works on ---
  // The caller's image (not owned); detaches the view. Without an image: back to an image of
  // its own, or nothing at all while a view is attached.
  void SetAttachedIEBitmap(TIEBitmap* image);
  // The view's image from now on; nullptr detaches and gives the component an image of its own.
  void SetAttachedVavodIv(TIEIOView* view);
  TIEIOView* GetAttachedVavodIv() const { return view_; }
  TIEBitmap* GetIEBitmap() const { return IEBitmap; }
  bool GetOwnsIEBitmap() const { return ownedBitmap_ != nullptr && IEBitmap == ownedBitmap_.get(); }
  // Receives the reports of worker threads when no view is attached (not owned).
  void SetIOEventSink(TIEIOEventSink* sink) { sink_ = sink; }
  // The caller's platform bitmap (not owned), which the image wraps from now on: loads write
  // into it (in a layout it holds: 16-bit grey becomes 8-bit, formats it cannot hold, such as
  // 48-bit colour or CMYK, fail), saves read from it, and the view is detached. Its size and
  // layout are read again before every operation, so the caller may change it between them.
  // Without a bitmap: back to an image of its own, or nothing at all while a view is attached.
  void SetAttachedBitmap(TBitmap* bitmap);
  TBitmap* GetAttachedBitmap() const { return attachedBitmap_; }
  // The platform bitmap holding the image's rows when they are in one; else the attached
  // bitmap (nullptr when there is none).
  virtual TBitmap* GetTBitmap();

  // --- Properties ---
  TIOParamsVals& Params() { return *params_; }
  // With a view attached, the view's background colour (a write leaves it unchanged).
  TColor GetBackground();
  void SetBackground(TColor color);
  // IsNativePixelFormat of the parameters.
  bool GetNativePixelFormat() const { return params_->IsNativePixelFormat; }
  void SetNativePixelFormat(bool value) { params_->IsNativePixelFormat = value; }
  // Method of conversions to black and white, handed to the image too.
  uint8_t GetBWConversion() const { return bwConversion_; }
  void SetBWConversion(uint8_t value);
  // The parameters dialog's options and font: kept for the dialog, no other effect.
  uint8_t GetPreviewsParams() const { return previewsParams_; }
  void SetPreviewsParams(uint8_t value) { previewsParams_ = value; }
  const TFont& GetPreviewFont() const { return previewFont_; }
  void SetPreviewFont(const TFont& font) { previewFont_ = font; }
  // The language and the unit of the parameters dialog.
  TMsgLanguage MsgLanguage = msSystem;
  TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;

  bool Aborting = false;
  bool Asynchronous = false;
  // Stream loads and saves of TIFF, JPEG and PCX expect and write a 12-byte header (a tag, four
  // zero bytes and the length of the image data) before the image.
  bool StreamHeaders = false;
  // Animated GIF frames asked for in rising order, as the page loaders ask for them: the screen
  // composed up to the frame just loaded is kept, so that a later frame of the same unchanged
  // file goes on from there instead of composing every frame before it again. Off by default,
  // since the kept screen holds its memory until the next load or the last frame.
  void SetGifFramesInOrder(bool value);
  // Settings of the resolution adjustment after a load (AdjustDPI): pixels made square when
  // the two resolutions differ, by a nearest-neighbour stretch or, filtered, by a linear
  // resample of a 24-bit copy.
  bool AutoAdjustDPI = true;
  bool FilteredAdjustDPI = false;
  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;
  // Replaces the format-options dialog when it sets handled (DoPreviews then answers true).
  std::function<void(TVavodIvIO& sender, bool& handled)> OnDoPreviews;
  // The format-options dialog (io/ioparams_dialog.h) over the image and the record, with the
  // pages of pages (DialogPage bits; iedpAuto adds the page of the record's file type), the
  // dialog's settings above and BWConversion. An image neither 24-bit colour nor 1-bit is made
  // 24-bit first. True when the user confirmed; false without an image, without a page to
  // show or without the program's dialog.
  bool DoPreviews(uint16_t pages);
  bool SimplifiedParamsDialogs = false;
  // Called with the dialog of DoPreviews before it shows.
  std::function<void(TVavodIvIO& sender, TIEParamsDialogForm& previewForm)> OnIOPreview;

  // --- Steps every operation shares ---
  // False without an image; true for an empty set; otherwise whether the image's pixel format
  // is in the set.
  bool PrepareBitmap(std::initializer_list<TIEPixelFormat> allowed = {});
  // Refreshes the attached view (directly, or through the event sink from a worker thread).
  void UpdateAttachedImage();
  // Reports progress: to OnProgress, or from a worker thread through the event sink. Also
  // where an abort asked for with RequestAbort reaches the running operation.
  void DoProgress(int32_t percent);
  // Progress 100, then the finish event.
  void DoFinishWork();
  // A resolution below 2 becomes the program's default resolution, for both axes
  // (TIOParamsVals::DefaultUnusableDpi).
  void EnsureValidDPI();
  // Gives the attached view the parameters' resolutions.
  void UpdateViewDPI();
  // Makes the pixels of a loaded image square when DpiX and DpiY differ (IEMakeSquarePixels).
  void AdjustDPI();
  // The progress record of an operation: DoProgress, this component, Aborting.
  TIEProgressInfo MakeProgress();

  // --- The worker thread ---
  bool IsInIOThread();
  // An operation is queued or running on the worker thread.
  bool IsBusy();
  // Waits until the worker thread has ended (no effect on the worker thread itself).
  void WaitForIOThreads();
  // Asks the operation on the worker thread to stop: Aborting is set at its next progress
  // report. Ignored when no operation is queued or running.
  void RequestAbort();

  // --- Scanning through SANE (vavodivio_acquire.cpp): a page of a scanner becomes the image.
  //     The device is opened and set up on the calling thread, which waits while its pages are
  //     read on a worker (io/acquisition.h); the image takes each page as it arrives (from a
  //     feeder the last one stays), OnAcquireBitmap seeing it first. ---
  // The device (the first one found when none is chosen), whether the program's dialog over
  // its options is shown, and what is set without it.
  TIETWainParams TWainParams;
  // Scans through SANE (api 0; the Windows interfaces do not exist here, so any other api is
  // false). Progress goes to OnProgress; a handler that sets Aborting stops the scan, the page
  // being read dropped. False, with AcquireError saying why (empty when the user cancelled the
  // dialog), when no scan could start or the device failed; true at once, doing nothing, while
  // a modeless acquisition is open.
  bool Acquire(int32_t api);
  // The same scan without waiting for it: the pages come in as PollModelessAcquire (called by
  // the owner's event loop) finds them, until the device has ended or CloseModelessAcquire
  // stops it. False when one is open already or no scan could start.
  bool OpenModelessAcquire();
  void CloseModelessAcquire();
  // Takes the pages read since the last call; when the device has ended, closes the
  // acquisition (ModelessAcquireClosed). True while it stays open.
  bool PollModelessAcquire();
  bool ModelessAcquireOpen() const { return modelessAcquisition_ != nullptr; }
  // One page read, with what the device said of it (size, resolution): nothing without an
  // image; DoAcquireBitmap may take it (handled); else the image takes a copy, the parameters
  // the page's size, resolution and sample layout, the pixels are made square (AutoAdjustDPI)
  // and the attached view is refreshed.
  virtual void AcquireBitmapReceived(TIEBitmap& image, TIOParamsVals& parameters);
  // Calls OnAcquireBitmap.
  virtual void DoAcquireBitmap(TIEBitmap& image, bool& handled);
  // The modeless acquisition has ended by itself: it is forgotten.
  virtual void ModelessAcquireClosed();
  std::function<void(TVavodIvIO& sender, TIEBitmap& image, bool& handled)> OnAcquireBitmap;
  // Why the last scan failed ("" after one that succeeded or was cancelled in the dialog).
  std::string AcquireError;

  // --- Web and FTP addresses (vavodivio_url.cpp) ---
  // Downloads the address (http, https, ftp; platform/iedownload.h) and loads the image found in
  // its bytes by content. A download that fails sets Aborting, says why in DownloadError and
  // reports finish. Only for addresses the user gave: no other load takes an address.
  void LoadFromURL(const std::string& address);
  // The proxy the downloads go through ("" for a direct connection), with its user and password.
  std::string ProxyAddress;
  std::string ProxyUser;
  std::string ProxyPassword;
  // Certificate authorities to trust in place of the system's ("" for the system's).
  std::string DownloadCertificateAuthorities;
  // Why the last download failed ("" after one that succeeded).
  std::string DownloadError;

  // --- Load and save by extension, content or identifier ---
  // By the extension's registered format.
  void LoadFromFile(const std::string& fileName);
  // By content (extension not checked); by the extension when the content is not known.
  void LoadFromFileByContent(const std::string& fileName);
  void LoadFromFileAsFormat(const std::string& fileName, TIOFileType fileType);
  // The format found at the stream position.
  void LoadFromStream(TStream& stream);
  // fileType 0: as LoadFromStream.
  void LoadFromStreamAsFormat(TStream& stream, TIOFileType fileType);
  // The caller's memory block, read in place; fileType 0 detects the format.
  void LoadFromMemory(const void* data, int64_t size, TIOFileType fileType);
  // By the extension. The file is replaced only when the whole image was written.
  void SaveToFile(const std::string& fileName);
  void SaveToStreamAsFormat(TStream& stream, TIOFileType fileType);

  // --- Parameters only: size, pages, compression, resolution and metadata without pixels.
  //     FileType of the parameters is 0 afterwards when the file could not be read. ---
  // Format from content and extension, which must agree.
  void ReadParamsFromFile(const std::string& fileName);
  void ReadParamsFromFileAsFormat(const std::string& fileName, TIOFileType fileType);
  void ReadParamsFromStream(TStream& stream);
  void ReadParamsFromStreamAsFormat(TStream& stream, TIOFileType fileType);

  // Writes the image encoded in the format as source text: 0 a Pascal byte array, 1 a C byte
  // list, 2 Base64 lines; 3 writes a 24-bit image as one character a pixel (darkest "W").
  void ExportAsSourceCode(const std::string& fileName, TIOFileType fileType, uint8_t mode);

  // --- TIFF and JPEG, the formats the document window names directly. The TIFF loaders return
  //     the file's page count (-1 when queued); the page comes from TIFF_ImageIndex. ---
  int32_t LoadFromFileTIFF(const std::string& fileName);
  int32_t LoadFromStreamTIFF(TStream& stream);
  void SaveToFileTIFF(const std::string& fileName);
  void SaveToStreamTIFF(TStream& stream);
  void LoadFromFileJpeg(const std::string& fileName);
  void LoadFromStreamJpeg(TStream& stream);
  // A JPEG save writes the parameters' markers brought up to date first (and leaves them so):
  // the resolution resource, then the IPTC, EXIF and XMP markers (io/jpeg_save_markers.h).
  void SaveToFileJpeg(const std::string& fileName);
  void SaveToStreamJpeg(TStream& stream);
  // The resolution resource of the first APP13 marker takes DpiX and DpiY.
  void UpdateJpegResolutionMarker();
  // Inserts the image as a page of an existing little-endian TIFF file at TIFF_ImageIndex (at
  // the end when that is at or past the page count), through a new file that replaces the
  // old one only when complete. Returns the file's page count afterwards; 0 with Aborting set
  // when there is no image or the page could not be inserted; -1 when queued. FileName and
  // FileType are not changed.
  int32_t InsertPageIntoTIFFFile(const std::string& fileName);

  // --- PostScript and PDF (vavodivio_documents.cpp): a document of one page showing the
  //     image; a 1-bit image is written as it is, any other from a 24-bit copy. ---
  void SaveToFilePS(const std::string& fileName);
  void SaveToStreamPS(TStream& stream);
  void SaveToFilePDF(const std::string& fileName);
  void SaveToStreamPDF(TStream& stream);
  // A PDF document of many pages, one for each AddPDFDocumentPage (the component's image at
  // that moment, with the parameters at that moment). BeginPDFDocument first ends a document
  // that is still open. The file is written at EndPDFDocument, and replaces fileName only when
  // the whole document was written (Aborting tells). These three run on the calling thread and
  // report no progress and no finish; the destructor ends an open document.
  void BeginPDFDocument(const std::string& fileName);
  void AddPDFDocumentPage();
  void EndPDFDocument();

  // --- The raster formats (vavodivio_raster.cpp). The GIF loaders return the file's frame
  //     count (-1 when queued) and show frame GIF_ImageIndex as a viewer shows it after that
  //     many frames: every frame from the first is composed on the logical screen. DCX loads
  //     page DCX_ImageIndex; a DCX save makes a new one-page file. The PNG loaders take the
  //     background colour from the file (the file form falls back to the component's). ---
  int32_t LoadFromFileGIF(const std::string& fileName);
  int32_t LoadFromStreamGIF(TStream& stream);
  void SaveToFileGIF(const std::string& fileName);
  void SaveToStreamGIF(TStream& stream);
  void LoadFromFileDCX(const std::string& fileName);
  void LoadFromStreamDCX(TStream& stream);
  void SaveToFileDCX(const std::string& fileName);
  void SaveToStreamDCX(TStream& stream);
  void LoadFromFilePCX(const std::string& fileName);
  void LoadFromStreamPCX(TStream& stream);
  void SaveToFilePCX(const std::string& fileName);
  void SaveToStreamPCX(TStream& stream);
  void LoadFromFileBMP(const std::string& fileName);
  void LoadFromStreamBMP(TStream& stream);
  void SaveToFileBMP(const std::string& fileName);
  void SaveToStreamBMP(TStream& stream);
  void LoadFromFilePNG(const std::string& fileName);
  void LoadFromStreamPNG(TStream& stream);
  void SaveToFilePNG(const std::string& fileName);
  void SaveToStreamPNG(TStream& stream);
  void LoadFromFilePXM(const std::string& fileName);
  void LoadFromStreamPXM(TStream& stream);
  void SaveToFilePXM(const std::string& fileName);
  void SaveToStreamPXM(TStream& stream);
  void LoadFromFileWBMP(const std::string& fileName);
  void LoadFromStreamWBMP(TStream& stream);
  void SaveToFileWBMP(const std::string& fileName);
  void SaveToStreamWBMP(TStream& stream);

  // --- Icons, cursors, TGA, PSD, DICOM, JPEG 2000, camera raw, HD Photo and headerless pixel
  // data (vavodivio_images.cpp). ---
  // Image ICO_ImageIndex (CUR_ImageIndex) of an icon (cursor); a save writes one icon image per
  // leading entry of ICO_Sizes whose width is above 0.
  void LoadFromFileICO(const std::string& fileName);
  void LoadFromStreamICO(TStream& stream);
  void LoadFromFileCUR(const std::string& fileName);
  void LoadFromStreamCUR(TStream& stream);
  void SaveToFileICO(const std::string& fileName);
  void SaveToStreamICO(TStream& stream);
  void LoadFromFileTGA(const std::string& fileName);
  void LoadFromStreamTGA(TStream& stream);
  void SaveToFileTGA(const std::string& fileName);
  void SaveToStreamTGA(TStream& stream);
  // The merged image of a PSD document (with the transparency of its layer when it has one);
  // a save writes the image as the merged image and as the document's one layer. With
  // PSD_LoadLayers set, a load into an attached view that has layers puts the document's
  // layers there instead (the view's layers but layer 0 removed first, and the layers from
  // layer 0 on, when PSD_ReplaceLayers is set; else appended); the layer that was current is
  // current again, and the pixels are not made square. A save from such a view writes every
  // layer, with the visible ones flattened (in layer 0's pixel format) as the merged image.
  // Loads and saves on the worker thread leave the view's layers alone and take or write the
  // image only.
  void LoadFromFilePSD(const std::string& fileName);
  void LoadFromStreamPSD(TStream& stream);
  void SaveToFilePSD(const std::string& fileName);
  void SaveToStreamPSD(TStream& stream);
  // Headerless pixel data into the image as it is sized and formatted now (RawPixels_ fields);
  // an empty file name does nothing.
  void LoadFromFileRawPixels(const std::string& fileName);
  void LoadFromStreamRawPixels(TStream& stream);
  // Frame ImageIndex of a DICOM file (limited to the last frame).
  void LoadFromFileDICOM(const std::string& fileName);
  void LoadFromStreamDICOM(TStream& stream);
  // JPEG 2000: either container loads through either operation, which names the file type;
  // a save writes a JP2 file or a bare code stream.
  void LoadFromFileJP2(const std::string& fileName);
  void LoadFromStreamJP2(TStream& stream);
  void LoadFromFileJ2K(const std::string& fileName);
  void LoadFromStreamJ2K(TStream& stream);
  void SaveToFileJP2(const std::string& fileName);
  void SaveToStreamJP2(TStream& stream);
  void SaveToFileJ2K(const std::string& fileName);
  void SaveToStreamJ2K(TStream& stream);
  // Camera raw files (DNG and the TIFF- and CIFF-based raw formats) decoded with the RAW_
  // options. When a plug-in format has taken the "raw" extension, these load through it.
  void LoadFromFileRAW(const std::string& fileName);
  void LoadFromStreamRAW(TStream& stream);
  // HD Photo: frame ImageIndex; a save codes the image with HDP_ImageQuality or HDP_Lossless
  // and writes the parameters' descriptive and EXIF tags into the file.
  void LoadFromFileHDP(const std::string& fileName);
  void LoadFromStreamHDP(TStream& stream);
  void SaveToFileHDP(const std::string& fileName);
  void SaveToStreamHDP(TStream& stream);

  // --- Metafiles (vavodivio_metafile.cpp): a WMF or EMF drawn over the Background colour into
  //     a 24-bit image. ---
  // The size: width and height above 0 as they are; one of them negative follows the other
  // at the metafile's aspect; both negative the metafile's own size. A side above
  // IEMaxMetafileSide is brought down to it with the other side scaled alike. withAlpha: the
  // pixels the picture leaves undrawn get alpha 0, the others 255. An empty metafile sets
  // Aborting; a zero width or height, or no image, changes nothing. No finish report.
  void ImportMetafile(const TMetafile& metafile, int32_t width, int32_t height, bool withAlpha);
  // ImportMetafile of the file's metafile, then FileName and the finish report.
  void LoadFromFileMetafile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha);
  // The parameters of the metafile at the stream position, without drawing it; Aborting set
  // when the stream holds none. No finish report.
  void ReadMetafileParams(TStream& stream);

  // --- Video (vavodivio_video.cpp) ---
  // Opens an AVI for reading: the frame count (also AVI_FrameCount, with AVI_FrameDelayTime
  // the milliseconds a frame lasts), 0 with Aborting set when the file has no video stream
  // that can be decoded. Closes an AVI that is open first.
  int32_t OpenAviForReading(const std::string& fileName);
  // Frame index of the open AVI into the image (a 1-bit frame as black and white, any other
  // 24-bit); an index outside the file or no open AVI changes nothing. Finish reported.
  void LoadAviFrame(uint32_t index);
  // Closes the AVI open for reading or writing. A written AVI is finished and put in place of
  // its file only when it has frames and every frame was written; otherwise the file is left
  // as it was and Aborting is set.
  void CloseAvi();
  // Begins an AVI of the parameters' Width x Height at rate frames a second, coded by the
  // four-character codec ("DIB ": uncompressed); without a codec the user is asked for one
  // (io/video_codec_dialog.h). Closes an AVI that is open first. Aborting is set and nothing
  // is begun for a rate or size that is not positive, a codec without an encoder here, a
  // cancelled choice, or a file that cannot be made.
  void CreateAviForWriting(const std::string& fileName, int32_t rate, const std::string& codec);
  // Appends the image as the next frame (its own pixels are not changed): 32 bits with the
  // alpha channel when the first frame had one, else 24 bits; a frame of another size is
  // stretched to the AVI's. Nothing without an AVI open for writing or an image.
  void AppendAviFrame();
  // Opens any video file frame by frame: the frame count (also MediaFile_FrameCount and the
  // size in the parameters), 0 with Aborting set when it cannot be played.
  int32_t OpenMediaFileForReading(const std::string& fileName);
  // Frame index into the image with MediaFile_FrameDelayTime; no finish report.
  void LoadMediaFileFrame(int32_t index);
  void CloseMediaFile();
  bool IsMediaFileOpen() const;

  // --- Printing (vavodivio_print.cpp): the image placed on a page in inches (io/print_layout.h)
  //     and drawn on a canvas in device pixels, with PrintResampleFilter when it is drawn
  //     smaller than its pixel size and with the gamma correction. None reports progress or
  //     touches Aborting. False, with PrintError saying why, when the device has no size or
  //     resolution, the margins leave no printable area or the picture to draw could not be
  //     made (memory and temporary disk too small for it); true (nothing drawn) without an
  //     image. ---
  // The rectangle x, y, width, height (inches from the canvas origin) on a device of dpiX x dpiY.
  bool PrintImagePosEx(TCanvas& canvas, int32_t dpiX, int32_t dpiY, double x, double y, double width,
                       double height, double gamma);
  // The image placed on a page of pageWidth x pageHeight inches, inside the margins.
  bool PrintImageEx(TCanvas& canvas, int32_t dpiX, int32_t dpiY, double pageWidth, double pageHeight,
                    double marginLeft, double marginTop, double marginRight, double marginBottom,
                    int32_t verticalPosition, int32_t horizontalPosition, int32_t sizeMode, double specifiedWidth,
                    double specifiedHeight, double gamma);
  // PrintImageEx on the canvas's device page: its resolution and its size in inches. Starts no
  // job and no page: the caller does.
  bool PrintImage(TCanvas& canvas, double marginLeft, double marginTop, double marginRight, double marginBottom,
                  int32_t verticalPosition, int32_t horizontalPosition, int32_t sizeMode, double specifiedWidth,
                  double specifiedHeight, double gamma);
  // Draws into bitmap the printer's page scaled into a box of width x height pixels: white,
  // the image where it would print, and the margins outlined with an inverting dashed line.
  bool DrawPrintPreview(TBitmap& bitmap, int32_t width, int32_t height, const TIEPrinterPage& printer,
                        double marginLeft, double marginTop, double marginRight, double marginBottom,
                        int32_t verticalPosition, int32_t horizontalPosition, int32_t sizeMode,
                        double specifiedWidth, double specifiedHeight, double gamma);
  // The filter of an image printed smaller than its pixel size; rfNone draws it unfiltered.
  TResampleFilter PrintResampleFilter = rfFastLinear;
  // Why the last printing call refused (none after one that printed).
  TIEReason PrintError;

 private:
  // TIOParamsOwner
  bool GetTBitmapSize(int32_t& width, int32_t& height) override;
  void SetViewDpiX(int32_t dpi) override;
  void SetViewDpiY(int32_t dpi) override;
  // TIEIOViewClient
  void ViewImageChanged() override;
  void ViewDestroying() override;

  void Detach();
  void UseOwnImage();
  // Where reports from the worker thread go, taken on the caller's thread.
  TIEIOEventSink* CurrentSink();
  // The sink of the running worker thread when called on it; nullptr elsewhere.
  TIEIOEventSink* WorkerSink();

  // Runs op on a worker thread when the asynchronous hand-off applies; true when the caller
  // must return at once (queued, or refused because another operation is under way).
  bool HandOff(std::function<void()> op);

  // Ends an operation that cannot run: Aborting set, finish reported.
  void Refuse();
  // The file opened for reading with writing by others denied; nullptr when it cannot be.
  static std::unique_ptr<TStream> OpenForReading(const std::string& fileName);
  // The load and save steps shared by every built-in format (vavodivio_formats.cpp).
  int32_t LoadFormatFile(TIOFileType fileType, const std::string& fileName);
  int32_t LoadFormatStream(TIOFileType fileType, TStream& stream);
  // Reads the image at the stream position; returns the page count the reader reported.
  int32_t ReadFormat(TIOFileType fileType, TStream& stream, const std::string& fileName, bool fromFile);
  // The GIF form of ReadFormat: frames 0 to GIF_ImageIndex composed (vavodivio_raster.cpp).
  int32_t ReadGifFrames(TStream& stream, const std::string& fileName);
  // The screen kept between in-order GIF loads (vavodivio_raster.cpp).
  struct TGifFrames;
  struct TGifFramesDeleter {
    void operator()(TGifFrames* frames) const;
  };
  std::unique_ptr<TGifFrames, TGifFramesDeleter> gifFrames_;
  bool gifInOrder_ = false;
  // The kept screen when it was composed from fileName as it is now and no later than frame
  // wanted; otherwise a new empty one (nullptr when the file cannot be looked at).
  TGifFrames* GifFramesFor(const std::string& fileName, int32_t wanted);
  void SaveFormatFile(TIOFileType fileType, const std::string& fileName);
  // Writes the image in the format at the stream position (built-in or plug-in); Aborting tells
  // the outcome. No hand-off and no finish report: the callers do both.
  void EncodeToStream(TStream& stream, TIOFileType fileType, bool withHeader);
  void WriteFormat(TIOFileType fileType, TStream& stream, bool withHeader);
  // The image a writer gets: IEBitmap, or for a writer of 24-bit and 1-bit data only, a 24-bit
  // copy held in holder (the document's image keeps its format); nullptr when the copy fails.
  TIEBitmap* ImageForWriter(bool only24, std::unique_ptr<TIEBitmap>& holder);
  // Writes to a new file beside fileName, which replaces fileName only when write left Aborting
  // clear; false (Aborting set) when fileName was left as it was.
  bool WriteFileInPlace(const std::string& fileName, const std::function<void(TStream&)>& write);
  // The generic paths of plug-in formats (vavodivio_dispatch.cpp).
  void LoadPluginFile(const TIEFileFormatInfo& record, const std::string& fileName);
  void LoadPluginStream(const TIEFileFormatInfo& record, TStream& stream);
  void SavePluginFile(const TIEFileFormatInfo& record, const std::string& fileName);
  // The attached view's layers when a load may put layers there: nullptr without a view, for
  // a view without layers and on the worker thread (the layers belong to the view's thread).
  TIELayers* ViewLayers();
  // A document's layers into the view's layers (vavodivio_images.cpp).
  void PutLayersIntoView(TIELayers& layers, std::vector<std::unique_ptr<TIELayer>>& loaded);
  void LoadBuiltinFile(TIOFileType fileType, const std::string& fileName);
  void LoadBuiltinStream(TIOFileType fileType, TStream& stream);
  // Annotation, layers and layers-and-annotations files (25, 26, 27) through the loader the
  // annotation library installs (io/ioobjectloader.h): into the attached view, or, for a file
  // and without a view (or on a worker thread), drawn into the image. A stream is loaded only
  // into a view.
  void LoadObjectFile(const std::string& fileName, TIOFileType fileType);
  void LoadObjectStream(TStream& stream, TIOFileType fileType);
  bool LoadObjects(TStream& stream, TIOFileType fileType, bool intoImage);
  // Reads the parameters at the stream position with the format's reader; false when the
  // format has none.
  bool ReadParamsWith(TIOFileType fileType, TStream& stream);

  TIEBitmap* IEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> ownedBitmap_;
  // The caller's platform bitmap that the owned image wraps (SetAttachedBitmap).
  TBitmap* attachedBitmap_ = nullptr;
  TIEIOView* view_ = nullptr;
  TIEIOEventSink* sink_ = nullptr;
  TColor background_ = clBlack;
  uint8_t bwConversion_ = 1;
  uint8_t previewsParams_ = 0;
  TFont previewFont_;

  // The worker thread, its lock and its sink (vavodivio_thread.cpp).
  struct TIOThreadState;
  std::unique_ptr<TIOThreadState> thread_;

  std::unique_ptr<TIOParamsVals> params_;

  // The open AVI and media file (vavodivio_video.cpp).
  struct TVideoState;
  struct TVideoStateDeleter {
    void operator()(TVideoState* state) const;
  };
  std::unique_ptr<TVideoState, TVideoStateDeleter> video_;
  TVideoState& Video();
  // An ".avi" loaded by name: frame ImageIndex, the file closed again.
  void LoadAviFile(const std::string& fileName);

  // The PDF document between BeginPDFDocument and EndPDFDocument.
  struct TPDFDocument;
  std::unique_ptr<TPDFDocument> pdfDocument_;

  // The scan between OpenModelessAcquire and its end (vavodivio_acquire.cpp).
  std::unique_ptr<TIEAcquisition> modelessAcquisition_;
  // A page the acquisition read, to AcquireBitmapReceived.
  void TakeAcquiredPage(TIEAcquiredPage& page);
};

// The largest factor by which the resolution adjustment lets a side grow, the largest side
// and the most pixel bytes it makes: resolutions come from the file, and a wild pair must not
// ask for a giant image. The byte limit is a process-wide setting (tests lower it).
inline constexpr int32_t IEMaxSquarePixelsGrowth = 16;
inline constexpr int32_t IEMaxSquarePixelsSide = 1 << 20;
inline int64_t IEMaxSquarePixelsBytes = int64_t{2} << 30;
// The most bytes the logical screen of an animated GIF may take when its frames are composed:
// the screen size comes from the file. A process-wide setting (tests lower it).
inline int64_t IEMaxGifCanvasBytes = int64_t{2} << 30;

// The largest side of a drawn metafile: a setting of the unit, fixed at start-up.
inline int32_t IEMaxMetafileSide = 8000;

// The resolution adjustment of a loaded page whose DpiX and DpiY differ, both the file's own
// (not DpiDefaulted) and at most IEMaxSquarePixelsGrowth apart either way: nullptr when
// nothing is to be done or the new image cannot be had (the image stays as it is), else a new
// image with square pixels (24-bit when filtered) and its alpha channel, placed by the load
// budget as a page of its size (in a temporary file when memory cannot take it). A landscape
// image (Height < Width) gets Height x DpiX / DpiY rows, any other image Width x DpiY / DpiX
// columns; the parameters take the new size, the resolution of the axis that kept its pixels
// for both, their annotation marks moved into the new grid, and LoadChangedPixels. Sizes past
// IEMaxSquarePixelsSide or IEMaxSquarePixelsBytes leave the image as it is. The image given is
// not changed.
std::unique_ptr<TIEBitmap> IEMakeSquarePixels(TIEBitmap& image, TIOParamsVals& params, bool filtered);
