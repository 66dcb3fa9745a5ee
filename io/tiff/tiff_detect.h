// Content tests of TIFF-structured data at a stream position: plain TIFF, HD Photo (a TIFF-like
// container with its own tags) and camera raw files in a TIFF wrapper, which format detection
// must not take for plain TIFF. Each test puts the stream position back and never throws. None
// of them takes BigTIFF (version 43), whose 8-byte offsets the directory loader cannot read.
#pragma once

class TStream;

// More than 8 bytes; "II" with a first-IFD offset inside the stream, or "MM" likewise and a
// ninth byte other than 0xBA; a readable first IFD holding ImageWidth and ImageLength. Any
// version number but BigTIFF's.
bool IsTiffStream(TStream& stream);
// "II" only and a readable first IFD holding the HD Photo tags 48256, 48257, 48129, 48320 and
// 48321.
bool IsHdPhotoStream(TStream& stream);
// "II" or "MM" and a readable first IFD that is a DNG (DNGVersion as four bytes), a raw sensor
// page (photometric CFA or LinearRaw), or a small preview with SubIFDs and tag 37398.
bool IsRawInTiffStream(TStream& stream);
