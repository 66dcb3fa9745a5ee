// The picture a TIFF save gives a page whose properties ask for fewer colours than its image
// holds, so that the thumbnails and the page view show the page as its file will hold it.
// The image itself keeps every colour: properties changed back bring them back, on the screen
// and in the file.
#pragma once

#include <cstdint>

class TIEBitmap;
struct TPageProperties;

// True when the page's properties make a save reduce its image: black and white (one sample of
// one bit) for an image that is not, or a palette for a colour image. recordBits: the bits per
// sample of the page's parameter record, which decides, as in the save, the depth a palette is
// written with.
bool SaveReducesColours(TIEBitmap& image, const TPageProperties& page, int32_t recordBits);

// The page as the save writes it: the image written with the page's photometric
// interpretation, bits and samples (and the image's BWConversion) as the save's TIFF writer
// writes it, then read back. Compression is left out, as it changes no pixel of a black and
// white or palette page. False, shown unchanged, when the save does not reduce the page or the
// picture could not be made.
bool PageAsSaved(TIEBitmap& image, const TPageProperties& page, int32_t recordBits, TIEBitmap& shown);
