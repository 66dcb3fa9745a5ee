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
