// The turn of a page's pixels against the pixels as read, checked against the pixels themselves:
// sequences of quarter turns and flips done by the image processor to a picture that no turn
// or flip leaves as it is. Two sequences give the same turn exactly when they give the same
// pixels, the turn of the pixels as read is exactly the pixels unchanged, a turn made of two
// parts is the first part then the second, and a turn by another angle stays one.
#include "app/model/page_turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "core/iebitmap.h"
#include "processing/vavodivproc.h"
#include "tests/support/image_oracles.h"

namespace {

// One step: a turn counter-clockwise by the angle, or a flip in the direction (as
// TVavodIvProc::Flip: 0 left and right, 1 top and bottom).
struct TStep {
  bool Flip = false;
  int32_t Value = 0;
};

TPageTurn TurnOf(const std::vector<TStep>& steps) {
  TPageTurn turn;
  for (const TStep& step : steps) turn = step.Flip ? turn.Flipped(step.Value) : turn.Turned(step.Value);
  return turn;
}

// The pixels of a 3 x 2 picture of six different colours after the steps, and its width.
std::vector<uint8_t> PixelsAfter(const std::vector<TStep>& steps) {
  TIEBitmap picture(3, 2, ie24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) picture.SetPixelRGB(x, y, static_cast<TColor>(0x102030 * (y * 3 + x + 1)));
  const std::unique_ptr<TVavodIvProc> proc = TVavodIvProc::CreateFromBitmap(&picture);
  for (const TStep& step : steps) {
    if (step.Flip) {
      proc->Flip(step.Value);
    } else {
      proc->Rotate(step.Value, false, 0, clBlack);
    }
  }
  std::vector<uint8_t> pixels = kestrava::test::PackedPixels(picture);
  pixels.push_back(static_cast<uint8_t>(picture.GetWidth()));
  return pixels;
}

std::vector<TStep> RandomSteps(std::mt19937& random) {
  static const TStep kSteps[] = {{false, 90}, {false, 180}, {false, 270}, {false, -90}, {true, 0}, {true, 1}};
  std::vector<TStep> steps(random() % 7);
  for (TStep& step : steps) step = kSteps[random() % std::size(kSteps)];
  return steps;
}

TEST(PageTurn, TheSameTurnIsTheSamePixels) {
  std::mt19937 random(7);
  const std::vector<uint8_t> asRead = PixelsAfter({});
  std::map<int32_t, std::vector<uint8_t>> pixelsOfCode;
  for (int32_t i = 0; i < 400; ++i) {
    const std::vector<TStep> steps = RandomSteps(random);
    const TPageTurn turn = TurnOf(steps);
    const std::vector<uint8_t> pixels = PixelsAfter(steps);
    EXPECT_EQ(turn.AsRead(), pixels == asRead) << i;
    ASSERT_GE(turn.Code(), 0);
    ASSERT_LE(turn.Code(), 7);
    const auto [known, added] = pixelsOfCode.emplace(turn.Code(), pixels);
    EXPECT_TRUE(known->second == pixels) << "turn " << turn.Code() << ", sequence " << i;
    EXPECT_EQ(TPageTurn::FromCode(turn.Code()), turn);
  }
  // Eight turns, eight different pictures.
  ASSERT_EQ(pixelsOfCode.size(), 8u);
  for (auto a = pixelsOfCode.begin(); a != pixelsOfCode.end(); ++a)
    for (auto b = std::next(a); b != pixelsOfCode.end(); ++b) EXPECT_FALSE(a->second == b->second);
}

TEST(PageTurn, ATurnInTwoPartsIsTheFirstThenTheSecond) {
  std::mt19937 random(11);
  for (int32_t i = 0; i < 200; ++i) {
    const std::vector<TStep> first = RandomSteps(random), second = RandomSteps(random);
    std::vector<TStep> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(TurnOf(first).Then(TurnOf(second)), TurnOf(both)) << i;
  }
}

TEST(PageTurn, ATurnByAnotherAngleStaysWhateverFollows) {
  struct Case {
    const char* name;
    TPageTurn turn;
  };
  const TPageTurn off = TPageTurn().Turned(30);
  const Case cases[] = {
      {"30 degrees", off},
      {"30 degrees and back", off.Turned(-30)},
      {"30 degrees and the rest of a quarter turn", off.Turned(60)},
      {"30 degrees, flipped", off.Flipped(0)},
      {"a quarter turn, then 30 degrees", TPageTurn().Turned(90).Then(off)},
      {"30 degrees, then a quarter turn", off.Then(TPageTurn().Turned(90))},
      {"an angle that is no number", TPageTurn().Turned(std::nan(""))},
      {"no code of a turn", TPageTurn::FromCode(8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.turn.AsRead());
    EXPECT_EQ(c.turn.Code(), -1);
    EXPECT_EQ(TPageTurn::FromCode(c.turn.Code()), c.turn);
  }
}

}  // namespace
