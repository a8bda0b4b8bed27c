// The COBOL files the GnuCOBOL entry has seen: one `CobolFile` per file of
// the program, holding the FileControl record that the routing layer and the
// core handler keep their state in for the whole life of the file.
//
// GnuCOBOL frees its block after every CLOSE (a CLOSE REEL too, which leaves
// the file open) and builds a new one for the next statement, so a file is
// found by what stays: while the block is the one of an OPEN, its handle slot
// holds the `CobolFile`'s address (checked against the list before use);
// otherwise the file is the one with the block's record area and file name.
// A statement other than OPEN whose name matches none (a name the program
// changed since the OPEN) takes the file with the block's record area when
// only one has it; an OPEN then starts a new file (SAME RECORD AREA files
// share the record area).
//
// A `CobolFile` lives from the first statement on the file until a CLOSE
// leaves it closed without the WITH LOCK mark (or a failed OPEN leaves it
// closed); its memory comes from the run-time memory manager.
//
// Threads: GnuCOBOL's requests on a file come from one thread; the list is
// not locked (the routing layer's rule).
#pragma once

#include <cstdint>

#include "entry/gnucobol_block.h"

namespace druv::entry::gnucobol {

inline constexpr std::uint32_t kFileControlSize = 128;
inline constexpr std::uint32_t kLongestKeptName = 256;

struct CobolFile {
  CobolFile* next = nullptr;
  const std::uint8_t* record_area = nullptr;
  std::uint16_t name_length = 0;
  std::uint8_t name[kLongestKeptName] = {};
  alignas(4) std::uint8_t file_control[kFileControlSize] = {};
};

enum class Statement : std::uint8_t { kOpen, kOther };

// The file of `block`, or null when the program has not used it yet.
[[nodiscard]] CobolFile* find_cobol_file(const GnuCobolBlock& block, Statement statement);

// A new closed file for `block`; null when no memory is left.
[[nodiscard]] CobolFile* add_cobol_file(const GnuCobolBlock& block);

// Notes the block's file name (at every OPEN).
void remember_name(CobolFile& file, const GnuCobolBlock& block);

void remove_cobol_file(CobolFile* file);

}  // namespace druv::entry::gnucobol
