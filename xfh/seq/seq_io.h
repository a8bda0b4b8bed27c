// The physical input and output of a sequential file: reads through the
// file's buffer window (a byte at a time for devices), appends at the
// logical end (gathered in the window when the write method buffers),
// writes over existing bytes, and the write-out of the window.
//
// Rules:
//   - reads never go past the logical end of the file (FileContext
//     end_of_file; devices have none and read until the device reports an
//     end);
//   - bytes appended and not yet written are written out before any read
//     or overwrite, when the window is full, and by flush() (CLOSE, 00 0C);
//   - a write the stripe layer answers with "10" is 9/007 (disk full), and
//     the unwritten bytes stay in the window so that a later CLOSE can try
//     again; the file itself ends where its written part ends (what a
//     failed write left behind is cut off), and a failed WRITE gives back
//     every byte it appended (cut_back), so that no part of a record is
//     ever read as one;
//   - failures go into the call's status (Call::fail keeps the first).
//
// Shared files: begin_operation() drops the clean window and takes the
// logical end afresh from the file's size (line files: one byte less when
// the last byte is 0x1A).
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <span>

#include "xfh/call.h"
#include "xfh/seq/line_codec.h"
#include "xfh/seq/seq_state.h"

namespace druv::xfh::seq {

// The logical end for a file of `size` bytes whose last byte is `last`
// (line files end before a final 0x1A).
[[nodiscard]] std::uint64_t logical_end(bool lines, std::uint64_t size, int last);

class SeqIo final : public ByteSource {
 public:
  explicit SeqIo(Call& call);

  Call& call() { return call_; }
  FileContext& file() { return file_; }
  SeqFile& seq() { return seq_; }
  std::uint64_t end() const { return file_.end_of_file; }

  // Shared files: a fresh window and logical end.
  void begin_operation();
  // Re-reads the file's size into the logical end (with the 0x1A rule).
  [[nodiscard]] bool refresh_end();

  std::span<const std::uint8_t> bytes_from(std::uint64_t offset) override;

  // Reads out.size() bytes at `offset` (all of them inside the logical
  // end); false with the call's status set when the read failed.
  [[nodiscard]] bool read_at(std::uint64_t offset, std::span<std::uint8_t> out);

  // Appends at the logical end, which moves on.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes);
  // Writes over bytes at `offset` (below the logical end).
  [[nodiscard]] bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  // Ends the file at `end` (at most the logical end): appended bytes are
  // written out first, the window keeps nothing beyond `end`, and the file
  // is cut there by a write of no bytes.
  [[nodiscard]] bool truncate(std::uint64_t end);

  // Writes out appended bytes; the status of that write ("00" when none).
  [[nodiscard]] FileStatus flush();

  // After a failed WRITE: the logical end is `end` again, and the bytes
  // beyond it are gone from the window and, when a physical write of this
  // call failed, from the file.
  void cut_back(std::uint64_t end);

 private:
  [[nodiscard]] bool physical_write(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  [[nodiscard]] bool fill_window(std::uint64_t offset);
  void patch_window(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Cuts off what a failed write left in the file beyond `end`.
  void drop_bytes_beyond(std::uint64_t end);

  Call& call_;
  FileContext& file_;
  SeqFile& seq_;
  std::uint8_t device_byte_ = 0;
  bool write_failed_ = false;  // a physical write of this call failed
};

// Work areas of the sequential organisations that live beside the core
// handler's shared buffers (which the steps of one write use already): at
// least `need` bytes, empty when memory is short.  A later request for the
// same area may move it.
enum class Scratch : std::uint8_t { kTranslate, kPrintLine };
[[nodiscard]] std::span<std::uint8_t> scratch(Scratch which, std::size_t need);

// A sink that appends through SeqIo, gathering the pieces of one record in
// the handler's work buffer when the file's writes are not buffered, so
// that a record is one physical write.
class AppendSink final : public ByteSink {
 public:
  explicit AppendSink(SeqIo& io);
  void put(std::span<const std::uint8_t> bytes) override;
  // Writes what is gathered; false when any write failed.
  [[nodiscard]] bool finish();

 private:
  void spill();

  SeqIo& io_;
  std::span<std::uint8_t> scratch_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace druv::xfh::seq
