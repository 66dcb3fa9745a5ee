// The outside-process runner against small shell scripts: output across read blocks, exit
// codes, arguments that must reach the tool unchanged, and every way a run is stopped.
#include "app/model/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;
using kestrava::test::WaitForProcessEnd;
using Clock = std::chrono::steady_clock;

std::string WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  const std::string path = (dir / name).string();
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0700);
  return path;
}

TCommand Command(std::string program, std::vector<std::string> arguments) {
  TCommand command;
  command.Program = std::move(program);
  command.Arguments = std::move(arguments);
  return command;
}

pid_t ReadPid(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(RunCapture, CollectsOutputAcrossReadBlocksInOrder) {
  TempDir dir;
  // 300000 bytes with a position-dependent pattern, written in pieces of odd sizes (255 first,
  // as the reading blocks once were) with pauses, so that reads see partial blocks.
  std::string expected;
  for (int i = 0; i < 300000; ++i) expected += static_cast<char>('A' + (i * 7 + i / 251) % 26);
  std::ofstream(dir / "data", std::ios::binary) << expected;
  const std::string script = WriteScript(dir, "chunks.sh",
                                         "head -c 255 \"$1\"; sleep 0.05\n"
                                         "tail -c +256 \"$1\" | head -c 1000; sleep 0.05\n"
                                         "tail -c +1256 \"$1\"");
  std::string output = "before:", code, message;
  const TRunOutcome outcome = RunCapture(Command("/bin/sh", {script, (dir / "data").string()}), 0, output, code, message);
  EXPECT_TRUE(outcome.Exited);
  EXPECT_EQ(outcome.ExitCode, 0);
  EXPECT_EQ(output, "before:" + expected);
  EXPECT_EQ(code, "");
  EXPECT_EQ(message, "");
}

TEST(RunCapture, StandardErrorJoinsTheOutputAndNulBytesAreDropped) {
  TempDir dir;
  const std::string script = WriteScript(dir, "both.sh", "printf 'out\\000put '; printf 'err' >&2");
  std::string output, code = "kept", message = "kept too";
  RunCapture(Command("/bin/sh", {script}), 0, output, code, message);
  EXPECT_EQ(output, "output err");
  EXPECT_EQ(code, "kept");
  EXPECT_EQ(message, "kept too");
}

TEST(RunCaptureApart, ReadsStandardErrorApartAndBoundsBothStreamsTogether) {
  TempDir dir;
  // The error stream is written between and after the output lines and stays open after
  // standard output closes, so that a reader that stops at the first closed stream loses it.
  const std::string script = WriteScript(dir, "apart.sh",
                                         "echo one; echo first error >&2; echo two\n"
                                         "exec 1>&-; sleep 0.1; printf 'late\\000 error' >&2");
  std::string output, errors, code, message;
  const TRunOutcome outcome = RunCaptureApart(Command("/bin/sh", {script}), 0, output, errors, code, message);
  EXPECT_TRUE(outcome.Exited);
  EXPECT_EQ(output, "one\ntwo\n");
  EXPECT_EQ(errors, "first error\nlate error");
  EXPECT_EQ(code, "");

  // 3000 bytes on each stream against a limit of 5000 for both.
  const std::string noisy = WriteScript(dir, "noisy.sh", "head -c 3000 /dev/zero | tr '\\0' a; head -c 3000 /dev/zero | tr '\\0' b >&2");
  TRunLimits limits;
  limits.MaxOutputBytes = 5000;
  output.clear();
  errors.clear();
  RunCaptureApart(Command("/bin/sh", {noisy}), 0, output, errors, code, message, limits);
  EXPECT_EQ(code, kErrOutputCode);
  EXPECT_LE(output.size() + errors.size(), 5000u);
}

TEST(RunCapture, SilentToolLeavesTheCallersTextsAlone) {
  std::string output = "as passed", code, message;
  const TRunOutcome outcome = RunCapture(Command("/bin/true", {}), 0, output, code, message);
  EXPECT_TRUE(outcome.Started);
  EXPECT_EQ(output, "as passed");
  EXPECT_EQ(code, "");
  EXPECT_EQ(message, "");
}

TEST(RunCapture, ReportsTheExitCode) {
  struct Case {
    const char* name;
    const char* body;
    int exitCode;
  };
  const Case cases[] = {{"success", "exit 0", 0}, {"failure", "exit 3", 3}, {"high", "exit 255", 255}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string script = WriteScript(dir, std::string(c.name) + ".sh", c.body);
    std::string output, code, message;
    const TRunOutcome outcome = RunCapture(Command("/bin/sh", {script}), 0, output, code, message);
    EXPECT_TRUE(outcome.Exited);
    EXPECT_EQ(outcome.ExitCode, c.exitCode);
    EXPECT_EQ(code, "");
  }
}

TEST(RunCapture, ArgumentsReachTheToolUnchanged) {
  TempDir dir;
  const std::string script = WriteScript(dir, "args.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
  const std::vector<std::string> arguments = {
      "two words", "\"quoted\"", "'single'", "--option", "-", "-rf", "$HOME", "*", "a;b|c&d", "back\\slash", "",
      "tab\there", "line\nbreak", "ünïcödé"};
  std::vector<std::string> all = {script};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string output, code, message;
  RunCapture(Command("/bin/sh", all), 0, output, code, message);
  std::string expected;
  for (const std::string& a : arguments) expected += "[" + a + "]\n";
  EXPECT_EQ(output, expected);
}

TEST(RunCapture, EnvironmentEntriesReachTheTool) {
  TCommand command = Command("/bin/sh", {"-c", "printf '%s|%s' \"$KESTRAVA_A\" \"$HOME\""});
  command.Environment = {"KESTRAVA_A=x=1 y", "not an entry"};
  std::string output, code, message;
  RunCapture(command, 0, output, code, message);
  EXPECT_EQ(output, "x=1 y|" + std::string(std::getenv("HOME")));
}

TEST(RunCapture, ProgramThatCannotStart) {
  TempDir dir;
  const std::string notExecutable = WriteScript(dir, "plain.sh", "exit 0");
  ::chmod(notExecutable.c_str(), 0600);
  for (const std::string& program : {(dir / "missing").string(), notExecutable}) {
    SCOPED_TRACE(program);
    std::string output, code, message;
    const TRunOutcome outcome = RunCapture(Command(program, {}), 0, output, code, message);
    EXPECT_FALSE(outcome.Started);
    EXPECT_EQ(code, "application start error");
    EXPECT_EQ(message, "Error when starting a command.");
  }
}

TEST(RunCapture, ToolThatClosesItsOutputButLingersIsKilled) {
  TempDir dir;
  const std::filesystem::path pidFile = dir / "pid";
  // The child and its number come before the output closes: the kill follows the close by the
  // linger time only, which a busy machine may spend before a script gets to run again.
  const std::string script =
      WriteScript(dir, "linger.sh",
                  "sleep 30 >/dev/null 2>&1 &\necho $! > \"" + pidFile.string() +
                      "\"\necho started\nexec >&- 2>&-\nwait");
  std::string output, code, message;
  // Killed, not waited for: waiting would let the script end by itself after its sleep.
  const TRunOutcome outcome =
      RunCapture(Command("/bin/sh", {script, "/some/folder/page 1.bmp"}), 0, output, code, message);
  EXPECT_FALSE(outcome.Exited);
  EXPECT_EQ(output, "started\n");
  EXPECT_EQ(code, "application timeout");
  EXPECT_EQ(message, "Timeout for command: page 1.bmp");
  // The tool's own child went with it.
  const pid_t sleeper = ReadPid(pidFile);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(WaitForProcessEnd(sleeper));
}

TEST(RunCapture, LingeringWithinTheTimeOutIsFine) {
  TempDir dir;
  const std::string script = WriteScript(dir, "short.sh", "echo done\nexec >&- 2>&-\nsleep 0.2\nexit 4");
  std::string output, code, message;
  const TRunOutcome outcome = RunCapture(Command("/bin/sh", {script}), kestrava::test::kPatienceMs, output, code, message);
  EXPECT_TRUE(outcome.Exited);
  EXPECT_EQ(outcome.ExitCode, 4);
  EXPECT_EQ(code, "");
}

TEST(RunCapture, StopsAToolThatRunsTooLongOrWritesTooMuchOrIsCancelled) {
  TempDir dir;
  const std::string endless = WriteScript(dir, "endless.sh", "echo tick\nsleep 30");
  const std::string chatty = WriteScript(dir, "chatty.sh", "yes 0123456789");
  std::atomic<bool> cancel{false};
  struct Case {
    const char* name;
    std::string script;
    TRunLimits limits;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"run limit", endless, TRunLimits{300, 1 << 20, nullptr}, "application timeout",
       "Timeout for command: endless.sh"},
      {"output limit", chatty, TRunLimits{0, 100000, nullptr}, "application output limit",
       "Too much output from command: chatty.sh"},
      {"cancelled", endless, TRunLimits{0, 1 << 20, &cancel}, "application aborted", "Aborted by user."},
  };
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output, code, message;
    const TRunOutcome outcome = RunCapture(Command("/bin/sh", {c.script}), 0, output, code, message, c.limits);
    EXPECT_TRUE(outcome.Started);
    EXPECT_FALSE(outcome.Exited);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_LE(output.size(), 100000u);
  }
  canceller.join();
}

TEST(ToolStream, ReadsWhatTheToolWritesAsItComesAndItsEnd) {
  // Parts apart in time, more than a pipe holds, standard error left out unless asked for.
  const TCommand command = Command("/bin/sh", {"-c", "printf 'P6\\n'; echo oops >&2; sleep 0.2; "
                                                     "head -c 300000 /dev/zero; printf end; exit 3"});
  TToolStream tool(command, {}, 0);
  ASSERT_TRUE(tool.Started());
  char magic[3] = {};
  ASSERT_TRUE(tool.ReadExactly(magic, 3));
  EXPECT_EQ(std::string(magic, 3), "P6\n");
  std::vector<char> zeros(300000, 'x');
  ASSERT_TRUE(tool.ReadExactly(zeros.data(), static_cast<int64_t>(zeros.size())));
  EXPECT_EQ(std::count(zeros.begin(), zeros.end(), '\0'), 300000);
  char rest[16] = {};
  EXPECT_EQ(tool.Read(rest, sizeof rest), 3);
  EXPECT_EQ(std::string(rest, 3), "end");
  EXPECT_EQ(tool.Read(rest, sizeof rest), 0);
  EXPECT_EQ(tool.StopCode(), nullptr);
  const TRunOutcome outcome = tool.Finish();
  EXPECT_TRUE(outcome.Exited);
  EXPECT_EQ(outcome.ExitCode, 3);

  TToolStream both(Command("/bin/sh", {"-c", "echo oops >&2"}), {}, 0, true);
  char text[8] = {};
  EXPECT_EQ(both.Read(text, sizeof text), 5);
  EXPECT_EQ(std::string(text, 5), "oops\n");
  EXPECT_FALSE(TToolStream(Command("/no/such/tool", {}), {}, 0).Started());
}

TEST(ToolStream, ASilentOrCancelledToolIsStoppedAndKilled) {
  TempDir dir;
  const std::string pidFile = (dir / "pid").string();
  const TCommand silent = Command("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 30"});
  {
    TToolStream tool(silent, {}, 300);
    char byte = 0;
    EXPECT_EQ(tool.Read(&byte, 1), 0);
    EXPECT_STREQ(tool.StopCode(), kErrTimeoutCode);
    EXPECT_FALSE(tool.Finish().Exited);
    EXPECT_TRUE(WaitForProcessEnd(ReadPid(pidFile)));
  }
  std::atomic<bool> cancel{true};
  TRunLimits limits;
  limits.Cancel = &cancel;
  TToolStream tool(silent, limits, 0);
  char byte = 0;
  EXPECT_EQ(tool.Read(&byte, 1), 0);
  EXPECT_STREQ(tool.StopCode(), kErrCancelCode);
}

// Waits, for as long as the tests wait for anything, until the tool has ended; each word it
// writes to its standard error ends one wait early.
bool Ends(TToolIntoFile& tool) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kestrava::test::kPatienceMs);
  while (!tool.Wait(1000)) {
    if (Clock::now() > deadline) return false;
  }
  return true;
}

// A tool writing into a file of the caller's: its standard output lands there, not its standard
// error; a tool still running when stopped is killed; one that cannot start counts as ended.
TEST(ToolIntoFile, WritesIntoTheCallersFileUntilItEndsOrIsStopped) {
  TempDir dir;
  const auto contents = [](int fd) {
    std::string text(64, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    text.resize(static_cast<size_t>(std::max<ssize_t>(n, 0)));
    return text;
  };
  const int output = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  const int pidFile = ::open((dir / "pid").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  ASSERT_GE(pidFile, 0);
  {
    TToolIntoFile tool(Command("/bin/sh", {"-c", "printf 'P6 '; echo oops >&2; printf end"}), output);
    ASSERT_TRUE(tool.Started());
    EXPECT_TRUE(Ends(tool));
    EXPECT_EQ(contents(output), "P6 end");
  }
  TToolIntoFile silent(Command("/bin/sh", {"-c", "echo $$; exec sleep 30"}), pidFile);
  ASSERT_TRUE(silent.Started());
  const auto deadline = Clock::now() + std::chrono::milliseconds(kestrava::test::kPatienceMs);
  while (contents(pidFile).find('\n') == std::string::npos && Clock::now() < deadline) EXPECT_FALSE(silent.Wait(10));
  const pid_t pid = static_cast<pid_t>(std::atol(contents(pidFile).c_str()));
  ASSERT_GT(pid, 0);
  silent.Stop();
  EXPECT_TRUE(Ends(silent));
  EXPECT_TRUE(WaitForProcessEnd(pid));
  ::close(output);
  ::close(pidFile);
  TToolIntoFile missing(Command("/no/such/tool", {}), -1);
  EXPECT_FALSE(missing.Started());
  EXPECT_TRUE(missing.Wait(0));
}

// What the tool writes to its standard error wakes a caller waiting for it, which can then look
// at the file at once: here the tool, having said so, waits a minute for the caller's answer
// and writes "late" when none comes, "woken" when it does.
TEST(ToolIntoFile, AWordOnTheToolsStandardErrorWakesTheCaller) {
  TempDir dir;
  const int output = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(output, 0);
  const std::string answer = (dir / "answer").string();
  TToolIntoFile tool(Command("/bin/sh", {"-c", "echo page 1 >&2\n"
                                                "for i in $(seq 1 1200); do [ -e '" + answer + "' ] && break; sleep 0.05; done\n"
                                                "if [ -e '" + answer + "' ]; then printf woken; else printf late; fi"}),
                     output);
  ASSERT_TRUE(tool.Started());
  EXPECT_FALSE(tool.Wait(kestrava::test::kPatienceMs)) << "woken before the tool ended";
  std::ofstream(answer).close();
  EXPECT_TRUE(Ends(tool));
  std::string text(16, '\0');
  text.resize(static_cast<size_t>(std::max<ssize_t>(::pread(output, text.data(), text.size(), 0), 0)));
  EXPECT_EQ(text, "woken");
  ::close(output);
}

TEST(ToolStream, TheToolGoesWithTheThreadThatStartedIt) {
  // A stream that is never destroyed (the program killed): its tool dies with the thread.
  static std::unique_ptr<TToolStream> left;
  std::string pid;
  std::thread([&] {
    left = std::make_unique<TToolStream>(Command("/bin/sh", {"-c", "echo $$; exec sleep 30"}), TRunLimits{}, 0);
    for (char c = 0; left->Read(&c, 1) == 1 && c != '\n';) pid += c;
  }).join();
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(WaitForProcessEnd(static_cast<pid_t>(std::stol(pid))));
  left.reset();
}

// The tool and the thread reading it run as batch work while the stream lives; the thread gets
// its scheduling back when the stream goes, also when another thread ends it, and the ending
// thread is not touched. A thread scheduled otherwise (here idle, which an unprivileged program may
// not leave) keeps its scheduling, and its tool, refused batch work, runs all the same.
TEST(ToolStream, TheToolAndItsReaderRunAsBatchWorkWhileItLives) {
  // The scheduling policy of the tool's shell, from its /proc entry (the 41st field).
  const TCommand policy = Command("/bin/sh", {"-c", "read -r s < /proc/$$/stat; set -- ${s##*) }; shift 38; echo $1"});
  const auto toolPolicy = [](TToolStream& tool) {
    std::string text;
    for (char c = 0; tool.Read(&c, 1) == 1 && c != '\n';) text += c;
    return text.empty() ? -1 : std::stoi(text);
  };
  const int windowPolicy = ::sched_getscheduler(0);
  ASSERT_EQ(windowPolicy, SCHED_OTHER);
  std::unique_ptr<TToolStream> left;
  std::atomic<int> step{0};  // 1: the reader made a stream for another thread to end; 2: ended
  std::thread reader([&] {
    {
      TToolStream tool(policy, {}, 0);
      EXPECT_EQ(toolPolicy(tool), SCHED_BATCH);
      EXPECT_EQ(::sched_getscheduler(0), SCHED_BATCH);
      EXPECT_EQ(tool.Finish(10000).ExitCode, 0);
    }
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "given back";
    left = std::make_unique<TToolStream>(policy, TRunLimits{}, 0);
    EXPECT_EQ(toolPolicy(*left), SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_BATCH);
    step = 1;
    while (step != 2) std::this_thread::yield();
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER) << "given back by the thread that ended the stream";
  });
  while (step != 1) std::this_thread::yield();
  std::thread([&] {
    const sched_param none{};
    ASSERT_EQ(::sched_setscheduler(0, SCHED_IDLE, &none), 0);
    left.reset();
    step = 2;
    EXPECT_EQ(::sched_getscheduler(0), SCHED_IDLE) << "the ending thread is untouched";
    TToolStream tool(policy, {}, 0);
    const int idleTool = toolPolicy(tool);
    EXPECT_TRUE(idleTool == SCHED_IDLE || idleTool == SCHED_BATCH) << idleTool;
    EXPECT_EQ(::sched_getscheduler(0), SCHED_IDLE);
    EXPECT_EQ(tool.Finish(10000).ExitCode, 0);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_IDLE);
  }).join();
  reader.join();
  EXPECT_EQ(::sched_getscheduler(0), windowPolicy);
}

TEST(ExecAndWait, RunsInTheProgramsFolderAndWaits) {
  TempDir dir;
  const std::string script = WriteScript(dir, "where.sh", "pwd > where.txt; echo ignored");
  EXPECT_TRUE(ExecAndWait(script, {}));
  std::string folder;
  std::getline(std::ifstream(dir / "where.txt"), folder);
  EXPECT_EQ(std::filesystem::canonical(folder), std::filesystem::canonical(dir.path()));
  EXPECT_FALSE(ExecAndWait((dir / "missing").string(), {}));
}

TEST(IsLatin, AcceptsCodesUpToTheClosingBrace) {
  EXPECT_TRUE(IsLatin(""));
  EXPECT_TRUE(IsLatin("abc {x} 123"));
  EXPECT_FALSE(IsLatin("a~b"));
  EXPECT_FALSE(IsLatin("\x7f"));
  EXPECT_FALSE(IsLatin("caf\xc3\xa9"));
}

TEST(GetShortName, IsThePathWhenItExists) {
  TempDir dir;
  std::ofstream(dir / "a file.tif") << "x";
  EXPECT_EQ(GetShortName((dir / "a file.tif").string()), (dir / "a file.tif").string());
  EXPECT_EQ(GetShortName((dir / "missing.tif").string()), "");
  EXPECT_EQ(GetShortName(""), "");
}

TEST(CountProcessesNamed, CountsRunningCopiesUpToTheLimit) {
  TempDir dir;
  // A private copy of sleep under a name nothing else runs.
  const std::filesystem::path program = dir / "kestrava-count-probe";
  std::filesystem::copy_file("/bin/sleep", program);
  const std::string name = program.filename().string();
  EXPECT_EQ(CountProcessesNamed(name), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
      _exit(127);
    }
    children.push_back(pid);
    // Wait until the child runs the copy.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kestrava::test::kPatienceMs);
    while (CountProcessesNamed(name, 10) < i + 1 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (i == 0) {
      EXPECT_EQ(CountProcessesNamed(name), 1);
    }
  }
  EXPECT_EQ(CountProcessesNamed(name, 10), 3);
  EXPECT_EQ(CountProcessesNamed(name), 2);
  for (const pid_t pid : children) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(CountProcessesNamed(name), 0);
  // This test program counts itself.
  EXPECT_GE(CountProcessesNamed(), 1);
}

TEST(CopyFileReplacing, CopiesOrLeavesTheDestinationAlone) {
  TempDir dir;
  std::ofstream(dir / "source") << "new contents";
  std::ofstream(dir / "target") << "old";
  EXPECT_EQ(CopyFileReplacing((dir / "source").string(), (dir / "target").string()), 0);
  std::string text;
  std::getline(std::ifstream(dir / "target"), text);
  EXPECT_EQ(text, "new contents");
  EXPECT_EQ(CopyFileReplacing((dir / "missing").string(), (dir / "target").string()), 1);
  EXPECT_EQ(CopyFileReplacing((dir / "source").string(), (dir / "no folder" / "target").string()), 1);
  std::getline(std::ifstream(dir / "target"), text);
  EXPECT_EQ(text, "new contents");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
