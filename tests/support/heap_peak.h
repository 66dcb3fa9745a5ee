// The peak of live heap memory while a piece of code runs, for the tests that bound what a
// hostile file can make the program allocate. Measured through the address sanitizer's
// allocation hooks, so it counts every malloc and operator new of the process, byte for byte;
// the test build always has the sanitizer, other builds report the meter as unavailable.
#pragma once

#include <cstdint>

namespace kestrava::test {

class HeapPeak {
 public:
  // True when the build can measure (tests skip otherwise).
  static bool Available();
  // Starts measuring: live bytes count from 0 here. One meter at a time.
  HeapPeak();
  ~HeapPeak();
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;
  // The most bytes that were live at once above the start (memory freed that was allocated
  // before the start may make the live count go below 0; the peak is never below 0).
  int64_t Peak() const;
};

}  // namespace kestrava::test
