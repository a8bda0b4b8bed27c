// Reading the text of an INI file: lines and plain bytes at any position,
// through one 4096-byte buffer filled with CBL_READ_FILE in pieces of at
// most 4096 bytes from the position wanted.  The buffer belongs to the work
// area of a handle and serves all of its files.
//
// Threads: none; the reader's requests do not overlap.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ini/line_syntax.h"
#include "rtfile/bytestream/routines.h"

namespace druv::config::ini {

inline constexpr std::size_t kReadBufferSize = 4096;

// An open INI file as the reader sees it: its handle and its size.
struct TextSource {
  rtfile::FileHandle handle = 0;
  std::uint64_t size = 0;
};

class TextReader {
 public:
  // Forgets the buffered bytes (a handle closed, or a file written).
  void reset() { valid_ = false; }

  // The line that starts at `position`: false when the file's lines end
  // there (no LF before the end of the file or a 0x1A) or reading failed
  // (failed() tells).
  [[nodiscard]] bool line_at(const TextSource& source, std::uint64_t position, RawLine& line);

  // The buffered bytes from `position` on (at least one unless the file
  // ends there or reading failed).
  [[nodiscard]] std::span<const char> bytes_at(const TextSource& source, std::uint64_t position);

  [[nodiscard]] bool failed() const { return failed_; }
  void clear_failure() { failed_ = false; }

 private:
  [[nodiscard]] bool fill(const TextSource& source, std::uint64_t position);

  std::array<char, kReadBufferSize> buffer_{};
  rtfile::FileHandle handle_ = 0;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
  bool valid_ = false;
  bool failed_ = false;
};

}  // namespace druv::config::ini
