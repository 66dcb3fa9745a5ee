// EXIF orientation: see ieorientation.h. Mirrors and exact quarter turns.
#include "processing/ieorientation.h"

#include "core/iebitmap.h"
#include "processing/iegeometry.h"
#include "processing/ierotate.h"

void IEApplyExifOrientation(TIEBitmap* image, int32_t orientation) {
  if (image == nullptr || image->IsEmpty()) return;
  // Angles are counter-clockwise. Orientations 5 and 7 store the picture transposed and
  // transversed: a clockwise quarter turn followed by a left-right mirror undoes a transpose,
  // a counter-clockwise one a transverse.
  struct Step {
    double angle;
    bool flipTopBottom;
    bool flipLeftRight;
  };
  Step step{};
  switch (orientation) {
    case 2: step = {0, false, true}; break;
    case 3: step = {0, true, true}; break;
    case 4: step = {0, true, false}; break;
    case 5: step = {-90, false, true}; break;
    case 6: step = {-90, false, false}; break;
    case 7: step = {90, false, true}; break;
    case 8: step = {90, false, false}; break;
    default: return;
  }
  if (step.angle != 0) {
    IERotateSmooth(*image, false, {}, TIERGBTriple{}, step.angle);
    if (TIEBitmap* alpha = image->HasAlphaChannel() ? image->GetAlphaChannel() : nullptr) {
      IERotateSmooth(*alpha, false, {}, TIERGBTriple{}, step.angle);
    }
  }
  if (step.flipTopBottom) IEFlipBitmap(image, 1);
  if (step.flipLeftRight) IEFlipBitmap(image, 0);
}
