// A stand-in page view for the processing component's tests: layers with a GUID, one property
// and an image, a selection mask, and counters of what the component asked of it.
#pragma once

#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieguid.h"
#include "core/iemask.h"
#include "platform/tstream.h"
#include "processing/ieprocview.h"

namespace kestrava::test {

// Plays a page view or a strip for the component and records what it does. The view owns its
// layers and selection mask; tests change the public fields directly, let the component act
// through the two interfaces and then read the fields back. Layers and selection go to a stream
// and come back in fixed byte layouts, so each save method and its load must change together.
// Client is a borrowed pointer that is told when the view is destroyed.
struct FakeLayer {
  TGUID guid = IENewGUID();
  int32_t property = 0;
  std::unique_ptr<TIEBitmap> image = std::make_unique<TIEBitmap>(4, 3, ie24RGB);
};

class FakeProcView : public TIEProcView, public TIEProcPageView {
 public:
  // With pageView false, AsPageView returns null and the view counts as a strip, whatever layers
  // and selection it still holds.
  explicit FakeProcView(int32_t layers = 1, bool pageView = true) : pageView_(pageView) {
    for (int32_t i = 0; i < layers; ++i) Layers.push_back(std::make_unique<FakeLayer>());
    Selection.AllocateBits(4, 3, 1);
  }
  ~FakeProcView() {
    if (Client != nullptr) Client->ProcViewDestroying();
  }

  // TIEProcView
  TIEBitmap* GetIEBitmap() override { return Layers[size_t(Current)]->image.get(); }
  TColor GetBackground() override { return Background; }
  void SetBackground(TColor color) override { Background = color; }
  int32_t GetDpiX() override { return 150; }
  int32_t GetDpiY() override { return 75; }
  void Update() override { ++Updates; }
  void ImageChangeNotify() override { ++Notifies; }
  void AddProcClient(TIEProcViewClient* client) override { Client = client; }
  void RemoveProcClient(TIEProcViewClient* client) override {
    // A client that has been replaced must not clear its successor.
    if (Client == client) Client = nullptr;
  }
  TIEProcPageView* AsPageView() override { return pageView_ ? this : nullptr; }

  // TIEProcPageView
  TIEMask* GetSelectionMask() override { return &Selection; }
  bool IsSelectionActive() override { return Selected; }
  void SaveSelectionToStream(TStream& stream) override {
    // Besides the flag, just the first byte of row 0 is kept, enough for its four one-bit pixels.
    // Rows 1 and 2 are left out, so a test of selection undo must select in row 0.
    const uint8_t state[2] = {static_cast<uint8_t>(Selected), Selection.GetScanline(0)[0]};
    stream.WriteBuffer(state, sizeof state);
  }
  void LoadSelectionFromStream(TStream& stream) override {
    uint8_t state[2];
    stream.ReadBuffer(state, sizeof state);
    Selected = state[0] != 0;
    Selection.GetScanline(0)[0] = state[1];
    // The mask byte was written without SetPixel, so the bounding box has to be derived again.
    Selection.RecalcBoundingBox();
  }
  int32_t GetLayersCount() override { return static_cast<int32_t>(Layers.size()); }
  int32_t GetLayersCurrent() override { return Current; }
  TIEBitmap* GetLayerBitmap(int32_t index) override { return Layers[size_t(index)]->image.get(); }
  void SaveLayerToStream(int32_t index, TStream& stream, bool withImage) override {
    const FakeLayer& layer = *Layers[size_t(index)];
    const int64_t start = stream.Position();
    // Zero holds the place until the end is known. The length counts its own four bytes too: 4 +
    // 16 + 4 + 1 = 25 without an image.
    int32_t length = 0;
    uint8_t guid[16];
    IEGUIDToBytes(layer.guid, guid);
    stream.WriteBuffer(&length, 4);
    stream.WriteBuffer(guid, 16);
    stream.WriteBuffer(&layer.property, 4);
    const uint8_t hasImage = withImage;
    stream.WriteBuffer(&hasImage, 1);
    if (withImage) layer.image->SaveRawToStream(stream);
    const int64_t end = stream.Position();
    length = static_cast<int32_t>(end - start);
    stream.SetPosition(start);
    stream.WriteBuffer(&length, 4);
    // Without this the next record would start right after the length field and overwrite this
    // one.
    stream.SetPosition(end);
  }
  void GetLayerGuidBytes(int32_t index, uint8_t bytes[16]) override {
    IEGUIDToBytes(Layers[size_t(index)]->guid, bytes);
  }
  void LoadLayerFromStream(int32_t index, TStream& stream) override {
    FakeLayer& layer = *Layers[size_t(index)];
    // Skips the length (4) and the GUID (16). The layer keeps its own GUID, so the caller must
    // already have chosen the right index.
    uint8_t head[20];
    stream.ReadBuffer(head, sizeof head);
    stream.ReadBuffer(&layer.property, 4);
    uint8_t hasImage = 0;
    stream.ReadBuffer(&hasImage, 1);
    if (hasImage) layer.image->LoadRawFromStream(stream);
    ++LayerLoads;
  }

  // Selects the rectangle (inclusive corners).
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Selection.Clear();
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) Selection.SetPixel(x, y, 1);
    Selected = true;
  }

  std::vector<std::unique_ptr<FakeLayer>> Layers;
  int32_t Current = 0;
  TIEMask Selection;
  bool Selected = false;
  TColor Background = clBlack;
  int Updates = 0;
  int Notifies = 0;
  int LayerLoads = 0;
  TIEProcViewClient* Client = nullptr;

 private:
  bool pageView_;
};

}  // namespace kestrava::test
