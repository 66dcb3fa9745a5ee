// The undo log, its line forms and its backup files (see undo_log.h).
#include "app/model/undo_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <random>
#include <sstream>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/model/messages.h"
#include "app/model/regular_file.h"
#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/iereason.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

namespace {

// Keys, tags and ids stay below this bound (ten decimal digits at most).
constexpr uint32_t kUndoKeyLimit = 1410065408u;
// A key is drawn again when one of its names is taken; after this many draws the folder is
// taken to accept no new files.
constexpr int32_t kKeyAttempts = 32;
// Lines of a property backup.
constexpr size_t kInfoLines = 32;
// The largest text backup read back: the property snapshot of a document of the most pages a
// file can hold takes a few megabytes.
constexpr int64_t kMaxTextBackupBytes = int64_t{16} << 20;
// What a line break inside a stored text becomes.
constexpr std::string_view kLineBreakMark = "%^%";

// The words whose lines belong to a group by their tag.
constexpr std::array<std::string_view, 3> kLinkedWords = {"Merge", "MoveFromTo", "NewDroppedPage"};
// The beginnings of the lines that Undo is offered for.
constexpr std::array<std::string_view, 16> kUndoableWords = {
    "Rotate", "Move",       "NewEmptyPage", "NewDroppedPage", "Divide", "Paste",  "Load",  "Edit",
    "MultEd", "Delete",     "Merge",        "Properties",     "Compression", "Deskew", "Stamp", "Metadata"};

std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

// A decimal integer (an optional sign, digits) filling the whole text.
bool ParseInt(std::string_view text, int32_t& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

int32_t IntOr(std::string_view text, int32_t fallback) {
  int32_t value = 0;
  return ParseInt(Trim(text), value) ? value : fallback;
}

// The value after "name=" up to the next comma (or the end when toEnd).
std::string ValueAfter(const std::string& arguments, std::string_view name, bool toEnd) {
  const size_t at = arguments.find(name);
  if (at == std::string::npos) return {};
  const size_t begin = at + name.size();
  const size_t end = toEnd ? std::string::npos : arguments.find(',', begin);
  return Trim(std::string_view(arguments).substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

// A text backup of the temporary folder, opened as a regular file of its own (a link or a FIFO
// put there in its place is refused) and of a sane size.
bool ReadWholeFile(const std::string& fileName, std::string& text) {
  return ReadRegularFile(fileName, kMaxTextBackupBytes, text);
}

// The page part of a backup name or token: the text before the first "-"; -1 when it is not a
// number >= 0.
int32_t PageOfName(const std::string& name) {
  int32_t page = -1;
  if (!ParseInt(name.substr(0, name.find('-')), page) || page < 0) return -1;
  return page;
}

bool IsLossy(TIOTIFFCompression compression) { return compression == ioTIFF_JPEG || compression == ioTIFF_OLDJPEG; }

std::mt19937& KeyGenerator() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

// The numbers of a property backup, with the value each takes when its line does not parse.
struct TInfoNumber {
  int32_t TPageProperties::*Field;
  int32_t Default;
};
constexpr std::array<TInfoNumber, 6> kInfoNumbers = {{
    {&TPageProperties::PageBitsPerSample, 8},
    {&TPageProperties::PageSamplesPerPixel, 3},
    {&TPageProperties::PageDpiX, 72},
    {&TPageProperties::PageDpiY, 72},
    {&TPageProperties::PageXPosition, 0},
    {&TPageProperties::PageYPosition, 0},
}};
// Lines 9 to 32: the texts in file order.
constexpr std::array<std::string TPageProperties::*, 24> kInfoTexts = {
    &TPageProperties::PageDocumentName,
    &TPageProperties::PageName,
    &TPageProperties::PageDescription,
    &TPageProperties::PageIPTCHeadline,
    &TPageProperties::PageIPTCDescriptionWriter,
    &TPageProperties::PageIPTCAuthor,
    &TPageProperties::PageIPTCAuthorsPosition,
    &TPageProperties::PageIPTCCredit,
    &TPageProperties::PageIPTCCopyrightNotice,
    &TPageProperties::PageIPTCInstructions,
    &TPageProperties::PageIPTCSource,
    &TPageProperties::PageIPTCDescription,
    &TPageProperties::PageIPTCTitle,
    &TPageProperties::PageIPTCKeywords,
    &TPageProperties::PageIPTCCategory,
    &TPageProperties::PageIPTCSupplementalCategories,
    &TPageProperties::PageIPTCUrgency,
    &TPageProperties::PageIPTCDateCreated,
    &TPageProperties::PageIPTCCity,
    &TPageProperties::PageIPTCSublocation,
    &TPageProperties::PageIPTCCountry,
    &TPageProperties::PageIPTCTransmissionReference,
    &TPageProperties::PageIPTCStateProvince,
    &TPageProperties::PageXMP,
};

// The fields of a "Properties" backup by number ("1" to "25").
constexpr std::array<std::string TPageProperties::*, 26> kPropertyFields = {
    nullptr,
    &TPageProperties::PageDocumentName,
    &TPageProperties::PageName,
    &TPageProperties::PageDescription,
    nullptr,  // 4: x position (a number)
    nullptr,  // 5: y position (a number)
    &TPageProperties::PageIPTCTitle,
    &TPageProperties::PageIPTCAuthor,
    &TPageProperties::PageIPTCAuthorsPosition,
    &TPageProperties::PageIPTCHeadline,
    &TPageProperties::PageIPTCDescription,
    &TPageProperties::PageIPTCDescriptionWriter,
    &TPageProperties::PageIPTCCopyrightNotice,
    &TPageProperties::PageIPTCInstructions,
    &TPageProperties::PageIPTCKeywords,
    &TPageProperties::PageIPTCCategory,
    &TPageProperties::PageIPTCSupplementalCategories,
    &TPageProperties::PageIPTCUrgency,
    &TPageProperties::PageIPTCCredit,
    &TPageProperties::PageIPTCSource,
    &TPageProperties::PageIPTCDateCreated,
    &TPageProperties::PageIPTCCity,
    &TPageProperties::PageIPTCSublocation,
    &TPageProperties::PageIPTCStateProvince,
    &TPageProperties::PageIPTCCountry,
    &TPageProperties::PageIPTCTransmissionReference,
};

}  // namespace

// --- The log ---------------------------------------------------------------------------------

void TUndoLog::Append(std::string line) {
  Lines.push_back(std::move(line));
  if (OnAppend) OnAppend(Lines.back());
  if (OnChange) OnChange();
}

void TUndoLog::RemoveLast() {
  if (Lines.empty()) return;
  Lines.pop_back();
  if (OnChange) OnChange();
}

void TUndoLog::Clear() {
  Lines.clear();
  if (OnChange) OnChange();
}

TUndoLine SplitUndoLine(const std::string& line) {
  const std::string read = line + " ";
  const size_t comma = read.find(',');
  if (comma == std::string::npos) return {read, {}};
  return {read.substr(0, comma), read.substr(comma + 1)};
}

std::string NewUndoKey() {
  std::uniform_int_distribution<uint32_t> draw(0, kUndoKeyLimit - 1);
  return std::to_string(draw(KeyGenerator()));
}

std::vector<TUndoToken> UndoTokens(const std::string& arguments) {
  std::vector<TUndoToken> tokens;
  size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && arguments[at] == ' ') ++at;
    if (at >= arguments.size()) break;
    const size_t end = std::min(arguments.find(' ', at), arguments.size());
    const std::string token = Trim(std::string_view(arguments).substr(at, end - at));
    at = end;
    const int32_t page = PageOfName(token);
    if (page >= 0) tokens.push_back({token, page});
  }
  return tokens;
}

std::string PageTokens(const std::vector<int32_t>& pages, const std::string& key) {
  std::string tokens;
  for (const int32_t page : pages) tokens += std::to_string(page) + "-" + key + " ";
  return tokens;
}

std::string UndoTag(const std::string& arguments) { return Trim(arguments.substr(0, arguments.find(','))); }

std::string MoveFromToLine(const std::string& tag, int32_t from, int32_t to) {
  return "MoveFromTo, " + tag + ", Start=" + std::to_string(from) + ", Finish=" + std::to_string(to);
}

std::string DroppedPageLine(const std::string& tag, int32_t page) {
  return "NewDroppedPage, " + tag + ", Page=" + std::to_string(page);
}

TUndoRange ParseMergeRange(const std::string& arguments) {
  return {UndoTag(arguments), IntOr(ValueAfter(arguments, "Start=", false), 0),
          IntOr(ValueAfter(arguments, "Finish=", false), 0)};
}

TUndoRange ParseMoveRange(const std::string& arguments) {
  return {UndoTag(arguments), IntOr(ValueAfter(arguments, "Start=", false), -1),
          IntOr(ValueAfter(arguments, "Finish=", true), -1)};
}

int32_t ParseDroppedPage(const std::string& arguments) {
  const int32_t page = IntOr(ValueAfter(arguments, "Page=", true), -1);
  return page >= 0 ? page : -1;
}

bool IsLinkedWord(const std::string& word) {
  for (const std::string_view linked : kLinkedWords) {
    if (word == linked) return true;
  }
  return false;
}

bool LinkedToPrevious(const TUndoLog& log, const std::string& tag) {
  if (log.Count() < 2 || tag.empty()) return false;
  const TUndoLine previous = SplitUndoLine(log.BeforeLast());
  return IsLinkedWord(previous.Word) && UndoTag(previous.Arguments) == tag;
}

bool UndoEnabledFor(const std::string& lastLine) {
  for (const std::string_view word : kUndoableWords) {
    if (lastLine.starts_with(word)) return true;
  }
  return false;
}

// --- Backups ---------------------------------------------------------------------------------

namespace {

// A backup folder (ending with "/") as a message names it.
std::string FolderOf(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

}  // namespace

std::string ImageBackupName(const std::string& folder, const std::string& token) { return folder + token + "_old.tif"; }

std::string InfoBackupName(const std::string& folder, const std::string& token) { return folder + token + "_old.dat"; }

std::string ReserveBackupKey(const std::string& folder, const std::vector<int32_t>& pages,
                             const std::vector<std::string>& suffixes, std::vector<std::string>& temp) {
  // Why a backup of this step could not be written is the first failure from here on.
  IETakeFileWriteFailure();
  if (folder.empty()) return {};
  for (int32_t attempt = 0; attempt < kKeyAttempts; ++attempt) {
    const std::string key = NewUndoKey();
    std::vector<std::string> made;
    bool taken = false;
    int refused = 0;  // the system's reason when the folder takes no new file
    for (const int32_t page : pages) {
      for (const std::string& suffix : suffixes) {
        const std::string name = folder + std::to_string(page) + "-" + key + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
          taken = true;
          if (errno != EEXIST) refused = errno;
          break;
        }
        ::close(fd);
        made.push_back(name);
      }
      if (taken) break;
    }
    if (!taken) {
      temp.insert(temp.end(), made.begin(), made.end());
      return key;
    }
    for (const std::string& name : made) ::unlink(name.c_str());
    // A name another file has is drawn again; a folder that is gone or full is not asked again.
    if (refused != 0) {
      IENoteFileWriteFailure(IEFileNotWritten(refused, FolderOf(folder)));
      break;
    }
  }
  return {};
}

void RemoveBackupFile(const std::string& fileName) { ::unlink(fileName.c_str()); }

std::string InfoText(const TPageProperties& page) {
  std::string text;
  const auto line = [&](const std::string& value) { text += value + "\r\n"; };
  line(std::to_string(CompToInt(page.PageCompression)));
  line(std::to_string(PhotoToInt(page.PagePhotometric)));
  for (const TInfoNumber& number : kInfoNumbers) line(std::to_string(page.*number.Field));
  for (const auto field : kInfoTexts) line(ReplaceAll(page.*field, "\r\n", kLineBreakMark));
  return text;
}

bool ParseInfo(const std::string& text, TPageProperties& page) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (lines.size() < kInfoLines) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end + 2;
  }
  TPageProperties read = page;
  read.PageCompression = IntToComp(IntOr(lines[0], 6));
  read.PagePhotometric = IntToPhoto(IntOr(lines[1], 0));
  for (size_t k = 0; k < kInfoNumbers.size(); ++k)
    read.*kInfoNumbers[k].Field = IntOr(lines[2 + k], kInfoNumbers[k].Default);
  for (size_t k = 0; k < kInfoTexts.size(); ++k)
    read.*kInfoTexts[k] = ReplaceAll(std::string(lines[8 + k]), kLineBreakMark, "\r\n");
  page = std::move(read);
  return true;
}

bool WriteInfo(const std::string& folder, const std::string& name, const TPagePropertyList& pages) {
  const int32_t page = PageOfName(name);
  bool written = false;
  if (page >= 0 && page < pages.Count()) {
    const std::string text = InfoText(pages[page]);
    const int fd = ::open((folder + name).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      THandleStream file(fd, true);
      errno = 0;
      written = file.Write(text.data(), static_cast<int64_t>(text.size())) ==
                static_cast<int64_t>(text.size());
    }
    if (!written && errno != 0) IENoteFileWriteFailure(IEFileNotWritten(errno, FolderOf(folder)));
  }
  // A backup that failed is of no use to an Undo: nothing of it stays behind (nor the empty
  // file that kept its name).
  if (!written && !folder.empty()) RemoveBackupFile(folder + name);
  return written;
}

bool ReadInfo(const std::string& folder, const std::string& name, TPagePropertyList& pages) {
  const int32_t page = PageOfName(name);
  return page >= 0 && page < pages.Count() && ReadInfoFile(folder + name, pages[page]);
}

bool ReadInfoFile(const std::string& fileName, TPageProperties& page) {
  std::string text;
  return ReadWholeFile(fileName, text) && ParseInfo(text, page);
}

bool WriteImageBackup(TIEMViewStore& strip, TPagePropertyList& pages, int32_t page, const std::string& fileName) {
  TIOParamsVals* params = strip.GetMIO().GetParams(page);
  TIEBitmap image;
  // What was written of a backup that failed is of no use to an Undo: nothing of it stays
  // behind (nor the empty file that kept its name).
  const auto failed = [&fileName] {
    RemoveBackupFile(fileName);
    return false;
  };
  if (params == nullptr || !strip.CopyToIEBitmap(page, image)) return failed();
  TVavodIvIO io(image);
  io.Params().Assign(*params);
  io.Params().ImagingAnnotTag = params->ImagingAnnotTag;
  // A 1-bit page read with a palette is written as plain black and white.
  if (io.Params().BitsPerSample == 1 && io.Params().SamplesPerPixel == 1 &&
      io.Params().TIFF_PhotometInterpret == ioTIFF_RGBPALETTE)
    io.Params().TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
  // A backup is an exact copy: a page kept with a lossy compression is backed up without loss
  // (the restore gives the page its own compression back).
  if (IsLossy(io.Params().TIFF_Compression)) {
    io.Params().TIFF_Compression = ioTIFF_LZW;
    if (io.Params().TIFF_PhotometInterpret == ioTIFF_YCBCR) io.Params().TIFF_PhotometInterpret = ioTIFF_RGB;
  }
  io.SaveToFileTIFF(fileName);
  if (io.Aborting) return failed();
  // The backup holds the page exactly: once it is put back, the page is again what its file
  // stores, and a save writes that as it is.
  strip.GetMIO().KeepStoredPage(page, fileName);
  pages.KeepTurn(page, fileName);
  pages.KeepBackupObjectIds(fileName, params->ImagingAnnot != nullptr
                                          ? params->ImagingAnnot->MarkIds()
                                          : std::vector<uint64_t>{});
  return true;
}

bool ReadImageBackup(const std::string& fileName, TIEBitmap& image, TIOParamsVals& params) {
  // Only a regular file of its own: a link put in its place would bring another file's image
  // into the page, a FIFO would hold the window.
  const std::unique_ptr<THandleStream> file = OpenRegularFile(fileName);
  if (file == nullptr) return false;
  TVavodIvIO io(image);
  // The page comes back in the pixel format it was kept in, as the strip keeps its pages, and
  // on the grid it was kept on: pixels of unequal resolutions are not made square again.
  io.SetNativePixelFormat(true);
  io.AutoAdjustDPI = false;
  io.Params().SetPageIndex(0);
  io.LoadFromStreamTIFF(*file);
  if (io.Aborting || image.GetWidth() <= 0 || image.GetHeight() <= 0) return false;
  params.Assign(io.Params());
  params.ImagingAnnotTag = io.Params().ImagingAnnotTag;
  return true;
}

bool RestorePageFromBackup(TIEMViewStore& strip, TPagePropertyList& pages, int32_t page, const std::string& fileName) {
  if (strip.GetMIO().GetParams(page) == nullptr) return false;
  TStagedPages staged(strip);
  return staged.StageBackup(fileName) == TStagedPages::TOutcome::Ready && staged.GiveBackup(pages, page, fileName);
}

// --- Pixels staged for an Undo ----------------------------------------------------------------

struct TStagedPages::TStaged {
  TIEVirtualImageEntry* Entry = nullptr;  // in the strip's store, given to no page yet
  std::unique_ptr<TIOParamsVals> Params;   // the record read with an image backup
};

TStagedPages::TStagedPages(TIEMViewStore& strip) : Strip(strip) {}

TStagedPages::~TStagedPages() {
  for (auto& [name, staged] : Staged) {
    if (staged->Entry != nullptr) Strip.Images().DeleteImage(staged->Entry);
  }
}

TStagedPages::TOutcome TStagedPages::StageBackup(const std::string& fileName) {
  TIEBitmap image;
  auto params = std::make_unique<TIOParamsVals>();
  if (!ReadImageBackup(fileName, image, *params)) return TOutcome::Unreadable;
  const TOutcome outcome = StageImage(fileName, image);
  if (outcome == TOutcome::Ready) Staged[fileName]->Params = std::move(params);
  return outcome;
}

TStagedPages::TOutcome TStagedPages::StageImage(const std::string& name, TIEBitmap& image) {
  auto staged = std::make_unique<TStaged>();
  staged->Entry = Strip.Images().AddBitmap(image);
  if (staged->Entry == nullptr) {
    return Refuse(Strip.Images().LastFailure(),
                  IEPageBytes(image.GetWidth(), image.GetHeight(), image.GetPixelFormat(),
                              image.HasAlphaChannel()));
  }
  std::unique_ptr<TStaged>& slot = Staged[name];
  if (slot != nullptr && slot->Entry != nullptr) Strip.Images().DeleteImage(slot->Entry);
  slot = std::move(staged);
  return TOutcome::Ready;
}

TIEVirtualImageEntry* TStagedPages::StagedEntry(const std::string& name) const {
  const auto found = Staged.find(name);
  return found != Staged.end() ? found->second->Entry : nullptr;
}

bool TStagedPages::GiveImage(int32_t page, const std::string& name) {
  const auto found = Staged.find(name);
  if (found == Staged.end() || found->second->Entry == nullptr) return false;
  if (!Strip.SetImageEntry(page, found->second->Entry)) return false;
  found->second->Entry = nullptr;
  return true;
}

bool TStagedPages::GiveBackup(TPagePropertyList& pages, int32_t page, const std::string& fileName) {
  TIOParamsVals* target = Strip.GetMIO().GetParams(page);
  const auto found = Staged.find(fileName);
  if (target == nullptr || found == Staged.end() || found->second->Params == nullptr) return false;
  const TIOParamsVals& params = *found->second->Params;
  if (!GiveImage(page, fileName)) return false;
  const TIOTIFFCompression compression = target->TIFF_Compression;
  const TIOTIFFPhotometInterpret photometric = target->TIFF_PhotometInterpret;
  // The lossless copy of a lossy page holds the page's kind: its samples, and its photometric
  // (a YCbCr page is copied as RGB). A backup of another kind is the page's own form from before
  // an edit that made it colour and lossy (a grey or black-and-white page edited as colour), and
  // its compression comes back with it.
  const bool sameKind = params.BitsPerSample == target->BitsPerSample &&
                        params.SamplesPerPixel == target->SamplesPerPixel &&
                        (params.TIFF_PhotometInterpret == photometric ||
                         (photometric == ioTIFF_YCBCR && params.TIFF_PhotometInterpret == ioTIFF_RGB));
  // The objects the page holds now, and those its step left, decide which of the backup's go
  // back: a step is taken back, not what was done on the page since.
  const std::optional<TPagePropertyList::TObjectsLeft> left = pages.TakeObjectsLeft(fileName);
  TIEImagingAnnot now;
  now.Assign(target->GetImagingAnnot());
  int32_t nowTag = target->ImagingAnnotTag;
  target->Assign(params);
  target->ImagingAnnotTag = params.ImagingAnnotTag;
  // The backup's marks are the objects the page held when it was written.
  target->GetImagingAnnot().SetMarkIds(pages.TakeBackupObjectIds(fileName));
  const std::optional<TPageGridChange> moved = pages.TakeGridChange(fileName);
  if (left) {
    TIEImagingAnnot leftMarks;
    leftMarks.ParseTagData(left->Marks);
    leftMarks.SetMarkIds(left->Ids);
    // The record holds the backup's objects now: those the step found.
    TakeBackStepObjects(target->GetImagingAnnot(), params.ImagingAnnotTag, leftMarks, left->Tag,
                        now, nowTag, moved ? &*moved : nullptr);
    target->GetImagingAnnot().Assign(now);
    target->ImagingAnnotTag = nowTag;
  }
  // The lossless copy of a lossy page: the page keeps the compression it has.
  if (IsLossy(compression) && !IsLossy(params.TIFF_Compression) && sameKind) {
    target->TIFF_Compression = compression;
    target->TIFF_PhotometInterpret = photometric;
  }
  pages.RestoreTurn(page, fileName);
  return true;
}

namespace {

// What a mark shows, as bytes to compare: the mark built again from the object it makes (as
// the page view builds it when it stores its objects); a mark that makes no object as it is.
std::vector<uint8_t> ShownAs(const TIEImagingObject& mark) {
  TIEImagingAnnot one;
  one.AddMark() = mark;
  TIEVectObjects layer;
  CreateVectObjects(one, &layer);
  if (layer.ObjectCount() == 0) return one.BuildTagData();
  TIEImagingAnnot built;
  BuildFromVectObjects(built, &layer);
  return built.BuildTagData();
}

// The index of each identity's mark (its first).
std::map<uint64_t, int32_t> MarksById(const TIEImagingAnnot& marks) {
  std::map<uint64_t, int32_t> index;
  for (int32_t k = 0; k < marks.CountMarks(); ++k) index.emplace(marks.GetMark(k).Id, k);
  return index;
}

}  // namespace

void TakeBackStepObjects(const TIEImagingAnnot& before, int32_t beforeTag,
                         const TIEImagingAnnot& left, int32_t leftTag, TIEImagingAnnot& now,
                         int32_t& nowTag, const TPageGridChange* back) {
  const std::map<uint64_t, int32_t> found = MarksById(before), kept = MarksById(left);
  // The page's marks as they lie in the grid the step found.
  TIEImagingAnnot moved;
  moved.Assign(now);
  if (back != nullptr) back->Backward(moved);
  std::vector<TIEImagingObject> result;
  for (int32_t k = 0; k < now.CountMarks(); ++k) {
    const TIEImagingObject& mark = now.GetMark(k);
    const auto wasFound = found.find(mark.Id);
    const auto wasLeft = kept.find(mark.Id);
    // Made by the step: it goes, wherever it lies now.
    if (wasFound == found.end() && wasLeft != kept.end()) continue;
    // As the step left it: as the step found it.
    if (wasFound != found.end() && wasLeft != kept.end() &&
        ShownAs(mark) == ShownAs(left.GetMark(wasLeft->second))) {
      result.push_back(before.GetMark(wasFound->second));
    } else {
      result.push_back(moved.GetMark(k));
    }
  }
  // What the step took away comes back where it lay among the others: before the first object
  // that lay above it and is still there, else above the last that lay below it, else beneath
  // all.
  const auto at = [&result](uint64_t id) {
    return std::find_if(result.begin(), result.end(),
                        [id](const TIEImagingObject& m) { return m.Id == id; });
  };
  for (int32_t k = 0; k < before.CountMarks(); ++k) {
    const TIEImagingObject& mark = before.GetMark(k);
    if (kept.contains(mark.Id)) continue;
    auto place = result.end();
    for (int32_t above = k + 1; above < before.CountMarks() && place == result.end(); ++above)
      place = at(before.GetMark(above).Id);
    if (place == result.end()) {
      place = result.begin();
      for (int32_t below = k - 1; below >= 0; --below) {
        if (const auto lower = at(before.GetMark(below).Id); lower != result.end()) {
          place = lower + 1;
          break;
        }
      }
    }
    result.insert(place, mark);
  }
  TIEImagingAnnot taken;
  for (const TIEImagingObject& mark : result) taken.AddMark() = mark;
  taken.ChangedByUser = now.ChangedByUser;
  now.Assign(taken);
  if (nowTag == leftTag) nowTag = beforeTag;
}

std::string PropertyBackupName(const std::string& folder, const std::string& arguments) {
  return folder + Trim(arguments) + ".txt";
}

std::string EncodingStoredKey(const std::string& backupName, int32_t page) {
  return backupName + " page " + std::to_string(page);
}

bool RestorePropertyBackup(const std::string& folder, const std::string& arguments, TPagePropertyList& pages) {
  const std::string id = Trim(arguments);
  const size_t first = id.find('-');
  const size_t second = first == std::string::npos ? std::string::npos : id.find('-', first + 1);
  if (second == std::string::npos) return false;
  int32_t field = 0;
  const int32_t page = IntOr(id.substr(second + 1), -1);
  if (!ParseInt(id.substr(first + 1, second - first - 1), field) || field < 1 ||
      field >= static_cast<int32_t>(kPropertyFields.size()) || page < 0 || page >= pages.Count())
    return false;
  std::string text;
  if (!ReadWholeFile(PropertyBackupName(folder, id), text)) return false;
  // The lines joined by CR LF and trimmed: a file that ends with a line break loses it.
  text = Trim(ReplaceAll(text, "\r\n", "\n"));
  text = ReplaceAll(text, "\n", "\r\n");
  TPageProperties& properties = pages[page];
  if (field == 4) {
    properties.PageXPosition = IntOr(text, 0);
  } else if (field == 5) {
    properties.PageYPosition = IntOr(text, 0);
  } else {
    properties.*kPropertyFields[static_cast<size_t>(field)] = text;
  }
  return true;
}

bool RestoreCompressionBackup(const std::string& folder, const std::string& arguments, TPagePropertyList& pages) {
  std::string text;
  if (!ReadWholeFile(PropertyBackupName(folder, arguments), text) || text.empty()) return false;
  std::istringstream in(text);
  std::string line;
  for (int32_t page = 0; page < pages.Count() && std::getline(in, line); ++page) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::array<std::string, 6> fields;
    size_t at = 0;
    for (size_t k = 0; k < fields.size(); ++k) {
      // The sixth field is the rest of the line.
      const size_t comma = k + 1 < fields.size() ? line.find(',', at) : std::string::npos;
      fields[k] = line.substr(std::min(at, line.size()), comma == std::string::npos ? std::string::npos : comma - at);
      at = comma == std::string::npos ? line.size() : comma + 1;
    }
    TPageProperties& p = pages[page];
    p.PageCompression = IntToComp(IntOr(fields[0], 1));
    p.PagePhotometric = IntToPhoto(IntOr(fields[1], 1));
    p.PageSamplesPerPixel = IntOr(fields[2], 3);
    p.PageBitsPerSample = IntOr(fields[3], 8);
    p.PageDpiX = IntOr(fields[4], 72);
    p.PageDpiY = IntOr(fields[5], 72);
  }
  return true;
}

// --- Words and the undo of one line ----------------------------------------------------------

void TUndoWords::Register(const std::string& word, TUndoAction action, bool prefix) {
  (prefix ? Prefixes : Exact)[word] = std::move(action);
}

const TUndoAction* TUndoWords::Find(const std::string& word) const {
  if (const auto exact = Exact.find(word); exact != Exact.end()) return &exact->second;
  for (const auto& [prefix, action] : Prefixes) {
    if (word.starts_with(prefix)) return &action;
  }
  return nullptr;
}

std::string ImageBackupOf(const TUndoAction& action, const std::string& word,
                          const TUndoToken& token, const std::string& folder) {
  return action.ImageBackupFor ? action.ImageBackupFor(word, token)
                               : ImageBackupName(folder, token.Token);
}

TUndoResult UndoLine(const TUndoWords& words, const std::string& line, const std::string& folder,
                     const std::function<void(int32_t page)>& selectPage, TStagedPages* staged) {
  const TUndoLine read = SplitUndoLine(line);
  const TUndoAction* action = words.Find(read.Word);
  TUndoResult result;
  if (action == nullptr) {
    result.Outcome = TUndoOutcome::Unknown;
    return result;
  }
  if (!action->PerToken) {
    if (action->Line && !action->Line(read.Word, read.Arguments, result.Problem)) result.Outcome = TUndoOutcome::Failed;
    return result;
  }
  const std::vector<TUndoToken> tokens = UndoTokens(read.Arguments);
  // Every backup is checked, and every page's pixels are put into the store beside the page,
  // before the first page changes: a step is undone whole or not at all.
  // The pages as the user sees them while the line stays.
  const auto now = [&](size_t k) {
    return action->PageNow ? action->PageNow(tokens, k) : tokens[k].Page;
  };
  const auto noRoom = [&](size_t k) {
    result.Outcome = TUndoOutcome::NoRoom;
    for (size_t each = 0; each < tokens.size(); ++each) result.Pages.push_back(now(each));
    result.NoRoomPage = now(k);
    result.NoRoomBytes = staged->NoRoomBytes();
    result.NoRoomFailure = staged->NoRoomFailure();
    return result;
  };
  for (size_t k = 0; k < tokens.size(); ++k) {
    const TUndoToken& token = tokens[k];
    if (action->ImageBackup) {
      const std::string image = ImageBackupOf(*action, read.Word, token, folder);
      TIEBitmap bitmap;
      TIOParamsVals params;
      const TStagedPages::TOutcome ready = staged != nullptr ? staged->StageBackup(image)
                                           : ReadImageBackup(image, bitmap, params)
                                               ? TStagedPages::TOutcome::Ready
                                               : TStagedPages::TOutcome::Unreadable;
      if (ready == TStagedPages::TOutcome::NoRoom) return noRoom(k);
      if (ready == TStagedPages::TOutcome::Unreadable) result.Problem = image;
    }
    if (result.Problem.empty() && action->InfoBackup) {
      const std::string info = InfoBackupName(folder, token.Token);
      TPageProperties probe;
      if (!ReadInfoFile(info, probe)) result.Problem = info;
    }
    if (!result.Problem.empty()) {
      result.Outcome = TUndoOutcome::Failed;
      return result;
    }
    if (staged != nullptr && action->Stage &&
        action->Stage(read.Word, token, *staged) != TStagedPages::TOutcome::Ready)
      return noRoom(k);
  }
  for (const TUndoToken& token : tokens) {
    if (selectPage) selectPage(token.Page);
    if (action->Page) action->Page(read.Word, token);
    result.Pages.push_back(token.Page);
  }
  return result;
}
