/*
 * Checks that an XMP packet wrapped by IEBuildXMPMarker is found at offset 29 by IEFindXMPPacket
 * and read back by IELoadXMPFromMarker, and that hand-made data of other kinds gives -1 and false.
 */
#include "core/iexmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(IEXMPTest, MarkerIsIdentifierZeroThenPacket) {
  const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  const Bytes marker = IEBuildXMPMarker(packet);
  ASSERT_EQ(marker.size(), 29 + packet.size());
  EXPECT_EQ(Bytes(marker.begin(), marker.begin() + 29),
            ToBytes(std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)));
  EXPECT_EQ(IEFindXMPPacket(marker), 29);
}

TEST(IEXMPTest, PacketsComeBackIdentical) {
  const std::string packets[] = {
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
      "xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta><?xpacket end='w'?>",
      "x",
      std::string(60000, 'p'),
      std::string("with\0zero", 9),
  };
  for (const std::string& packet : packets) {
    // The non-empty start value shows that loading replaces the string instead of appending to it.
    std::string back = "stale";
    ASSERT_TRUE(IELoadXMPFromMarker(IEBuildXMPMarker(packet), back));
    EXPECT_EQ(back, packet);
  }
}

TEST(IEXMPTest, ForeignOrShortDataIsNotAPacket) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const std::string id(kXMPNamespaceId);
  // The EXIF case has 4 + 28 = 32 bytes with a zero at index 28, so its length and zero byte fit
  // and only the text can rule it out.
  const Case cases[] = {
      {"identifier and zero only (29 bytes)", ToBytes(std::string_view(id.c_str(), 29))},
      {"EXIF block", ToBytes(std::string("Exif") + std::string(28, '\0'))},
      {"extended XMP", ToBytes(std::string_view("http://ns.adobe.com/xmp/extension/\0ABCDEF", 41))},
      {"identifier without zero byte", ToBytes(id + "<x:xmpmeta/>")},
      {"empty", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEFindXMPPacket(c.data), -1) << c.name;
    std::string info = "kept";
    EXPECT_FALSE(IELoadXMPFromMarker(c.data, info)) << c.name;
    EXPECT_EQ(info, "kept") << c.name;
  }
}

TEST(IEXMPTest, OtherNamespaceVersionIsAccepted) {
  // The length is passed explicitly because a plain literal would end at the zero: 28 characters,
  // the zero and a 4-byte packet make 33.
  const Bytes marker = ToBytes(std::string_view("http://ns.adobe.com/xap/2.0/\0<p/>", 33));
  std::string info;
  ASSERT_TRUE(IELoadXMPFromMarker(marker, info));
  EXPECT_EQ(info, "<p/>");
}

}  // namespace
