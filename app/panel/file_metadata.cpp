// Metadata of the file panel's TIFF files (see file_metadata.h).
#include "app/panel/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <filesystem>

#include "app/metadata/xmp_packet.h"
#include "app/model/file_info.h"
#include "app/model/messages.h"
#include "io/iodetect.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_read.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "platform/tstream.h"

namespace {

// Tip values longer than this are cut...
constexpr qsizetype kLongestTipValue = 255;
// ...to this many characters and "...".
constexpr qsizetype kCutTipValue = 251;
// The shortest text the search looks for.
constexpr qsizetype kShortestSearch = 4;

// File systems whose files are fetched over the network (statfs f_type).
constexpr int64_t kNetworkFileSystems[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFE534D42,  // SMB2
    0xFF534D42,  // CIFS
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
    0x564C,      // NCP
    0x47504653,  // GPFS
    0x0BD00BD0,  // Lustre
};

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holding a UTF-8 byte can have.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int64_t TextBytes(const TPageProperties& p) {
  int64_t bytes = static_cast<int64_t>(p.PageDocumentName.size() + p.PageDescription.size() + p.PageName.size() +
                                       p.PageXMP.size());
  for (const TPageIPTCField& field : kPageIPTCFields) bytes += static_cast<int64_t>((p.*field.Text).size());
  return bytes;
}

// Exactly one of Text and Element is set in each row: Text points at a member of the page's texts,
// Element names a tag looked up in the XMP packet.
struct TTipField {
  std::string TPageProperties::*Text;  // a page text, or nullptr for a DICOM element
  const char* Element;                 // the element of the XMP packet
  const char* Label;
  const char* Separator;
  bool Cut;
};
// The fields of the tip in order; the first eight are also what the search reads with IPTC.
const TTipField kTipFields[] = {
    {&TPageProperties::PageDocumentName, nullptr, "IE_DocumentName", ": ", true},
    {&TPageProperties::PageName, nullptr, "IE_PageName", ": ", true},
    {&TPageProperties::PageDescription, nullptr, "IE_Description", ": ", true},
    {&TPageProperties::PageIPTCTitle, nullptr, "IPTC_Title", " (IPTC): ", true},
    {&TPageProperties::PageIPTCAuthor, nullptr, "IPTC_Author", " (IPTC): ", true},
    {&TPageProperties::PageIPTCHeadline, nullptr, "IPTC_Headline", " (IPTC): ", true},
    {&TPageProperties::PageIPTCDescription, nullptr, "IPTC_Description", " (IPTC): ", true},
    {&TPageProperties::PageIPTCCopyrightNotice, nullptr, "IPTC_CopyrightNotice", " (IPTC): ", false},
    {nullptr, "DICOM:PatientName", "DICOM_PatientName", " (DICOM): ", true},
    {nullptr, "DICOM:PatientID", "DICOM_PatientID", " (DICOM): ", true},
    {nullptr, "DICOM:StudyDescription", "DICOM_StudyDescription", " (DICOM): ", true},
};
// Counts the rows of kTipFields before the first DICOM one: three TIFF texts and five IPTC texts.
// It has to follow the table when rows are added or moved, or FileSearchText would skip an IPTC
// text or take a DICOM one.
constexpr size_t kSearchedTipFields = 8;
// The other IPTC texts the search reads, in its order: 122, 85, 110, 40, 115, 25, 15, 20, 90,
// 92, 101, 103, 95.
std::string TPageProperties::*const kSearchedIPTC[] = {
    &TPageProperties::PageIPTCDescriptionWriter, &TPageProperties::PageIPTCAuthorsPosition,
    &TPageProperties::PageIPTCCredit,            &TPageProperties::PageIPTCInstructions,
    &TPageProperties::PageIPTCSource,            &TPageProperties::PageIPTCKeywords,
    &TPageProperties::PageIPTCCategory,          &TPageProperties::PageIPTCSupplementalCategories,
    &TPageProperties::PageIPTCCity,              &TPageProperties::PageIPTCSublocation,
    &TPageProperties::PageIPTCCountry,           &TPageProperties::PageIPTCTransmissionReference,
    &TPageProperties::PageIPTCStateProvince,
};

std::string FieldValue(const TTipField& field, const TPageProperties& page) {
  return field.Text != nullptr ? page.*field.Text : XmlTagValue(page.PageXMP, field.Element);
}

}  // namespace

std::optional<TFileFacts> ReadTIFFFacts(const std::string& file, bool everyPage, const TFileMetadataBudget& budget,
                                        const std::atomic<bool>* cancel) {
  const auto started = std::chrono::steady_clock::now();
  // Without blocking: a FIFO or device named like a TIFF file must not hold the reader.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  THandleStream stream(fd, true);
  struct stat info {};
  // The test is made on the open descriptor, not on the path, so it speaks of the very file that
  // is read. It also turns away the FIFO or device that the non-blocking open let through.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  try {
    if (IEDetectStreamFormat(stream) != ioTIFF) return std::nullopt;
    TIFFChainView view(stream, 0);
    bool littleEndian = true;
    // The whole chain is walked even when one page is wanted, because the tip shows the page
    // count.
    const std::vector<TIFFChainPage> chain = TIFFWalkChain(view, littleEndian);
    if (chain.empty()) return std::nullopt;
    TFileFacts facts;
    facts.PageCount = static_cast<int32_t>(chain.size());
    const size_t wanted = everyPage ? chain.size() : 1;
    int64_t textBytes = 0;
    const TDefaultCompressions defaults{};
    for (size_t i = 0; i < wanted; ++i) {
      // Both limits are measured before a page is read, so the page that crosses one is still kept
      // and the next is not begun. With the default budget, texts of 5 MiB on page 0 and 4 MiB on
      // page 1 are both kept; page 2 finds 9 MiB against 8 and ends the loop.
      const bool outOfBudget =
          textBytes >= budget.TextBytes || std::chrono::steady_clock::now() - started > budget.Time;
      // The first page is always read: the budget bounds the pages after it.
      if ((cancel != nullptr && cancel->load()) || (i > 0 && outOfBudget)) {
        facts.Complete = false;
        break;
      }
      // One view serves all pages: each round it is set to the directory of page i and cut at that
      // page's link, then rewound for the reader.
      view.ShowFirstIFD(chain[i].IFD, littleEndian);
      view.CutChainAt(chain[i].Link);
      view.Seek(0, soBeginning);
      // The page's tags only: its image is not decoded.
      TIEBitmap unused;
      TIOParamsVals params;
      // Fresh for each page, so a page that fails does not mark the ones after it as failed.
      bool failed = false;
      TIEProgressInfo progress;
      progress.Aborting = &failed;
      int32_t pages = 0;
      ReadTiffPage(&unused, view, pages, &params, progress, nullptr, {.ParamsOnly = true});
      if (failed) {
        // An unreadable page is skipped and the loop goes on, so after one an index into Pages is
        // no longer the page number; Complete tells the caller that something is absent.
        facts.Complete = false;
        continue;
      }
      TPageFacts page;
      page.Width = params.Width;
      page.Height = params.Height;
      ReadTIFFParameters(params, defaults, page.Texts);
      textBytes += TextBytes(page.Texts);
      facts.Pages.push_back(std::move(page));
    }
    // Reached empty when cancel was set before page 0 or when every page tried failed. A caller
    // that gets facts may therefore rely on Pages.front().
    if (facts.Pages.empty()) return std::nullopt;
    return facts;
  } catch (const std::exception&) {
    // Pages already read are dropped too when something throws.
    return std::nullopt;
  }
}

bool IsOnNetworkFileSystem(const std::string& file) {
  // rfind from position 0 is a prefix test; a path that names a share is recognised without asking
  // the file system.
  if (file.rfind("//", 0) == 0 || file.rfind("\\\\", 0) == 0) return true;
  struct statfs fs {};
  if (::statfs(file.c_str(), &fs) != 0) return false;
  // Going through uint32_t keeps the high bit from being taken as a sign: 0xFF534D42 in a signed
  // 32-bit f_type would widen to a negative number and miss its entry in the table.
  const auto type = static_cast<int64_t>(static_cast<uint32_t>(fs.f_type));
  return std::find(std::begin(kNetworkFileSystems), std::end(kNetworkFileSystems), type) !=
         std::end(kNetworkFileSystems);
}

bool PanelReadsFile(const std::string& file) {
  const std::filesystem::path path(file);
  const std::string extension = Lower(path.extension().string());
  // The name is tested first, so files of other kinds cost no file system call.
  if (extension != ".tif" && extension != ".tiff") return false;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  return !IsOnNetworkFileSystem(file);
}

std::string TipValue(const std::string& value, bool cut) {
  QString text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())).trimmed();
  // Characters, not UTF-16 units: a cut never splits a character.
  const QList<uint> characters = text.toUcs4();
  // The threshold lies above the cut length, so a cut value is never longer than one left whole:
  // 255 characters stay as they are, 256 become 251 plus three dots, 254 in all.
  if (cut && characters.size() > kLongestTipValue) {
    text = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), kCutTipValue) + "...";
  }
  return text.toStdString();
}

std::string FileInfoTip(const std::string& file, const TFileFacts& facts) {
  if (facts.Pages.empty()) return {};
  const TPageFacts& page = facts.Pages.front();
  // Tool tips break lines with a line feed alone.
  std::string tip = std::to_string(page.Width) + " x " + std::to_string(page.Height) + " " + MsgText("IE_pixels");
  if (facts.PageCount > 1) tip += ", " + std::to_string(facts.PageCount) + " " + MsgText("IE_pages");
  tip += "\n" + FileSizeText(file, {}, true);
  for (const TTipField& field : kTipFields) {
    const std::string value = TipValue(FieldValue(field, page.Texts), field.Cut);
    if (!value.empty()) tip += "\n\n" + MsgText(field.Label) + field.Separator + value;
  }
  return tip;
}

std::string FileSearchText(const TFileFacts& facts, bool iptc, bool dicom) {
  std::string text;
  for (const TPageFacts& page : facts.Pages) {
    if (iptc) {
      // The space before each text keeps the end of one and the start of the next from joining
      // into a word that neither holds.
      for (size_t i = 0; i < kSearchedTipFields; ++i) text += " " + FieldValue(kTipFields[i], page.Texts);
      for (std::string TPageProperties::*field : kSearchedIPTC) text += " " + page.Texts.*field;
    }
    if (dicom) text += " " + QString::fromStdString(page.Texts.PageXMP).trimmed().toStdString();
  }
  return text;
}

std::string GetFileMetadata(const std::string& file, int32_t mode, bool iptc, bool dicom,
                            const TFileMetadataBudget& budget, const std::atomic<bool>* cancel) {
  if (!PanelReadsFile(file)) return {};
  // Only mode 1 reads every page; the tip needs the first alone.
  const std::optional<TFileFacts> facts = ReadTIFFFacts(file, mode == 1, budget, cancel);
  if (!facts) return {};
  return mode == 0 ? FileInfoTip(file, *facts) : FileSearchText(*facts, iptc, dicom);
}

bool SearchTextLongEnough(const std::string& query) {
  return QString::fromStdString(query).trimmed().size() >= kShortestSearch;
}

bool SearchTextMatches(const std::string& searchText, const std::string& query) {
  const QString wanted = QString::fromStdString(query).trimmed().toUpper();
  // Every text contains the empty string, so without this test a blank query would match every
  // file, even one whose text could not be read.
  if (wanted.size() < kShortestSearch) return false;
  return QString::fromStdString(searchText).toUpper().contains(wanted);
}
