// The system clipboard through Qt: named formats (MIME types) holding bytes. Everything needs
// a QGuiApplication; without one the clipboard counts as unavailable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One format of a clipboard content and its bytes.
using TIEClipboardItem = std::pair<std::string, std::vector<uint8_t>>;

// The clipboard can be used (an application object exists and has a clipboard).
bool IEOpenClipboard();
// The format of the clipboard's current data whose name equals name without regard to case;
// an empty text when there is none.
std::string IEFindClipboardFormat(const std::string& name);
// Replaces the clipboard's content by the items, all offered at once; false when the clipboard
// cannot be used.
bool IESetClipboardItems(const std::vector<TIEClipboardItem>& items);
// The bytes of the format (matched exactly) on the clipboard; nothing when it is not offered.
std::optional<std::vector<uint8_t>> IEGetClipboardData(const std::string& format);

// The size of the format's data on the clipboard and its first bytes (at most headBytes), as
// the clipboard tells them before the data is handed over: for the data this program put
// there, and for another program's data on X11, whose owner states its size. Nothing when the
// format is not offered or only reading the whole data would tell (then read it).
struct TIEClipboardPeek {
  int64_t Size = 0;
  std::vector<uint8_t> Head;
};
std::optional<TIEClipboardPeek> IEPeekClipboardData(const std::string& format, size_t headBytes);
