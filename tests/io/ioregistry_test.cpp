// The format registry: the built-in rows, lookups by identifier and by extension, plug-in
// records and the GIF capabilities.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "io/iolzw.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using RegistryTest = IOUnitTest;

// Exercises the global table of image formats: which rows exist and in what order, how an
// identifier or an extension finds one, and how registering, unregistering, finalizing and
// initializing change it. The registry and the two GIF coder globals are shared state, so the
// exact counts hold only when a test starts from the built-in rows alone. PlugIn builds a record
// with a do-nothing reader and no writer, and the tests hand its ownership to the registry.
std::unique_ptr<TIEFileFormatInfo> PlugIn(TIOFileType type, const std::string& extensions) {
  auto record = std::make_unique<TIEFileFormatInfo>();
  record->FileType = type;
  record->FullName = "Plug-in " + std::to_string(type);
  record->Extensions = extensions;
  record->Reader = [](TStream&, TIEBitmap&, TIOParamsVals&, bool, TIEProgressInfo&) {};
  return record;
}

// Position matters because a lookup by extension takes the earliest record that lists it. It does
// not follow the identifiers: 21 stands sixth and 28 tenth. A new built-in format changes this
// list and the count of 26 written out in other tests.
TEST_F(RegistryTest, BuiltinRowsInRegistrationOrder) {
  const TIOFileType order[] = {1, 2, 3, 4, 5, 21, 6, 7, 8, 28, 9, 10, 11, 12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 26, 27, 29};
  ASSERT_EQ(IEFileFormatCount(), static_cast<int32_t>(std::size(order)));
  for (size_t i = 0; i < std::size(order); ++i) {
    const TIEFileFormatInfo* record = IEFileFormatInfoAt(static_cast<int32_t>(i));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->FileType, order[i]) << "row " << i;
    EXPECT_TRUE(record->Builtin);
  }
  EXPECT_EQ(IEFileFormatInfoByType(ioTIFF)->FullName, "TIFF");
  EXPECT_EQ(IEFileFormatInfoByType(ioTIFF)->DialogPage, iedpTIFF);
  EXPECT_EQ(IEFileFormatInfoByType(ioJP2)->DialogPage, iedpJ2000);
  EXPECT_EQ(IEFileFormatInfoByType(ioAVI), nullptr);
  EXPECT_EQ(IEFileFormatInfoByType(0), nullptr);
}

TEST_F(RegistryTest, CapabilitiesOfBuiltinRows) {
  struct Case {
    TIOFileType type;
    bool read;
    bool write;
  };
  const Case cases[] = {{ioTIFF, true, true}, {ioCUR, true, false}, {ioDICOM, true, false},
                        {ioWMF, true, false}, {ioPS, false, true},  {ioPDF, false, true},
                        {ioRAW, true, false}, {ioIEV, true, true}};
  // A capability is whether the callable is set, hence the casts to bool: ioPS has a Writer and an
  // empty Reader, ioCUR the reverse.
  for (const Case& c : cases) {
    const TIEFileFormatInfo* record = IEFileFormatInfoByType(c.type);
    ASSERT_NE(record, nullptr) << c.type;
    EXPECT_EQ(static_cast<bool>(record->Reader), c.read) << c.type;
    EXPECT_EQ(static_cast<bool>(record->Writer), c.write) << c.type;
    TMemoryStream empty;
    EXPECT_FALSE(record->Test(empty, c.type)) << "built-in tests only mark the slot";
  }
}

TEST_F(RegistryTest, ExtensionLookupIgnoresCaseAndOneDot) {
  struct Case {
    const char* extension;
    TIOFileType type;
  };
  // One leading dot is dropped and the rest must equal a whole entry in any letter case. "..tif"
  // still has a dot left and fails; "ti" fails because a prefix is not enough.
  const Case cases[] = {
      {".TIF", ioTIFF}, {"tif", ioTIFF}, {"Tif", ioTIFF}, {".xif", ioTIFF}, {".jpe", ioJPEG},
      {"PIX", ioTGA},   {".pbm", ioPXM}, {".cr2", ioRAW}, {".dicom", ioDICOM}, {".wdp", ioHDP},
      {".all", ioALL},  {".win", ioUnknown}, {".avi", ioUnknown}, {"", ioUnknown}, {"..tif", ioUnknown},
      {"ti", ioUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEFormatOfExtension(c.extension), c.type) << c.extension;
    const TIEFileFormatInfo* record = IEFileFormatInfoByExtension(c.extension);
    EXPECT_EQ(record != nullptr ? record->FileType : ioUnknown, c.type) << c.extension;
  }
}

// Valid indexes run from 0 to the count minus 1: TIFF has six entries, so 5 is the last, and 6 or
// -1 gives an empty string.
TEST_F(RegistryTest, ExtensionsByIndex) {
  EXPECT_EQ(IEExtensionCount(ioTIFF), 6);
  EXPECT_EQ(IEGetExtension(ioTIFF, 0), "TIF");
  EXPECT_EQ(IEGetExtension(ioTIFF, 5), "XIF");
  EXPECT_EQ(IEGetExtension(ioTIFF, 6), "");
  EXPECT_EQ(IEGetExtension(ioTIFF, -1), "");
  EXPECT_EQ(IEExtensionCount(ioRAWPIXELS), 0);
  EXPECT_EQ(IEGetExtension(ioRAWPIXELS, 0), "");
  EXPECT_EQ(IEExtensionCount(ioAVI), 0);
  EXPECT_EQ(IEExtensionCount(ioRAW), 14);
  EXPECT_EQ(IEGetExtension(ioRAW, 12), "SR2");
  EXPECT_EQ(IEGetExtension(ioRAW, 13), "DNG");
}

TEST_F(RegistryTest, ReadableExtensions) {
  EXPECT_TRUE(IEIsReadableExtension("/a/scan.TIFF"));
  EXPECT_TRUE(IEIsReadableExtension("photo.cr2"));
  // PDF and PS have rows but no Reader, so a known extension alone does not make a file readable.
  EXPECT_FALSE(IEIsReadableExtension("doc.pdf"));
  EXPECT_FALSE(IEIsReadableExtension("doc.ps"));
  EXPECT_FALSE(IEIsReadableExtension("noextension"));
  EXPECT_FALSE(IEIsReadableExtension("dir.tif/file"));
}

TEST_F(RegistryTest, PlugInsComeAfterBuiltinsAndUnregisterTheFirstRecord) {
  IERegisterFileFormat(PlugIn(100, "TIF;XYZ"));
  IERegisterFileFormat(PlugIn(100, "ABC"));
  EXPECT_EQ(IEFormatOfExtension(".tif"), ioTIFF) << "the earlier record keeps a shared extension";
  EXPECT_EQ(IEFormatOfExtension(".xyz"), 100);
  EXPECT_FALSE(IEFileFormatInfoByExtension("xyz")->Builtin);
  EXPECT_TRUE(IEIsReadableExtension("a.abc"));

  IEUnregisterFileFormat(100);
  EXPECT_EQ(IEFormatOfExtension(".xyz"), ioUnknown);
  EXPECT_EQ(IEFormatOfExtension(".abc"), 100) << "only the first record of the identifier goes";
  EXPECT_EQ(IEFileFormatInfoByType(100)->Extensions, "ABC");
  IEUnregisterFileFormat(100);
  EXPECT_EQ(IEFileFormatInfoByType(100), nullptr);
  // No record with this identifier is left, so the call changes nothing: 26 + 2 - 2 rows remain.
  IEUnregisterFileFormat(100);
  EXPECT_EQ(IEFileFormatCount(), 26);
}

TEST_F(RegistryTest, GifCapabilitiesFollowTheInstalledCoders) {
  const TGIFLZWDecompressProc decoder = [](TStream&, int32_t, int32_t, std::span<uint8_t>, bool) -> int64_t { return 0; };
  const TGIFLZWCompressProc encoder = [](TStream&, int32_t, int32_t, int32_t, std::span<const uint8_t>, bool) {};
  // Clearing both coders first keeps the checks independent of what was installed before. Each
  // change is followed by IEUpdateGIFCapabilities, which carries it into the GIF row.
  IEGlobalGIFLZWDecompress = nullptr;
  IEGlobalGIFLZWCompress = nullptr;
  IEUpdateGIFCapabilities();
  EXPECT_FALSE(IEFileFormatInfoByType(ioGIF)->Reader);
  EXPECT_FALSE(IEFileFormatInfoByType(ioGIF)->Writer);
  EXPECT_FALSE(IEIsReadableExtension("a.gif"));

  IEGlobalGIFLZWDecompress = decoder;
  IEUpdateGIFCapabilities();
  EXPECT_TRUE(IEFileFormatInfoByType(ioGIF)->Reader);
  EXPECT_FALSE(IEFileFormatInfoByType(ioGIF)->Writer);
  IEGlobalGIFLZWCompress = encoder;
  IEUpdateGIFCapabilities();
  EXPECT_TRUE(IEFileFormatInfoByType(ioGIF)->Writer);
  IEGlobalGIFLZWDecompress = nullptr;
  IEGlobalGIFLZWCompress = nullptr;
}

// The same params object is reused, so TIFF_Compression is still LZW when the type becomes PNG;
// the text shows that only the fields of the current FileType count. A type without a variant
// gives the bare name, and ioUnknown gives an empty string.
TEST_F(RegistryTest, FileTypeDescriptionJoinsNameAndVariant) {
  TIOParamsVals params;
  params.FileType = ioTIFF;
  params.TIFF_Compression = ioTIFF_LZW;
  EXPECT_EQ(IEFileTypeDescription(params), "TIFF (LZW-compressed)");
  params.FileType = ioPNG;
  params.PNG_Interlaced = true;
  EXPECT_EQ(IEFileTypeDescription(params), "PNG - Portable Network Graphics Interlaced");
  params.FileType = ioDCX;
  EXPECT_EQ(IEFileTypeDescription(params), "DCX - Multipage PCX");
  params.FileType = ioUnknown;
  EXPECT_EQ(IEFileTypeDescription(params), "");
}

// Finalizing drops built-in and plug-in records alike, and lookups may still be called on the
// empty table. Initializing restores only the 26 built-in rows; a plug-in has to be registered
// again.
TEST_F(RegistryTest, FinalizeEmptiesTheRegistryAndInitRebuildsIt) {
  IERegisterFileFormat(PlugIn(100, "XYZ"));
  IEFinalizeVavodIvIOUnit();
  EXPECT_EQ(IEFileFormatCount(), 0);
  EXPECT_EQ(IEFormatOfExtension(".tif"), ioUnknown);
  IEInitVavodIvIOUnit();
  EXPECT_EQ(IEFileFormatCount(), 26);
  EXPECT_EQ(IEFormatOfExtension(".xyz"), ioUnknown);
}

}  // namespace
}  // namespace kestrava::test
