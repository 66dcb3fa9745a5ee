// A process-wide setting changed for the life of one object and put back afterwards, so that a
// test can switch a global (colour management, allocation limits, the quantizer's method)
// without leaking the change into the tests after it. Header-only: the test programs are built
// from *_test.cpp files alone.
#pragma once

namespace kestrava::test {

template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& target, T value) : target_(target), saved_(target) { target = value; }
  ~ScopedValue() { target_ = saved_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace kestrava::test
