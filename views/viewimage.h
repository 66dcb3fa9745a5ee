// Pictures between the imaging core and Qt's painting: an ie24RGB image as a QImage, with or
// without its alpha channel.
#pragma once

#include <QImage>

class TIEBitmap;

// A copy of an ie24RGB image (rows in any order and location) as a Format_BGR888 QImage; a
// null QImage for any other format or an empty image.
QImage IEBitmapToQImage(TIEBitmap& image);
// The same with the image's alpha channel, when it has one, as a Format_ARGB32 QImage.
QImage IEBitmapToQImageWithAlpha(TIEBitmap& image);
