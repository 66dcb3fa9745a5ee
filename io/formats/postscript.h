// The PostScript writer: a PostScript Level 2 document with document-structuring comments in
// which every page is one raster image, black and white (ie1g) or colour (ie24RGB), drawn at
// the top-left corner of the page and scaled to fit it keeping its proportions. All image data
// is ASCII85 text (over RunLength, CCITT or JPEG data), so the file is 7-bit clean. Used as
// BeginPostScript / AddPostScriptPage ... / EndPostScript for a document of many pages (".ps"
// and ".eps" alike), or WritePostScript for one image.
//
// The writer writes as it goes and keeps only two stream positions between calls; it reads the
// page count back from the header and rewrites it for every page, so the stream must be
// readable and seekable.
//
// Parameters: PS_PaperWidth, PS_PaperHeight (points), PS_Compression (0 RunLength, 1 CCITT
// Group 4, 2 CCITT Group 3 two-dimensional, 3 JPEG for colour pages), PS_Title (UTF-8), and
// the JPEG writer's own settings.
#pragma once

#include <cstdint>
#include <memory>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

struct TIEPSWriterContext {
  int64_t PagesLineOffset = 0;  // where the "%%Pages: " line starts
  int64_t EndOffset = 0;        // where the next page or the trailer goes
};

// Writes the header at the stream position: title, creation date, the page count 0 (padded to
// six characters) and the bounding box of the paper.
std::unique_ptr<TIEPSWriterContext> BeginPostScript(TStream& stream, TIOParamsVals& params);

// Raises the page count of the header by one and writes a page showing the image at the
// context's end. Sets BitsPerSample and SamplesPerPixel of params to 1 and 1 (ie1g) or 8 and 3
// (ie24RGB). An image of another pixel format or without pixels, a paper size below 1 point,
// a coder failure, a document of 99999 pages already, or an abort flag that is set on entry
// set the abort flag and write nothing.
void AddPostScriptPage(TIEPSWriterContext& context, TStream& stream, TIEBitmap& image, TIOParamsVals& params,
                       TIEProgressInfo& progress);

// Writes the trailer at the context's end; nothing for a null context.
void EndPostScript(std::unique_ptr<TIEPSWriterContext> context, TStream& stream);

// A document of one page: BeginPostScript, AddPostScriptPage and EndPostScript.
void WritePostScript(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
