// The format-options dialog of the input/output components (see io/ioparams_dialog.h).
#include "io/ioparams_dialog.h"

#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

TIEParamsDialog& Dialog() {
  static TIEParamsDialog dialog;
  return dialog;
}

// The small form's height in inches: the single-image component's and the multi-page one's.
constexpr double kSmallFormInches = 3.75;
constexpr double kSmallPagesFormInches = 330.0 / 96;

// What every component tells the dialog: the record, the image, the pages, its options.
TIEParamsDialogRequest Request(TIOParamsVals& record, TIEBitmap& image, uint16_t pages, uint8_t previewsParams,
                               bool simplified, double smallHeight) {
  TIEParamsDialogRequest request;
  request.Params = &record;
  request.Image = &image;
  request.Pages = pages;
  request.FileName = record.FileName;
  request.LockPreview = (previewsParams & (1u << ioppDefaultLockPreview)) != 0;
  request.ApplyButton = (previewsParams & (1u << ioppApplyButton)) != 0;
  request.Simplified = simplified;
  request.SimplifiedHeight = smallHeight;
  return request;
}

// The component's look of the dialog: its black-and-white method, language, unit and font.
void TakeLook(TIEParamsDialogRequest& request, uint8_t bwConversion, TMsgLanguage language,
              TIEDialogsMeasureUnit unit, const TFont& font) {
  request.BWConversion = bwConversion;
  request.Language = language;
  request.MeasureUnit = unit;
  request.Font = font;
}

}  // namespace

void IESetParamsDialog(TIEParamsDialog dialog) { Dialog() = std::move(dialog); }
const TIEParamsDialog& IEParamsDialog() { return Dialog(); }

bool TVavodIvIO::DoPreviews(uint16_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(*this, handled);
  if (handled) return true;
  if (!PrepareBitmap()) return false;
  if (IEBitmap->GetPixelFormat() != ie24RGB && IEBitmap->GetPixelFormat() != ie1g) IEBitmap->SetPixelFormat(ie24RGB);
  if ((pages & iedpAuto) != 0) {
    pages &= static_cast<uint16_t>(~iedpAuto);
    if (const TIEFileFormatInfo* format = IEFileFormatInfoByType(params_->FileType)) pages |= format->DialogPage;
  }
  // The dialog shows only with a page to show (the image's own format may have none).
  bool confirmed = false;
  if (pages != 0 && IEParamsDialog()) {
    TIEParamsDialogRequest request =
        Request(*params_, *IEBitmap, pages, previewsParams_, SimplifiedParamsDialogs, kSmallFormInches);
    TakeLook(request, bwConversion_, MsgLanguage, DialogsMeasureUnit, previewFont_);
    if (OnIOPreview) request.BeforeShow = [this](TIEParamsDialogForm& form) { OnIOPreview(*this, form); };
    confirmed = Dialog()(request);
  }
  // Shown or not, confirmed or not: the image may have been made 24-bit above, and whatever
  // shows it is told.
  UpdateAttachedImage();
  return confirmed;
}

bool TVavodIvMIO::DoPreviews(int32_t index, uint16_t pages) {
  bool handled = false;
  if (OnDoPreviews) OnDoPreviews(*this, handled);
  if (handled) return true;
  if (View == nullptr) return false;
  if (View->ImageCount() > 0 && View->SelectedImage() < 0) View->SetSelectedImage(0);
  TIEBitmap preview;
  TIOParamsVals* record = GetParams(index < 0 ? 0 : index);
  const int32_t shown = View->SelectedImage();
  if (shown < 0 || !View->CopyToIEBitmap(shown, preview) || record == nullptr) return false;
  // Chosen for all pages, the options are page 0's and reach every page, each keeping its own
  // pixel layout: a colour page after a black-and-white page 0 is written in colour. So that
  // the preview shows the selected page as it will be written, page 0's record carries that
  // page's layout while the dialog shows.
  struct TLayout {
    int32_t Bits, Samples;
    TIOTIFFPhotometInterpret Photometric;
  };
  std::vector<TLayout> layouts;
  const auto giveLayout = [](TIOParamsVals& p, const TLayout& layout) {
    p.BitsPerSample = layout.Bits;
    p.SamplesPerPixel = layout.Samples;
    p.TIFF_PhotometInterpret = layout.Photometric;
  };
  if (index < 0) {
    for (int32_t i = 0; i < ParamsCount(); ++i) {
      const TIOParamsVals& p = *GetParams(i);
      layouts.push_back({p.BitsPerSample, p.SamplesPerPixel, p.TIFF_PhotometInterpret});
    }
    if (shown < ParamsCount()) giveLayout(*record, layouts[static_cast<size_t>(shown)]);
  }
  bool confirmed = false;
  if (pages != 0 && IEParamsDialog()) {
    TIEParamsDialogRequest request =
        Request(*record, preview, pages, PreviewsParams, SimplifiedParamsDialogs, kSmallPagesFormInches);
    TakeLook(request, BWConversion, MsgLanguage, DialogsMeasureUnit, PreviewFont);
    confirmed = Dialog()(request);
  }
  if (index < 0) {
    if (confirmed) DuplicateFirstParams();
    for (int32_t i = 0; i < ParamsCount(); ++i) giveLayout(*GetParams(i), layouts[static_cast<size_t>(i)]);
  }
  // The encoding chosen reaches the pages only when it was confirmed; they are then written
  // with it, no longer as their files stored them.
  if (confirmed) {
    const int32_t first = index < 0 ? 0 : index, last = index < 0 ? ParamsCount() - 1 : index;
    for (int32_t i = first; i <= last; ++i) PageChanged(i);
  }
  // Shown or not, confirmed or not: the strip shows the page made current above.
  UpdateView();
  return confirmed;
}
