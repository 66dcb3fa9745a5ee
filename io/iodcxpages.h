// Where the pages of a DCX lie, and one page's stored bytes as a stream of its own, so that a
// DCX page can be kept as its file stores it (a page that could not be read, or one nobody
// changed) and written back into a DCX unchanged.
//
// A DCX holds the magic 987654321, a table of up to 1024 little-endian 32-bit offsets of PCX
// pages ended by a 0 entry, then the pages. A page's size is the distance from its offset to
// the nearest larger offset of another page, or to the end of the data; the pages need not be
// in table order. Offsets count from the start of the DCX data, stream position 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TStream;

// Entries of the table at most, the end mark included.
inline constexpr int32_t kDcxTableEntries = 1024;

struct TDcxPageSpan {
  int64_t Offset = 0;
  int64_t Size = 0;
};

// The pages of the table at position 0 of the stream (no magic check); the position is not
// restored.
std::vector<TDcxPageSpan> IEDcxPageSpans(TStream& stream);

// Bytes [offset, offset + size) of a file, which the stream keeps open, as a read-only stream
// of their own (positions from 0).
std::shared_ptr<TStream> IEStreamPart(std::shared_ptr<TStream> file, int64_t offset, int64_t size);
