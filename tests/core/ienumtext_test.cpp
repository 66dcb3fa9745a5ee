// Rationals and real-number text; C's printf is the outside formatter for the general form.
#include "core/ienumtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

constexpr double kTiffTolerance = 5e-9;

TEST(IEDoubleToRationalTest, Table) {
  struct Case {
    double value;
    int32_t num, den;
  };
  // The sign sits on the numerator. Below the tolerance the result depends on size: 2.5e-10
  // becomes 0/1, yet 1e-20 becomes 1/999999999. Past the int32 range 5e9 is held at 2147483647,
  // while 1e20 and infinity give 999999999.
  const Case cases[] = {
      {0.5, 1, 2},
      {3.0, 3, 1},
      {-0.75, -3, 4},
      {1e-20, 1, 999999999},
      {-1e-20, -1, 999999999},
      {1e20, 999999999, 1},
      {-1e20, -999999999, 1},
      {5e9, 2147483647, 1},
      {-5e9, -2147483647, 1},
      {0.0, 0, 1},
      {1.0 / 3, 1, 3},
      {0.1, 1, 10},
      {72.0, 72, 1},
      {2.5e-10, 0, 1},
      {std::numeric_limits<double>::quiet_NaN(), 0, 1},
      {std::numeric_limits<double>::infinity(), 999999999, 1},
  };
  for (const Case& c : cases) {
    // No case expects -5, so an output the call leaves unset shows up as a mismatch.
    int32_t num = -5, den = -5;
    IEDoubleToRational(c.value, kTiffTolerance, num, den);
    EXPECT_EQ(num, c.num) << c.value;
    EXPECT_EQ(den, c.den) << c.value;
  }
}

// The expansion stops before a term overflows, keeping the best convergent that fits.
TEST(IEDoubleToRationalTest, StaysInRangeAndClose) {
  std::mt19937_64 rng(1);
  // Magnitudes run from 0.001 to 1e9, which keeps the whole part within int32_t.
  std::uniform_real_distribution<double> exponent(-3, 9);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
    int32_t num = 0, den = 0;
    IEDoubleToRational(v, kTiffTolerance, num, den);
    ASSERT_GT(den, 0) << v;
    ASSERT_EQ(num < 0, v < 0) << v;
    // The relative part allows for large values, whose numerator leaves little room for a
    // denominator: at 1000 the error may reach about 0.001.
    ASSERT_LE(std::fabs(v - double(num) / den), std::fabs(v) * 1e-6 + kTiffTolerance) << v;
  }
  int32_t num = 0, den = 0;
  // Here the bare tolerance applies. 355/113 misses pi by about 2.7e-7, so the expansion has to go
  // further than that.
  IEDoubleToRational(M_PI, kTiffTolerance, num, den);
  EXPECT_LT(std::fabs(M_PI - double(num) / den), kTiffTolerance);
}

TEST(IEFloatToStrPointTest, Table) {
  struct Case {
    double value;
    const char* text;
  };
  // Fifteen significant digits are kept, which turns 0.30000000000000004 into "0.3". The exponent
  // form starts at 1e15 and below 1e-5, and negative zero loses its sign.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {100, "100"},
      {123456789012345.0, "123456789012345"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-1.5e-7, "-1.5E-7"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(IEFloatToStrPoint(c.value), c.text) << c.value;
}

// printf's "%.15g" lays out the same digits; it switches to the exponent form below 1e-4
// (not 1e-5) and writes the exponent as "e-07", so only the layout differs.
std::string PrintfGeneral(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // Going through an integer drops the plus sign and leading zeros: "e-07" becomes "E-7" and
  // "e+20" becomes "E20".
  return s.substr(0, e) + "E" + std::to_string(std::stoi(s.substr(e + 1)));
}

TEST(IEFloatToStrPointTest, AgreesWithPrintf) {
  std::mt19937_64 rng(2);
  // About a third of these decades print in plain form, the rest with an exponent, so both layouts
  // are compared.
  std::uniform_real_distribution<double> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double v = std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1);
    // In this band the layouts differ by design: 0.00005 here, 5e-05 from printf.
    if (std::fabs(v) >= 1e-5 && std::fabs(v) < 1e-4) continue;
    ASSERT_EQ(IEFloatToStrPoint(v), PrintfGeneral(v)) << v;
  }
}

TEST(IEFloatToStrFTest, Formats) {
  struct Case {
    TFloatFormat format;
    int32_t precision, digits;
    double value;
    const char* text;
  };
  // Rounding to the precision comes before the decimals: 123.456 at 4 digits is 123.5, then shown
  // as "123.50". A whole part longer than the precision forces the exponent form, as with 12345 at
  // 3. For ffExponent, digits is the least number of exponent digits, so 2 gives "E+04" and 0
  // gives "E-3".
  const Case cases[] = {
      {ffFixed, 15, 2, 3.14159, "3.14"},
      {ffFixed, 15, 0, 2.5, "2"},
      {ffFixed, 15, 3, -0.0001, "0.000"},
      {ffFixed, 4, 2, 123.456, "123.50"},
      {ffFixed, 15, 2, 1234567.891, "1234567.89"},
      {ffFixed, 3, 2, 12345.0, "1.23E+4"},
      {ffNumber, 15, 2, 1234567.891, "1,234,567.89"},
      {ffNumber, 15, 0, -1234, "-1,234"},
      {ffNumber, 15, 1, 999.95, "1,000.0"},
      {ffExponent, 5, 2, 12345.678, "1.2346E+04"},
      {ffExponent, 3, 0, 0.00123, "1.23E-3"},
      {ffGeneral, 4, 2, 1234567, "1.235E06"},
      {ffGeneral, 15, 0, 1e20, "1E20"},
      {ffFixed, 15, 2, std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEFloatToStrF(c.format, c.precision, c.digits, c.value), c.text)
        << c.format << " " << c.precision << " " << c.digits << " " << c.value;
  }
}

TEST(IEStrToFloatDefAnsiTest, EitherSeparatorOrTheDefault) {
  struct Case {
    const char* text;
    double expected;
  };
  // One point or one comma may act as the decimal separator; a second one gives the default. So do
  // infinities, NaN, hexadecimal and overflow, some of which strtod would accept. No valid text
  // here equals 7, so a default cannot pass for a parsed value.
  const Case cases[] = {
      {"1.5", 1.5},   {"1,5", 1.5},      {" 2.25 ", 2.25}, {"+3", 3},     {"-0.5", -0.5},
      {"1e3", 1000},  {"1,5e2", 150},    {".5", 0.5},      {"abc", 7},    {"", 7},
      {"1,5,3", 7},   {"1.5.3", 7},      {"inf", 7},       {"nan", 7},    {"+-1", 7},
      {"1e999", 7},   {"12 34", 7},      {"0x10", 7},
  };
  for (const Case& c : cases) EXPECT_EQ(IEStrToFloatDefAnsi(c.text, 7), c.expected) << c.text;
  EXPECT_EQ(IEStrToFloatDef("3,25", 0), 3.25);
}

}  // namespace
