// Pages that could not be read keep their place in the document with a picture that only
// stands in for them (TVavodIvMIO::LacksOwnImage); what the document holds of such a page is
// the bytes its file stores. Every command that takes pages of the document follows one rule
// for it, by what the command does with the pages it takes:
//  - it writes TIFF pages (an extraction or an append to TIFF, the page clipboard, pages sent
//    by e-mail; the saves through the multi-page component): the page goes as its stored bytes,
//    and one without stored TIFF bytes (a page of a DCX document) is left out;
//  - it needs the pictures (an extraction to any other kind, printing, reading text or codes):
//    the page is left out;
//  - it changes the pictures (turning, resizing, straightening, dividing, stamps, the area
//    commands, the editors, burning annotations in), or what a save writes with them (annotation
//    objects, File Info fields): the page is passed over and stays as its file holds it, where a
//    change would show on the stand-in and never reach the file, which a save writes as it is
//    stored, directory and all.
// Either way the user hears which pages were not taken, and counts count the pages taken.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIOParamsVals;
class TStream;
class TVavodIvMIO;

enum class TPageUse : uint8_t { WritesTIFF, NeedsPicture, ChangesPicture };

struct TPagesTaken {
  std::vector<int32_t> Taken;  // the pages the command takes, in the order given
  std::vector<int32_t> Left;   // those it leaves, in the same order
  std::string Note;            // what the user is told of Left ("" when none)
};

// The pages (from 0) of a command that uses them so, by the rule above.
TPagesTaken TakeReadablePages(const TVavodIvMIO& mio, const std::vector<int32_t>& pages, TPageUse use);

// What the directory of a page's stored form (a one-page TIFF) says of the page goes into its
// record: its size, resolution, compression, colours, position, names, IPTC and XMP, as File
// Info and IPTC / DICOM show them. A page that could not be read is described so, not by the
// picture standing in for it; its annotations are not taken (the stand-in shows none). False,
// with record as it was, when the directory cannot be read.
bool DescribeAsStored(TStream& stored, TIOParamsVals& record);
// The same for page i of the document when it lacks an image of its own and has a stored TIFF
// form; false otherwise.
bool DescribeAsStored(TVavodIvMIO& mio, int32_t page);
