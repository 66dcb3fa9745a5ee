// What another program offers on the X11 clipboard, learnt without taking its data: the size
// of a target's data and its first bytes. The window system's own client reads the whole data
// whatever its size; this one asks the owner through a connection of its own, reads the size
// the owner's answer states, and lets the rest of an incremental transfer go by without
// keeping it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TX11SelectionPeek {
  int64_t Size = 0;
  std::vector<uint8_t> Head;  // the first bytes of the data, at most as many as asked for
};

// The clipboard's data in the first of the targets (X11 names such as "UTF8_STRING" or a MIME
// type) that its owner converts to. Nothing when no X11 display can be reached, no program
// owns the clipboard, the owner converts to none of the targets, or it does not answer within
// timeoutMs.
std::optional<TX11SelectionPeek> X11PeekClipboard(const std::vector<std::string>& targets, size_t headBytes,
                                                  int timeoutMs);
