// Editing a TIFF file's page chain without decoding pixels: removing pages (the Split command
// cuts a document this way) and putting the descriptive and EXIF tags of a parameter record
// into a TIFF-structured file that another encoder wrote (HD Photo). Both go through the
// page-chain handler, so the IFDs that link tags point to (EXIF, GPS, Interoperability,
// SubIFDs) and the JPEG interchange blocks of kept pages move with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class TIOParamsVals;
class TStream;

// Rewrites the TIFF data that begins at the stream position without the pages listed
// (zero-based indices; the list need not be sorted, and repeats and indices outside the file
// are ignored). The stream must be readable, writable and resizable; the new file is built in
// memory first and replaces the old bytes only when complete. Returns the number of pages
// kept; 0 with the stream unchanged when the data is no classic TIFF or cannot be rewritten.
int32_t RemoveTiffPages(TStream& stream, std::span<const int32_t> pages);

// The same on a file, which is never written in place: the new file replaces it only once it
// is complete, and any failure leaves it as it was. Returns the pages kept (0 with the file
// unchanged when it is no classic TIFF); a file that cannot be opened raises EFOpenError, a
// failed write EFCreateError or EWriteError.
int32_t RemoveTiffPagesFromFile(const std::string& fileName, std::span<const int32_t> pages);

// Writes the record's descriptive, EXIF and GPS tags (Make, Model, DateTime, Orientation, the
// resolution, Software, Artist, the colour tags, Copyright, Rating, the Windows "XP" texts and
// the EXIF and GPS IFDs, as the EXIF block stores them) into page pageIndex of the TIFF data
// read from input (from its position) or, without an input stream, from inputFile; each
// replaces a tag of the same number. The result goes to output (at the position where input
// began, cut there when output is input) or, without an output stream, to outputFile, which
// is replaced only once complete. True when every tag the record gives was copied and the
// result written; false, with nothing written, otherwise.
bool CopyTiffTags(TStream* input, TStream* output, const std::string& inputFile, const std::string& outputFile,
                  int32_t pageIndex, const TIOParamsVals& params);
