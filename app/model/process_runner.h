// Running the outside tools (text recognition, barcode reader, converters, viewers). A tool is
// started from a program and an argument list, never through a shell, so that file names reach
// it unchanged whatever they hold. Every run is bounded: the output it collects, the time it
// may take, and the time it may linger after closing its output; a tool that overruns is
// killed with every process it started. The calls block: run them off the window thread
// (RunCaptureAsync does that and reports back on the window thread). Beside the runner live the
// small process and file routines the main window uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

struct TCommand {
  std::string Program;                 // a path, or a name looked up on PATH
  std::vector<std::string> Arguments;  // passed to the program as they are
  std::string WorkingFolder;           // empty: the caller's
  // Variables set for the tool on top of the caller's environment ("NAME=value").
  std::vector<std::string> Environment;
};

struct TRunLimits {
  // The whole run, reading included; 0 means no limit.
  int32_t RunMs = 10 * 60 * 1000;
  // Bytes of output kept; a tool that writes more is stopped.
  int64_t MaxOutputBytes = 64 << 20;
  // Set by another thread to stop the run.
  const std::atomic<bool>* Cancel = nullptr;
};

struct TRunOutcome {
  bool Started = false;
  bool Exited = false;  // ended by itself (not killed)
  int ExitCode = -1;    // the exit status when Exited
};

// Error texts of a run: the error code and the message for the user.
inline constexpr const char* kErrStartCode = "application start error";
inline constexpr const char* kErrStartMessage = "Error when starting a command.";
inline constexpr const char* kErrTimeoutCode = "application timeout";
inline constexpr const char* kErrTimeoutMessage = "Timeout for command: ";
inline constexpr const char* kErrOutputCode = "application output limit";
inline constexpr const char* kErrOutputMessage = "Too much output from command: ";
inline constexpr const char* kErrCancelCode = "application aborted";
inline constexpr const char* kErrCancelMessage = "Aborted by user.";

// A tool that has closed its output is given at least this long to end before it counts as
// lingering, so that a tool that closes its output by ending is never taken for one.
inline constexpr int32_t kMinLingerMs = 250;

// Runs the command with its standard output and error collected together, its standard input
// empty. Output is appended to output (never cleared) as it arrives, with NUL bytes dropped.
// After the tool closes its output it has max(lingerMs, kMinLingerMs) to end. On failure,
// errorCode and message are set (they keep what the caller put in them otherwise):
//   not started             "application start error",    "Error when starting a command."
//   still running at the end of the linger time or of RunMs
//                           "application timeout",        "Timeout for command: " + name
//   more output than MaxOutputBytes
//                           "application output limit",   "Too much output from command: " + name
//   cancelled               "application aborted",        "Aborted by user."
// where name is the last path element of the last argument (of the program when there is
// none). A tool that is stopped is killed with its whole process group.
TRunOutcome RunCapture(const TCommand& command, int32_t lingerMs, std::string& output,
                       std::string& errorCode, std::string& message, const TRunLimits& limits = {});

// RunCapture with standard error collected into errors, apart from standard output (tools that
// buffer the two streams differently interleave them at random).
TRunOutcome RunCaptureApart(const TCommand& command, int32_t lingerMs, std::string& output, std::string& errors,
                            std::string& errorCode, std::string& message, const TRunLimits& limits = {});

// RunCapture on a worker thread; done is called on the thread of context (a window) with the
// outcome and the three texts, unless context is gone by then.
struct TCaptureResult {
  TRunOutcome Outcome;
  std::string Output, ErrorCode, Message;
};
void RunCaptureAsync(const TCommand& command, int32_t lingerMs, const TRunLimits& limits, QObject* context,
                     std::function<void(const TCaptureResult&)> done);

// A tool whose standard output is read as it comes, by the caller, a part at a time (a
// renderer's pages, an engine's progress lines): for output too large to collect, or to be
// taken before the tool ends. The tool starts in its own process group with its standard input
// empty; its standard error goes into the same stream when errorsToo is set, else nowhere. The
// reads block (use it off the window thread) and stop on the limits' cancel flag, at the end of
// RunMs, or when the tool writes nothing for idleMs (0: no such limit). A stream that is
// destroyed, or ended by Finish after a stop, kills the tool with its process group; the tool
// is killed as well when the thread that started it ends, or the program is killed. The tool,
// and the thread that makes and reads the stream while it lives, run as batch work for the
// scheduler (neither preempts the other at each write and read); that thread gets its own
// scheduling back when the stream goes, and one not scheduled as ordinary work keeps its own.
class TToolStream {
 public:
  TToolStream(const TCommand& command, const TRunLimits& limits, int32_t idleMs, bool errorsToo = false);
  ~TToolStream();
  TToolStream(const TToolStream&) = delete;
  TToolStream& operator=(const TToolStream&) = delete;

  bool Started() const;
  // Reads up to count bytes into buffer, waiting until count bytes came, the tool closed its
  // output, or a limit stopped the read; the bytes read (0 at the end of the output or after
  // a stop).
  int64_t Read(void* buffer, int64_t count);
  // Reads count bytes; false when fewer came.
  bool ReadExactly(void* buffer, int64_t count) { return Read(buffer, count) == count; }
  // The error code of the limit that stopped the reads (kErrCancelCode, kErrTimeoutCode), or
  // nullptr.
  const char* StopCode() const;
  // Ends the run: a tool that was stopped, or that has not ended lingerMs after the last read
  // (at least kMinLingerMs once its output closed), is killed with its process group; the
  // outcome (Exited false for a killed tool).
  TRunOutcome Finish(int32_t lingerMs = 0);

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

// A tool whose standard output goes into a file of the caller's (a renderer writing its pages
// where they are kept), which the caller watches grow. What the tool writes to its standard
// error (a renderer's line for every page it has written) wakes a caller waiting for it and is
// dropped, so that the caller looks at the file when something happened rather than at every
// turn of a short timer (each wake-up costs the processor time). The tool starts as a stream's
// tool does: in its own process group with its standard input empty, as batch work for the
// scheduler, and killed when the thread that started it ends or the program is killed.
// Destroying the run, or Stop, kills a tool still running with its process group.
class TToolIntoFile {
 public:
  // output: the file's descriptor, kept by the caller.
  TToolIntoFile(const TCommand& command, int output);
  ~TToolIntoFile();
  TToolIntoFile(const TToolIntoFile&) = delete;
  TToolIntoFile& operator=(const TToolIntoFile&) = delete;

  bool Started() const;
  // Waits until the tool writes to its standard error, has ended, or ms have passed; true once
  // it has ended (a tool that did not start counts as ended).
  bool Wait(int32_t ms);
  // Kills the tool with its process group when it still runs.
  void Stop();

 private:
  struct TState;
  std::unique_ptr<TState> State;
};

// Starts the program in its own folder with its output discarded and waits for it to end
// (within limits). True when it was started and has ended.
bool ExecAndWait(const std::string& program, const std::vector<std::string>& arguments,
                 const TRunLimits& limits = {});

// True when every character code is 125 or below (the empty text too).
bool IsLatin(const std::string& text);

// The path outside tools can be given: the path itself when it exists (Linux file names have
// no short form), else empty.
std::string GetShortName(const std::string& path);

// The number of running processes of this user whose program file has the given name (the
// name of this program's own file when empty), counting stops at limit.
int32_t CountProcessesNamed(const std::string& fileName = {}, int32_t limit = 2);

// Copies source to destination (replacing it) through a new file beside the destination that
// is renamed over it, so that a failed copy leaves no partial file. 0 done, 1 failed.
int32_t CopyFileReplacing(const std::string& source, const std::string& destination);
