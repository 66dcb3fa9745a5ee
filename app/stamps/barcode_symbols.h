// The barcodes of the barcode stamp dialog, without a window: the 36 symbologies of its list
// (a stored list index chooses one, so every entry keeps its place), whether a code is valid
// for one (libzint encodes it without error or warning and leaves it as typed: no check digit
// added, nothing padded or cut), and the drawing of a valid code into an image with sharp
// bars, its quiet zones and its text.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>

struct TBarcodeSymbology {
  const char* Name;    // as the list shows it
  int32_t TypBarCode;  // the symbology's number in the stored settings' scheme
  int32_t Zint;        // libzint's symbology; 0 when libzint has no encoder for it
};

inline constexpr int32_t kBarcodeSymbologyCount = 36;
extern const TBarcodeSymbology kBarcodeSymbologies[kBarcodeSymbologyCount];

// The entry exists and libzint can draw it.
bool BarcodeAvailable(int32_t index);
// The list's text of an entry: its name, marked when it cannot be drawn.
std::string BarcodeListText(int32_t index);

// The code that is checked and drawn for the typed text: under "Code 39 Standard" a leading
// and then a trailing "*" (the start/stop character) are dropped.
std::string BarcodeCode(int32_t index, const std::string& typed);

// True when the code (as BarcodeCode gives it) is valid for the entry.
bool CheckBarcode(int32_t index, const std::string& code);

// Draws a valid code into a white image of width x height (RGB), black bars on whole pixels,
// with the symbology's quiet zones and its text; startStopLines lets the guard bars of EAN and
// UPC codes reach below the others. A null image for an invalid code or an empty size.
QImage DrawBarcode(int32_t index, const std::string& code, bool startStopLines, int32_t width, int32_t height);
