// The INI reader as the library's own parts call it.  run_request() is the
// whole of QVINI on a typed block (the exported entry is a thin wrapper over
// it); IniReader is the small RAII form for the library's readers of
// configuration files (the routing layer: open, first line, next line; the
// stripe layer: open, value), with the same behaviour as the requests 1,
// 3, 10, 11 and 20 it makes.
//
// Every call runs as the reader's program (it registers on its first call
// and owns the virtual files of the stores); at the end of the run unit
// every handle still open is closed without writing its changes.
//
// Threads: requests must not overlap; the reader takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ini/control_block.h"

namespace druv::config::ini {

// One request; the block is updated in place (status, handle, lengths).
// Never throws.
void run_request(ControlBlock& block, void* section, void* tag, void* value);

// The same with the operating-system type given, for choosing the standard
// files (tests); run_request uses the type CBL_GET_OS_INFO reports.
void run_request_for_os(ControlBlock& block, void* section, void* tag, void* value,
                        std::uint8_t os_type);

struct LineResult {
  IniStatus status = IniStatus::kNotFound;
  std::size_t length = 0;        // characters stored in the buffer
  std::uint8_t file_number = 0;  // from 1, in loading order
};

struct ValueResult {
  IniStatus status = IniStatus::kNotFound;
  std::size_t length = 0;
};

// A handle on one file, read-only, search order 0, names without regard to
// case: the block the routing and stripe layers build.
class IniReader {
 public:
  IniReader() = default;
  ~IniReader() { (void)close(); }
  IniReader(const IniReader&) = delete;
  IniReader& operator=(const IniReader&) = delete;

  // Function 1 with one name (`name` is a COBOL-form file name: it ends at
  // its first space).  kDone, kNotFound (nothing loaded) or kNoMore (memory).
  [[nodiscard]] IniStatus open(std::string_view name);
  [[nodiscard]] bool is_open() const { return block_.handle() != 0; }

  // Function 10 / 11: the line in `buffer` (at most buffer.size()
  // characters, the rest of the buffer unchanged).
  [[nodiscard]] LineResult first_line(std::string_view section, std::span<char> buffer);
  [[nodiscard]] LineResult next_line(std::span<char> buffer);

  // Function 20.
  [[nodiscard]] ValueResult value(std::string_view section, std::string_view tag,
                                  std::span<char> buffer);

  // Function 3; kDone when nothing is open.
  IniStatus close();

 private:
  ControlBlock block_;
};

}  // namespace druv::config::ini
