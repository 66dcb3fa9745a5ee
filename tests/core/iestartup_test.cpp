// Tests of the imaging units' start and stop: hooks run once in slot order for nested starts,
// stops run in reverse order only at the last stop, a stop without a start does nothing, and
// the core's own hooks set the grey weights and build the cosine table.
#include <gtest/gtest.h>

#include <string>

#include "core/iecolorspace.h"
#include "core/ieencoders.h"
#include "core/iestartup.h"

namespace {

std::string g_trace;

TEST(Startup, HooksRunOnceInOrderAndStopInReverse) {
  IESetUnitHooks(TIEUnit::InputOutput, [] { g_trace += "io+"; }, [] { g_trace += "io-"; });
  IESetUnitHooks(TIEUnit::Views, [] { g_trace += "view+"; }, [] { g_trace += "view-"; });
  IESetUnitHooks(TIEUnit::AntialiasedDrawing, [] { g_trace += "draw+"; }, [] { g_trace += "draw-"; });
  g_trace.clear();
  IEStaticFinalize();  // without a start
  EXPECT_EQ(g_trace, "");
  IEGrayWeightRed = 5;
  IEStaticInit();
  IEStaticInit();
  EXPECT_EQ(g_trace, "draw+io+view+");
  EXPECT_EQ(IEGrayWeightRed, 21);
  EXPECT_EQ(IECosineTable()[0], 0);
  EXPECT_EQ(IECosineTable()[255], 128);
  IEStaticFinalize();
  EXPECT_EQ(g_trace, "draw+io+view+");
  EXPECT_EQ(IEStaticInitCount(), 1);
  IEStaticFinalize();
  EXPECT_EQ(g_trace, "draw+io+view+view-io-draw-");
  EXPECT_EQ(IEStaticInitCount(), 0);
  IEStaticInit();  // a start after a full stop runs the hooks again
  EXPECT_EQ(g_trace, "draw+io+view+view-io-draw-draw+io+view+");
  IEStaticFinalize();
  for (TIEUnit unit : {TIEUnit::InputOutput, TIEUnit::Views, TIEUnit::AntialiasedDrawing}) {
    IESetUnitHooks(unit, nullptr, nullptr);
  }
}

}  // namespace
