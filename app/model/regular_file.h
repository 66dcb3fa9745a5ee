// Opening files that someone else may have put in our way. The document's folder may be shared
// with other users, and a private folder may be tampered with: a name that has become a
// symbolic link, a FIFO, a device or a folder must be refused, not followed or waited on. A
// file opened here is a regular file at the name itself (the last component is not followed),
// opened without blocking, with its identity (device and inode) to tell later whether the name
// still stands for the same file, as a source stream that tells whether another program has
// changed the file since (TSourceFileStream).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class THandleStream;
class TSourceFileStream;

struct TFileIdentity {
  dev_t Device = 0;
  ino_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// name opened for reading, or nullptr when it is not a regular file (a link, FIFO, device,
// folder, or nothing) or cannot be opened. identity, when given, receives the file's.
std::unique_ptr<TSourceFileStream> OpenRegularFile(const std::string& name, TFileIdentity* identity = nullptr);

// The whole of a regular file of at most maxBytes, as OpenRegularFile opens it; false for
// anything else and for a file larger than that.
bool ReadRegularFile(const std::string& name, int64_t maxBytes, std::string& bytes);

// A name under which the file held open can be opened again, as itself, whatever its own name
// comes to stand for meanwhile (the descriptor's entry in /proc); fallback where there is none.
std::string ReopenName(const THandleStream& file, const std::string& fallback);

// The identity of what the name itself stands for (a link is not followed); false when there
// is nothing there.
bool IdentityOfName(const std::string& name, TFileIdentity& identity, bool& isLink);
