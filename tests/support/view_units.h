// The imaging units started the way the program starts them: every unit's hooks in their slots
// (IERegisterViewUnits), then the shared start-up. Test suites and benchmarks that make views
// start the units so, and stop them afterwards; starts and stops are counted, so suites may
// overlap. Header-only, so that only test programs that use it link the views.
#pragma once

#include "core/iestartup.h"
#include "views/ieviewunit.h"

namespace kestrava::test {

inline void StartViewUnits() {
  IERegisterViewUnits();
  IEStaticInit();
}

inline void StopViewUnits() { IEStaticFinalize(); }

}  // namespace kestrava::test
