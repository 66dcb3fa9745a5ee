// The PDF image-document writer: a PDF 1.4 file in which every page is one raster image, a
// black-and-white (ie1g), a grey (ie8g) or a colour (ie24RGB) page, placed at the top-left corner of the page
// and scaled to fit it keeping its proportions. Used as BeginPdf / AddPdfPage ... / EndPdf for
// a document of many pages, or WritePdf for one image.
//
// Nothing is written to the output stream before EndPdf, which writes the whole file in one
// pass. The coded page images wait in a temporary spool file (in memory only when no
// temporary file can be made), so that a long document is not held in memory.
//
// Parameters read per page: PDF_PaperWidth, PDF_PaperHeight (points), PDF_Compression
// (0 none, 1 RunLength, 2 CCITT Group 4, 3 CCITT Group 3 two-dimensional, 4 JPEG, 5 LZW),
// JPEG_ColorSpace and the JPEG writer's own settings, TIFF_LZWCompress; and at the end the
// information texts PDF_Title ... PDF_Producer (UTF-8; written as UTF-16 with a byte-order
// mark when they are not plain ASCII).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/formats/pdf_objects.h"

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;
struct TIFFStoredCcitt;

struct TIEPDFWriterContext {
  TIEPDFWriterContext();
  ~TIEPDFWriterContext();
  TIEPDFWriterContext(const TIEPDFWriterContext&) = delete;
  TIEPDFWriterContext& operator=(const TIEPDFWriterContext&) = delete;

  TIEPDFObjectList Objects;  // every indirect object, in object-number order
  std::vector<std::unique_ptr<TIEPDFDictionaryObject>> Pages;
  std::vector<std::unique_ptr<TIEPDFStreamObject>> Images;
  std::vector<std::unique_ptr<TIEPDFStreamObject>> Contents;
  std::unique_ptr<TIEPDFDictionaryObject> Resources;  // shared by every page
  std::unique_ptr<TIEPDFDictionaryObject> Catalog;
  std::unique_ptr<TStream> Spool;  // the coded page images
};

// A new document: the catalog (object 1) and the shared resources (object 2). Writes nothing.
std::unique_ptr<TIEPDFWriterContext> BeginPdf(TIOParamsVals& params);

// Adds a page showing the image. Sets BitsPerSample and SamplesPerPixel of params to 1 and 1
// (ie1g), 8 and 1 (ie8g) or 8 and 3 (ie24RGB); a 1-bit page asked for JPEG gets PDF_Compression
// 3. An 8-bit grey page is written as grey, as JPEG too. A grey or colour page asked for a
// CCITT or RunLength code is stored uncompressed. An image of another pixel
// format or without pixels, a paper size below 1 point, a coder failure or an abort flag that
// is set on entry set the abort flag and add no page.
void AddPdfPage(TIEPDFWriterContext& context, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// Adds a page showing coded JPEG data as it is (DCTDecode), without decoding it: width x height
// pixels of 1 (grey) or 3 components, the three taken as red, green, blue when rgbComponents
// is set (else as YCbCr, as JPEG data usually holds them). The page is placed as AddPdfPage
// places an image. Sets BitsPerSample and SamplesPerPixel of params. A paper size below 1
// point, data of another layout or an abort flag that is set on entry set the abort flag and
// add no page.
void AddPdfJpegPage(TIEPDFWriterContext& context, const std::vector<uint8_t>& jpeg, int32_t width, int32_t height,
                    int32_t components, bool rgbComponents, TIOParamsVals& params, TIEProgressInfo& progress);

// Adds a page showing stored CCITT fax code as it is (CCITTFaxDecode with the code's K, size,
// BlackIs1 and byte alignment), without decoding it. The page is placed as AddPdfPage places an
// image; params change as for a black-and-white image. A paper size below 1 point, empty data
// or an abort flag that is set on entry set the abort flag and add no page.
void AddPdfCcittPage(TIEPDFWriterContext& context, const TIFFStoredCcitt& ccitt, TIOParamsVals& params,
                     TIEProgressInfo& progress);

// Writes the whole document at the stream position (positions are the stream's own, so the
// file must start at position 0) and frees the context; nothing for a null context. The
// parameters give the information texts. Write errors pass on as the stream's exceptions.
void EndPdf(std::unique_ptr<TIEPDFWriterContext> context, TStream& stream, TIOParamsVals& params);

// A document of one page: BeginPdf, AddPdfPage and EndPdf with the same parameters.
void WritePdf(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
