// Barcode symbologies, checking and drawing through libzint (barcode_symbols.h).
#include "app/stamps/barcode_symbols.h"

#include <zint.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// libzint symbologies the list uses.
constexpr int32_t kNone = 0;

// What the entry adds to the plain rule.
enum TCodeRule : uint8_t {
  crPlain,
  crCheckDigitTyped,  // the code ends in its check digit, which libzint wants to add itself
  crCode93Standard,   // the 47 characters of Code 93 only (no shifted full-ASCII pairs)
  crUpcE0,            // UPC-E of number system 0, 1
  crUpcE1,
  crGs1,              // application identifiers in brackets
  crImail,            // a 20-digit tracking code, then a routing code of 5, 9 or 11 digits or none
  crOpc,              // nine digits and their "2-1-2" check digit, drawn as Interleaved 2 of 5
};

struct TEntryRule {
  TCodeRule Rule;
  int32_t Option2 = 0;  // libzint's option_2 (Code 11: no check digits)
  size_t Length = 0;    // the code's length when it has a fixed one (EAN-8, EAN-13)
};

constexpr TEntryRule kRules[kBarcodeSymbologyCount] = {
    {crPlain, 0, 8},       {crPlain, 0, 13},       {crPlain},    {crPlain},    {crPlain},
    {crCode93Standard},    {crPlain},              {crPlain},    {crPlain},    {crPlain},
    {crPlain},             {crPlain},              {crPlain},    {crPlain},    {crCheckDigitTyped, 0, 14},
    {crPlain},             {crPlain, 0, 13},       {crPlain, 0, 13}, {crPlain, 0, 12}, {crUpcE0},
    {crUpcE1},             {crCheckDigitTyped, 0, 14}, {crPlain, 0, 8}, {crPlain, 0, 13}, {crPlain},
    {crPlain},             {crPlain},              {crPlain},    {crImail},    {crPlain},
    {crPlain},             {crOpc, 0, 10},         {crGs1},  {crPlain},    {crPlain, 2},
    {crCheckDigitTyped},
};

struct TZintDeleter {
  void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};
using TZintSymbol = std::unique_ptr<zint_symbol, TZintDeleter>;

// The Optical Product Code's check digit of its first nine digits: from the left, weights 2, 1,
// 2, 1 ..., a two-digit product counted as the sum of its digits; the check digit brings the sum
// to a multiple of ten. -1 when a character is not a digit.
int32_t OpcCheckDigit(std::string_view digits) {
  int32_t sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    const int32_t product = (digits[i] - '0') * (i % 2 == 0 ? 2 : 1);
    sum += product / 10 + product % 10;
  }
  return (10 - sum % 10) % 10;
}

// The text libzint shows, in the form the code was typed: without Code 39's "*" pair and the
// "PZN -" prefix. Empty for codes drawn without text (the postal codes).
std::string ShownText(const zint_symbol& symbol) {
  std::string text(reinterpret_cast<const char*>(symbol.text));
  if (symbol.symbology == BARCODE_CODE39 && text.size() >= 2 && text.front() == '*' && text.back() == '*')
    text = text.substr(1, text.size() - 2);
  if (symbol.symbology == BARCODE_PZN && text.rfind("PZN -", 0) == 0) text = text.substr(5);
  return text;
}

// Encodes the code as a vector drawing; nullptr when libzint refuses it, warns, or would draw
// another code than the one typed.
TZintSymbol Encode(int32_t index, const std::string& code, bool startStopLines) {
  if (!BarcodeAvailable(index) || code.empty()) return nullptr;
  const TEntryRule rule = kRules[index];
  if (rule.Length != 0 && code.size() != rule.Length) return nullptr;
  std::string input = code;
  std::string expected = code;
  switch (rule.Rule) {
    case crCheckDigitTyped:
      if (input.size() < 2) return nullptr;
      input.pop_back();
      break;
    case crCode93Standard:
      if (!std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c != '\0' && std::strchr("-. $/+%", c) != nullptr);
          }))
        return nullptr;
      break;
    case crUpcE0:
    case crUpcE1:
      if (code.size() != 8 || code.front() != (rule.Rule == crUpcE0 ? '0' : '1')) return nullptr;
      break;
    case crImail:
      // libzint takes the routing code after a hyphen; typed without one it follows the 20
      // digits of the tracking code.
      if (code.size() > 20 && code.find('-') == std::string::npos) input.insert(20, 1, '-');
      break;
    case crOpc:
      // libzint's own check digit for Interleaved 2 of 5 is the 3-1 rule, not this one: the
      // typed check digit is checked here and the ten digits are drawn as they stand.
      if (const int32_t check = OpcCheckDigit(std::string_view(code).substr(0, code.size() - 1));
          check < 0 || code.back() != static_cast<char>('0' + check))
        return nullptr;
      break;
    case crGs1:
      std::replace(expected.begin(), expected.end(), '[', '(');
      std::replace(expected.begin(), expected.end(), ']', ')');
      break;
    case crPlain:
      break;
  }
  TZintSymbol symbol(ZBarcode_Create());
  if (!symbol) return nullptr;
  symbol->symbology = kBarcodeSymbologies[index].Zint;
  symbol->input_mode = rule.Rule == crGs1 ? GS1_MODE : DATA_MODE;
  symbol->option_2 = rule.Option2;
  symbol->output_options |= BARCODE_QUIET_ZONES;
  symbol->guard_descent = startStopLines ? 5.0f : 0.0f;
  const int result = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char*>(input.data()),
                                                       static_cast<int>(input.size()), 0);
  // Any warning counts as a refusal: the symbol would not be what was asked for.
  if (result != 0 || symbol->vector == nullptr) return nullptr;
  const std::string shown = ShownText(*symbol);
  if (!shown.empty() && shown != expected) return nullptr;
  return symbol;
}

}  // namespace

// "4 State barcode" is the US postal service's 4-state customer barcode (Intelligent Mail: a
// tracking and a routing code, its own frame check inside the bars); Singapore's 4-state postal
// code is drawn with the Royal Mail customer code's character table, start and stop bars and
// check character; "OPC" is Interleaved 2 of 5 over nine digits and their "2-1-2" modulo-10 check
// digit.
// "2/5 INVERT" and "2/5 Coop" have no published bar tables to draw them from.
const TBarcodeSymbology kBarcodeSymbologies[kBarcodeSymbologyCount] = {
    {"EAN 8", 1, BARCODE_EANX_CHK},
    {"EAN 13", 2, BARCODE_EANX_CHK},
    {"Codabar", 3, BARCODE_CODABAR},
    {"Code 39 Standard", 4, BARCODE_CODE39},
    {"Code 39 Extended", 5, BARCODE_EXCODE39},
    {"Code 93 Standard", 6, BARCODE_CODE93},
    {"Code 93 Extended", 7, BARCODE_CODE93},
    {"Code 128", 8, BARCODE_CODE128},
    {"2/5 Datalogic", 10, BARCODE_C25LOGIC},
    {"2/5 Interleaved (ITF)", 11, BARCODE_C25INTER},
    {"2/5 Matrix", 12, BARCODE_C25STANDARD},
    {"2/5 Industrial", 13, BARCODE_C25IND},
    {"2/5 IATA", 14, BARCODE_C25IATA},
    {"2/5 INVERT", 15, kNone},
    {"ITF", 16, BARCODE_ITF14},
    {"ISBN (Bookland)", 17, BARCODE_ISBNX},
    {"ISSN", 18, BARCODE_EANX_CHK},
    {"ISMN", 19, BARCODE_EANX_CHK},
    {"UPC-A", 20, BARCODE_UPCA_CHK},
    {"UPC-E0", 21, BARCODE_UPCE_CHK},
    {"UPC-E1", 22, BARCODE_UPCE_CHK},
    {"UPC-Shipping", 23, BARCODE_ITF14},
    {"JAN8", 25, BARCODE_EANX_CHK},
    {"JAN13", 26, BARCODE_EANX_CHK},
    {"MSI/Plessey", 27, BARCODE_MSI_PLESSEY},
    {"PostNet", 28, BARCODE_POSTNET},
    {"Planet", 29, BARCODE_PLANET},
    {"Royal Mail Barcode", 30, BARCODE_RM4SCC},
    {"4 State barcode", 31, BARCODE_USPS_IMAIL},
    {"Dutch 4-State Postal", 32, BARCODE_KIX},
    {"Singapore Post Mail", 34, BARCODE_RM4SCC},
    {"OPC", 36, BARCODE_C25INTER},
    {"UCC/EAN 128", 37, BARCODE_GS1_128},
    {"2/5 Coop", 38, kNone},
    {"Code 11", 39, BARCODE_CODE11},
    {"PZN", 40, BARCODE_PZN},
};

bool BarcodeAvailable(int32_t index) {
  return index >= 0 && index < kBarcodeSymbologyCount && kBarcodeSymbologies[index].Zint != kNone;
}

std::string BarcodeListText(int32_t index) {
  if (index < 0 || index >= kBarcodeSymbologyCount) return {};
  const std::string name = kBarcodeSymbologies[index].Name;
  return BarcodeAvailable(index) ? name : name + " (not available)";
}

std::string BarcodeCode(int32_t index, const std::string& typed) {
  std::string code = typed;
  if (index == 3) {
    if (!code.empty() && code.front() == '*') code.erase(0, 1);
    if (!code.empty() && code.back() == '*') code.pop_back();
  }
  return code;
}

bool CheckBarcode(int32_t index, const std::string& code) { return Encode(index, code, true) != nullptr; }

QImage DrawBarcode(int32_t index, const std::string& code, bool startStopLines, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  const TZintSymbol symbol = Encode(index, code, startStopLines);
  if (!symbol || symbol->vector->width <= 0 || symbol->vector->height <= 0) return {};
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  image.fill(Qt::white);
  const double sx = width / static_cast<double>(symbol->vector->width);
  const double sy = height / static_cast<double>(symbol->vector->height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  // Bars on whole pixels: each edge is rounded on its own, so that neighbouring bars neither
  // overlap nor leave a sliver of grey between them.
  for (const zint_vector_rect* r = symbol->vector->rectangles; r != nullptr; r = r->next) {
    const int x0 = static_cast<int>(std::lround(r->x * sx)), x1 = static_cast<int>(std::lround((r->x + r->width) * sx));
    const int y0 = static_cast<int>(std::lround(r->y * sy)), y1 = static_cast<int>(std::lround((r->y + r->height) * sy));
    if (x1 > x0 && y1 > y0) painter.fillRect(x0, y0, x1 - x0, y1 - y0, r->colour == 8 ? Qt::white : Qt::black);
  }
  painter.setPen(Qt::black);
  for (const zint_vector_string* s = symbol->vector->strings; s != nullptr; s = s->next) {
    QFont font("DejaVu Sans");
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(s->fsize * sy))));
    painter.setFont(font);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text));
    painter.save();
    // The text keeps the drawing's proportions: it is laid out at the vertical scale and
    // stretched to the horizontal one.
    painter.translate(s->x * sx, s->y * sy);
    painter.scale(sx / sy, 1.0);
    const double textWidth = painter.fontMetrics().horizontalAdvance(text);
    const double at = s->halign == 1 ? 0 : s->halign == 2 ? -textWidth : -textWidth / 2;
    painter.drawText(QPointF(at, 0), text);
    painter.restore();
  }
  return image;
}
