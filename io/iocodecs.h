// The codec table: for each built-in format identifier, the reader, writer and (where the
// format's test needs its decoder) content test that the input/output component calls. The
// component holds the steps every load and save shares (files, stream headers, metadata,
// resolution, events); a codec holds only the format's own coding. Codecs that live in this
// library are installed when the input/output unit starts; the format libraries install theirs
// at program start. A format whose codec is not installed is recognised but refused.
//
// Install codecs at start-up, while no other thread loads or saves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/iotypes.h"

class TIEBitmap;
class TIELayer;
class TIELayers;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;
struct TIFFStoredCcitt;

// What a reader keeps of a file between reads of its pages (TIEReadArgs::Kept); the reader
// alone knows what it holds.
class TIEReadState {
 public:
  virtual ~TIEReadState() = default;
};

// One read: the reader fills the parameters with what it found and, unless ParamsOnly is set,
// decodes the image at Params' page index into Image. Offsets inside the data count from the
// stream position at entry (the component writes them so). Damaged input and aborts are
// reported through Progress's abort flag.
struct TIEReadArgs {
  TIEReadArgs(TStream& stream, TIEBitmap* image, TIOParamsVals& params, TIEProgressInfo& progress);
  ~TIEReadArgs();
  TIEReadArgs(const TIEReadArgs&) = delete;
  TIEReadArgs& operator=(const TIEReadArgs&) = delete;

  TStream& Stream;
  TIEBitmap* Image;  // null only when ParamsOnly is set
  TIOParamsVals& Params;
  TIEProgressInfo& Progress;
  bool ParamsOnly = false;
  // Bytes of image data from the position; -1: up to the end of the stream.
  int64_t DataSize = -1;
  // Set by the caller when transparency is wanted; the reader then returns it here (or
  // leaves it empty when the image has none).
  bool WantMask = false;
  std::unique_ptr<TIEMask> Mask;
  // Out: pages or frames in the file, -1 when the format does not count them.
  int32_t PageCount = -1;
  // Set by the caller when a document's layers are wanted (PSD): a reader that delivers them
  // returns them here, each positioned over the document, and leaves Image alone.
  bool WantLayers = false;
  std::vector<std::unique_ptr<TIELayer>> Layers;
  // Set by a caller that reads pages of one file in turn, each time from the same data,
  // unchanged, at the same stream position: a reader that can leaves here what it learnt of the
  // file (where its pages lie) and, finding that on a later read, reads only the page asked for
  // instead of the whole file again. The caller frees it when it is done with the file.
  std::unique_ptr<TIEReadState>* Kept = nullptr;
};

using TIEFormatReadProc = void (*)(TIEReadArgs& args);
// Writes one complete image at the stream position.
using TIEFormatWriteProc = void (*)(TStream& stream, TIEBitmap& image, TIOParamsVals& params,
                                    TIEProgressInfo& progress);
// Writes a document of layers (PSD) at the stream position: the image of all visible layers
// flattened, and every layer with its place and settings. The layers are read, not changed.
using TIEFormatLayersWriteProc = void (*)(TStream& stream, const TIELayers& layers, TIOParamsVals& params,
                                          TIEProgressInfo& progress);
// Content test of a format whose test lives with its codec (the JPEG start search, the
// camera-raw decoder's identification); puts the position back.
using TIEFormatProbeProc = bool (*)(TStream& stream);
// The pages or frames of the file at the stream position; puts the position back.
using TIEFormatCountProc = int32_t (*)(TStream& stream);

// A document of many pages in one file (PDF, PostScript, DCX), written page by page: begun with
// the first page's parameters, given one page at a time, and ended once. AddPage reports failure
// (an image it cannot take, a coder or write error) through the progress record's abort flag.
// End completes the document on the stream it was begun on; a writer destroyed without End
// leaves the stream holding an unfinished document.
class TIEDocumentWriter {
 public:
  virtual ~TIEDocumentWriter() = default;
  virtual void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) = 0;
  // Adds a page of coded JPEG data as it is, without decoding it: width x height pixels of 1
  // or 3 components (red, green, blue when rgbComponents, else YCbCr). False when the format
  // does not hold JPEG data so; the caller then adds the page's image. A page it takes but
  // cannot add is reported as AddPage reports it.
  virtual bool AddJpegPage(const std::vector<uint8_t>& /*jpeg*/, int32_t /*width*/, int32_t /*height*/,
                           int32_t /*components*/, bool /*rgbComponents*/, TIOParamsVals& /*params*/,
                           TIEProgressInfo& /*progress*/) {
    return false;
  }
  // Adds a black-and-white page of stored CCITT fax code as it is, without decoding it. False
  // when the format does not hold fax code so; the caller then adds the page's image. A page it
  // takes but cannot add is reported as AddPage reports it.
  virtual bool AddCcittPage(const TIFFStoredCcitt& /*ccitt*/, TIOParamsVals& /*params*/,
                            TIEProgressInfo& /*progress*/) {
    return false;
  }
  // Adds a page as the bytes a file of the format stored it in (a DCX page's PCX data), read
  // from the stream's start. False when the format takes no stored pages or the bytes could
  // not be read; the caller then adds the page's image, if it has one.
  virtual bool AddStoredPage(TStream& /*stored*/, TIOParamsVals& /*params*/, TIEProgressInfo& /*progress*/) {
    return false;
  }
  // The parameters give the document's information (the first page's, by convention). Write
  // errors of the stream pass on as its exceptions.
  virtual void End(TIOParamsVals& params) = 0;
};

// Begins a document at the stream position; the stream must outlive the writer.
using TIEDocumentBeginProc = std::unique_ptr<TIEDocumentWriter> (*)(TStream& stream, TIOParamsVals& params);

struct TIEFormatCodec {
  TIEFormatReadProc Read = nullptr;
  TIEFormatWriteProc Write = nullptr;
  TIEFormatProbeProc Probe = nullptr;
  // Formats that hold documents of many pages (the multi-page component's saves).
  TIEDocumentBeginProc BeginDocument = nullptr;
  // Formats with pages or frames: their count.
  TIEFormatCountProc Count = nullptr;
  // Formats that keep layers: the save of a view's layers.
  TIEFormatLayersWriteProc WriteLayers = nullptr;
};

// Installs (or with an empty codec removes) the codec of a built-in format.
void IESetFormatCodec(TIOFileType fileType, const TIEFormatCodec& codec);
// The installed codec; all members null when none is.
TIEFormatCodec IEFormatCodec(TIOFileType fileType);
// Removes every codec.
void IEClearFormatCodecs();
