// The text of line sequential and line advancing files: how one line is
// taken out of the file's bytes (read) and how a record becomes the bytes of
// a line (write, rewrite).  Pure state machines over a small byte source and
// byte sink, so that they can be tested over bytes and fed from the file's
// buffer.
//
// Reading a line, from the start of the record:
//   1. bytes equal to the ignored byte (CR by default) are skipped;
//   2. bytes are taken one at a time:
//      read terminator (LF)  the record ends, the terminator is consumed;
//                            terminator length 2 when a dropped CR came just
//                            before it, else 1
//      ignored byte (CR)     dropped
//      0x1A                  end of file when nothing is stored yet, else the
//                            record ends before it (it stays for the next read)
//      TAB                   unless expansion is off: spaces up to the next
//                            multiple of 8, never beyond the maximum
//      NUL                   with null insertion: dropped, the byte after it
//                            is stored whatever its value
//      anything else         stored (control bytes included)
//      A byte that would be stored into a full record is left for the next
//      read, so long lines come back in pieces.
//   3. the physical end after at least one stored byte ends the record;
//   4. unless space filling is off the rest of the area is spaces;
//   5. with a double-byte space code in force, each such code in the record
//      becomes two spaces.
//
// Writing a line's text (no delimiter, no advance):
//   1. at most the maximum record length of data;
//   2. unless trailing spaces are kept they are removed;
//   3. tab insertion: a run of spaces from p to the next multiple of 8 after
//      p (capped at the maximum) becomes one TAB when that tab stop lies
//      before the end of the data and the run is at least two bytes;
//      null insertion (line sequential files only): every byte below 0x20 is
//      preceded by a NUL.
//
// Threads: pure functions over caller-owned objects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace druv::xfh::seq {

inline constexpr std::uint8_t kNul = 0x00;
inline constexpr std::uint8_t kTab = 0x09;
inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kFormFeed = 0x0C;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kEndOfFileMark = 0x1A;
inline constexpr std::uint8_t kSpace = 0x20;
inline constexpr std::size_t kTabStop = 8;

// The file's bytes from an absolute offset on.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // At least one byte from `offset`, or empty at the end of the data (or
  // when a read failed: the source keeps the failure for its owner).
  virtual std::span<const std::uint8_t> bytes_from(std::uint64_t offset) = 0;
};

// Where encoded bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void put(std::span<const std::uint8_t> bytes) = 0;
  void put_byte(std::uint8_t b) { put({&b, 1}); }
};

// A sink that only counts.
class CountingSink final : public ByteSink {
 public:
  void put(std::span<const std::uint8_t> bytes) override { count_ += bytes.size(); }
  std::size_t count() const { return count_; }

 private:
  std::size_t count_ = 0;
};

struct LineReadOptions {
  std::uint8_t terminator = kLineFeed;
  std::uint8_t ignored = kCarriageReturn;
  bool expand_tabs = true;
  bool null_insertion = false;
  bool space_fill = true;
  // The double-byte space code to replace by two spaces, when one is in
  // force.
  std::optional<std::array<std::uint8_t, 2>> double_byte_space;
};

struct LineReadResult {
  bool end_of_file = false;            // nothing stored: "10"
  std::uint32_t stored = 0;            // record_length
  std::uint64_t consumed = 0;          // bytes of the file the record occupies
  std::uint8_t terminator_length = 0;  // 0, 1 or 2
  std::uint64_t skipped = 0;           // ignored bytes skipped before the text
};

// Reads the line at `start` into `record` (whose size is the maximum record
// length).
[[nodiscard]] LineReadResult read_line(ByteSource& source, std::uint64_t start,
                                       std::span<std::uint8_t> record,
                                       const LineReadOptions& options);

// Replaces each two-byte `code` in `record` by two spaces.
void replace_double_byte_spaces(std::span<std::uint8_t> record,
                                const std::array<std::uint8_t, 2>& code);

struct LineWriteOptions {
  bool keep_trailing_spaces = false;
  bool tab_insertion = false;
  bool null_insertion = false;
};

// The data length left after trailing spaces are removed (or all of it).
[[nodiscard]] std::size_t line_text_length(std::span<const std::uint8_t> data,
                                           bool keep_trailing_spaces);

// Writes the text of a line for `data` (already limited to the maximum) to
// `sink`; `max_record_length` caps the tab stops.
void encode_line_text(std::span<const std::uint8_t> data, std::uint32_t max_record_length,
                      const LineWriteOptions& options, ByteSink& sink);

}  // namespace druv::xfh::seq
