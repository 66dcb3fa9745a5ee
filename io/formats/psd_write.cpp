// The PSD writer. See psd.h. The document is assembled in memory, so that every length and
// every row-count table can be filled in once its data is known, and written in one piece.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieicc.h"
#include "core/iepackbits.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_resample.h"
#include "io/formats/jpeg.h"
#include "io/formats/psd.h"
#include "io/ioparams.h"
#include "platform/ansicodepage.h"
#include "platform/tstream.h"

namespace {

// The largest side the format holds; it also keeps the PackBits code of a row of 16-bit
// samples (at most 2 x 30000 + 2 x 30000 / 128 + 1 bytes) inside its 16-bit row count.
constexpr int32_t kMaxSide = 30000;
constexpr int32_t kThumbnailHeader = 28;
// The palette is stored as three planes of 256 bytes, one each for red, green and blue: 3 x 256 =
// 768.
constexpr size_t kPaletteSize = 768;
constexpr uint16_t kResolution = 1005, kIptc = 1028, kThumbnail = 1036, kIcc = 1039, kTransparentIndex = 1047,
                   kXmp = 1060;
// The flag bit says hidden, not visible, so LayerSection writes it when Visible is off and 0
// otherwise.
constexpr uint8_t kHidden = 0x02;
// A layer name is preceded by a one-byte length, which can count no further than 255.
constexpr size_t kMaxName = 255;

// A growing big-endian buffer. Fields to be patched later are remembered as offsets from the
// start, never as pointers, because any append may move the storage.
class TBytes {
 public:
  std::vector<uint8_t> data;

  size_t Size() const { return data.size(); }
  void U8(uint32_t v) { data.push_back(static_cast<uint8_t>(v)); }
  // Only the low 16 bits are kept, so a negative id passed through a cast comes out in two's
  // complement: -2 is written as FF FE.
  void Be16(uint32_t v) {
    U8(v >> 8);
    U8(v);
  }
  void Be32(uint32_t v) {
    Be16(v >> 16);
    Be16(v);
  }
  void Put(std::span<const uint8_t> bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
  // The terminating zero is not written; the format's signatures are bare characters.
  void Text(const char* text) { Put({reinterpret_cast<const uint8_t*>(text), std::strlen(text)}); }
  // Reserves a 16- or 32-bit field to be filled in later; returns its place.
  size_t Reserve(size_t bytes) {
    // The new bytes are zero until Set16 or Set32 fills them.
    data.resize(data.size() + bytes);
    return data.size() - bytes;
  }
  void Set16(size_t at, uint32_t v) { IEPutBe16(&data[at], v); }
  void Set32(size_t at, uint32_t v) {
    IEPutBe16(&data[at], v >> 16);
    IEPutBe16(&data[at + 2], v);
  }
};

// What one pixel format decides for the whole document: the mode number and depth of the header,
// and the format that Prepared brings every layer to, so that all layers agree with the header.
struct TMode {
  uint16_t mode = 0;
  int32_t depth = 0;
  TIEPixelFormat layerFormat = ieNone;  // what the layers are converted to
};

// The document's mode and depth from the pixel format of its first image.
bool ModeOf(TIEPixelFormat f, TMode& m) {
  switch (f) {
    case ie1g: m = {0, 1, ie1g}; return true;
    case ie8p: m = {2, 8, ie8p}; return true;
    case ie8g: m = {1, 8, ie8g}; return true;
    case ie16g: m = {1, 16, ie16g}; return true;
    case ie24RGB: m = {3, 8, ie24RGB}; return true;
    // The fourth byte of a pixel is not a colour, so layers go to ie24RGB, and the places that
    // count channels treat ie32RGB as having three.
    case ie32RGB: m = {3, 8, ie24RGB}; return true;
    case ieRGB48: m = {3, 16, ieRGB48}; return true;
    case ieCMYK: m = {4, 8, ieCMYK}; return true;
    case ieCIELab: m = {9, 8, ieCIELab}; return true;
    default: return false;
  }
}

// The samples of colour channel c of row y, as the file stores them.
void ChannelRow(TIEBitmap& b, int32_t y, int32_t c, std::vector<uint8_t>& row) {
  const int32_t width = b.GetWidth();
  const uint8_t* in = b.GetScanline(y);
  // The caller passes the same vector for row after row; clearing it drops the previous samples
  // but normally keeps its capacity.
  row.clear();
  switch (b.GetPixelFormat()) {
    case ie1g:
      // A set bit is white in the image and black in the file.
      for (int32_t i = 0; i < (width + 7) / 8; ++i) row.push_back(static_cast<uint8_t>(~in[i]));
      break;
    case ie8g: case ie8p:
      row.assign(in, in + width);
      break;
    case ie16g:
      for (int32_t x = 0; x < width; ++x) {
        // The image holds 16-bit samples in machine order, so they are split by value, high byte
        // first, as the file wants them.
        const uint16_t v = reinterpret_cast<const uint16_t*>(in)[x];
        row.insert(row.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      }
      break;
    case ieRGB48:
      for (int32_t x = 0; x < width; ++x) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(in)[3 * x + c];
        row.insert(row.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      }
      break;
    case ie24RGB:
      // Pixels lie in memory as blue, green, red while the file's channels run red, green, blue: c
      // = 0 reads byte 2 and c = 2 reads byte 0.
      for (int32_t x = 0; x < width; ++x) row.push_back(in[3 * x + 2 - c]);
      break;
    case ie32RGB:
      for (int32_t x = 0; x < width; ++x) row.push_back(in[4 * x + (c < 3 ? 2 - c : 3)]);
      break;
    case ieCMYK:
      for (int32_t x = 0; x < width; ++x) row.push_back(in[4 * x + c]);
      break;
    case ieCIELab:
      // The a and b samples are signed in the image and offset by 128 in the file; the cast wraps
      // the sum to a byte. A stored 0 becomes 128, and -1 (255 as a byte) gives 383, which wraps
      // to 127. Lightness is copied as it is.
      for (int32_t x = 0; x < width; ++x) row.push_back(static_cast<uint8_t>(c == 0 ? in[3 * x] : in[3 * x + c] + 128));
      break;
    default:
      break;
  }
}

// Alpha is held at 8 bits whatever the image's depth. For a 16-bit document each byte is doubled,
// which maps 0 to 0 and 255 to 65535 exactly; 0x80 becomes 0x8080.
void AlphaRow(TIEBitmap& b, int32_t y, bool wide, std::vector<uint8_t>& row) {
  const uint8_t* a = b.GetAlphaChannel()->GetScanline(y);
  row.clear();
  for (int32_t x = 0; x < b.GetWidth(); ++x) {
    if (wide) row.insert(row.end(), {a[x], a[x]});  // x 257
    else row.push_back(a[x]);
  }
}

// One channel of rows: each row PackBits-coded, its byte count into the table at tableAt.
template <typename RowOf>
void PutRows(TBytes& out, size_t tableAt, int32_t height, RowOf rowOf) {
  // Both buffers serve all rows. The table must have been reserved in out before the call, with
  // two bytes for each row.
  std::vector<uint8_t> row, coded;
  for (int32_t y = 0; y < height; ++y) {
    rowOf(y, row);
    coded.clear();
    IEPackBitsEncodeRow(row, coded);
    out.Set16(tableAt + 2 * static_cast<size_t>(y), static_cast<uint32_t>(coded.size()));
    out.Put(coded);
  }
}

// Channel ids of a layer bitmap: -1 (alpha) first when it has one, then the colour channels.
std::vector<int32_t> LayerChannels(TIEBitmap& b, bool withMask) {
  // LayerSection calls this once for the layer records and again for the pixel data, and matches
  // the two by position, so the order must depend on nothing but the arguments. The mask, -2,
  // comes last.
  std::vector<int32_t> ids;
  if (b.HasAlphaChannel()) ids.push_back(-1);
  const int32_t colours = b.GetPixelFormat() == ie32RGB ? 3 : IEChannelsPerPixel[b.GetPixelFormat()];
  for (int32_t c = 0; c < colours; ++c) ids.push_back(c);
  if (withMask) ids.push_back(-2);
  return ids;
}

// The layer's image in the document's format at its shown size (a copy).
std::unique_ptr<TIEBitmap> Prepared(const TIEPsdLayer& layer, const TMode& mode) {
  // Work is done on a copy, so the caller's layers stay unchanged. A null result means the
  // conversion failed: WritePsd then aborts for a layer, but merely drops a mask. Masks skip the
  // conversion here because WritePsd turns them into ie8g whatever the mode.
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(layer.Bitmap.get());
  if (!layer.IsMask && copy->GetPixelFormat() != mode.layerFormat && !copy->ConvertToPixelFormat(mode.layerFormat)) return nullptr;
  // Each side falls back on its own: a 100 x 50 image with Width 200 and Height 0 is written as
  // 200 x 50.
  const int32_t width = layer.Width > 0 ? layer.Width : copy->GetWidth();
  const int32_t height = layer.Height > 0 ? layer.Height : copy->GetHeight();
  if (width == copy->GetWidth() && height == copy->GetHeight()) return copy;
  return IEResizedCopy(*copy, width, height, layer.UseResampleFilter && layer.ResampleFilter != rfNone);
}

void Resource(TBytes& out, uint16_t id, std::span<const uint8_t> data) {
  // Resources start at even offsets. The pad belongs to the previous resource but is not counted
  // in its length: 3 bytes of data after the 12-byte head make 15, and the next call adds the
  // sixteenth. Resources pads after the last one itself.
  if (out.Size() % 2 == 1) out.U8(0);
  out.Text("8BIM");
  out.Be16(id);
  out.Be16(0);  // an empty name
  out.Be32(static_cast<uint32_t>(data.size()));
  out.Put(data);
}

void Resources(TBytes& out, TIOParamsVals& params, TIEBitmap& merged) {
  const size_t lengthAt = out.Reserve(4);
  TBytes res;
  // Resolution is a 16.16 fixed-point number: 300 dpi is written as 0x012C0000. A negative value
  // is written as 0.
  const auto fixed = [&](int32_t dpi) { res.Be32(static_cast<uint32_t>(std::max(dpi, 0)) << 16); };
  fixed(params.DpiX);
  res.Be16(1);
  res.Be16(1);
  fixed(params.DpiY);
  res.Be16(1);
  res.Be16(1);
  Resource(out, kResolution, res.data);
  if (merged.GetPixelFormat() == ie8p) {
    // Index 255 is marked transparent only where no pixel uses it: a used entry would lose
    // its pixels.
    bool used = false;
    for (int32_t y = 0; y < merged.GetHeight() && !used; ++y) {
      const uint8_t* row = merged.GetScanline(y);
      used = std::find(row, row + merged.GetWidth(), 255) != row + merged.GetWidth();
    }
    // The index is a big-endian 16-bit number, so 0, 255 means entry 255.
    if (!used) Resource(out, kTransparentIndex, std::vector<uint8_t>{0, 255});
  }
  if (params.IPTC_Info.Count() > 0) Resource(out, kIptc, params.IPTC_Info.SaveToBuffer(false));
  if (params.InputICC != nullptr) {
    TMemoryStream icc;
    if (params.InputICC->SaveToStream(icc, true) && icc.Size() > 0)
      Resource(out, kIcc, {static_cast<const uint8_t*>(icc.Memory()), static_cast<size_t>(icc.Size())});
  }
  if (params.EXIF_Bitmap != nullptr && !params.EXIF_Bitmap->IsEmpty()) {
    TIEBitmap& thumb = *params.EXIF_Bitmap;
    TMemoryStream jpeg;
    // The thumbnail is encoded with default parameters and its own progress and abort flag, so the
    // document's settings do not reach it, and a failed encoding costs only the thumbnail, not the
    // document.
    TIOParamsVals fresh;
    bool failed = false;
    TIEProgressInfo quiet;
    quiet.Aborting = &failed;
    WriteJpeg(jpeg, thumb, fresh, quiet);
    if (!failed) {
      TBytes t;
      t.Be32(1);
      t.Be32(static_cast<uint32_t>(thumb.GetWidth()));
      t.Be32(static_cast<uint32_t>(thumb.GetHeight()));
      t.Be32(static_cast<uint32_t>(thumb.GetWidth()) * 3);
      t.Be32(static_cast<uint32_t>(thumb.GetWidth()) * thumb.GetHeight() * 3);
      t.Be32(static_cast<uint32_t>(jpeg.Size()));
      t.Be16(24);
      t.Be16(1);
      t.Put({static_cast<const uint8_t*>(jpeg.Memory()), static_cast<size_t>(jpeg.Size())});
      Resource(out, kThumbnail, t.data);
    }
  }
  if (!params.XMP_Info.empty())
    Resource(out, kXmp, {reinterpret_cast<const uint8_t*>(params.XMP_Info.data()), params.XMP_Info.size()});
  if (out.Size() % 2 == 1) out.U8(0);
  // Like the other section lengths, this one leaves out its own four bytes but includes the
  // padding.
  out.Set32(lengthAt, static_cast<uint32_t>(out.Size() - lengthAt - 4));
}

// A layer to write: its prepared image and the mask that follows it.
struct TOutLayer {
  // The two TIEPsdLayer pointers own nothing: they point into the caller's list or to the local
  // layer of WritePsd, which must outlive this. The mask pointer may be set while maskImage is
  // null, after a failed conversion, so maskImage is the one to test.
  const TIEPsdLayer* source = nullptr;
  std::unique_ptr<TIEBitmap> image;
  const TIEPsdLayer* mask = nullptr;
  std::unique_ptr<TIEBitmap> maskImage;
};

// Writes the layers in two passes, as the format demands: first a record for every layer, then the
// channel data of all layers in the same order. The channel lengths sit in the records but are
// known only in the second pass, so their offsets are kept in between.
void LayerSection(TBytes& out, std::vector<TOutLayer>& layers, bool wide, TIEProgressInfo& progress) {
  // Two nested lengths: the outer covers the whole section, the inner only the records and channel
  // data, without the global mask info that follows.
  const size_t sectionAt = out.Reserve(4);
  const size_t infoAt = out.Reserve(4);
  out.Be16(static_cast<uint32_t>(layers.size()));
  // Indexed by layer, then by the channel's position in LayerChannels, not by its id, which may be
  // negative.
  std::vector<std::vector<size_t>> lengthAt(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    TOutLayer& l = layers[i];
    TIEBitmap& b = *l.image;
    // The rectangle is stored as top, left, bottom, right, with the last two exclusive: PosY 10
    // and a height of 50 give 10 and 60. Negative positions are kept as two's complement.
    out.Be32(static_cast<uint32_t>(l.source->PosY));
    out.Be32(static_cast<uint32_t>(l.source->PosX));
    out.Be32(static_cast<uint32_t>(l.source->PosY + b.GetHeight()));
    out.Be32(static_cast<uint32_t>(l.source->PosX + b.GetWidth()));
    const std::vector<int32_t> ids = LayerChannels(b, l.maskImage != nullptr);
    out.Be16(static_cast<uint32_t>(ids.size()));
    for (int32_t id : ids) {
      out.Be16(static_cast<uint16_t>(id));
      lengthAt[i].push_back(out.Reserve(4));
    }
    out.Text("8BIMnorm");
    out.U8(static_cast<uint32_t>(std::clamp(l.source->Transparency, 0, 255)));
    out.U8(0);
    out.U8(l.source->Visible ? 0 : kHidden);
    out.U8(0);
    const size_t extraAt = out.Reserve(4);
    if (l.maskImage != nullptr) {
      // The mask block is 20 bytes: a rectangle of 16, two single bytes and two of padding.
      out.Be32(20);
      out.Be32(static_cast<uint32_t>(l.mask->PosY));
      out.Be32(static_cast<uint32_t>(l.mask->PosX));
      out.Be32(static_cast<uint32_t>(l.mask->PosY + l.maskImage->GetHeight()));
      out.Be32(static_cast<uint32_t>(l.mask->PosX + l.maskImage->GetWidth()));
      out.U8(0);
      out.U8(0);
      out.Be16(0);
    } else {
      out.Be32(0);
    }
    out.Be32(0);  // blending ranges
    // The cut is made after the conversion to ANSI, since the limit is on stored bytes. The length
    // byte and name together are then padded to a multiple of four: a 3-byte name needs no
    // padding, a 5-byte one takes 6 bytes and gets 2 more.
    const std::string name = Utf8ToAnsi(l.source->Name).substr(0, kMaxName);
    out.U8(static_cast<uint32_t>(name.size()));
    out.Put({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    while ((out.Size() - extraAt - 4) % 4 != 0) out.U8(1);
    out.Set32(extraAt, static_cast<uint32_t>(out.Size() - extraAt - 4));
  }
  progress.Done = 0;
  progress.PercentPerUnit = layers.empty() ? 0 : 100.0 / layers.size();
  for (size_t i = 0; i < layers.size(); ++i) {
    TOutLayer& l = layers[i];
    TIEBitmap& b = *l.image;
    const std::vector<int32_t> ids = LayerChannels(b, l.maskImage != nullptr);
    for (size_t k = 0; k < ids.size(); ++k) {
      // Taken before the compression value, because a channel's length counts that value and the
      // row table as well as the coded rows.
      const size_t start = out.Size();
      out.Be16(1);
      // A mask has its own size, so its table and rows follow the height of the mask image, not
      // that of the layer.
      TIEBitmap& source = ids[k] == -2 ? *l.maskImage : b;
      const size_t table = out.Reserve(2 * static_cast<size_t>(source.GetHeight()));
      PutRows(out, table, source.GetHeight(), [&](int32_t y, std::vector<uint8_t>& row) {
        if (ids[k] == -1) AlphaRow(b, y, wide, row);
        else ChannelRow(source, y, ids[k] == -2 ? 0 : ids[k], row);
      });
      out.Set32(lengthAt[i][k], static_cast<uint32_t>(out.Size() - start));
    }
    progress.Report(static_cast<int64_t>(i + 1));
  }
  // The layer info has an even length; the pad byte is counted in it.
  if ((out.Size() - infoAt - 4) % 2 == 1) out.U8(0);
  out.Set32(infoAt, static_cast<uint32_t>(out.Size() - infoAt - 4));
  out.Be32(0);  // global layer-mask info
  out.Set32(sectionAt, static_cast<uint32_t>(out.Size() - sectionAt - 4));
}

}  // namespace

void WritePsd(TStream& stream, TIOParamsVals& params, TIEProgressInfo& progress, TIEBitmap* merged,
              const std::vector<TIEPsdLayer>& layers) {
  TIEBitmap* first = merged != nullptr ? merged : !layers.empty() ? layers.front().Bitmap.get() : nullptr;
  TMode mode;
  // Everything that can be refused is refused before the stream is touched; this check also
  // ensures that an empty layer list comes with a merged image.
  if (first == nullptr || first->IsEmpty() || !ModeOf(first->GetPixelFormat(), mode)) {
    progress.SetAborting();
    return;
  }
  // Without layers, one is made from the merged image.
  TIEPsdLayer own;
  std::vector<TOutLayer> out;
  if (layers.empty()) {
    own.Bitmap = std::make_unique<TIEBitmap>();
    own.Bitmap->Assign(merged);
    TOutLayer l;
    l.source = &own;
    l.image = Prepared(own, mode);
    out.push_back(std::move(l));
  }
  for (size_t i = 0; i < layers.size(); ++i) {
    // Masks are not layers here: each is picked up below by the layer directly before it. One that
    // follows no written layer is left out, as are layers without pixels.
    if (layers[i].IsMask || layers[i].Bitmap == nullptr || layers[i].Bitmap->IsEmpty()) continue;
    TOutLayer l;
    l.source = &layers[i];
    l.image = Prepared(layers[i], mode);
    if (i + 1 < layers.size() && layers[i + 1].IsMask && layers[i + 1].Bitmap != nullptr) {
      l.mask = &layers[i + 1];
      l.maskImage = Prepared(layers[i + 1], mode);
      // A mask that cannot be made 8-bit grey is dropped and its layer written without it.
      if (l.maskImage != nullptr && l.maskImage->GetPixelFormat() != ie8g && !l.maskImage->ConvertToPixelFormat(ie8g))
        l.maskImage.reset();
    }
    out.push_back(std::move(l));
  }
  // Sizes are tested on the prepared images, since resampling to the shown size may have enlarged
  // them. The layer count must fit a signed 16-bit field.
  bool fits = first->GetWidth() <= kMaxSide && first->GetHeight() <= kMaxSide && out.size() <= INT16_MAX;
  for (const TOutLayer& l : out) {
    fits = fits && l.image != nullptr && l.image->GetWidth() <= kMaxSide && l.image->GetHeight() <= kMaxSide;
    if (l.maskImage != nullptr) fits = fits && l.maskImage->GetWidth() <= kMaxSide && l.maskImage->GetHeight() <= kMaxSide;
  }
  if (!fits) {
    progress.SetAborting();
    return;
  }
  // The merged image is the first layer's when none is given.
  TIEBitmap& image = merged != nullptr ? *merged : *out.front().image;
  TBytes doc;
  const int32_t channels = image.GetPixelFormat() == ie32RGB ? 3 : IEChannelsPerPixel[image.GetPixelFormat()];
  doc.Text("8BPS");
  doc.Be16(1);
  // Six reserved bytes, zero.
  doc.Be16(0);
  doc.Be32(0);
  doc.Be16(static_cast<uint32_t>(channels));
  doc.Be32(static_cast<uint32_t>(image.GetHeight()));
  doc.Be32(static_cast<uint32_t>(image.GetWidth()));
  doc.Be16(static_cast<uint32_t>(mode.depth));
  doc.Be16(mode.mode);
  if (image.GetPixelFormat() == ie8p) {
    doc.Be32(kPaletteSize);
    // The palette is written plane by plane, not as triples, so all 256 entries are walked once
    // for each colour.
    for (int32_t c = 0; c < 3; ++c)
      for (int32_t i = 0; i < 256; ++i) {
        TIERGBTriple colour{};
        image.GetPaletteColor(i, colour);
        doc.U8(c == 0 ? colour.r : c == 1 ? colour.g : colour.b);
      }
  } else {
    doc.Be32(0);
  }
  Resources(doc, params, image);
  LayerSection(doc, out, mode.depth == 16, progress);
  // The merged image: one compression value and one table for all channels, no alpha.
  doc.Be16(1);
  const int32_t height = image.GetHeight();
  // The row counts of all channels come before any pixel data. For RGB with 100 rows the table
  // takes 600 bytes, and channel c fills the 200 bytes from 200 x c.
  const size_t table = doc.Reserve(2 * static_cast<size_t>(height) * channels);
  for (int32_t c = 0; c < channels; ++c)
    PutRows(doc, table + 2 * static_cast<size_t>(c) * height, height,
            [&](int32_t y, std::vector<uint8_t>& row) { ChannelRow(image, y, c, row); });
  bool error = false;
  // The only write to the stream: the document is complete here, with every length filled in.
  IEStreamWriteChecked(stream, error, doc.data.data(), static_cast<int64_t>(doc.Size()));
  if (error) progress.SetAborting();
}
