// Conversion between the imaging annotation marks of a TIFF page (io/tiff/ieimagingannot.h)
// and the vector objects of an annotation layer: how the program turns a page's stored
// annotations into editable objects and back. Texts are Windows-1252 in marks and UTF-8 in
// objects; text heights are points in marks and pixels (at the annotation screen resolution)
// in objects.
#pragma once

#include <cstdint>

class TIEImagingAnnot;
class TIEVectObjects;

// Replaces the marks with one per object that marks can hold, in z-order: lines, boxes,
// pictures (but for note icons, whose names begin with "Icon"), texts and memos, polylines.
// Without a layer, the one of the view attached to the input/output component that owns the
// marks' parameter record is used; nothing when there is none.
void BuildFromVectObjects(TIEImagingAnnot& annot, TIEVectObjects* layer);

// Adds an object made from the layer's template for every mark that one can show: image,
// straight and freehand line, hollow and filled rectangle and the four text marks. Lines
// without their points make no object. The layer is found as for BuildFromVectObjects.
void CreateVectObjects(const TIEImagingAnnot& annot, TIEVectObjects* layer);

// The font height (a negative pixel height) a text object has once its page's marks have held
// it: marks keep whole points, so a height between two of them comes back at the nearer one.
int32_t IEAnnotKeptFontHeight(int32_t height);
