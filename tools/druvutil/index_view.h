// The readable form of an indexed file, read from its bytes: the format,
// node size and pointer width, record lengths and count, counters, the ends
// of data and index, each key with its components and flags, and the free
// lists (free nodes, free data slots or the chains of the free-space table)
// with the number of items they hold.
//
// Formats (byte 2B of the header, or the index's first bytes):
//   1, 2   FixedSlotIndexHeader (FE 53 02 02 04 04) in node 0 of the index
//   3, 4   FileHeaderRecord in the data file, IndexHeader in node 0 of the index
//   8, 9   IndexHeader in node 0 of the one file
// The index file is the one given, else the data file's name with its
// extension replaced by ".idx" (added when there is none).
//
// Every offset and count read from the file is checked before use; a list
// that loops or leaves the file is reported as damaged, never followed.
//
// Threads: pure functions over files read with std::ifstream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace druvutil {

// The index file of the indexed file `data_path`: `data_path` itself when
// its header says index and data share the file, else `index_path`, else
// the data file's name with the extension ".idx".
std::string index_file_of(const std::string& data_path, const std::string& index_path);

// What reading an indexed file needs of its header: the index file and the
// record attributes.  nullopt when `data_path` (with `index_path`, may be
// empty) is not an indexed file or its header is damaged.
struct IndexedShape {
  std::string index_name;
  std::uint8_t format = 0;
  bool variable = false;
  std::uint32_t min_length = 0;
  std::uint32_t max_length = 0;
  std::uint8_t compression = 0;
};
std::optional<IndexedShape> indexed_shape(const std::string& data_path,
                                          const std::string& index_path);

// nullopt when `data_path` (with `index_path`, may be empty) is not an
// indexed file; otherwise the description, one "name  value" line each.
std::optional<std::string> describe_indexed_file(const std::string& data_path,
                                                 const std::string& index_path);

}  // namespace druvutil
