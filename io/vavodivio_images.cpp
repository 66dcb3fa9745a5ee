// The load and save operations of icons and cursors, TGA, PSD, DICOM, JPEG 2000 and headerless
// pixel data. Each goes through the shared steps of vavodivio_formats.cpp.
#include "io/vavodivio.h"

void TVavodIvIO::LoadFromFileICO(const std::string& fileName) { LoadFormatFile(ioICO, fileName); }
void TVavodIvIO::LoadFromStreamICO(TStream& stream) { LoadFormatStream(ioICO, stream); }
void TVavodIvIO::LoadFromFileCUR(const std::string& fileName) { LoadFormatFile(ioCUR, fileName); }
void TVavodIvIO::LoadFromStreamCUR(TStream& stream) { LoadFormatStream(ioCUR, stream); }
void TVavodIvIO::SaveToFileICO(const std::string& fileName) { SaveFormatFile(ioICO, fileName); }
void TVavodIvIO::SaveToStreamICO(TStream& stream) { SaveToStreamAsFormat(stream, ioICO); }
void TVavodIvIO::LoadFromFileTGA(const std::string& fileName) { LoadFormatFile(ioTGA, fileName); }
void TVavodIvIO::LoadFromStreamTGA(TStream& stream) { LoadFormatStream(ioTGA, stream); }
void TVavodIvIO::SaveToFileTGA(const std::string& fileName) { SaveFormatFile(ioTGA, fileName); }
void TVavodIvIO::SaveToStreamTGA(TStream& stream) { SaveToStreamAsFormat(stream, ioTGA); }
void TVavodIvIO::LoadFromFileDICOM(const std::string& fileName) { LoadFormatFile(ioDICOM, fileName); }
void TVavodIvIO::LoadFromStreamDICOM(TStream& stream) { LoadFormatStream(ioDICOM, stream); }
void TVavodIvIO::LoadFromFilePSD(const std::string& fileName) { LoadFormatFile(ioPSD, fileName); }
void TVavodIvIO::LoadFromStreamPSD(TStream& stream) { LoadFormatStream(ioPSD, stream); }
void TVavodIvIO::SaveToFilePSD(const std::string& fileName) { SaveFormatFile(ioPSD, fileName); }
void TVavodIvIO::SaveToStreamPSD(TStream& stream) { SaveToStreamAsFormat(stream, ioPSD); }
void TVavodIvIO::LoadFromFileRawPixels(const std::string& fileName) {
  if (!fileName.empty()) LoadFormatFile(ioRAWPIXELS, fileName);
}
void TVavodIvIO::LoadFromStreamRawPixels(TStream& stream) { LoadFormatStream(ioRAWPIXELS, stream); }
void TVavodIvIO::LoadFromFileJP2(const std::string& fileName) { LoadFormatFile(ioJP2, fileName); }
void TVavodIvIO::LoadFromStreamJP2(TStream& stream) { LoadFormatStream(ioJP2, stream); }
void TVavodIvIO::LoadFromFileJ2K(const std::string& fileName) { LoadFormatFile(ioJ2K, fileName); }
void TVavodIvIO::LoadFromStreamJ2K(TStream& stream) { LoadFormatStream(ioJ2K, stream); }
void TVavodIvIO::SaveToFileJP2(const std::string& fileName) { SaveFormatFile(ioJP2, fileName); }
void TVavodIvIO::SaveToStreamJP2(TStream& stream) { SaveToStreamAsFormat(stream, ioJP2); }
void TVavodIvIO::SaveToFileJ2K(const std::string& fileName) { SaveFormatFile(ioJ2K, fileName); }
void TVavodIvIO::SaveToStreamJ2K(TStream& stream) { SaveToStreamAsFormat(stream, ioJ2K); }
