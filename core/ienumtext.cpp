// Reals to rationals and to and from text, independent of the C locale.
#include "core/ienumtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Magnitudes the rational conversion treats as zero and as infinity.
constexpr double kRationalTiny = 1e-19;
constexpr double kRationalHuge = 1e19;
// The stand-in term for those magnitudes.
constexpr int32_t kRationalSentinel = 999999999;
// Terms of a continued fraction of a double run out well before this many steps.
constexpr int kMaxFractionSteps = 64;
// Significant digits a double holds reliably.
constexpr int32_t kMaxPrecision = 15;
// Decimal places and exponent digits the formats accept.
constexpr int32_t kMaxDecimals = 18;
constexpr int32_t kMaxExponentDigits = 4;
// Below this magnitude the general format switches to the exponent form.
constexpr int kMinFixedExponent = -5;

// Range checks compare in double against this limit, before the casts to int32, because casting an
// out-of-range double is undefined.
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();

// A rounded real: digits d1 d2 ... with the value 0.d1d2... x 10^(exponent + 1).
struct Decimal {
  bool negative = false;
  std::string digits;
  // Power of ten of the first digit: 123.4 is held as digits 1234 with exponent 2.
  int exponent = 0;
};

// Rounds by printing in scientific form and taking the text apart: 1234.5 at precision 3 prints as
// 1.23e+03 and gives digits 123, exponent 3. The value must be finite, or there is no 'e' to find,
// and precision at least 1.
Decimal ToDecimal(double value, int32_t precision) {
  Decimal d;
  d.negative = std::signbit(value);
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  // from_chars rejects a leading plus, so that sign is skipped, while a minus is left for it to
  // read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), d.exponent);
  if (value == 0.0) d.exponent = 0;
  return d;
}

std::string StripZeros(std::string digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return digits;
}

// Pads with zeros up to minDigits but never cuts: exponent 5 with two digits gives E+05, or E05
// without plusSign.
std::string ExponentText(int exponent, int32_t minDigits, bool plusSign) {
  std::string number = std::to_string(std::abs(exponent));
  if (static_cast<int32_t>(number.size()) < minDigits) number.insert(0, minDigits - number.size(), '0');
  return std::string("E") + (exponent < 0 ? "-" : plusSign ? "+" : "") + number;
}

// The digits laid out with a decimal point and exactly decimals places (the digits must fit).
std::string LayoutFixed(const Decimal& d, int32_t decimals) {
  std::string intPart;
  std::string fraction;
  if (d.exponent >= 0) {
    // Places beyond the rounded digits become zeros: digits 15 with exponent 3 give 1500.
    for (int i = 0; i <= d.exponent; ++i) intPart += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
    if (d.exponent + 1 < static_cast<int>(d.digits.size())) fraction = d.digits.substr(d.exponent + 1);
  } else {
    intPart = "0";
    // Digits 12 with exponent -3 need two zeros after the point, giving 0.0012.
    fraction = std::string(-d.exponent - 1, '0') + d.digits;
  }
  // Pads with zeros, but would cut surplus digits without rounding, so callers pass enough
  // decimals.
  fraction.resize(static_cast<size_t>(decimals), '0');
  return intPart + (decimals > 0 ? "." + fraction : "");
}

bool AllZero(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= '1' && c <= '9'; });
}

// The sign is decided on the finished text, so -0.004 at two decimals gives 0.00 and not -0.00.
std::string WithSign(bool negative, const std::string& text) {
  return negative && !AllZero(text) ? "-" + text : text;
}

// mantissa + "." + the digits after the first. Appended in place: GCC 12 warns falsely
// (-Wrestrict) on a literal added to a temporary string.
void AppendFraction(std::string& mantissa, const std::string& digits) {
  mantissa += '.';
  mantissa.append(digits, 1);
}

std::string FormatExponent(double value, int32_t precision, int32_t expDigits) {
  const Decimal d = ToDecimal(value, precision);
  std::string mantissa = d.digits.substr(0, 1);
  if (d.digits.size() > 1) AppendFraction(mantissa, d.digits);
  return WithSign(d.negative, mantissa + ExponentText(d.exponent, expDigits, true));
}

std::string FormatGeneral(double value, int32_t precision, int32_t expDigits) {
  if (value == 0.0) return "0";
  Decimal d = ToDecimal(value, precision);
  d.digits = StripZeros(d.digits);
  // Both limits are tested after rounding. At precision 15, 0.00001 stays in fixed form, while
  // 0.000001 becomes 1E-6 and 1e15 becomes 1E15.
  if (d.exponent < precision && d.exponent >= kMinFixedExponent) {
    // Only the places the stripped digits need: digits 1234 with exponent 1 need two. Digits that
    // end before the point give a negative count, raised to 0.
    const int32_t decimals = std::max<int32_t>(0, static_cast<int32_t>(d.digits.size()) - (d.exponent + 1));
    return WithSign(d.negative, LayoutFixed(d, decimals));
  }
  std::string mantissa = d.digits.substr(0, 1);
  if (d.digits.size() > 1) AppendFraction(mantissa, d.digits);
  return WithSign(d.negative, mantissa + ExponentText(d.exponent, expDigits, false));
}

std::string FormatFixed(double value, int32_t precision, int32_t decimals) {
  const Decimal d = ToDecimal(value, precision);
  // The integer part alone has more digits than precision allows.
  if (value != 0.0 && d.exponent >= precision) return FormatExponent(value, precision, 0);
  // The significant digits end at or before the last decimal place, so zeros fill the rest:
  // 1234.5678 at precision 6 with four decimals gives 1234.5700.
  if (d.exponent + 1 + decimals >= precision) return WithSign(d.negative, LayoutFixed(d, decimals));
  // Rounding happens at the decimal places, before the significant digits run out.
  char buf[400];
  // Rounds the original value again rather than the digits in d, which are already rounded once.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, decimals);
  return WithSign(d.negative, std::string(buf, res.ptr));
}

std::string GroupThousands(const std::string& text) {
  // FormatFixed may have fallen back to the exponent form, which takes no separators.
  if (text.find('E') != std::string::npos) return text;
  const size_t start = text[0] == '-' ? 1 : 0;
  const size_t intEnd = std::min(text.find('.'), text.size());
  std::string out = text.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    // Counts from the end of the integer part, so -1234567.5 gives -1,234,567.5. The test against
    // start prevents a comma before the first digit.
    if (i > start && (intEnd - i) % 3 == 0) out += ',';
    out += text[i];
  }
  return out + text.substr(intEnd);
}

// Succeeds only when the whole trimmed text is one finite number; value is left untouched
// otherwise.
bool ParseReal(std::string_view text, double& value) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const auto startsNumber = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; };
  // from_chars would also read words such as inf and nan, hence the check of the first character.
  // A minus after a stripped plus is refused; -inf passes here and fails isfinite below.
  if (text.empty() || !(startsNumber(text.front()) || (!plus && text.front() == '-'))) return false;
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

// Expands the magnitude as a continued fraction and puts the sign on the numerator, so the
// denominator is always positive.
void IEDoubleToRational(double value, double tolerance, int32_t& numerator, int32_t& denominator) {
  if (std::isnan(value)) {
    numerator = 0;
    denominator = 1;
    return;
  }
  const int32_t sign = value < 0 ? -1 : 1;
  const double z = std::fabs(value);
  denominator = 1;
  if (z > kRationalHuge) {
    numerator = sign * kRationalSentinel;
    return;
  }
  if (z >= kInt32Max) {
    numerator = sign * std::numeric_limits<int32_t>::max();
    return;
  }
  // Zero leaves here as 0/1. Whole values must not reach the loop, whose first step divides by the
  // fractional part.
  if (std::trunc(z) == z) {
    numerator = sign * static_cast<int32_t>(z);
    return;
  }
  if (z < kRationalTiny) {
    numerator = sign;
    denominator = kRationalSentinel;
    return;
  }
  // The nearest whole number stands until a convergent within int32 range improves on it.
  double num = std::trunc(z + 0.5);
  double den = 1;
  double prevDen = 0;
  double x = z;
  for (int step = 0; step < kMaxFractionSteps; ++step) {
    x = 1.0 / (x - std::trunc(x));
    const double newDen = den * std::trunc(x) + prevDen;
    if (newDen > kInt32Max) break;
    // The numerator comes from z itself, not from a recurrence. For 0.75 the denominators run 1,
    // 4, and 0.75 * 4 rounds to 3, giving 3/4.
    const double newNum = std::trunc(z * newDen + 0.5);
    if (newNum > kInt32Max) break;
    prevDen = den;
    den = newDen;
    num = newNum;
    // A whole x has no fractional part left, and another step would divide by zero.
    if (std::fabs(z - num / den) < tolerance || std::trunc(x) == x) break;
  }
  numerator = sign * static_cast<int32_t>(num);
  denominator = static_cast<int32_t>(den);
}

// digits means minimum exponent digits for the exponent and general formats, but decimal places
// for fixed and number. NaN and infinities return first because ToDecimal cannot take them apart.
std::string IEFloatToStrF(TFloatFormat format, int32_t precision, int32_t digits, double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  precision = std::clamp<int32_t>(precision, 1, kMaxPrecision);
  const int32_t expDigits = std::clamp<int32_t>(digits, 0, kMaxExponentDigits);
  const int32_t decimals = std::clamp<int32_t>(digits, 0, kMaxDecimals);
  switch (format) {
    case ffExponent: return FormatExponent(value, precision, expDigits);
    case ffFixed: return FormatFixed(value, precision, decimals);
    case ffNumber: return GroupThousands(FormatFixed(value, precision, decimals));
    case ffGeneral:
    default: return FormatGeneral(value, precision, expDigits);
  }
}

std::string IEFloatToStrPoint(double value) { return IEFloatToStrF(ffGeneral, kMaxPrecision, 0, value); }

// Tries the text as it stands, then with its first comma as the decimal point: "1,5" gives 1.5 and
// "1,234" gives 1.234, but "1,234.5" ends up with two points and returns def.
double IEStrToFloatDefAnsi(std::string_view text, double def) {
  double v = 0;
  if (ParseReal(text, v)) return v;
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return def;
  std::string swapped(text);
  swapped[comma] = '.';
  return ParseReal(swapped, v) ? v : def;
}
