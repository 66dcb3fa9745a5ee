// Start and stop of the input/output unit.
#include "io/iounit.h"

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

void IEInitVavodIvIOUnit() {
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
  IEClearFormatCodecs();
  IEClearFileFormats();
  IEGlobalTIFFLZWDecompress = nullptr;
  IEGlobalTIFFLZWCompress = nullptr;
  IEGlobalGIFLZWDecompress = nullptr;
  IEGlobalGIFLZWCompress = nullptr;
}
