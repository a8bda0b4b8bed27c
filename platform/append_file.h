// A file that whole lines are appended to, possibly by several processes at
// once: it is opened with O_APPEND (created with mode 0666 less the umask
// when missing), and every append is one write(2) at the end of the file, so
// lines from different writers never interleave.  A write the system cuts
// short is finished with further writes.
//
// The object owns its descriptor and closes it when destroyed; it moves but
// does not copy.
//
// Threads: appends from several threads need no exclusion; opening, moving
// and destroying do.
#pragma once

#include <span>
#include <string>

namespace druv::platform {

class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `name` for appending; the C library's error number, 0 on success.
  int open(const std::string& name);
  bool is_open() const { return descriptor_ >= 0; }
  void close();

  // Appends `bytes`; the C library's error number, 0 on success.
  int append(std::span<const char> bytes) const;

 private:
  int descriptor_ = -1;
};

}  // namespace druv::platform
