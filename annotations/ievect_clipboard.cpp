// The annotation view's object clipboard: the selected objects as an object clipboard block.
#include <optional>
#include <vector>

#include "annotations/ievclipboard.h"
#include "annotations/ievect.h"
#include "platform/ieclipboard.h"

// Nothing is set when the clipboard cannot be opened, and the caller gets no sign of it.
void TVavodIvVect::CopyObjectsToClipboard() {
  if (!IEOpenClipboard()) return;
  IESetClipboardItems({{IEVClipboardFormat, IEVWriteClipboardBlock(*this)}});
}

bool TVavodIvVect::IsObjectsClipboardAvailable() const { return !IEFindClipboardFormat(IEVClipboardFormat).empty(); }

// The result is false when no object format is found, when the format yields no data, or when
// PasteObjectsBlock returns false.
bool TVavodIvVect::PasteObjectsFromClipboard(int32_t dx, int32_t dy) {
  const std::string format = IEFindClipboardFormat(IEVClipboardFormat);
  if (format.empty()) return false;
  const std::optional<std::vector<uint8_t>> block = IEGetClipboardData(format);
  return block.has_value() && PasteObjectsBlock(*block, dx, dy);
}
