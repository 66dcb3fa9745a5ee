// Pictures on the clipboard for the page view's area commands: what another program (or this
// one) put there is read by our own readers, each of which checks every size and offset of the
// block against its length (our raw form first, then PNG, then BMP); a copied area is offered as
// PNG too, the picture format other programs ask for most.
#pragma once

#include <string>

class TIEBitmap;

// The clipboard offers a picture in a format we read.
bool ClipboardHasPicture();
// The clipboard's picture; false, picture unchanged, when none of its offered formats holds a
// readable one.
bool ReadClipboardPicture(TIEBitmap& picture);
// Adds a PNG of the picture to what the clipboard holds now (every other format kept); false
// when the clipboard cannot be used or the PNG cannot be made.
bool AddPngToClipboard(TIEBitmap& picture);
