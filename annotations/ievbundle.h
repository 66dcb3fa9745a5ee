// The image-and-objects bundle: a view's layers and its annotation objects in one stream, the
// content of layers-and-annotations files (format 27) and of undo entries that keep both.
//
//   int32 the absolute stream position of the IEV block, the layers stream, the IEV block.
#pragma once

#include <cstdint>

class TIELayers;
class TIEVectObjects;
class TStream;

// Writes the bundle at the stream's position; the images of the layers are stored as storage
// says (core/layers/ielayers.h). The position ends after the IEV block.
void IEVSaveBundle(TStream& stream, TIELayers& layers, int32_t storage, TIEVectObjects& objects);
// Reads the bundle at the stream's position into layers and objects. Both parts are read
// before either changes: false, with both as they were, when either is damaged (the reason of
// damaged objects in the objects' GetLoadError()).
bool IEVLoadBundle(TStream& stream, TIELayers& layers, TIEVectObjects& objects);
