// DCX files: the magic 987654321, a table of up to 1024 little-endian 32-bit offsets of PCX
// pages ended by a 0 entry, then the pages (pcx.h). A page's size is the distance from its
// offset to the nearest larger offset of another page, or to the end of the stream; the pages
// need not be in table order. Offsets count from the start of the DCX data, which is stream
// position 0 for every routine here. The table holds the end mark too, so a file has at most
// IEDcxMaxPages pages.
#pragma once

#include <cstdint>
#include <memory>

#include "io/iocodecs.h"

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

inline constexpr int32_t IEDcxMaxPages = 1023;

// The number of pages in the table (no magic check); the position is restored.
int32_t CountDcxPages(TStream& stream);

// Reads page DCX_ImageIndex (limited to the pages there are, and stored back through
// SetPageIndex) with the PCX reader, and stores the page count through SetPageCount. A stream
// that is not a DCX (IsDcxStream) or has no pages sets the abort flag.
void ReadDcxPage(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
                 bool paramsOnly);

// Inserts the image as a PCX page before page DCX_ImageIndex of the DCX in the stream, or
// appends it when the index is the page count or beyond; an empty stream becomes a one-page
// DCX. The new file is built in memory and replaces the stream's content only when the page
// was written. A stream that is not a DCX, a DCX that already holds IEDcxMaxPages pages, a
// writer failure or an abort set the abort flag and leave the stream unchanged.
void InsertDcxPage(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// Begins a DCX document at the stream position (its offsets count from there): AddPage writes
// each page as a PCX page into a scratch file, End writes the magic, a table of the pages and
// the pages, the same layout as a DCX built by InsertDcxPage appends. Page 1024 is refused
// (the abort flag is set) and End then writes nothing; a page whose writing was aborted is
// left out.
std::unique_ptr<TIEDocumentWriter> BeginDcxDocument(TStream& stream, TIOParamsVals& params);
