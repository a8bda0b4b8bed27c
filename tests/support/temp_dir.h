// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when the object goes.  Names inside it are
// given relative to the directory ("d1/one"); the helpers that make files
// and directories create the missing directories on the way.  Not shared
// between threads while it is being removed.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/file_contents.h"

namespace druv::test_support {

class TempDir {
 public:
  // The directory is named `prefix` followed by a unique suffix.
  explicit TempDir(std::string_view prefix = "druv-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() { remove_tree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory itself, and the path of `name` in it (nothing is made).
  const std::string& path() const { return path_; }
  std::string path(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes file `name` with `contents` and gives its path.
  std::string write(std::string_view name, std::string_view contents) const {
    const std::string full = path(name);
    write_file_contents(full, contents);
    return full;
  }
  std::string read(std::string_view name) const { return read_file_contents(path(name)); }
  bool exists(std::string_view name) const { return file_exists(path(name)); }

  // Makes directory `name` (and those above it) and gives its path.
  std::string make_directory(std::string_view name) const {
    const std::string full = path(name);
    std::error_code ignored;
    std::filesystem::create_directories(full, ignored);
    return full;
  }

 private:
  // Removes `path` and what is below it, giving back to the owner the
  // permissions a test took away from a directory so that it can be emptied.
  static void remove_tree(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::vector<std::filesystem::path> children;
      for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
        children.push_back(entry.path());
      }
      for (const auto& child : children) remove_tree(child);
    }
    std::filesystem::remove(path, ignored);
  }

  std::string path_;
};

}  // namespace druv::test_support
