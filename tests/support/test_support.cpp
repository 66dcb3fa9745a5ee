/*
 * Gives tests scratch folders, temporary environment values, lookups of folders and tools, child
 * processes with a deadline, and small edits to TIFF files. TempDir and ScopedEnv undo in their
 * destructors what their constructors did. RunTool rests on RunToolWithin, which collects the
 * child's output through a pipe and then reaps the child under the same deadline. The TIFF helpers
 * read the whole file into memory, patch one entry and write it back.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/set_up.h"

namespace kestrava::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestrava-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload reports a failed removal without throwing, which would end the program
  // from a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = getenv(name)) {
    had_ = true;
    // Copied before setenv below, which may invalidate the pointer getenv returned. had_ tells a
    // variable that was unset from one that was empty.
    old_ = old;
  }
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::filesystem::path SharedCorpusDir() {
  std::filesystem::path dir = std::filesystem::path(KESTRAVA_SHARED_DIR) / "corpus";
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::filesystem::path SourceDir() { return KESTRAVA_SOURCE_DIR; }

std::string DeferredCancelLibrary() { return KESTRAVA_DEFERRED_CANCEL; }

bool HaveTool(const std::string& program) {
  const char* path = getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  // With "/usr/bin:/bin" (13 characters) the parts start at 0 and 9, then start becomes 14 and the
  // loop ends. The <= also lets an empty last part through, which stands for the current folder.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::filesystem::path candidate = std::filesystem::path(p.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool HaveTools(std::initializer_list<std::string> programs) {
  for (const std::string& program : programs)
    if (!HaveTool(program)) return false;
  return true;
}

bool HaveTiffTools() { return HaveTools({"tiffcp", "tiffinfo", "tiffdump", "tiff2rgba"}); }

bool HavePillow() {
  static const bool have = RunTool({"/usr/bin/python3", "-c", "import PIL"}) == 0;
  return have;
}

// posix_spawn, not fork: copying the page tables of a sanitizer build costs tens of
// milliseconds per run, and the tests run tools several hundred times.
int RunTool(const std::vector<std::string>& argv, std::string* out, ToolOutput what) {
  const int code = RunToolWithin(argv, kToolPatience, out, what);
  if (code != kToolKilled) return code;
  ADD_FAILURE() << argv[0] << " did not end within " << kToolPatience.count() << " s: killed";
  return -1;
}

// Returns the exit code, kToolKilled past the deadline, or -1 when the program can't be started or
// is ended by a signal.
int RunToolWithin(const std::vector<std::string>& argv, std::chrono::milliseconds deadline, std::string* out,
                  ToolOutput what) {
  int fds[2];
  // O_CLOEXEC keeps the pipe's own descriptors out of the started program; the copies dup2 makes
  // as 1 and 2 stay open there.
  if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool wantOut = out != nullptr && what != ToolOutput::Stderr;
  const bool wantErr = out != nullptr && what != ToolOutput::Stdout;
  if (wantOut) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (wantErr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, read would not see the end of the output.
  close(fds[1]);
  if (started != 0) {
    close(fds[0]);
    return -1;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  const auto left = [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Clamped at 0 because poll takes a negative timeout as waiting without limit.
    return static_cast<int>(std::max<int64_t>(ms.count(), 0));
  };
  std::string collected;
  char buffer[65536];
  bool open = true;
  while (open) {
    pollfd readable{fds[0], POLLIN, 0};
    if (::poll(&readable, 1, left()) <= 0) break;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      collected.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  close(fds[0]);
  int status = 0;
  // A program may close its output and run on, so the deadline is checked here too.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (left() == 0) {
      kill(pid, SIGKILL);
      // SIGKILL can't be caught, so this blocking wait is short and leaves no zombie.
      waitpid(pid, &status, 0);
      if (out != nullptr) *out = std::move(collected);
      return kToolKilled;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (out != nullptr) *out = std::move(collected);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ProcessEnded(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The state follows the name, which is in parentheses and may hold any character.
  const size_t paren = line.rfind(')');
  // A zombie counts as ended. For "42 (a) b) Z 1" the last parenthesis is found, and the state
  // stands two characters on.
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

bool WaitForProcessEnd(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!ProcessEnded(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ProcessEnded(pid);
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool SetTiffPageTag(const std::filesystem::path& file, int page, uint16_t tag, uint32_t value) {
  std::vector<unsigned char> bytes = ReadFileBytes(file);
  // Reads past the end give 0, so a truncated file looks like one with no entries or no next page.
  const auto u16 = [&](size_t at) { return at + 2 <= bytes.size() ? bytes[at] | bytes[at + 1] << 8 : 0; };
  const auto u32 = [&](size_t at) {
    return at + 4 <= bytes.size() ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : 0u;
  };
  if (bytes.size() < 8 || bytes[0] != 'I' || bytes[1] != 'I') return false;
  size_t ifd = u32(4);
  // The next directory's offset follows the 2-byte count and the 12-byte entries: a directory at 8
  // with 10 entries has it at 8 + 2 + 120 = 130. Pages count from 0.
  for (int i = 0; i < page && ifd != 0; ++i) ifd = u32(ifd + 2 + 12 * size_t(u16(ifd)));
  if (ifd == 0) return false;
  for (size_t k = 0; k < size_t(u16(ifd)); ++k) {
    const size_t entry = ifd + 2 + 12 * k;
    const int type = u16(entry + 2);
    // Only a single SHORT or LONG is patched; longer arrays may be stored elsewhere, with the
    // entry holding just their offset.
    if (u16(entry) != tag || u32(entry + 4) != 1 || (type != 3 && type != 4)) continue;
    // The value sits left-justified in the entry: two bytes for a SHORT, four for a LONG.
    for (int b = 0; b < (type == 3 ? 2 : 4); ++b) bytes[entry + 8 + size_t(b)] = static_cast<unsigned char>(value >> (8 * b));
    WriteFileBytes(file, bytes);
    return true;
  }
  return false;
}

bool BreakTiffPageStrip(const std::filesystem::path& file, int page) {
  // Succeeds only for a page with a single strip, since SetTiffPageTag passes over entries with
  // another count.
  return SetTiffPageTag(file, page, 273, 0x7FFFFF00u);
}

}  // namespace kestrava::test
