// The format registry: an ordered list of records, searched front to back, so that the order of
// registration decides which format an extension shared by two records belongs to.
#include "io/ioregistry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <vector>

#include "core/iefiles.h"
#include "io/iolzw.h"

namespace {

// The one list behind the functions below, created on the first call, so a registration made
// during static initialisation already finds it built. It holds owning pointers, so growing or
// erasing moves only the pointers and a record keeps its address. There is no locking here.
std::vector<std::unique_ptr<TIEFileFormatInfo>>& Registry() {
  static std::vector<std::unique_ptr<TIEFileFormatInfo>> registry;
  return registry;
}

// The views point at string literals, which lets the table be constexpr; registration copies them
// into the record's own strings.
struct TBuiltinRow {
  TIOFileType type;
  std::string_view name;
  std::string_view extensions;
  uint16_t dialogPage;
  bool canRead;
  bool canWrite;
};

// In registration order, which decides extension lookups.
constexpr std::array<TBuiltinRow, 26> kBuiltinRows = {{
    {ioTIFF, "TIFF", "TIF;TIFF;FAX;G3N;G3F;XIF", iedpTIFF, true, true},
    {ioGIF, "CompuServe GIF", "GIF", iedpGIF, true, true},
    {ioJPEG, "JPEG", "JPG;JPEG;JPE;JIF", iedpJPEG, true, true},
    {ioPCX, "PCX - PaintBrush", "PCX", iedpPCX, true, true},
    {ioBMP, "BMP - Windows Bitmap", "BMP;DIB;RLE", iedpBMP, true, true},
    {ioRAWPIXELS, "Camera RAW", "", 0, true, true},
    {ioICO, "ICO - Windows Icon", "ICO", 0, true, true},
    {ioCUR, "CUR - Windows Cursor", "CUR", 0, true, false},
    {ioPNG, "PNG - Portable Network Graphics", "PNG", iedpPNG, true, true},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM", 0, true, false},
    {ioWMF, "WMF - Windows Metafile", "WMF", 0, true, false},
    {ioEMF, "EMF - Enhanced Windows Metafile", "EMF", 0, true, false},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", iedpTGA, true, true},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true, true},
    {ioWBMP, "WBMP - Wireless Bitmap", "WBMP", 0, true, true},
    {ioJP2, "JPEG2000", "JP2", iedpJ2000, true, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", iedpJ2000, true, true},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, false, true},
    {ioPDF, "Adobe PDF", "PDF", 0, false, true},
    {ioDCX, "DCX - Multipage PCX", "DCX", 0, true, true},
    // DNG is camera raw too: its sensor pages are TIFF pages the TIFF reader cannot show.
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG", 0, true, false},
    {ioPSD, "Photoshop PSD", "PSD", 0, true, true},
    {ioIEV, "Vectorial objects", "IEV", 0, true, true},
    {ioLYR, "Layers", "LYR", 0, true, true},
    {ioALL, "Layers and objects", "ALL", 0, true, true},
    {ioHDP, "Microsoft HD Photo", "WDP;HDP", 0, true, true},
}};

// Procedures of the built-in records: they only mark what the format can do.
void CapabilityReader(TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressInfo&) {}
// The body stays empty because only the presence of the procedure is read as the capability.
void CapabilityWriter(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressInfo&) {}
bool BuiltinTest(TStream&, TIOFileType) { return false; }

// The lambda takes unsigned char because std::tolower is undefined for negative char values other
// than EOF.
std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Calls visit(extension) for each extension of the list, in order, until it returns true.
template <typename Visit>
bool ForEachExtension(const std::string& list, Visit visit) {
  // With "JPG;JPEG" the first piece is 0 to 3 and start becomes 4; the second ends at the size, 8,
  // and start becomes 9, ending the loop. An empty list visits nothing, and a trailing ";" adds no
  // empty piece, though ";;" in the middle does.
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (visit(std::string_view(list).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// A null record is dropped. Duplicates are not checked: a second record of the same identifier is
// stored, but lookup by type keeps returning the earlier one.
void IERegisterFileFormat(std::unique_ptr<TIEFileFormatInfo> record) {
  if (record != nullptr) Registry().push_back(std::move(record));
}

// Pointers to the erased record dangle afterwards, and later records move down one position for
// IEFileFormatInfoAt. A duplicate further back becomes the one found.
void IEUnregisterFileFormat(TIOFileType fileType) {
  auto& registry = Registry();
  auto it = std::find_if(registry.begin(), registry.end(),
                         [fileType](const auto& r) { return r->FileType == fileType; });
  if (it != registry.end()) registry.erase(it);
}

void IEClearFileFormats() { Registry().clear(); }

// Appends without clearing, so a second call would double every row; IEInitVavodIvIOUnit calls
// IEClearFileFormats first.
void IERegisterBuiltinFileFormats() {
  for (const TBuiltinRow& row : kBuiltinRows) {
    auto record = std::make_unique<TIEFileFormatInfo>();
    record->FileType = row.type;
    record->FullName = row.name;
    record->Extensions = row.extensions;
    record->Builtin = true;
    record->DialogPage = row.dialogPage;
    // A procedure left unset is an empty std::function, which tests false: the PDF row gets a
    // Writer but no Reader.
    if (row.canRead) record->Reader = CapabilityReader;
    if (row.canWrite) record->Writer = CapabilityWriter;
    record->Test = BuiltinTest;
    IERegisterFileFormat(std::move(record));
  }
}

TIEFileFormatInfo* IEFileFormatInfoByType(TIOFileType fileType) {
  for (const auto& record : Registry())
    if (record->FileType == fileType) return record.get();
  return nullptr;
}

TIEFileFormatInfo* IEFileFormatInfoByExtension(const std::string& extension) {
  std::string wanted = Lower(extension);
  // Both ".TIF" and "tif" end as "tif"; a second dot would stay and match nothing in the built-in
  // rows.
  if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
  for (const auto& record : Registry()) {
    // The first match wins, so a plug-in registered after the built-in rows that also lists "TIF"
    // is not reached through that extension.
    if (ForEachExtension(record->Extensions,
                         [&](std::string_view ext) { return Lower(ext) == wanted; }))
      return record.get();
  }
  return nullptr;
}

TIEFileFormatInfo* IEFileFormatInfoAt(int32_t index) {
  const auto& registry = Registry();
  return index >= 0 && static_cast<size_t>(index) < registry.size() ? registry[index].get() : nullptr;
}

int32_t IEFileFormatCount() { return static_cast<int32_t>(Registry().size()); }

int32_t IEExtensionCount(TIOFileType fileType) {
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr) return 0;
  int32_t count = 0;
  // Returning false keeps the walk going to the end of the list.
  ForEachExtension(record->Extensions, [&](std::string_view) {
    ++count;
    return false;
  });
  return count;
}

std::string IEGetExtension(TIOFileType fileType, int32_t index) {
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr || index < 0) return {};
  std::string found;
  int32_t i = 0;
  ForEachExtension(record->Extensions, [&](std::string_view ext) {
    // The counter advances on each visit: for JPEG and index 1, "JPG" is passed at 0 and "JPEG" is
    // taken at 1.
    if (i++ != index) return false;
    found = ext;
    return true;
  });
  return found;
}

TIOFileType IEFormatOfExtension(const std::string& extension) {
  const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(extension);
  return record != nullptr ? record->FileType : ioUnknown;
}

// Only the first record listing the extension is asked, so "a.pdf" gives false with the built-in
// rows even if a later record could read it.
bool IEIsReadableExtension(const std::string& fileName) {
  const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(IEExtractFileExtLower(fileName));
  return record != nullptr && static_cast<bool>(record->Reader);
}

// Overwrites both procedures of the first GIF record from the current codec pointers, so it must
// run again after either pointer changes. Without codecs the record stays registered, with neither
// capability.
void IEUpdateGIFCapabilities() {
  TIEFileFormatInfo* record = IEFileFormatInfoByType(ioGIF);
  if (record == nullptr) return;
  record->Reader = IEGlobalGIFLZWDecompress != nullptr ? TIEFormatReaderProc(CapabilityReader) : nullptr;
  record->Writer = IEGlobalGIFLZWCompress != nullptr ? TIEFormatWriterProc(CapabilityWriter) : nullptr;
}
