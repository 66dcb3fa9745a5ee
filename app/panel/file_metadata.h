// What the file panel reads of a TIFF file for its information tip and its search: the size,
// page count and text metadata (TIFF text tags, IPTC record 2, the XMP packet's DICOM fields)
// of the first page or of every page. Files in the panel come from anywhere, so the reading
// keeps to a budget of time and memory per file and can be cancelled; files on network file
// systems are not read at all.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/pages/page_properties.h"

// Limits on the reading of one file.
struct TFileMetadataBudget {
  // Pages are read until this time has passed (checked between pages).
  std::chrono::milliseconds Time{2000};
  // Pages are read until their texts together reach this many bytes.
  int64_t TextBytes = int64_t{8} << 20;
};

struct TPageFacts {
  int32_t Width = 0, Height = 0;
  TPageProperties Texts;
};

struct TFileFacts {
  int32_t PageCount = 0;
  std::vector<TPageFacts> Pages;  // the first page, or as many as the budget allowed
  bool Complete = true;           // every page asked for was read
};

// The facts of a TIFF file: page 0 only, or every page. Nothing for a file that is not a
// regular file, cannot be opened or is not TIFF, and when cancel is set before the first page.
std::optional<TFileFacts> ReadTIFFFacts(const std::string& file, bool everyPage, const TFileMetadataBudget& budget,
                                        const std::atomic<bool>* cancel = nullptr);

// The file lies on a network file system (NFS, SMB/CIFS, 9P, AFS, Ceph and the like) or its path
// names a share ("//host/...").
bool IsOnNetworkFileSystem(const std::string& file);

// The panel reads the file: an existing file named ".tif" or ".tiff" (any letter case) that is
// not on a network file system.
bool PanelReadsFile(const std::string& file);

// A value of the tip: trimmed, and cut to its first 251 characters followed by "..." when it is
// longer than 255 characters.
std::string TipValue(const std::string& value, bool cut = true);

// The information tip of page 0: "<w> x <h> pixels[, <n> pages]", the file size line, and each
// non-empty text field after a blank line with its label.
std::string FileInfoTip(const std::string& file, const TFileFacts& facts);
// The text the search looks in: with iptc the TIFF texts and IPTC texts of every page read, with
// dicom every page's XMP packet.
std::string FileSearchText(const TFileFacts& facts, bool iptc, bool dicom);

// The information tip (mode 0) or the search text (mode 1) of a file the panel lists; empty for
// a file the panel does not read.
std::string GetFileMetadata(const std::string& file, int32_t mode, bool iptc, bool dicom,
                            const TFileMetadataBudget& budget = {}, const std::atomic<bool>* cancel = nullptr);

// The search: a text of at least 4 characters (after trimming) that the search text holds in
// any letter case.
bool SearchTextLongEnough(const std::string& query);
bool SearchTextMatches(const std::string& searchText, const std::string& query);
