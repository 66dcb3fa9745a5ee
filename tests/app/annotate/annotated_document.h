// Documents for the annotation window tests, written by the program's own writer: white pages
// each carrying a box (or the boxes given), and on a protected page a password marker (its
// annotations then go under the protected pages' tag).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

namespace kestrava::test {

struct TAnnotatedPage {
  std::string Marker;  // the password marker's text; empty: not protected
  std::vector<TRect> Boxes = {TRect{5, 5, 30, 20}};
};

// The document written to file; false when the writer failed.
inline bool WriteAnnotatedDocument(const std::filesystem::path& file, const std::vector<TAnnotatedPage>& pages,
                                   int32_t width = 80, int32_t height = 60) {
  TIEMViewStore strip;
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto page = static_cast<int32_t>(i);
    strip.InsertImage(page);
    TIEBitmap image(width, height, ie24RGB);
    image.Fill(clWhite);
    strip.SetImage(page, image);
    TIEVectObjects layer;
    for (const TRect& r : pages[i].Boxes) {
      const int32_t box = layer.AddObjectFromTemplate();
      layer.SetObjKind(box, vokBox);
      layer.SetObjBrushStyle(box, bsClear);
      layer.SetObjRect(box, r);
    }
    TIOParamsVals& params = *strip.GetMIO().GetParams(page);
    if (!pages[i].Marker.empty()) {
      const int32_t marker = layer.AddObjectFromTemplate();
      layer.SetObjKind(marker, vokText);
      layer.SetObjRect(marker, TRect{-1000, -1000, -991, -991});
      layer.SetObjText(marker, pages[i].Marker);
      params.ImagingAnnotTag = kAnnotTagProtected;
    }
    BuildFromVectObjects(params.GetImagingAnnot(), &layer);
  }
  strip.GetMIO().SaveToFileTIFF(file.string());
  return !strip.GetMIO().Aborting;
}

}  // namespace kestrava::test
