// Barcode reading without a window (see barcode_reading.h).
#include "app/recognise/barcode_reading.h"

namespace {

std::string ReplaceFirst(std::string text, std::string_view what, std::string_view with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

bool BlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

}  // namespace

TCommand BarcodeReaderCommand(const std::string& bitmap) {
  TCommand command;
  command.Program = "zbarimg";
  // Without the desktop bus the reader neither tries to reach it nor complains on stderr.
  command.Arguments = {"--nodbus", bitmap};
  return command;
}

TBarcodeText BarcodeTextOf(std::string_view symbols) {
  TBarcodeText text;
  const size_t colon = symbols.find(':');
  if (symbols.empty()) return text;
  if (colon == std::string_view::npos) {
    text.Code = std::string(symbols.substr(0, symbols.size() - 1));
    return text;
  }
  text.Symbology = std::string(symbols.substr(0, colon + 1));
  std::string_view rest = symbols.substr(colon + 1);
  if (!rest.empty()) rest.remove_suffix(1);
  text.Code = std::string(rest);
  return text;
}

std::string BarcodeSummary(std::string_view errors) {
  for (size_t start = 0; start < errors.size();) {
    size_t end = errors.find('\n', start);
    if (end == std::string_view::npos) end = errors.size();
    const std::string_view line = errors.substr(start, end - start);
    if (line.starts_with("scanned")) return ReplaceFirst(ReplaceFirst(std::string(line), "scanned", "Scanned"), "images", "images.");
    start = end + 1;
  }
  return {};
}

std::string BarcodeWindowCaption(std::string_view itemCaption) {
  const size_t dash = itemCaption.find(" - ");
  return std::string(dash == std::string_view::npos ? itemCaption : itemCaption.substr(dash + 3));
}

std::string BarcodeClipboardText(std::string_view code) {
  while (!code.empty() && BlankOrControl(code.front())) code.remove_prefix(1);
  while (!code.empty() && BlankOrControl(code.back())) code.remove_suffix(1);
  return std::string(code);
}
