// Base64 (RFC 4648) and ASCII85 (Adobe's base-85 as PostScript uses it) text encodings.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class TStream;

// The four Base64 characters of the first min(size, 3) bytes of group, "=" padded.
// Writes nothing for an empty group.
void IEBase64EncodeGroup(std::span<const uint8_t> group, char out[4]);
// Encodes the stream from its position to its end as Base64 lines of at least lineLength
// characters rounded up to whole groups of four (76 gives 19 groups); every line, the last
// one too, ends with "\n". Write errors of the text stream throw EWriteError.
void IEBase64EncodeStreamToText(TStream& stream, TStream& text, int32_t lineLength);

// One ASCII85 group of min(size, 4) bytes taken as the high bytes of a big-endian value:
// "z" for four zero bytes, otherwise the first size + 1 of the value's five base-85 digits,
// each plus 33. Returns the characters written to out (at most 5; 0 for an empty group).
int32_t IEASCII85EncodeGroup(std::span<const uint8_t> group, char out[5]);
// Appends the ASCII85 form of source to out: groups of four bytes, CR LF after the group
// with which a line reaches 75 characters or more, then the end-of-data marker "~>" and
// CR LF. The group characters (not line breaks nor the marker) are added to charCount.
// Returns the number of characters appended.
int64_t IEASCII85EncodeBuffer(std::span<const uint8_t> source, std::string& out, int64_t& charCount);
