// TVavodIvProc: copy, cut and paste through the clipboard. A pasted block is read into an image
// of its own first; only a block that holds a whole image takes an undo entry and replaces
// anything.
#include <memory>
#include <optional>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "processing/ieresample.h"
#include "processing/ierotate.h"
#include "processing/vavodivproc.h"

namespace {

// The raw form of the image as a clipboard item; nothing when it cannot be written.
std::optional<TIEClipboardItem> RawItem(TIEBitmap& image) {
  std::vector<uint8_t> bytes(static_cast<size_t>(image.GetRawSize()));
  uint8_t* cursor = bytes.data();
  auto remaining = static_cast<int64_t>(bytes.size());
  if (!image.SaveRawToStream(cursor, remaining)) return std::nullopt;
  return TIEClipboardItem{IERawClipboardFormat, std::move(bytes)};
}

// The image of the first of the formats that the clipboard offers. False, with image
// unchanged, when none is offered, or when the first one offered holds no image: a format that
// is there but unusable ends the search.
bool ReadClipboardImage(std::initializer_list<const char*> formats, TIEBitmap& image, std::string& format) {
  for (const char* name : formats) {
    const std::string offered = IEFindClipboardFormat(name);
    if (offered.empty()) continue;
    const std::optional<std::vector<uint8_t>> block = IEGetClipboardData(offered);
    format = name;
    return block.has_value() && !block->empty() && IELoadClipboardBlock(name, *block, image);
  }
  return false;
}

// Brings a pasted image and the working image to one pixel format: the working image's, or 24
// bits when that is a palette format (the two palettes would not agree).
bool MatchFormat(TIEBitmap& pasted, TIEBitmap& target) {
  if (pasted.GetPixelFormat() == target.GetPixelFormat() && target.GetPixelFormat() != ie8p) return true;
  if (target.GetPixelFormat() == ie8p && !target.ConvertToPixelFormat(ie24RGB)) return false;
  return pasted.ConvertToPixelFormat(target.GetPixelFormat());
}

}  // namespace

bool TVavodIvProc::CopyToClipboard(bool alsoRaw) {
  if (!BeginImageAccess({}) || !IEOpenClipboard()) return false;
  return CopyAreaToClipboard(TIEWorkArea{0, 0, Image()->GetWidth(), Image()->GetHeight(), nullptr}, alsoRaw);
}

bool TVavodIvProc::CopyAreaToClipboard(const TIEWorkArea& area, bool alsoRaw) {
  const bool masked = area.Mask != nullptr && !area.Mask->IsEmpty();
  const std::vector<uint8_t> dib =
      masked ? IECopySelectionToDIB(*Image(), GetDpiY(), GetDpiX(), GetBackground(), *area.Mask)
             : IECopyBitmaptoDIBEx(*Image(), area.x1, area.y1, area.x2, area.y2, GetDpiX(), GetDpiY());
  if (dib.empty()) return false;
  std::vector<TIEClipboardItem> items = {{IEBmpClipboardFormat, IEDIBToBMPFile(dib)}};
  if (alsoRaw) {
    TIEBitmap box;
    if (masked) {
      Image()->CopySelectionTo(box, *area.Mask);
    } else if (area.x1 == 0 && area.y1 == 0 && area.x2 == Image()->GetWidth() && area.y2 == Image()->GetHeight()) {
      box.Assign(Image());
    } else {
      box.Allocate(area.x2 - area.x1, area.y2 - area.y1, Image()->GetPixelFormat());
      Image()->CopyPaletteTo(&box);
      Image()->CopyRectTo(box, area.x1, area.y1, 0, 0, area.x2 - area.x1, area.y2 - area.y1);
    }
    if (std::optional<TIEClipboardItem> raw = RawItem(box)) items.push_back(std::move(*raw));
  }
  return IESetClipboardItems(items);
}

bool TVavodIvProc::SelCopyToClip(bool alsoRaw) {
  if (!BeginImageAccess({})) return false;
  TIEWorkArea area;
  if (!GetWorkArea(area)) return CopyToClipboard(alsoRaw);
  return IEOpenClipboard() && CopyAreaToClipboard(area, alsoRaw);
}

bool TVavodIvProc::SelCutToClip(bool alsoRaw) {
  if (!BeginImageAccess({})) return false;
  TIEWorkArea area;
  if (!GetWorkArea(area)) return false;
  if (AutoUndo) SaveUndoCaptioned("SelCutToClip", TIEUndoSource::ieuImage);
  if (!IEOpenClipboard() || !CopyAreaToClipboard(area, alsoRaw)) return false;
  if (area.Mask == nullptr || area.Mask->IsEmpty()) {
    Image()->FillRect(area.x1, area.y1, area.x2 - 1, area.y2 - 1, IEBackgroundFillValue(*Image(), GetBackground()));
  } else {
    IEFillMasked(*Image(), *area.Mask, GetBackground());
  }
  UpdateTarget();
  return true;
}

void TVavodIvProc::PasteFromClipboard() {
  if (!BeginImageAccess({}) || !IEOpenClipboard()) return;
  TIEBitmap pasted;
  std::string format;
  if (!ReadClipboardImage({IERawClipboardFormat, IEPngClipboardFormat, IEBmpClipboardFormat, IEEmfClipboardFormat},
                          pasted, format))
    return;
  if (AutoUndo) SaveUndoCaptioned("PasteFromClipboard", TIEUndoSource::ieuImage);
  Image()->Assign(&pasted);
  UpdateTarget();
}

void TVavodIvProc::SelPasteFromClipStretch(bool mergeAlpha) {
  if (!BeginImageAccess({})) return;
  TIEWorkArea area;
  if (!GetWorkArea(area)) {
    PasteFromClipboard();
    return;
  }
  if (!IEOpenClipboard()) return;
  TIEBitmap pasted;
  std::string format;
  if (!ReadClipboardImage({IERawClipboardFormat, IEBmpClipboardFormat}, pasted, format)) return;
  PasteStretched(pasted, area, format == IERawClipboardFormat, mergeAlpha, "SelPasteFromClipStretch");
}

void TVavodIvProc::SelPasteStretch(TIEBitmap& image, bool mergeAlpha) {
  if (!BeginImageAccess({}) || image.IsEmpty()) return;
  TIEWorkArea area;
  if (!GetWorkArea(area)) return;
  TIEBitmap pasted;
  pasted.Assign(&image);
  PasteStretched(pasted, area, true, mergeAlpha, "SelPasteStretch");
}

void TVavodIvProc::PasteStretched(TIEBitmap& pasted, TIEWorkArea& area, bool throughSelection, bool mergeAlpha,
                                  const std::string& caption) {
  const int32_t w = area.x2 - area.x1, h = area.y2 - area.y1;
  TIEBitmap stretched(w, h, pasted.GetPixelFormat());
  pasted.CopyPaletteTo(&stretched);
  IEStretchNearest(pasted, stretched);
  if (AutoUndo) SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
  if (!MatchFormat(stretched, *Image())) return;
  const bool throughMask = throughSelection && area.Mask != nullptr && !area.Mask->IsEmpty();
  if (throughMask) {
    if (pasted.HasAlphaChannel()) {
      auto alpha = TIEBitmap::CreateAsAlphaChannel(w, h, ieMemory);
      IEStretchNearest(*pasted.GetAlphaChannel(), *alpha);
      if (mergeAlpha) area.Mask->IntersectWithBitmap(*alpha, area.x1, area.y1, false);
      stretched.SetAlphaChannel(std::move(alpha));
    }
    stretched.PasteSelectionFrom(*Image(), *area.Mask);
  } else {
    stretched.CopyRectTo(*Image(), 0, 0, area.x1, area.y1, w, h);
  }
  UpdateTarget();
}
