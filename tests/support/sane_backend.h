// SANE's "test" backend for the scanning tests and benchmarks: a private configuration folder
// whose dll.conf lists that backend alone (or nothing), set as SANE_CONFIG_DIR while the object
// lives, so that the system's configuration is never read; scanimage run directly on the same
// options as the oracle; and the comparison of a scanned image with scanimage's PNM output.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/iebitmap.h"
#include "io/acquire_device.h"
#include "tests/support/pnm_image.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// An option as scanimage takes it: --name=value.
using SaneOptions = std::vector<std::pair<std::string, std::string>>;

class PrivateSane {
 public:
  // withTestBackend off: a configuration that lists no backend at all (no device is found).
  // The folder is the same for the whole test program (SANE looks its configuration folder up
  // once per process); each object writes its dll.conf and puts back the one before when it goes.
  explicit PrivateSane(bool withTestBackend = true) : env_("SANE_CONFIG_DIR", Folder().string()) {
    KeepTestBackendLoaded();
    std::ifstream in(Folder() / "dll.conf");
    std::getline(in, before_, '\0');
    std::ofstream(Folder() / "dll.conf") << (withTestBackend ? "test\n" : "");
  }
  ~PrivateSane() { std::ofstream(Folder() / "dll.conf") << before_; }
  PrivateSane(const PrivateSane&) = delete;
  PrivateSane& operator=(const PrivateSane&) = delete;

  static const std::filesystem::path& Folder() {
    static const TempDir folder;
    return folder.path();
  }

 private:
  // SANE unloads its backends whenever it stops, and the test backend's blocks then have no
  // owner the leak checker could follow. Held loaded, it keeps its state as a running program
  // (which starts SANE once) would.
  static void KeepTestBackendLoaded() {
    static void* const held = [] {
      for (const char* name : {"/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", "libsane-test.so.1"})
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_NODELETE)) return handle;
      return static_cast<void*>(nullptr);
    }();
    (void)held;
  }

  ScopedEnv env_;
  std::string before_;
};

// The options of one page: mode, depth, resolution and test picture, then more.
inline SaneOptions ScanOptions(const char* mode, const char* depth, const char* dpi, const char* picture,
                               SaneOptions more = {}) {
  SaneOptions options{{"mode", mode}, {"depth", depth}, {"resolution", dpi}, {"test-picture", picture}};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The options of the feeder's ten small pages, then more.
inline SaneOptions FeederOptions(SaneOptions more = {}) {
  SaneOptions options{{"source", "Automatic Document Feeder"}, {"resolution", "25"}, {"test-picture", "Grid"}};
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The scanner settings show their dialog, which sets the options as the user would.
inline void SetOptionsByDialog(TIETWainParams& settings, const SaneOptions& options) {
  settings.VisibleDialog = true;
  settings.OnShowDialog = [options](TIEAcquireDevice& device) {
    for (const auto& [name, value] : options) {
      TIEAcquireError error;
      EXPECT_TRUE(device.SetFromText(name, value, error)) << name << ": " << error.Text;
    }
    return true;
  };
}

inline std::vector<std::string> ScanImageCommand(const std::string& device, const SaneOptions& options) {
  std::vector<std::string> argv{"scanimage", "-d", device, "--format=pnm"};
  for (const auto& [name, value] : options) argv.push_back("--" + name + "=" + value);
  return argv;
}

// scanimage's exit code. It runs with the test backend's reader threads cancelled only at their
// cancellation points (DeferredCancelLibrary): cancelled anywhere, as SANE has them, a reader
// now and then held the allocator's or the dynamic loader's lock as it was stopped, and
// scanimage waited for that lock for ever, as it ended or between two pages of a batch (3 to 6
// runs in 1,200 on a loaded machine). Should a run still hang, it is ended after a minute and
// counts as done; what it wrote is what the test compares.
inline int RunScanImage(const std::vector<std::string>& argv) {
  const ScopedEnv preload("LD_PRELOAD", DeferredCancelLibrary());
  const int code = RunToolWithin(argv, std::chrono::minutes(1));
  return code == kToolKilled ? 0 : code;
}

// scanimage's one page into file; its exit code.
inline int ScanImage(const std::string& device, const SaneOptions& options, const std::filesystem::path& file) {
  std::vector<std::string> argv = ScanImageCommand(device, options);
  argv.push_back("--output-file=" + file.string());
  return RunScanImage(argv);
}

// scanimage's batch (every page of a feeder) into folder/p1.pnm, p2.pnm ...; its exit code.
inline int ScanImageBatch(const std::string& device, const SaneOptions& options, const std::filesystem::path& folder) {
  std::vector<std::string> argv = ScanImageCommand(device, options);
  argv.push_back("--batch=" + (folder / "p%d.pnm").string());
  return RunScanImage(argv);
}

// "" when the image holds the PNM's pixels exactly, else what differs first. 1-bit images are
// compared with P4 (black and white), 8- and 16-bit grey with P5, 24- and 48-bit colour with P6.
inline std::string DiffersFromPnm(TIEBitmap& image, const PnmImage& pnm) {
  if (image.GetWidth() != pnm.width || image.GetHeight() != pnm.height)
    return "size " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()) + " vs " +
           std::to_string(pnm.width) + "x" + std::to_string(pnm.height);
  const TIEPixelFormat format = image.GetPixelFormat();
  const int32_t channels = format == ie24RGB || format == ieRGB48 ? 3 : 1;
  const int32_t bytes = format == ie16g || format == ieRGB48 ? 2 : 1;
  if (channels != pnm.channels || bytes != pnm.bytesPerSample || (format != ie1g && format != ie8g && format != ie16g &&
                                                                   format != ie24RGB && format != ieRGB48))
    return "pixel format " + std::to_string(format) + " vs " + std::to_string(pnm.channels) + " channels of " +
           std::to_string(pnm.bytesPerSample) + " bytes";
  for (int32_t y = 0; y < pnm.height; ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < pnm.width; ++x) {
      const uint8_t* want = pnm.At(x, y);
      for (int32_t c = 0; c < channels; ++c) {
        uint32_t ours = 0, theirs = 0;
        if (format == ie1g) {
          ours = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
          theirs = want[0];
        } else if (bytes == 1) {
          // The image holds blue, green, red; the PNM red, green, blue.
          ours = row[x * channels + (channels == 3 ? 2 - c : 0)];
          theirs = want[c];
        } else {
          uint16_t word = 0;
          std::memcpy(&word, row + 2 * (x * channels + c), 2);
          ours = word;
          theirs = uint32_t(want[2 * c]) << 8 | want[2 * c + 1];
        }
        if (ours != theirs)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " sample " + std::to_string(c) + ": " +
                 std::to_string(ours) + " vs " + std::to_string(theirs);
      }
    }
  }
  return {};
}

}  // namespace kestrava::test
