// Barcode reading without a window: what the result window and the summary box make of the
// reader's two streams.
#include "app/recognise/barcode_reading.h"

#include <gtest/gtest.h>

namespace {

// The text splits at its first colon, which stays with the symbology; later colons and later lines
// belong to the code, and only the last line end is dropped. Without a colon the symbology is
// empty and the whole line is code.
TEST(BarcodeReading, SymbolLinesGiveTheFirstSymbologyAndTheRest) {
  struct Case {
    const char* name;
    const char* symbols;
    const char* symbology;
    const char* code;
  };
  const Case cases[] = {
      {"one symbol", "EAN-13:5901234123457\n", "EAN-13:", "5901234123457"},
      {"data with colons", "QR-Code:http://x.org/a:b\n", "QR-Code:", "http://x.org/a:b"},
      {"two symbols", "CODE-39:ABC\nCODE-128:xyz\n", "CODE-39:", "ABC\nCODE-128:xyz"},
      {"nothing", "", "", ""},
      {"no colon", "junk\n", "", "junk"},
  };
  for (const Case& c : cases) {
    const TBarcodeText text = BarcodeTextOf(c.symbols);
    EXPECT_EQ(text.Symbology, c.symbology) << c.name;
    EXPECT_EQ(text.Code, c.code) << c.name;
  }
}

// The line that begins with "scanned" is picked out from whatever surrounds it; it gains a capital
// and a full stop after "images". With no such line the summary is empty.
TEST(BarcodeReading, SummaryIsTheScannedLineCapitalisedWithAFullStop) {
  EXPECT_EQ(BarcodeSummary("scanned 0 barcode symbols from 1 images in 0.01 seconds\n\n"
                           "WARNING: barcode data was not detected in some image(s)\n  - scanned images\n"),
            "Scanned 0 barcode symbols from 1 images. in 0.01 seconds");
  EXPECT_EQ(BarcodeSummary("ERROR: no decode delegate\nscanned 0 barcode symbols from 1 images in 0 seconds"),
            "Scanned 0 barcode symbols from 1 images. in 0 seconds");
  EXPECT_EQ(BarcodeSummary("zbarimg: not found\n"), "");
}

// The caption is what follows the first " - ", the clipboard text loses only its outer blanks and
// line ends, and the path stays one argument as it is, its blank and semicolon unquoted.
TEST(BarcodeReading, CaptionCommandAndClipboard) {
  EXPECT_EQ(BarcodeWindowCaption("OCR - Barcodes - read"), "Barcodes - read");
  EXPECT_EQ(BarcodeWindowCaption("Barcodes"), "Barcodes");
  EXPECT_EQ(BarcodeClipboardText(" \t5901234123457\r\n"), "5901234123457");
  EXPECT_EQ(BarcodeClipboardText("A B"), "A B");
  const TCommand command = BarcodeReaderCommand("/tmp/a b;c_tmp.bmp");
  EXPECT_EQ(command.Program, "zbarimg");
  EXPECT_EQ(command.Arguments, (std::vector<std::string>{"--nodbus", "/tmp/a b;c_tmp.bmp"}));
}

}  // namespace
