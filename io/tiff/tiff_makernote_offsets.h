// Camera maker notes moved inside a TIFF file. Most maker notes are an IFD of the camera's own
// whose value offsets count from the TIFF header, so they point at the wrong bytes once the
// note is written at another position. When the note's IFD can be found and most of its
// offsets point inside the note at its old position, those offsets are moved with it (values
// a camera stored elsewhere in the file are not part of the note and are not carried); notes
// laid out otherwise (offsets from the note's own start or from an embedded header, or no IFD)
// are left as they are.
#pragma once

#include <cstdint>
#include <vector>

// Moves the offsets of the maker note (the value bytes of tag 37500) from oldOffset to
// newOffset, both counted from the TIFF header. Returns whether the note was changed.
bool TIFFMoveMakerNote(std::vector<uint8_t>& note, uint32_t oldOffset, uint32_t newOffset, bool littleEndian);
