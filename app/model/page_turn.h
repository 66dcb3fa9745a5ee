// How a page's pixels stand against the pixels it was read with, after the quarter turns and
// mirrors made since: one of the eight ways they can leave a picture (none, a quarter, half or
// three-quarter turn, each with or without a mirror), composed step by step, so that turns and
// mirrors that cancel out give the picture back as read. A turn by another angle leaves the
// pixels turned whatever follows. The page's orientation tag tells viewers how to turn the
// pixels as read; it holds only while they stand so (app/pages/page_properties.h).
#pragma once

#include <cstdint>

class TPageTurn {
 public:
  // The pixels as read.
  constexpr TPageTurn() = default;

  // The pixels turned by angle degrees counter-clockwise after this; a whole number of quarter
  // turns counts exactly, any other angle leaves them turned for good.
  TPageTurn Turned(double angle) const;
  // The pixels mirrored after this: direction 0 exchanges left and right, 1 top and bottom (as
  // TVavodIvProc::Flip).
  TPageTurn Flipped(int32_t direction) const;
  // The pixels replaced by another picture after this: they never stand as read again.
  TPageTurn Replaced() const;
  // This, then next.
  TPageTurn Then(const TPageTurn& next) const;

  // The pixels stand as read.
  bool AsRead() const { return !Unaligned && Quarters == 0 && !Mirrored; }
  // The columns of the pixels as read stand as rows now (an odd number of quarter turns).
  bool AxesSwapped() const { return !Unaligned && Quarters % 2 == 1; }

  // As one number, for an undo tag or a backup line: 0 as read, 1 to 7 the other quarter turns
  // and mirrors, -1 turned by another angle. A number outside these reads as turned for good.
  int32_t Code() const { return Unaligned ? kUnalignedCode : Quarters + (Mirrored ? 4 : 0); }
  static TPageTurn FromCode(int32_t code);

  bool operator==(const TPageTurn& other) const { return Code() == other.Code(); }

 private:
  static constexpr int32_t kUnalignedCode = -1;
  // The pixels as read, mirrored left to right when Mirrored, then turned by Quarters quarter
  // turns counter-clockwise.
  int32_t Quarters = 0;
  bool Mirrored = false;
  bool Unaligned = false;
};
