// The budget of machine memory and temporary disk that every load keeps to. A page is held in
// memory when it is within the images' memory threshold, takes at most a quarter of the
// machine's memory, and the memory the machine has available can take it twice over and still
// keep its reserve (the page and one working copy of it: a conversion, a save; a copy that is
// only shown shares the page's rows); a larger page goes to a temporary file when the
// temporary disk can take it beyond its reserve; a page neither can take is refused before
// anything is allocated, with a message that says how much it needs. A document's pages are
// loaded one at a time and kept together in a temporary file (the page strip's store), which
// the temporary disk must be able to take as well.
//
// Readers ask the budget before they allocate a page (IEAllocatePage does both) and, before
// that, refuse a declared size that the file's data cannot fill (IEDataCanFill), so that a
// small file declaring a huge image costs neither memory nor disk.
#pragma once

#include <cstdint>
#include <string>

#include "core/iereason.h"

enum TIEPixelFormat : uint8_t;
class TIEBitmap;

// Where a page goes.
enum class TIEPagePlace : uint8_t { Memory, Disk, Refused };

struct TIEBudgetAnswer {
  TIEPagePlace Place = TIEPagePlace::Memory;
  int64_t Needed = 0;  // bytes of temporary disk the load takes (0 for a page in memory)
  int64_t Free = -1;   // bytes of temporary disk it may take (-1: unknown)
  TIEReason Reason;    // why it was refused; none otherwise

  bool Allowed() const { return Place != TIEPagePlace::Refused; }
};

// Bytes of one page of the size and format: rows 32 bits aligned, plus the alpha channel's rows
// (one byte a pixel, 4-byte aligned) when asked; -1 for a size or format no image can have.
int64_t IEPageBytes(int64_t width, int64_t height, TIEPixelFormat format, bool alpha = false);

// The answer for one page of pageBytes bytes (IEPageBytes).
TIEBudgetAnswer IEAskPageBytes(int64_t pageBytes);
// The answer for one page being loaded.
TIEBudgetAnswer IEAskPageBudget(int64_t width, int64_t height, TIEPixelFormat format, bool alpha = false);
// The answer for a document of count pages of the size and format, loaded one at a time into a
// strip kept in a temporary file: the first page's place, refused when a page cannot be had or
// the strip's file cannot take every page.
TIEBudgetAnswer IEAskDocumentBudget(int64_t count, int64_t width, int64_t height, TIEPixelFormat format,
                                    bool alpha = false);
// The answer for a decode whose library holds workBytes of its own buffers in memory (they
// cannot go to disk) beside the page it gives, of pageBytes (IEPageBytes), placed as
// IEAskPageBudget places a page: refused when the page is, when the buffers are larger than the
// images' memory threshold, or when the available memory cannot take them and the page's part
// in memory and still keep its reserve; then the message says how much memory the decode needs.
TIEBudgetAnswer IEAskDecodeBudget(int64_t workBytes, int64_t pageBytes);
// A load refused for want of temporary disk (NoTempRoom): "The document needs about N MB of
// temporary space; M MB are free, and R MB are kept free for the system. Nothing was loaded." room: what the load may take of the temporary disk (its free
// space beyond the reserve kept there, IETempDiskReserveOf, and room the strip's store holds
// already); M is that and the part of the reserve the disk has, which is its free space, R the
// reserve.
TIEReason IEBudgetReason(int64_t needed, int64_t room);
// A decode refused for want of memory (NoMemory): "The picture needs about N MB of memory to
// decode; M MB are available. Nothing was loaded."
TIEReason IEMemoryBudgetReason(int64_t needed, int64_t available);
// A picture larger than a reader's own bound (TooLarge): "The picture is too large: W x H pixels need about N MB of memory to decode; a picture may
// take at most M MB. Nothing was loaded." For a reader's own bound on what one file may make
// it allocate, whatever the machine has.
TIEReason IESizeLimitReason(int64_t width, int64_t height, int64_t needed, int64_t limit);
// Keeps reason as the calling thread's last refusal (IETakeBudgetRefusal): a reader that
// refuses a picture by a bound of its own says why as the budget does.
void IEKeepRefusal(TIEReason reason);

// The reason of the last refusal the budget gave on the calling thread (none when it gave none
// since the last call), cleared as it is taken. A load that has no place for a message (the
// single-image component's) ends with its abort flag alone: its caller takes the message here
// before the load, to clear it, and after a failed load, to learn whether the budget refused
// the picture and why.
TIEReason IETakeBudgetRefusal();

// Allocates a page for a reader where the budget places it, every pixel 0, with an alpha channel
// of the same place when asked (every value 0, Full false). New storage is not written to, so
// that the part of a page its data does not reach costs no memory. The answer tells where the
// page went; refused, or when the storage cannot be had, the image is empty.
// A reader that writes every row itself (or clears the rows it does not reach) passes
// zeroed = false: the pixels of an image that is allocated again at its own size then stay as
// they were instead of being cleared first (the alpha channel is cleared all the same).
TIEBudgetAnswer IEAllocatePage(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format,
                               bool alpha = false, bool zeroed = true);

// Most decoded bytes one stored byte can give, by coding.
inline constexpr int64_t kIEExpandStored = 1;      // samples stored as they are
inline constexpr int64_t kIEExpandPcxRuns = 32;    // two bytes give a run of at most 63
inline constexpr int64_t kIEExpandPackBits = 64;   // two bytes give a run of at most 128
inline constexpr int64_t kIEExpandTgaRuns = 128;   // a packet of 1 + n bytes gives 128 pixels of n bytes
inline constexpr int64_t kIEExpandDeflate = 1032;  // the limit of the deflate format
inline constexpr int64_t kIEExpandTiffLzw = 2048;  // codes of strings one byte longer each give about 1400
inline constexpr int64_t kIEExpandJpeg = 4096;     // a block of one level takes a few bits
inline constexpr int64_t kIEExpandGifLzw = 10923;  // a code of at least 3 bits gives at most 4096 pixels
// Pages of up to this many decoded bytes are never refused for the size of their data: below
// it the check buys nothing.
inline constexpr int64_t kIESmallPageBytes = int64_t(1) << 16;
// True when storedBytes of data, each giving at most `expansion` decoded bytes, can fill
// decodedBytes (always for a small page).
bool IEDataCanFill(int64_t storedBytes, int64_t expansion, int64_t decodedBytes);
