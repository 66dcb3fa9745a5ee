// Annotation files (format 25), layers files (26) and layers-and-annotations files (27) hold
// annotation objects and view layers, which only the libraries above this one understand; the
// annotation library installs the loader of these formats when it starts. Without it they
// cannot be loaded.
#pragma once

#include "io/iotypes.h"

class TIEBitmap;
class TIEIOView;
class TStream;

// Loads the data of the stream in the format into view (its objects, its layers, or its
// image, layers and objects) when view is of the kind that holds them. Otherwise, with image
// given, the layers are flattened and the objects drawn into image instead (a view given is
// then told that its image changed). False when the data cannot be loaded, or when neither
// the view nor an image can take them.
using TIEObjectFileLoader = bool (*)(TStream& stream, TIOFileType fileType, TIEIOView* view, TIEBitmap* image);

inline TIEObjectFileLoader IEObjectFileLoader = nullptr;
