// Video through the input/output components: AVI files written by ffmpeg in several codecs
// read frame by frame (in order and out of order) and compared with ffmpeg's own frames; AVI
// files we write read back by ffprobe and ffmpeg; every frame of an AVI or another video as
// pages of the strip, and the strip saved as an AVI; files without video.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/iocount.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "io/video_codec_dialog.h"
#include "tests/io/io_test_support.h"
#include "tests/support/folder_contents.h"
#include "tests/support/video_probe.h"

namespace kestrava::test {
namespace {

class VideoTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // A test picture of frames (each one different) written by ffmpeg with the arguments.
  std::string Made(const std::string& name, int frames, const std::string& rate, const std::vector<std::string>& coding) {
    std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=48x32:rate=" + rate, "-frames:v", std::to_string(frames)};
    argv.insert(argv.end(), coding.begin(), coding.end());
    argv.push_back(Path(name));
    return RunTool(argv) == 0 ? Path(name) : std::string();
  }
  // Every frame of the file as ffmpeg decodes it.
  std::vector<QImage> FfmpegFrames(const std::string& file, bool alpha = false) {
    const auto folder = dir_ / ("frames-" + std::to_string(++extractions_));
    std::filesystem::create_directory(folder);
    std::vector<QImage> frames;
    if (RunTool({"ffmpeg", "-loglevel", "error", "-i", file, "-fps_mode", "passthrough", "-pix_fmt",
                 alpha ? "rgba" : "rgb24", (folder / "f%04d.png").string()}) != 0)
      return frames;
    for (int i = 1;; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%04d.png", i);
      QImage image(QString::fromStdString((folder / name).string()));
      if (image.isNull()) break;
      frames.push_back(image);
    }
    return frames;
  }
  TempDir dir_;
  int extractions_ = 0;
};

// The largest and the mean difference of a colour sample between the image and ffmpeg's frame.
struct Difference {
  int largest = 255;
  double mean = 255;
};

Difference Compare(TIEBitmap& image, const QImage& expected) {
  Difference d;
  if (image.GetWidth() != expected.width() || image.GetHeight() != expected.height()) return d;
  d.largest = 0;
  int64_t total = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      const QRgb e = expected.pixel(x, y);
      for (const int diff : {std::abs(c.r - qRed(e)), std::abs(c.g - qGreen(e)), std::abs(c.b - qBlue(e))}) {
        d.largest = std::max(d.largest, diff);
        total += diff;
      }
    }
  d.mean = static_cast<double>(total) / (3.0 * image.GetWidth() * image.GetHeight());
  return d;
}

// A frame of its own for index i: colours by position and frame.
void DrawFrame(TIEBitmap& image, int32_t width, int32_t height, int32_t i) {
  image.Allocate(width, height, ie24RGB);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      image.SetPixel24(x, y, static_cast<uint32_t>((x * 9 + i * 40) & 0xFF) | uint32_t((y * 13) & 0xFF) << 8 |
                                 uint32_t((x + y + i * 70) & 0xFF) << 16);
}

struct ReadCase {
  const char* name;
  std::vector<std::string> coding;
  const char* rate;
  int32_t delay;     // AVI_FrameDelayTime
  int largest;       // difference allowed against ffmpeg's decode
};

TEST_F(VideoTest, AviFramesAsFfmpegDecodesThem) {
  const ReadCase cases[] = {
      {"Uncompressed", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, "15", 66, 0},
      {"Ffv1", {"-c:v", "ffv1"}, "30000/1001", 33, 0},
      // Key frames every third frame, so that reading out of order seeks.
      {"Mpeg4", {"-c:v", "mpeg4", "-g", "3", "-q:v", "3"}, "25", 40, 48},
      {"MotionJpeg", {"-c:v", "mjpeg", "-q:v", "3"}, "25", 40, 48},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Made(std::string(c.name) + ".avi", 7, c.rate, c.coding);
    ASSERT_FALSE(file.empty());
    const std::vector<QImage> expected = FfmpegFrames(file);
    ASSERT_EQ(expected.size(), 7u);
    TVavodIvIO io;
    int finishes = 0;
    io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
    ASSERT_EQ(io.OpenAviForReading(file), 7);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().AVI_FrameCount, 7);
    EXPECT_EQ(io.Params().AVI_FrameDelayTime, c.delay);
    for (const uint32_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 5u, 1u, 4u}) {
      io.LoadAviFrame(i);
      ASSERT_FALSE(io.Aborting) << "frame " << i;
      const Difference d = Compare(*io.GetIEBitmap(), expected[i]);
      EXPECT_LE(d.largest, c.largest) << "frame " << i;
      EXPECT_LT(d.mean, c.largest == 0 ? 0.001 : 2.0) << "frame " << i;
    }
    EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(io.Params().BitsPerSample, 8);
    EXPECT_EQ(io.Params().SamplesPerPixel, 3);
    EXPECT_EQ(io.Params().DpiX, 300);
    // Past the last frame: nothing changes, the finish is still reported.
    finishes = 0;
    io.LoadAviFrame(7);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(finishes, 1);
    EXPECT_LE(Compare(*io.GetIEBitmap(), expected[4]).largest, c.largest);
    io.CloseAvi();
    io.LoadAviFrame(0);
    EXPECT_LE(Compare(*io.GetIEBitmap(), expected[4]).largest, c.largest);
  }
}

TEST_F(VideoTest, AviByNameLoadsTheFrameOfImageIndex) {
  const std::string file = Made("clip.avi", 4, "25", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  ASSERT_FALSE(file.empty());
  const std::vector<QImage> expected = FfmpegFrames(file);
  ASSERT_EQ(expected.size(), 4u);
  TVavodIvIO io;
  io.Params().ImageIndex = 2;
  int finishes = 0;
  io.OnFinishWork = [&](TVavodIvIO&) { ++finishes; };
  io.LoadFromFile(file);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(io.Params().FileType, ioAVI);
  EXPECT_EQ(io.Params().FileName, file);
  EXPECT_EQ(Compare(*io.GetIEBitmap(), expected[2]).largest, 0);
}

TEST_F(VideoTest, FilesWithoutVideoAreRefused) {
  const std::string sound = Path("sound.avi");
  ASSERT_EQ(RunTool({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.2", "-c:a", "pcm_s16le",
                     sound}),
            0);
  WriteFileBytes(dir_ / "noise.avi", std::vector<unsigned char>(4096, 0x41));
  for (const std::string& file : {sound, Path("noise.avi"), Path("missing.avi")}) {
    SCOPED_TRACE(file);
    TVavodIvIO io;
    EXPECT_EQ(io.OpenAviForReading(file), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.OpenMediaFileForReading(file), 0);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(IECountFileFrames(file), 0);
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFile(file);
    EXPECT_TRUE(strip.GetMIO().Aborting);
    EXPECT_EQ(strip.ImageCount(), 0);
  }
}

TEST_F(VideoTest, WrittenAvisReadBackInFfmpeg) {
  struct Case {
    const char* name;
    const char* codec;
    bool alpha;
    const char* codecName;  // as ffprobe names it
    const char* pixelFormat;
    bool lossless;
    bool palette = false;  // the parameters say 8 bits and 1 sample: palette frames
  };
  const Case cases[] = {
      {"Uncompressed", "", false, "rawvideo", "bgr24", true},
      {"UncompressedWithAlpha", "DIB ", true, "rawvideo", "bgra", true},
      {"Ffv1", "FFV1", false, "ffv1", nullptr, true},
      {"MotionJpeg", "MJPG", false, "mjpeg", nullptr, false},
      // Palette frames (they were written as 24-bit colour), each with its own palette.
      {"UncompressedPalette", "", false, "rawvideo", "pal8", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".avi");
    WriteFileBytes(file, {'o', 'l', 'd'});
    TVavodIvIO io;
    io.Params().Width = 40;
    io.Params().Height = 24;
    if (c.palette) {
      io.Params().BitsPerSample = 8;
      io.Params().SamplesPerPixel = 1;
    }
    io.CreateAviForWriting(file, 15, c.codec);
    ASSERT_FALSE(io.Aborting);
    std::vector<std::unique_ptr<TIEBitmap>> written;
    for (int32_t i = 0; i < 3; ++i) {
      DrawFrame(*io.GetIEBitmap(), 40, 24, i);
      // A palette frame of its own colours, which the frame must keep.
      if (c.palette) {
        ASSERT_TRUE(io.GetIEBitmap()->ConvertToPixelFormat(ie8p));
      }
      if (c.alpha) {
        TIEBitmap* alpha = io.GetIEBitmap()->GetAlphaChannel();
        for (int32_t y = 0; y < 24; ++y)
          for (int32_t x = 0; x < 40; ++x) alpha->GetScanline(y)[x] = static_cast<uint8_t>(x * 6 + i);
      }
      io.AppendAviFrame();
      ASSERT_FALSE(io.Aborting);
      written.push_back(std::make_unique<TIEBitmap>());
      written.back()->Assign(io.GetIEBitmap());
    }
    // Until the AVI is closed the old file stays.
    EXPECT_EQ(ReadFileBytes(file).size(), 3u);
    io.CloseAvi();
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(ProbeVideoStream(file, "codec_name"), c.codecName);
    if (c.pixelFormat != nullptr) { EXPECT_EQ(ProbeVideoStream(file, "pix_fmt"), c.pixelFormat); }
    EXPECT_EQ(ProbeVideoStream(file, "nb_read_frames"), "3");
    EXPECT_EQ(ProbeVideoStream(file, "width"), "40");
    EXPECT_EQ(ProbeVideoStream(file, "r_frame_rate"), "15/1");
    const std::vector<QImage> frames = FfmpegFrames(file, c.alpha);
    ASSERT_EQ(frames.size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
      const Difference d = Compare(*written[static_cast<size_t>(i)], frames[static_cast<size_t>(i)]);
      EXPECT_EQ(d.largest == 0, c.lossless) << "frame " << i;
      EXPECT_LT(d.mean, 8) << "frame " << i;
      if (c.alpha) { EXPECT_EQ(qAlpha(frames[static_cast<size_t>(i)].pixel(10, 5)), 60 + i); }
    }
  }
  // A codec without an encoder, and no rate: nothing is begun, no file made.
  TVavodIvIO io;
  io.Params().Width = 40;
  io.Params().Height = 24;
  io.CreateAviForWriting(Path("zzzz.avi"), 15, "ZZZZ");
  EXPECT_TRUE(io.Aborting);
  io.CreateAviForWriting(Path("norate.avi"), 0, "");
  EXPECT_TRUE(io.Aborting);
  io.AppendAviFrame();
  io.CloseAvi();
  EXPECT_FALSE(std::filesystem::exists(Path("zzzz.avi")));
  EXPECT_FALSE(std::filesystem::exists(Path("norate.avi")));
}

// An AVI closed before its first frame is no video: the file it was to replace stays as it
// was, no file of the writer is left beside it, and the close says it failed.
TEST_F(VideoTest, AnAviClosedWithoutAFrameReplacesNothing) {
  const std::string file = Path("empty.avi");
  WriteFileBytes(file, {'o', 'l', 'd'});
  TVavodIvIO io;
  io.Params().Width = 40;
  io.Params().Height = 24;
  io.CreateAviForWriting(file, 15, "");
  ASSERT_FALSE(io.Aborting);
  io.CloseAvi();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadFileBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".kestrava-avi-"), std::string::npos) << entry.path();
}

// Without a codec the user is asked, over the encoders of this FFmpeg (uncompressed first,
// each code once): the codec chosen is the one written, a codec named is not asked for, and
// Cancel begins nothing, writes nothing and sets the abort flag; the strip's save asks alike.
TEST_F(VideoTest, WithoutACodecTheUserChoosesOne) {
  const std::vector<TVideoEncoder>& offered = TVideoWriter::AviEncoders();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front().FourCC, "DIB ");
  std::set<std::string> codes;
  for (const TVideoEncoder& codec : offered) EXPECT_TRUE(codes.insert(codec.FourCC).second) << codec.FourCC;
  for (const char* wanted : {"FFV1", "MJPG"}) EXPECT_EQ(codes.count(wanted), 1u) << wanted;
  int asked = 0;
  std::string answer;  // a code not offered cancels
  const struct TChooserReset {
    ~TChooserReset() { IESetVideoCodecDialog({}); }
  } reset;
  IESetVideoCodecDialog([&](TIEVideoCodecRequest& request) {
    ++asked;
    EXPECT_EQ(request.Codecs.size(), offered.size());
    EXPECT_EQ(request.Chosen, 0u);
    const auto at = std::ranges::find(request.Codecs, answer, &TVideoEncoder::FourCC);
    if (at == request.Codecs.end()) return false;
    request.Chosen = static_cast<size_t>(at - request.Codecs.begin());
    return true;
  });
  struct Case {
    const char* name;
    const char* named;      // the codec the caller names
    const char* answer;     // the user's
    int asked;
    const char* codecName;  // as ffprobe names it; nullptr: nothing written
  };
  const Case cases[] = {
      {"Chosen", "", "FFV1", 1, "ffv1"},
      {"ChosenUncompressed", "", "DIB ", 1, "rawvideo"},
      {"Named", "MJPG", "FFV1", 0, "mjpeg"},
      {"Cancelled", "", "none", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".avi");
    answer = c.answer;
    asked = 0;
    TVavodIvIO io;
    io.Params().Width = 40;
    io.Params().Height = 24;
    io.CreateAviForWriting(file, 10, c.named);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(io.Aborting, c.codecName == nullptr);
    for (int32_t i = 0; i < 2; ++i) {
      DrawFrame(*io.GetIEBitmap(), 40, 24, i);
      io.AppendAviFrame();
    }
    io.CloseAvi();
    if (c.codecName == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    EXPECT_EQ(ProbeVideoStream(file, "codec_name"), c.codecName);
    EXPECT_EQ(ProbeVideoStream(file, "nb_read_frames"), "2");
  }
  // The files written, and nothing beside them.
  EXPECT_EQ(FolderContents(dir_.path()), (std::vector<std::string>{"Chosen.avi", "ChosenUncompressed.avi", "Named.avi"}));

  TIEMViewStore strip;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(strip.InsertImage(i));
    TIEBitmap picture;
    DrawFrame(picture, 36, 20, i);
    ASSERT_TRUE(strip.SetImage(i, picture));
  }
  const std::string file = Path("strip.avi");
  WriteFileBytes(file, {'o', 'l', 'd'});
  answer = "none";
  strip.GetMIO().SaveToFile(file);
  EXPECT_TRUE(strip.GetMIO().Aborting);
  EXPECT_EQ(ReadFileBytes(file).size(), 3u);
  answer = "FFV1";
  strip.GetMIO().SaveToFile(file);
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  EXPECT_EQ(ProbeVideoStream(file, "codec_name"), "ffv1");
  EXPECT_EQ(ProbeVideoStream(file, "nb_read_frames"), "3");
  EXPECT_EQ(FolderContents(dir_.path()).size(), 4u);
}

TEST_F(VideoTest, AviFramesBecomePagesOfTheStrip) {
  const std::string file = Made("pages.avi", 5, "25", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  ASSERT_FALSE(file.empty());
  const std::vector<QImage> expected = FfmpegFrames(file);
  ASSERT_EQ(expected.size(), 5u);
  TIEMViewStore strip;
  ASSERT_TRUE(strip.InsertImage(0));
  strip.SetSelectedImage(0);
  TVavodIvMIO& mio = strip.GetMIO();
  int finishes = 0;
  mio.OnFinishWork = [&](TVavodIvMIO&) { ++finishes; };
  mio.LoadFromFile(file);
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  EXPECT_EQ(finishes, 1);
  ASSERT_EQ(strip.ImageCount(), 6);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    EXPECT_EQ(Compare(page, expected[static_cast<size_t>(i)]).largest, 0);
    EXPECT_EQ(strip.GetImageDelayTime(i), 40);
    const TIOParamsVals& p = *mio.GetParams(i);
    EXPECT_EQ(p.GIF_DelayTime, 4);
    EXPECT_EQ(p.FileType, ioAVI);
    EXPECT_EQ(p.FileName, file);
    EXPECT_EQ(p.ImageIndex, i);
  }
  EXPECT_EQ(strip.ImageOriginalWidth(5), 0);
}

TEST_F(VideoTest, OtherVideosFrameByFrameAndAsPages) {
  const std::string file = Made("clip.mp4", 10, "25", {"-c:v", "mpeg4", "-q:v", "2", "-g", "4"});
  ASSERT_FALSE(file.empty());
  const std::vector<QImage> expected = FfmpegFrames(file);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(IECountFileFrames(file), 10);
  TVavodIvIO io;
  ASSERT_EQ(io.OpenMediaFileForReading(file), 10);
  EXPECT_FALSE(io.Aborting);
  EXPECT_TRUE(io.IsMediaFileOpen());
  EXPECT_EQ(io.Params().Width, 48);
  for (const int32_t i : {3, 0, 9, 4}) {
    io.LoadMediaFileFrame(i);
    EXPECT_FALSE(io.Aborting);
    EXPECT_LT(Compare(*io.GetIEBitmap(), expected[static_cast<size_t>(i)]).mean, 2.0) << i;
    EXPECT_EQ(io.Params().MediaFile_FrameDelayTime, 40);
    EXPECT_EQ(io.Params().ImageIndex, i);
  }
  io.CloseMediaFile();
  EXPECT_FALSE(io.IsMediaFileOpen());

  TIEMViewStore strip;
  strip.GetMIO().LoadFromFile(file);
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  ASSERT_EQ(strip.ImageCount(), 10);
  EXPECT_EQ(strip.GetImageDelayTime(9), 40);
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(7, page));
  EXPECT_LT(Compare(page, expected[7]).mean, 2.0);
}

TEST_F(VideoTest, TheStripSavedAsAnAvi) {
  struct Case {
    int32_t delay;
    const char* rate;
  };
  const Case cases[] = {{40, "25/1"}, {30, "33/1"}, {0, "1000/1"}, {1500, "2/3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    TIEMViewStore strip;
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(strip.InsertImage(i));
      TIEBitmap picture;
      // The last page is of another size: it is stretched to the first page's.
      DrawFrame(picture, i == 2 ? 20 : 36, i == 2 ? 10 : 20, i);
      ASSERT_TRUE(strip.SetImage(i, picture));
      strip.SetImageDelayTime(i, c.delay);
    }
    const std::string file = Path("strip" + std::to_string(c.delay) + ".avi");
    strip.GetMIO().SaveToFile(file);
    ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
    EXPECT_EQ(ProbeVideoStream(file, "nb_read_frames"), "3");
    EXPECT_EQ(ProbeVideoStream(file, "r_frame_rate"), c.rate);
    EXPECT_EQ(ProbeVideoStream(file, "height"), "20");
    const std::vector<QImage> frames = FfmpegFrames(file);
    ASSERT_EQ(frames.size(), 3u);
    for (int32_t i = 0; i < 2; ++i) {
      TIEBitmap page;
      ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
      EXPECT_EQ(Compare(page, frames[static_cast<size_t>(i)]).largest, 0) << i;
    }
  }
  // A codec that cannot be had leaves the file as it was.
  TIEMViewStore strip;
  ASSERT_TRUE(strip.InsertImage(0));
  TIEBitmap picture;
  DrawFrame(picture, 8, 8, 0);
  ASSERT_TRUE(strip.SetImage(0, picture));
  const std::string kept = Path("kept.avi");
  WriteFileBytes(kept, {'o', 'l', 'd'});
  strip.GetMIO().SaveToFileAVI(kept, "ZZZZ");
  EXPECT_TRUE(strip.GetMIO().Aborting);
  EXPECT_EQ(ReadFileBytes(kept).size(), 3u);
}

}  // namespace
}  // namespace kestrava::test
