// Page and frame counters. See iocount.h.
#include "io/iocount.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iocodecs.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_read.h"
#include "io/vavodivio_video.h"

namespace {

// The count of the format's codec for the file; 0 without one.
int32_t CountWithCodec(TIOFileType fileType, const std::string& fileName) {
  const TIEFormatCountProc count = IEFormatCodec(fileType).Count;
  // Returns before the file is opened, so a missing file throws nothing when the format has no
  // counter.
  if (count == nullptr) return 0;
  // Other readers stay allowed while writers are kept out; the stream closes on return and on an
  // exception.
  TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return count(file);
}

}  // namespace

int32_t CountTiffPagesInFile(const std::string& fileName) {
  TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  // Calls the TIFF reader directly, so no codec's Count is looked up.
  return CountTiffPages(file);
}

int32_t CountDcxPagesInFile(const std::string& fileName) { return CountWithCodec(ioDCX, fileName); }
int32_t CountIcoImagesInFile(const std::string& fileName) { return CountWithCodec(ioICO, fileName); }
int32_t CountDicomFramesInFile(const std::string& fileName) { return CountWithCodec(ioDICOM, fileName); }

int32_t CountGifFramesInFile(const std::string& fileName) {
  try {
    return CountWithCodec(ioGIF, fileName);
  } catch (const std::exception&) {
    // A result of 0 can therefore also mean that the file could not be opened or read.
    return 0;
  }
}

int32_t IECountFileFrames(const std::string& fileName) {
  const TIOFileType type = IEFormatOfExtension(IEExtractFileExtLower(fileName));
  switch (type) {
    case ioUnknown:
    case ioAVI: {
      // Any other file is counted as a video, if it is one.
      TVideoReader video;
      if (!IEOpenVideoFile(video, fileName, TVideoContainer::AnyVideo)) return 0;
      // A count of 3000000000 comes back as 2147483647 instead of overflowing the cast.
      return static_cast<int32_t>(std::min<int64_t>(video.FrameCount(), INT32_MAX));
    }
    case ioTIFF:
      return CountTiffPagesInFile(fileName);
    case ioGIF:
      return CountGifFramesInFile(fileName);
    default:
      // Count is checked here first because CountWithCodec would answer 0 without one. In that
      // case the file is not opened, so even a missing file gives 1.
      return IEFormatCodec(type).Count != nullptr ? CountWithCodec(type, fileName) : 1;
  }
}
