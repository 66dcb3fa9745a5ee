// Why an operation of the imaging library failed, told as a kind with its parameters, so that
// the program can say it in the user's language; Text says the same in English (for logs and
// for callers that pass it on as it is).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

enum class TIEReasonKind : uint8_t {
  None,
  NoTempRoom,       // Numbers: MB the load needs, MB free, MB kept free for the system
  NoMemory,         // Numbers: MB the decode needs, MB available
  TooLarge,         // Numbers: width, height, MB the decode needs, MB a picture may take
  PagesUnreadable,  // Numbers: the pages (from 1); they keep their place without an image
  PagesKeptStored,  // Numbers: the pages; they keep their place as stored in the file
  FrameUnreadable,  // Numbers: the frame (from 1); the frames before it were loaded
  PagesUnwritable,  // Numbers: the pages that cannot be written into the file; nothing was saved
  PagesTooLargeForIcon,  // Numbers: the pages (from 1) wider or taller than an icon image may be;
                         // Subject: that side in pixels
  NoDownloadFile,        // no temporary file could be made for a download
  NoVideo,               // the file holds no video that can be played
  CodecRefused,          // Subject: the video codec that cannot write the pages
  // A read or a write that failed. Numbers: the system's error number when the system refused
  // it (none when it did not tell why); Subject: the library's or the system's own words.
  ReadFailed,
  WriteFailed,
  // A download that failed. Numbers: what went wrong (TIEDownloadProblem) and its figures;
  // Subject: the words of the download library, where they tell it.
  DownloadFailed,
  // A file write the system refused. Numbers: the system's error number; Subject: the folder
  // written into (none when it is not known).
  FileNotWritten,
  // The disk of the temporary folder Subject keeps its last room for the system.
  TempFolderFull,
  // Memory that could not be had.
  OutOfMemory,
  // What became of a file written in place when the write failed (its Cause says why): it was
  // put back as it was; or it could not be, and a copy of it as it was is kept (Subject: that
  // copy); or no backup copy of it could be made first, so nothing was written into it.
  FileLeftAsItWas,
  FileKeptAs,
  NoBackupCopy,
  // Printing. A page of no size or no resolution; margins that leave nothing of the page
  // (Numbers: its width and height in thousandths of an inch); a preview box too small for the
  // page; a picture that could not be drawn (Numbers: its width and height, and those it was to
  // be drawn at in device pixels).
  PrinterNoPageSize,
  PrinterNoResolution,
  NoPrintableArea,
  PreviewTooSmall,
  PictureNotDrawn,
};

struct TIEReason {
  TIEReasonKind Kind = TIEReasonKind::None;
  std::vector<int64_t> Numbers;
  std::string Subject;
  std::string Text;
  // Why one of the pages named failed (a page the load budget refused), and that page (from 1);
  // with no page, why the step the reason tells of came about (a file write the system
  // refused).
  std::shared_ptr<const TIEReason> Cause;
  int32_t CausePage = 0;

  bool Empty() const { return Kind == TIEReasonKind::None; }
};

// A failure told only by the words of a library or of the system (an exception's text).
inline TIEReason IEReadFailure(std::string words) {
  return {TIEReasonKind::ReadFailed, {}, words, std::move(words), nullptr, 0};
}
inline TIEReason IEWriteFailure(std::string words) {
  return {TIEReasonKind::WriteFailed, {}, words, std::move(words), nullptr, 0};
}
// Why a read or a write stopped on the exception e: memory that could not be had (a
// std::bad_alloc, or a stream that could not grow) is OutOfMemory, a stream call the system
// refused (EStreamError::Error) carries the system's error number, anything else its words.
TIEReason IEReadFailure(const std::exception& e);
TIEReason IEWriteFailure(const std::exception& e);

// A download that failed (DownloadFailed): its problem and figures, with the library's words.
struct TIEDownloadResult;
TIEReason IEDownloadFailure(const TIEDownloadResult& result);

// A write into folder (a whole path; "" when not known) that the system refused with error.
TIEReason IEFileNotWritten(int error, std::string folder);

// Why the files written on this thread since the record was last taken could not be written:
// the first failure noted (a write into a file that fell short, a file not made, flushed, named
// or put in place, a temporary file refused at the disk's reserve), as the system told it, with
// the folder written into. Every file the program writes notes its failures here (documents and
// their backup copies, the undo backups, temporary and scratch files); a command takes the record
// before it writes, to start it again, and once more to say why a write failed. Empty when none
// failed for a reason of the system.
void IENoteFileWriteFailure(TIEReason reason);
TIEReason IETakeFileWriteFailure();
