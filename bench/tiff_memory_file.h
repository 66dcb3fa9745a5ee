// An in-memory TIFF file that libtiff reads and writes through TIFFClientOpen, so that
// libtiff's coders run on the same bytes as ours without touching the disk.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

class TiffMemoryFile {
 public:
  // Opens the bytes for reading ("r") or an empty file for writing ("w").
  TIFF* Open(const char* mode) {
    position_ = 0;
    if (mode[0] == 'w') bytes.clear();
    return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
  }

  std::vector<uint8_t> bytes;

 private:
  static TiffMemoryFile* Self(thandle_t h) { return static_cast<TiffMemoryFile*>(h); }
  static tmsize_t Read(thandle_t h, void* buffer, tmsize_t size) {
    TiffMemoryFile* f = Self(h);
    const size_t n = std::min<size_t>(size_t(size), f->bytes.size() - std::min(f->position_, f->bytes.size()));
    std::memcpy(buffer, f->bytes.data() + f->position_, n);
    f->position_ += n;
    return tmsize_t(n);
  }
  static tmsize_t Write(thandle_t h, void* buffer, tmsize_t size) {
    TiffMemoryFile* f = Self(h);
    if (f->position_ + size_t(size) > f->bytes.size()) f->bytes.resize(f->position_ + size_t(size));
    std::memcpy(f->bytes.data() + f->position_, buffer, size_t(size));
    f->position_ += size_t(size);
    return size;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    TiffMemoryFile* f = Self(h);
    const uint64_t base = whence == SEEK_CUR ? f->position_ : whence == SEEK_END ? f->bytes.size() : 0;
    f->position_ = size_t(base + offset);
    return f->position_;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return Self(h)->bytes.size(); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  size_t position_ = 0;
};
