// What opening and closing a document decides without a window: whether a file is read-only,
// the edit lock that keeps other instances from writing a document while it is open, why a
// file cannot be opened, the texts an open reports, the progress of the page-loading workers,
// and the placeholder of a page that could not be read.
//
// A file whose write permission bits are all off counts as read-only, for root too, as a file a
// user has made read-only (write access itself is CanWrite's, document_state.h). The edit lock is an open-file-description lock
// (fcntl F_OFD_SETLK, a shared lock over the whole file): it changes neither the file nor its
// mode, ends with the descriptor (also when the program is killed), and another instance sees
// it as the file being read-only.
#pragma once

#include <cstdint>
#include <string>

class TIEBitmap;

// The file exists and no one may write it: every write permission bit is off.
bool HasReadOnlyAttribute(const std::string& file);

class TDocumentLock {
 public:
  TDocumentLock() = default;
  ~TDocumentLock() { Release(); }
  TDocumentLock(const TDocumentLock&) = delete;
  TDocumentLock& operator=(const TDocumentLock&) = delete;

  // Locks file (the previous lock released first); false when it cannot be opened or locked.
  bool Acquire(const std::string& file);
  void Release();
  bool Held() const { return Descriptor >= 0; }
  const std::string& File() const { return LockedFile; }

  // Another open file description (another instance, or another open of this one) holds a lock
  // on the file.
  static bool LockedElsewhere(const std::string& file);
  // Another than this lock holds the file locked (another instance, or another window): the
  // file is held elsewhere and not by this lock.
  bool HeldByAnother(const std::string& file) const;

 private:
  int Descriptor = -1;
  std::string LockedFile;
};

// Why the file cannot be opened for reading, from the message table: "MsgNoSuchFile",
// "MsgNotAFile" (a folder, a device) or "MsgNoPermission"; empty when it can be.
std::string WhyNotReadable(const std::string& file);

// "MsgNewTIFF": %f1 the new document's name, %f2 the source's name (both without folder),
// %M empty for one page, else the word for a multi-page file in lower case and a blank.
std::string NewTIFFMessage(const std::string& newFile, const std::string& source, int32_t pages);

// The progress bar after a page is handed over: (handed + 1) * 100 / pages, rounded to the
// nearest whole number with halves to even.
int32_t LoadProgressValue(int32_t handed, int32_t pages);

// The image that stands for a page that could not be read: a light grey page with a dark
// frame and a red cross, so that it cannot be taken for the page's content.
void MakeErrorPlaceholder(TIEBitmap& image);
