// The PDF image-document writer (see pdf_writer.h). Object numbers of a document of n pages:
// 1 the catalog, 2 the shared resources, 3k, 3k + 1 and 3k + 2 the image, content stream and
// page dictionary of page k, then 3n + 3 the pages tree and 3n + 4 the information dictionary.
#include "io/formats/pdf_writer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string_view>

#include "core/ieansitext.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "core/iepackbits.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/page_coding.h"
#include "io/formats/row_progress.h"
#include "io/formats/spool_stream.h"
#include "io/iolzw.h"
#include "io/tiff/tiff_stored_ccitt.h"
#include "io/ioparams.h"
#include "platform/utf16.h"

namespace {

// The writer collects the file's many small pieces into blocks of this size before they reach
// the output stream.
constexpr size_t kOutputBlock = 1 << 16;

// The values are the numbers PDF_Compression carries, compared with it directly, so renumbering
// them changes what callers get. Bilevel pages handle them all; grey and colour pages act on pcLzw
// and pcJpeg alone and store plain rows for the rest.
enum TPdfCompression : uint8_t {
  pcNone = 0,
  pcRunLength = 1,
  pcG4 = 2,
  pcG3 = 3,
  pcJpeg = 4,
  pcLzw = 5,
};

// A write-only stream that passes another stream's writes on in blocks; positions count as
// if every byte had been written. Flush before the stream goes away.
class TBlockWriter final : public TStream {
 public:
  // Counting starts at the target's own position, so the offsets recorded through this writer are
  // positions in the target.
  explicit TBlockWriter(TStream& target) : target_(target), base_(target.Position()) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Flushing first keeps the bytes in order and the block within its size: with 65,000 bytes
    // held, a write of 1,000 would make 66,000, over 65,536, so the 65,000 go out and the block
    // restarts with the 1,000.
    if (block_.size() + static_cast<size_t>(count) > kOutputBlock) Flush();
    // A write of a whole block or more skips the copy. Nothing can be held at this point, because
    // held bytes plus such a count exceed the block size and were flushed above.
    if (static_cast<size_t>(count) >= kOutputBlock) {
      target_.WriteBuffer(bytes, count);
      base_ += count;
    } else {
      block_.insert(block_.end(), bytes, bytes + count);
    }
    return count;
  }
  // Only reports the position; the writer never moves back.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Bytes passed on plus bytes still held, so an object's offset is right even while its text
    // waits in the block. A real move gets -1.
    const int64_t at = base_ + static_cast<int64_t>(block_.size());
    return origin == soCurrent && offset == 0 ? at : -1;
  }
  // What base_ gains the block loses, so the reported position is the same before and after. No
  // destructor calls this; the owner has to.
  void Flush() {
    if (block_.empty()) return;
    target_.WriteBuffer(block_.data(), static_cast<int64_t>(block_.size()));
    base_ += static_cast<int64_t>(block_.size());
    block_.clear();
  }

 private:
  TStream& target_;
  // Target position just after the last byte passed on; held bytes are not counted.
  int64_t base_;
  std::vector<uint8_t> block_;
};

std::unique_ptr<TIEPDFNameObject> Name(std::string_view name) { return std::make_unique<TIEPDFNameObject>(std::string(name)); }
std::unique_ptr<TIEPDFNumericObject> Number(double value) { return std::make_unique<TIEPDFNumericObject>(value); }

// Information text: ASCII as it is, anything else as UTF-16BE after a byte-order mark.
std::string TextString(const std::string& utf8) {
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // for ASCII. An empty text comes back empty, without a mark.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) return utf8;
  std::string text = "\xFE\xFF";
  // High byte first, to agree with the mark: "é" becomes FE FF 00 E9. A character beyond U+FFFF
  // arrives as two units and takes four bytes.
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    text += static_cast<char>(unit >> 8);
    text += static_cast<char>(unit & 0xFF);
  }
  return text;
}

// "D:" and the local time as YYYYMMDDHHmmSS.
std::string CreationDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The result is 16 characters, "D:" and 14 digits, and its terminator, well within the buffer.
  char text[32];
  std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
  return text;
}

// The coded image of one page and the entries that describe it.
struct TPageImage {
  // Holds the page's whole code until ImageObject copies it to the spool.
  TMemoryStream data;
  std::unique_ptr<TIEPDFObject> filter;        // none for raw data
  std::unique_ptr<TIEPDFObject> decodeParms;   // CCITT only
  // A view, not a copy: assign only string literals or other text that outlives the page. This and
  // the next default describe 8-bit RGB, and the coders change only what differs.
  std::string_view colorSpace = "DeviceRGB";
  int32_t bitsPerComponent = 8;
};

// A negative k means Group 4, a positive one Group 3 with two-dimensional lines, 0 purely
// one-dimensional lines. EndOfBlock is false, so a decoder stops by counting Rows instead of
// looking for an end pattern; height must therefore be the number of coded rows.
std::unique_ptr<TIEPDFDictionaryObject> CcittParms(int32_t k, int32_t width, int32_t height, bool blackIs1 = true,
                                                   bool encodedByteAlign = false) {
  auto parms = std::make_unique<TIEPDFDictionaryObject>();
  parms->Add("K", Number(k));
  parms->Add("BlackIs1", std::make_unique<TIEPDFBooleanObject>(blackIs1));
  parms->Add("Columns", Number(width));
  parms->Add("Rows", Number(height));
  parms->Add("EndOfLine", std::make_unique<TIEPDFBooleanObject>(false));
  parms->Add("Uncompressed", std::make_unique<TIEPDFBooleanObject>(true));
  parms->Add("EncodedByteAlign", std::make_unique<TIEPDFBooleanObject>(encodedByteAlign));
  parms->Add("EndOfBlock", std::make_unique<TIEPDFBooleanObject>(false));
  return parms;
}

// Passes rows to the parameters' LZW coder and ends the code; false without a coder.
template <typename RowSource>
bool EncodeLzw(TIOParamsVals& params, int32_t height, size_t rowBytes, TStream& out, RowSource row) {
  // A coder set in the parameters goes before the global one.
  const TTIFFLZWCompressProc lzw = params.TIFF_LZWCompress != nullptr ? params.TIFF_LZWCompress : IEGlobalTIFFLZWCompress;
  if (lzw == nullptr) return false;
  TIELZWCompState* state = nullptr;
  // The same state variable goes through every call of a page. The coder must be done with a row's
  // bytes when it returns, since CodeColourPage hands out one buffer that it refills for each row.
  for (int32_t y = 0; y < height; ++y) lzw({row(y), rowBytes}, out, state);
  // The empty row tells the coder that the data is complete.
  lzw({}, out, state);
  return true;
}

void WriteVector(TStream& out, const std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// JPEG has no 1-bit form: such pages are coded as Group 3 two-dimensional.
void TakeBilevelCompression(TIOParamsVals& params) {
  // The change is made in the caller's parameters and stays there: a colour page added later with
  // the same parameters finds pcG3 and is stored as plain rows, unless the caller sets
  // PDF_Compression again.
  if (params.PDF_Compression == pcJpeg) params.PDF_Compression = pcG3;
}

// Fills page with the coded rows and the matching dictionary entries. Failures are reported
// through the abort flag only; AddPdfPage then drops the page, so entries set after a failure do
// no harm.
void CodeBilevelPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, TPageImage& page) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  // Has to come before the switch, which has no case for pcJpeg and would store such a page
  // uncompressed.
  TakeBilevelCompression(params);
  switch (params.PDF_Compression) {
    case pcRunLength: {
      std::vector<uint8_t> coded;
      IEPackBitsEncode(IECollectBilevelRows(image, progress), coded);
      WriteVector(page.data, coded);
      // A one-item array is as valid a Filter as a plain name. The lambda lets the array be filled
      // before it is converted to the base pointer.
      page.filter = [] {
        auto filters = std::make_unique<TIEPDFArrayObject>();
        filters->Add(Name("RunLengthDecode"));
        return filters;
      }();
      break;
    }
    case pcG4:
    case pcG3: {
      const bool group4 = params.PDF_Compression == pcG4;
      IEEncodeBilevelCcitt(image, page.data, group4, progress);
      page.filter = Name("CCITTFaxDecode");
      // K must agree with the group4 flag given to the coder above, or a decoder reads the lines
      // by the wrong scheme.
      page.decodeParms = CcittParms(group4 ? -1 : 1, width, height);
      break;
    }
    case pcLzw: {
      const auto rowBytes = static_cast<size_t>(IEBilevelRowBytes(width));
      if (!EncodeLzw(params, height, rowBytes, page.data, [&](int32_t y) { return image.GetScanline(y); }))
        progress.SetAborting();
      page.filter = Name("LZWDecode");
      break;
    }
    default:
      // pcNone and any unknown number end here: packed rows, and no Filter entry because
      // page.filter stays null.
      WriteVector(page.data, IECollectBilevelRows(image, progress));
  }
  page.colorSpace = "DeviceGray";
  page.bitsPerComponent = 1;
}

// A grey page stays grey: JPEG of one component, or its 256 levels as LZW or plain rows of one
// byte a pixel.
void CodeGreyPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, TPageImage& page) {
  const auto width = static_cast<size_t>(image.GetWidth());
  const int32_t height = image.GetHeight();
  if (params.PDF_Compression == pcLzw) {
    if (!EncodeLzw(params, height, width, page.data, [&](int32_t y) { return image.GetScanline(y); }))
      progress.SetAborting();
    page.filter = Name("LZWDecode");
  } else if (params.PDF_Compression == pcJpeg) {
    // JPEG settings are changed in a copy, so that a colour page added later with the same
    // parameters still gets the caller's JPEG_ColorSpace.
    TIOParamsVals grey;
    grey.Assign(params);
    grey.JPEG_ColorSpace = ioJPEG_GRAYSCALE;
    IEWriteDocumentJpeg(page.data, image, grey, progress);
    page.filter = Name("DCTDecode");
  } else {
    // Reached for no compression and also for RunLength and both CCITT codes.
    TIERowProgress report(progress, height);
    for (int32_t y = 0; y < height; ++y) {
      // Exactly width bytes a row, whatever the length of the image's own row: a PDF reader
      // expects 8-bit grey rows to follow each other without padding.
      page.data.WriteBuffer(image.GetScanline(y), static_cast<int64_t>(width));
      report.Advance();
    }
  }
  page.colorSpace = "DeviceGray";
}

void CodeColourPage(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, TPageImage& page) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  // One RGB row, reused for the whole page: 100 pixels take 300 bytes.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (params.PDF_Compression == pcLzw) {
    if (!EncodeLzw(params, height, row.size(), page.data, [&](int32_t y) {
          IECopyRowAsRGB(image, y, row.data());
          return row.data();
        }))
      progress.SetAborting();
    page.filter = Name("LZWDecode");
  } else if (params.PDF_Compression == pcJpeg) {
    // A result of 1 means the JPEG came out with one component, as the JPEG settings can ask;
    // DeviceRGB would then not match the data.
    if (IEWriteDocumentJpeg(page.data, image, params, progress) == 1) page.colorSpace = "DeviceGray";
    page.filter = Name("DCTDecode");
  } else {
    TIERowProgress report(progress, height);
    for (int32_t y = 0; y < height; ++y) {
      IECopyRowAsRGB(image, y, row.data());
      page.data.WriteBuffer(row.data(), static_cast<int64_t>(row.size()));
      report.Advance();
    }
  }
}

// Moves the page's code to the end of the spool and builds the image dictionary. The filter and
// decodeParms are moved out of page, which is spent afterwards.
std::unique_ptr<TIEPDFStreamObject> ImageObject(TPageImage& page, TStream& spool, int32_t width, int32_t height) {
  auto object = std::make_unique<TIEPDFStreamObject>();
  // The end of the spool is where this page's bytes begin. After a first page of 5,000 bytes, a
  // second of 3,000 is recorded as offset 5,000, size 3,000. Bytes left by a failed page are
  // simply passed over.
  const int64_t at = spool.Seek(0, soEnd);
  const int64_t size = page.data.Size();
  if (size > 0) spool.WriteBuffer(page.data.Memory(), size);
  // Only the place is recorded; the bytes are read back when EndPdf writes the object, so the
  // spool must stay alive and unchanged up to then.
  object->SetSpooledData(spool, at, size);
  TIEPDFDictionaryObject& d = *object->Dictionary;
  // The new dictionary already holds Length, so inserting at 0 and 1 gives the order Type,
  // Subtype, Length, and then the entries added below.
  d.Insert(0, "Type", Name("XObject"));
  d.Insert(1, "Subtype", Name("Image"));
  if (page.filter != nullptr) d.Add("Filter", std::move(page.filter));
  if (page.decodeParms != nullptr) d.Add("DecodeParms", std::move(page.decodeParms));
  d.Add("ColorSpace", Name(page.colorSpace));
  d.Add("BitsPerComponent", Number(page.bitsPerComponent));
  d.Add("Width", Number(width));
  d.Add("Height", Number(height));
  return object;
}

// Adds the image as the next page: its content stream places it at the top-left corner of
// the paper, scaled to fit keeping its proportions.
void PlaceImage(TIEPDFWriterContext& context, std::unique_ptr<TIEPDFStreamObject> imageObject, int32_t width,
                int32_t height, int32_t paperWidth, int32_t paperHeight);

}  // namespace

// Defined here and not in the header, where TStream is only declared: destroying the Spool pointer
// needs the complete type.
TIEPDFWriterContext::TIEPDFWriterContext() = default;
TIEPDFWriterContext::~TIEPDFWriterContext() = default;

std::unique_ptr<TIEPDFWriterContext> BeginPdf(TIOParamsVals&) {
  auto context = std::make_unique<TIEPDFWriterContext>();
  // The catalog must be registered first: the trailer names object 1 as the root, and the pages
  // tree is attached to the first listed object.
  context->Catalog = PdfCreateCatalog(context->Objects);
  context->Resources = std::make_unique<TIEPDFDictionaryObject>();
  auto procSet = std::make_unique<TIEPDFArrayObject>();
  procSet->Add(Name("PDF"));
  procSet->Add(Name("ImageB"));
  context->Resources->Add("ProcSet", std::move(procSet));
  // Starts empty; PlaceImage adds one image reference per page.
  context->Resources->Add("XObject", std::make_unique<TIEPDFDictionaryObject>());
  // The list keeps a plain pointer, which stays valid because the context owns the dictionary
  // until the file is written.
  PdfAddIndirectObject(context->Objects, *context->Resources);
  return context;
}

// Checks the page, codes it into memory, moves the code to the spool and only then registers
// objects through PlaceImage. Every failure returns before that last step, so a refused page
// leaves the object numbers and the page list as they were and the document can go on.
void AddPdfPage(TIEPDFWriterContext& context, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t paperWidth = params.PDF_PaperWidth;
  const int32_t paperHeight = params.PDF_PaperHeight;
  const bool grey = image.GetPixelFormat() == ie8g;
  // Grey images do not go through IETakeDocumentPage, so the abort, size and paper checks and the
  // sample fields are dealt with here.
  if (grey) {
    if (progress.IsAborting() || width <= 0 || height <= 0 || paperWidth < 1 || paperHeight < 1) {
      progress.SetAborting();
      return;
    }
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 1;
  } else if (!IETakeDocumentPage(image, paperWidth, paperHeight, params, progress)) {
    return;
  }
  const bool bilevel = image.GetPixelFormat() == ie1g;

  TPageImage page;
  std::unique_ptr<TIEPDFStreamObject> imageObject;
  try {
    if (bilevel) CodeBilevelPage(image, params, progress, page);
    else if (grey) CodeGreyPage(image, params, progress, page);
    else CodeColourPage(image, params, progress, page);
    if (!progress.IsAborting()) {
      // Made for the first page that needs it and shared by the later ones.
      if (context.Spool == nullptr) context.Spool = IECreateSpoolStream();
      imageObject = ImageObject(page, *context.Spool, width, height);
    }
  } catch (const std::exception&) {
    // Standard exceptions of the coders and of the spool end here and reach the caller as the
    // abort flag.
    progress.SetAborting();
  }
  // After a failure imageObject may be null, and PlaceImage dereferences it.
  if (progress.IsAborting()) return;
  PlaceImage(context, std::move(imageObject), width, height, paperWidth, paperHeight);
}

namespace {

// Adds a page of data coded elsewhere: describe() fills in the page's data and entries.
template <typename Describe>
void AddCodedPage(TIEPDFWriterContext& context, int32_t width, int32_t height, TIOParamsVals& params,
                  TIEProgressInfo& progress, Describe describe) {
  const int32_t paperWidth = params.PDF_PaperWidth;
  const int32_t paperHeight = params.PDF_PaperHeight;
  TPageImage page;
  std::unique_ptr<TIEPDFStreamObject> imageObject;
  try {
    describe(page);
    if (context.Spool == nullptr) context.Spool = IECreateSpoolStream();
    imageObject = ImageObject(page, *context.Spool, width, height);
  } catch (const std::exception&) {
    progress.SetAborting();
    return;
  }
  PlaceImage(context, std::move(imageObject), width, height, paperWidth, paperHeight);
}

// True means refused, with the abort flag already set, so callers just return. The size is not
// compared with the coded data: it goes into the image dictionary as given.
bool RefusesCodedPage(int32_t width, int32_t height, size_t bytes, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (progress.IsAborting() || params.PDF_PaperWidth < 1 || params.PDF_PaperHeight < 1 || width < 1 || height < 1 ||
      bytes == 0) {
    progress.SetAborting();
    return true;
  }
  return false;
}

}  // namespace

void AddPdfJpegPage(TIEPDFWriterContext& context, const std::vector<uint8_t>& jpeg, int32_t width, int32_t height,
                    int32_t components, bool rgbComponents, TIOParamsVals& params, TIEProgressInfo& progress) {
  if (RefusesCodedPage(width, height, jpeg.size(), params, progress)) return;
  // Other counts, such as the four of CMYK data, have no colour space here. The test comes before
  // params are changed.
  if (components != 1 && components != 3) {
    progress.SetAborting();
    return;
  }
  params.BitsPerSample = 8;
  params.SamplesPerPixel = components;
  AddCodedPage(context, width, height, params, progress, [&](TPageImage& page) {
    WriteVector(page.data, jpeg);
    page.filter = Name("DCTDecode");
    page.colorSpace = components == 1 ? "DeviceGray" : "DeviceRGB";
    // Without this entry a decoder takes three components as YCbCr and converts them, unless the
    // data itself says otherwise; 0 makes it leave red, green and blue alone.
    if (components == 3 && rgbComponents) {
      auto parms = std::make_unique<TIEPDFDictionaryObject>();
      parms->Add("ColorTransform", Number(0));
      page.decodeParms = std::move(parms);
    }
  });
}

void AddPdfCcittPage(TIEPDFWriterContext& context, const TIFFStoredCcitt& ccitt, TIOParamsVals& params,
                     TIEProgressInfo& progress) {
  if (RefusesCodedPage(ccitt.Width, ccitt.Height, ccitt.Data.size(), params, progress)) return;
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  // Affects only the caller's parameters; the stored code keeps its own scheme, described by
  // ccitt.K below.
  TakeBilevelCompression(params);
  AddCodedPage(context, ccitt.Width, ccitt.Height, params, progress, [&](TPageImage& page) {
    WriteVector(page.data, ccitt.Data);
    page.filter = Name("CCITTFaxDecode");
    page.decodeParms = CcittParms(ccitt.K, ccitt.Width, ccitt.Height, ccitt.BlackIs1, ccitt.EncodedByteAlign);
    page.colorSpace = "DeviceGray";
    page.bitsPerComponent = 1;
  });
}

namespace {

void PlaceImage(TIEPDFWriterContext& context, std::unique_ptr<TIEPDFStreamObject> imageObject, int32_t width,
                int32_t height, int32_t paperWidth, int32_t paperHeight) {
  // Registering image, content stream and page in this order gives page k the numbers 3k, 3k + 1
  // and 3k + 2: page 2 gets 6, 7 and 8.
  PdfAddIndirectObject(context.Objects, *imageObject);
  // Taken now because imageObject is null after the move below.
  const int32_t imageObjectNumber = imageObject->ObjectNumber;
  context.Images.push_back(std::move(imageObject));
  // Counted after the image was appended, so the first page uses lm1. All pages share one resource
  // dictionary, so the names must differ across the document.
  const std::string n = IEIntToStrAnsi(static_cast<int64_t>(context.Images.size()));

  int32_t placedWidth = 0;
  int32_t placedHeight = 0;
  IEFitSizeInBox(width, height, paperWidth, paperHeight, placedWidth, placedHeight);
  // An image fills a unit square, which cm scales and moves. PDF measures from the bottom left, so
  // the image is raised by the height left over: 1200 x 600 pixels on 600 x 800 paper are placed
  // as 600 x 300, giving "600 0 0 300 0 500 cm". q and Q keep the scaling local.
  const std::string content = "q\n" + IEIntToStrAnsi(placedWidth) + " 0 0 " + IEIntToStrAnsi(placedHeight) + " 0 " +
                              IEIntToStrAnsi(int64_t{paperHeight} - placedHeight) + " cm\n/lm" + n + " Do\nQ";
  std::unique_ptr<TIEPDFStreamObject> contentObject =
      TIEPDFStreamObject::CreateFromData(content.data(), static_cast<int64_t>(content.size()));
  PdfAddIndirectObject(context.Objects, *contentObject);
  const int32_t contentObjectNumber = contentObject->ObjectNumber;
  context.Contents.push_back(std::move(contentObject));

  // The cast below relies on BeginPdf having stored a dictionary under this key.
  if (std::unique_ptr<TIEPDFObject>* xobjects = context.Resources->Find("XObject"))
    static_cast<TIEPDFDictionaryObject&>(**xobjects).Add("lm" + n, std::make_unique<TIEPDFRefObject>(imageObjectNumber, 0));

  auto mediaBox = std::make_unique<TIEPDFArrayObject>();
  // Left, bottom, right and top in points, with the origin at the paper's corner, as the placement
  // above assumes.
  for (const int32_t value : {0, 0, paperWidth, paperHeight}) mediaBox->Add(Number(value));
  PdfCreatePage(context.Objects, context.Pages, context.Resources.get(), contentObjectNumber, std::move(mediaBox));
}

}  // namespace

// Completes the object list, then writes everything in one pass. Taking the context by value means
// that it and its spool are freed on return, also when the stream throws.
void EndPdf(std::unique_ptr<TIEPDFWriterContext> context, TStream& stream, TIOParamsVals& params) {
  if (context == nullptr) return;
  // Needs every page to be there already. The tree, like info below, belongs to this function
  // while the list points to it, so both must live until the last write.
  const std::unique_ptr<TIEPDFDictionaryObject> pagesTree = PdfCreatePagesTree(context->Objects, context->Pages);
  TIEPDFDictionaryObject info;
  const std::pair<const char*, const std::string*> texts[] = {
      {"Title", &params.PDF_Title},       {"Author", &params.PDF_Author},   {"Subject", &params.PDF_Subject},
      {"Keywords", &params.PDF_Keywords}, {"Creator", &params.PDF_Creator}, {"Producer", &params.PDF_Producer},
  };
  for (const auto& [key, text] : texts)
    if (!text->empty()) info.Add(key, std::make_unique<TIEPDFStringObject>(TextString(*text)));
  info.Add("CreationDate", std::make_unique<TIEPDFStringObject>(CreationDate()));
  // Registered last, which gives it the highest object number, and before any writing, so that it
  // is among the objects written and in the table.
  PdfAddIndirectObject(context->Objects, info);

  TBlockWriter output(stream);
  PdfWriteHeader(output);
  // Must run before the cross-reference table is written: it records the offsets which that table
  // lists.
  PdfWriteIndirectObjects(output, context->Objects);
  PdfWriteXrefAndTrailer(output, context->Objects, info);
  // The writer does not flush itself when destroyed; without this call the end of the file,
  // trailer included, would be lost.
  output.Flush();
}

// A refused page shows as an empty page list, and the caller learns of it from the abort flag in
// progress.
void WritePdf(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  std::unique_ptr<TIEPDFWriterContext> context = BeginPdf(params);
  AddPdfPage(*context, image, params, progress);
  // A page that could not be added leaves the stream untouched.
  if (context->Pages.empty()) return;
  EndPdf(std::move(context), stream, params);
}
