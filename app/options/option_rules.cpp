// The options dialog's window-free rules (see option_rules.h).
#include "app/options/option_rules.h"

#include <unistd.h>

#include <charconv>
#include <optional>

namespace {

// Works out settings choices from plain values, with no widget involved. Two functions repair a
// pair of compression and colour model, two turn text into a number with a fallback, and two
// answer a yes-or-no question. Each repair changes just the field the user did not pick, so the
// box that was just used keeps its value.
bool BlackAndWhite(int32_t photometric) { return photometric == opWhiteIsZero || photometric == opBlackIsZero; }
bool Ccitt(int32_t compression) { return compression >= ocCCITT1D && compression <= ocG4FAX; }

std::optional<int32_t> Number(std::string_view text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number that fits int32_t: "150 " fails because end stops before the
  // blank, and "99999999999" fails because ec reports the overflow.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

TSaveFormatChoice AfterPhotometricChange(TSaveFormatChoice c) {
  if (!BlackAndWhite(c.Photometric) && Ccitt(c.Compression)) c.Compression = ocUncompressed;
  // LZW is left alone here because it also suits black and white, so opBlackIsZero with ocJPEG
  // becomes ocCCITT1D but with ocLZW stays.
  if (BlackAndWhite(c.Photometric) &&
      (c.Compression == ocUncompressed || c.Compression == ocJPEG || c.Compression == ocPackBits))
    c.Compression = ocCCITT1D;
  if (c.Compression == ocJPEG && c.Photometric != opRGB) c.Compression = ocUncompressed;
  if (c.Photometric == opCIELab && c.Compression == ocLZW) c.Compression = ocUncompressed;
  return c;
}

TSaveFormatChoice AfterCompressionChange(TSaveFormatChoice c) {
  if (c.Compression == ocLZW) {
    if (c.Photometric == opCIELab) c.Photometric = opRGB;
    if (c.Photometric == opWhiteIsZero) c.Photometric = opBlackIsZero;
  } else if (Ccitt(c.Compression)) {
    if (!BlackAndWhite(c.Photometric)) c.Photometric = opBlackIsZero;
  } else if (c.Compression == ocUncompressed || c.Compression == ocJPEG || c.Compression == ocPackBits) {
    // JPEG forces RGB from any model, while the other two give way only for black and white:
    // opCMYK stays with ocPackBits.
    if (BlackAndWhite(c.Photometric) || c.Compression == ocJPEG) c.Photometric = opRGB;
  }
  return c;
}

int32_t ScanDpiFromText(std::string_view text) { return Number(text).value_or(150); }

int32_t LanguageIdFromText(std::string_view text) { return Number(text).value_or(1033); }

bool KeepToolbarRowChecked(int32_t visibleButtons, bool unchecked) { return unchecked && visibleButtons <= 1; }

bool LanguageFileEditable(const std::filesystem::path& file) {
  // With the error code a failed lookup counts as not editable instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), W_OK) == 0;
}
