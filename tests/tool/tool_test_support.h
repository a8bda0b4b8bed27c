// Shared fixtures of the druvutil tests: the tool run as a subprocess with
// chosen arguments and standard input, its standard output, standard error
// and exit code captured, in a scratch directory of its own.
//
// The tool is found in the build directory that CTest names in
// DRUV_TEST_BINARY_DIR.  Every run is bounded: a tool that has not ended
// after kRunSeconds is killed and the run fails.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace druv::testing {

struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string tool_path() {
  const char* dir = std::getenv("DRUV_TEST_BINARY_DIR");
  return std::filesystem::absolute(std::string(dir != nullptr ? dir : ".") + "/druvutil").string();
}

class ToolTest : public ::testing::Test {
 protected:
  static constexpr int kRunSeconds = 60;

  void SetUp() override {
    char pattern[] = "/tmp/druv-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_TRUE(std::filesystem::exists(tool_path())) << tool_path() << " is not built";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }

  // Runs druvutil with `args` in the scratch directory, `input` on its
  // standard input.
  ToolRun run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string in = file(".stdin"), out = file(".stdout"), err = file(".stderr");
    write_file(in, input);
    // Everything the child needs is prepared before the fork.
    const std::string path = tool_path();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) child(path, argv, in, out, err);
    ToolRun result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRunSeconds);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "druvutil did not end within " << kRunSeconds << " s";
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(out);
    result.err = read_file(err);
    return result;
  }

  std::string dir_;

 private:
  [[noreturn]] void child(const std::string& path, const std::vector<char*>& argv,
                          const std::string& in, const std::string& out, const std::string& err) {
    const int fd_in = ::open(in.c_str(), O_RDONLY);
    const int fd_out = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int fd_err = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd_in < 0 || fd_out < 0 || fd_err < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
    ::dup2(fd_in, 0);
    ::dup2(fd_out, 1);
    ::dup2(fd_err, 2);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
};

}  // namespace druv::testing
