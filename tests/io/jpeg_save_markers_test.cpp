// The markers a JPEG save brings up to date: the resolution resource of the APP13 marker, the
// IPTC resource rebuilt when the list was edited (the marker's other resources kept), the EXIF
// block and the XMP packet replaced. Markers are built byte by byte here; exiftool reads files
// saved this way in tests/io/formats/jpeg_save_metadata_test.cpp.
#include "io/jpeg_save_markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iemarkers.h"
#include "core/iexmp.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "tests/io/photoshop_resources.h"

namespace kestrava::test {
namespace {

using namespace photoshop;

Bytes Data(const TIEMarkerList& markers, int32_t i) {
  const auto span = markers.GetMarkerData(i);
  return {span.begin(), span.end()};
}

struct ResolutionCase {
  const char* name;
  Bytes before;
  Bytes after;  // the marker after the update
};

const Bytes kUrl = Resource(kURL, "", {'h', 't', 't', 'p'});

std::vector<ResolutionCase> ResolutionCases() {
  const auto shortResource = Resource(kResolution, "", Bytes(12, 7));
  Bytes overrunning = Marker({Resource(kResolution, "", Resolution(72, 72))});
  overrunning.pop_back();
  const Bytes notPhotoshop = {'A', 'd', 'o', 'b', 'e', '_', 'C', 'M', 0, 1, 2};
  return {
      {"AmongOtherResources", Marker({kUrl, Resource(kResolution, "", Resolution(72, 72)), kUrl}),
       Marker({kUrl, Resource(kResolution, "", Resolution(300, 200)), kUrl})},
      {"AfterAnOddName", Marker({Resource(kURL, "abc", {1}), Resource(kResolution, "ab", Resolution(96, 96))}),
       Marker({Resource(kURL, "abc", {1}), Resource(kResolution, "ab", Resolution(300, 200))})},
      {"ShorterThanSixteenBytes", Marker({shortResource}), Marker({shortResource})},
      {"RunningPastTheMarker", overrunning, overrunning},
      {"NotPhotoshopResources", notPhotoshop, notPhotoshop},
  };
}

class ResolutionResource : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionResource, TakesTheResolutionsWhereItCanBeRead) {
  TIEMarkerList markers;
  markers.AddMarker(kJpegMarkerAPP1, Bytes{'E', 'x', 'i', 'f', 0, 0});
  markers.AddMarker(kJpegMarkerAPP13, GetParam().before);
  markers.AddMarker(kJpegMarkerAPP13, Marker({Resource(kResolution, "", Resolution(72, 72))}));
  IEUpdateJpegResolutionMarker(markers, 300, 200);
  EXPECT_EQ(Data(markers, 1), GetParam().after);
  // Only the first APP13 marker is looked at.
  EXPECT_EQ(Data(markers, 2), Marker({Resource(kResolution, "", Resolution(72, 72))}));
}

INSTANTIATE_TEST_SUITE_P(Markers, ResolutionResource, ::testing::ValuesIn(ResolutionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The IPTC resource as the list serialises it, without the signature in front.
Bytes IPTCResourceOf(const TIEIPTCInfoList& list) {
  const Bytes block = list.SaveToBuffer(true);
  return {block.begin() + 14, block.end()};
}

TEST(JpegSaveMarkers, AnEditedIPTCListReplacesOnlyItsResource) {
  const Bytes resolution = Resource(kResolution, "", Resolution(72, 72));
  TIEIPTCInfoList old;
  old.AddStringItem(2, 120, "old caption");
  TIOParamsVals params;
  params.JPEG_MarkerList.AddMarker(kJpegMarkerAPP13, Marker({resolution, IPTCResourceOf(old), kUrl}));
  params.IPTC_Info.LoadFromBuffer(old.SaveToBuffer(true));

  // As loaded: the marker stays as it is.
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(Data(params.JPEG_MarkerList, 0), Marker({resolution, IPTCResourceOf(old), kUrl}));

  // Edited: the new datasets take the old ones' place.
  params.IPTC_Info.SetStringItem(0, "new caption");
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(Data(params.JPEG_MarkerList, 0), Marker({resolution, IPTCResourceOf(params.IPTC_Info), kUrl}));

  // Emptied: the IPTC resource goes, the others stay; with nothing left the marker goes too.
  params.IPTC_Info.Clear();
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(Data(params.JPEG_MarkerList, 0), Marker({resolution, kUrl}));
  params.JPEG_MarkerList.SetMarker(0, kJpegMarkerAPP13, Marker({IPTCResourceOf(old)}));
  IEPrepareJpegSaveMarkers(params);
  EXPECT_EQ(params.JPEG_MarkerList.Count(), 0);
}

TEST(JpegSaveMarkers, IPTCGoesIntoANewMarkerOrReplacesOneOfAnotherKind) {
  TIOParamsVals params;
  // Loaded from a file without markers (the list is not marked edited), it is still saved.
  TIEIPTCInfoList loaded;
  loaded.AddStringItem(2, 5, "title");
  params.IPTC_Info.LoadFromBuffer(loaded.SaveToBuffer(true));
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(params.JPEG_MarkerList.GetMarkerType(0), kJpegMarkerAPP13);
  EXPECT_EQ(Data(params.JPEG_MarkerList, 0), params.IPTC_Info.SaveToBuffer(true));

  params.JPEG_MarkerList.SetMarker(0, kJpegMarkerAPP13, Bytes{'n', 'o', 't', ' ', 'P', 'S'});
  params.IPTC_Info.SetStringItem(0, "other title");
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(params.JPEG_MarkerList.Count(), 1);
  EXPECT_EQ(Data(params.JPEG_MarkerList, 0), params.IPTC_Info.SaveToBuffer(true));
}

const std::string kPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

TEST(JpegSaveMarkers, ExifAndXmpAreRebuiltFromTheRecord) {
  TIOParamsVals params;
  TIEMarkerList& markers = params.JPEG_MarkerList;
  const Bytes staleExif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  const Bytes comment = {'n', 'o', 't', 'e'};
  markers.AddMarker(kJpegMarkerAPP1, staleExif);
  markers.AddMarker(kJpegMarkerAPP1, IEBuildXMPMarker("<stale/>"));
  markers.AddMarker(0xFE, comment);

  // Without EXIF data the EXIF marker is left; an empty packet removes the XMP marker.
  IEPrepareJpegSaveMarkers(params);
  ASSERT_EQ(markers.Count(), 2);
  EXPECT_EQ(Data(markers, 0), staleExif);
  EXPECT_EQ(Data(markers, 1), comment);

  params.EXIF_HasEXIFData = true;
  params.EXIF_Make = "Orlenby";
  params.XMP_Info = kPacket;
  IEPrepareJpegSaveMarkers(params);
  IEPrepareJpegSaveMarkers(params);  // a second save finds its own markers and replaces them
  ASSERT_EQ(markers.Count(), 3);
  EXPECT_EQ(Data(markers, 0), comment);
  EXPECT_EQ(markers.GetMarkerType(1), kJpegMarkerAPP1);
  EXPECT_EQ(Data(markers, 1), IEBuildEXIFBlock(params, true));
  EXPECT_EQ(markers.GetMarkerType(2), kJpegMarkerAPP1);
  EXPECT_EQ(Data(markers, 2), IEBuildXMPMarker(kPacket));
}

}  // namespace
}  // namespace kestrava::test
