// The library's own entries in the entry-name table.  Each module hands its
// static table over with a LibraryEntryTable (rtbase/library_entries.h).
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

#include "callname/callname_records.h"
#include "rtbase/library_entries.h"

namespace druv::rtcore {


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
