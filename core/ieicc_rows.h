// Rows of one image converted through a colour profile into another image: what
// TIEICC::ConvertBitmap does for a whole image, for a reader that decodes and converts a page a
// band of rows at a time so that it never holds the page in both formats.
#pragma once

#include <cstdint>

class TIEBitmap;
class TIEICC;

// Converts rows [0, rows) of source through profile into rows [destY, destY + rows) of dest,
// which has the source's width (formats as TIEICC::ConvertBitmap takes them). The transform is
// kept for the next band; the caller frees it (TIEICC::FreeTransform) after the last one. False,
// nothing written, for a format the profiles cannot convert or when no transform can be made.
bool IEICCConvertRows(TIEICC& profile, TIEBitmap& source, int32_t rows, TIEBitmap& dest, int32_t destY,
                      const TIEICC& target);
