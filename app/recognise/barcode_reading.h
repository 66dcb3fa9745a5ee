// Barcode reading without a window: the reader's command and what its two output streams say.
// zbarimg writes one line per decoded symbol to standard output ("EAN-13:5901234123457") and a
// summary ("scanned 1 barcode symbols from 1 images in 0.01 seconds") to standard error.
#pragma once

#include <string>
#include <string_view>

#include "app/model/process_runner.h"

// The reader's run on a bitmap file.
TCommand BarcodeReaderCommand(const std::string& bitmap);
// The run's time limit and the most output kept.
inline constexpr int32_t kBarcodeRunMs = 60 * 1000;
inline constexpr int64_t kBarcodeMaxOutputBytes = 1 << 20;

// What the result window shows of the symbol lines: the first symbology with its colon, and
// after it the rest of the text (the first code and any further lines) less its last
// character (the final line end). Empty when nothing was decoded.
struct TBarcodeText {
  std::string Symbology;
  std::string Code;
};
TBarcodeText BarcodeTextOf(std::string_view symbols);

// The summary for the message box when nothing was decoded: the reader's line that begins
// with "scanned", with its first "scanned" made "Scanned" and a full stop after its first
// "images"; empty when there is no such line.
std::string BarcodeSummary(std::string_view errors);

// The result window's caption from the barcode item's caption: the part after the first
// " - " when it has one, else the whole caption.
std::string BarcodeWindowCaption(std::string_view itemCaption);

// What the copy button puts on the clipboard: the code without leading and trailing blanks
// and control characters.
std::string BarcodeClipboardText(std::string_view code);
