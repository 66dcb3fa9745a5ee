// The TIFF page writer: every TIFF save of the program goes through WriteTiffPage. It creates a
// file with one page, or inserts a page into an existing little-endian file at any position;
// multi-page files are made by creating with the first page and inserting the others.
//
// The writer chooses how the page is stored from the image's pixel format and the parameter
// record, corrects the record where the request cannot be stored as given (bits, samples,
// photometric interpretation, compression), writes the pixel rows strip by strip, the tags and
// the metadata (EXIF and GPS sub-IFDs, IPTC, XMP, ICC profile, imaging annotations), and links
// the new IFD into the chain only when everything before it was written.
#pragma once

#include <cstdint>
#include <string>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// The JPEG encoder of JPEG-compressed pages: one complete JPEG image of the whole page at the
// stream's position, with the JPEG_Quality and JPEG_ColorSpace of params; a failure sets the
// progress record's abort flag. The JPEG format unit installs its WriteJpeg here when the
// input/output layer starts; while none is installed, JPEG pages are stored uncompressed.
using TIETIFFJpegWriteProc = void (*)(TStream& stream, TIEBitmap& image, TIOParamsVals& params,
                                      TIEProgressInfo& progress);
inline TIETIFFJpegWriteProc IEGlobalTIFFJpegWrite = nullptr;

// Writes one page. image may be nullptr: the IFD then holds only the descriptive and EXIF tags
// (the form an EXIF block is built from). A page is written with every descriptive tag its
// record holds, whatever was done to its pixels, and with none it does not.
//
// Create mode (insert false): writes a new file at the stream's position. Insert mode: the
// stream holds a little-endian TIFF file from position 0; the page goes in at
// params.TIFF_ImageIndex (at the end when that is at or past the page count), its data is
// appended and one link field of the chain is changed last.
//
// Returns the number of pages the file holds afterwards. Returns 0 with the progress record's
// abort flag set when: insert mode finds no little-endian TIFF (wrong byte order or version),
// a damaged chain (a loop, an offset outside the stream) or a negative page index, in which
// case nothing is written; a write fails or the caller aborts, in which case no link is
// changed (an inserted page leaves the other pages readable; the bytes appended stay unused);
// or the page cannot be stored (an empty image, more than 4 GB of file).
int32_t WriteTiffPage(TStream& stream, bool insert, TIEBitmap* image, TIOParamsVals& params,
                      TIEProgressInfo& progress);

// A one-page TIFF at the stream's position whose IFD holds every tag WriteTiffPage writes from
// params that says nothing of the image data: the descriptive and EXIF tags, names, position,
// page number, IPTC, XMP, imaging annotations, ICC profile and the page's other stored tags.
// False when a write failed.
bool TIFFWritePageTags(TStream& stream, TIOParamsVals& params);
// Whether tag is one the record holds in a field of its own, which TIFFWritePageTags writes
// from it: whether it holds a value for one now or not (an empty page name writes no
// PageName).
bool TIFFIsRecordTag(uint16_t tag);

// WriteTiffPage on a file. The file on disk is never written in place: the page goes into a
// new file in the same folder (a copy of the existing file in insert mode), which replaces
// fileName only after the write succeeded; on any failure fileName is left as it was and the
// new file is removed. Keeps the permission bits of an existing file. Returns the page count,
// 0 with the abort flag set on failure (also when the file cannot be opened or created).
int32_t WriteTiffPageFile(const std::string& fileName, bool insert, TIEBitmap* image,
                          TIOParamsVals& params, TIEProgressInfo& progress);
