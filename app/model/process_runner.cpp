// Bounded runs of outside tools over QProcess, and the small process and file routines beside
// them (see process_runner.h).
#include "app/model/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "io/iefilereplace.h"
#include "platform/tstream.h"

namespace {

// How often a waiting run looks at its cancel flag.
constexpr int kPollMs = 50;
// The pipe of a tool stream.
constexpr int kStreamPipeBytes = 1 << 20;
// How long a killed process group is given to be reaped.
constexpr int kReapMs = 5000;

QStringList ToQt(const std::vector<std::string>& texts) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const std::string& t : texts) list << QString::fromStdString(t);
  return list;
}

// The last path element of the command's last word, for the messages.
std::string CommandName(const TCommand& command) {
  const std::string& last = command.Arguments.empty() ? command.Program : command.Arguments.back();
  const size_t slash = last.find_last_of('/');
  return slash == std::string::npos ? last : last.substr(slash + 1);
}

void KillGroup(QProcess& process) {
  const qint64 pid = process.processId();
  if (pid > 0) ::kill(-static_cast<pid_t>(pid), SIGKILL);
  process.kill();
  process.waitForFinished(kReapMs);
}

// The command's program, arguments, folder and environment given to process, with its standard
// input empty.
void SetUp(QProcess& process, const TCommand& command) {
  process.setProgram(QString::fromStdString(command.Program));
  process.setArguments(ToQt(command.Arguments));
  if (!command.WorkingFolder.empty()) process.setWorkingDirectory(QString::fromStdString(command.WorkingFolder));
  if (!command.Environment.empty()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const std::string& entry : command.Environment) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos && equals > 0)
        environment.insert(QString::fromStdString(entry.substr(0, equals)), QString::fromStdString(entry.substr(equals + 1)));
    }
    process.setProcessEnvironment(environment);
  }
  process.setStandardInputFile(QProcess::nullDevice());
}

// Reads the tool's output from a pipe of our own (QProcess does not tell when a running tool
// closes its output) and waits for its end through QProcess.
class TRun {
 public:
  // errors: where standard error goes when it is read apart from standard output (nullptr:
  // both into the one output).
  TRun(const TCommand& command, bool capture, const TRunLimits& limits, std::string* errors = nullptr)
      : Command(command), Capture(capture), Errors(errors), Limits(limits),
        RunDeadline(limits.RunMs > 0 ? QDeadlineTimer(limits.RunMs) : QDeadlineTimer(QDeadlineTimer::Forever)) {}

  TRunOutcome Execute(int32_t lingerMs, std::string& output, std::string& errorCode, std::string& message) {
    TRunOutcome outcome;
    int pipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    if ((Capture && ::pipe2(pipe, O_CLOEXEC) != 0) || (Errors != nullptr && ::pipe2(errorPipe, O_CLOEXEC) != 0)) {
      for (int fd : {pipe[0], pipe[1]}) {
        if (fd >= 0) ::close(fd);
      }
      errorCode = kErrStartCode;
      message = kErrStartMessage;
      return outcome;
    }
    QProcess process;
    SetUp(process, Command);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // In the child: its own process group, so that a stop reaches everything the tool starts,
    // and the output streams into our pipes.
    const int writeEnd = pipe[1];
    const int errorWriteEnd = errorPipe[1] >= 0 ? errorPipe[1] : pipe[1];
    process.setChildProcessModifier([writeEnd, errorWriteEnd] {
      ::setpgid(0, 0);
      if (writeEnd >= 0) {
        ::dup2(writeEnd, 1);
        ::dup2(errorWriteEnd, 2);
      }
    });
    process.start();
    const bool started = process.waitForStarted(-1);
    for (int fd : {writeEnd, errorPipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    if (!started) {
      for (int fd : {pipe[0], errorPipe[0]}) {
        if (fd >= 0) ::close(fd);
      }
      errorCode = kErrStartCode;
      message = kErrStartMessage;
      return outcome;
    }
    outcome.Started = true;

    const char* stop = Capture ? ReadUntilClosed(pipe[0], output, errorPipe[0]) : nullptr;
    for (int fd : {pipe[0], errorPipe[0]}) {
      if (fd >= 0) ::close(fd);
    }
    if (stop == nullptr) stop = WaitForEnd(process, Capture ? std::max(lingerMs, kMinLingerMs) : -1);
    if (stop != nullptr) {
      KillGroup(process);
      errorCode = stop;
      if (stop == kErrCancelCode) {
        message = kErrCancelMessage;
      } else {
        message = (stop == kErrOutputCode ? kErrOutputMessage : kErrTimeoutMessage) + CommandName(Command);
      }
      return outcome;
    }
    outcome.Exited = process.exitStatus() == QProcess::NormalExit;
    outcome.ExitCode = outcome.Exited ? process.exitCode() : -1;
    return outcome;
  }

 private:
  // The error code that stops the run now, or nullptr.
  const char* Interrupted() const {
    if (Limits.Cancel != nullptr && Limits.Cancel->load()) return kErrCancelCode;
    if (RunDeadline.hasExpired()) return kErrTimeoutCode;
    return nullptr;
  }

  int WaitStep(const QDeadlineTimer& other) const {
    qint64 wait = kPollMs;
    if (!RunDeadline.isForever()) wait = std::min(wait, RunDeadline.remainingTime());
    if (!other.isForever()) wait = std::min(wait, other.remainingTime());
    return static_cast<int>(wait);
  }

  // Reads until the tool (and whatever inherited its output) closes its outputs (errorFd, the
  // pipe of standard error read apart, -1 when there is none); the stop code, or nullptr when
  // the outputs closed. The output limit counts both.
  const char* ReadUntilClosed(int fd, std::string& output, int errorFd) {
    std::array<char, 1 << 16> buffer;
    int64_t taken = 0;
    std::array<pollfd, 2> streams{pollfd{fd, POLLIN, 0}, pollfd{errorFd, POLLIN, 0}};
    std::array<std::string*, 2> into{&output, Errors};
    for (;;) {
      if (streams[0].fd < 0 && streams[1].fd < 0) return nullptr;
      const int ready = ::poll(streams.data(), streams.size(), WaitStep(QDeadlineTimer(QDeadlineTimer::Forever)));
      for (size_t k = 0; ready > 0 && k < streams.size(); ++k) {
        if (streams[k].fd < 0 || streams[k].revents == 0) continue;
        const ssize_t n = ::read(streams[k].fd, buffer.data(), buffer.size());
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          streams[k].fd = -1;  // poll passes over negative descriptors
          continue;
        }
        if (n > 0) {
          taken += n;
          if (taken > Limits.MaxOutputBytes) return kErrOutputCode;
          for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\0') *into[k] += buffer[i];
          }
        }
      }
      if (const char* stop = Interrupted()) return stop;
    }
  }

  // Waits for the tool to end, for at most lingerMs (-1: no limit but the run's).
  const char* WaitForEnd(QProcess& process, int32_t lingerMs) {
    const QDeadlineTimer linger = lingerMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(lingerMs);
    while (!process.waitForFinished(WaitStep(linger))) {
      if (process.state() == QProcess::NotRunning) return nullptr;
      if (const char* stop = Interrupted()) return stop;
      if (linger.hasExpired()) return kErrTimeoutCode;
    }
    return nullptr;
  }

  const TCommand& Command;
  const bool Capture;
  std::string* const Errors;
  const TRunLimits& Limits;
  const QDeadlineTimer RunDeadline;
};

}  // namespace

TRunOutcome RunCapture(const TCommand& command, int32_t lingerMs, std::string& output, std::string& errorCode,
                       std::string& message, const TRunLimits& limits) {
  return TRun(command, true, limits).Execute(lingerMs, output, errorCode, message);
}

TRunOutcome RunCaptureApart(const TCommand& command, int32_t lingerMs, std::string& output, std::string& errors,
                            std::string& errorCode, std::string& message, const TRunLimits& limits) {
  return TRun(command, true, limits, &errors).Execute(lingerMs, output, errorCode, message);
}

void RunCaptureAsync(const TCommand& command, int32_t lingerMs, const TRunLimits& limits, QObject* context,
                     std::function<void(const TCaptureResult&)> done) {
  QPointer<QObject> guard(context);
  QThreadPool::globalInstance()->start([command, lingerMs, limits, guard, done = std::move(done)] {
    TCaptureResult result;
    result.Outcome = RunCapture(command, lingerMs, result.Output, result.ErrorCode, result.Message, limits);
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app, [guard, done, result] {
            if (guard) done(result);
          },
          Qt::QueuedConnection);
    }
  });
}

// The tool and the thread reading it run as batch work for the scheduler: neither preempts the
// other when woken, so that a tool writing a page in pieces of a memory page goes on until the
// pipe is full instead of handing the processor to the reader at every piece (on one core, a
// switch for every 4 KB; the reader then takes the pipe's contents at once).
namespace {
// In the tool's process before it starts: a refusal leaves it as it was.
void RunAsBatch() {
  const sched_param none{};
  ::sched_setscheduler(0, SCHED_BATCH, &none);
}

// Starts the tool of a stream in its own process group, as batch work, killed when the thread
// starting it ends; its standard output into output, its standard error into errors (-1:
// nowhere). True when it started.
bool StartStreamTool(QProcess& process, const TCommand& command, int output, int errors) {
  SetUp(process, command);
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.setChildProcessModifier([output, errors] {
    ::setpgid(0, 0);
    RunAsBatch();
    // A tool whose reader is killed goes with it, instead of working on until its next write.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(output, 1);
    if (errors >= 0) ::dup2(errors, 2);
  });
  process.start();
  return process.waitForStarted(-1);
}

}  // namespace

struct TToolStream::TState {
  QProcess Process;
  int Fd = -1;
  bool Started = false;
  bool Closed = false;  // the tool closed its output
  const char* Stop = nullptr;
  const std::atomic<bool>* Cancel = nullptr;
  QDeadlineTimer RunDeadline;
  int32_t IdleMs = 0;
  // The reading thread, and its scheduling before the stream, given back at the stream's end
  // to that thread whichever thread ends the stream (none when it has ended itself).
  pid_t Reader = 0;
  int ReaderPolicy = -1;
  sched_param ReaderParam{};

  ~TState() {
    if (Fd >= 0) ::close(Fd);
    if (ReaderPolicy >= 0) ::sched_setscheduler(Reader, ReaderPolicy, &ReaderParam);
  }
};

TToolStream::TToolStream(const TCommand& command, const TRunLimits& limits, int32_t idleMs, bool errorsToo)
    : State(std::make_unique<TState>()) {
  TState& state = *State;
  state.Cancel = limits.Cancel;
  state.RunDeadline = limits.RunMs > 0 ? QDeadlineTimer(limits.RunMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  state.IdleMs = idleMs;
  int pipe[2] = {-1, -1};
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  // A larger pipe lets a tool that writes much (a renderer's pages) go on longer between our
  // reads; the system's size stays when it refuses.
  ::fcntl(pipe[1], F_SETPIPE_SZ, kStreamPipeBytes);
  state.Started = StartStreamTool(state.Process, command, pipe[1], errorsToo ? pipe[1] : -1);
  ::close(pipe[1]);
  state.Fd = pipe[0];
  // A thread scheduled otherwise than as ordinary work (batch, idle or real-time already, or
  // whose children go back to the defaults) keeps its scheduling; a refusal leaves it as it was.
  if (state.Started && ::sched_getparam(0, &state.ReaderParam) == 0 && ::sched_getscheduler(0) == SCHED_OTHER &&
      ::sched_setscheduler(0, SCHED_BATCH, &state.ReaderParam) == 0) {
    state.Reader = ::gettid();
    state.ReaderPolicy = SCHED_OTHER;
  }
  if (!state.Started) {
    ::close(state.Fd);
    state.Fd = -1;
  }
}

TToolStream::~TToolStream() {
  if (State->Started && State->Process.state() != QProcess::NotRunning) KillGroup(State->Process);
}

bool TToolStream::Started() const { return State->Started; }

const char* TToolStream::StopCode() const { return State->Stop; }

int64_t TToolStream::Read(void* buffer, int64_t count) {
  TState& state = *State;
  auto* into = static_cast<char*>(buffer);
  int64_t done = 0;
  QDeadlineTimer idle = state.IdleMs > 0 ? QDeadlineTimer(state.IdleMs) : QDeadlineTimer(QDeadlineTimer::Forever);
  while (done < count && state.Fd >= 0 && !state.Closed && state.Stop == nullptr) {
    if (state.Cancel != nullptr && state.Cancel->load()) {
      state.Stop = kErrCancelCode;
      break;
    }
    if (state.RunDeadline.hasExpired() || idle.hasExpired()) {
      state.Stop = kErrTimeoutCode;
      break;
    }
    qint64 wait = kPollMs;
    if (!state.RunDeadline.isForever()) wait = std::min(wait, state.RunDeadline.remainingTime());
    if (!idle.isForever()) wait = std::min(wait, idle.remainingTime());
    pollfd stream{state.Fd, POLLIN, 0};
    const int ready = ::poll(&stream, 1, static_cast<int>(wait));
    if (ready <= 0) continue;
    const ssize_t n = ::read(state.Fd, into + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 20)));
    if (n > 0) {
      done += n;
      if (state.IdleMs > 0) idle = QDeadlineTimer(state.IdleMs);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      state.Closed = true;
    }
  }
  return done;
}

TRunOutcome TToolStream::Finish(int32_t lingerMs) {
  TState& state = *State;
  TRunOutcome outcome;
  if (!state.Started) return outcome;
  outcome.Started = true;
  if (state.Fd >= 0) {
    ::close(state.Fd);
    state.Fd = -1;
  }
  if (state.Stop == nullptr) {
    const QDeadlineTimer linger(state.Closed ? std::max(lingerMs, kMinLingerMs) : lingerMs);
    while (state.Process.state() != QProcess::NotRunning && !linger.hasExpired()) {
      if (state.Cancel != nullptr && state.Cancel->load()) break;
      state.Process.waitForFinished(static_cast<int>(std::min<qint64>(kPollMs, std::max<qint64>(linger.remainingTime(), 1))));
    }
  }
  if (state.Process.state() != QProcess::NotRunning) {
    KillGroup(state.Process);
    return outcome;
  }
  outcome.Exited = state.Stop == nullptr && state.Process.exitStatus() == QProcess::NormalExit;
  outcome.ExitCode = outcome.Exited ? state.Process.exitCode() : -1;
  return outcome;
}

struct TToolIntoFile::TState {
  QProcess Process;
  bool Started = false;
  int Errors = -1;  // the reading end of the tool's standard error, until it is closed

  ~TState() {
    if (Errors >= 0) ::close(Errors);
  }
  // Waits up to ms for the tool to end; true once it has.
  bool Ended(int32_t ms) {
    return Process.state() == QProcess::NotRunning || Process.waitForFinished(ms) ||
           Process.state() == QProcess::NotRunning;
  }
};

TToolIntoFile::TToolIntoFile(const TCommand& command, int output) : State(std::make_unique<TState>()) {
  int pipe[2] = {-1, -1};
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  State->Started = StartStreamTool(State->Process, command, output, pipe[1]);
  ::close(pipe[1]);
  State->Errors = pipe[0];
  ::fcntl(State->Errors, F_SETFL, O_NONBLOCK);
}

TToolIntoFile::~TToolIntoFile() { Stop(); }

bool TToolIntoFile::Started() const { return State->Started; }

bool TToolIntoFile::Wait(int32_t ms) {
  TState& state = *State;
  if (!state.Started) return true;
  if (state.Errors < 0) return state.Ended(ms);
  pollfd errors{state.Errors, POLLIN, 0};
  if (::poll(&errors, 1, ms) <= 0) return state.Ended(0);
  // What is there is dropped, a bounded amount at a time, so that a tool that never stops
  // writing cannot keep the caller here.
  char dropped[4096];
  for (int32_t piece = 0; piece < 16; ++piece) {
    const ssize_t n = ::read(state.Errors, dropped, sizeof dropped);
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0) break;
    // The tool closed its standard error, as it does by ending.
    ::close(state.Errors);
    state.Errors = -1;
    return state.Ended(ms);
  }
  return state.Ended(0);
}

void TToolIntoFile::Stop() {
  if (State->Started && State->Process.state() != QProcess::NotRunning) KillGroup(State->Process);
}

bool ExecAndWait(const std::string& program, const std::vector<std::string>& arguments, const TRunLimits& limits) {
  TCommand command{program, arguments, std::filesystem::path(program).parent_path().string(), {}};
  std::string output, errorCode, message;
  const TRunOutcome outcome = TRun(command, false, limits).Execute(0, output, errorCode, message);
  return outcome.Started && errorCode.empty();
}

bool IsLatin(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= 125; });
}

std::string GetShortName(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec) ? path : std::string();
}

namespace {

// The file name of a process's program; empty when it cannot be read (another user's).
std::string ProgramFileName(const std::filesystem::path& procEntry) {
  std::error_code ec;
  std::string target = std::filesystem::read_symlink(procEntry / "exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
  return std::filesystem::path(target).filename().string();
}

}  // namespace

int32_t CountProcessesNamed(const std::string& fileName, int32_t limit) {
  const std::string name = fileName.empty() ? ProgramFileName("/proc/self") : fileName;
  if (name.empty()) return 0;
  int32_t count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end && count < limit;
       it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (ProgramFileName(it->path()) == name) ++count;
  }
  return count;
}

int32_t CopyFileReplacing(const std::string& source, const std::string& destination) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return 1;
  try {
    const bool copied = IEWriteFileReplacing(destination, [&](TStream& stream) {
      std::array<char, 1 << 16> buffer;
      while (in) {
        in.read(buffer.data(), buffer.size());
        stream.WriteBuffer(buffer.data(), in.gcount());
      }
      return in.eof();
    });
    return copied ? 0 : 1;
  } catch (const EStreamError&) {
    return 1;
  }
}
