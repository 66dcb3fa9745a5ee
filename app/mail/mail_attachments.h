// The files a mail carries, without a window: the name of a page's attachment, the page
// written as a single-page TIFF file, the arguments that hand attachments to the desktop's
// mail program, and the folders that keep the pages handed to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIEMViewStore;
class TVavodIvIO;

// The attachment file of a page (0-based) of the document docFileName in folder (ending with
// '/'): the document's file name without folder and extension, "-", the page number from 1
// and ".tif" ("scan.tif" page 1 gives "scan-2.tif").
std::string PageAttachmentName(const std::string& folder, const std::string& docFileName, int32_t page);

// Writes page of the strip as a single-page TIFF file through io: the page's image (made 24-bit
// unless it is 1-bit) with a copy of the page's parameter record, so that the writer stores it
// in the page's own form; a 1-bit palette page is written as BlackIsZero. A page that could not
// be read is written as its file stores it (UnreadPageAsStored). False when the page has no
// image of its own and no such stored form, or the file could not be written.
bool WritePageAttachment(TIEMViewStore& strip, int32_t page, TVavodIvIO& io, const std::string& file);

// The arguments of the mail program ("xdg-email") for a new mail carrying files: one
// "--attach" and the file for each.
std::vector<std::string> MailProgramArguments(const std::vector<std::string>& files);

// The pages handed to the desktop's mail program are read by it when it likes, often only when
// the mail is sent, which may be after the program has closed: they are kept in the folder
// "mail" of the program's cache folder, not in the temporary folder that goes at close. Each
// hand-over writes into a new folder of its own there, so that a mail not yet sent keeps the
// files it was given when the same pages are handed over again. A start of the program removes
// the hand-overs older than a day.
//
// A new folder for one hand-over in cache (the program's cache folder, ending with '/') +
// "mail/", which is made when missing; private to the user (mode 0700), ending with '/'; ""
// when none can be made.
std::string NewMailHandOverFolder(const std::string& cache);
// Deletes every hand-over in cache + "mail/" whose files and folder were all last changed more
// than a day ago (anything else found there as well, once it is that old). Failures are ignored.
void RemoveOldMailHandOvers(const std::string& cache);
