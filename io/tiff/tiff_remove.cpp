// Page removal and tag copying through the page-chain handler (see tiff_remove.h).
#include "io/tiff/tiff_remove.h"

#include <algorithm>
#include <vector>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

namespace {

// The tags a record's TIFF structure lends to another encoder's file, in the order copied.
constexpr uint16_t kCopiedTags[] = {
    tifftag::Make, tifftag::Model, tifftag::DateTime, tifftag::Orientation,
    tifftag::XResolution, tifftag::YResolution, tifftag::ResolutionUnit, tifftag::Software,
    tifftag::Artist, tifftag::WhitePoint, tifftag::YCbCrPositioning,
    tifftag::PrimaryChromaticities, tifftag::YCbCrCoefficients, tifftag::ReferenceBlackWhite,
    tifftag::Copyright, tifftag::Rating, tifftag::XPTitle, tifftag::XPComment,
    tifftag::XPAuthor, tifftag::XPKeywords, tifftag::XPSubject, tifftag::ExifIFD,
    tifftag::GPSIFD};

// Deletes the listed pages that exist, each once, whatever the order of the list.
void DeletePages(TIETIFFHandler& handler, std::span<const int32_t> pages) {
  std::vector<int32_t> sorted;
  for (const int32_t page : pages)
    if (page >= 0 && page < handler.CountPages()) sorted.push_back(page);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) handler.DeletePage(*it);
}

// Writes the handler over the stream from start on, cutting the stream after it.
bool WriteBack(TIETIFFHandler& handler, TStream& stream, int64_t start) {
  TMemoryStream rebuilt;
  if (!handler.SaveToStream(rebuilt)) return false;
  stream.SetPosition(start);
  stream.WriteBuffer(rebuilt.Memory(), rebuilt.Size());
  stream.SetSize(start + rebuilt.Size());
  return true;
}

}  // namespace

int32_t RemoveTiffPages(TStream& stream, std::span<const int32_t> pages) {
  const int64_t start = stream.Position();
  TIETIFFHandler handler;
  if (start < 0 || !handler.LoadFromStream(stream)) {
    stream.Seek(start, soBeginning);
    return 0;
  }
  DeletePages(handler, pages);
  if (!WriteBack(handler, stream, start)) {
    stream.Seek(start, soBeginning);
    return 0;
  }
  return handler.CountPages();
}

int32_t RemoveTiffPagesFromFile(const std::string& fileName, std::span<const int32_t> pages) {
  TIETIFFHandler handler;
  {
    TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    if (!handler.LoadFromStream(file)) return 0;
  }
  DeletePages(handler, pages);
  if (!handler.SaveToFile(fileName)) return 0;
  return handler.CountPages();
}

bool CopyTiffTags(TStream* input, TStream* output, const std::string& inputFile, const std::string& outputFile,
                  int32_t pageIndex, const TIOParamsVals& params) {
  // The tags as the EXIF block stores them, from a copy of the record (the TIFF writer that
  // builds the block adjusts the record it is given).
  std::vector<uint8_t> block;
  {
    TIOParamsVals record;
    record.Assign(params);
    block = IEBuildEXIFBlock(record, false);
  }
  TIEMemStream built(block.data(), int64_t(block.size()));
  TIETIFFHandler tags;
  if (block.empty() || !tags.LoadFromStream(built) || tags.CountPages() == 0) return false;

  TIETIFFHandler target;
  const int64_t start = input ? input->Position() : 0;
  if (input ? !target.LoadFromStream(*input) : !target.LoadFromFile(inputFile)) return false;
  if (target.Page(pageIndex) == nullptr) return false;
  for (const uint16_t tag : kCopiedTags) {
    const int32_t at = tags.FindTag(0, tag);
    if (at >= 0 && !target.CopyTag(0, at, pageIndex, tags)) return false;
  }

  if (output == nullptr) return !outputFile.empty() && target.SaveToFile(outputFile);
  if (output == input) return WriteBack(target, *output, start);
  TMemoryStream rebuilt;
  if (!target.SaveToStream(rebuilt)) return false;
  output->WriteBuffer(rebuilt.Memory(), rebuilt.Size());
  return true;
}
