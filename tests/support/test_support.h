// Helpers shared by the unit tests: private scratch folders, the shared corpus, outside tools.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kestrava::test {

// A fresh private folder, removed with its contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// The shared corpus folder, or an empty path when it is not beside the checkout.
std::filesystem::path SharedCorpusDir();

// The source checkout the tests were built from (its tests/ data and scripts).
std::filesystem::path SourceDir();
// The library that makes a program's asynchronously cancelled threads wait for a cancellation
// point (tests/support/deferred_cancel.h), for LD_PRELOAD.
std::string DeferredCancelLibrary();

// True when the program is found on PATH; HaveTools when every one of them is.
bool HaveTool(const std::string& program);
bool HaveTools(std::initializer_list<std::string> programs);
// True when libtiff's tools (tiffcp, tiffinfo, tiffdump, tiff2rgba) are all on PATH.
bool HaveTiffTools();
// True when Debian's python3 can import Pillow.
bool HavePillow();

// What of a program's output RunTool hands back in *out; the rest is dropped.
enum class ToolOutput {
  Stdout,
  StdoutAndStderr,  // both, interleaved as written (libtiff's tools warn on standard error)
  Stderr,
};

// How long a tool may run before RunTool kills it: far beyond any run of a loaded machine.
inline constexpr std::chrono::seconds kToolPatience{300};
// What RunToolWithin gives for a tool it killed at its deadline.
inline constexpr int kToolKilled = -2;

// Runs a program with arguments (no shell) and returns its exit code, -1 when it could not be
// started or was killed for running past kToolPatience (a test failure then, so that a tool
// that hangs fails its test instead of holding the whole shard). The output asked for is
// stored in *out when given.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr,
            ToolOutput what = ToolOutput::Stdout);
// The same with a deadline of the caller's, at which the tool is killed: kToolKilled then.
int RunToolWithin(const std::vector<std::string>& argv, std::chrono::milliseconds deadline, std::string* out = nullptr,
                  ToolOutput what = ToolOutput::Stdout);

// True when the process is gone or only a zombie waiting for its parent.
bool ProcessEnded(int pid);
// Waits for the process to end, for as long as the tests wait for anything (kPatienceMs);
// whether it ended.
bool WaitForProcessEnd(int pid);

// Whole file contents as bytes.
std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

// Sets the value of a one-value SHORT or LONG entry of page `page` (0-based) of a
// little-endian TIFF file in place. False when the file is not such a TIFF or the page has no
// such entry.
bool SetTiffPageTag(const std::filesystem::path& file, int page, uint16_t tag, uint32_t value);

// Damages page `page` (0-based) of a little-endian TIFF file in place: its first strip offset
// is made to point far beyond the end of the file, so that the page cannot be decoded while
// the file's structure stays readable. False when the file is not such a TIFF or has no such
// page with a one-strip LONG offset.
bool BreakTiffPageStrip(const std::filesystem::path& file, int page);

}  // namespace kestrava::test
