// The entry points that load and save one image without naming the format: by the file's
// extension, by content, by format identifier, from a stream or a memory block; and the
// parameters-only reads with which the document window counts and describes pages. Built-in
// formats go to the shared load and save steps (vavodivio_formats.cpp); plug-in formats are
// read and written through their registry record's procedures.
//
// Every entry point that loads or saves hands itself to the worker thread first when the
// asynchronous mode applies, so that its whole work, refusals included, happens there.
#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iocodecs.h"
#include "io/ioobjectloader.h"
#include "io/iodetect.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"

namespace {

// Read-ahead of the parameters-only reads.
constexpr int32_t kParamsReadAhead = 8192;

// Extensions that choose the format a save writes, looked at in this order before the registry.
struct TSaveRow {
  std::string_view extensions;  // lower case, with dots, separated by blanks
  TIOFileType type;
};
constexpr std::array<TSaveRow, 17> kSaveRows = {{
    {".jpg .jpeg .jpe .jif", ioJPEG},
    {".jp2", ioJP2},
    {".j2k .jpc .j2c", ioJ2K},
    {".pcx", ioPCX},
    {".dcx", ioDCX},
    {".gif", ioGIF},
    {".tif .tiff .fax .g3f .g3n", ioTIFF},
    {".png", ioPNG},
    {".bmp .dib .rle", ioBMP},
    {".tga .targa .vda .icb .vst .win", ioTGA},
    {".pxm .pbm .pgm .ppm", ioPXM},
    {".ico", ioICO},
    {".wbmp", ioWBMP},
    {".ps .eps", ioPS},
    {".pdf", ioPDF},
    {".psd", ioPSD},
    {".hdp .wdp", ioHDP},
}};

TIOFileType SaveTypeOfExtension(const std::string& extension) {
  for (const TSaveRow& row : kSaveRows) {
    std::string_view list = row.extensions;
    while (!list.empty()) {
      const size_t blank = list.find(' ');
      if (list.substr(0, blank) == extension) return row.type;
      list = blank == std::string_view::npos ? std::string_view{} : list.substr(blank + 1);
    }
  }
  return ioUnknown;
}

// Built-in formats with a load operation of their own. The metafiles (9, 10) are drawn at
// their own size by LoadFromFileMetafile; video (15) and the annotation and layer files
// (25-27) are loaded into views by the layers above; PostScript and PDF (17, 18) are written
// only.
bool HasLoadOperation(TIOFileType type) {
  switch (type) {
    case ioTIFF: case ioGIF: case ioJPEG: case ioPCX: case ioBMP: case ioICO: case ioCUR:
    case ioPNG: case ioTGA: case ioPXM: case ioJP2: case ioJ2K: case ioWBMP: case ioDCX:
    case ioRAW: case ioRAWPIXELS: case ioPSD: case ioDICOM: case ioHDP:
      return true;
    default:
      return false;
  }
}

bool HasSaveOperation(TIOFileType type) {
  switch (type) {
    case ioTIFF: case ioGIF: case ioJPEG: case ioPCX: case ioBMP: case ioICO: case ioPNG:
    case ioTGA: case ioPXM: case ioJP2: case ioJ2K: case ioWBMP: case ioPS: case ioPDF:
    case ioDCX: case ioPSD: case ioHDP:
      return true;
    default:
      return false;
  }
}

// Puts the stream position back when it goes out of scope.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream& stream) : stream_(stream), position_(stream.Position()) {}
  ~TPositionKeeper() {
    if (position_ >= 0) stream_.Seek(position_, soBeginning);
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream& stream_;
  int64_t position_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading

void TVavodIvIO::LoadFromFile(const std::string& fileName) {
  if (HandOff([this, fileName] { LoadFromFile(fileName); })) return;
  if (IEExtractFileExtLower(fileName, true) == ".avi") return LoadAviFile(fileName);
  const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(IEExtractFileExtLower(fileName));
  if (fileName.empty() || record == nullptr) return Refuse();
  if (record->Builtin) return LoadBuiltinFile(record->FileType, fileName);
  LoadPluginFile(*record, fileName);
}

void TVavodIvIO::LoadFromFileByContent(const std::string& fileName) {
  if (HandOff([this, fileName] { LoadFromFileByContent(fileName); })) return;
  const TIOFileType type = IEFindFileFormat(fileName, false);
  if (type != ioUnknown)
    LoadFromFileAsFormat(fileName, type);
  else
    LoadFromFile(fileName);
}

void TVavodIvIO::LoadFromFileAsFormat(const std::string& fileName, TIOFileType fileType) {
  if (HandOff([this, fileName, fileType] { LoadFromFileAsFormat(fileName, fileType); })) return;
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr) return Refuse();
  if (!record->Builtin) return LoadPluginFile(*record, fileName);
  if (fileType == ioPS || fileType == ioPDF) return LoadFromFile(fileName);
  LoadBuiltinFile(fileType, fileName);
}

void TVavodIvIO::LoadBuiltinFile(TIOFileType fileType, const std::string& fileName) {
  if (fileType == ioIEV || fileType == ioLYR || fileType == ioALL)
    LoadObjectFile(fileName, fileType);
  else if (fileType == ioWMF || fileType == ioEMF)
    LoadFromFileMetafile(fileName, -1, -1, true);
  else if (fileType == ioRAW)
    LoadFromFileRAW(fileName);
  else if (HasLoadOperation(fileType))
    LoadFormatFile(fileType, fileName);
  else
    Refuse();
}

void TVavodIvIO::LoadFromStream(TStream& stream) {
  if (HandOff([this, &stream] { LoadFromStream(stream); })) return;
  const TIOFileType type = IEDetectStreamFormat(stream);
  const TIEFileFormatInfo* record = type != ioUnknown ? IEFileFormatInfoByType(type) : nullptr;
  if (record == nullptr) return Refuse();
  if (record->Builtin) return LoadBuiltinStream(type, stream);
  LoadPluginStream(*record, stream);
}

void TVavodIvIO::LoadFromStreamAsFormat(TStream& stream, TIOFileType fileType) {
  if (fileType == ioUnknown) return LoadFromStream(stream);
  if (HandOff([this, &stream, fileType] { LoadFromStreamAsFormat(stream, fileType); })) return;
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr) return Refuse();
  if (record->Builtin) return LoadBuiltinStream(fileType, stream);
  LoadPluginStream(*record, stream);
}

void TVavodIvIO::LoadBuiltinStream(TIOFileType fileType, TStream& stream) {
  if (fileType == ioIEV || fileType == ioLYR || fileType == ioALL)
    LoadObjectStream(stream, fileType);
  else if (fileType == ioRAW)
    LoadFromStreamRAW(stream);
  else if (HasLoadOperation(fileType))
    LoadFormatStream(fileType, stream);
  else
    Refuse();
}

void TVavodIvIO::LoadFromMemory(const void* data, int64_t size, TIOFileType fileType) {
  if (HandOff([this, data, size, fileType] { LoadFromMemory(data, size, fileType); })) return;
  TIEMemStream stream(data, std::max<int64_t>(size, 0));
  LoadFromStreamAsFormat(stream, fileType);
}

void TVavodIvIO::LoadPluginFile(const TIEFileFormatInfo& record, const std::string& fileName) {
  const TIEFormatReaderProc reader = record.Reader;
  const TIOFileType type = record.FileType;
  params_->FileName.clear();
  params_->FileType = ioUnknown;
  params_->ResetMetadata();
  Aborting = true;
  if (reader && PrepareBitmap()) {
    if (std::unique_ptr<TStream> file = OpenForReading(fileName)) {
      Aborting = false;
      params_->FileName = fileName;
      params_->FileType = type;
      TIEProgressInfo progress = MakeProgress();
      try {
        reader(*file, *IEBitmap, *params_, false, progress);
      } catch (const std::exception&) {
        Aborting = true;
      }
      if (!Aborting) {
        if (AutoAdjustDPI) AdjustDPI();
        UpdateViewDPI();
      }
      UpdateAttachedImage();
    }
  }
  DoFinishWork();
}

void TVavodIvIO::LoadPluginStream(const TIEFileFormatInfo& record, TStream& stream) {
  const TIEFormatReaderProc reader = record.Reader;
  params_->ResetMetadata();
  params_->FileName.clear();
  params_->FileType = ioUnknown;
  Aborting = true;
  if (reader && PrepareBitmap()) {
    Aborting = false;
    params_->FileType = record.FileType;
    TIEProgressInfo progress = MakeProgress();
    try {
      reader(stream, *IEBitmap, *params_, false, progress);
    } catch (const std::exception&) {
      Aborting = true;
    }
    if (AutoAdjustDPI) AdjustDPI();
    UpdateViewDPI();
    UpdateAttachedImage();
  }
  DoFinishWork();
}

void TVavodIvIO::LoadObjectFile(const std::string& fileName, TIOFileType fileType) {
  Aborting = true;
  if (std::unique_ptr<TStream> file = OpenForReading(fileName)) {
    Aborting = !LoadObjects(*file, fileType, true);
    params_->FileName = fileName;
  }
  params_->FileType = fileType;
  DoFinishWork();
}

void TVavodIvIO::LoadObjectStream(TStream& stream, TIOFileType fileType) {
  Aborting = !LoadObjects(stream, fileType, false);
  params_->FileType = fileType;
  DoFinishWork();
}

bool TVavodIvIO::LoadObjects(TStream& stream, TIOFileType fileType, bool intoImage) {
  // A view belongs to its own thread: on a worker thread the file is drawn into the image.
  TIEIOView* view = IsInIOThread() ? nullptr : view_;
  // From a file, what a view of another kind cannot take is drawn into the image (the view's
  // own when it has one); from a stream only a view of the right kind takes it.
  TIEBitmap* image = intoImage ? IEBitmap : nullptr;
  if (IEObjectFileLoader == nullptr || (view == nullptr && image == nullptr)) return false;
  bool loaded = false;
  try {
    loaded = IEObjectFileLoader(stream, fileType, view, image);
  } catch (const std::exception&) {
    loaded = false;
  }
  if (loaded && view == nullptr) UpdateAttachedImage();
  return loaded;
}

// ---------------------------------------------------------------------------------------------
// Saving

void TVavodIvIO::SaveToFile(const std::string& fileName) {
  if (HandOff([this, fileName] { SaveToFile(fileName); })) return;
  if (fileName.empty()) return Refuse();
  const std::string extension = IEExtractFileExtLower(fileName, true);
  if (const TIOFileType type = SaveTypeOfExtension(extension); type != ioUnknown)
    return SaveFormatFile(type, fileName);
  const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(extension);
  if (record == nullptr || !record->Writer) return Refuse();
  // A built-in extension without a row of its own (".xif", ".pix") is written in its format.
  if (record->Builtin) {
    if (HasSaveOperation(record->FileType)) return SaveFormatFile(record->FileType, fileName);
    return Refuse();
  }
  SavePluginFile(*record, fileName);
}

void TVavodIvIO::SaveToStreamAsFormat(TStream& stream, TIOFileType fileType) {
  if (HandOff([this, &stream, fileType] { SaveToStreamAsFormat(stream, fileType); })) return;
  EncodeToStream(stream, fileType, StreamHeaders);
  DoFinishWork();
}

void TVavodIvIO::EncodeToStream(TStream& stream, TIOFileType fileType, bool withHeader) {
  Aborting = true;
  if (!PrepareBitmap()) return;
  if (HasSaveOperation(fileType)) {
    if (IEFormatCodec(fileType).Write == nullptr) return;
    Aborting = false;
    WriteFormat(fileType, stream, withHeader);
    return;
  }
  // Built-in records without a save operation only mark a capability; nothing is written.
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr || record->Builtin || !record->Writer) return;
  const TIEFormatWriterProc writer = record->Writer;
  Aborting = false;
  params_->FileType = fileType;
  TIEProgressInfo progress = MakeProgress();
  try {
    writer(stream, *IEBitmap, *params_, progress);
  } catch (const std::exception&) {
    Aborting = true;
  }
}

void TVavodIvIO::SavePluginFile(const TIEFileFormatInfo& record, const std::string& fileName) {
  const TIEFormatWriterProc writer = record.Writer;
  const TIOFileType type = record.FileType;
  Aborting = true;
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* image = PrepareBitmap() ? ImageForWriter(true, converted) : nullptr;
  if (image != nullptr && WriteFileInPlace(fileName, [&](TStream& file) {
        TIEProgressInfo progress = MakeProgress();
        writer(file, *image, *params_, progress);
      })) {
    params_->FileName = fileName;
    params_->FileType = type;
  }
  DoFinishWork();
}

// ---------------------------------------------------------------------------------------------
// Parameters only

bool TVavodIvIO::ReadParamsWith(TIOFileType fileType, TStream& stream) {
  if (fileType == ioWMF || fileType == ioEMF) {
    ReadMetafileParams(stream);
    return true;
  }
  TIEProgressInfo progress;
  progress.Aborting = &Aborting;
  if (const TIEFormatCodec codec = IEFormatCodec(fileType); codec.Read != nullptr) {
    TIEReadArgs args(stream, IEBitmap, *params_, progress);
    args.ParamsOnly = true;
    codec.Read(args);
    return true;
  }
  const TIEFileFormatInfo* record = IEFileFormatInfoByType(fileType);
  if (record == nullptr || record->Builtin || !record->Reader || IEBitmap == nullptr) return false;
  record->Reader(stream, *IEBitmap, *params_, true, progress);
  return true;
}

void TVavodIvIO::ReadParamsFromFile(const std::string& fileName) {
  ReadParamsFromFileAsFormat(fileName, IEFindFileFormat(fileName, true));
}

void TVavodIvIO::ReadParamsFromFileAsFormat(const std::string& fileName, TIOFileType fileType) {
  params_->FileType = fileType;
  params_->ResetMetadata();
  Aborting = true;
  if (std::unique_ptr<TStream> file = OpenForReading(fileName)) {
    try {
      TIEBufferedReadStream ahead(*file, kParamsReadAhead);
      Aborting = false;
      if (!ReadParamsWith(fileType, ahead)) Aborting = true;
    } catch (const std::exception&) {
      Aborting = true;
    }
  }
  if (Aborting) params_->FileType = ioUnknown;
  params_->FileName = fileName;
  DoFinishWork();
}

void TVavodIvIO::ReadParamsFromStream(TStream& stream) {
  ReadParamsFromStreamAsFormat(stream, IEDetectStreamFormat(stream));
}

void TVavodIvIO::ReadParamsFromStreamAsFormat(TStream& stream, TIOFileType fileType) {
  params_->FileType = fileType;
  params_->ResetMetadata();
  Aborting = false;
  {
    TPositionKeeper keep(stream);
    try {
      TIEBufferedReadStream ahead(stream, kParamsReadAhead);
      if (!ReadParamsWith(fileType, ahead)) Aborting = true;
    } catch (const std::exception&) {
      Aborting = true;
    }
  }
  if (Aborting) params_->FileType = ioUnknown;
  DoFinishWork();
}
