// File helpers shared by the input/output code: opening files by mode, existence and size
// tests, directory creation and the parts of file names. File names are UTF-8 paths.
#pragma once

#include <cstdint>
#include <string>

// Open modes of IEFileOpenW and TIEWideFileStream: access in bits 0-1, sharing in bits 4-7,
// or fmCreate alone to create (or truncate) a file.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// IEGetFileSize's answer for a file that cannot be examined (all bits set).
constexpr uint64_t kIEInvalidFileSize = UINT64_MAX;

// Creates the file for reading and writing, truncating an existing one. Returns the file
// descriptor (close-on-exec), or -1 with errno set.
int IEFileCreateW(const std::string& name);
// Opens an existing file with the access of bits 0-1 of mode (0 read, 1 write, 2 both).
// Returns -1 (errno EINVAL, nothing opened) when the access bits are 3 or the sharing bits
// are above 4, and -1 with errno set when the file cannot be opened or is a directory.
// Sharing modes are accepted but not enforced: POSIX has no mandatory sharing locks.
int IEFileOpenW(const std::string& name, uint16_t mode);

// True when the name exists and is not a directory.
bool IEFileExists(const std::string& name);
inline bool IEFileExistsW(const std::string& name) { return IEFileExists(name); }
// True when the path exists and is a directory.
bool IEDirectoryExists(const std::string& path);
// Creates the directory and any missing parents (one trailing "/" is ignored). Throws
// std::runtime_error "Cannot Create Directory" for an empty path; returns whether the
// directory exists afterwards.
bool IEForceDirectories(const std::string& path);
// The size of a regular file in bytes, or kIEInvalidFileSize when it cannot be examined.
uint64_t IEGetFileSize(const std::string& name);

// Name parts. Both "/" and "\" separate folders, since stored names may come from Windows.
// The folder part with its final separator ("" when there is none).
std::string IEExtractFilePathW(const std::string& name);
// The part after the last separator.
std::string IEExtractFileNameW(const std::string& name);
// The extension of the lower-cased name: from the last dot of the file-name part, without
// the dot unless keepDot is set; "" when there is no dot.
std::string IEExtractFileExtLower(const std::string& name, bool keepDot = false);
inline std::string IEExtractFileExtLowerAnsi(const std::string& name, bool keepDot = false) {
  return IEExtractFileExtLower(name, keepDot);
}
inline std::string IEExtractFileExtLowerW(const std::string& name, bool keepDot = false) {
  return IEExtractFileExtLower(name, keepDot);
}
