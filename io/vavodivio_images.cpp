// The load and save operations of icons and cursors, TGA, PSD, DICOM, JPEG 2000, camera raw,
// HD Photo and headerless pixel data. Each goes through the shared steps of
// vavodivio_formats.cpp.
#include "core/layers/ielayer.h"
#include "core/layers/ielayers.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"

namespace {

// The format that has taken the "raw" extension when it is not camera raw (a plug-in that
// registered it once the built-in record was removed); 0 when camera raw keeps it.
TIOFileType RawExtensionTakenBy() {
  // An ioUnknown answer from the registry passes through unchanged, so the RAW loaders go on with
  // camera raw both when "raw" is unclaimed and when it maps to ioRAW.
  const TIOFileType type = IEFormatOfExtension("raw");
  return type == ioRAW ? ioUnknown : type;
}

}  // namespace

// The page count that LoadFormatFile returns is dropped here; a failed load shows in Aborting.
void TVavodIvIO::LoadFromFileICO(const std::string& fileName) { LoadFormatFile(ioICO, fileName); }
// When HandOff takes the load, the closure holds the stream by reference, so the stream must stay
// alive until that work has run.
void TVavodIvIO::LoadFromStreamICO(TStream& stream) { LoadFormatStream(ioICO, stream); }
void TVavodIvIO::LoadFromFileCUR(const std::string& fileName) { LoadFormatFile(ioCUR, fileName); }
void TVavodIvIO::LoadFromStreamCUR(TStream& stream) { LoadFormatStream(ioCUR, stream); }
// Pixels that are neither 24-bit RGB nor 1-bit are converted in a temporary copy for the writer;
// IEBitmap keeps its format.
void TVavodIvIO::SaveToFileICO(const std::string& fileName) { SaveFormatFile(ioICO, fileName); }
void TVavodIvIO::SaveToStreamICO(TStream& stream) { SaveToStreamAsFormat(stream, ioICO); }
void TVavodIvIO::LoadFromFileTGA(const std::string& fileName) { LoadFormatFile(ioTGA, fileName); }
void TVavodIvIO::LoadFromStreamTGA(TStream& stream) { LoadFormatStream(ioTGA, stream); }
void TVavodIvIO::SaveToFileTGA(const std::string& fileName) { SaveFormatFile(ioTGA, fileName); }
void TVavodIvIO::SaveToStreamTGA(TStream& stream) { SaveToStreamAsFormat(stream, ioTGA); }
void TVavodIvIO::LoadFromFileDICOM(const std::string& fileName) { LoadFormatFile(ioDICOM, fileName); }
void TVavodIvIO::LoadFromStreamDICOM(TStream& stream) { LoadFormatStream(ioDICOM, stream); }
// Layers are delivered only if PSD_LoadLayers is set and ViewLayers returns a list; otherwise the
// load fills just IEBitmap.
void TVavodIvIO::LoadFromFilePSD(const std::string& fileName) { LoadFormatFile(ioPSD, fileName); }
void TVavodIvIO::LoadFromStreamPSD(TStream& stream) { LoadFormatStream(ioPSD, stream); }
void TVavodIvIO::SaveToFilePSD(const std::string& fileName) { SaveFormatFile(ioPSD, fileName); }
void TVavodIvIO::SaveToStreamPSD(TStream& stream) { SaveToStreamAsFormat(stream, ioPSD); }
void TVavodIvIO::LoadFromFileRawPixels(const std::string& fileName) {
  // An empty name returns before the shared steps, so Aborting keeps its earlier value and
  // DoFinishWork is not called.
  if (!fileName.empty()) LoadFormatFile(ioRAWPIXELS, fileName);
}
// The traits of this format leave out the default resolution, the view's resolution update and the
// squaring of pixels.
void TVavodIvIO::LoadFromStreamRawPixels(TStream& stream) { LoadFormatStream(ioRAWPIXELS, stream); }
void TVavodIvIO::LoadFromFileJP2(const std::string& fileName) { LoadFormatFile(ioJP2, fileName); }
void TVavodIvIO::LoadFromStreamJP2(TStream& stream) { LoadFormatStream(ioJP2, stream); }
void TVavodIvIO::LoadFromFileJ2K(const std::string& fileName) { LoadFormatFile(ioJ2K, fileName); }
void TVavodIvIO::LoadFromStreamJ2K(TStream& stream) { LoadFormatStream(ioJ2K, stream); }
void TVavodIvIO::SaveToFileJP2(const std::string& fileName) { SaveFormatFile(ioJP2, fileName); }
void TVavodIvIO::SaveToStreamJP2(TStream& stream) { SaveToStreamAsFormat(stream, ioJP2); }
void TVavodIvIO::SaveToFileJ2K(const std::string& fileName) { SaveFormatFile(ioJ2K, fileName); }
void TVavodIvIO::SaveToStreamJ2K(TStream& stream) { SaveToStreamAsFormat(stream, ioJ2K); }
void TVavodIvIO::LoadFromFileRAW(const std::string& fileName) {
  // The registry is asked on every call, so a change of the extension's owner takes effect at the
  // next load.
  const TIOFileType other = RawExtensionTakenBy();
  if (other != ioUnknown) return LoadFromFileAsFormat(fileName, other);
  LoadFormatFile(ioRAW, fileName);
}
void TVavodIvIO::LoadFromStreamRAW(TStream& stream) {
  const TIOFileType other = RawExtensionTakenBy();
  if (other != ioUnknown) return LoadFromStreamAsFormat(stream, other);
  LoadFormatStream(ioRAW, stream);
}
void TVavodIvIO::LoadFromFileHDP(const std::string& fileName) { LoadFormatFile(ioHDP, fileName); }
void TVavodIvIO::LoadFromStreamHDP(TStream& stream) { LoadFormatStream(ioHDP, stream); }
void TVavodIvIO::SaveToFileHDP(const std::string& fileName) { SaveFormatFile(ioHDP, fileName); }
void TVavodIvIO::SaveToStreamHDP(TStream& stream) { SaveToStreamAsFormat(stream, ioHDP); }

TIELayers* TVavodIvIO::ViewLayers() {
  // On the I/O thread the view's layers are withheld. ReadFormat and WriteFormat take null as "no
  // layers" and work with the single image.
  if (view_ == nullptr || IsInIOThread()) return nullptr;
  return view_->GetIOLayers();
}

void TVavodIvIO::PutLayersIntoView(TIELayers& layers, std::vector<std::unique_ptr<TIELayer>>& loaded) {
  if (loaded.empty()) return;
  // Each change of the current layer makes this component take the view's image and
  // resolution again: the loaded resolution is put back afterwards.
  const int32_t dpiX = params_->DpiX, dpiY = params_->DpiY;
  // Taken before the loop, because adding layers may move the selection.
  const int32_t current = layers.GetCurrentLayerIndex();
  for (size_t i = 0; i < loaded.size(); ++i) {
    // When replacing, the first loaded layer reuses layer 0, which must still exist after the
    // LayersClear in ReadFormat. Three loaded layers then need two LayersAdd calls; without
    // replacing they need three.
    const int32_t target = i == 0 && params_->PSD_ReplaceLayers ? 0 : layers.LayersAdd();
    // The loaded objects stay owned by the caller's vector.
    layers.GetLayer(target)->Assign(*loaded[i]);
  }
  layers.SetCurrentLayer(current);
  // Fetched after the last selection change, since ReadFormat goes on to use this pointer for the
  // mask and the refresh.
  IEBitmap = view_->GetIEBitmap();
  // This has to follow SetCurrentLayer; EnsureValidDPI and UpdateViewDPI in ReadFormat then see
  // the file's resolution.
  params_->DpiX = dpiX;
  params_->DpiY = dpiY;
}
