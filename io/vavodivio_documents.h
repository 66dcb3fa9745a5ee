// Internal to TVavodIvIO: the open PDF document of BeginPDFDocument, shared by the files that
// implement the component.
#pragma once

#include <memory>
#include <string>

#include "io/iocodecs.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"

// A stream that passes every call on to a target given later. The PDF writer touches its
// stream only when the document ends, so the document is begun on this stream and the file
// is opened (and safely replaced) only then. Without a target, reads and writes move nothing
// and seeks fail.
class TIEForwardStream final : public TStream {
 public:
  void SetTarget(TStream* target) { target_ = target; }
  int64_t Read(void* buffer, int64_t count) override { return target_ != nullptr ? target_->Read(buffer, count) : 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    return target_ != nullptr ? target_->Write(buffer, count) : 0;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return target_ != nullptr ? target_->Seek(offset, origin) : -1;
  }
  int64_t Size() override { return target_ != nullptr ? target_->Size() : 0; }
  void SetSize(int64_t newSize) override {
    if (target_ != nullptr) target_->SetSize(newSize);
  }

 private:
  TStream* target_ = nullptr;
};

struct TVavodIvIO::TPDFDocument {
  std::string FileName;
  TIEForwardStream Output;
  std::unique_ptr<TIEDocumentWriter> Writer;
  bool Failed = false;  // a page could not be added
};
