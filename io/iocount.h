// Pages and frames of a file without loading it: the counters the document window uses to
// lay out its page strip and to check a saved document.
#pragma once

#include <cstdint>
#include <string>

// The pages of a TIFF file, the pages of a DCX file and the frames of a GIF file. A file that
// cannot be opened throws the file stream's exception (EFOpenError); the GIF counter gives 0
// instead. A format whose codec is not installed counts 0.
int32_t CountTiffPagesInFile(const std::string& fileName);
int32_t CountDcxPagesInFile(const std::string& fileName);
int32_t CountGifFramesInFile(const std::string& fileName);
// The images of an icon file and the frames of a DICOM file, thrown and counted as the DCX
// pages are.
int32_t CountIcoImagesInFile(const std::string& fileName);
int32_t CountDicomFramesInFile(const std::string& fileName);

// The pages or frames of any file, by its extension's registered format: TIFF, GIF, DCX and
// the formats whose codec counts (icons, DICOM, HD Photo) their own count, any other known
// format 1. A file whose extension no format has counts the frames of the video it holds (0
// when it is none).
int32_t IECountFileFrames(const std::string& fileName);
