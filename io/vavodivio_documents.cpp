// TVavodIvIO: PostScript and PDF output. A one-page document goes through the shared save
// steps with the format's one-image writer; a PDF of many pages is collected by the format's
// document writer between BeginPDFDocument and EndPDFDocument.
#include <exception>

#include "core/iebitmap.h"
#include "io/iefilereplace.h"
#include "io/vavodivio_documents.h"

void TVavodIvIO::SaveToFilePS(const std::string& fileName) { SaveFormatFile(ioPS, fileName); }
void TVavodIvIO::SaveToStreamPS(TStream& stream) { SaveToStreamAsFormat(stream, ioPS); }
void TVavodIvIO::SaveToFilePDF(const std::string& fileName) { SaveFormatFile(ioPDF, fileName); }
void TVavodIvIO::SaveToStreamPDF(TStream& stream) { SaveToStreamAsFormat(stream, ioPDF); }

void TVavodIvIO::BeginPDFDocument(const std::string& fileName) {
  EndPDFDocument();
  Aborting = false;
  const TIEDocumentBeginProc begin = IEFormatCodec(ioPDF).BeginDocument;
  if (begin == nullptr) {
    Aborting = true;
    return;
  }
  auto document = std::make_unique<TPDFDocument>();
  document->FileName = fileName;
  document->Writer = begin(document->Output, *params_);
  pdfDocument_ = std::move(document);
}

void TVavodIvIO::AddPDFDocumentPage() {
  if (pdfDocument_ == nullptr || !PrepareBitmap()) return;
  Aborting = false;
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* image = ImageForWriter(true, converted);
  if (image != nullptr) {
    TIEProgressInfo progress = MakeProgress();
    try {
      pdfDocument_->Writer->AddPage(*image, *params_, progress);
    } catch (const std::exception&) {
      Aborting = true;
    }
  } else {
    Aborting = true;
  }
  if (Aborting) pdfDocument_->Failed = true;
}

void TVavodIvIO::EndPDFDocument() {
  if (pdfDocument_ == nullptr) return;
  const std::unique_ptr<TPDFDocument> document = std::move(pdfDocument_);
  // A document that lost a page is not written: the file stays as it was, as after any other
  // failed save.
  if (document->Failed) {
    Aborting = true;
    return;
  }
  WriteFileInPlace(document->FileName, [&](TStream& file) {
    document->Output.SetTarget(&file);
    document->Writer->End(*params_);
    document->Output.SetTarget(nullptr);
  });
}
