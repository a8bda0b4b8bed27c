// Child processes of a test.  `run_in_child` forks, runs a body with the
// child's standard output and error captured in files, and gives back how
// the child ended and what it wrote.  `ChildProcess` forks a child that talks
// to the test one byte at a time over two pipes, for conflicts between
// processes.  Every wait on a talking child is bounded: the child has an
// alarm, and the parent's reads time out.  Fork only from the test's main
// thread.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace druv::test_support {

struct ChildResult {
  bool exited = false;
  int exit_code = -1;
  bool signalled = false;
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `body` in a child process with standard output and error captured;
// the child ends with 0 if `body` returns.  A child that could not be
// started fails the test and reads as neither exited nor signalled.
inline ChildResult run_in_child(const std::function<void()>& body) {
  TempDir dir("druv-child");
  const std::string out_path = dir.path("out");
  const std::string err_path = dir.path("err");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  ChildResult result;
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << errno;
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
  result.signalled = WIFSIGNALED(status);
  result.signal = result.signalled ? WTERMSIG(status) : 0;
  result.out = read_file_contents(out_path);
  result.err = read_file_contents(err_path);
  return result;
}

// The two ends of the conversation, as seen by the child.
class ChildChannel {
 public:
  ChildChannel(int in, int out) : in_(in), out_(out) {}
  void send(char c) const {
    ssize_t ignored = ::write(out_, &c, 1);
    (void)ignored;
  }
  // Waits for the next byte from the parent; 0 when the parent went away.
  char receive() const {
    char c = 0;
    return ::read(in_, &c, 1) == 1 ? c : 0;
  }

 private:
  int in_;
  int out_;
};

// A forked child running `body`; its exit code is what body returns.  The
// child gets an alarm so that it cannot outlive a failed test for long.
class ChildProcess {
 public:
  explicit ChildProcess(std::function<int(const ChildChannel&)> body, unsigned alarm_s = 20) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0) return;
    if (::pipe(from_child) != 0) {
      ::close(to_child[0]);
      ::close(to_child[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::alarm(alarm_s);
      ChildChannel channel(to_child[0], from_child[1]);
      ::_exit(body(channel));
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    from_child_ = from_child[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !joined_) {
      ::kill(pid_, SIGKILL);
      join();
    }
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }

  void send(char c) const {
    ssize_t ignored = ::write(to_child_, &c, 1);
    (void)ignored;
  }

  // The next byte from the child, or 0 after `timeout_ms` or when it ended.
  char receive(int timeout_ms = 10000) const {
    pollfd waiter{from_child_, POLLIN, 0};
    if (::poll(&waiter, 1, timeout_ms) != 1) return 0;
    char c = 0;
    return ::read(from_child_, &c, 1) == 1 ? c : 0;
  }

  // Waits for the child; its exit code, or -1 when it was killed.
  int join() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    joined_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool joined_ = false;
};

}  // namespace druv::test_support
