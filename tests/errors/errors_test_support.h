// Helpers of the error-reporting tests: message files built in memory,
// temporary directories, and child processes whose output and end are
// captured.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace druv::test {

// Sets of messages; an absent message (nullopt) or set (empty optional
// vector) gets offset 0.
using MessageSet = std::optional<std::vector<std::optional<std::string>>>;

inline void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value >>= 8)
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

inline std::vector<std::uint8_t> build_message_file(const std::vector<MessageSet>& sets) {
  static const char kHeader[] = "QV message file\r\n  \x02";
  std::vector<std::uint8_t> out(kHeader, kHeader + 20);
  out.resize(24 + 6 * sets.size());
  put_be(out, 20, static_cast<std::uint32_t>(sets.size()), 2);
  for (std::size_t s = 0; s < sets.size(); ++s) {
    if (!sets[s]) continue;
    const auto& messages = *sets[s];
    std::size_t index = out.size();
    out.resize(index + 4 * messages.size());
    put_be(out, 24 + 6 * s, static_cast<std::uint32_t>(index), 4);
    put_be(out, 28 + 6 * s, static_cast<std::uint32_t>(messages.size()), 2);
    for (std::size_t m = 0; m < messages.size(); ++m) {
      if (!messages[m]) continue;
      std::size_t text = out.size();
      out.insert(out.end(), messages[m]->begin(), messages[m]->end());
      out[index + 4 * m] = static_cast<std::uint8_t>(messages[m]->size());
      put_be(out, index + 4 * m + 1, static_cast<std::uint32_t>(text), 3);
    }
  }
  return out;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "druv-errors-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ChildResult {
  bool exited = false;
  int exit_code = -1;
  bool signalled = false;
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `body` in a child process with standard output and error captured;
// the child ends with 0 if `body` returns.
inline ChildResult run_in_child(const std::function<void()>& body) {
  TempDir dir;
  std::string out_path = (dir.path() / "out").string();
  std::string err_path = (dir.path() / "err").string();
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    body();
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildResult result;
  result.exited = WIFEXITED(status);
  result.exit_code = result.exited ? WEXITSTATUS(status) : -1;
  result.signalled = WIFSIGNALED(status);
  result.signal = result.signalled ? WTERMSIG(status) : 0;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace druv::test
