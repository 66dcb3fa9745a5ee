// Per-page properties and their code tables (see page_properties.h).
#include "app/pages/page_properties.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>
#include <utility>

#include "core/iebitmap.h"
#include "core/ieiptc.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_other_tags.h"
#include "platform/ansicodepage.h"

// Resetting, dividing, reading and writing the texts all loop over this table, so a row added here
// reaches all four. The size is fixed: with fewer than 20 rows the rest would hold null member
// pointers, which those loops would then follow.
const TPageIPTCField kPageIPTCFields[20] = {
    {120, &TPageProperties::PageIPTCDescription},
    {105, &TPageProperties::PageIPTCHeadline},
    {122, &TPageProperties::PageIPTCDescriptionWriter},
    {80, &TPageProperties::PageIPTCAuthor},
    {85, &TPageProperties::PageIPTCAuthorsPosition},
    {110, &TPageProperties::PageIPTCCredit},
    {116, &TPageProperties::PageIPTCCopyrightNotice},
    {40, &TPageProperties::PageIPTCInstructions},
    {115, &TPageProperties::PageIPTCSource},
    {5, &TPageProperties::PageIPTCTitle},
    {25, &TPageProperties::PageIPTCKeywords},
    {15, &TPageProperties::PageIPTCCategory},
    {20, &TPageProperties::PageIPTCSupplementalCategories},
    {9, &TPageProperties::PageIPTCUrgency},
    {55, &TPageProperties::PageIPTCDateCreated},
    {90, &TPageProperties::PageIPTCCity},
    {92, &TPageProperties::PageIPTCSublocation},
    {101, &TPageProperties::PageIPTCCountry},
    {103, &TPageProperties::PageIPTCTransmissionReference},
    {95, &TPageProperties::PageIPTCStateProvince},
};

namespace {

constexpr int32_t kIPTCApplicationRecord = 2;
// The resolution a page without one is written with.
constexpr int32_t kDefaultDpi = 72;

// With a count of 0 no index passes, so an empty list needs no test of its own.
bool Valid(int32_t index, int32_t count) { return index >= 0 && index < count; }

// Blanks and control characters (codes 32 and below) off both ends.
std::string TrimControls(const std::string& text) {
  // The casts to unsigned char below matter where char is signed: the bytes of a UTF-8 letter, 128
  // and above, would otherwise compare as negative and be cut off as control characters. A text of
  // blanks alone ends with first equal to last and gives an empty string.
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// An IPTC text as the page keeps it: the item's bytes trimmed, UTF-8. Bytes that are no UTF-8
// (written in a code page by a program that did not say which) are read as Windows-1252, so
// that the text is neither lost nor written back damaged.
std::string IPTCText(const TIEIPTCInfoList& list, int32_t index) {
  // A negative index is how a missing dataset arrives from IndexOf; the page's text is then empty.
  if (index < 0) return {};
  const std::span<const uint8_t> data = list.GetItemData(index);
  const std::string bytes = TrimControls(std::string(data.begin(), data.end()));
  return Utf8OrAnsiToUtf8(bytes);
}

// Creates a new file; -1 when it exists or cannot be made.
int CreateNew(const std::string& name) {
  // O_EXCL makes the existence test and the creation one step, and its EEXIST is what
  // WriteNewBackup tells an old backup by. The file can be read and written by its owner alone.
  return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// One write may take only part of the text, so the loop goes on from the bytes done. An empty text
// never enters it and succeeds: the backup of an empty field is an empty file that counts as
// written. A result of 0 ends the loop as a failure, since it would otherwise spin.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Exists is kept apart from Failed because WriteProperties treats an earlier backup of the same
// field as no failure.
enum class TBackupWrite : uint8_t { Written, Exists, Failed };

// A backup as a new file of the temporary folder, whole or not at all: a file cut short by a
// full disk is removed. No folder (the temporary folder is gone) takes no backup: the name
// would lead into the current folder.
TBackupWrite WriteNewBackup(const std::string& folder, const std::string& name, const std::string& text) {
  if (folder.empty()) return TBackupWrite::Failed;
  const int fd = CreateNew(name);
  // errno must be read before any other call can change it. Returning here also keeps a file that
  // was already there away from the unlink below.
  if (fd < 0) return errno == EEXIST ? TBackupWrite::Exists : TBackupWrite::Failed;
  const bool written = WriteAll(fd, text);
  // close stands first in the condition so that the descriptor is released even after a failed
  // write. Its own failure counts as well, as a late write error may show only there.
  if (::close(fd) == 0 && written) return TBackupWrite::Written;
  ::unlink(name.c_str());
  return TBackupWrite::Failed;
}

}  // namespace

// A negative n is taken as 0, which empties the list.
void TPagePropertyList::SetArray(int32_t n) { Pages.resize(static_cast<size_t>(std::max(n, 0))); }

void TPagePropertyList::ResetTIFFProperties(int32_t page) {
  TPageProperties& p = (*this)[page];
  p.PageXPosition = p.PageYPosition = 0;
  p.PageDocumentName.clear();
  p.PageDescription.clear();
  p.PageName.clear();
  for (const TPageIPTCField& field : kPageIPTCFields) (p.*field.Text).clear();
  p.PageXMP.clear();
  // PageReadOrientation is left alone: SetPageTurn takes it afresh from the record when the pixels
  // next leave the state they were read in.
  p.PageTurn = {};
}

void TPagePropertyList::CopyTIFFParams(int32_t from, int32_t to, bool tiffDocument) {
  if (tiffDocument && Valid(from, Count()) && Valid(to, Count())) Pages[to] = Pages[from];
}

void TPagePropertyList::SwapTIFFParams(int32_t a, int32_t b, bool tiffDocument) {
  if (tiffDocument && Valid(a, Count()) && Valid(b, Count())) std::swap(Pages[a], Pages[b]);
}

std::vector<int32_t> TPagePropertyList::RenameSourceFile(const std::string& from,
                                                         const std::string& to) {
  std::vector<int32_t> renamed;
  // An empty from would match every page that has no source and give them all the new name. The
  // comparison in the loop is exact, upper and lower case included.
  if (from.empty() || from == to) return renamed;
  for (int32_t i = 0; i < Count(); ++i) {
    if (Pages[static_cast<size_t>(i)].PageIPTCSource != from) continue;
    Pages[static_cast<size_t>(i)].PageIPTCSource = to;
    renamed.push_back(i);
  }
  return renamed;
}

// A second call under the same backup name replaces what the first one kept; a page that does not
// exist keeps nothing.
void TPagePropertyList::KeepTurn(int32_t page, const std::string& backup) {
  if (Valid(page, Count()))
    KeptTurns[backup] = TKeptTurn{Pages[page].PageTurn, Pages[page].PageReadOrientation, Pages[page]};
}

// Returns a copy and leaves the entry in place. RestoreTurn erases the entry, so an undo that
// needs both must call this first.
std::optional<TPageProperties> TPagePropertyList::KeptPage(const std::string& backup) const {
  const auto kept = KeptTurns.find(backup);
  if (kept == KeptTurns.end()) return std::nullopt;
  return kept->second.Page;
}

void TPagePropertyList::KeepGridTags(const std::string& key, TIOStoredTags tags) {
  // Empty tags remove an older entry, so that a key used again cannot hand back the coordinates of
  // another grid.
  if (tags.empty()) {
    GridTags.erase(key);
  } else {
    GridTags.insert_or_assign(key, std::move(tags));
  }
}

TIOStoredTags TPagePropertyList::TakeGridTags(const std::string& key) {
  const auto kept = GridTags.find(key);
  if (kept == GridTags.end()) return {};
  // The tags are moved out before the entry is erased, so a second call with the same key finds
  // nothing and returns an empty list.
  TIOStoredTags tags = std::move(kept->second);
  GridTags.erase(kept);
  return tags;
}

void TPagePropertyList::RestoreTurn(int32_t page, const std::string& backup) {
  const auto kept = KeptTurns.find(backup);
  if (kept == KeptTurns.end()) return;
  if (Valid(page, Count())) {
    Pages[page].PageTurn = kept->second.Turn;
    Pages[page].PageReadOrientation = kept->second.ReadOrientation;
  }
  // The entry goes even when the page no longer exists and nothing was given back: a backup name
  // restores a turn once.
  KeptTurns.erase(kept);
}

// Each entry can be taken once. nullopt means nothing was kept, which differs from a kept entry
// whose marks and identities are empty.
std::optional<TPagePropertyList::TObjectsLeft> TPagePropertyList::TakeObjectsLeft(
    const std::string& backup) {
  const auto kept = ObjectsLeft.find(backup);
  if (kept == ObjectsLeft.end()) return std::nullopt;
  TObjectsLeft objects = std::move(kept->second);
  ObjectsLeft.erase(kept);
  return objects;
}

std::vector<uint64_t> TPagePropertyList::TakeBackupObjectIds(const std::string& backup) {
  const auto kept = BackupObjectIds.find(backup);
  if (kept == BackupObjectIds.end()) return {};
  std::vector<uint64_t> ids = std::move(kept->second);
  BackupObjectIds.erase(kept);
  return ids;
}

std::optional<TPageGridChange> TPagePropertyList::TakeGridChange(const std::string& backup) {
  const auto kept = GridMoves.find(backup);
  if (kept == GridMoves.end()) return std::nullopt;
  const TPageGridChange move = kept->second;
  GridMoves.erase(kept);
  return move;
}

void TPagePropertyList::KeepRecordCaptions(const std::string& backup, const TIEIPTCInfoList& datasets) {
  // An empty list is kept as an entry too, so the restore then empties the record's datasets,
  // whereas a name without an entry leaves them as they are.
  KeptCaptions[backup].Assign(datasets);
}

void TPagePropertyList::RestoreRecordCaptions(const std::string& backup, TIEIPTCInfoList& datasets) {
  const auto kept = KeptCaptions.find(backup);
  if (kept == KeptCaptions.end()) return;
  datasets.Assign(kept->second);
  KeptCaptions.erase(kept);
}

void DescribeDividedHalf(const TPageProperties& page, TPageProperties& half,
                         TIOParamsVals& halfRecord) {
  // The texts that are the one page's own, with the IPTC datasets that hold them.
  struct TOwnText {
    std::string TPageProperties::*Text;
    int32_t DataSet;  // 0 for a text of no dataset
  };
  // The rows with 0 are TIFF texts; their record tags are cleared one by one below. The other
  // numbers must match those in kPageIPTCFields, or the half would lose a text in its properties
  // but keep the dataset in its record.
  static constexpr TOwnText kOwnTexts[] = {
      {&TPageProperties::PageName, 0},
      {&TPageProperties::PageDescription, 0},
      {&TPageProperties::PageIPTCTitle, 5},
      {&TPageProperties::PageIPTCHeadline, 105},
      {&TPageProperties::PageIPTCDescription, 120},
      {&TPageProperties::PageIPTCDescriptionWriter, 122},
  };
  half.PageDocumentName = page.PageDocumentName;
  // All twenty texts are copied first and the page's own cleared after; the other way round the
  // copy would bring them back. PageName and PageDescription are not copied at all, but cleared in
  // case half held some already.
  for (const TPageIPTCField& field : kPageIPTCFields) half.*field.Text = page.*field.Text;
  half.PageXMP = page.PageXMP;
  for (const TOwnText& own : kOwnTexts) (half.*own.Text).clear();
  halfRecord.TIFF_PageName.clear();
  halfRecord.TIFF_ImageDescription.clear();
  halfRecord.EXIF_ImageDescription.clear();
  // The test for 0 keeps an item with dataset number 0 from matching the rows of the TIFF texts.
  // Items of other IPTC records never match, even with the same dataset number.
  const auto own = [](int32_t record, int32_t dataset) {
    return record == kIPTCApplicationRecord &&
           std::any_of(std::begin(kOwnTexts), std::end(kOwnTexts),
                       [&](const TOwnText& t) { return t.DataSet != 0 && t.DataSet == dataset; });
  };
  TIEIPTCInfoList& datasets = halfRecord.IPTC_Info;
  // The items to keep go into a second list, so that no index shifts during the walk.
  TIEIPTCInfoList kept;
  for (int32_t i = 0; i < datasets.Count(); ++i) {
    if (!own(datasets.GetItemRecord(i), datasets.GetItemDataSet(i)))
      kept.AddBufferItem(datasets.GetItemRecord(i), datasets.GetItemDataSet(i),
                         datasets.GetItemData(i));
  }
  // The counts differ only when an item was left out: of five items with datasets 5 and 120 among
  // them, three are kept and the list is replaced.
  if (kept.Count() != datasets.Count()) datasets.Assign(kept);
}

void SetPageTurn(TPageProperties& page, TIOParamsVals* record, const TPageTurn& turn) {
  // A quarter turn makes the columns rows: the resolutions change places with them.
  const bool swap = page.PageTurn.AxesSwapped() != turn.AxesSwapped();
  // A page of 300 by 200 turned by a quarter becomes 200 by 300; from one quarter turn to three
  // the axes are swapped both before and after, so nothing changes.
  if (swap) std::swap(page.PageDpiX, page.PageDpiY);
  if (record != nullptr) {
    // The exact resolutions change places along with the whole numbers. WritePropertiesToRecord
    // then still finds page and record equal on each axis and leaves the exact values alone.
    if (swap) {
      std::swap(record->DpiX, record->DpiY);
      std::swap(record->EXIF_XResolution, record->EXIF_YResolution);
    }
    if (!turn.AsRead()) {
      // Only the step away from the pixels as read saves the orientation. A second turn would save
      // the 0 that the first one wrote, and the original would be lost.
      if (page.PageTurn.AsRead()) page.PageReadOrientation = record->TIFF_Orientation;
      // The map coordinates dropped next do not come back when the page is turned back here: a
      // caller that wants them must hand them to KeepGridTags before this call.
      record->SetEXIFOrientation(0);
      // The map coordinates of the pixels as read do not fit them turned.
      TIFFDropGridTags(record->TIFF_OtherTags);
    } else if (!page.PageTurn.AsRead()) {
      record->SetEXIFOrientation(page.PageReadOrientation);
    }
  }
  // Set last, because the tests above compare the old turn with the new one.
  page.PageTurn = turn;
}

TIOTIFFCompression GetDefCompression(TPageKind kind, const TDefaultCompressions& defaults) {
  switch (kind) {
    case pkColor: {
      static constexpr TIOTIFFCompression kColor[] = {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_JPEG, ioTIFF_PACKBITS};
      // The index counts within the list of this kind only: 2 is JPEG for colour but PACKBITS for
      // grey. An index outside the list, such as -1 or 4, gives uncompressed.
      return Valid(defaults.Color, 4) ? kColor[defaults.Color] : ioTIFF_UNCOMPRESSED;
    }
    case pkGray: {
      // This list holds no JPEG, which ReadTIFFEncoding relies on when it replaces JPEG with the
      // grey default.
      static constexpr TIOTIFFCompression kGray[] = {ioTIFF_UNCOMPRESSED, ioTIFF_LZW, ioTIFF_PACKBITS};
      return Valid(defaults.Gray, 3) ? kGray[defaults.Gray] : ioTIFF_UNCOMPRESSED;
    }
    case pkBlackAndWhite: {
      static constexpr TIOTIFFCompression kBW[] = {ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D, ioTIFF_G4FAX,
                                                   ioTIFF_LZW};
      // An unknown index falls back to CCITT1D here, not to uncompressed as for the other two
      // kinds.
      return Valid(defaults.BW, 5) ? kBW[defaults.BW] : ioTIFF_CCITT1D;
    }
  }
  return ioTIFF_UNCOMPRESSED;
}

void SetDefColorCompr(TPageProperties& page, const TDefaultCompressions& defaults) {
  // Only the properties change here; the parameter record follows when WritePropertiesToRecord
  // runs.
  page.PageCompression = GetDefCompression(pkColor, defaults);
  page.PagePhotometric = ioTIFF_RGB;
  page.PageSamplesPerPixel = 3;
  page.PageBitsPerSample = 8;
}

void SetForceCompression(int32_t defCompression, int32_t defPhotometry, TForcedFormat& forced) {
  // Set before the photometry index is checked, so an unknown photometry still changes the
  // compression. Index 5 gives LZW.
  forced.ForcedCompression = ComboToComp(defCompression);
  struct TRow {
    TIOTIFFPhotometInterpret Photometric;
    int32_t Bits, Samples;
  };
  // "WHITEISZERO", "BLACKISZERO", "RGB Palette (16 Colors)", "RGB Palette (256 Colors)", "RGB",
  // "CMYK", "CIE Lab".
  static constexpr TRow kRows[] = {{ioTIFF_WHITEISZERO, 1, 1}, {ioTIFF_BLACKISZERO, 1, 1}, {ioTIFF_RGBPALETTE, 4, 1},
                                   {ioTIFF_RGBPALETTE, 8, 1},  {ioTIFF_RGB, 8, 3},         {ioTIFF_CMYK, 8, 4},
                                   {ioTIFF_CIELAB, 8, 3}};
  if (!Valid(defPhotometry, 7)) return;
  // Index 3, for example, gives a palette of 8 bits in one sample, and index 5 gives CMYK with
  // four samples of 8 bits.
  forced.ForcedPhotometric = kRows[defPhotometry].Photometric;
  forced.ForcedBitsPerSample = kRows[defPhotometry].Bits;
  forced.ForcedSamplesPerPixel = kRows[defPhotometry].Samples;
}

void ReadTIFFEncoding(TIOParamsVals& record, const TDefaultCompressions& defaults, TPageProperties& properties) {
  // Multiplied in 64 bits, as both factors come from the record and a 32-bit product could
  // overflow. Three samples of 8 bits make 24 and keep JPEG; one sample of 8 bits makes 8 and
  // loses it.
  const int64_t bits = int64_t{record.BitsPerSample} * record.SamplesPerPixel;
  if ((bits == 16 || bits == 8 || bits == 4) && record.TIFF_Compression == ioTIFF_JPEG)
    record.TIFF_Compression = GetDefCompression(pkGray, defaults);
  // Copied after the replacement above, so that page and record name the same compression.
  properties.PageCompression = record.TIFF_Compression;
  properties.PagePhotometric = record.TIFF_PhotometInterpret;
  properties.PageBitsPerSample = record.BitsPerSample;
  properties.PageSamplesPerPixel = record.SamplesPerPixel;
}

void ReadTIFFParameters(TIOParamsVals& record, const TDefaultCompressions& defaults, TPageProperties& properties) {
  // Runs first because it may change the record's compression. PageTurn and PageReadOrientation
  // are not touched by this function, as the record does not hold them.
  ReadTIFFEncoding(record, defaults, properties);
  TPageProperties& p = properties;
  p.PageXPosition = record.TIFF_XPos;
  p.PageYPosition = record.TIFF_YPos;
  p.PageDocumentName = record.TIFF_DocumentName;
  p.PageDescription = record.TIFF_ImageDescription;
  p.PageName = record.TIFF_PageName;
  for (const TPageIPTCField& field : kPageIPTCFields) {
    // A dataset the record lacks empties the field, so no text of an earlier reading stays behind.
    p.*field.Text = IPTCText(record.IPTC_Info, record.IPTC_Info.IndexOf(kIPTCApplicationRecord, field.DataSet));
  }
  p.PageDpiX = record.DpiX;
  p.PageDpiY = record.DpiY;
  p.PageXMP = record.XMP_Info;
}

void UpdateCaptions(const TPageProperties& page, TIOParamsVals& record) {
  TIEIPTCInfoList& list = record.IPTC_Info;
  for (const TPageIPTCField& field : kPageIPTCFields) {
    // The UTF-8 bytes themselves, whatever character set the list declares.
    const std::string text = TrimControls(page.*field.Text);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const int32_t index = list.IndexOf(kIPTCApplicationRecord, field.DataSet);
    if (index >= 0) {
      // An empty text is written as well: a headline the user cleared must overwrite the old one,
      // which would otherwise return at the next reading.
      list.SetBufferItem(index, bytes);
    } else if (!text.empty()) {
      list.AddBufferItem(kIPTCApplicationRecord, field.DataSet, bytes);
    }
  }
  // Other readers take the texts as UTF-8 only when the list says so (those that do not read
  // the declaration are unharmed); texts of other fields that a program stored in Windows-1252
  // become UTF-8 with it.
  if (list.Count() > 0) list.DeclareUTF8();
}

void WritePropertiesToRecord(TPageProperties& page, TIOParamsVals& record) {
  // The loop works through pointers because it corrects the page itself, and it must come before
  // the comparisons with the record below: a page at 0 becomes 72 and is then compared as 72.
  for (int32_t* dpi : {&page.PageDpiX, &page.PageDpiY}) {
    if (*dpi < 1) *dpi = kDefaultDpi;
  }
  record.TIFF_Compression = page.PageCompression;
  record.TIFF_PhotometInterpret = page.PagePhotometric;
  record.BitsPerSample = page.PageBitsPerSample;
  record.SamplesPerPixel = page.PageSamplesPerPixel;
  // A resolution the page keeps keeps its exact value (a page read at 40 pixels per centimetre
  // holds 101.6 per inch, shown as 102): only a changed one becomes the whole number.
  if (page.PageDpiX != record.DpiX || record.EXIF_XResolution <= 0) record.SetDpiX(page.PageDpiX);
  // Each axis is tested on its own, so changing only the vertical resolution leaves the exact
  // horizontal value in place.
  if (page.PageDpiY != record.DpiY || record.EXIF_YResolution <= 0) record.SetDpiY(page.PageDpiY);
  record.TIFF_XPos = page.PageXPosition;
  record.TIFF_YPos = page.PageYPosition;
  record.TIFF_DocumentName = page.PageDocumentName;
  record.TIFF_ImageDescription = page.PageDescription;
  record.TIFF_PageName = page.PageName;
  record.XMP_Info = page.PageXMP;
  UpdateCaptions(page, record);
}

void UpdateMIOProperties(TIEPixelFormat format, const TDefaultCompressions& defaults, TIOParamsVals& record,
                         TPageProperties& properties) {
  // The colour values are set first and the cases below override what differs, so a format without
  // a case is written as RGB with three samples of 8 bits.
  record.BitsPerSample = 8;
  record.SamplesPerPixel = 3;
  record.TIFF_PhotometInterpret = ioTIFF_RGB;
  record.TIFF_Compression = GetDefCompression(pkColor, defaults);
  switch (format) {
    case ie16g:
    case ie8g:
    case ie8p:
      record.BitsPerSample = format == ie16g ? 16 : 8;
      record.SamplesPerPixel = 1;
      record.TIFF_PhotometInterpret = format == ie8p ? ioTIFF_RGBPALETTE : ioTIFF_BLACKISZERO;
      // Palette pages take the grey default too, as there is no page kind for them.
      record.TIFF_Compression = GetDefCompression(pkGray, defaults);
      break;
    case ie1g:
      record.BitsPerSample = 1;
      record.SamplesPerPixel = 1;
      record.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
      record.TIFF_Compression = GetDefCompression(pkBlackAndWhite, defaults);
      break;
    case ieCMYK:
      // Bits stay at 8 and the compression stays the colour default. With the default index 2 that
      // is JPEG, which ReadTIFFEncoding lets pass because 8 times 4 makes 32.
      record.SamplesPerPixel = 4;
      record.TIFF_PhotometInterpret = ioTIFF_CMYK;
      break;
    default:
      break;
  }
  ReadTIFFEncoding(record, defaults, properties);
}

int32_t CompToInt(TIOTIFFCompression compression) {
  return compression <= ioTIFF_UNKNOWN ? static_cast<int32_t>(compression) + 1 : 0;
}

TIOTIFFCompression IntToComp(int32_t code) {
  // Undoes CompToInt for codes 2 to 12: code 6 gives enumeration value 5. The 0 written for a
  // value outside the range comes back as uncompressed.
  return code >= 2 && code <= 12 ? static_cast<TIOTIFFCompression>(code - 1) : ioTIFF_UNCOMPRESSED;
}

int32_t PhotoToInt(TIOTIFFPhotometInterpret photometric) {
  return photometric <= ioTIFF_CIELAB ? static_cast<int32_t>(photometric) + 1 : 0;
}

TIOTIFFPhotometInterpret IntToPhoto(int32_t code) {
  // Undoes PhotoToInt for codes 1 to 8, while its 0 for an unknown value comes back as RGB.
  return code >= 1 && code <= 8 ? static_cast<TIOTIFFPhotometInterpret>(code - 1) : ioTIFF_RGB;
}

TIOTIFFCompression ComboToComp(int32_t index) {
  // The order is that of the option list, not of the enumeration, and CompToCombo must be changed
  // together with it.
  static constexpr TIOTIFFCompression kCombo[] = {ioTIFF_UNCOMPRESSED, ioTIFF_CCITT1D, ioTIFF_G3FAX1D, ioTIFF_G3FAX2D,
                                                  ioTIFF_G4FAX,        ioTIFF_LZW,     ioTIFF_JPEG,    ioTIFF_PACKBITS};
  return Valid(index, 8) ? kCombo[index] : ioTIFF_UNCOMPRESSED;
}

int32_t CompToCombo(TIOTIFFCompression compression) {
  switch (compression) {
    case ioTIFF_CCITT1D: return 1;
    case ioTIFF_G3FAX1D: return 2;
    case ioTIFF_G3FAX2D: return 3;
    case ioTIFF_G4FAX: return 4;
    case ioTIFF_LZW: return 5;
    case ioTIFF_JPEG: return 6;
    case ioTIFF_PACKBITS: return 7;
    // A compression the list does not offer gives 0, the same as uncompressed, so ComboToComp
    // cannot bring it back.
    default: return 0;
  }
}

TPropertyBackup WriteProperties2(const std::string& folder, const std::string& pid, const TPagePropertyList& pages) {
  const std::string name = folder + pid + ".txt";
  std::string text;
  // Pages carry no number in the file: the first line belongs to page 0, and the order alone ties
  // a line to its page. A list without pages gives an empty file.
  for (int32_t i = 0; i < pages.Count(); ++i) {
    const TPageProperties& p = pages[i];
    text += std::to_string(CompToInt(p.PageCompression)) + "," + std::to_string(PhotoToInt(p.PagePhotometric)) + "," +
            std::to_string(p.PageSamplesPerPixel) + "," + std::to_string(p.PageBitsPerSample) + "," +
            std::to_string(p.PageDpiX) + "," + std::to_string(p.PageDpiY) + "\r\n";
  }
  // Unlike in WriteProperties, an existing file is a failure here: it may hold an older state of
  // the pages, so each snapshot needs a pid of its own.
  if (WriteNewBackup(folder, name, text) != TBackupWrite::Written) return {{}, {}, name};
  return {name, "Compression, " + pid + " ", {}};
}

TPropertyBackup WriteProperties(const std::string& folder, const std::string& pid, int32_t tag, int32_t page,
                                const std::string& enteredFieldText) {
  // With pid 7, tag 3 and page 2 the key is 7-3-2, used in both the file name and the log line.
  // The folder is joined as it stands, so it must end with its separator.
  const std::string key = pid + "-" + std::to_string(tag) + "-" + std::to_string(page);
  const std::string name = folder + key + ".txt";
  switch (WriteNewBackup(folder, name, enteredFieldText)) {
    case TBackupWrite::Written:
      return {name, "Properties, " + key + " ", {}};
    case TBackupWrite::Exists:
      // All three strings stay empty, so the caller has neither a file nor a log line to add. The
      // first backup holds the text from before the first edit, which is the one an undo needs.
      return {};
    case TBackupWrite::Failed:
      break;
  }
  return {{}, {}, name};
}
