// What the sequential organisations keep about an open file.
//
// Per physical file (SeqFile, at the start of the FileContext's variable
// area, followed by the buffer bytes): the file kind and record delimiter
// decided at the first open, the slot geometry of variable files, the
// write method, the print layout, and the buffer window.
//
// Per open (SeqOpen, in the OpenContext's variable area): the sequential
// cursor, the positioned-read cursor, the current record (the one a
// REWRITE or DELETE acts on) and the read state.
//
// Cursors.  A read starts at `cursor + record_size`: the offset of the
// record read last plus the bytes it occupied (0 after OPEN, START and the
// positioning operations, which set `cursor` itself).  Reversed files step
// back from `cursor`.  Offsets are byte offsets in the file, the file
// header included.
//
// Read state, which decides "10" and "46":
//   kReady     the next READ NEXT reads
//   kAtEnd     a READ NEXT answered "10": the next one answers "46"
//   kFailed    a read failed ("23", a failed START): the next READ NEXT
//              answers "46" until the file is positioned again
// Rewrite and DELETE need `current.valid`: set by a successful read,
// cleared by every other operation on the open.
//
// Buffer window.  The bytes [base, base + fill) of the file; `dirty` marks
// bytes appended by writes and not yet written out (they always end the
// window at the logical end of the file).  The window never starts before
// the data start, so the file header is never in it.
//
// Threads: the core handler is not entered on two threads at once.
#pragma once

#include <cstdint>
#include <new>

#include "xfh/contexts.h"
#include "xfh/record/record_header.h"
#include "xfh/seq/print_layout.h"
#include "xfh/units/unit_files.h"

namespace druv::xfh::seq {

enum class FileKind : std::uint8_t {
  kLineSequential,
  kLineAdvancing,
  kFixed,
  kVariable,
};

enum class WriteMethod : std::uint8_t {
  kBufferedLines,  // line sequential, disk, no locking
  kDirectSlots,    // fixed record sequential, no locking, with a buffer
  kPrint,          // a mainframe print layout
  kGeneral,        // everything else: written directly
};

struct Delimiter {
  std::uint8_t bytes[2] = {0x0D, 0x0A};
  std::uint8_t length = 2;
  std::uint8_t terminator = 0x0A;  // ends a line on read
  std::uint8_t ignored = 0x0D;     // dropped on read

  bool crlf() const { return length == 2; }
};

struct BufferWindow {
  std::uint64_t base = 0;
  std::uint32_t fill = 0;
  bool dirty = false;
};

struct SeqFile {
  FileKind kind = FileKind::kFixed;
  bool lines = false;   // read and written as lines (line kinds, line devices)
  bool device = false;  // unbuffered, read a byte at a time
  bool compressed = false;
  std::uint8_t compression = 0;
  bool has_print_layout = false;
  PrintLayout print;
  WriteMethod write_method = WriteMethod::kGeneral;
  bool buffered_writes = false;
  bool shared = false;  // other processes may change the file
  Delimiter delimiter;
  record::SlotGeometry geometry;
  std::uint32_t buffer_capacity = 0;
  BufferWindow window;

  std::uint8_t* buffer() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  bool variable() const { return kind == FileKind::kVariable; }
};

enum class ReadState : std::uint8_t { kReady, kAtEnd, kFailed };

// The record a REWRITE or DELETE acts on.
struct CurrentRecord {
  bool valid = false;
  std::uint64_t offset = 0;         // where it starts (line: where its read began)
  std::uint64_t size = 0;           // bytes it occupies
  std::uint32_t text_length = 0;    // line files: its bytes without terminator
  std::uint64_t text_offset = 0;    // line files: where its text begins
  std::uint32_t stored_length = 0;  // variable files: length in the record header
};

// Open-time options of one open, which FileControl carries only while the
// file is closed.
struct OpenOptions {
  bool suppress_advancing = false;  // open_flags_16 0x01
  bool asa_control = false;         // open_flags_16 0x10: ASA first byte
  bool translate = false;           // flags_5f 0x80 and 0x02: CODESET
};

struct SeqOpen {
  OpenOptions options;
  std::uint64_t cursor = 0;
  std::uint64_t record_size = 0;
  std::uint8_t terminator_length = 0;
  bool reversed = false;
  ReadState state = ReadState::kReady;
  // Positioned reads.
  bool positioned_last = false;  // the previous operation was a positioned read
  bool positioned_valid = false;
  std::uint64_t positioned_cursor = 0;
  std::uint64_t positioned_size = 0;
  CurrentRecord current;
  units::UnitState units;  // multiple unit files
};

inline constexpr std::uint32_t kSeqFileSize = sizeof(SeqFile);
inline constexpr std::uint32_t kSeqOpenSize = sizeof(SeqOpen);

// The state in a context's variable area (created on first use by the open).
inline SeqFile& seq_file(FileContext& file) {
  return *std::launder(reinterpret_cast<SeqFile*>(file.variable_area().data()));
}
inline SeqOpen& seq_open(OpenContext& open) {
  return *std::launder(reinterpret_cast<SeqOpen*>(open.variable_area().data()));
}

}  // namespace druv::xfh::seq
