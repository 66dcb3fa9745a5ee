// Tests of the GIF reader, writer and file edits. Files are made at test time by Pillow and
// ImageMagick (static, grey, black-and-white, transparent, interlaced, animated with local
// tables and offsets); Pillow's and ImageMagick's decodes are the oracles, and gifsicle checks
// the structure of what is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/formats/gif.h"
#include "io/gif_lzw.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/support/same_pixels.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// Checks the GIF code in both directions: files made by other programs or assembled byte by byte
// are read and compared with known pixels, and files written here are decoded by outside programs.
// ReadBytes, Written and TakeMask carry data between byte arrays, bitmaps and parameter records.
// Failures are reported through the abort flag, so tests look at it before they trust the image.
// Two parameterised suites run tables of cases; the remaining tests cover animations, frame
// insertion and deletion, the loop block and damaged data.
class GifTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// Everything one ReadBytes call hands back. Tests use a new one for each read, so that no
// parameter or mask of an earlier frame can pass for a result.
struct GifRead {
  TIEBitmap image;
  TIOParamsVals params;
  // Stays null unless some pixel of the frame is transparent; naming a transparent index in the
  // file is not enough.
  std::unique_ptr<TIEMask> mask;
  bool aborted = false;
  // The number of frames in the whole file, whichever frame was asked for.
  int32_t frames = 0;
};

// Reads the frame with the zero-based index from a GIF held in memory. With native set, palette
// frames keep their indices instead of becoming 24-bit. When kept is given, the reader stores its
// map of the file there on the first call and uses it on later ones, so it must go with the same
// bytes.
void ReadBytes(const Bytes& bytes, int32_t index, GifRead& out, bool native = false,
               std::unique_ptr<TIEReadState>* kept = nullptr) {
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEProgressInfo progress;
  // The flag belongs to out, so the caller can still see it after progress is gone.
  progress.Aborting = &out.aborted;
  out.params.IsNativePixelFormat = native;
  out.params.SetPageIndex(index);
  out.frames = ReadGif(stream, out.image, out.params, progress, false, &out.mask, kept);
}

// The image with the mask as its alpha channel, for comparisons with an RGBA decode.
void TakeMask(GifRead& r) {
  // A frame without a mask is left as it is and does not get an alpha channel from this function.
  if (r.mask == nullptr) return;
  // The mask already uses alpha values, 0 for a transparent pixel and 255 for a visible one, so
  // they are copied unchanged.
  TIEBitmap* alpha = r.image.GetAlphaChannel();
  for (int32_t y = 0; y < r.image.GetHeight(); ++y)
    for (int32_t x = 0; x < r.image.GetWidth(); ++x) alpha->GetScanline(y)[x] = r.mask->GetPixel(x, y);
}

// Writes a one-frame GIF and returns its bytes. The record is not const because the writer also
// reports through it; it sets GIF_Transparent, for example, when the image has transparent pixels.
// An abort fails the test but still returns what was written.
Bytes Written(TIEBitmap& image, TIOParamsVals& params) {
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WriteGif(stream, image, params, progress);
  EXPECT_FALSE(aborted);
  return StreamBytes(stream);
}

// ---------------------------------------------------------------------------------------------
// Files of other programs

struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  // The format expected from an ordinary read. With the native option, an ie24RGB case is expected
  // as ie8p, while ie1g stays ie1g.
  TIEPixelFormat format;
  // Also decides whether the outside decode is compared with or without alpha.
  bool transparent;
  bool interlaced;
};

// A GIF whose image data has the code size given and, when asked, never clears its full code
// table (a clear deferred for good, as some encoders do); the writers at hand do neither, so
// a short script codes it.
constexpr char kLzwScript[] = R"(
import sys, random
# A GIF of w x h pixels of 256 colours whose LZW data has the given code size and, when asked,
# never clears a full code table (the clear is deferred to the end of the data).
w, h, code_size, defer, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1', sys.argv[5]
rng = random.Random(7)
pixels = [(x * 7 + y * 3 + (rng.randrange(4) if (x * y) % 5 else 0)) % 256 for y in range(h) for x in range(w)]
clear, end = 1 << code_size, (1 << code_size) + 1
bits, count, data = 0, 0, bytearray()
def emit(code, width):
    global bits, count
    bits |= code << count
    count += width
    while count >= 8:
        data.append(bits & 255)
        bits >>= 8
        count -= 8
def reset():
    return {bytes([i]) if i < 256 else ('r%d' % i): i for i in range(clear)}, end + 1, code_size + 1
table, nxt, width = reset()
emit(clear, width)
cur = b''
for p in pixels:
    k = cur + bytes([p])
    if k in table:
        cur = k
        continue
    emit(table[cur], width)
    if nxt < 4096:
        if nxt > (1 << width) - 1 and width < 12:
            width += 1
        table[k] = nxt
        nxt += 1
    elif not defer:
        emit(clear, width)
        table, nxt, width = reset()
    cur = bytes([p])
emit(table[cur], width)
if nxt < 4096 and nxt > (1 << width) - 1 and width < 12:
    width += 1
emit(end, width)
if count:
    data.append(bits & 255)
gif = bytearray(b'GIF89a') + w.to_bytes(2, 'little') + h.to_bytes(2, 'little') + bytes([0xF7, 0, 0])
gif += bytes(c for i in range(256) for c in (i, 255 - i, (i * 5) % 256))
gif += b',' + bytes(4) + w.to_bytes(2, 'little') + h.to_bytes(2, 'little') + b'\0' + bytes([code_size])
for at in range(0, len(data), 255):
    chunk = data[at:at + 255]
    gif += bytes([len(chunk)]) + chunk
gif += b'\0;'
open(out, 'wb').write(gif)
)";

// Codes 150 x 100 pixels. With code size 11 the clear code is 2048, the end code 2049 and the
// first free code 2050, so codes are 12 bits wide from the start, the most GIF allows, and the
// width never grows. With code size 8 it starts at 9 bits and does grow.
bool Scripted(const std::filesystem::path& file, int codeSize, bool deferClear) {
  return RunTool({kPython, "-c", kLzwScript, "150", "100", std::to_string(codeSize), deferClear ? "1" : "0",
                  file.string()}) == 0;
}

// Pillow interlaces when no option is given, as its bilevel case shows, so the cases that expect
// plain row order have to switch it off. The width of 37 is no multiple of 8, which leaves the
// last byte of a bilevel row partly used.
const MadeCase kMadeCases[] = {
    {"PillowPalette", [](auto& f) { return PillowSave("P", 37, 21, "GIF", f, "{'interlace': False}", 60); }, ie24RGB,
     false, false},
    {"PillowGrey", [](auto& f) { return PillowSave("L", 37, 21, "GIF", f, "{'interlace': False}"); }, ie24RGB, false,
     false},
    // Pillow writes black and white with a grey table of 256 entries, ImageMagick with two.
    {"PillowBilevel", [](auto& f) { return PillowSave("1", 37, 21, "GIF", f); }, ie24RGB, false, true},
    {"MagickBilevel", [](auto& f) { return Convert({"-size", "37x21", "gradient:", "-monochrome", f.string()}); }, ie1g,
     false, false},
    {"PillowTransparent", [](auto& f) {
       return PillowSave("PA", 37, 21, "GIF", f, "{'transparency': 1, 'interlace': False}", 9);
     }, ie24RGB, true, false},
    {"PillowInterlaced", [](auto& f) { return PillowSave("P", 37, 21, "GIF", f, "{'interlace': True}", 200); },
     ie24RGB, false, true},
    {"MagickInterlaced", [](auto& f) {
       return Convert({"-size", "31x17", "gradient:red-blue", "-interlace", "GIF", f.string()});
     }, ie24RGB, false, true},
    {"DeferredClear", [](auto& f) { return Scripted(f, 8, true); }, ie24RGB, false, false},
    {"CodeSize11", [](auto& f) { return Scripted(f, 11, false); }, ie24RGB, false, false},
    {"CodeSize11DeferredClear", [](auto& f) { return Scripted(f, 11, true); }, ie24RGB, false, false},
};

class GifMadeTest : public GifTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(GifMadeTest, ReadsThePixelsPillowSees) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.gif";
  ASSERT_TRUE(c.make(file));
  GifRead r;
  ReadBytes(ReadFileBytes(file), 0, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.frames, 1);
  EXPECT_EQ(r.image.GetPixelFormat(), c.format);
  EXPECT_EQ(r.params.GIF_Interlaced, c.interlaced);
  EXPECT_EQ(r.params.GIF_Transparent, c.transparent);
  EXPECT_EQ(r.mask != nullptr, c.transparent);
  // The mask has to go into the alpha channel first, since transparent cases are compared with an
  // RGBA decode.
  TakeMask(r);
  EXPECT_TRUE(SamePixelsAs(r.image, PillowDecode(file, c.transparent ? "RGBA" : "RGB")));
  // With the native pixel format a palette frame keeps its indices and palette.
  GifRead native;
  ReadBytes(ReadFileBytes(file), 0, native, true);
  EXPECT_EQ(native.image.GetPixelFormat(), c.format == ie1g ? ie1g : ie8p);
  EXPECT_TRUE(SamePixelsAs(native.image, PillowDecode(file)));
}

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, GifMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes three frames: 30x20 at the origin, 10x8 at 5,3 and 6x6 at 12,6. The delay and disposal
// options stand before the first image and so hold for all three, while each -page offset applies
// to the images that follow it.
bool MakeAnimation(const std::filesystem::path& file) {
  return Convert({"-delay", "20", "-dispose", "Background", "-size", "30x20", "xc:red", "-page", "+5+3", "-size",
                  "10x8", "xc:blue", "-page", "+12+6", "-size", "6x6", "gradient:yellow-green", "-loop", "0",
                  file.string()});
}

TEST_F(GifTest, EveryFrameOfAnAnimationIsReadAtItsOwnPlace) {
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "anim.gif";
  ASSERT_TRUE(MakeAnimation(file));
  const Bytes bytes = ReadFileBytes(file);
  struct Frame {
    int32_t x, y, width, height;
  } frames[] = {{0, 0, 30, 20}, {5, 3, 10, 8}, {12, 6, 6, 6}};
  for (int32_t i = 0; i < 3; ++i) {
    GifRead r;
    ReadBytes(bytes, i, r);
    ASSERT_FALSE(r.aborted) << i;
    EXPECT_EQ(r.frames, 3);
    EXPECT_EQ(r.params.GIF_ImageCount, 3);
    EXPECT_EQ(r.params.GIF_XPos, frames[i].x);
    EXPECT_EQ(r.params.GIF_YPos, frames[i].y);
    // Width and height are those of the frame, 10x8 for frame 1, and not those of the 30x20
    // screen.
    EXPECT_EQ(r.params.Width, frames[i].width);
    EXPECT_EQ(r.params.Height, frames[i].height);
    EXPECT_EQ(r.params.GIF_ScreenWidth, 30);
    EXPECT_EQ(r.params.GIF_DelayTime, 20);
    // The value 2 is how the "Background" disposal passed to convert is stored in the file.
    EXPECT_EQ(r.params.GIF_Disposal, 2);
    // Frames 1 and 2 have local tables of their own.
    EXPECT_TRUE(SamePixelsAs(r.image, MagickDecode(file, false, i))) << i;
  }
  // A frame past the last leaves the image alone and still counts the frames.
  GifRead past;
  // None of the frames is 2 pixels wide, so that width afterwards can only belong to the untouched
  // image.
  past.image.Allocate(2, 2, ie8g);
  ReadBytes(bytes, 3, past);
  EXPECT_FALSE(past.aborted);
  EXPECT_EQ(past.frames, 3);
  EXPECT_EQ(past.image.GetWidth(), 2);
}

TEST_F(GifTest, CommentsOfEveryFrameAreCollected) {
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "comments.gif";
  ASSERT_TRUE(Convert({"-comment", "first frame", "-size", "4x4", "xc:red", "-comment", "second frame", "-size",
                       "4x4", "xc:blue", file.string()}));
  GifRead r;
  ReadBytes(ReadFileBytes(file), 1, r);
  ASSERT_FALSE(r.aborted);
  // Frame 1 was asked for, yet the comment in front of frame 0 is there too, in file order.
  EXPECT_EQ(r.params.GIF_Comments, (std::vector<std::string>{"first frame", "second frame"}));
}

// Three frames written by BeginGifDocument: the first with comments, the second at an offset
// with transparent pixels and restored after it, the third at another offset with a table of
// its own and cleared after it.
Bytes ThreeFrames() {
  TMemoryStream stream;
  TIOParamsVals params;
  params.BitsPerSample = 8;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  // The writer is created before the page settings are filled in, so they have to be read from the
  // record at each AddPage.
  std::unique_ptr<TIEDocumentWriter> writer = BeginGifDocument(stream, params);
  // The list stays in the record for the later pages as well, but readers expect each text once,
  // so comments must go out only once for the document.
  params.GIF_Comments = {"first", "second"};
  params.GIF_DelayTime = 20;
  writer->AddPage(*Picture(30, 20, 0), params, progress);
  auto second = Picture(10, 8, 5);
  // Four pixels of row 2 become transparent, which makes this the only frame that reads back with
  // a mask.
  for (int32_t x = 0; x < 4; ++x) second->GetAlphaChannel()->GetScanline(2)[x] = 0;
  params.GIF_XPos = 5;
  params.GIF_YPos = 3;
  params.GIF_DelayTime = 35;
  params.GIF_Disposal = 3;
  writer->AddPage(*second, params, progress);
  // One record serves all the pages, so a transparent setting left from the second must not reach
  // the third.
  params.GIF_Transparent = false;
  params.GIF_XPos = 12;
  params.GIF_YPos = 6;
  params.GIF_Disposal = 2;
  writer->AddPage(*Picture(6, 6, 3), params, progress);
  writer->End(params);
  EXPECT_FALSE(aborted);
  return StreamBytes(stream);
}

TEST_F(GifTest, FramesReadThroughTheKeptMapAreThoseOfAWholeRead) {
  const Bytes bytes = ThreeFrames();
  std::unique_ptr<TIEReadState> kept;
  // Out of order too: the map does not depend on the frame that made it.
  for (const int32_t i : {1, 0, 2, 1}) {
    GifRead whole, mapped;
    ReadBytes(bytes, i, whole, true);
    // The first round finds kept empty and fills it; the other three read through the map made
    // then. The whole read gets no map, so it works out the frame's place from the bytes each
    // time.
    ReadBytes(bytes, i, mapped, true, &kept);
    ASSERT_NE(kept, nullptr);
    ASSERT_FALSE(mapped.aborted) << i;
    EXPECT_EQ(mapped.frames, 3);
    EXPECT_EQ(mapped.params.GIF_ImageCount, 3);
    EXPECT_TRUE(SamePixels(mapped.image, whole.image)) << i;
    EXPECT_EQ(whole.mask != nullptr, i == 1) << i;
    EXPECT_EQ(mapped.mask != nullptr, whole.mask != nullptr) << i;
    if (mapped.mask != nullptr) {
      for (int32_t y = 0; y < whole.image.GetHeight(); ++y)
        for (int32_t x = 0; x < whole.image.GetWidth(); ++x)
          ASSERT_EQ(mapped.mask->GetPixel(x, y), whole.mask->GetPixel(x, y)) << i;
    }
    EXPECT_EQ(mapped.params.GIF_XPos, whole.params.GIF_XPos) << i;
    EXPECT_EQ(mapped.params.GIF_YPos, whole.params.GIF_YPos) << i;
    EXPECT_EQ(mapped.params.GIF_DelayTime, whole.params.GIF_DelayTime) << i;
    EXPECT_EQ(mapped.params.GIF_Disposal, whole.params.GIF_Disposal) << i;
    EXPECT_EQ(mapped.params.GIF_Transparent, whole.params.GIF_Transparent) << i;
    EXPECT_EQ(mapped.params.GIF_Background, whole.params.GIF_Background) << i;
    EXPECT_EQ(mapped.params.ColorMap, whole.params.ColorMap) << i;
    EXPECT_EQ(mapped.params.GIF_Comments, (std::vector<std::string>{"first", "second"})) << i;
    EXPECT_EQ(mapped.params.GIF_Comments, whole.params.GIF_Comments) << i;
  }
  // Data that is no longer what the map says: the frame is refused, never read past its bytes.
  Bytes changed = bytes;
  // The cut takes the trailer and the end of the last frame, while the kept map still gives the
  // place that frame had in the longer data.
  changed.resize(changed.size() - 30);
  GifRead cut;
  ReadBytes(changed, 2, cut, true, &kept);
  EXPECT_TRUE(cut.aborted);
  changed = bytes;
  // The first 13 bytes, the signature and the screen descriptor, stay valid. All others become the
  // image separator, so any place in the map seems to start a frame, but the size behind it reads
  // 0x2C2C, or 11308, each way instead of 10x8.
  for (size_t at = 13; at < changed.size(); ++at) changed[at] = 0x2C;
  GifRead garbage;
  ReadBytes(changed, 1, garbage, true, &kept);
  EXPECT_TRUE(garbage.aborted);
}

// ---------------------------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  // The number of colours in the picture, and also the palette size when the case converts it to a
  // bilevel or palette image.
  int32_t colours;
  // The bits per sample asked of the writer and expected again from the reader.
  int32_t bits;
  bool interlaced;
};

const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 2, 1, false},
    {"TwoColoursOneBit", ie24RGB, 2, 1, false},
    {"OneBitWidth9", ie24RGB, 2, 1, false},
    {"Sixteen", ie24RGB, 16, 4, false},
    {"Palette8", ie24RGB, 200, 8, false},
    {"Interlaced", ie24RGB, 200, 8, true},
    {"PaletteImage", ie8p, 70, 8, true},
};

class GifWriteTest : public GifTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(GifWriteTest, OutsideDecodersReadTheSourcePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_TOOL("gifsicle");
  const WriteCase& c = GetParam();
  // The width depends on the case name, so renaming that case would quietly turn it into a
  // 61-pixel one. At one bit a pixel, 9 pixels fill one byte and leave a single pixel in the
  // second.
  const int32_t width = std::string(c.name) == "OneBitWidth9" ? 9 : 61;
  const auto picture = Picture(width, 23, c.colours);
  if (c.format != ie24RGB) {
    picture->PaletteColorCount = c.colours;
    ASSERT_TRUE(picture->ConvertToPixelFormat(c.format));
  }
  // Saving through the component instead of calling WriteGif also tests that the installed codec
  // is chosen by the file extension.
  TVavodIvIO io(*picture);
  io.Params().BitsPerSample = c.bits;
  io.Params().GIF_Interlaced = c.interlaced;
  const auto file = dir_ / "written.gif";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(SamePixelsAs(*picture, PillowDecode(file)));
  EXPECT_TRUE(SamePixelsAs(*picture, MagickDecode(file)));
  EXPECT_EQ(RunTool({"gifsicle", "--info", file.string()}), 0);
  GifRead back;
  ReadBytes(ReadFileBytes(file), 0, back);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(back.params.BitsPerSample, c.bits);
  EXPECT_EQ(back.params.GIF_Interlaced, c.interlaced);
  EXPECT_TRUE(SamePixelsAs(back.image, AsDecoded(*picture)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, GifWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GifTest, AlphaTakesTheLastEntryOfTheTable) {
  KESTRAVA_NEED_PILLOW();
  const auto picture = Picture(20, 10, 30);
  // In row 4 the odd columns become transparent and the even ones stay opaque, which is why pixels
  // 1 and 2 are looked at below.
  for (int32_t x = 0; x < 20; ++x) picture->SetAlpha(x, 4, x % 2 ? 0 : 255);
  TIOParamsVals params;
  const Bytes bytes = Written(*picture, params);
  EXPECT_TRUE(params.GIF_Transparent);
  // A global table of 256 entries; the graphic control names entry 255 transparent.
  EXPECT_EQ(bytes[10], 0xF7);
  const Bytes graphicControl = {0x21, 0xF9, 0x04};
  const auto control = std::search(bytes.begin(), bytes.end(), graphicControl.begin(), graphicControl.end());
  ASSERT_NE(control, bytes.end());
  // After the three bytes searched for come the flags, whose lowest bit switches transparency on,
  // two bytes of delay, and the transparent index at position 6.
  EXPECT_EQ(control[3] & 1, 1);
  EXPECT_EQ(control[6], 255);
  const auto file = dir_ / "alpha.gif";
  WriteFileBytes(file, bytes);
  GifRead back;
  ReadBytes(bytes, 0, back);
  ASSERT_TRUE(back.mask != nullptr);
  EXPECT_EQ(back.mask->GetPixel(1, 4), 0);
  EXPECT_EQ(back.mask->GetPixel(2, 4), 255);
  TakeMask(back);
  EXPECT_TRUE(SameVisiblePixels(back.image, PillowDecode(file, "RGBA")));
}

TEST_F(GifTest, LongCommentsAreSplitIntoSubBlocks) {
  KESTRAVA_NEED_TOOL("gifsicle");
  const auto picture = Picture(4, 4, 3);
  TIOParamsVals params;
  const std::string longLine(300, 'x');
  params.GIF_Comments = {"short", longLine};
  const auto file = dir_ / "comments.gif";
  WriteFileBytes(file, Written(*picture, params));
  GifRead back;
  ReadBytes(ReadFileBytes(file), 0, back);
  // The length of a sub-block is one byte, so 300 characters are stored as 255 and 45. The reader
  // returns one string for each sub-block, and so the two comments written come back as three.
  EXPECT_EQ(back.params.GIF_Comments, (std::vector<std::string>{"short", std::string(255, 'x'), std::string(45, 'x')}));
  // gifsicle shows the sub-blocks of the comment joined (Pillow reads no comment after the image).
  std::string info;
  ASSERT_EQ(RunTool({"gifsicle", "--info", file.string()}, &info), 0);
  EXPECT_NE(info.find("comment short" + longLine), std::string::npos) << info;
}

// ---------------------------------------------------------------------------------------------
// Frame insertion, counting, deletion and the loop block

TEST_F(GifTest, AppendedFramesMakeAnAnimationWithLocalTables) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("gifsicle");
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  // The frames are 8x6, 9x7, 10x8 and 11x9 with 4, 14, 24 and 34 colours, so a frame that lands in
  // the wrong place cannot match.
  for (int32_t k = 0; k < 4; ++k) frames.push_back(Picture(8 + k, 6 + k, 4 + 10 * k));
  TIOParamsVals params;
  // The old version is asked for on purpose: after the insertions the signature must read GIF89a,
  // the version that defines the graphic control extension.
  params.GIF_Version = "GIF87a";
  TMemoryStream stream;
  const Bytes first = Written(*frames[0], params);
  stream.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  for (int32_t k = 1; k < 4; ++k) {
    stream.Seek(0, soBeginning);
    // The page index is the place of the new frame. Here k equals the number of frames already
    // present, so each one goes to the end and the call returns k + 1.
    params.SetPageIndex(k);
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    EXPECT_EQ(InsertGifFrame(stream, *frames[static_cast<size_t>(k)], params, progress), k + 1);
    ASSERT_FALSE(aborted);
  }
  const auto file = dir_ / "four.gif";
  WriteFileBytes(file, StreamBytes(stream));
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  std::string info;
  ASSERT_EQ(RunTool({"gifsicle", "--info", file.string()}, &info), 0);
  EXPECT_NE(info.find("4 images"), std::string::npos) << info;
  size_t locals = 0;
  for (size_t at = info.find("local color table"); at != std::string::npos; at = info.find("local color table", at + 1))
    ++locals;
  // Three tables for four frames: the first uses the global table and each inserted one brings its
  // own.
  EXPECT_EQ(locals, 3u);
  for (int32_t k = 0; k < 4; ++k) {
    GifRead r;
    ReadBytes(bytes, k, r);
    ASSERT_FALSE(r.aborted) << k;
    EXPECT_TRUE(SamePixelsAs(r.image, AsDecoded(*frames[static_cast<size_t>(k)]))) << k;
  }
  // A frame inserted at 0 comes first.
  stream.Seek(0, soBeginning);
  // The stream holds four frames by now, so index 0 moves them all back by one; the width of 3
  // identifies the new frame, as the others are at least 8 wide.
  params.SetPageIndex(0);
  const auto extra = Picture(3, 2, 2);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  EXPECT_EQ(InsertGifFrame(stream, *extra, params, progress), 5);
  GifRead r;
  ReadBytes(StreamBytes(stream), 0, r);
  EXPECT_EQ(r.params.Width, 3);
  EXPECT_EQ(r.frames, 5);
}

TEST_F(GifTest, AFrameAddedAfterACutExtensionIsNotSwallowedByIt) {
  const auto first = Picture(5, 4, 3);
  const auto added = Picture(3, 2, 2);
  TIOParamsVals params;
  Bytes bytes = Written(*first, params);
  // The trailer gives way to a comment whose sub-block claims 16 bytes and holds 3.
  bytes.pop_back();
  // The sub-block lacks 13 of its 16 bytes. If the new frame simply followed, a reader would take
  // its first 13 bytes as comment text and miss the frame.
  bytes.insert(bytes.end(), {0x21, 0xFE, 16, 'a', 'b', 'c'});
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.Seek(0, soBeginning);
  params.SetPageIndex(1);
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ASSERT_EQ(InsertGifFrame(stream, *added, params, progress), 2);
  stream.Seek(0, soBeginning);
  EXPECT_EQ(CountGifFrames(stream), 2);
  GifRead r;
  ReadBytes(StreamBytes(stream), 1, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(SamePixelsAs(r.image, AsDecoded(*added)));
}

TEST_F(GifTest, DeletingAFrameReplacesTheFileWithTheOthers) {
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "anim.gif";
  ASSERT_TRUE(MakeAnimation(file));
  EXPECT_EQ(CountOrDeleteGifFrames(file.string(), -1, false), 3);
  // With the last argument false the call only tells how many frames would be left, which the next
  // line confirms by counting 3 again. An index of -1 just counts.
  EXPECT_EQ(CountOrDeleteGifFrames(file.string(), 1, false), 2);
  EXPECT_EQ(CountOrDeleteGifFrames(file.string(), -1, false), 3);
  EXPECT_EQ(CountOrDeleteGifFrames(file.string(), 1, true), 2);
  std::string frames;
  // The 10x8 frame is gone and the two others have kept their order and sizes.
  ASSERT_EQ(RunTool({"identify", "-format", "%wx%h ", file.string()}, &frames), 0);
  EXPECT_EQ(frames, "30x20 6x6 ");
  // Not a GIF: nothing happens.
  const auto other = dir_ / "other.gif";
  WriteFileBytes(other, Bytes{'P', 'N', 'G', 1, 2, 3});
  EXPECT_EQ(CountOrDeleteGifFrames(other.string(), 0, true), 0);
  EXPECT_EQ(ReadFileBytes(other), (Bytes{'P', 'N', 'G', 1, 2, 3}));
  TMemoryStream stream;
  FillStream(stream, ReadFileBytes(file));
  EXPECT_EQ(CountGifFrames(stream), 2);
  // Counting has to put the stream back where it was, so that a caller can go on to read the
  // image.
  EXPECT_EQ(stream.Position(), 0);
}

TEST_F(GifTest, TheLoopBlockIsAddedOnceAndTheScreenGrows) {
  KESTRAVA_NEED_TOOL("gifsicle");
  const auto picture = Picture(6, 5, 4);
  TIOParamsVals params;
  const auto file = dir_ / "loop.gif";
  WriteFileBytes(file, Written(*picture, params));
  ASSERT_TRUE(SetGifLoopCount(file.string(), 0, 0, 0));
  // The second call has to change the loop block that the first one added. The screen only grows:
  // 40 is more than the width of 6 and is taken, while 2 is less than the height of 5, which
  // stays, giving 40x5.
  ASSERT_TRUE(SetGifLoopCount(file.string(), 3, 40, 2));
  const Bytes bytes = ReadFileBytes(file);
  const std::string text(bytes.begin(), bytes.end());
  // Equal first and last positions rule out a second block; that there is one at all is shown by
  // the loop count gifsicle reports.
  EXPECT_EQ(text.find("NETSCAPE2.0"), text.rfind("NETSCAPE2.0"));
  std::string info;
  ASSERT_EQ(RunTool({"gifsicle", "--info", file.string()}, &info), 0);
  EXPECT_NE(info.find("logical screen 40x5"), std::string::npos) << info;
  EXPECT_NE(info.find("loop count 3"), std::string::npos) << info;
  const auto other = dir_ / "not.gif";
  WriteFileBytes(other, Bytes{1, 2, 3});
  EXPECT_FALSE(SetGifLoopCount(other.string(), 0, 0, 0));
  EXPECT_EQ(ReadFileBytes(other), (Bytes{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// Single rules and damaged files

// A one-frame GIF with the given global table and pixel indices (code size max(2, bits)).
Bytes HandMade(const std::vector<TIERGBTriple>& table, int32_t width, int32_t height, const Bytes& indices,
               int32_t transparent = -1) {
  // Finds the smallest power of two that holds the table: 2 entries give 1 bit, 4 give 2. The
  // header can only express such sizes, so a table of 3 colours would make a reader take the bytes
  // behind it as a fourth.
  int32_t bits = 1;
  while ((1 << bits) < static_cast<int32_t>(table.size())) ++bits;
  // Sizes are written as one byte and a zero, which limits width and height to 255. The table size
  // is stored as bits - 1, so 4 entries give the flag byte 0x81.
  Bytes out = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), 0, static_cast<uint8_t>(height), 0,
               static_cast<uint8_t>(0x80 | (bits - 1)), 0, 0};
  for (const TIERGBTriple& c : table) out.insert(out.end(), {c.r, c.g, c.b});
  // A graphic control of 4 bytes: the transparency flag, a delay of zero and the transparent
  // index, followed by the terminator.
  if (transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 1, 0, 0, static_cast<uint8_t>(transparent), 0});
  out.insert(out.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), 0, static_cast<uint8_t>(height), 0, 0});
  TMemoryStream data;
  // Height comes before width in this call. Its output must include the code size byte and the
  // closing empty sub-block, because only the trailer is added after it.
  GIFLZWCompress(data, height, width, bits, indices, false);
  const Bytes lzw = StreamBytes(data);
  out.insert(out.end(), lzw.begin(), lzw.end());
  out.push_back(0x3B);
  return out;
}

TEST_F(GifTest, WhiteThenBlackIsAColourFrame) {
  const TIERGBTriple black{0, 0, 0}, white{255, 255, 255};
  GifRead whiteFirst;
  ReadBytes(HandMade({white, black}, 3, 1, {0, 1, 0}), 0, whiteFirst);
  ASSERT_FALSE(whiteFirst.aborted);
  // A bilevel image takes 0 as black and 1 as white, so only a table in that order reads as ie1g;
  // the reversed one becomes 24-bit and keeps its colours.
  EXPECT_EQ(whiteFirst.image.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(whiteFirst.image.GetPixelAsRGB(0, 0), white);
  GifRead blackFirst;
  ReadBytes(HandMade({black, white}, 3, 1, {0, 1, 0}), 0, blackFirst);
  EXPECT_EQ(blackFirst.image.GetPixelFormat(), ie1g);
  EXPECT_EQ(blackFirst.image.GetPixelAsRGB(1, 0), white);
}

TEST_F(GifTest, ATransparentIndexNoPixelUsesGivesNoMask) {
  const std::vector<TIERGBTriple> table = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  GifRead unused;
  ReadBytes(HandMade(table, 3, 1, {0, 1, 0}, 3), 0, unused);
  // The parameters report what the file declares, while the mask depends on the pixels: index 3 is
  // declared in both files but only the second one uses it.
  EXPECT_TRUE(unused.params.GIF_Transparent);
  EXPECT_EQ(unused.mask, nullptr);
  GifRead used;
  ReadBytes(HandMade(table, 3, 1, {0, 3, 0}, 3), 0, used);
  ASSERT_NE(used.mask, nullptr);
  EXPECT_EQ(used.mask->GetPixel(1, 0), 0);
}

TEST_F(GifTest, DamagedFilesSetTheAbortFlag) {
  const std::vector<TIERGBTriple> two = {{0, 0, 0}, {9, 9, 9}};
  GifRead beyond;
  // The code size is at least 2 bits even for two colours, so index 3 can be coded correctly and
  // is found to lie beyond the table only when colours are looked up. The pixel then comes out
  // black.
  ReadBytes(HandMade(two, 3, 1, {0, 3, 1}), 0, beyond);
  EXPECT_TRUE(beyond.aborted);
  EXPECT_EQ(beyond.image.GetPixelAsRGB(1, 0), (TIERGBTriple{0, 0, 0}));
  GifRead notGif;
  ReadBytes(Bytes{'G', 'I', 'X', '8', '9', 'a'}, 0, notGif);
  EXPECT_TRUE(notGif.aborted);
  const auto picture = Picture(40, 30, 0);
  TIOParamsVals params;
  const Bytes whole = Written(*picture, params);
  const size_t dataStart = whole.size() - 40;  // somewhere inside the image data
  for (size_t n = 0; n < whole.size(); ++n) {
    GifRead r;
    // Each prefix is a vector of exactly n bytes, beginning with the empty one, so the reader
    // meets an end of data at every possible place.
    ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 0, r);
    // Cuts in the last 40 bytes are read too but not judged, since they may take away no more than
    // the trailer or the end of the pixel data.
    if (n < dataStart) {
      EXPECT_TRUE(r.aborted) << n;
    }
  }
}

}  // namespace
}  // namespace kestrava::test
