// The entry-name table: every entry name the process knows (the library's
// own entries, entries of modules found on disk, entries registered by the
// library's modules at run time), in 509 hash buckets of singly linked
// entry records.
//
// Names are stored normalised: with the level-0 bit of run-time switch M on,
// "-" becomes "0", a space "_", and a leading digit a letter ("0" -> "J",
// "1".."9" -> "A".."I"); with case_sensitivity off, names are folded to upper
// case and module names to lower case.  A name longer than 30 characters is
// also found by its first 30 characters.
//
// Ownership: the table owns its records.  A record that is taken out of the
// table (its object released) is marked invalid and kept, never freed while
// the process runs, because callers may still hold its address in their
// call-name caches.
//
// Threads: one lock guards the buckets, shared to search, exclusive to
// change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "callname/callname_records.h"

namespace druv::rtcore {

inline constexpr std::size_t kEntryBucketCount = 509;
inline constexpr std::size_t kSignificantNameLength = 30;
inline constexpr std::size_t kMaxEntryNameLength = 259;

// h = 1; h = h * c + 1 for each byte, in 32-bit unsigned arithmetic.
constexpr std::uint32_t entry_name_hash(std::string_view name) {
  std::uint32_t h = 1;
  for (char c : name) h = h * static_cast<std::uint8_t>(c) + 1;
  return h;
}

constexpr std::size_t entry_bucket(std::string_view name) {
  return entry_name_hash(name) % kEntryBucketCount;
}

// The rules in force for names: switch M level 0 and case_sensitivity.
struct NameRules {
  bool map_characters = true;   // switch M, level 0
  bool case_sensitive = false;  // case_sensitivity
};
NameRules current_name_rules();

// The switch-M character mapping alone.
std::string map_entry_characters(std::string_view name);
// Upper-cases (entry names) or lower-cases (module names) unless the rules
// are case-sensitive.  ASCII letters only.
std::string fold_entry_name(std::string_view name, const NameRules& rules);
std::string fold_module_name(std::string_view name, const NameRules& rules);
// Mapping, then folding: the form in which names are stored and searched.
std::string normalise_entry_name(std::string_view name, const NameRules& rules);

// One look-up in the buckets: a record whose name is exactly `name`, whose
// flags hold every flag of `flags` (within kRequestFlagMask) and, when
// `module` is not empty, whose module name is `module`.  Only valid records
// are found.  Takes the table lock shared.
EntryRecord* find_exact_entry(std::string_view name, std::string_view module, std::uint32_t flags);

// The search of the entry-name table: normalises `name` (and folds `module`),
// looks it up, then by its first 30 characters, then as given (folded), as
// described above.  Loads a record flagged kEntryMustLoad and waits for one
// being loaded by another thread.  Null when nothing matches, with a
// run-time error number in `error` when loading failed.
EntryRecord* search_entry_table(std::string_view name, std::string_view module, std::uint32_t flags,
                                int* error = nullptr);

// Inserts a record whose fields are set (name already normalised).
void insert_entry(EntryRecord& record);

// Takes every record of `object` out of the buckets and marks it invalid.
// Returns how many records were taken out.
std::size_t invalidate_entries_of(const EntryObject* object);

// A new record owned by the table, with its name and module name copied.
// The name is stored as given: callers normalise it first.  Null when
// memory is short.
EntryRecord* make_entry_record(std::string_view name, std::string_view module, void* address,
                               EntryObject* object, std::uint32_t flags);

// Number of valid records in the table (for diagnostics and tests).
std::size_t entry_count();

}  // namespace druv::rtcore
