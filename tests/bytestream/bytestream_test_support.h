// Helpers of the byte-stream tests: a scratch directory removed afterwards,
// and a child process that talks to the test over two pipes, for lock and
// deny-mode conflicts between processes.  Every wait is bounded: a child
// that hangs is killed by its alarm, and the parent's reads time out.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace druv::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/druv-bs-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
  }
  ~ScratchDir() { remove_tree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  static void remove_tree(const std::string& path) {
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string full = path + "/" + name;
        struct stat info;
        if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
          remove_tree(full);
        } else {
          ::chmod(full.c_str(), 0600);
          ::unlink(full.c_str());
        }
      }
      ::closedir(dir);
    }
    ::rmdir(path.c_str());
  }

 private:
  std::string path_;
};

inline void write_text_file(const std::string& path, const std::string& contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, contents.data(), contents.size());
  (void)ignored;
  ::close(fd);
}

inline std::string read_text_file(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fd);
  return out;
}

inline long long file_size(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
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
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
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

}  // namespace druv::testing
