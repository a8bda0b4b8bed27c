// The static entry tables of the library's modules.  Each module lists the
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
// This module only keeps the chain of tables; the call-by-name service
// (callname/callname_entries.h) enters them into the entry-name table.  Once
// it has done so, a table constructed later is entered at once through the
// same function.
//
// Threads: LibraryEntryTable objects are constructed during static
// initialisation (or when a module is loaded); the chain is guarded by a
// recursive mutex, so the enter function may construct tables itself.
#pragma once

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

// How the tables are entered: `enter` enters one table and answers false
// when memory is short; `report_failure` is called (outside the chain's
// lock) after a table could not be entered.
struct LibraryTableRegistrar {
  bool (*enter)(const LibraryEntry* entries) = nullptr;
  void (*report_failure)() = nullptr;
};

// Enters every table not yet entered, stopping at the first failure, and
// from now on enters each table constructed later at once.
void enter_library_tables(LibraryTableRegistrar registrar);

// Marks every table as not entered and stops entering new ones.  `forget`,
// called under the chain's lock, removes the entries from the table.
void forget_library_tables(void (*forget)());

}  // namespace druv::rtcore
