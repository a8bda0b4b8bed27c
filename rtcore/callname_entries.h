// The library's own entries in the entry-name table.  Each module lists the
// entries it exports (and any internal entry other modules call by name) in
// a static table and hands it over with a LibraryEntryTable at namespace
// scope:
//
//   const rtcore::LibraryEntry kCompressEntries[] = {
//       rtcore::code_entry("_CBLDC001", &CBLDC001),
//       rtcore::code_entry("_CBL_DATA_COMPRESS_001", &CBL_DATA_COMPRESS_001),
//       rtcore::kEndOfEntries,
//   };
//   rtcore::LibraryEntryTable kCompressTable{kCompressEntries};
//
// The tables are entered into the entry-name table at the first program
// registration (register_library_entries(), called by the program registry),
// or earlier when a name is resolved before any program registered.  Each
// name loses its leading underscore, is cut at its last "@" (the stack-size
// decoration "_DrUvCall@8"), and is normalised like every stored name; the
// records carry the flags 0x40000211 with 0x10000 (code, kind byte " ") or
// 0x20000 (data, any other kind byte).
//
// Ownership: the records of one table live in one block that is never freed
// while the process runs.
//
// Threads: LibraryEntryTable objects are constructed during static
// initialisation; registration and register_entry() may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "rtcore/callname_records.h"

namespace druv::rtcore {

// One record of a static entry table:
//   kind     " " a code entry, any other value a data entry, "\0" ends the table
//   address  the code or data
//   name     the entry name beginning with an underscore, NUL-terminated
struct LibraryEntry {
  char kind = '\0';
  void* address = nullptr;
  const char* name = nullptr;
};

inline constexpr LibraryEntry kEndOfEntries{};

template <typename R, typename... A>
LibraryEntry code_entry(const char* name, R (*function)(A...)) {
  return LibraryEntry{' ', reinterpret_cast<void*>(function), name};
}

inline LibraryEntry data_entry(const char* name, void* data) {
  return LibraryEntry{'D', data, name};
}

class LibraryEntryTable {
 public:
  // `entries` ends with kEndOfEntries and lives as long as the process.
  explicit LibraryEntryTable(const LibraryEntry* entries);
  LibraryEntryTable(const LibraryEntryTable&) = delete;
  LibraryEntryTable& operator=(const LibraryEntryTable&) = delete;

 private:
  friend struct LibraryTables;
  const LibraryEntry* entries_;
  LibraryEntryTable* next_ = nullptr;
  bool entered_ = false;
};

// Enters every table not yet entered into the entry-name table.  Reports
// run-time error 105 when memory is short.
void register_library_entries();
// register_library_entries() once, cheaply on later calls.
void ensure_library_entries_registered();

// The name a static record is entered under (before normalisation).
std::string_view library_entry_name(const char* record_name);

// Enters one code entry of the library at run time.  False when memory is
// short.
[[nodiscard]] bool register_entry(std::string_view name, void* address);
template <typename R, typename... A>
[[nodiscard]] bool register_entry(std::string_view name, R (*function)(A...)) {
  return register_entry(name, reinterpret_cast<void*>(function));
}

// Takes the library's entries out of the entry-name table (finalisation).
void unregister_library_entries();

}  // namespace druv::rtcore
