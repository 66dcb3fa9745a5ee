// Bitmaps for the outside recognisers (see tool_bitmap.h).
#include "app/recognise/tool_bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

namespace {

// Names drawn before giving up (each clash with an existing file draws again).
constexpr int32_t kNameTries = 100;
constexpr uint32_t kFileNumberLimit = 1410065408u;

}  // namespace

uint32_t ToolFileNumber() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, kFileNumberLimit - 1)(generator);
}

void ToRecogniserFormat(TIEBitmap& image) {
  const TIEPixelFormat format = image.GetPixelFormat();
  if (format != ie1g && format != ie8g && format != ie24RGB) image.ConvertToPixelFormat(ie24RGB);
}

std::string WriteToolBitmap(TIEBitmap& image, const std::string& folder, const std::string& prefix) {
  for (int32_t attempt = 0; attempt < kNameTries; ++attempt) {
    const std::string name = folder + prefix + "-" + std::to_string(ToolFileNumber()) + "_tmp.bmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {};
    }
    bool written = false;
    {
      THandleStream stream(fd, true);
      TVavodIvIO io(image);
      // The file keeps the image's own depth: 1 bit, 8 bits of grey or 24 bits of colour.
      const bool colour = image.GetPixelFormat() == ie24RGB;
      io.Params().BitsPerSample = image.GetPixelFormat() == ie1g ? 1 : 8;
      io.Params().SamplesPerPixel = colour ? 3 : 1;
      try {
        io.SaveToStreamBMP(stream);
        written = !io.Aborting;
      } catch (const std::exception&) {
        written = false;
      }
    }
    if (written) return name;
    ::unlink(name.c_str());
    return {};
  }
  return {};
}
