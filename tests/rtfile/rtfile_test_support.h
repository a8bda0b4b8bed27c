// Helpers of the run-time file tests: environment variables set for one test
// through the run-time's environment and put back afterwards, temporary
// directories with files in them, and COBOL name items.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "config/environment.h"

namespace druv::rtfile::test {

// Sets variables through the run-time's environment for the life of the
// object and restores their old values (an empty value deletes).
class ScopedVariables {
 public:
  ScopedVariables() = default;
  ~ScopedVariables() {
    for (const auto& [name, value] : saved_) (void)config::set_variable(name, value.value_or(""));
  }
  ScopedVariables(const ScopedVariables&) = delete;
  ScopedVariables& operator=(const ScopedVariables&) = delete;

  void set(const std::string& name, const std::string& value) {
    if (!saved_.contains(name)) {
      const auto old = config::get_variable(name);
      saved_[name] = old ? std::optional<std::string>(std::string(*old)) : std::nullopt;
    }
    ASSERT_EQ(config::set_variable(name, value), 0) << name;
  }
  void remove(const std::string& name) { set(name, ""); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A fresh directory under the system's temporary directory, removed with
// its contents.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("druv-rtfile-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return path_.string(); }
  std::string file(const std::string& name, const std::string& contents = "x") const {
    const std::filesystem::path p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << contents;
    return p.string();
  }
  std::string directory(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

// A COBOL name item of `length` bytes: the text, padded with spaces.
inline std::string item(const std::string& text, std::size_t length) {
  std::string out = text;
  out.resize(std::max(length, text.size()), ' ');
  return out;
}

}  // namespace druv::rtfile::test
