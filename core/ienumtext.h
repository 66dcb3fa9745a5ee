// Number conversions for stored data: reals to TIFF rationals, and reals to and from text with
// "." as the decimal separator whatever the user's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Continued-fraction approximation of value to within tolerance, with both terms in int32
// range (the expansion stops before a term would overflow). Whole numbers give n/1, values
// below 1e-19 in magnitude sign/999999999, above 1e19 sign x 999999999/1, other values too
// large for int32 sign x 2147483647/1, and NaN 0/1. The sign goes to the numerator.
void IEDoubleToRational(double value, double tolerance, int32_t& numerator, int32_t& denominator);

// Formats of IEFloatToStrF.
enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

// The real as text with "." as decimal separator; "NAN", "INF" and "-INF" for those values.
//   ffGeneral: precision significant digits, trailing zeros and a bare point dropped; the
//     exponent form "dE-d" when there would be more than precision integer digits or the
//     magnitude is below 0.00001, with at least digits exponent digits.
//   ffExponent: "d.dddE+dd", precision digits in all, at least digits exponent digits.
//   ffFixed: digits decimals (values with more than precision integer digits: ffExponent).
//   ffNumber: as ffFixed with "," between groups of three integer digits.
// precision is taken in 1..15, digits in 0..18 (0..4 for exponents).
std::string IEFloatToStrF(TFloatFormat format, int32_t precision, int32_t digits, double value);

// IEFloatToStrF (ffGeneral, 15, 0, value): the form PDF numbers and option texts use.
std::string IEFloatToStrPoint(double value);
inline std::string IEFloatToStrPointW(double value) { return IEFloatToStrPoint(value); }

// The real number the text holds (blanks around it allowed, "." or "," as decimal
// separator), or def when it holds none.
double IEStrToFloatDefAnsi(std::string_view text, double def);
inline double IEStrToFloatDef(std::string_view text, double def) { return IEStrToFloatDefAnsi(text, def); }
