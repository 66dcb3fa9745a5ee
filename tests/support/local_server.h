// A server run by a test in a child process: started with a program and its arguments (no
// shell), it prints the port it listens on as its first line; the child is killed when the
// object goes away.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kestrava::test {

class LocalServer {
 public:
  explicit LocalServer(const std::vector<std::string>& argv) {
    // Everything the child needs is made before the fork: the test program runs threads, and a
    // child that allocated could wait forever on a lock one of them held at the fork (with the
    // test then waiting forever for the port line).
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The server's own log would only interleave with the test's.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      close(quiet);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      execv(args[0], args.data());
      _exit(127);
    }
    close(quiet);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    if (out == nullptr) return;
    char line[32] = {};
    if (fgets(line, sizeof line, out) != nullptr) port_ = std::atoi(line);
    fclose(out);
  }
  ~LocalServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace kestrava::test
