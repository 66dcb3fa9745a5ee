// The page files that carry copied and dragged pages between documents and between running
// windows. They live in the user's page folder, a private folder (mode 0700) below the instance
// folder, so that every window of the user finds them and a copy outlives the window that wrote
// it; each is made new (exclusive create, mode 0600) and holds one page: a TIFF file with the
// page's TIFF properties and annotations for a page of a TIFF document, a BMP file otherwise.
//
// A name read back comes from the clipboard or a drop, which any program can fill: only names
// that are page file names are used (page_clipboard.h), only inside the page folder, and a file
// is read only when it is a regular file of this user of a sane size, opened without following
// links; it is decoded by the program's own readers like any other outside file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/iereason.h"

class TIEBitmap;
class TIEMViewStore;
class TIOParamsVals;
class TStream;
struct TPageProperties;

// The page folder below the instance folder, made when missing; ends with '/'. Empty when it
// is not a folder of this user alone (a link, another owner, other permissions).
std::string PageFolder(const std::string& instanceFolder);

// The largest page file read back: a page of the largest size the TIFF reader takes, stored
// without compression, with room for its tags.
int64_t MaxPageFileBytes();

// The files of one copy or drag: a batch number none of whose names (window, batch, page
// indices) exists in the folder; every file is made empty and private at once, so that no
// other file can take a name of the batch. Names are in the order of pages. Empty names when
// the folder takes no new files.
struct TPageFileBatch {
  uint32_t Batch = 0;
  std::vector<std::string> Names;
};
TPageFileBatch ReservePageFiles(const std::string& folder, uint32_t window, const std::vector<int32_t>& pages,
                                bool tiff);
// The batch's names without files (a drag that no other window can receive).
TPageFileBatch PageFileNames(uint32_t window, const std::vector<int32_t>& pages, bool tiff);

// Writes page of the strip into the reserved file folder + name. With properties (a page of a
// TIFF document) the file is a TIFF file carrying the page's parameter record and annotations
// with the properties written over it (a 1-bit palette page as BlackIsZero); the page keeps its
// pixel format; a page nobody changed, as its file stores it (StoredPageAsIs, with the IPTC
// record its properties give), no pixel decoded and coded again; a page that could not be read,
// as its file stores it. Without, the file is a BMP file of the page, made 24-bit unless it is
// 1-bit. False, with the file removed, when it could not be written (a page that could not be
// read has no picture to write).
bool WritePageFile(const std::string& folder, const std::string& name, TIEMViewStore& strip, int32_t page,
                   TPageProperties* properties);

// The names of the list that are entries of the page folder, in the list's order. The folder is
// listed once: a long list of names that are not there costs no look-up each.
std::vector<std::string> PresentPageFiles(const std::string& folder, const std::vector<std::string>& names);

// Reads the page file folder + name (a page file name) into image and params, in its own pixel
// format and at its own resolution, the page placed where the load budget says (memory or the
// temporary disk). False for a name that is no page file name, and for a file that is not a
// regular file of this user of at most MaxPageFileBytes, is a link, has other names (hard
// links), or does not decode (image then holds what was read, if anything).
// With stored, a TIFF page file of up to 64 MB is read from a copy of its bytes in memory, which
// stored receives: the page's stored form (TVavodIvMIO::SetStoredPage), so that a save writes
// the page as the file holds it; nullptr for other files. A TIFF page file of one page that
// does not decode (a page copied as its file stored it, which could not be read there either)
// gives false with its stored form all the same, and Unreadable set in reading: the page is
// taken in as one that could not be read. May run on any thread; with a TPageFileReading the
// read can be followed and stopped.
struct TPageFileReading {
  const std::atomic<bool>* Cancel = nullptr;  // set: the read stops at its next progress report
  std::atomic<int32_t>* Percent = nullptr;    // the read's progress, 0 to 100
  TIEReason Refusal;  // the load budget's reason when it refused the page; none otherwise
  bool Unreadable = false;  // a TIFF page that does not decode; stored holds it
};
bool ReadPageFile(const std::string& folder, const std::string& name, TIEBitmap& image, TIOParamsVals& params,
                  std::shared_ptr<TStream>* stored = nullptr, TPageFileReading* reading = nullptr);

// Removes the page files of the folder whose writer (the window number of the name, a process
// id) no longer runs, except those a page-clipboard text names. Returns how many went.
int32_t RemoveAbandonedPageFiles(const std::string& folder, std::string_view clipboardText);
