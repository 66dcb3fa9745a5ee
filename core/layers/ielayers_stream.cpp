// The layers stream: the content of layers files, of the layers part of layers-and-annotations
// files and of layer undo entries.
//
//   header      "VAVODIVLAYERS", int32 version, int32 storage, int32 layer count
//   per layer   a property block (fields by the version that introduced them), ending with the
//               absolute stream position of the layer's image data (int32 low, int32 high)
//   per layer   the image: int32 byte count + raw form (zlib-compressed for storage -1), or a
//               complete file of the storage's format
//
// The reader checks every count, size and offset against the stream and parses the whole
// stream before it replaces any layer, so a damaged file leaves the view as it was.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iestreams.h"
#include "core/layers/ielayers.h"
#include "core/layers/layerio.h"

namespace {

// Writes a layer stack to a stream and reads it back, with all property blocks first and the
// images after them. Saving leaves a gap for each image's position and fills it in once that
// position is known, so the stream must be seekable. Loading collects blocks and images in
// ParsedLayer records and touches the layers only when all of them have been read. Damage is
// reported by exceptions inside the helpers, which LayersLoadFromStream turns into false.
// ReadBlock and WriteBlock must agree field for field.
constexpr char kMagic[13] = {'V', 'A', 'V', 'O', 'D', 'I', 'V', 'L', 'A', 'Y', 'E', 'R', 'S'};
// The 13 magic bytes and three int32 values: 13 + 3 * 4 = 25.
constexpr int64_t kHeaderBytes = 25;
// The smallest property block (version 1): its fixed fields and the image offset.
constexpr int64_t kMinimumBlockBytes = 43;
// zlib cannot expand data by more than about this factor; a larger claim is a damaged stream.
constexpr int64_t kMaximumInflateRatio = 1032;
// File-format id of TIFF, which layer images are never stored as, and of PNG used instead.
constexpr int32_t kTiffFormat = 1;
constexpr int32_t kPngFormat = 8;

struct Header {
  int32_t version = 0;
  int32_t storage = 0;
  int32_t count = 0;
};

// Reads the 25-byte header; false when the stream is shorter or the magic differs.
bool ReadHeader(TStream& stream, Header& header) {
  uint8_t bytes[kHeaderBytes];
  if (stream.Read(bytes, kHeaderBytes) != kHeaderBytes || std::memcmp(bytes, kMagic, 13) != 0) return false;
  // The fields start at 13, 17 and 21, which are not aligned for an int32, so they are copied out
  // rather than read through a pointer.
  std::memcpy(&header.version, bytes + 13, 4);
  std::memcpy(&header.storage, bytes + 17, 4);
  std::memcpy(&header.count, bytes + 21, 4);
  return true;
}

// One layer as read from the stream, before it replaces anything.
struct ParsedLayer {
  // Copied from the header into each record, so that ReadBlock and ApplyTo know which fields the
  // stream has.
  int32_t version = 0;
  bool visible = true, showBox = true, clipToBackground = false, locked = false, magnifyEnabled = false;
  int32_t transparency = 255, posX = 0, posY = 0, width = 0, height = 0;
  double magnifyRate = 2.0;
  uint8_t magnifyShape = 0, magnifySource = 1, operation = 0, resampleFilter = 0;
  bool useResampleFilter = false, isMask = false, selectable = true, dimOutside = false;
  std::string name, description;
  std::vector<uint8_t> userData;
  int64_t imageOffset = 0;
  // Stays null when the raw form was rejected; the layer then gets its properties but keeps the
  // image it has.
  std::unique_ptr<TIEBitmap> image;

  // Fields of versions above the stream's keep the layer's values.
  void ApplyTo(TIELayer& layer) const {
    layer.Visible = visible;
    layer.ShowBox = showBox;
    layer.Transparency = transparency;
    layer.PosX = posX;
    layer.PosY = posY;
    layer.ClipToBackground = clipToBackground;
    layer.Locked = locked;
    layer.MagnifyEnabled = magnifyEnabled;
    layer.MagnifyRate = magnifyRate;
    layer.MagnifyShape = magnifyShape;
    layer.Operation = static_cast<TIEBlendOperation>(operation);
    layer.Width = width;
    layer.Height = height;
    // An older stream has no values for these fields. Writing the record's defaults would
    // overwrite what layer 0, which is reused on loading, already holds.
    if (version >= 3) {
      layer.MagnifySource = magnifySource;
      layer.ResampleFilter = static_cast<TResampleFilter>(resampleFilter);
      layer.UseResampleFilter = useResampleFilter;
      layer.Name = name;
      layer.Description = description;
      // Empty data becomes a null pointer, matching WriteBlock, which writes size 0 for both.
      // Otherwise the layer gets a block of its own, shared with no other layer.
      if (userData.empty()) {
        layer.UserData.reset();
      } else {
        layer.UserData = std::make_shared<std::vector<uint8_t>>(userData);
      }
      layer.IsMask = isMask;
    }
    if (version >= 4) layer.Selectable = selectable;
    if (version >= 6) layer.DimOutside = dimOutside;
    // The old rectangle belongs to the previous content; hit tests must not use it before the view
    // draws the layer again.
    layer.ViewRect = {};
  }
};

// Fields have no tags, so one read too many or too few shifts everything after it. Each version
// test must match the version that first wrote the field.
void ReadBlock(TStream& stream, int64_t size, ParsedLayer& p) {
  p.visible = IELayerGetBool(stream);
  p.showBox = IELayerGetBool(stream);
  p.transparency = IELayerGet<int32_t>(stream);
  p.posX = IELayerGet<int32_t>(stream);
  p.posY = IELayerGet<int32_t>(stream);
  p.clipToBackground = IELayerGetBool(stream);
  p.locked = IELayerGetBool(stream);
  p.magnifyEnabled = IELayerGetBool(stream);
  p.magnifyRate = IELayerGet<double>(stream);
  p.magnifyShape = IELayerGet<uint8_t>(stream);
  if (p.version >= 3) p.magnifySource = IELayerGet<uint8_t>(stream);
  p.operation = IELayerGet<uint8_t>(stream);
  p.width = IELayerGet<int32_t>(stream);
  p.height = IELayerGet<int32_t>(stream);
  if (p.version >= 3) {
    p.resampleFilter = IELayerGet<uint8_t>(stream);
    p.useResampleFilter = IELayerGetBool(stream);
    p.name = IEStreamReadAnsiString(stream);
    p.description = IEStreamReadWideString(stream);
    const auto userDataSize = IELayerGet<int32_t>(stream);
    // Checked before the resize, so that a damaged size cannot ask for up to 2 GB of memory.
    if (userDataSize < 0 || userDataSize > size - stream.Position()) throw EReadError("Damaged layers stream");
    if (userDataSize > 0) {
      p.userData.resize(static_cast<size_t>(userDataSize));
      stream.ReadBuffer(p.userData.data(), userDataSize);
    }
    p.isMask = IELayerGetBool(stream);
  }
  if (p.version >= 4) p.selectable = IELayerGetBool(stream);
  if (p.version >= 6) p.dimOutside = IELayerGetBool(stream);
  const auto low = IELayerGet<uint32_t>(stream);
  const auto high = IELayerGet<uint32_t>(stream);
  p.imageOffset = static_cast<int64_t>(uint64_t{high} << 32 | low);
  // A high word above 0x7FFFFFFF makes the 64-bit offset negative, which would slip past the
  // comparison with size.
  if (high > 0x7FFFFFFF || p.imageOffset >= size) throw EReadError("Damaged layers stream");
}

// Unpacks in 64 KB pieces, because the unpacked size is not stored, and gives up once the output
// would pass limit.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& input, int64_t limit) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EReadError("zlib error");
  std::vector<uint8_t> output;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  int result = Z_OK;
  uint8_t chunk[65536];
  while (result != Z_STREAM_END) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - z.avail_out;
    // Ends on a zlib error, on input that runs out before the end marker, or on too much output.
    // Without the second test a truncated image could keep the loop going without progress.
    if ((result != Z_OK && result != Z_STREAM_END) || (result == Z_OK && produced == 0 && z.avail_in == 0) ||
        static_cast<int64_t>(output.size() + produced) > limit) {
      // z_stream is a plain C struct, so its memory must be released by hand before the exception
      // leaves.
      inflateEnd(&z);
      throw EReadError("Damaged layer image");
    }
    output.insert(output.end(), chunk, chunk + produced);
  }
  inflateEnd(&z);
  return output;
}

// Reads layer images of storage -1 and -2: a damaged raw form leaves the layer without a new
// image, as does an image that cannot be inflated.
void ReadRawImage(TStream& stream, int64_t size, int32_t storage, ParsedLayer& p) {
  const auto n = IELayerGet<int32_t>(stream);
  if (n < 0 || n > size - stream.Position()) throw EReadError("Damaged layers stream");
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  stream.ReadBuffer(bytes.data(), n);
  // The limit for 1000 packed bytes is 1000 * 1032 + 64 = 1,032,064. A failure in Inflate throws
  // and ends the whole load, whereas a raw form rejected below costs only this layer's image.
  if (storage == ieLayersRawCompressed) bytes = Inflate(bytes, int64_t{n} * kMaximumInflateRatio + 64);
  TIEMemStream raw(bytes.data(), static_cast<int64_t>(bytes.size()));
  p.image = std::make_unique<TIEBitmap>();
  if (!p.image->LoadRawFromStream(raw)) p.image.reset();
}

std::vector<uint8_t> Deflate(const uint8_t* data, int64_t size) {
  // compressBound gives the worst case, so compress2 has room enough. It then sets bound to the
  // size really used, and the vector is cut to that.
  uLongf bound = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, data, static_cast<uLong>(size), Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw EWriteError("zlib error");
  }
  out.resize(bound);
  return out;
}

// Writes the newest layout without version tests. A new field belongs at the end, with a higher
// IELayersFileVersion and a matching test in ReadBlock. Rotation, its centre and Guid are not
// stored. The image offset is left to the caller, which has to remember where it stands.
void WriteBlock(TStream& stream, const TIELayer& layer) {
  IELayerPutBool(stream, layer.Visible);
  IELayerPutBool(stream, layer.ShowBox);
  IELayerPut<int32_t>(stream, layer.Transparency);
  IELayerPut<int32_t>(stream, layer.PosX);
  IELayerPut<int32_t>(stream, layer.PosY);
  IELayerPutBool(stream, layer.ClipToBackground);
  IELayerPutBool(stream, layer.Locked);
  IELayerPutBool(stream, layer.MagnifyEnabled);
  IELayerPut<double>(stream, layer.MagnifyRate);
  IELayerPut<uint8_t>(stream, layer.MagnifyShape);
  IELayerPut<uint8_t>(stream, layer.MagnifySource);
  IELayerPut<uint8_t>(stream, layer.Operation);
  IELayerPut<int32_t>(stream, layer.Width);
  IELayerPut<int32_t>(stream, layer.Height);
  IELayerPut<uint8_t>(stream, layer.ResampleFilter);
  IELayerPutBool(stream, layer.UseResampleFilter);
  IEStreamWriteAnsiString(stream, layer.Name);
  IEStreamWriteWideString(stream, layer.Description);
  const size_t userDataSize = layer.UserData != nullptr ? layer.UserData->size() : 0;
  IELayerPut<int32_t>(stream, static_cast<int32_t>(userDataSize));
  if (userDataSize > 0) stream.WriteBuffer(layer.UserData->data(), static_cast<int64_t>(userDataSize));
  IELayerPutBool(stream, layer.IsMask);
  IELayerPutBool(stream, layer.Selectable);
  IELayerPutBool(stream, layer.DimOutside);
}

}  // namespace

bool IEIsLayersStream(TStream& stream) {
  const int64_t start = stream.Position();
  Header header;
  const bool ok = ReadHeader(stream, header) && header.version > 0;
  // The position is put back on failure too, so a caller can go on to try other formats.
  stream.Seek(start, soBeginning);
  return ok;
}

void TIELayers::LayersSaveToStream(TStream& stream, int32_t storage) {
  if (storage == kTiffFormat) storage = kPngFormat;
  const int32_t count = LayersCount();
  stream.WriteBuffer(kMagic, sizeof kMagic);
  IELayerPut<int32_t>(stream, IELayersFileVersion);
  IELayerPut<int32_t>(stream, storage);
  IELayerPut<int32_t>(stream, count);
  std::vector<int64_t> offsetFields;
  for (const auto& layer : Layers) {
    WriteBlock(stream, *layer);
    offsetFields.push_back(stream.Position());
    // Reserves the eight bytes of the offset, since no image position is known until every block
    // has been written.
    IELayerPut<int64_t>(stream, 0);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int64_t position = stream.Position();
    stream.SetPosition(offsetFields[size_t(i)]);
    // Goes back to fill the gap, low word first as ReadBlock expects. Position 0x100000010 is
    // stored as 0x10 and 1. Offsets count from the start of the stream, so the data cannot later
    // be moved to another position unchanged.
    IELayerPut<uint32_t>(stream, static_cast<uint32_t>(position & 0xFFFFFFFF));
    IELayerPut<uint32_t>(stream, static_cast<uint32_t>(position >> 32));
    stream.SetPosition(position);
    TIEBitmap& image = *Layers[size_t(i)]->GetBitmap();
    if (storage == ieLayersRaw || storage == ieLayersRawCompressed) {
      TMemoryStream raw;
      if (!image.SaveRawToStream(raw)) throw EWriteError("Stream write error");
      const auto* data = static_cast<const uint8_t*>(raw.Memory());
      std::vector<uint8_t> packed;
      int64_t size = raw.Size();
      if (storage == ieLayersRawCompressed) {
        packed = Deflate(data, size);
        data = packed.data();
        size = static_cast<int64_t>(packed.size());
      }
      // The byte count in front of the image is an int32, so a larger image cannot be described.
      if (size > INT32_MAX) throw EWriteError("Layer image too large");
      IELayerPut<int32_t>(stream, static_cast<int32_t>(size));
      stream.WriteBuffer(data, size);
    } else if (Host == nullptr || !Host->LayersWriteImage(stream, image, storage)) {
      throw EWriteError("Cannot write the layer image");
    }
    // An image writer may leave the position elsewhere, and the next image's offset is taken from
    // it.
    stream.Seek(0, soEnd);
  }
}

bool TIELayers::LayersLoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  Header header;
  if (!ReadHeader(stream, header)) {
    stream.Seek(start, soBeginning);
    return false;
  }
  // Such a stream changes no layer, but the host is still told the size of the present layer 0.
  if (header.version <= 0) {
    if (Host != nullptr) Host->LayersLoaded(Layers[0]->GetBitmap()->GetWidth(), Layers[0]->GetBitmap()->GetHeight());
    Refresh();
    return false;
  }
  const int64_t size = stream.Size();
  std::vector<ParsedLayer> parsed;
  try {
    // Bounds the count by what the remaining bytes could hold before the records are allocated:
    // 100 bytes allow at most 100 / 43 = 2 layers.
    if (header.count < 0 || header.count > (size - stream.Position()) / kMinimumBlockBytes) {
      throw EReadError("Damaged layers stream");
    }
    parsed.resize(static_cast<size_t>(header.count));
    for (ParsedLayer& p : parsed) {
      p.version = header.version;
      ReadBlock(stream, size, p);
    }
    for (ParsedLayer& p : parsed) {
      // Images are found by their stored offset, not by reading on, so they need not follow each
      // other without gaps.
      stream.SetPosition(p.imageOffset);
      if (header.storage == ieLayersRaw || header.storage == ieLayersRawCompressed) {
        ReadRawImage(stream, size, header.storage, p);
      } else {
        p.image = std::make_unique<TIEBitmap>();
        // A mask asks for the file's own pixel format, so that its 8-bit values are not converted.
        if (Host == nullptr || !Host->LayersReadImage(stream, *p.image, header.storage, p.isMask && p.version >= 3)) {
          throw EReadError("Damaged layer image");
        }
      }
    }
  } catch (const EStreamError&) {
    stream.Seek(start, soBeginning);
    return false;
  }

  // The whole stream has been read by now, and replacing begins. The host is told while the old
  // current layer still exists.
  if (Host != nullptr && Current >= 0) Host->LayersCurrentChanging();
  while (LayersCount() > 1) Layers.pop_back();
  Current = 0;
  for (size_t i = 0; i < parsed.size(); ++i) {
    // The first record goes into the existing layer 0, so only later ones add a layer. A stream
    // with no layers therefore leaves layer 0 as it is.
    if (i > 0) Layers.push_back(std::make_unique<TIELayer>(this, std::unique_ptr<TIEBitmap>()));
    TIELayer& layer = *Layers.back();
    parsed[i].ApplyTo(layer);
    // Moves the pixels into the layer's own bitmap object, so the pointer GetBitmap returns stays
    // the same.
    if (parsed[i].image) parsed[i].image->MoveStorageTo(layer.GetBitmap());
  }
  Current = -1;
  // Selects the topmost layer, or with LayersSelectableOnly the nearest selectable one below.
  // Current was set to -1 so that a one-layer stream also reaches LayersCurrentChanged.
  SetCurrentLayer(LayersCount() - 1);
  if (Host != nullptr) Host->LayersLoaded(Layers[0]->GetBitmap()->GetWidth(), Layers[0]->GetBitmap()->GetHeight());
  Refresh();
  return true;
}
