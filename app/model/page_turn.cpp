// The quarter turns and mirrors of a page's pixels (see page_turn.h). With H the mirror that
// exchanges left and right and R a quarter turn counter-clockwise, a state is R^q H^m; a mirror
// after a turn is the turn the other way after the mirror (H R = R^-1 H), and the mirror that
// exchanges top and bottom is R^2 H.
#include "app/model/page_turn.h"

#include <cmath>

namespace {

int32_t Quarter(int32_t quarters) { return ((quarters % 4) + 4) % 4; }

}  // namespace

TPageTurn TPageTurn::Turned(double angle) const {
  TPageTurn turn = *this;
  const double quarters = angle / 90;
  if (!std::isfinite(quarters) || quarters != std::trunc(quarters)) {
    turn.Unaligned = true;
    return turn;
  }
  turn.Quarters = Quarter(Quarters + static_cast<int32_t>(std::fmod(quarters, 4)));
  return turn;
}

TPageTurn TPageTurn::Flipped(int32_t direction) const {
  TPageTurn turn = *this;
  turn.Mirrored = !Mirrored;
  turn.Quarters = Quarter((direction == 0 ? 0 : 2) - Quarters);
  return turn;
}

TPageTurn TPageTurn::Replaced() const {
  TPageTurn turn = *this;
  turn.Unaligned = true;
  return turn;
}

TPageTurn TPageTurn::Then(const TPageTurn& next) const {
  TPageTurn turn = next.Mirrored ? Flipped(0) : *this;
  turn = turn.Turned(90.0 * next.Quarters);
  turn.Unaligned = Unaligned || next.Unaligned;
  return turn;
}

TPageTurn TPageTurn::FromCode(int32_t code) {
  TPageTurn turn;
  if (code < 0 || code > 7) {
    turn.Unaligned = true;
    return turn;
  }
  turn.Quarters = code % 4;
  turn.Mirrored = code >= 4;
  return turn;
}
