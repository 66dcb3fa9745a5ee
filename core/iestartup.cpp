// Start-up and shutdown of the imaging units (see iestartup.h). One mutex, made with the
// program, guards the count and the hooks, so no marker has to tell whether it exists yet.
#include "core/iestartup.h"

#include <array>
#include <mutex>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/ieencoders.h"

namespace {

// Keeps a table of start and stop hooks, one pair per unit, and runs them on the first start and
// the last stop. The table, count and mutex are function-local statics, built on first use, so
// they exist whenever a caller arrives. Hooks set after the first start are not run by later
// nested starts.
struct Hooks {
  TIEUnitHook start = nullptr;
  TIEUnitHook stop = nullptr;
};

void StartGrayWeights() {
  IEGrayWeightRed = 21;
  IEGrayWeightGreen = 71;
  IEGrayWeightBlue = 8;
}

void StartUtilities() {
  IEMemoryThresholdOverride = -1;
  IEFileFallback = true;
  IESegmentedAllocation = true;
  IECosineTable();
}

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::array<Hooks, IEUnitCount>& Table() {
  static std::array<Hooks, IEUnitCount> table = [] {
    std::array<Hooks, IEUnitCount> t{};
    t[static_cast<size_t>(TIEUnit::GrayWeights)] = {StartGrayWeights, nullptr};
    t[static_cast<size_t>(TIEUnit::Utilities)] = {StartUtilities, nullptr};
    return t;
  }();
  return table;
}

int32_t& Count() {
  static int32_t count = 0;
  return count;
}

}  // namespace

void IESetUnitHooks(TIEUnit unit, TIEUnitHook start, TIEUnitHook stop) {
  std::lock_guard<std::mutex> guard(Lock());
  // Replaces both hooks of the slot, including those the table was built with.
  Table()[static_cast<size_t>(unit)] = {start, stop};
}

void IEStaticInit() {
  // The lock is held while the hooks run, so a hook must not call the functions of this unit:
  // std::mutex is not recursive.
  std::lock_guard<std::mutex> guard(Lock());
  if (Count()++ != 0) return;
  for (const Hooks& hooks : Table()) {
    if (hooks.start != nullptr) hooks.start();
  }
}

void IEStaticFinalize() {
  std::lock_guard<std::mutex> guard(Lock());
  // Testing for 0 first keeps an unmatched stop from making the count negative.
  if (Count() == 0 || --Count() != 0) return;
  const auto& table = Table();
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->stop != nullptr) it->stop();
  }
}

int32_t IEStaticInitCount() {
  std::lock_guard<std::mutex> guard(Lock());
  return Count();
}
