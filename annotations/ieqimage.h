// Pictures of annotation objects moved between the imaging container and QImage, which is
// what the drawing code paints with and on.
#pragma once

class QImage;
class TIEBitmap;

// The picture as a 32-bit image with alpha (opaque without alpha channel); a null image for an
// empty picture. Formats other than 1-bit, palette, grey and 24-bit go through a 24-bit copy.
QImage IEPictureToQImage(TIEBitmap& picture);
// Fills picture with the image as ie24RGB, with an alpha channel when the image has one.
void IEQImageToPicture(const QImage& image, TIEBitmap& picture);
