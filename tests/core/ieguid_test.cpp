// GUID text, byte form and generation; Python's uuid module reads the byte form as the
// Windows little-endian layout and checks the text.
#include "core/ieguid.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/test_support.h"

namespace {

// All sixteen byte values differ, so a swapped or misplaced byte cannot go unnoticed.
const TGUID kSample = {0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(IEGUIDTextTest, UpperCaseTextComesBackInLowerCase) {
  const std::string upper = "{01234567-89AB-CDEF-FEDC-BA9876543210}";
  TGUID g;
  ASSERT_TRUE(IEStrToGUID(upper, g));
  EXPECT_TRUE(IEEqualGUID(g, kSample));
  EXPECT_EQ(IEGUIDToStr(g), "{01234567-89ab-cdef-fedc-ba9876543210}");
}

TEST(IEGUIDTextTest, MalformedTextIsRefusedAndLeavesTheGuid) {
  // The sign and the space matter because number parsers such as strtol and sscanf can accept
  // them; each digit position has to hold a real hex digit.
  const char* bad[] = {
      "",
      "01234567-89AB-CDEF-FEDC-BA9876543210",
      "{01234567-89AB-CDEF-FEDC-BA9876543210",
      "{01234567-89AB-CDEF-FEDC-BA9876543210}x",
      "(01234567-89AB-CDEF-FEDC-BA9876543210)",
      "{01234567+89AB-CDEF-FEDC-BA9876543210}",
      "{0123456G-89AB-CDEF-FEDC-BA9876543210}",
      "{01234567-89AB-CDEF-FEDCBA-9876543210}",
      "{01234567-89AB-CDEF-FEDC-BA987654321 }",
      "{-1234567-89AB-CDEF-FEDC-BA9876543210}",
  };
  for (const char* text : bad) {
    TGUID g = kSample;
    EXPECT_FALSE(IEStrToGUID(text, g)) << text;
    EXPECT_TRUE(IEEqualGUID(g, kSample)) << text;
  }
}

TEST(IEGUIDBytesTest, ByteFormRoundTrips) {
  uint8_t bytes[16];
  IEGUIDToBytes(kSample, bytes);
  // The first three fields are stored low byte first, so 0x01234567 becomes 67 45 23 01, while the
  // last eight bytes keep their order.
  const uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_TRUE(std::equal(bytes, bytes + 16, expected));
  EXPECT_EQ(IEGUIDFromBytes(bytes), kSample);
}

TEST(IENewGUIDTest, RandomVersion4GuidsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const TGUID g = IENewGUID();
    // The top four bits of D3 hold the version, and the top two bits of D4[0] hold the variant,
    // binary 10.
    EXPECT_EQ(g.D3 >> 12, 4);
    EXPECT_EQ(g.D4[0] >> 6, 2);
    seen.insert(IEGUIDToStr(g));
  }
  // The set drops duplicates, so a full count means that no text came up twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(IENewGUIDTest, PythonUuidAgreesOnTextAndVersion) {
  // Python is tried first, so a machine without it skips the test and does not fail it.
  if (kestrava::test::RunTool({"/usr/bin/python3", "-c", "import uuid"}) != 0) GTEST_SKIP() << "no python3";
  const TGUID g = IENewGUID();
  uint8_t bytes[16];
  IEGUIDToBytes(g, bytes);
  std::string hex;
  for (uint8_t b : bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  std::string out;
  ASSERT_EQ(kestrava::test::RunTool({"/usr/bin/python3", "-c",
                                     "import uuid,sys; u=uuid.UUID(bytes_le=bytes.fromhex(sys.argv[1]));"
                                     "sys.stdout.write('{%s} %d %s' % (u, u.version, u.variant))",
                                     hex},
                                    &out),
            0);
  // Python prints the GUID in lower case without braces, which the format string adds; the words
  // after the 4 are its constant for this variant.
  EXPECT_EQ(out, IEGUIDToStr(g) + " 4 specified in RFC 4122");
}

}  // namespace
