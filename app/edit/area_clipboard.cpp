// Pictures on the clipboard for the area commands (see area_clipboard.h).
#include "app/edit/area_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>

#include "core/iebitmap.h"
#include "io/iotypes.h"
#include "io/vavodivio.h"
#include "platform/ieclipboard.h"
#include "platform/tstream.h"
#include "processing/ieclipboard.h"

namespace {

// Finds, reads and extends the picture on the clipboard. The order of this list is the order of
// preference, shared by the check and the read, so a picture reported as present is the one the
// read then tries. Adding a PNG gathers what the clipboard holds and sets it again together with
// the new item.
constexpr const char* kReadFormats[] = {IERawClipboardFormat, IEPngClipboardFormat, IEBmpClipboardFormat};

}  // namespace

bool ClipboardHasPicture() {
  for (const char* format : kReadFormats) {
    if (!IEFindClipboardFormat(format).empty()) return true;
  }
  return false;
}

bool ReadClipboardPicture(TIEBitmap& picture) {
  for (const char* format : kReadFormats) {
    const std::string offered = IEFindClipboardFormat(format);
    if (offered.empty()) continue;
    // A block that is missing, empty or unreadable ends the read with false; later formats are not
    // tried.
    const auto block = IEGetClipboardData(offered);
    // The first format offered decides, as with the image processor's paste.
    return block.has_value() && !block->empty() && IELoadClipboardBlock(format, *block, picture);
  }
  return false;
}

bool AddPngToClipboard(TIEBitmap& picture) {
  if (!IEOpenClipboard() || picture.IsEmpty()) return false;
  TMemoryStream png;
  try {
    TIEBitmap written;
    // The conversion below works on a copy, so the caller's picture keeps its pixel format.
    written.Assign(&picture);
    if (written.GetPixelFormat() != ie1g && written.GetPixelFormat() != ie24RGB) written.SetPixelFormat(ie24RGB);
    TVavodIvIO io(written);
    io.SaveToStreamAsFormat(png, ioPNG);
    // A save can fail without throwing, so the abort flag and an empty stream are checked as well.
    if (io.Aborting || png.Size() == 0) return false;
  } catch (const std::exception&) {
    return false;
  }
  std::vector<TIEClipboardItem> items;
  if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) {
    for (const QString& format : data->formats()) {
      // An older PNG is left out, whatever the case of its name, so that only the new one is
      // offered.
      if (format.compare(IEPngClipboardFormat, Qt::CaseInsensitive) == 0) continue;
      const QByteArray bytes = data->data(format);
      items.emplace_back(format.toStdString(), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
  }
  const auto* bytes = static_cast<const uint8_t*>(png.Memory());
  items.emplace_back(IEPngClipboardFormat, std::vector<uint8_t>(bytes, bytes + png.Size()));
  return IESetClipboardItems(items);
}
