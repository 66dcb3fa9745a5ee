// No room for a new large picture, standing in for a machine whose memory and temporary disk
// are nearly used up: every new image goes to the temporary disk, which takes no file larger
// than diskBytes, and memory is refused to every block that the memory check looks at (64 MB
// and more). Smaller images still work, as they do on such a machine. All is put back when the
// object goes.
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "tests/support/file_size_limit.h"

namespace kestrava::test {

class NoRoomForLargePictures {
 public:
  explicit NoRoomForLargePictures(int64_t diskBytes = 0)
      : threshold_(IEMemoryThresholdOverride),
        reported_(IEReportedMemory),
        reserve_(IEMemoryReserve),
        disk_(diskBytes) {
    IEMemoryThresholdOverride = 0;
    IEReportedMemory = int64_t{256} << 20;
    IEMemoryReserve = int64_t{256} << 20;
  }
  ~NoRoomForLargePictures() {
    IEMemoryThresholdOverride = threshold_;
    IEReportedMemory = reported_;
    IEMemoryReserve = reserve_;
  }
  NoRoomForLargePictures(const NoRoomForLargePictures&) = delete;
  NoRoomForLargePictures& operator=(const NoRoomForLargePictures&) = delete;

 private:
  int64_t threshold_, reported_, reserve_;
  FileSizeLimit disk_;
};

}  // namespace kestrava::test
