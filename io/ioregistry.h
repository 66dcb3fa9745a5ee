// The process-wide format registry: one record per image format, mapping the format identifier
// (the FileType of a parameter record) to its display name, its file extensions and what it can
// do. Lookups by identifier and by extension serve the dialogs, the load and save dispatch and
// the content detection.
//
// The built-in records only mark capabilities: their Reader and Writer do nothing and their Test
// answers false, because built-in formats are read and written through the component's own
// operations. A plug-in record (Builtin false) carries working procedures, which the dispatch
// and the detection call themselves.
//
// The registry is built when the input/output unit starts and changed only by registration
// calls; register and unregister formats at start-up or shutdown, while no other thread looks
// formats up. A record pointer stays valid until its format is unregistered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/iotypes.h"

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads one image at the stream position (preview: the caller wants only the parameters).
using TIEFormatReaderProc =
    std::function<void(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool preview,
                       TIEProgressInfo& progress)>;
// Writes the image at the stream position.
using TIEFormatWriterProc = std::function<void(TStream& stream, TIEBitmap& image,
                                               TIOParamsVals& params, TIEProgressInfo& progress)>;
// Tells whether the stream holds the format; must put the stream position back.
using TIEFormatTestProc = std::function<bool(TStream& stream, TIOFileType fileType)>;

// Pages of the parameters dialog that edit a format's options (the DialogPage bits).
inline constexpr uint16_t iedpJPEG = 4;
inline constexpr uint16_t iedpTIFF = 8;
inline constexpr uint16_t iedpGIF = 16;
inline constexpr uint16_t iedpBMP = 32;
inline constexpr uint16_t iedpPCX = 64;
inline constexpr uint16_t iedpPNG = 128;
inline constexpr uint16_t iedpTGA = 256;
inline constexpr uint16_t iedpJ2000 = 512;

struct TIEFileFormatInfo {
  TIOFileType FileType = ioUnknown;
  std::string FullName;
  // Upper-case extensions without dot, separated by ";"; may be empty.
  std::string Extensions;
  bool Builtin = false;
  uint16_t DialogPage = 0;
  // Present when the format can be read, written; the test takes part in content detection.
  TIEFormatReaderProc Reader;
  TIEFormatWriterProc Writer;
  TIEFormatTestProc Test;
};

// Appends the record; the registry owns it.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> record);
// Removes and frees the first record of the identifier.
void IEUnregisterFileFormat(TIOFileType fileType);
// Removes every record.
void IEClearFileFormats();
// Appends the built-in rows in their fixed order.
void IERegisterBuiltinFileFormats();

// The first record of the identifier, or nullptr.
TIEFileFormatInfo* IEFileFormatInfoByType(TIOFileType fileType);
// The first record, in registry order and then extension order, that lists the extension
// (compared without case; one leading "." is ignored); nullptr when none does.
TIEFileFormatInfo* IEFileFormatInfoByExtension(const std::string& extension);
// The record at a position of the registry (0 .. IEFileFormatCount() - 1), or nullptr.
TIEFileFormatInfo* IEFileFormatInfoAt(int32_t index);
int32_t IEFileFormatCount();

// Extensions of a format's record: their number (0 without a record), and the one at a
// 0-based index ("" beyond the end or without a record).
int32_t IEExtensionCount(TIOFileType fileType);
std::string IEGetExtension(TIOFileType fileType, int32_t index);
// The identifier registered for the extension, 0 when none is.
TIOFileType IEFormatOfExtension(const std::string& extension);
// True when the file name's extension belongs to a format that can be read.
bool IEIsReadableExtension(const std::string& fileName);
// The GIF record can read only while a GIF LZW decoder is installed and write only while an
// encoder is; the dialogs call this before they list formats.
void IEUpdateGIFCapabilities();
