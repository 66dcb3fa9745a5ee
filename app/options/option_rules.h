// The options dialog's rules that need no window: the compression and colour model kept
// compatible, the scan resolution read from its box, the tool-bar rows that keep one button,
// the language row's identifier and whether the user may edit a language file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// The entries of the saving page's compression box ComB2 and colour-model box ComB3, by index.
enum TOptCompression : int32_t {
  ocUncompressed = 0, ocCCITT1D, ocG3FAX1D, ocG3FAX2D, ocG4FAX, ocLZW, ocJPEG, ocPackBits
};
enum TOptPhotometric : int32_t {
  opWhiteIsZero = 0, opBlackIsZero, opPalette16, opPalette256, opRGB, opCMYK, opCIELab
};

struct TSaveFormatChoice {
  int32_t Compression = ocJPEG;
  int32_t Photometric = opRGB;
  bool operator==(const TSaveFormatChoice&) const = default;
};

// The compression after the colour model changed to choice.Photometric.
TSaveFormatChoice AfterPhotometricChange(TSaveFormatChoice choice);
// The colour model after the compression changed to choice.Compression.
TSaveFormatChoice AfterCompressionChange(TSaveFormatChoice choice);

// The scan resolution of the DPI box's text: the number, 150 when the text is none.
int32_t ScanDpiFromText(std::string_view text);
// The identifier of a language row's "ID" text; 1033 when it is not a number.
int32_t LanguageIdFromText(std::string_view text);

// A tool-bar row just unchecked is checked again when visibleButtons (counted before its button
// is hidden) is 1 or less: one button always stays.
bool KeepToolbarRowChecked(int32_t visibleButtons, bool unchecked);

// The user may edit the language file: it is a regular file the user may write.
bool LanguageFileEditable(const std::filesystem::path& file);
