// The object clipboard block: annotation objects on their way between views and programs,
// under the clipboard format "VAVODIV VECT".
//
//   int32 count, then per object, in the order of the selection it was copied from, its record
//   in the current version (no version byte) followed, for a picture object and for a memo
//   drawn over a picture, by that picture as a PNG image.
//
// A block is read whole before anything is pasted: the count is checked against the bytes
// left and a cap, the pictures' decoded size against a budget, and groups are refused (no
// writer puts them in a block).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "annotations/ievobject.h"

class TIEBitmap;
class TIEVectObjects;

inline constexpr char IEVClipboardFormat[] = "VAVODIV VECT";

// One object of a block and its own picture (nullptr when it has none).
struct TIEVClipboardObject {
  TIEVObjectRecord Record;
  std::unique_ptr<TIEBitmap> Picture;
};

// Whether a record of the kind carries a picture in a block.
bool IEVClipboardCarriesPicture(const TIEVObjectRecord& record);
// The block of the layer's selected objects (count 0 for an empty selection).
std::vector<uint8_t> IEVWriteClipboardBlock(TIEVectObjects& layer);
// Reads a whole block; every picture index is -1 (the pictures come with the objects).
// fontTemplate as for IEVReadBlock. Throws EIEVDamaged.
std::vector<TIEVClipboardObject> IEVReadClipboardBlock(std::span<const uint8_t> bytes,
                                                       const TLogFontA& fontTemplate);
