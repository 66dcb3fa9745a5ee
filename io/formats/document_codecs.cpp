// Adapts the PDF and PostScript writers to the codec table (io/iocodecs.h).
#include "io/formats/document_codecs.h"

#include "io/formats/pdf_writer.h"
#include "io/formats/postscript.h"
#include "io/iocodecs.h"

namespace {

// The stream is handed on only in End: pages gather in the context until then. The stream is held
// by reference, so it must outlive this object.
class TPdfDocument final : public TIEDocumentWriter {
 public:
  TPdfDocument(TStream& stream, TIOParamsVals& params) : stream_(stream), context_(BeginPdf(params)) {}
  void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) override {
    AddPdfPage(*context_, image, params, progress);
  }
  bool AddJpegPage(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height, int32_t components,
                   bool rgbComponents, TIOParamsVals& params, TIEProgressInfo& progress) override {
    // The result is a constant true, so a failure while adding the page cannot be learned from it.
    AddPdfJpegPage(*context_, jpeg, width, height, components, rgbComponents, params, progress);
    return true;
  }
  bool AddCcittPage(const TIFFStoredCcitt& ccitt, TIOParamsVals& params, TIEProgressInfo& progress) override {
    AddPdfCcittPage(*context_, ccitt, params, progress);
    return true;
  }
  // Moving the context out leaves it null, so End is called once and no page can be added after
  // it.
  void End(TIOParamsVals& params) override { EndPdf(std::move(context_), stream_, params); }

 private:
  TStream& stream_;
  std::unique_ptr<TIEPDFWriterContext> context_;
};

// Here the stream goes along from construction through every page to End. JPEG and CCITT pages are
// not overridden, so the base class decides what happens to them.
class TPostScriptDocument final : public TIEDocumentWriter {
 public:
  TPostScriptDocument(TStream& stream, TIOParamsVals& params)
      : stream_(stream), context_(BeginPostScript(stream, params)) {}
  void AddPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) override {
    AddPostScriptPage(*context_, stream_, image, params, progress);
  }
  void End(TIOParamsVals&) override { EndPostScript(std::move(context_), stream_); }

 private:
  TStream& stream_;
  std::unique_ptr<TIEPSWriterContext> context_;
};

template <typename Document>
std::unique_ptr<TIEDocumentWriter> Begin(TStream& stream, TIOParamsVals& params) {
  return std::make_unique<Document>(stream, params);
}

}  // namespace

void IEInstallDocumentCodecs() {
  // The null first and third entries are the reader and the content test: both formats are
  // write-only here.
  IESetFormatCodec(ioPDF, {nullptr, WritePdf, nullptr, Begin<TPdfDocument>});
  IESetFormatCodec(ioPS, {nullptr, WritePostScript, nullptr, Begin<TPostScriptDocument>});
}
