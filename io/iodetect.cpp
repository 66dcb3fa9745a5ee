// Format detection from content. The order of the tests is part of the behaviour: weak tests
// (a two-byte "BM", a TGA header) must not shadow strong ones, and stream-header tags written
// by the component itself are recognised before anything else.
#include "io/iodetect.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iocodecs.h"
#include "io/iocontenttests.h"
#include "io/ioregistry.h"
#include "io/tiff/tiff_detect.h"

namespace {

// The bytes the stream-header and magic-number checks look at.
constexpr int64_t kHeadBytes = 13;

struct TContentTest {
  bool (*test)(TStream&);
  TIOFileType type;
};

bool IsPlainTiff(TStream& s) { return IsTiffStream(s) && !IsRawInTiffStream(s); }
// Detection asks for more than the bare signature.
bool IsPngWithData(TStream& s) { return s.Size() - s.Position() > 8 && IsPngStream(s); }

// In the order detection runs them; the first true decides.
const TContentTest kContentTests[] = {
    {IsHdPhotoStream, ioHDP}, {IsPlainTiff, ioTIFF},  {IsPngWithData, ioPNG},
    {IsDicomStream, ioDICOM}, {IsIcoStream, ioICO},   {IsCurStream, ioCUR},
    {IsTgaStream, ioTGA},     {IsPnmStream, ioPXM},   {IsJp2Stream, ioJP2},
    {IsJ2kStream, ioJ2K},     {IsAviStream, ioAVI},   {IsDcxStream, ioDCX},
    {IsWmfStream, ioWMF},     {IsEmfStream, ioEMF},   {IsPsdStream, ioPSD},
    {IsIEVStream, ioIEV},     {IEIsLayersStream, ioLYR}, {IsImageAndObjectsStream, ioALL},
};

// The first bytes read as a zero-terminated text (at most `limit` characters) equal text.
bool TagIs(const std::vector<uint8_t>& head, size_t limit, const char* text) {
  const size_t n = std::strlen(text);
  if (head.size() < limit) return false;
  size_t len = 0;
  while (len < limit && head[len] != 0) ++len;
  return len == n && std::memcmp(head.data(), text, n) == 0;
}

// Stream-header tags and magic numbers; 0 when none matches. remaining: bytes from the position.
TIOFileType DetectHeader(const std::vector<uint8_t>& head, int64_t remaining) {
  if (remaining > 12 && TagIs(head, 5, "JFIF")) return ioJPEG;
  if (remaining > 13 && head.size() >= 3 && std::memcmp(head.data(), "GIF", 3) == 0) return ioGIF;
  if (remaining > 12 && TagIs(head, 5, "PCX2")) return ioPCX;
  if (remaining > 4 && TagIs(head, 4, "PCX")) return ioPCX;
  if (remaining > 14 && head.size() >= 2 && head[0] == 'B' && head[1] == 'M') return ioBMP;
  if (remaining > 128 && head.size() >= 2 && head[0] == 0x0A && head[1] <= 5) return ioPCX;
  if (remaining > 12 && TagIs(head, 5, "TIFF")) return ioTIFF;
  return ioUnknown;
}

// The content test of a format that its codec library provides; false while none is installed.
bool Probe(TIOFileType type, TStream& stream, int64_t start) {
  const TIEFormatProbeProc probe = IEFormatCodec(type).Probe;
  stream.Seek(start, soBeginning);
  return probe != nullptr && probe(stream);
}

TIOFileType DetectByTests(TStream& stream, int64_t start) {
  for (const TContentTest& t : kContentTests) {
    stream.Seek(start, soBeginning);
    if (t.test(stream)) return t.type;
  }
  if (Probe(ioJPEG, stream, start)) return ioJPEG;
  for (int32_t i = 0; i < IEFileFormatCount(); ++i) {
    const TIEFileFormatInfo* record = IEFileFormatInfoAt(i);
    if (record == nullptr || record->Builtin || !record->Test) continue;
    stream.Seek(start, soBeginning);
    if (record->Test(stream, record->FileType)) return record->FileType;
  }
  return Probe(ioRAW, stream, start) ? ioRAW : ioUnknown;
}

}  // namespace

TIOFileType IEDetectStreamFormat(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t size = stream.Size();
  if (start < 0 || size < 0) return ioUnknown;
  TIOFileType result = ioUnknown;
  try {
    std::vector<uint8_t> head(kHeadBytes);
    head.resize(static_cast<size_t>(std::max<int64_t>(0, stream.Read(head.data(), kHeadBytes))));
    stream.Seek(start, soBeginning);
    result = DetectHeader(head, size - start);
    if (result == ioUnknown) result = DetectByTests(stream, start);
  } catch (const std::exception&) {
    // A failing test ends detection with what was found before it.
  }
  stream.Seek(start, soBeginning);
  return result;
}

TIOFileType IEFindFileFormat(const std::string& fileName, bool verifyExtension) {
  TIOFileType result = ioUnknown;
  if (!fileName.empty() && IEFileExists(fileName)) {
    try {
      TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
      result = IEDetectStreamFormat(file);
    } catch (const std::exception&) {
      result = ioUnknown;
    }
  }
  const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(IEExtractFileExtLower(fileName));
  if (record != nullptr && record->FileType == ioRAW && result == ioTIFF) return ioRAW;
  if (record != nullptr && !record->Builtin) return record->FileType;
  if (!verifyExtension || result == ioUnknown) return result;
  if (record == nullptr) return ioUnknown;
  if (result == ioICO || result == ioCUR) return record->FileType;
  return record->FileType == result ? result : ioUnknown;
}
