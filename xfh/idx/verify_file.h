// The structural check of an indexed file: reads everything and trusts
// nothing.  The header fields and ends (through the same recognition an OPEN
// makes, the update marker aside), every key tree (owner, levels, used
// lengths, toggle bits, order, high keys), every leaf entry against the
// record it points to (a live home slot whose key bytes and duplicate
// counters match), every data slot and its type, pointer records and the
// records they lead to, the free lists and the free-space table (no slot or
// node both free and in use, none lost), and the record count.
//
// Each problem is a VerifyFinding with the offset it concerns and the file
// (data or index) that offset lies in.  Format 9 gets the header, tree and
// free node checks (its records live in the leaves).
//
// Threads: works on the storage it is given; nothing shared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xfh/file_status.h"
#include "xfh/idx/index_storage.h"

namespace druv::xfh::idx {

struct VerifyFinding {
  FileRole role = FileRole::kIndex;
  std::uint64_t offset = 0;
  std::string problem;
};

struct VerifyResult {
  // Not ok when the file could not be read as an indexed file at all (the
  // findings then say why).
  FileStatus status;
  std::uint8_t format = 0;
  std::size_t keys = 0;
  std::uint64_t records = 0;     // live records found in the data
  std::uint64_t tree_nodes = 0;  // nodes of all key trees
  std::uint64_t free_slots = 0;  // listed free data slots
  std::uint64_t free_nodes = 0;  // listed free nodes
  std::vector<VerifyFinding> findings;
  bool truncated = false;  // more findings than kept
};

inline constexpr std::size_t kMaxFindings = 1000;

// Checks the indexed file behind `storage`, which is only read.
VerifyResult verify_indexed_file(IndexStorage& storage);

}  // namespace druv::xfh::idx
