// Start and stop of the input/output unit.
#include "io/iounit.h"

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/iecolorspace.h"
#include "core/iequantizer.h"
#include "core/ietempfiles.h"
#include "io/gif_lzw.h"
#include "io/iocodecs.h"
#include "io/iolzw.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_codec.h"
#include "io/tiff/tiff_lzw.h"
#include "io/vavodivio.h"
#include "platform/tmetafile.h"
#include "processing/ieclipboard.h"

namespace {

// PNG images pasted from the clipboard go through the PNG reader of the format registry.
bool LoadPngFromMemory(std::span<const uint8_t> png, TIEBitmap& image) {
  TIEBitmap loaded;
  TVavodIvIO io(loaded);
  io.LoadFromMemory(png.data(), static_cast<int64_t>(png.size()), ioPNG);
  if (io.Aborting || loaded.IsEmpty()) return false;
  image.Assign(&loaded);
  return true;
}

// Enhanced metafiles pasted from the clipboard are drawn at their own size, on white paper
// (what the picture leaves undrawn would otherwise be the component's black).
bool LoadMetafileFromMemory(std::span<const uint8_t> emf, TIEBitmap& image) {
  TMetafile metafile;
  if (!metafile.LoadFromBytes(std::vector<uint8_t>(emf.begin(), emf.end())) || !metafile.GetEnhanced()) return false;
  TIEBitmap drawn;
  TVavodIvIO io(drawn);
  io.SetBackground(clWhite);
  io.ImportMetafile(metafile, -1, -1, false);
  if (io.Aborting || drawn.IsEmpty()) return false;
  image.Assign(&drawn);
  return true;
}

}  // namespace

void IEInitVavodIvIOUnit() {
  IEClipboardPngLoader = LoadPngFromMemory;
  IEClipboardMetafileLoader = LoadMetafileFromMemory;
  IEGlobalTIFFLZWDecompress = TIFFLZWDecompress;
  IEGlobalTIFFLZWCompress = TIFFLZWCompress;
  IEGlobalGIFLZWDecompress = GIFLZWDecompress;
  IEGlobalGIFLZWCompress = GIFLZWCompress;
  IESetTempFolder({});
  // The private temporary folder is made at start, and with it the folders of processes that
  // were killed are removed.
  IETempPath();
  IEClearFileFormats();
  IERegisterBuiltinFileFormats();
  IEInstallTiffCodec();
  IEColorRowConverter = IEConvertColorRow;
  // The row converter reaches a page's colour profiles through its parameter record.
  IEColorRowProfileSource = [](TIOParamsVals* p) {
    return TIEColorRowProfiles{p->InputICC.get(), p->DefaultICC.get(), &p->GetOutputICC()};
  };
  IEColorRowICC = false;
  IEQuantizerMethod = -1;
  IENeuQuantQuality = -1;
  IECMYKColorManagement = true;
}

void IEFinalizeVavodIvIOUnit() {
  IEClipboardPngLoader = nullptr;
  IEClipboardMetafileLoader = nullptr;
  IEClearFormatCodecs();
  IEClearFileFormats();
  IEGlobalTIFFLZWDecompress = nullptr;
  IEGlobalTIFFLZWCompress = nullptr;
  IEGlobalGIFLZWDecompress = nullptr;
  IEGlobalGIFLZWCompress = nullptr;
}
