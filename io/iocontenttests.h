// Content tests: each looks at a few bytes at the stream position, answers whether the stream
// holds a given format, and puts the position back, also when the stream fails. They never
// throw. Format detection runs them in a fixed order; the format readers use the same tests to
// refuse data that is not theirs, so every format has its test here exactly once. (JPEG and
// camera raw are told by their codec libraries: see TIEFormatCodec::Probe. The layers-stream
// test, IEIsLayersStream, lives with the layer model and comes in with this header.)
#pragma once

#include <cstdint>

#include "core/layers/ielayers.h"

class TStream;

// The PNG signature (its first four bytes, 89 50 4E 47, within eight readable bytes).
bool IsPngStream(TStream& stream);
// "DICM" after the 128-byte preamble.
bool IsDicomStream(TStream& stream);
// An icon (type 1) or cursor (type 2) directory: at least 23 bytes, reserved word 0, a count
// above 0, and every entry with reserved byte 0, a byte size above 0 and an image offset not
// before the end of that entry.
bool IsIcoStream(TStream& stream);
bool IsCurStream(TStream& stream);
// An 18-byte Truevision header: image type 1-3 or 9-11, 1, 4, 8, 16, 24 or 32 bits per pixel,
// colour-map type 0 or 1, width and height above 0.
bool IsTgaStream(TStream& stream);
// "P1" to "P6" followed by a positive width and height (comments skipped).
bool IsPnmStream(TStream& stream);
// The JPEG 2000 signature box.
bool IsJp2Stream(TStream& stream);
// A JPEG 2000 code stream: SOC (FF 4F) followed by SIZ (FF 51).
bool IsJ2kStream(TStream& stream);
// The DCX magic 987654321 and a page table whose offsets all lie inside the stream.
bool IsDcxStream(TStream& stream);
// A Windows metafile header (after a placeable header when there is one).
bool IsWmfStream(TStream& stream);
// An enhanced metafile: the header record (type 1) with the signature " EMF".
bool IsEmfStream(TStream& stream);
// "8BPS", version 1, 1-24 channels, depth 1-16, colour mode below 10.
bool IsPsdStream(TStream& stream);
// "RIFF" and, eight bytes on, "AVI ".
bool IsAviStream(TStream& stream);
// An annotation block: "IEV" and a version byte '1' to 'Q'.
bool IsIEVStream(TStream& stream);
// A layers-and-annotations bundle: a 32-bit offset of the annotation block inside the stream,
// a layers stream right after the offset, and an annotation block at the offset.
bool IsImageAndObjectsStream(TStream& stream);
