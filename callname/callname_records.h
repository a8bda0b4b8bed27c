// The records of the call-by-name service: the entry record of a known entry
// name, the object that owns entries, the call-name entry a calling program
// keeps for each name it calls, and the per-thread call-name context.
//
// Ownership: entry records belong to the entry-name table (callname/entry_table.h)
// and are never freed while the process runs, so a record address cached in a
// call-name entry stays readable even after the record was invalidated.
// Entry objects outlive their records.  Call-name entries belong to the
// calling program's static data.
//
// Threads: a record's fields are written before it is inserted into the
// table and are then read-only, except `flags` and `owner_thread`, which are
// atomic (a record may be marked invalid or loading while others read it).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace druv::rtcore {

// Flags of an entry record.
inline constexpr std::uint32_t kEntryMustLoad = 1u << 2;  // load through the object first
inline constexpr std::uint32_t kEntryCode = 0x10000;      // a code entry
inline constexpr std::uint32_t kEntryData = 0x20000;      // a data entry
inline constexpr std::uint32_t kEntryLoading = 1u << 24;  // another thread is loading it
inline constexpr std::uint32_t kEntryInvalid = 1u << 31;  // calls must go through the resolver
inline constexpr std::uint32_t kLibraryEntryFlags = 0x40000211;  // the library's own entries

// Request flags are compared with record and searcher flags within this mask.
inline constexpr std::uint32_t kRequestFlagMask = 0xFF0FFF;
// Every search from the resolver or the entry finder asks for a code entry.
inline constexpr std::uint32_t kSearchCode = kEntryCode;

struct EntryRecord;

// How a prepared call is made.  Every object of this library prepares
// direct calls: its entries are ordinary native code.
enum class CallKind : std::int32_t { kDirect = 0, kCountChecked = 1, kGeneric = 2 };

struct CallPreparation {
  std::int32_t parameter_count = -1;  // -1: not known
  CallKind kind = CallKind::kDirect;
};

// What an object tells about the module an entry belongs to (kept in a
// binding).
struct ModuleDescription {
  const char* module_name = nullptr;  // null for the library itself
  const void* module = nullptr;       // identity of the owning object
};

// The object that owns a group of entries (the library's entry table, a
// module loaded from disk, a symbol found in the process).  Its operations
// prepare a call, describe an entry, and load an entry that is registered
// before its code is present.
class EntryObject {
 public:
  // 0, or a run-time error number.
  virtual int prepare_call(const EntryRecord& record, CallPreparation& out) = 0;
  // False when the object cannot describe the entry (no binding is made).
  virtual bool describe(const EntryRecord& record, ModuleDescription& out) const = 0;
  // Loads a record flagged kEntryMustLoad and stores its address: 0, or a
  // run-time error number.
  virtual int load(EntryRecord& record) = 0;

 protected:
  ~EntryObject() = default;
};

// The critical section on which threads wait while one of them loads an
// entry (kEntryLoading).
struct EntryLoader {
  platform::Mutex mutex;
  int pending_result = 0;  // the loading thread's result, for itself
};

// Entry record (36 bytes, i386; one per known entry name):
//   OFFSET WIDTH CONTENT
//        0     4 name as stored (upper case unless case_sensitivity), NUL-terminated
//        4     4 module name, or null
//        8     4 next record of the same hash bucket
//       12     4 address of the code or data
//       16     4 the owning object (its operation table comes first)
//       20     4 flags (kEntry...)
//       24     4 number of characters of the name
//       28     4 loader, for entries being loaded
//       32     4 the thread that is loading the entry
struct EntryRecord {
  const char* name = nullptr;
  const char* module_name = nullptr;
  EntryRecord* next = nullptr;
  void* address = nullptr;
  EntryObject* object = nullptr;
  std::atomic<std::uint32_t> flags{0};
  std::uint32_t name_length = 0;
  EntryLoader* loader = nullptr;
  std::atomic<platform::ThreadId> owner_thread{0};

  bool valid() const { return (flags.load(std::memory_order_acquire) & kEntryInvalid) == 0; }
};
static_assert(sizeof(void*) == 4, "the entry record is laid out for i386");
static_assert(sizeof(EntryRecord) == 36);
static_assert(offsetof(EntryRecord, flags) == 20);
static_assert(offsetof(EntryRecord, owner_thread) == 32);

// Call-name entry (in the calling program's static data, one per name the
// program calls):
//   OFFSET WIDTH  CONTENT
//        0      4 address of the resolved entry record; 0 until resolved
//        4      1 flags byte kept with the cache
//        5      1 length of the name
//        6 length the name, followed by one space
// After a resolution that may be cached, the name is overwritten by its
// text form ended by a NUL.  The type is opaque: CallNameEntryView reads it.
struct CallNameEntry;

inline constexpr std::size_t kCallNameHeaderSize = 6;

// A call-name entry for a name known at compile time:
//   static constinit CallNameSite site{"CBLDC001"};
template <std::size_t N>
struct alignas(4) CallNameSite {
  static_assert(N >= 2 && N <= 256, "a call name has 1 to 255 characters");
  EntryRecord* record = nullptr;
  std::uint8_t flags = 0;
  std::uint8_t length = N - 1;
  char name[N] = {};

  constexpr CallNameSite(const char (&text)[N]) {  // NOLINT: implicit from a literal
    for (std::size_t i = 0; i + 1 < N; ++i) name[i] = text[i];
    name[N - 1] = ' ';
  }

  CallNameEntry* entry() { return reinterpret_cast<CallNameEntry*>(this); }
};

// Per-thread call-name context (48 bytes, one per thread through its key):
//   OFFSET WIDTH CONTENT
//        0     4 status of the last failed search (3 not found, ...)
//        4     4 run-time error number of the last failed search
//        8     4 record of the last prepared call
//       12     4 name of the last prepared call
//       16     4 parameter count of the last prepared call (-1 unknown)
//       20     4 kind of the last prepared call
//       24     4 number of resolutions made by the thread
//       28     4 number of searches made by the thread
//       32    16 reserved, 0
struct CallNameContext {
  std::int32_t last_status = 0;
  std::int32_t last_error = 0;
  const EntryRecord* prepared_record = nullptr;
  const char* prepared_name = nullptr;
  std::int32_t prepared_count = -1;
  std::int32_t prepared_kind = 0;
  std::uint32_t resolve_count = 0;
  std::uint32_t search_count = 0;
  std::uint32_t reserved[4] = {};
};
static_assert(sizeof(CallNameContext) == 48);

}  // namespace druv::rtcore
